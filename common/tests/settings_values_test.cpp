// The settings functions over the test's own hives: user-then-machine fallback, defaults, bounded
// texts, binary records, the AIFF channel assignment and the channel tables written at start-up.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "common/registry/registry_key.h"
#include "common/settings/aiff_channel_tables.h"
#include "common/settings/default_params.h"
#include "common/settings/settings_values.h"
#include "common/stream/stream_manager_interface.h"

namespace {

const std::string kSettingsPath = std::string(kProgramKey) + "\\Settings";

// Writes past the settings functions, so that a test can choose the hive, the type and the exact
// size. For REG_SZ the size includes the ending zero. A failing ASSERT leaves only this helper,
// not the test that called it.
void SetRaw(HKEY root, const char* name, DWORD type, const void* data, DWORD size) {
  HKEY key = nullptr;
  ASSERT_EQ(RegCreateKeyEx(root, kSettingsPath.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr),
            ERROR_SUCCESS);
  ASSERT_EQ(RegSetValueEx(key, name, 0, type, static_cast<const BYTE*>(data), size), ERROR_SUCCESS);
  RegCloseKey(key);
}

TEST(SettingsFallback, UserThenMachineForEveryKind) {
  // The four bytes are a little-endian DWORD, so the value is 8; getting the default 5 below would
  // mean the machine's hive wasn't reached.
  SetRaw(HKEY_LOCAL_MACHINE, "Count", REG_DWORD, "\x08\0\0\0", 4);
  SetRaw(HKEY_LOCAL_MACHINE, "Device", REG_SZ, "machine", 8);
  SetRaw(HKEY_LOCAL_MACHINE, "Table", REG_BINARY, "\x01\x02\x03", 3);
  char text[32];
  BYTE bytes[8] = {};
  // Goes in as the room in `bytes` and comes back as the record's length, so it has to be set
  // again before the next read.
  DWORD size = sizeof(bytes);
  EXPECT_EQ(ReadSettingInt("Settings", "Count", 5), 8);
  EXPECT_EQ(ReadSettingBuffer("Settings", "Device", "dflt", text, sizeof(text)), 7);
  EXPECT_STREQ(text, "machine");
  EXPECT_EQ(ReadSettingBinary("Settings", "Table", nullptr, bytes, &size), 3);
  EXPECT_EQ(size, 3u);
  EXPECT_EQ(std::memcmp(bytes, "\x01\x02\x03", 3), 0);

  // These writes go to the user's hive and leave the machine's values in place: the reads below
  // give 12 and "user", yet the three machine bytes are still there once the user's record is
  // deleted.
  ASSERT_TRUE(WriteSettingInt("Settings", "Count", 12));
  ASSERT_TRUE(WriteSettingString("Settings", "Device", "user"));
  ASSERT_TRUE(WriteSettingBinary("Settings", "Table", "\x09\x08", 2));
  size = sizeof(bytes);
  EXPECT_EQ(ReadSettingInt("Settings", "Count", 5), 12);
  EXPECT_EQ(ReadSettingBuffer("Settings", "Device", "dflt", text, sizeof(text)), 4);
  EXPECT_STREQ(text, "user");
  EXPECT_EQ(ReadSettingBinary("Settings", "Table", nullptr, bytes, &size), 2);
  EXPECT_EQ(std::memcmp(bytes, "\x09\x08", 2), 0);

  // Deleting the user's copy brings the machine's default back.
  ASSERT_TRUE(WriteSettingBinary("Settings", "Table", nullptr, 0));
  size = sizeof(bytes);
  EXPECT_EQ(ReadSettingBinary("Settings", "Table", nullptr, bytes, &size), 3);
}

TEST(SettingsDefaults, MissingWrongOrOversizedValuesGiveTheDefault) {
  SetRaw(HKEY_CURRENT_USER, "Long", REG_SZ, "a text far too long", 20);
  SetRaw(HKEY_CURRENT_USER, "Number", REG_DWORD, "\x01\0\0\0", 4);
  SetRaw(HKEY_CURRENT_USER, "Wide", REG_BINARY, "\x01\x02\x03\x04\x05", 5);
  char text[8] = "junk";
  // The stored text needs 20 bytes with its ending zero and `text` has 8. It isn't cut: the
  // default is used, and a null default puts an empty text over the old "junk".
  EXPECT_EQ(ReadSettingBuffer("Settings", "Long", nullptr, text, sizeof(text)), 0);
  EXPECT_STREQ(text, "");
  EXPECT_EQ(ReadSettingBuffer("Settings", "Number", "dflt", text, sizeof(text)), 4);
  EXPECT_STREQ(text, "dflt");
  // A default, unlike a stored text, is cut to fit: eight bytes hold seven characters and the
  // ending zero.
  EXPECT_EQ(ReadSettingBuffer("Nowhere", "Long", "a longer default", text, sizeof(text)), 7);
  EXPECT_STREQ(text, "a longe");
  EXPECT_EQ(ReadSettingBuffer("Settings", "Long", "x", nullptr, 8), 0);
  EXPECT_EQ(ReadSettingInt("Settings", "Wide", -3), -3);
  EXPECT_EQ(ReadSettingInt("Nowhere", "Number", 77), 77);

  BYTE bytes[4] = {0xEE, 0xEE, 0xEE, 0xEE};
  DWORD size = 4;
  EXPECT_EQ(ReadSettingBinary("Settings", "Missing", nullptr, bytes, &size), 0);
  EXPECT_EQ(bytes[0], 0xEE);  // untouched without a default
  const BYTE fallback[4] = {1, 2, 3, 4};
  // Five stored bytes don't fit in four, so the whole default is copied. Its length comes from
  // `size`, which the failed read above has to leave at 4.
  EXPECT_EQ(ReadSettingBinary("Settings", "Wide", fallback, bytes, &size), 4);
  EXPECT_EQ(std::memcmp(bytes, fallback, 4), 0);
}

TEST(AiffChannelAssign, OnlyPermutationsAreTaken) {
  const struct { std::vector<BYTE> stored; std::vector<BYTE> expected; } cases[] = {
      {{5, 4, 3, 2, 1, 0}, {5, 4, 3, 2, 1, 0}},
      {{0, 1, 2, 3, 4, 4}, {0, 1, 2, 3, 4, 5}},  // a repeat
      {{6, 1, 2, 3, 4, 0}, {0, 1, 2, 3, 4, 5}},  // out of range
      {{1, 0, 2}, {0, 1, 2, 3, 4, 5}},           // short
  };
  for (const auto& c : cases) {
    ASSERT_TRUE(WriteSettingBinary("Settings", "AiffChannelAssign", c.stored.data(), static_cast<DWORD>(c.stored.size())));
    // Starts unset, so the expected bytes hold only if the function fills all six even when it
    // refuses the record.
    BYTE assign[6];
    ReadAiffChannelAssign(assign);
    EXPECT_EQ(std::vector<BYTE>(assign, assign + 6), c.expected);
  }
}

// The channel-table object of a test class: records what it was told.
class TestParams final : public IDefaultParams {
 public:
  // Counts only and deletes nothing, as the object is a global; a count back at 0 shows that the
  // references taken were released.
  LONG AddRef() override { return ++refs; }
  LONG Release() override { return --refs; }
  HRESULT QueryInterface(DWORD, DWORD, void**) override { return E_NOINTERFACE; }
  uint64_t GetClassId() override { return 0; }
  void Destroy(DWORD) override {}
  // Logs each key, but keeps the bytes only for type 3 with the full table size. A table sent any
  // other way leaves no entry, and the test's size check fails.
  HRESULT SetAttribute(const char* key, DWORD type, const void* data, DWORD size) override {
    calls.push_back("set " + std::string(key));
    if (type == 3 && size == kAiffChannelTableSize) tables[key].assign(static_cast<const BYTE*>(data), static_cast<const BYTE*>(data) + size);
    return S_OK;
  }
  HRESULT GetAttribute(const char*, DWORD, void*, DWORD*) override { return E_FAIL; }
  HRESULT Reload() override { calls.push_back("reload"); return S_OK; }
  HRESULT Save() override { calls.push_back("save"); return S_OK; }
  HRESULT IsModified() override { return 0; }

