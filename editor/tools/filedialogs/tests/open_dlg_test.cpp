// The open dialog over the real file helper: what it shows of the file under the cursor, the Split
// Channels rules, the checks at OK, the preview and the settings it keeps.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "com/apartment.h"
#include "common/registry/settings_store.h"
#include "editor/kit/helpers.h"
#include "editor/shell/open_filter.h"
#include "editor/tools/filedialogs/file_dialog_services.h"
#include "editor/tools/filedialogs/file_dialogs_ids.h"
#include "editor/tools/filedialogs/open_dlg.h"
#include "editor/tools/filedialogs/tests/dialog_test_support.h"
#include "testing/test_support.h"
#include "ui/tests/ui_test_support.h"

namespace {

using filedialogs_test::Checked;
using filedialogs_test::ChooseType;
using filedialogs_test::Click;
using filedialogs_test::Enabled;
using filedialogs_test::Press;
using filedialogs_test::Scripted;
using filedialogs_test::Select;
using filedialogs_test::Text;

using OpenDialog = Scripted<COpenDlg>;

// Durations count 100-nanosecond units: 905000000 is 90.5 seconds and reads "01:30.500". Minutes
// do not roll over into hours, so a full hour reads "60:00.000", and a remainder below a
// millisecond is cut off, not rounded: 9999 units still give "00:00.000".
TEST(OpenDialogTexts, SamplesInGroupsOfThreeAndTimeInMinutes) {
  // A count of -1 stands for no known length and gives an empty text, while 0 is a real length and
  // is shown. The last value needs more than 32 bits.
  const std::pair<int64_t, const char*> samples[] = {
      {-1, ""}, {0, "0"}, {999, "999"}, {1000, "1,000"}, {1234567, "1,234,567"}, {1234567890, "1,234,567,890"},
      {9999999999, "9,999,999,999"}};
  for (const auto& [frames, text] : samples) EXPECT_EQ(SamplesText(frames), text) << frames;
  const std::pair<int64_t, const char*> times[] = {
      {-1, ""}, {0, "00:00.000"}, {905000000, "01:30.500"}, {36000000000, "60:00.000"}, {9999, "00:00.000"}};
  for (const auto& [duration, text] : times) EXPECT_EQ(DurationText(duration), text) << duration;
}

class OpenDialogTest : public vs::doctest::RoadTest {
 protected:
  // The base set-up has to run first, because the format list below is asked of helper_.
  void SetUp() override {
    RoadTest::SetUp();
    folder_ = vs::testing::TestPath("open");
    std::filesystem::create_directories(folder_);
    LONG count = 0;
    BYTE* records = nullptr;
    // The helper hands back one block of count records, each kFileTypeRecordSize bytes long. They
    // are read into types_ before the block, which belongs to the caller, is freed.
    ASSERT_GE(helper_->GetFileTypes(&count, &records, 0), 0);
    for (LONG i = 0; i < count; ++i) types_.push_back(FileTypeRecord::Read(records + i * kFileTypeRecordSize));
    GlobalFreePtr(records);
    ASSERT_GE(types_.size(), 4u);
    // The filter has one entry for each format in the order of types_, then All Sound Files at
    // size + 1 and All Files at size + 2. EntryOf and AllSoundFiles depend on this order.
    filter_ = BuildOpenFilter(types_, std::vector<bool>(types_.size(), true), "All Sound Files", "All Files(*.*)");
    // A stored 0 names no entry, so dialogs start on All Sound Files whatever an earlier test left
    // in the settings.
    WriteSettingInt("Settings", "OpenFilterIndex", 0);
  }

  // Makes the sound in the folder the dialog opens on, so that Select can find it by its bare
  // name. A failure is reported with EXPECT because ASSERT cannot be used in a function that
  // returns a value.
  std::string Sound(const std::string& name, const std::string& arguments, double seconds = 0.5) {
    const std::string path = MakeSound("open/" + name, arguments, seconds);
    EXPECT_FALSE(path.empty()) << name;
    return path;
  }

  // The filter entry (from 1) of a format code.
  DWORD EntryOf(LONG code) const {
    for (size_t i = 0; i < types_.size(); ++i) {
      if (types_[i].code == code) return static_cast<DWORD>(i + 1);
    }
    // Make reads 0 as "keep the starting filter", so a code that is not in the list leaves the
    // stored choice in force.
    return 0;
  }
  DWORD AllSoundFiles() const { return static_cast<DWORD>(types_.size() + 1); }

