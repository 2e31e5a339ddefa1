// The Settings sheet: the rate texts and the down-mix rules on their own; the load and save passes
// against the registry; then the sheet run offscreen, its pages driven as a user would, and their
// pictures.
#include <QTimer>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <functional>

#include "common/registry/registry_key.h"
#include "common/settings/settings_values.h"
#include "editor/kit/app_settings.h"
#include "editor/shell/env_sheet.h"
#include "editor/shell/qn_app.h"
#include "editor/kit/sample_rate_text.h"
#include "editor/shell/settings_resource.h"
#include "audio/null_devices.h"
#include "engine/mixing/down_mix_matrix.h"
#include "shell/folder_browse.h"
#include "shell_test_support.h"

namespace {

using namespace shell_test;

// ---- texts and rules ----

TEST(SampleRateText, ParsesWhatAUserTypesAndRefusesTheRest) {
  // The value is a long long because 4294967295 is a valid result; in a 32-bit int it would be the
  // same as the -1 that marks a refusal.
  struct Case {
    const char* text;
    long long value;  // -1: refused
  };
  // Commas are taken only where they group by threes, so 48,000 passes and 4,80,00 does not. The
  // parser's own limit is that of a DWORD; 1,000 and 192,001 pass here and are refused later by
  // the data page, which holds the range of usable rates.
  const Case cases[] = {
      {"48,000Hz", 48000}, {"48000", 48000},       {" 44,100 Hz ", 44100}, {"1,000", 1000},     {"2,000", 2000},
      {"192,001", 192001}, {"8000hz", 8000},       {"4,80,00", -1},        {"48,00", -1},       {",480", -1},
      {"480,", -1},        {"-48000", -1},         {"+48000", -1},         {"48k", -1},         {"4294967295", 4294967295},
      {"4294967296", -1},  {"99999999999999", -1}, {"", -1},               {"Hz", -1},          {"1 000", -1},
  };
  for (const Case& c : cases) {
    const std::optional<DWORD> rate = ParseSampleRate(c.text);
    EXPECT_EQ(rate ? static_cast<long long>(*rate) : -1, c.value) << c.text;
  }
  EXPECT_EQ(FormatSampleRate(8000), "8,000Hz");
  EXPECT_EQ(FormatSampleRate(192000), "192,000Hz");
  EXPECT_EQ(FormatSampleRate(999), "999Hz");
  EXPECT_EQ(NormalizeSampleRateText("44100"), "44,100Hz");
  // Text that does not parse comes back unchanged, so a mistyped rate stays in the field for the
  // user to correct.
  EXPECT_EQ(NormalizeSampleRateText("4x"), "4x");
}

TEST(DownMixRules, GainCodesAndTheTwoLayouts) {
  // The texts fit a step of 20 x log10(2) / 30 = 0.2007 dB up to code 200 and twice that above it:
  // 30 x 0.2007 = 6.0, 200 x 0.2007 = 40.1, and 54 further codes at 0.4014 add 21.7 to give 61.8.
  const std::pair<BYTE, const char*> levels[] = {{0, "0.0"},     {15, "-3.0"},   {22, "-4.4"},  {30, "-6.0"},
                                                 {199, "-39.9"}, {200, "-40.1"}, {254, "-61.8"}, {255, "None"}};
  for (const auto& [code, text] : levels) EXPECT_EQ(DownMixTable::LevelText(code), text) << int(code);
  // Code 255 is exact silence and not merely the lowest level, so the channel drops out of the
  // mix.
  EXPECT_EQ(DownMixTable::Gain(255), 0.0);

  // The filler 7 shows which bytes a layout leaves alone: the last four must still hold it after
  // both calls.
  BYTE table[18];
  std::memset(table, 7, sizeof(table));
  DownMixTable::ApplyLayout(table, DownMixTable::kLtRt, 15, 15, 255);
  // Byte 0 holds the sign bits of the left output: 24 is bits 3 and 4, the two surrounds. From
  // byte 2 on come pairs of left and right gain for L, R, C, Ls, Rs and LFE.
  const BYTE ltrt[18] = {24, 0, 0, 255, 255, 0, 15, 15, 15, 15, 15, 15, 255, 255, 7, 7, 7, 7};
  EXPECT_EQ(0, std::memcmp(table, ltrt, sizeof(table)));
  // The second layout goes over the first one's result, so it has to clear the sign byte from 24
  // to 0 and set the crossed surround gains, bytes 9 and 10, back to 255.
  DownMixTable::ApplyLayout(table, DownMixTable::kLoRo, 0, 30, 22);
  const BYTE loro[18] = {0, 0, 0, 255, 255, 0, 0, 0, 30, 255, 255, 30, 22, 22, 7, 7, 7, 7};
  EXPECT_EQ(0, std::memcmp(table, loro, sizeof(table)));
}

TEST(TempFolderCompare, OnlyARealChangeCounts) {
  const std::string root = vs::testing::TestPath("folders");
  std::filesystem::create_directories(root + "/a/b");
  // The folder c has to exist so that the path through c/.. below can be resolved on disk.
  std::filesystem::create_directories(root + "/c");
  // The comparison is by location and not by text: a path through this link names the same folder
  // as a.
  std::filesystem::create_symlink(root + "/a", root + "/link");
  EXPECT_FALSE(IsOtherTempFolder(root + "/a", root + "/a/"));
  EXPECT_FALSE(IsOtherTempFolder(root + "/a/", root + "/c/../a"));
  EXPECT_FALSE(IsOtherTempFolder(root + "/a", root + "/link/"));
  EXPECT_TRUE(IsOtherTempFolder(root + "/a", root + "/c"));
  EXPECT_TRUE(IsOtherTempFolder(root + "/a", root + "/A"));  // this file system tells case
  EXPECT_TRUE(IsOtherTempFolder(root + "/a", root + "/a/b"));
}

// ---- the passes ----

class SettingsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The private data folder and the emptied keys come before the app is created, so that nothing
    // stored by an earlier test can reach it or the sheets.
    UsePrivateDataFolder();
    ASSERT_TRUE(vs::ui::StartUi());
    RegDeleteTree(HKEY_CURRENT_USER, kProgramKey);
    RegDeleteTree(HKEY_LOCAL_MACHINE, kProgramKey);
    app_ = std::make_unique<CQnApp>();
  }
  void TearDown() override {
    // The hook holds references to locals of the test that set it, which are gone by now, so it is
    // removed first. The app then goes before the UI it was created under.
    vs::shell::SetFolderBrowseHook({});
    app_.reset();
    vs::ui::StopUi();
  }
  // Writing one value creates the section. Without it the save pass writes nothing, so each test
  // that expects stored values calls this first.
  static void MakeSection() { WriteSettingInt(kSettingsSection, "Unit", 0x80101); }
  // -12345 is the answer for a missing value. No test may store that number, or Has and the tables
  // below would take it for absent.
  static LONG Int(const char* name) { return ReadSettingInt(kSettingsSection, name, -12345); }
  static bool Has(const char* name) { return Int(name) != -12345; }
  static std::vector<BYTE> Bytes(const char* name) {
    BYTE buffer[64];
    DWORD size = sizeof(buffer);
    // A negative result is turned into an empty vector; used as a length, it would give a range
    // that ends before it starts.
    const LONG n = ReadSettingBinary(kSettingsSection, name, nullptr, buffer, &size);
    return std::vector<BYTE>(buffer, buffer + std::max<LONG>(n, 0));
  }
  static std::string Caption() { return "Settings"; }
  // Runs the sheet; `script` runs inside its modal loop once the first page is up and ends it.
  // Should it stop early (a failed assertion), the sheet is cancelled.
  static INT_PTR Run(CQnEnvSheet& sheet, const std::function<void(CQnEnvSheet&)>& script) {
    // DoModal blocks, so the script has to start from a timer inside its message loop. The closure
    // refers to itself and to the sheet by reference; both outlive the loop because Run returns
    // only after DoModal.
    std::function<void()> attempt = [&] {
      CPropertyPage* page = sheet.m_hWnd ? sheet.GetActivePage() : nullptr;
      if (!page || !page->m_hWnd || !IsWindowVisible(sheet.m_hWnd)) {
        // The first shot can arrive before the sheet or its page has a window; it then tries again
        // 5 ms later.
        QTimer::singleShot(5, attempt);
        return;
      }
      Pump();
      // The flag is static and shared by all runs, so a press left over from an earlier sheet has
      // to be cleared before the script.
      Pressed() = false;
      script(sheet);
      if (!Pressed() && IsWindow(sheet.m_hWnd)) PropSheet_PressButton(sheet.m_hWnd, PSBTN_CANCEL);
    };
    QTimer::singleShot(0, attempt);
    return sheet.DoModal();
  }
  static bool& Pressed() {
    static bool pressed = false;
    return pressed;
  }
  static void Press(CQnEnvSheet& sheet, int button) {
    // Scripts must close the sheet through Press. A direct press would leave the flag unset, and
    // Run would press Cancel as well if the window still existed.
    Pressed() = true;
    PropSheet_PressButton(sheet.m_hWnd, button);
  }
  static HWND Page(CQnEnvSheet& sheet, int index) {
    // The index counts tabs, not members. A page gets its window when it is first shown, so the
    // handle is read after the switch; the switch fails if the page being left refuses its
    // contents.
    EXPECT_TRUE(sheet.SetActivePage(index));
    Pump();
    return sheet.GetPage(index)->m_hWnd;
  }
  static void Click(HWND page, int id) {
    // Only the notification is sent; the button's own check mark does not move. Where a page reads
    // the mark, the test sets it with CheckDlgButton first.
    SendMessage(page, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), reinterpret_cast<LPARAM>(GetDlgItem(page, id)));
  }
  static void Choose(HWND page, int id, int index) {
    // CB_SETCURSEL sends no CBN_SELCHANGE, so the page would not notice the new choice without the
    // message that follows.
    SendDlgItemMessage(page, id, CB_SETCURSEL, static_cast<WPARAM>(index), 0);
    SendMessage(page, WM_COMMAND, MAKEWPARAM(id, CBN_SELCHANGE), reinterpret_cast<LPARAM>(GetDlgItem(page, id)));
  }
  static std::string Text(HWND page, int id) {
    char text[512] = {};
    GetDlgItemText(page, id, text, sizeof(text));
    return text;
  }
  std::unique_ptr<CQnApp> app_;
};