  LONG refs = 0;
  std::vector<std::string> calls;
  std::map<std::string, std::vector<BYTE>> tables;
};

// Global because the factory is a plain function that gets no pointer to the test's objects. The
// log isn't reset, so a second test that writes tables would find the first one's calls in it.
TestParams gParams;
LONG gObjectRefs = 0;

// The class object: answers "VNDEFPRM" with the shared channel-table object.
class TestClassObject final : public IStreamObject {
 public:
  LONG AddRef() override { return ++gObjectRefs; }
  LONG Release() override { return --gObjectRefs; }
  HRESULT QueryInterface(DWORD lo, DWORD hi, void** out) override {
    if (StreamId(lo, hi) != kDefaultParamsId) return E_NOINTERFACE;
    gParams.AddRef();
    *out = static_cast<IDefaultParams*>(&gParams);
    return S_OK;
  }
  uint64_t GetClassId() override { return 0; }
  void Destroy(DWORD) override {}
};
TestClassObject gClassObject;

// The cast to IStreamObject comes before the conversion to void*, since the receiver can only cast
// back to the type that went in.
HRESULT CreateTestClass(DWORD, DWORD, void** out) {
  gClassObject.AddRef();
  *out = static_cast<IStreamObject*>(&gClassObject);
  return S_OK;
}

// Offers the AIFF writer id only; the reader is missing and must be skipped.
class TestManager final : public IStreamManager {
 public:
  TestManager() {
    info.size = sizeof(info);
    info.classId = StreamId("VNAIFW  ");
    info.factory = CreateTestClass;
  }
  HRESULT RegisterClass(StreamClassInfo*) override { return E_FAIL; }
  HRESULT UnregisterClass(DWORD, DWORD) override { return E_FAIL; }
  HRESULT CreateObject(DWORD, DWORD, void**) override { return E_NOINTERFACE; }
  LONG GetClassCount() override { return 1; }
  // Logs the id before comparing, so that a failed lookup is recorded too.
  const StreamClassInfo* FindClassInfo(DWORD lo, DWORD hi) override {
    lookups.push_back(StreamId(lo, hi));
    return StreamId(lo, hi) == info.classId ? &info : nullptr;
  }
  const StreamClassInfo* GetClassInfo(LONG) override { return &info; }
  LONG GetVersion() override { return 0; }
  void SetUserValue(DWORD) override {}
  DWORD GetUserValue() override { return 0; }
  void SetName(const char*) override {}
  LONG GetName(char*, LONG) override { return 0; }
  HRESULT GetProfile(IStreamProfile**) override { return E_FAIL; }
  void Destroy(DWORD) override {}
  HRESULT Reserved(DWORD, DWORD, DWORD, DWORD, DWORD) override { return S_OK; }

