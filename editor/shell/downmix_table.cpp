/*
 * Turns down-mix gain codes into factors, decibels and list text, builds the two layout tables,
 * and moves the three settings between the store and memory. Load goes through ReadStored and then
 * rebuilds a layout table from the three codes it holds, while a custom table stays as read. The
 * table helpers keep no state.
 */
#include "editor/shell/downmix_table.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "common/settings/settings_values.h"
#include "editor/kit/app_settings.h"

namespace {
constexpr char kOn[] = "DownMixOn";
constexpr char kMode[] = "DownMixMode";
constexpr char kTable[] = "DownMixTable";
}  // namespace

// The two slopes meet at 200, where both formulas give 2^(-6.67); above that each step is twice as
// large. Code 15 gives 0.707 and code 30 gives 0.5.
double DownMixTable::Gain(BYTE code) {
  if (code == kNone) return 0;
  if (code < 200) return std::exp2(-static_cast<double>(code) / 30.0);
  return std::exp2(-static_cast<double>(code - 100) / 15.0);
}

double DownMixTable::Decibels(BYTE code) { return code == kNone ? -HUGE_VAL : 20.0 * std::log10(Gain(code)); }

std::string DownMixTable::LevelText(BYTE code) {
  if (code == kNone) return "None";
  char text[32];
  std::snprintf(text, sizeof(text), "%.1f", Decibels(code));
  return text;
}

void DownMixTable::ApplyLayout(BYTE* t, LONG mode, BYTE c, BYTE s, BYTE l) {
  const bool ltrt = mode == kLtRt;
  t[0] = ltrt ? 24 : 0;  // Lt/Rt negates Ls and Rs in the left output
  t[1] = 0;
  t[2] = 0, t[3] = kNone;
  t[4] = kNone, t[5] = 0;
  t[6] = c, t[7] = c;
  t[8] = s, t[9] = ltrt ? s : kNone;
  t[10] = ltrt ? s : kNone, t[11] = s;
  t[12] = l, t[13] = l;
}

DownMixSettings DownMixSettings::ReadStored() {
  DownMixSettings s;
  s.on = ReadSettingInt(kSettingsSection, kOn, 0) ? TRUE : FALSE;
  const LONG mode = ReadSettingInt(kSettingsSection, kMode, 0);
  s.mode = mode >= DownMixTable::kLoRo && mode <= DownMixTable::kCustom ? mode : DownMixTable::kLoRo;
  BYTE stored[64];
  DWORD size = sizeof(stored);
  if (ReadSettingBinary(kSettingsSection, kTable, nullptr, stored, &size) == static_cast<LONG>(DownMixTable::kSize)) {
    std::memcpy(s.table, stored, DownMixTable::kSize);
  } else {
    std::memcpy(s.table, DownMixTable::kDefault, DownMixTable::kSize);
  }
  return s;
}

DownMixSettings DownMixSettings::Load() {
  DownMixSettings s = ReadStored();
  // The three codes are passed by value, so ApplyLayout can overwrite the table they come from.
  if (s.mode != DownMixTable::kCustom) DownMixTable::ApplyLayout(s.table, s.mode, s.table[6], s.table[8], s.table[12]);
  return s;
}

bool DownMixSettings::Save() const {
  return WriteSettingInt(kSettingsSection, kOn, on ? 1 : 0) && WriteSettingInt(kSettingsSection, kMode, mode) &&
         WriteSettingBinary(kSettingsSection, kTable, table, DownMixTable::kSize);
}

bool DownMixSettings::SameAs(const DownMixSettings& other) const {
  // Both switches are reduced to 0 or 1 first, since a BOOL may hold another nonzero value; the
  // reserved bytes 14..17 count in the comparison.
  return (on != 0) == (other.on != 0) && mode == other.mode && std::memcmp(table, other.table, DownMixTable::kSize) == 0;
}