TEST_F(SettingsTest, PagesAreMembersInOneOrderAndTabsInAnother) {
  CQnEnvSheet sheet(Caption().c_str(), nullptr, 0);
  // The multichannel page is the seventh member but the third tab. Tests that open the sheet on a
  // page use the tab index, for example 3 for the temporary folder and 8 for the down-mix.
  const CPropertyPage* members[] = {&sheet.recordPage, &sheet.dataPage,         &sheet.tempPage,
                                    &sheet.viewPage,   &sheet.editPage,         &sheet.effectPage,
                                    &sheet.multiChannelPage, &sheet.aiffPage,   &sheet.downMixPage,
                                    &sheet.controllerPage};
  // Comparing the addresses checks the order of declaration, because members declared later lie at
  // higher addresses.
  for (size_t i = 1; i < std::size(members); ++i) EXPECT_LT(members[i - 1], members[i]) << i;
  const CPropertyPage* tabs[] = {&sheet.recordPage, &sheet.dataPage, &sheet.multiChannelPage,
                                 &sheet.tempPage,   &sheet.viewPage, &sheet.editPage,
                                 &sheet.effectPage, &sheet.aiffPage, &sheet.downMixPage,
                                 &sheet.controllerPage};
  ASSERT_EQ(sheet.GetPageCount(), 10);
  for (int i = 0; i < 10; ++i) {
    EXPECT_EQ(sheet.GetPage(i), tabs[i]) << i;
    EXPECT_TRUE(sheet.GetPage(i)->m_psp.dwFlags & PSP_HASHELP) << i;
  }
  EXPECT_TRUE(sheet.m_psh.dwFlags & PSH_NOAPPLYNOW);
  EXPECT_TRUE(sheet.m_psh.dwFlags & PSH_HASHELP);
}

TEST_F(SettingsTest, WithoutTheSectionThePagesKeepTheirDefaultsAndOkWritesNothing) {
  // The defaults are set before the sheet is constructed, since that is when the pages take their
  // values from the program.
  app_->Defaults().dataChannels = 2;
  app_->Defaults().waveShowMode = 1;
  CQnEnvSheet sheet(Caption().c_str(), nullptr, 0);
  EXPECT_EQ(sheet.recordPage.recChannels, 1);
  EXPECT_EQ(sheet.recordPage.peakHold, 0);
  EXPECT_EQ(sheet.tempPage.folder, "");
  EXPECT_EQ(sheet.viewPage.openLastFiles, 0);
  EXPECT_EQ(sheet.editPage.mouseEdit, 1);
  EXPECT_EQ(sheet.effectPage.previewLength, 0);
  EXPECT_EQ(sheet.multiChannelPage.currentPreset, 0);
  EXPECT_EQ(sheet.downMixPage.on, FALSE);
  EXPECT_EQ(0, std::memcmp(sheet.downMixPage.table, DownMixTable::kDefault, 18));
  // The two values no page constructor sets start as the program's.
  EXPECT_EQ(sheet.dataPage.dataChannels, 2);
  EXPECT_EQ(sheet.viewPage.waveShowMode, 1);
  // A real change is made so that the save pass has something it could write; it must still return
  // 0 and must not create the section.
  sheet.recordPage.recChannels = 2;
  EXPECT_EQ(sheet.SaveValues(), 0);
  RegistryKey key;
  EXPECT_NE(key.Open(kSettingsSection), ERROR_SUCCESS);
}