  StreamClassInfo info{};
  std::vector<StreamId> lookups;
};

TEST(AiffChannelTables, IdentityTablesForThreeToSixChannels) {
  TestManager manager;
  WriteAiffChannelTables(manager);
  ASSERT_EQ(manager.lookups.size(), 2u);
  EXPECT_EQ(manager.lookups[0], StreamId("VNAIFR  "));
  EXPECT_EQ(manager.lookups[1], StreamId("VNAIFW  "));
  const std::vector<std::string> expected = {"reload", "set AIFF_ChannelTbl_3", "set AIFF_ChannelTbl_4",
                                             "set AIFF_ChannelTbl_5", "set AIFF_ChannelTbl_6", "save"};
  // The sequence appears once because only the writer has a class; the save has to follow the last
  // table.
  EXPECT_EQ(gParams.calls, expected);
  EXPECT_EQ(gParams.refs, 0);
  EXPECT_EQ(gObjectRefs, 0);
  const std::vector<BYTE>& five = gParams.tables["AIFF_ChannelTbl_5"];
  // Two halves of 36 bytes with the same content: the channel count at offsets 0 and 36, the
  // channel indexes from 4 and 40. For five channels, bytes 4 to 8 and 40 to 44 hold 0 to 4 and
  // the rest stays zero.
  ASSERT_EQ(five.size(), 72u);
  std::vector<BYTE> want(72, 0);
  want[0] = 5;
  want[36] = 5;
  for (int i = 0; i < 5; ++i) want[4 + i] = want[40 + i] = static_cast<BYTE>(i);
  EXPECT_EQ(five, want);
}

}  // namespace
