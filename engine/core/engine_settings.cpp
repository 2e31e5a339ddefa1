/*
 * Reads and writes settings in one section of the settings store, clamping integers on reading but
 * not on writing.
 */
#include "engine/core/engine_settings.h"

#include <algorithm>

#include "common/registry/settings_store.h"
#include "common/settings/settings_values.h"

LONG ReadEngineInt(const EngineIntSetting& setting) {
  const LONG value = ReadSettingInt(kEngineSettingsSection, setting.name, setting.defaultValue);
  // The default passes through the clamp too. A stored WaveOutBufferCount of 0 comes out as 3, its
  // minimum, not as the default 5.
  return std::clamp(value, setting.minimum, setting.maximum);
}

LONG ReadEngineText(const EngineTextSetting& setting, char* buffer) {
  return ReadSettingBuffer(kEngineSettingsSection, setting.name, nullptr, buffer, setting.size);
}

LONG ReadDownMixTable(const BYTE* defaultTable, BYTE* table) {
  DWORD size = engine_settings::kDownMixTableSize;
  return ReadSettingBinary(kEngineSettingsSection, engine_settings::kDownMixTable, defaultTable, table, &size);
}

BOOL WriteEngineInt(const EngineIntSetting& setting, LONG value) {
  return WriteSettingInt(kEngineSettingsSection, setting.name, value);
}