TEST_F(SettingsTest, TheLoadPassRepairsStoredValues) {
  struct Case {
    LONG rec, peak, preview;
    int recShown, peakShown, previewShown;
  };
  // Preview lengths 0, -1 and 11 all fall back to 3 while 10 is kept. Record channels 0 and 3
  // become 1, and a peak switch other than 0 or 1 becomes 0.
  const Case cases[] = {{0, 2, 0, 1, 0, 3}, {3, 5, -1, 1, 0, 3}, {2, 1, 11, 2, 1, 3}, {1, 0, 10, 1, 0, 10}};
  for (const Case& c : cases) {
    WriteSettingInt(kSettingsSection, "DefaultRecChannels", c.rec);
    WriteSettingInt(kSettingsSection, "PeakIndicate", c.peak);
    WriteSettingInt(kSettingsSection, "PreviewLength", c.preview);
    CQnEnvSheet sheet(Caption().c_str(), nullptr, 0);
    EXPECT_EQ(sheet.recordPage.recChannels, c.recShown) << c.rec;
    // Constructing the sheet also puts the repaired value into the program's defaults, so both
    // must agree before anything is saved.
    EXPECT_EQ(app_->Defaults().recChannels, c.recShown) << c.rec;
    EXPECT_EQ(sheet.recordPage.peakHold, c.peakShown) << c.peak;
    EXPECT_EQ(app_->Defaults().peakIndicate, c.peakShown) << c.peak;
    EXPECT_EQ(sheet.effectPage.previewLength, c.previewShown) << c.preview;
    EXPECT_EQ(app_->Defaults().previewLength, c.previewShown) << c.preview;
  }
  // A stored user order of another size, or a preset out of range.
  const BYTE twenty[20] = {5, 0, 0, 0, 4};
  // A valid order is 24 bytes, six 32-bit numbers. These 20 bytes are dropped as a whole and the
  // order 0 to 5 takes their place, while preset 3, the user's own, stays selected.
  WriteSettingBinary(kSettingsSection, "MultiChannelViewUserDef", twenty, sizeof(twenty));
  WriteSettingInt(kSettingsSection, "MultiChannelViewPreset", 3);
  {
    CQnEnvSheet sheet(Caption().c_str(), nullptr, 0);
    EXPECT_EQ(sheet.multiChannelPage.currentPreset, 3);
    EXPECT_EQ(std::vector<int>(sheet.multiChannelPage.CurrentOrder(), sheet.multiChannelPage.CurrentOrder() + 6),
              (std::vector<int>{0, 1, 2, 3, 4, 5}));
  }
  WriteSettingInt(kSettingsSection, "MultiChannelViewPreset", 7);
  // Channel 0 occurs twice and 5 is missing, so this is no permutation, and the page falls back to
  // 0 to 5.
  const BYTE aiff[6] = {0, 0, 1, 2, 3, 4};
  WriteSettingBinary(kSettingsSection, "AiffChannelAssign", aiff, sizeof(aiff));
  CQnEnvSheet sheet(Caption().c_str(), nullptr, 0);
  EXPECT_EQ(sheet.multiChannelPage.currentPreset, 0);
  EXPECT_EQ(std::vector<BYTE>(sheet.aiffPage.loaded, sheet.aiffPage.loaded + 6), (std::vector<BYTE>{0, 1, 2, 3, 4, 5}));
  // Nothing changed: nothing is written that marks a change, and the views stay.
  EXPECT_EQ(sheet.SaveValues(), 0);
  // The repairs live in memory only: after the save the registry still holds the preset 7 and the
  // list with the double 0.
  EXPECT_EQ(Int("MultiChannelViewPreset"), 7);
  EXPECT_EQ(Bytes("AiffChannelAssign"), (std::vector<BYTE>{0, 0, 1, 2, 3, 4}));
}

