// Every engine setting with its default and its range, read at the moment of use with the user's
// value first and the machine's as the fallback.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "common/registry/registry_key.h"
#include "common/registry/settings_store.h"
#include "engine/core/engine_settings.h"

namespace {

using namespace engine_settings;

// Reads engine settings back through the registry to pin down defaults, limits and the order in
// which stored values win. An integer is read with nothing stored, then after a very low and a
// very high write, and a user's number is shown to hide the machine's. This helper fills the
// machine side by writing straight to HKEY_LOCAL_MACHINE, under the program's Settings key. The
// cases work on stored state, so a value left behind by one step can change what a later read
// returns.
void SetMachineDword(const char* name, DWORD value) {
  HKEY key = nullptr;
  const std::string path = std::string(kProgramKey) + "\\Settings";
  ASSERT_EQ(RegCreateKeyEx(HKEY_LOCAL_MACHINE, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr),
            ERROR_SUCCESS);
  ASSERT_EQ(RegSetValueEx(key, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), 4), ERROR_SUCCESS);
  RegCloseKey(key);
}

TEST(EngineSettings, DefaultsAndRanges) {
  const struct {
    EngineIntSetting setting;
    LONG byDefault;
    LONG low;   // what a stored -100000 reads as
    LONG high;  // what a stored 100000 reads as
  } cases[] = {
      {kAsioUse, 0, -100000, 100000},
      {kDirectSoundUse, 0, -100000, 100000},
      {kAsioOutputPort, 0, -100000, 100000},
      {kAsioOutputPortCLfeAtPortLoad, 2, -100000, 100000},
      {kAsioOutputPortCLfeAtDriverLoad, -1, -100000, 100000},
      {kAsioOutputPortLsRsAtPortLoad, 4, -100000, 100000},
      {kAsioOutputPortLsRsAtDriverLoad, -1, -100000, 100000},
      {kPreBufferLength, 0x20000, -100000, 100000},
      {kWaveInOffset, 0, 0, 1000},
      {kRecTimerOn, 0, -100000, 100000},
      {kRecTimerValue, 0, -100000, 100000},
      {kDownMixOn, 0, -100000, 100000},
      {kWaveOutBufferLength, 200, 100, 500},
      {kWaveOutBufferCount, 5, 3, 20},
      {kWaveOutBitDepthPriority, 16, -100000, 100000},
      {kWaveOutEnableExtensible, 1, -100000, 100000},
      {kWaveInBufferLength, 100, 100, 500},
      {kWaveInBufferCount, 20, 5, 50},
      {kWaveInBitDepthPriority, 16, -100000, 100000},
      {kWaveInUseExtensible, 1, -100000, 100000},
      {kDirectSoundBufferLength, 500, -100000, 100000},
      {kDirectSoundBitDepthPriority, 16, -100000, 100000},
      {kDirectSoundEnableExtensible, 1, -100000, 100000},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.setting.name);
    RegistryKey key;
    // A value left from an earlier write would hide the default, so it is deleted before the first
    // read. A missing Settings key is fine, as it holds no value either.
    if (key.Open("Settings") == ERROR_SUCCESS) key.DeleteValue(c.setting.name);
    EXPECT_EQ(ReadEngineInt(c.setting), c.byDefault);
    // kWaveOutBufferCount reads as 3 after this write and as 20 after the next one, while kAsioUse
    // gives both numbers back unchanged.
    ASSERT_TRUE(WriteEngineInt(c.setting, -100000));
    EXPECT_EQ(ReadEngineInt(c.setting), c.low);
    ASSERT_TRUE(WriteEngineInt(c.setting, 100000));
    EXPECT_EQ(ReadEngineInt(c.setting), c.high);
  }
}

TEST(EngineSettings, ZeroIsClampedNotReplacedAndMachineValuesFallBack) {
  ASSERT_TRUE(WriteEngineInt(kWaveOutBufferLength, 0));
  // A stored zero counts as a value: it is raised to the lower limit 100 and does not give way to
  // the default 200.
  EXPECT_EQ(ReadEngineInt(kWaveOutBufferLength), 100);
  SetMachineDword("WaveOutBufferCount", 8);
  // This holds only while the user has no value of that name. 8 differs from the default 5 and
  // lies within 3 to 20, so it can only come from the machine's key.
  EXPECT_EQ(ReadEngineInt(kWaveOutBufferCount), 8);
  ASSERT_TRUE(WriteEngineInt(kWaveOutBufferCount, 12));
  EXPECT_EQ(ReadEngineInt(kWaveOutBufferCount), 12);
}

TEST(EngineSettings, TextsAndTheDownMixTable) {
  char name[1024];
  EXPECT_EQ(ReadEngineText(kWaveOutDevice, name), 0);
  EXPECT_STREQ(name, "");
  ASSERT_TRUE(WriteSettingString("Settings", "AsioDevice", "Null Driver"));
  // The result is the length without the terminator: "Null Driver" has 11 characters.
  EXPECT_EQ(ReadEngineText(kAsioDevice, name), 11);
  EXPECT_STREQ(name, "Null Driver");
  // Longer than the reader's buffer: the default, an empty name.
  ASSERT_TRUE(WriteSettingString("Settings", "AsioClockSource", std::string(100, 'c').c_str()));
  EXPECT_EQ(ReadEngineText(kAsioClockSource, name), 0);
  EXPECT_STREQ(name, "");

  BYTE builtIn[18];
  for (int i = 0; i < 18; ++i) builtIn[i] = static_cast<BYTE>(i);
  BYTE table[18] = {};
  EXPECT_EQ(ReadDownMixTable(builtIn, table), 18);
  EXPECT_EQ(std::memcmp(table, builtIn, 18), 0);
  BYTE stored[18];
  // 0x55 does not occur among the built-in bytes 0 to 17, so a match with the stored table cannot
  // come from the fallback.
  std::memset(stored, 0x55, sizeof(stored));
  RegistryKey key;
  ASSERT_EQ(key.Create("Settings"), ERROR_SUCCESS);
  ASSERT_EQ(key.WriteBinary("DownMixTable", stored, 18), ERROR_SUCCESS);
  EXPECT_EQ(ReadDownMixTable(builtIn, table), 18);
  EXPECT_EQ(std::memcmp(table, stored, 18), 0);
}

}  // namespace
