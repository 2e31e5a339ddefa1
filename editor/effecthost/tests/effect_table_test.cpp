// The effect table's rows and the display-name rule the runners apply.
#include <gtest/gtest.h>

#include <cstring>

#include "editor/effecthost/effect_table.h"
#include "editor/effecthost/tests/effect_host_fixture.h"
#include "editor/kit/program_dll.h"
#include "ui/menus.h"

namespace vs::effecthosttest {
namespace {

// The tests read the program's one effect table by index and by command id, then try the rule that
// turns menu text into a display name. The last test joins the two: it fills rows from a menu
// built on the spot and creates objects from the libraries the rows name. GetEntry hands out the
// table's own rows, so names written there stay after the test.
TEST(EffectTable, RowsAndBounds) {
  EXPECT_EQ(EffectTable::GetCount(), 31);
  EXPECT_EQ(EffectTable::GetEntry(-1), nullptr);
  EXPECT_EQ(EffectTable::GetEntry(31), nullptr);
  const struct {
    int index;
    DWORD command;
    const char* dll;
  } rows[] = {{0, 2000, "VsFxGain.dll"},          {3, 2004, "VsFxSmoothing.dll"},     {4, 2023, "VsFxGraphicEq10.dll"},
              {7, 2026, "VsFxFftEq.dll"},         {20, 2031, "VsFxNoiseLearn.dll"},   {22, 2019, "VsFxFmTone.dll"},
              {25, 2020, "VsFxTone.dll"},         {26, 1122, "VsFxMonoToStereo.dll"}, {30, 1126, "VsFxChannelNorm.dll"}};
  for (const auto& row : rows) {
    // An assertion, because the checks below read through the pointer.
    const EffectTableEntry* entry = EffectTable::GetEntry(row.index);
    ASSERT_NE(entry, nullptr) << row.index;
    EXPECT_EQ(entry->commandId, row.command) << row.index;
    EXPECT_STREQ(entry->dll, row.dll) << row.index;
    // Compares addresses: both lookups must lead to the same row, not to an equal copy.
    EXPECT_EQ(EffectTable::FindByCommand(row.command), entry);
  }
  // Two rows checked byte for byte; the rest were compared with the catalogue when written.
  const CLSID gain = {0x8F63BDF1, 0xB09A, 0x11D4, {0x83, 0x7F, 0x00, 0x10, 0x5A, 0xCE, 0x67, 0x3C}};
  const CLSID channelNorm = {0xD3E53F58, 0xC876, 0x48A6, {0xB1, 0x02, 0x23, 0x76, 0xBD, 0x31, 0xB1, 0x2F}};
  EXPECT_EQ(EffectTable::GetEntry(0)->clsid, gain);
  EXPECT_EQ(EffectTable::GetEntry(30)->clsid, channelNorm);
}

TEST(EffectTable, DisplayNameRule) {
  // A single & is dropped and && leaves one. The name ends at the first dot or opening bracket
  // that is not its first character, so "(Odd).x" loses only ".x", and "R&&B (Fast)..." keeps the
  // space before its bracket. In the long row 30 bytes remain, since a limit of 31 would split the
  // two-byte character.
  const struct {
    const char* menu;
    const char* name;
  } table[] = {
      {"Ga&in...", "Gain"},
      {"&10 band Graphic EQ...", "10 band Graphic EQ"},
      {"Get Noise Profi&le...", "Get Noise Profile"},
      {"R&&B (Fast)...", "R&B "},
      {"(Odd).x", "(Odd)"},
      {".hidden", ".hidden"},
      {"", ""},
      // 40 bytes with a two-byte character across byte 31: cut before it.
      {"Abcdefghijklmnopqrstuvwxyz1234\xC3\xA9xyz...", "Abcdefghijklmnopqrstuvwxyz1234"},
  };
  for (const auto& row : table) EXPECT_EQ(EffectDisplayName(row.menu), row.name) << row.menu;
  EXPECT_EQ(EffectDisplayName(nullptr), "");
}

// Gives the test a suite name of its own: googletest does not allow TEST and TEST_F to share one.
class EffectTableMenuTest : public EffectHostTest {};

TEST_F(EffectTableMenuTest, NamesComeFromTheMenuAndAMissingRowFailsToCreate) {
  HMENU menu = CreateMenu();
  HMENU effects = CreatePopupMenu();
  AppendMenuA(effects, MF_STRING, 2000, "Ga&in...");
  AppendMenuA(effects, MF_STRING, 2026, "FFT E&Q...");
  // The items sit one level down, so the lookup has to search submenus. The popup now belongs to
  // menu, and DestroyMenu below frees both.
  AppendMenuA(menu, MF_POPUP, reinterpret_cast<UINT_PTR>(effects), "Effec&ts");
  EffectTableEntry* gain = EffectTable::GetEntry(0);
  FillEffectDisplayName(gain, menu);
  EXPECT_STREQ(gain->displayName, "Gain");
  FillEffectDisplayName(EffectTable::GetEntry(7), menu);
  EXPECT_STREQ(EffectTable::GetEntry(7)->displayName, "FFT EQ");
  // No item for the command: an empty name.
  EffectTableEntry* smoothing = EffectTable::GetEntry(3);
  // A leftover name shows that the fill clears the field rather than leaving it alone.
  std::strcpy(smoothing->displayName, "stale");
  FillEffectDisplayName(smoothing, menu);
  EXPECT_STREQ(smoothing->displayName, "");
  DestroyMenu(menu);

  // The rows whose libraries are not delivered stay in the table; only their object fails.
  for (int row : {4, 28, 29, 30}) {
    const EffectTableEntry* entry = EffectTable::GetEntry(row);
    ComPtr<IUnknown> object;
    EXPECT_EQ(CreateProgramDllObject(entry->dll, entry->clsid, IID_IUnknown, object.ReleaseAndGetVoidAddressOf()),
              REGDB_E_CLASSNOTREG)
        << row;
  }
  // The counterpart to the loop: the same call succeeds for row 0, so the failures above come from
  // the rows and not from the way of calling.
  const EffectTableEntry* real = EffectTable::GetEntry(0);
  ComPtr<IUnknown> object;
  EXPECT_EQ(CreateProgramDllObject(real->dll, real->clsid, IID_IUnknown, object.ReleaseAndGetVoidAddressOf()), S_OK);
}

}  // namespace
}  // namespace vs::effecthosttest