TEST_F(SettingsTest, TheSavePassWritesEachChangeAndSaysWhetherTheViewsMustFollow) {
  struct Case {
    const char* what;
    std::function<void(CQnEnvSheet&)> change;
    const char* value;
    LONG written;  // -12345: not written
    // What SaveValues returns: 1 if the open views have to be brought up to date, otherwise 0. A
    // value can be written and still return 0, as the data channels show.
    int changed;
  };
  // The rate is compared as a number, so 44100 equals the default 44,100Hz and is not written. A
  // bit depth that is not offered is dropped. The wave mode is written even when unchanged, but
  // then does not count as a change.
  const Case cases[] = {
      {"record channels", [](CQnEnvSheet& s) { s.recordPage.recChannels = 2; }, "DefaultRecChannels", 2, 1},
      {"rate", [](CQnEnvSheet& s) { s.dataPage.rateText = "48,000Hz"; }, "DefaultSamplesPerSec", 48000, 1},
      {"same rate", [](CQnEnvSheet& s) { s.dataPage.rateText = "44100"; }, "DefaultSamplesPerSec", -12345, 0},
      {"bits", [](CQnEnvSheet& s) { s.dataPage.bitsText = "24 bit"; }, "DefaultBitsPerSample", 24, 1},
      {"unknown bits", [](CQnEnvSheet& s) { s.dataPage.bitsText = "12 bit"; }, "DefaultBitsPerSample", -12345, 0},
      {"channels only", [](CQnEnvSheet& s) { s.dataPage.dataChannels = 6; }, "DefaultDataChannels", 6, 0},
      {"wave mode", [](CQnEnvSheet& s) { s.viewPage.waveShowMode = 1; }, "WaveShowMode", 1, 1},
      {"same wave mode", [](CQnEnvSheet&) {}, "WaveShowMode", 0, 0},
      {"channel names", [](CQnEnvSheet& s) { s.viewPage.showChannelNames = 0; }, "ShowChannelLabel", 0, 1},
      {"mouse edit", [](CQnEnvSheet& s) { s.editPage.mouseEdit = 0; }, "EnableMouseEdit", 0, 1},
      {"keep files", [](CQnEnvSheet& s) { s.tempPage.keepFiles = 1; }, "TempLogging", 1, 0},
      {"reopen files", [](CQnEnvSheet& s) { s.viewPage.openLastFiles = 0; }, "OpenLastFiles", 0, 0},
      {"preview", [](CQnEnvSheet& s) { s.effectPage.previewLength = 5; }, "PreviewLength", 5, 0},
      {"preset", [](CQnEnvSheet& s) { s.multiChannelPage.currentPreset = 1; }, "MultiChannelViewPreset", 1, 1},
  };
  for (const Case& c : cases) {
    // Every case needs a new key and a new app, because SaveValues also updates the program's
    // defaults; otherwise one case's change would be the next one's starting value.
    RegDeleteTree(HKEY_CURRENT_USER, kProgramKey);
    MakeSection();
    // Reset first: make_unique alone would construct the new app while the old one still existed.
    app_.reset();
    app_ = std::make_unique<CQnApp>();
    CQnEnvSheet sheet(Caption().c_str(), nullptr, 0);
    c.change(sheet);
    EXPECT_EQ(sheet.SaveValues(), c.changed) << c.what;
    EXPECT_EQ(Int(c.value), c.written) << c.what;
  }
  // Twenty bits: stored as 20, new documents keep 32-bit containers.
  RegDeleteTree(HKEY_CURRENT_USER, kProgramKey);
  MakeSection();
  app_.reset();
  app_ = std::make_unique<CQnApp>();
  CQnEnvSheet sheet(Caption().c_str(), nullptr, 0);
  sheet.dataPage.bitsText = "20 bit";
  sheet.effectPage.vstFolder = "/opt/vst/";
  EXPECT_EQ(sheet.SaveValues(), 1);
  EXPECT_EQ(Int("DefaultBitsPerSample"), 20);
  // The two depths part here: samples sit in 32-bit containers of which 20 bits are valid, while
  // the registry keeps the 20 the user chose.
  EXPECT_EQ(app_->Defaults().bitsPerSample, 32);
  EXPECT_EQ(app_->Defaults().validBits, 20);
  EXPECT_EQ(ReadString(HKEY_CURRENT_USER, kSettingsKey, "VSTPath"), "/opt/vst/");
  EXPECT_EQ(app_->Defaults().vstPath, "/opt/vst/");
}

TEST_F(SettingsTest, TheRestartMessageOnlyForARealChangeOfTheTemporaryFolder) {
  MakeSection();
  const std::string folder = vs::testing::TestPath("temp-a");
  std::filesystem::create_directories(folder);
  app_->SetTempBase(folder + "/");
  // Extra slashes still name the same folder, so only /tmp brings up the message.
  for (const auto& [typed, boxes] : std::vector<std::pair<std::string, size_t>>{{folder, 0}, {folder + "//", 0}, {"/tmp", 1}}) {
    // Each save replaces the base folder, so it is set back before every pass; the comparison
    // would otherwise run against the previous case.
    app_->SetTempBase(folder + "/");
    BoxRecorder recorder;
    CQnEnvSheet sheet(Caption().c_str(), nullptr, 0);
    sheet.tempPage.folder = typed;
    sheet.SaveValues();
    ASSERT_EQ(recorder.boxes.size(), boxes) << typed;
    if (boxes) EXPECT_NE(recorder.boxes[0].text.find("temporary file path has been changed"), std::string::npos);
    // The typed text is taken over as it stands, slashes included, even when no message was
    // needed.
    EXPECT_EQ(app_->TempBase(), typed);
  }
}

TEST_F(SettingsTest, AFailingWriteIsReportedOnce) {
  // The section only in the machine's hive: it opens, but the user's side takes no writes.
  HKEY machine = nullptr;
  ASSERT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, (std::string(kProgramKey) + "\\Settings").c_str(), 0, nullptr, 0,
                            KEY_ALL_ACCESS, nullptr, &machine, nullptr),
            ERROR_SUCCESS);
  // The stored 2 proves that the sheet read the machine's hive, since the default would be 1.
  const DWORD two = 2;
  RegSetValueExA(machine, "DefaultRecChannels", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&two), sizeof(two));
  RegCloseKey(machine);
  BoxRecorder recorder;
  CQnEnvSheet sheet(Caption().c_str(), nullptr, 0);
  EXPECT_EQ(sheet.recordPage.recChannels, 2);
  // Two values change and both writes fail, yet one box has to be enough for the whole pass. The
  // return value still reports the change.
  sheet.recordPage.recChannels = 1;
  sheet.viewPage.waveShowMode = 1;
  EXPECT_EQ(sheet.SaveValues(), 1);
  EXPECT_EQ(recorder.boxes.size(), 1u);
}

// ---- the sheet on the screen ----

TEST_F(SettingsTest, ReopensOnThePageItClosedOnAndCancelWritesNothing) {
  MakeSection();
  CQnEnvSheet first(Caption().c_str(), nullptr, 0);
  const INT_PTR result = Run(first, [](CQnEnvSheet& s) {
    EXPECT_EQ(s.GetActiveIndex(), 0);
    HWND page = Page(s, 0);
    // The choice reaches the page's member but not the registry: the sheet's dialog only fills the
    // members, and SaveValues, called by the owner after OK, does the writing.
    Click(page, IDC_ENV_REC_STEREO);
    Page(s, 8);
    Press(s, PSBTN_CANCEL);
  });
  EXPECT_EQ(result, IDCANCEL);
  // After closing, StartPage gives the tab that was last active, and the owner passes it on to the
  // next sheet.
  EXPECT_EQ(first.StartPage(), 8);
  EXPECT_EQ(first.recordPage.recChannels, 2);
  EXPECT_FALSE(Has("DefaultRecChannels"));
  CQnEnvSheet second(Caption().c_str(), nullptr, static_cast<UINT>(first.StartPage()));
  Run(second, [](CQnEnvSheet& s) {
    EXPECT_EQ(s.GetActiveIndex(), 8);
    EXPECT_TRUE(IsWindowVisible(s.downMixPage.m_hWnd));
    // The Help button lost its group style once the sheet was shown.
    EXPECT_FALSE(GetWindowLongPtr(GetDlgItem(s.m_hWnd, IDHELP), GWL_STYLE) & WS_GROUP);
    Press(s, PSBTN_OK);
  });
  // Pages that were never shown have no window and still take part.
  EXPECT_EQ(second.SaveValues(), 0);
}

