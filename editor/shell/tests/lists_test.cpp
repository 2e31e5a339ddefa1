// The parsers of start-up: saved placements, the last-file list and its entries, long paths, and the
// settings the application loads and saves.
#include <cstring>
#include <filesystem>
#include <fstream>

#include "common/registry/registry_key.h"
#include "common/registry/settings_store.h"
#include "common/settings/settings_values.h"
#include "editor/kit/app_settings.h"
#include "editor/shell/last_files.h"
#include "editor/shell/qn_app.h"
#include "editor/shell/window_placement.h"
#include "shell_test_support.h"
#include "ui/monitors.h"

namespace {

using namespace shell_test;

// A stored placement has ten fields: flags, show command, two points and the normal rectangle. A
// missing text, or one with three or eleven fields, keeps the current rectangle and starts
// maximised. Flags of 2 (restore to maximised) or the show command 3 (maximised) also start
// maximised, but with nothing to apply. A window stored as minimised, command 2 without that flag,
// starts normal.
TEST(Placement, FollowsTheStoredPositionOrStartsMaximised) {
  ASSERT_TRUE(vs::ui::StartUi());
  WINDOWPLACEMENT current{};
  current.length = sizeof(current);
  // Differs from the stored rectangles in the cases, so that the result tells which of the two was
  // used.
  current.rcNormalPosition = {5, 6, 305, 206};
  struct Case {
    const char* text;  // null: missing
    bool apply;
    int show;
    RECT normal;
  };
  const Case cases[] = {
      {nullptr, true, SW_SHOWMAXIMIZED, {5, 6, 305, 206}},
      {"1:2:3", true, SW_SHOWMAXIMIZED, {5, 6, 305, 206}},
      {"0:1:-1:-1:-1:-1:10:20:410:320:7", true, SW_SHOWMAXIMIZED, {5, 6, 305, 206}},
      {"2:2:-1:-1:-1:-1:10:20:410:320", false, SW_SHOWMAXIMIZED, {}},
      {"0:3:-1:-1:-1:-1:10:20:410:320", false, SW_SHOWMAXIMIZED, {}},
      {"0:1:-1:-1:-1:-1:10:20:410:320", true, SW_SHOWNORMAL, {10, 20, 410, 320}},
      {"0:2:-1:-1:-1:-1:10:20:410:320", true, SW_SHOWNORMAL, {10, 20, 410, 320}},
  };
  for (const auto& c : cases) {
    const std::string text = c.text ? c.text : "";
    // A missing value is passed as a null pointer and not as an empty text; the string above only
    // labels the failure messages.
    const StartPlacement start = ChooseStartPlacement(c.text ? &text : nullptr, current, SW_SHOWNORMAL);
    EXPECT_EQ(start.apply, c.apply) << text;
    EXPECT_EQ(start.showCommand, c.show) << text;
    // With nothing to apply, the placement isn't part of the answer and is not looked at.
    if (c.apply) {
      EXPECT_EQ(start.placement.rcNormalPosition.left, c.normal.left) << text;
      EXPECT_EQ(start.placement.rcNormalPosition.bottom, c.normal.bottom) << text;
    }
  }
  // A rectangle on no monitor is moved onto the nearest, keeping its size.
  const std::string far = "0:1:-1:-1:-1:-1:30000:30000:30400:30300";
  const StartPlacement moved = ChooseStartPlacement(&far, current, SW_SHOWNORMAL);
  ASSERT_TRUE(moved.apply);
  // With MONITOR_DEFAULTTONULL a rectangle that touches no monitor gives null, so any handle
  // proves that part of the window can be seen.
  EXPECT_NE(MonitorFromRect(&moved.placement.rcNormalPosition, MONITOR_DEFAULTTONULL), nullptr);
  EXPECT_EQ(moved.placement.rcNormalPosition.right - moved.placement.rcNormalPosition.left, 400);
  WINDOWPLACEMENT round{};
  // Parsing and formatting keep the fields as they are, negative ones and the maximised command
  // included. Adjusting them is left to ChooseStartPlacement.
  ASSERT_TRUE(ParsePlacement("2:3:-1:-2:-3:-4:1:2:3:4", round));
  EXPECT_EQ(FormatPlacement(round), "2:3:-1:-2:-3:-4:1:2:3:4");
  vs::ui::StopUi();
}

// An entry is a path, a document type and a split flag. The last two commas are the separators, so
// the one in "a,b" stays in the path.
TEST(LastFiles, EntriesParseFromTheRight) {
  LastFileEntry entry;
  ASSERT_TRUE(ParseLastFileEntry("/home/a,b/take.vls,1,1", entry));
  EXPECT_EQ(entry.path, "/home/a,b/take.vls");
  EXPECT_EQ(entry.documentType, 1);
  EXPECT_TRUE(entry.split);
  ASSERT_TRUE(ParseLastFileEntry("/x.wav,0,0", entry));
  EXPECT_FALSE(entry.split);
  // Refused are an empty text, an entry with fewer than two commas, and one whose path is empty.
  for (const char* bad : {"", "/x.wav", "/x.wav,1", ",1,1"}) EXPECT_FALSE(ParseLastFileEntry(bad, entry)) << bad;
  EXPECT_EQ(FormatLastFileEntry("/x.wav", 1, true), "/x.wav,1,1");
}

// A trailing slash is dropped from a folder that exists. A path to a missing file comes back
// unchanged instead of failing.
TEST(LastFiles, ExpandLongPathKeepsWhatTheFileSystemReports) {
  const std::string folder = vs::testing::TestPath("Long Folder");
  std::filesystem::create_directories(folder + "/Inner");
  EXPECT_EQ(ExpandLongPath(folder + "/Inner/"), folder + "/Inner");
  EXPECT_EQ(ExpandLongPath(folder + "/Inner/missing.wav"), folder + "/Inner/missing.wav");
}

// A document type that records what the application hands it when a file opens.
struct Opened {
  std::string path;
  PendingOpen pending;
};
// One list serves the whole process and outlives the templates that fill it, so a test that
// follows another must clear it before counting.
std::vector<Opened>& OpenedFiles() {
  static std::vector<Opened> opened;
  return opened;
}

class RecordingTemplate : public CMultiDocTemplate {
 public:
  RecordingTemplate() : CMultiDocTemplate(403, nullptr, nullptr, nullptr) {}
  CDocument* OpenDocumentFile(const char* path, BOOL) override {
    // The pending data is read here, during the call, while it still belongs to this path.
    OpenedFiles().push_back({path, QnApp()->Pending()});
    // No document is made. The application's list of open documents therefore stays empty, which
    // the saving step of the test below depends on.
    return nullptr;
  }
};

TEST(LastFiles, OpenTheListedFilesThatExist) {
  CQnApp app;
  app.AddDocTemplate(std::make_unique<RecordingTemplate>());
  const std::string take = vs::testing::TestPath("take.wav");
  // The content doesn't matter, as the recording template reads nothing; the file only has to
  // exist.
  std::ofstream(take) << "RIFF";
  RegistryKey key;
  ASSERT_EQ(key.Create("Last File List"), ERROR_SUCCESS);
  // Three kinds of entry: a file that exists, a file that doesn't, and a value that isn't text.
  // Only the first may reach the template; the other two are passed over without ending the loop.
  key.SetString("take", (take + ",1,1").c_str());
  key.SetString("gone", (vs::testing::TestPath("gone.wav") + ",0,0").c_str());
  key.SetDword("number", 5);
  app.OpenLastFiles(FALSE);
  ASSERT_EQ(OpenedFiles().size(), 1u);
  EXPECT_EQ(OpenedFiles()[0].path, take);
  EXPECT_EQ(OpenedFiles()[0].pending.documentType, 1);
  EXPECT_TRUE(OpenedFiles()[0].pending.splitChannels);
  EXPECT_EQ(OpenedFiles()[0].pending.fileTypeIndex, -1);
  // The list is rewritten from the open documents: none here.
  app.SaveOpenFileList();
  char name[64];
  DWORD size = sizeof(name), type = 0;
  // Not even the first value can be read, so saving has removed the old entries, including the
  // number and the missing file.
  EXPECT_NE(key.EnumValue(FALSE, 0, name, &size, &type), ERROR_SUCCESS);
}

TEST(LastFiles, TheMachinesFirstStartListIsOpenedOnce) {
  // The machine's list comes from the machine hive, which this test fills itself.
  HKEY machine = nullptr;
  ASSERT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, "Software\\Velnor\\VelnorSound5 US\\Last File List", 0, nullptr, 0,
                            KEY_ALL_ACCESS, nullptr, &machine, nullptr),
            ERROR_SUCCESS);
  const std::string first = vs::testing::TestPath("first.wav");
  std::ofstream(first) << "RIFF";
  const std::string value = first + ",0,0";
  // The size counts the terminating zero, which belongs to the data of a REG_SZ value.
  RegSetValueExA(machine, "first", 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                 static_cast<DWORD>(value.size() + 1));
  RegCloseKey(machine);
  CQnApp app;
  app.AddDocTemplate(std::make_unique<RecordingTemplate>());
  // Drops what an earlier test in the same process recorded, so that the count below is this
  // test's own.
  OpenedFiles().clear();
  // TRUE asks for the first-start list; the test above passes FALSE and gets the user's own list.
  app.OpenLastFiles(TRUE);
  ASSERT_EQ(OpenedFiles().size(), 1u);
  EXPECT_EQ(OpenedFiles()[0].path, first);
}