  // Builds a dialog ready for DoModal. A null multiTrack means no document is open, and entry
  // counts from 1, with 0 leaving the filter that SetFilter picked.
  std::unique_ptr<OpenDialog> Make(UINT command, IMultiTrack* multiTrack, DWORD entry = 0) {
    auto dialog = std::make_unique<OpenDialog>(TRUE, nullptr, nullptr, 0x1A04, filter_.text.c_str(), nullptr, "Open",
                                               command);
    dialog->SetFilter(helper_.Get(), types_, multiTrack);
    // This has to follow SetFilter, which sets the starting entry from the settings and would
    // overwrite an earlier choice.
    if (entry) dialog->m_ofn.nFilterIndex = entry;
    dialog->SetInitialFolder(folder_);
    return dialog;
  }

  std::string folder_;
  std::vector<FileTypeRecord> types_;
  OpenFilter filter_;
};

TEST_F(OpenDialogTest, TheFileUnderTheCursorShowsItsFormatLengthAndTimeAndOthersClearIt) {
  Sound("a.wav", "-r 44100 -b 16 -c 2", 0.5);
  Sound("b.aif", "-r 22050 -b 16 -c 1", 0.25);
  vs::testing::WriteFile(folder_ + "/notes.txt", "no sound");
  vs::testing::WriteFile(folder_ + "/c.raw", std::string(4000, '\0'));
  auto dialog = Make(kOpenCommandOpen, nullptr);
  struct Seen {
    std::string format, properties, samples, time;
  };
  // The texts are copied while the dialog is up, since its controls are gone once DoModal returns.
  std::vector<Seen> seen;
  LONG wavCode = 0, rawCode = 0;
  dialog->script = [&](OpenDialog& d) {
    // The four texts sit in the dialog's own template window, whereas the file list and the format
    // box belong to the standard dialog around it. That is why both d.m_hWnd and d.Standard()
    // appear in the script.
    auto look = [&] {
      seen.push_back({Text(d.m_hWnd, IDC_OPEN_FORMAT), Text(d.m_hWnd, IDC_OPEN_PROPERTIES),
                      Text(d.m_hWnd, IDC_OPEN_SAMPLES), Text(d.m_hWnd, IDC_OPEN_TIME)});
    };
    EXPECT_EQ(d.m_ofn.nFilterIndex, AllSoundFiles());
    EXPECT_TRUE(Select(d.Standard(), "a.wav"));
    look();
    wavCode = d.chosenFormat;
    EXPECT_TRUE(Select(d.Standard(), "b.aif"));  // "All Sound Files" examines without a hint
    look();
    ChooseType(d.Standard(), static_cast<DWORD>(types_.size()) + 2);  // All Files
    EXPECT_TRUE(Select(d.Standard(), "notes.txt"));
    look();
    ChooseType(d.Standard(), EntryOf(kFileKindRaw));  // the last format passes its own code
    EXPECT_TRUE(Select(d.Standard(), "c.raw"));
    rawCode = d.chosenFormat;
    Press(d.Standard(), IDCANCEL);
  };
  EXPECT_EQ(dialog->DoModal(), IDCANCEL);
  // The checks below index seen, so a script that stopped early has to end the test here.
  ASSERT_EQ(seen.size(), 3u);
  EXPECT_FALSE(seen[0].format.empty());
  EXPECT_NE(seen[0].properties.find("44,100"), std::string::npos) << seen[0].properties;
  // Half a second at 44,100 frames a second is 22,050 frames.
  EXPECT_EQ(seen[0].samples, "22,050");
  EXPECT_EQ(seen[0].time, "00:00.500");
  EXPECT_EQ(wavCode, kFileKindWave);
  // A quarter of a second at 22,050 is 5512.5 frames, so the check accepts 5,512 as well as 5,513.
  // The time is matched just as loosely, as either count may fall on one side of 250 ms.
  EXPECT_NE(seen[1].samples.find("5,51"), std::string::npos) << seen[1].samples;
  EXPECT_EQ(seen[1].time.rfind("00:00.2", 0), 0u) << seen[1].time;
  EXPECT_EQ(seen[2].format, "");
  EXPECT_EQ(seen[2].samples, "");
  EXPECT_EQ(seen[2].time, "");
  EXPECT_EQ(rawCode, kFileKindRaw);
}

// Each case opens the dialog on one filter entry with no file selected, so the state of the box
// comes from the entry, the document and the command alone.
TEST_F(OpenDialogTest, SplitChannelsFollowsTheSelectedFormatTheDocumentAndTheCommand) {
  CQnMultiTrackDoc* stereo = NewDocument();
  ASSERT_TRUE(stereo);
  struct Case {
    LONG code;  // -1 All Sound Files
    LONG defaultDocument;
    bool stereoDocument;
    UINT command;
    bool checked, enabled;
  };
  const Case cases[] = {
      {kFileKindProject4, 1, false, kOpenCommandOpen, false, false},
      {-1, 1, false, kOpenCommandOpen, false, false},
      {kFileKindWave, 1, false, kOpenCommandOpen, true, true},
      {kFileKindAiff, 0, false, kOpenCommandOpen, true, false},   // a stereo document takes AIFF channels apart
      {kFileKindAiff, 1, true, kOpenCommandImport, true, false},  // the document decides, not the setting
      {kFileKindAiff, 1, false, kOpenCommandOpen, true, true},
      {kFileKindWave, 1, false, kOpenCommandBurnFiles, false, false},
  };
  for (const Case& c : cases) {
    // With the stored choice on, an unchecked box in the results must come from the rules and not
    // from the setting.
    WriteSettingInt("Settings", "ChannelSplit", 1);
    // 0 makes new documents stereo and 1 multichannel. It counts when no multitrack is passed; the
    // case with the stereo document sets 1 and still expects the stereo rule.
    WriteSettingInt("Settings", "DefaultDocumentType", c.defaultDocument);
    auto dialog = Make(c.command, c.stereoDocument ? stereo->GetMultiTrack() : nullptr,
                       c.code < 0 ? AllSoundFiles() : EntryOf(c.code));
    bool checked = false, enabled = false;
    dialog->script = [&](OpenDialog& d) {
      checked = Checked(d.m_hWnd, IDC_OPEN_SPLIT);
      enabled = Enabled(d.m_hWnd, IDC_OPEN_SPLIT);
      Press(d.Standard(), IDCANCEL);
    };
    dialog->DoModal();
    EXPECT_EQ(checked, c.checked) << c.code << " " << c.command;
    EXPECT_EQ(enabled, c.enabled) << c.code << " " << c.command;
  }

  // By the file: six AIFF channels split in a stereo document whatever the user chose, and as the
  // user chose in a multichannel one.
  Sound("six.aif", "-r 44100 -b 16 -c 6", 0.1);
  // The stored choice is now off. Kind 0 must therefore show a forced tick in a disabled box, and
  // kind 1 the user's empty box, still enabled. The filter stays on All Sound Files, so the change
  // comes from the selected file.
  for (const LONG kind : {0, 1}) {
    WriteSettingInt("Settings", "ChannelSplit", 0);
    WriteSettingInt("Settings", "DefaultDocumentType", kind);
    auto dialog = Make(kOpenCommandOpen, nullptr);
    bool checked = false, enabled = false;
    dialog->script = [&](OpenDialog& d) {
      EXPECT_TRUE(Select(d.Standard(), "six.aif"));
      checked = Checked(d.m_hWnd, IDC_OPEN_SPLIT);
      enabled = Enabled(d.m_hWnd, IDC_OPEN_SPLIT);
      Press(d.Standard(), IDCANCEL);
    };
    dialog->DoModal();
    EXPECT_EQ(checked, kind == 0) << kind;
    EXPECT_EQ(enabled, kind == 1) << kind;
  }
}

// The two files lie on either side of the limit: 192,001 is refused with a message and 192,000 is
// accepted. The second OK also proves that the refusal left the dialog usable.
TEST_F(OpenDialogTest, OkRefusesRatesAbove192000AndKeepsTheDialogOpen) {
  CQnMultiTrackDoc* doc = NewDocument();
  ASSERT_TRUE(doc);
  Sound("fast.wav", "-r 192001 -b 16 -c 1", 0.05);
  Sound("best.wav", "-r 192000 -b 24 -c 1", 0.05);
  auto dialog = Make(kOpenCommandImport, doc->GetMultiTrack());
  size_t boxesAfterRefusal = 0;
  dialog->script = [&](OpenDialog& d) {
    EXPECT_TRUE(Select(d.Standard(), "fast.wav"));
    Press(d.Standard(), IDOK);
    // Counted between the two presses, so that a message from the refusal can be told from one
    // raised by the accepted file.
    boxesAfterRefusal = boxes_.size();
    EXPECT_TRUE(Select(d.Standard(), "best.wav"));
    Press(d.Standard(), IDOK);
  };
  ASSERT_EQ(dialog->DoModal(), IDOK);
  EXPECT_EQ(boxesAfterRefusal, 1u);
  ASSERT_EQ(boxes_.size(), 1u);
  EXPECT_EQ(boxes_[0].rfind("Specified file format is not supported.", 0), 0u) << boxes_[0];
  std::vector<std::string> paths;
  // The paths are collected after DoModal has returned, and the refused file must not be among
  // them.
  dialog->CollectPaths(paths);
  EXPECT_EQ(paths, std::vector<std::string>{folder_ + "/best.wav"});
}

TEST_F(OpenDialogTest, PreviewFollowsTheChannelsTogglesAndResetsWhenThePreviewEnds) {
  setenv("VS_AUDIO", "null-fast", 1);
  CoInitialize(nullptr);
  Sound("two.wav", "-r 44100 -b 16 -c 2", 0.2);
  Sound("eight.wav", "-r 44100 -b 16 -c 8", 0.1);
  // With automatic preview on, selecting two.wav could already start playing, and the first press
  // would then stop the preview instead of starting it.
  WriteSettingInt("Settings", "AutoPlay", 0);
  auto dialog = Make(kOpenCommandOpen, nullptr);
  // Both flags start as the opposite of what is expected, so a script that never ran would fail
  // the test.
  bool eightEnabled = true, twoEnabled = false;
  std::string playing, stopped, ended;
  dialog->script = [&](OpenDialog& d) {
    EXPECT_TRUE(Select(d.Standard(), "eight.wav"));
    eightEnabled = Enabled(d.m_hWnd, IDC_OPEN_PREVIEW);
    EXPECT_TRUE(Select(d.Standard(), "two.wav"));
    twoEnabled = Enabled(d.m_hWnd, IDC_OPEN_PREVIEW);
    // One button does both jobs: the first press starts the preview and changes the label to
    // "Sto&p", the second stops it and brings "&Preview" back.
    Press(d.m_hWnd, IDC_OPEN_PREVIEW);
    playing = Text(d.m_hWnd, IDC_OPEN_PREVIEW);
    Press(d.m_hWnd, IDC_OPEN_PREVIEW);
    stopped = Text(d.m_hWnd, IDC_OPEN_PREVIEW);
    // Played to its end, the preview tells the dialog through message 1334.
    Press(d.m_hWnd, IDC_OPEN_PREVIEW);
    // The end arrives as a window message, so the wait has to keep pumping; a plain sleep would
    // never see it. The file lasts 0.2 seconds, and the 30 seconds are an upper bound for slow
    // machines.
    filedialogs_test::WaitFor([&] { return !d.IsPreviewing(); }, 30000);
    ended = Text(d.m_hWnd, IDC_OPEN_PREVIEW);
    Press(d.Standard(), IDCANCEL);
  };
  dialog->DoModal();
  EXPECT_FALSE(eightEnabled);
  EXPECT_TRUE(twoEnabled);
  EXPECT_EQ(playing, "Sto&p");
  EXPECT_EQ(stopped, "&Preview");
  EXPECT_EQ(ended, "&Preview");
  ASSERT_TRUE(boxes_.empty()) << boxes_.front();
}

// The two dialogs share one settings store, and the second half relies on what the first one
// wrote.
TEST_F(OpenDialogTest, ClosingKeepsAutoPlaySplitWhenOfferedAndTheFilterExceptForTheBurnDialog) {
  Sound("a.wav", "-r 44100 -b 16 -c 2", 0.05);
  WriteSettingInt("Settings", "ChannelSplit", 0);
  auto dialog = Make(kOpenCommandOpen, nullptr, EntryOf(kFileKindWave));
  dialog->script = [&](OpenDialog& d) {
    Click(d.m_hWnd, IDC_OPEN_AUTO_PREVIEW);
    EXPECT_TRUE(Select(d.Standard(), "a.wav"));
    Click(d.m_hWnd, IDC_OPEN_SPLIT);
    Press(d.Standard(), IDOK);
  };
  ASSERT_EQ(dialog->DoModal(), IDOK);
  // The default passed to each read differs from the expected value where the value must have been
  // written, so a setting that was never stored cannot pass.
  EXPECT_EQ(ReadSettingInt("Settings", "AutoPlay", 0), 1);
  EXPECT_EQ(ReadSettingInt("Settings", "ChannelSplit", 0), 1);
  EXPECT_EQ(ReadSettingInt("Settings", "OpenFilterIndex", 0), static_cast<LONG>(EntryOf(kFileKindWave)));
  EXPECT_EQ(dialog->splitChannels, 1);

  // Split Channels disabled (All Sound Files, the burn dialog): neither it nor the filter is stored.
  auto burn = Make(kOpenCommandBurnFiles, nullptr);
  burn->script = [&](OpenDialog& d) {
    // The box now starts ticked from the 1 stored above, so the same click clears it and OK stores
    // 0.
    Click(d.m_hWnd, IDC_OPEN_AUTO_PREVIEW);
    EXPECT_TRUE(Select(d.Standard(), "a.wav"));
    Press(d.Standard(), IDOK);
  };
  ASSERT_EQ(burn->DoModal(), IDOK);
  EXPECT_EQ(ReadSettingInt("Settings", "AutoPlay", 1), 0);
  // The burn dialog shows the box unticked and disabled. Storing that state would wipe out the
  // choice the user made in the open dialog, so the 1 has to survive.
  EXPECT_EQ(ReadSettingInt("Settings", "ChannelSplit", 0), 1);
  EXPECT_EQ(ReadSettingInt("Settings", "OpenFilterIndex", 0), static_cast<LONG>(EntryOf(kFileKindWave)));
}

TEST_F(OpenDialogTest, TheStartingFilterIsTheStoredOneWhileTheListHasIt) {
  const LONG count = static_cast<LONG>(types_.size());
  // Valid entries run from 1 to count + 2, the last being All Files. The values 0, -4 and count +
  // 3 fall outside and give All Sound Files.
  const std::pair<LONG, DWORD> cases[] = {{0, AllSoundFiles()}, {2, 2}, {count + 2, static_cast<DWORD>(count + 2)},
                                          {count + 3, AllSoundFiles()}, {-4, AllSoundFiles()}};
  for (const auto& [stored, expected] : cases) {
    WriteSettingInt("Settings", "OpenFilterIndex", stored);
    // Neither dialog is shown, because SetFilter already returns the starting entry. The burn
    // dialog ignores the stored value even when it is valid.
    COpenDlg dialog(TRUE, nullptr, nullptr, 0x1A04, filter_.text.c_str(), nullptr, "Open", kOpenCommandOpen);
    EXPECT_EQ(dialog.SetFilter(helper_.Get(), types_, nullptr), expected) << stored;
    COpenDlg burn(TRUE, nullptr, nullptr, 0x1A04, filter_.text.c_str(), nullptr, "Open", kOpenCommandBurnFiles);
    EXPECT_EQ(burn.SetFilter(helper_.Get(), types_, nullptr), AllSoundFiles()) << stored;
  }
}

TEST_F(OpenDialogTest, HelpTopicsAndThePicture) {
  Sound("a.wav", "-r 44100 -b 16 -c 2", 0.5);
  std::vector<DWORD> topics;
  // The opener records the topic in place of showing help, and its 1 reports that the topic was
  // opened.
  SetFileDialogHelpOpener([&](DWORD topic) {
    topics.push_back(topic);
    return 1;
  });
  for (const UINT command : {kOpenCommandOpen, kOpenCommandImport}) {
    auto dialog = Make(command, nullptr);
    dialog->script = [&](OpenDialog& d) {
      Press(d.m_hWnd, IDC_FILE_DIALOG_HELP);
      if (command == kOpenCommandOpen) {
        EXPECT_TRUE(Select(d.Standard(), "a.wav"));
        // Lets waiting messages and paint events run, so that the picture shows the texts of the
        // file just selected.
        filedialogs_test::Pump();
        vs::ui::testing::CompareWithReference(filedialogs_test::Shot(d.m_hWnd),
                                              QString(VS_FILEDIALOGS_TEST_DIR "/open_dialog.png"),
                                              "open_dialog_actual.png", 0.02);
      }
      Press(d.Standard(), IDCANCEL);
    };
    dialog->DoModal();
  }
  // The opener holds a reference to the local topics, so it is taken out before the test ends.
  SetFileDialogHelpOpener({});
  // Open asks for topic 100 and import for 102, in the order of the loop.
  EXPECT_EQ(topics, (std::vector<DWORD>{100, 102}));
}

}  // namespace