TEST_F(SettingsTest, RatesAreCheckedOnLeavingThePage) {
  MakeSection();
  BoxRecorder recorder;
  CQnEnvSheet sheet(Caption().c_str(), nullptr, 1);
  Run(sheet, [&](CQnEnvSheet& s) {
    HWND page = s.dataPage.m_hWnd;
    ASSERT_TRUE(page);
    EXPECT_EQ(Text(page, IDC_ENV_RATE), "44,100Hz");
    EXPECT_EQ(Text(page, IDC_ENV_BITS), "16 bit");
    // The refused rates come first because each of them keeps the sheet on this page. The accepted
    // 2,000, the lowest rate allowed, moves to page 0 and so has to be last.
    for (const auto& [typed, refused] : std::vector<std::pair<const char*, bool>>{
             {"1,000", true}, {"192,001", true}, {"48k", true}, {"2,000", false}}) {
      SetDlgItemText(page, IDC_ENV_RATE, typed);
      recorder.boxes.clear();
      // Switching tabs asks the current page whether it may be left. A refusal makes the call
      // return FALSE, and the active index stays at 1.
      const BOOL moved = s.SetActivePage(0);
      EXPECT_EQ(moved == FALSE, refused) << typed;
      EXPECT_EQ(s.GetActiveIndex(), refused ? 1 : 0) << typed;
      ASSERT_EQ(recorder.boxes.size(), refused ? 1u : 0u) << typed;
      if (refused) EXPECT_EQ(recorder.boxes[0].text, "Set the sample rate between  2000Hz and 192000Hz.");
    }
    page = Page(s, 1);
    SetDlgItemText(page, IDC_ENV_RATE, "8000");
    // The field is reformatted when it loses the focus, so the focus is first put in and then
    // moved to the next control.
    SetFocus(GetDlgItem(page, IDC_ENV_RATE));
    Pump();
    SetFocus(GetDlgItem(page, IDC_ENV_BITS));
    Pump();
    EXPECT_EQ(Text(page, IDC_ENV_RATE), "8,000Hz");
    // Entry 2 of the list is 20 bit, as the stored value below confirms.
    Choose(page, IDC_ENV_BITS, 2);
    Press(s, PSBTN_OK);
  });
  EXPECT_EQ(sheet.SaveValues(), 1);
  EXPECT_EQ(Int("DefaultSamplesPerSec"), 8000);
  EXPECT_EQ(Int("DefaultBitsPerSample"), 20);
}

TEST_F(SettingsTest, FoldersAreCheckedBrowsedAndMayBeClearedOnlyWhenTheyWereEmpty) {
  const std::string vst = vs::testing::TestPath("vst");
  std::filesystem::create_directories(vst);
  MakeSection();
  BoxRecorder recorder;
  // One answer per click on a browse button, used up in order: a usable folder, then one that
  // exists but takes no new files. A further click in the script needs a further entry, because
  // front must not be called on an empty vector.
  std::vector<std::string> browsed = {vst, "/proc"};
  vs::shell::SetFolderBrowseHook([&](const vs::shell::FolderBrowse& request) -> std::optional<std::string> {
    EXPECT_EQ(request.title, "Set");
    EXPECT_EQ(request.invalidMessage, "Invalid folder name.");
    std::string next = browsed.front();
    browsed.erase(browsed.begin());
    return next;
  });
  {
    // Empty when the sheet opened: clearing it is accepted.
    CQnEnvSheet sheet(Caption().c_str(), nullptr, 6);
    Run(sheet, [&](CQnEnvSheet& s) {
      HWND page = s.effectPage.m_hWnd;
      Click(page, IDC_ENV_VST_BROWSE);
      // The picked folder comes back from the page with a slash added at its end.
      EXPECT_EQ(Text(page, IDC_ENV_VST_FOLDER), vst + "/");
      SetDlgItemText(page, IDC_ENV_VST_FOLDER, "");
      EXPECT_TRUE(s.SetActivePage(0));
      // The temporary folder: an unwritable pick is refused, the edit keeps its text.
      page = Page(s, 3);
      // A known text goes in first, so that the refused pick can be seen to leave it unchanged.
      SetDlgItemText(page, IDC_ENV_TEMP_FOLDER, vst.c_str());
      Click(page, IDC_ENV_TEMP_BROWSE);
      ASSERT_EQ(recorder.boxes.size(), 1u);
      EXPECT_NE(recorder.boxes[0].text.find("You do not have permission"), std::string::npos);
      EXPECT_EQ(Text(page, IDC_ENV_TEMP_FOLDER), vst);
      SetDlgItemText(page, IDC_ENV_TEMP_FOLDER, "");
      EXPECT_FALSE(s.SetActivePage(0));
      EXPECT_EQ(recorder.boxes.back().text, "Please locate the folder.");
      // CON would be a legal name in this file system, but it is a reserved device name on
      // Windows, so the page refuses it.
      SetDlgItemText(page, IDC_ENV_TEMP_FOLDER, (vst + "/CON").c_str());
      EXPECT_FALSE(s.SetActivePage(0));
      EXPECT_NE(recorder.boxes.back().text.find("cannot be AUX, PRN, CON or NUL"), std::string::npos);
      // The field still holds the refused name; Cancel closes the sheet without holding the user
      // on the page.
      Press(s, PSBTN_CANCEL);
    });
  }
  // This time the sheet opens with a folder already stored, so clearing the field is refused,
  // although the same step was accepted above.
  WriteSettingString(kSettingsSection, "VSTPath", (vst + "/").c_str());
  recorder.boxes.clear();
  CQnEnvSheet sheet(Caption().c_str(), nullptr, 6);
  Run(sheet, [&](CQnEnvSheet& s) {
    HWND page = s.effectPage.m_hWnd;
    EXPECT_EQ(Text(page, IDC_ENV_VST_FOLDER), vst + "/");
    SetDlgItemText(page, IDC_ENV_VST_FOLDER, "");
    EXPECT_FALSE(s.SetActivePage(0));
    ASSERT_EQ(recorder.boxes.size(), 1u);
    EXPECT_EQ(recorder.boxes[0].text, "Please locate the folder.");
    Press(s, PSBTN_CANCEL);
  });
}