// A depth of 24 or 20 is held in a 32-bit container with that many valid bits and is saved as the
// valid bits. A depth of 12 fills its own container and is saved as 0. The unusable 40 falls back
// to 16 bits and is saved as 0 too.
TEST(AppSettings, LoadWithinRangesAndSaveWhatWasLoaded) {
  struct Case {
    DWORD bits;
    WORD container, valid;
    DWORD saved;
  };
  for (const Case& c : {Case{24, 32, 24, 24}, Case{20, 32, 20, 20}, Case{12, 12, 0, 12}, Case{40, 16, 0, 16}}) {
    // Written anew in each round, since the save at the end of the previous round replaced it.
    WriteSettingInt("Settings", "DefaultBitsPerSample", static_cast<LONG>(c.bits));
    AppDefaults d;
    LoadAppSettings(d);
    EXPECT_EQ(d.bitsPerSample, c.container) << c.bits;
    EXPECT_EQ(d.validBits, c.valid) << c.bits;
    SaveAppSettings(d);
    EXPECT_EQ(ReadSettingInt("Settings", "DefaultBitsPerSample", 0), static_cast<LONG>(c.saved)) << c.bits;
  }
  // Text that is no number, zero, a negative number and 2000 give the default of 30. 1000 is still
  // accepted, as is a fraction.
  for (const auto& [text, value] : std::vector<std::pair<std::string, double>>{
           {"0", 30.0}, {"2000", 30.0}, {"29.97", 29.97}, {"junk", 30.0}, {"-5", 30.0}, {"1000", 1000.0}}) {
    EXPECT_DOUBLE_EQ(ParseUnitFrames(text), value) << text;
  }
  // Out of range or of another type: the default, which isn't written back until saved.
  WriteSettingInt("Settings", "DefaultSamplesPerSec", 500000);
  WriteSettingInt("Settings", "DefaultDataChannels", 3);
  WriteSettingString("Settings", "PreviewLength", "long");
  // The setting is a switch, and 2 is neither of its two values, so the bit stays clear.
  WriteSettingInt("Settings", "ShowPanEnvFR", 2);
  AppDefaults d;
  LoadAppSettings(d);
  EXPECT_EQ(d.sampleRate, 44100u);
  EXPECT_EQ(d.dataChannels, 1);
  EXPECT_EQ(d.previewLength, 3);
  EXPECT_EQ(d.viewOptions & kViewPanEnvelopesFR, 0u);
  EXPECT_EQ(d.viewOptions & kViewVolumeEnvelopes, kViewVolumeEnvelopes);
  // Loading corrected the value only in memory; the store still holds what was written.
  EXPECT_EQ(ReadSettingInt("Settings", "DefaultSamplesPerSec", 0), 500000);
}