TEST_F(SettingsTest, TheMultichannelOrderMovesIntoTheUsersPreset) {
  MakeSection();
  // Six little-endian 32-bit channel numbers: the user's order 5, 4, 3, 2, 1, 0.
  const BYTE stored[24] = {5, 0, 0, 0, 4, 0, 0, 0, 3, 0, 0, 0, 2, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0};
  WriteSettingBinary(kSettingsSection, "MultiChannelViewUserDef", stored, sizeof(stored));
  {
    CQnEnvSheet sheet(Caption().c_str(), nullptr, 2);
    Run(sheet, [](CQnEnvSheet& s) {
      HWND page = s.multiChannelPage.m_hWnd;
      EXPECT_EQ(Text(page, IDC_ENV_PRESET), "5.1ch L/R/C/LFE/Ls/Rs");
      EXPECT_FALSE(IsWindowEnabled(GetDlgItem(page, IDC_ENV_MOVE_UP)));
      // Nothing selected: the buttons do nothing.
      s.multiChannelPage.MoveRow(true);
      EXPECT_EQ(s.multiChannelPage.currentPreset, 0);
      // Selecting by message sends no notification, and Click goes straight to the page, so the
      // move depends on the list's selection and not on whether the button is enabled.
      SendDlgItemMessage(page, IDC_ENV_ORDER, LB_SETCURSEL, 2, 0);
      Click(page, IDC_ENV_MOVE_UP);
      // The move starts from the order on display, preset 0, and not from the stored user order.
      // Swapping rows 2 and 1 gives 0, 2, 1, 3, 4, 5, which replaces the old user order, and the
      // selection follows the moved row.
      EXPECT_EQ(Text(page, IDC_ENV_PRESET), "User defined");
      EXPECT_EQ(SendDlgItemMessage(page, IDC_ENV_ORDER, LB_GETCURSEL, 0, 0), 1);
      char row[64] = {};
      SendDlgItemMessage(page, IDC_ENV_ORDER, LB_GETTEXT, 1, reinterpret_cast<LPARAM>(row));
      EXPECT_STREQ(row, "Center");
      Press(s, PSBTN_OK);
    });
    EXPECT_EQ(sheet.SaveValues(), 1);
  }
  EXPECT_EQ(Int("MultiChannelViewPreset"), 3);
  EXPECT_EQ(Bytes("MultiChannelViewUserDef"),
            (std::vector<BYTE>{0, 0, 0, 0, 2, 0, 0, 0, 1, 0, 0, 0, 3, 0, 0, 0, 4, 0, 0, 0, 5, 0, 0, 0}));
  // The save also hands the new order to the program, so that views can use it without reading the
  // registry.
  EXPECT_EQ(std::vector<int>(app_->Defaults().channelOrder, app_->Defaults().channelOrder + 6),
            (std::vector<int>{0, 2, 1, 3, 4, 5}));
  // Preset 2 leaves the user's order as stored.
  CQnEnvSheet sheet(Caption().c_str(), nullptr, 2);
  Run(sheet, [](CQnEnvSheet& s) {
    Choose(s.multiChannelPage.m_hWnd, IDC_ENV_PRESET, 2);
    Press(s, PSBTN_OK);
  });
  EXPECT_EQ(sheet.SaveValues(), 1);
  EXPECT_EQ(Int("MultiChannelViewPreset"), 2);
  // Byte 4 is the low byte of the second number, so channel 2 in second place shows that the order
  // saved by the first sheet is still there.
  EXPECT_EQ(Bytes("MultiChannelViewUserDef")[4], 2);
}

TEST_F(SettingsTest, TheAiffAssignmentSwapsMarkedRows) {
  MakeSection();
  CQnEnvSheet sheet(Caption().c_str(), nullptr, 7);
  Run(sheet, [](CQnEnvSheet& s) {
    CQnEnvAiffPage& page = s.aiffPage;
    HWND list = GetDlgItem(page.m_hWnd, IDC_ENV_ASSIGN);
    HWND header = reinterpret_cast<HWND>(SendMessage(list, LVM_GETHEADER, 0, 0));
    ASSERT_TRUE(header);
    // A disabled header takes no mouse input, so the columns cannot be resized by dragging.
    EXPECT_FALSE(IsWindowEnabled(header));
    // The last row cannot move down, the first not up.
    page.markedRow = 5;
    Click(page.m_hWnd, IDC_ENV_MOVE_DOWN);
    EXPECT_EQ(page.markedRow, 5);
    page.markedRow = 0;
    Click(page.m_hWnd, IDC_ENV_MOVE_UP);
    EXPECT_EQ(page.markedRow, 0);
    // Row 1 changes places with row 0 and the mark goes along, so further clicks would keep moving
    // the same channel.
    page.markedRow = 1;
    Click(page.m_hWnd, IDC_ENV_MOVE_UP);
    EXPECT_EQ(page.markedRow, 0);
    char text[64] = {};
    LVITEM item{};
    // The row is passed as the message's WPARAM; the structure carries the column, here the second
    // one with the channel name, and the buffer.
    item.iSubItem = 1;
    item.pszText = text;
    item.cchTextMax = sizeof(text);
    SendMessage(list, LVM_GETITEMTEXT, 0, reinterpret_cast<LPARAM>(&item));
    EXPECT_STREQ(text, "Right");
    Press(s, PSBTN_OK);
  });
  EXPECT_TRUE(sheet.aiffPage.Changed());
  EXPECT_EQ(sheet.SaveValues(), 1);
  // Rows 0 and 1 have changed places, which turns 0, 1, 2, 3, 4, 5 into 1, 0, 2, 3, 4, 5.
  EXPECT_EQ(Bytes("AiffChannelAssign"), (std::vector<BYTE>{1, 0, 2, 3, 4, 5}));
}

TEST_F(SettingsTest, TheDownMixPageBuildsItsTableForTheEngine) {
  MakeSection();
  const BYTE stored[18] = {0, 0, 0, 255, 255, 0, 30, 30, 30, 15, 255, 30, 255, 255, 1, 2, 3, 4};
  WriteSettingBinary(kSettingsSection, "DownMixTable", stored, sizeof(stored));
  {
    // Stored Lo/Ro with byte 9 at 15: rebuilt by the layout, which is no change of the user's.
    CQnEnvSheet sheet(Caption().c_str(), nullptr, 8);
    EXPECT_EQ(sheet.downMixPage.table[9], 255);
    EXPECT_FALSE(sheet.downMixPage.Changed());
    Run(sheet, [](CQnEnvSheet& s) {
      HWND page = s.downMixPage.m_hWnd;
      EXPECT_FALSE(IsWindowEnabled(GetDlgItem(page, IDC_DMX_TYPE)));
      // The page reads the check mark when it is notified, so the mark is set before the click is
      // sent.
      CheckDlgButton(page, IDC_ENV_CHECK, BST_CHECKED);
      Click(page, IDC_ENV_CHECK);
      EXPECT_TRUE(IsWindowEnabled(GetDlgItem(page, IDC_DMX_TYPE)));
      EXPECT_TRUE(IsWindowVisible(GetDlgItem(page, IDC_DMX_CENTER)));
      // The simple layouts show three level lists and the custom type shows a grid of gains; only
      // one of the two sets is visible at a time.
      EXPECT_FALSE(IsWindowVisible(GetDlgItem(page, IDC_DMX_LEFT_GAIN)));
      Choose(page, IDC_DMX_TYPE, 1);
      Choose(page, IDC_DMX_CENTER, 2);    // -3.0
      Choose(page, IDC_DMX_SURROUND, 2);  // -3.0
      Choose(page, IDC_DMX_LFE, 0);       // None
      Press(s, PSBTN_OK);
    });
    EXPECT_EQ(sheet.SaveValues(), 1);
  }
  // Built from the three choices: center and surrounds at code 15, LFE at 255, and 24 for the two
  // negated surrounds in the left output. The last four bytes are still the stored 1, 2, 3, 4.
  const std::vector<BYTE> ltrt = {24, 0, 0, 255, 255, 0, 15, 15, 15, 15, 15, 15, 255, 255, 1, 2, 3, 4};
  EXPECT_EQ(Bytes("DownMixTable"), ltrt);
  EXPECT_EQ(Int("DownMixOn"), 1);
  EXPECT_EQ(Int("DownMixMode"), 1);
  // What the engine makes of it: L, R, C, LFE, Ls, Rs into left and right.
  DownMixMatrix matrix;
  matrix.FromTable(ltrt.data());
  // Code 15 is half of the 30 codes that halve the gain, so its factor is the square root of 0.5,
  // about 0.7071.
  const double h = std::sqrt(0.5);
  // The engine's columns put LFE before the surrounds while the table has it last, so the 0 stands
  // in column 3 and the negated surrounds in columns 4 and 5.
  const double left[6] = {1, 0, h, 0, -h, -h}, right[6] = {0, 1, h, 0, h, h};
  for (int k = 0; k < 6; ++k) {
    EXPECT_NEAR(matrix.Row(0)[k], left[k], 1e-6) << k;
    EXPECT_NEAR(matrix.Row(1)[k], right[k], 1e-6) << k;
  }
  {
    // Untouched, the page differs from nothing; to Custom, the grid starts from the Lt/Rt matrix.
    CQnEnvSheet sheet(Caption().c_str(), nullptr, 8);
    EXPECT_FALSE(sheet.downMixPage.Changed());
    Run(sheet, [](CQnEnvSheet& s) {
      HWND page = s.downMixPage.m_hWnd;
      Choose(page, IDC_DMX_TYPE, 2);
      EXPECT_TRUE(IsWindowVisible(GetDlgItem(page, IDC_DMX_LEFT_GAIN)));
      EXPECT_FALSE(IsWindowVisible(GetDlgItem(page, IDC_DMX_CENTER)));
      for (int row = 0; row < 6; ++row) {
        // Grid rows follow the table: rows 3 and 4 are the surrounds, and their left marks come
        // from bits 3 and 4 of byte 0. Byte 1 is 0, so no mark is set on the right.
        EXPECT_EQ(IsDlgButtonChecked(page, IDC_DMX_LEFT_NEGATE + row) == BST_CHECKED, row == 3 || row == 4) << row;
        EXPECT_EQ(IsDlgButtonChecked(page, IDC_DMX_RIGHT_NEGATE + row), BST_UNCHECKED) << row;
      }
      for (int id : {IDC_DMX_LEFT_GAIN + 3, IDC_DMX_LEFT_GAIN + 4, IDC_DMX_RIGHT_GAIN + 3, IDC_DMX_RIGHT_GAIN + 4})
        EXPECT_EQ(Text(page, id), "-3.0") << id;
      Choose(page, IDC_DMX_LEFT_GAIN + 5, 1);  // Lfe into the left output at 0 dB
      Press(s, PSBTN_OK);
    });
    EXPECT_EQ(sheet.SaveValues(), 1);
  }
  EXPECT_EQ(Int("DownMixMode"), 2);
  // Row 5, left output, is byte 2 + 2 x 5 = 12, and code 0 stands for 0 dB.
  EXPECT_EQ(Bytes("DownMixTable")[12], 0);
  // Switching it off writes the switch; the matrix stays.
  CQnEnvSheet sheet(Caption().c_str(), nullptr, 8);
  Run(sheet, [](CQnEnvSheet& s) {
    CheckDlgButton(s.downMixPage.m_hWnd, IDC_ENV_CHECK, BST_UNCHECKED);
    Click(s.downMixPage.m_hWnd, IDC_ENV_CHECK);
    Press(s, PSBTN_OK);
  });
  // Taken before the save, so that the table can be compared with itself afterwards.
  const std::vector<BYTE> custom = Bytes("DownMixTable");
  EXPECT_EQ(sheet.SaveValues(), 1);
  EXPECT_EQ(Int("DownMixOn"), 0);
  EXPECT_EQ(Int("DownMixMode"), 2);
  EXPECT_EQ(Bytes("DownMixTable"), custom);
}

TEST_F(SettingsTest, PicturesOfEveryPage) {
  MakeSection();
  // Both folders are fixed paths, so the texts in the pictures are the same in each run.
  WriteSettingString(kSettingsSection, "VSTPath", "/tmp/");
  app_->SetTempBase("/var/tmp/");
  BoxRecorder recorder;
  CQnEnvSheet sheet(Caption().c_str(), nullptr, 0);
  // The names stand in tab order, because the loop uses the same index for the page and its
  // picture.
  const char* names[10] = {"settings_record", "settings_data",   "settings_multichannel", "settings_temp", "settings_view",
                           "settings_edit",   "settings_effect", "settings_aiff",         "settings_downmix",
                           "settings_controller"};
  Run(sheet, [&](CQnEnvSheet& s) {
    for (int i = 0; i < 10; ++i) {
      Page(s, i);
      QWidget* top = vs::ui::testing::TopLevelWidget(s.m_hWnd);
      ASSERT_TRUE(top);
      const QImage shot = top->grab().toImage().convertToFormat(QImage::Format_RGB32);
      vs::ui::testing::CompareWithReference(shot, QStringLiteral(VS_SHELL_TEST_DIR "/") + names[i] + ".png",
                                            QString(names[i]) + "_actual.png", 0.02);
    }
    Press(s, PSBTN_CANCEL);
  });
  // Going through the tabs makes each page check its contents on leaving, so an empty list also
  // shows that the values set up above are accepted.
  EXPECT_TRUE(recorder.boxes.empty());
}