// Preset 1 has a fixed order. Preset 3 takes the user's order from the settings and falls back to
// 0 to 5 when none is stored or the stored one is unusable.
TEST(AppSettings, ChannelDisplayOrderOfEachPreset) {
  int order[6];
  GetChannelDisplayOrder(1, order);
  EXPECT_EQ(std::vector<int>(order, order + 6), (std::vector<int>{0, 2, 1, 4, 5, 3}));
  GetChannelDisplayOrder(3, order);
  EXPECT_EQ(std::vector<int>(order, order + 6), (std::vector<int>{0, 1, 2, 3, 4, 5}));
  // Six 32-bit numbers with the low byte first: 5, 4, 3, 2, 1, 0.
  const BYTE user[24] = {5, 0, 0, 0, 4, 0, 0, 0, 3, 0, 0, 0, 2, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0};
  WriteSettingBinary("Settings", "MultiChannelViewUserDef", user, sizeof(user));
  GetChannelDisplayOrder(3, order);
  EXPECT_EQ(std::vector<int>(order, order + 6), (std::vector<int>{5, 4, 3, 2, 1, 0}));
  // 20 bytes hold only five numbers. The whole order is then dropped and not completed, so the
  // first channel is 0 and not 5.
  WriteSettingBinary("Settings", "MultiChannelViewUserDef", user, 20);
  GetChannelDisplayOrder(3, order);
  EXPECT_EQ(order[0], 0);
  // A repeat or a channel beyond 5 is no order.
  for (BYTE bad : {BYTE{0}, BYTE{6}}) {
    BYTE damaged[24];
    std::memcpy(damaged, user, sizeof(damaged));
    // Changes the first number: 0 repeats the last entry and leaves out channel 5, and 6 is no
    // channel.
    damaged[0] = bad;
    WriteSettingBinary("Settings", "MultiChannelViewUserDef", damaged, sizeof(damaged));
    GetChannelDisplayOrder(3, order);
    EXPECT_EQ(std::vector<int>(order, order + 6), (std::vector<int>{0, 1, 2, 3, 4, 5})) << int(bad);
  }
  // The 9 is a marker: an unknown preset leaves the caller's array as it was, so callers have to
  // fill it beforehand.
  order[0] = 9;
  GetChannelDisplayOrder(7, order);
  EXPECT_EQ(order[0], 9);
}

}  // namespace