// ---- the External Controller page, over the null MIDI ports ----

class ControllerPageTest : public SettingsTest {
 protected:
  void SetUp() override {
    // The variable has to be set before the base class creates the app, so that the null devices
    // are in use from the start.
    setenv("VS_AUDIO", "null", 1);
    SettingsTest::SetUp();
  }
  void TearDown() override {
    // Hidden devices are a setting of the whole process and would still be missing in the next
    // test.
    VsNullHideDevices(0);
    SettingsTest::TearDown();
  }
  static constexpr int kPage = 9;
  static bool Enabled(HWND page, int id) { return IsWindowEnabled(GetDlgItem(page, id)); }
  static int Selected(HWND page, int id) { return static_cast<int>(SendDlgItemMessage(page, id, CB_GETCURSEL, 0, 0)); }
  static std::string Stored(const char* name) {
    std::string value;
    // The default text tells a value that was not stored from one stored as empty.
    ReadSettingString(kSettingsSection, name, "<none>", value);
    return value;
  }
};

TEST_F(ControllerPageTest, WithoutAMidiInputTheSwitchGoesOffAtOnce) {
  // One direction is hidden at a time: lacking either the input or the output is enough to switch
  // the controller off and disable the whole page.
  for (DWORD hidden : {VS_NULL_MIDI_IN, VS_NULL_MIDI_OUT}) {
    VsNullHideDevices(hidden);
    app_->SetMidiInUse(TRUE);
    CQnEnvSheet sheet(Caption().c_str(), nullptr, kPage);
    Run(sheet, [&](CQnEnvSheet& s) {
      HWND page = Page(s, kPage);
      EXPECT_EQ(IsDlgButtonChecked(page, IDC_ENV_CHECK), static_cast<UINT>(BST_UNCHECKED)) << hidden;
      EXPECT_FALSE(Enabled(page, IDC_ENV_CHECK)) << hidden;
      for (int id : {IDC_PUI_OUT, IDC_PUI_IN, IDC_PUI_OUT_LABEL, IDC_PUI_IN_LABEL}) EXPECT_FALSE(Enabled(page, id)) << id;
      Press(s, PSBTN_CANCEL);
    });
    // The switch was on before the sheet opened. Cancel does not bring it back, and nothing is
    // written to the registry.
    EXPECT_FALSE(app_->MidiInUse()) << hidden;
    EXPECT_EQ(Stored("MidiDeviceUSE"), "<none>");
  }
}

TEST_F(ControllerPageTest, ClicksMoveTheSwitchAtOnceAndCancelWritesNothing) {
  for (BOOL before : {FALSE, TRUE}) {
    app_->SetMidiInUse(before);
    CQnEnvSheet sheet(Caption().c_str(), nullptr, kPage);
    Run(sheet, [&](CQnEnvSheet& s) {
      HWND page = Page(s, kPage);
      EXPECT_EQ(Enabled(page, IDC_PUI_OUT), bool(before));
      // No check mark is set first here: the click itself turns the program's switch over, without
      // waiting for OK.
      Click(page, IDC_ENV_CHECK);
      EXPECT_EQ(app_->MidiInUse(), !before);
      EXPECT_EQ(Enabled(page, IDC_PUI_IN), !before);
      EXPECT_EQ(Enabled(page, IDC_PUI_IN_LABEL), !before);
      Click(page, IDC_ENV_CHECK);
      EXPECT_EQ(app_->MidiInUse(), before);
      Press(s, PSBTN_CANCEL);
    });
    EXPECT_EQ(app_->MidiInUse(), before);
    // Turning the switch on opens no port; that happens with OK, so a cancelled sheet leaves them
    // closed.
    EXPECT_FALSE(app_->Midi().IsOutOpen());
    EXPECT_EQ(Stored("MidiDeviceUSE"), "<none>");
  }
}

TEST_F(ControllerPageTest, OkStoresTheChosenPortsAndOpensThemThenOffClosesThem) {
  // The ports report to the main window.
  HWND window = CreateWindowEx(0, "STATIC", "", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
  CWnd main;
  ASSERT_TRUE(main.Attach(window));
  app_->m_pMainWnd = &main;
  // The stored output is unplugged: the first device is shown, and OK takes it.
  app_->SetMidiInUse(TRUE);
  app_->MidiOutName() = "Unplugged";
  app_->MidiInName() = "Null";
  {
    CQnEnvSheet sheet(Caption().c_str(), nullptr, kPage);
    Run(sheet, [&](CQnEnvSheet& s) {
      HWND page = Page(s, kPage);
      EXPECT_EQ(Selected(page, IDC_PUI_OUT), 0);
      EXPECT_EQ(Text(page, IDC_PUI_OUT), "Null");
      // The page keeps the device numbers behind the rows of its list; here row 0 is device 0.
      EXPECT_EQ(s.controllerPage.OutDevices(), std::vector<UINT>{0});
      // The controller page stores its values and opens the ports on OK by itself. No SaveValues
      // follows here, unlike in the tests of the other pages.
      Press(s, PSBTN_OK);
    });
  }
  EXPECT_EQ(Int("MidiDeviceUSE"), 1);
  EXPECT_EQ(Stored("MidiDeviceOut"), "Null");
  EXPECT_EQ(Stored("MidiDeviceIn"), "Null");
  EXPECT_EQ(app_->MidiOutName(), "Null");
  EXPECT_TRUE(app_->Midi().IsOutOpen());
  EXPECT_TRUE(app_->Midi().IsInOpen());

  CQnEnvSheet sheet(Caption().c_str(), nullptr, kPage);
  Run(sheet, [&](CQnEnvSheet& s) {
    Click(Page(s, kPage), IDC_ENV_CHECK);
    Press(s, PSBTN_OK);
  });
  EXPECT_EQ(Int("MidiDeviceUSE"), 0);
  EXPECT_FALSE(app_->Midi().IsOutOpen());
  EXPECT_FALSE(app_->Midi().IsInOpen());
  // The app outlives this function and must not keep a pointer to the local window object. Detach
  // comes before DestroyWindow, so the object has let go of the handle when the window is
  // destroyed.
  app_->m_pMainWnd = nullptr;
  main.Detach();
  DestroyWindow(window);
}

}  // namespace
