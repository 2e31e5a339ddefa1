// Split Waveform and the silence search on real engine tracks with the program's find-space and
// divide-file filters: the interval and silence pages and their stored settings, the cue points
// they add as one undo step, the silences found in songs made by sox, and the split into numbered
// files compared with sox's trim of the same mix.
#include <gtest/gtest.h>

#include <cstdlib>
#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>

#include "common/registry/settings_store.h"
#include "editor/document/document_commands.h"
#include "editor/document/marker_commands.h"
#include "editor/effecthost/processing_tools_ids.h"
#include "editor/effecthost/silence_settings_dialog.h"
#include "editor/effecthost/split_wave_dialog.h"
#include "editor/effecthost/split_wizard.h"
#include "editor/effecthost/tests/effect_host_fixture.h"
#include "filters/divide_file/divide_file_interface.h"
#include "modules/wav_reader/tests/wave_test_support.h"
#include "shell/folder_browse.h"
#include "testing/test_support.h"
#include "ui/property_page.h"

namespace vs::effecthosttest {
namespace {

namespace fs = std::filesystem;

// Drives the split pages as modal dialogs: the script runs inside OnInitDialog, so its typing and
// its OK or Cancel happen before DoModal or Run returns. Pages hand their choices on through the
// "Settings" values, which the tests write beforehand and read afterwards. SplitToolsTest supplies
// the song, an output folder of its own and the stream manager behind the file writers, while
// boxes_ and answers_ stand for the message boxes. The order of the pages is tested separately by
// ScriptedFlow, which replaces each page with a recorded step.
template <typename D>
class Scripted : public D {
 public:
  using D::D;
  std::function<void(Scripted&)> script;
  BOOL OnInitDialog() override {
    // The base goes first, so the script finds the controls already filled and its changes are not
    // overwritten.
    const BOOL result = D::OnInitDialog();
    if (script) script(*this);
    return result;
  }
  // Calls the handler directly, so after a refusal control returns to the script, which can
  // correct the entry and try again.
  void Ok() { this->OnOK(); }
  // Only puts the text in the control. Rounding and clamping come with CommitEdit, so leaving that
  // call out tests the raw entry.
  void Type(int id, const char* text) { SetDlgItemText(this->m_hWnd, id, text); }
  std::string TextOf(int id) {
    char text[128] = {};
    GetDlgItemText(this->m_hWnd, id, text, sizeof(text));
    return text;
  }
};

// A setting that does not exist comes back as an empty string.
std::string Setting(const char* name) {
  std::string value;
  ReadSettingString("Settings", name, "", value);
  return value;
}

// Two bytes a sample, for mono 16-bit data: 1.5 seconds at 8000 Hz gives 24000 bytes.
std::vector<BYTE> Zeros(double seconds, DWORD rate) {
  return std::vector<BYTE>(static_cast<size_t>(seconds * rate) * 2, 0);
}

std::vector<BYTE> Join(std::initializer_list<std::vector<BYTE>> parts) {
  std::vector<BYTE> all;
  for (const auto& part : parts) all.insert(all.end(), part.begin(), part.end());
  return all;
}

// A file that cannot be opened gives an empty vector, not an error.
std::vector<BYTE> ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<BYTE>(std::istreambuf_iterator<char>(in), {});
}

// The samples of a sound file as raw 16-bit data, through sox (`effects` after the input).
std::vector<BYTE> SoxRaw(const std::string& file, const std::string& effects = {}) {
  const std::string out = vs::testing::TestPath("decoded-" + std::to_string(getpid()) + ".raw");
  // -D turns dithering off, so equal samples decode to equal bytes. Sox expects effects after the
  // output file, hence their place at the end.
  const std::string command = "sox -D \"" + file + "\" -t raw -b 16 -e signed-integer -L \"" + out + "\" " + effects +
                              " 2>/dev/null";
  // A failed run gives an empty result, so two failures would compare equal; a caller needs to
  // know that one side is not empty.
  std::vector<BYTE> data = std::system(command.c_str()) == 0 ? ReadFile(out) : std::vector<BYTE>{};
  fs::remove(out);
  return data;
}

// An index here is not a cue number: entries that GetAt refuses, that have no positive id or that
// are of a type other than 1 are passed over.
std::vector<int64_t> CueStarts(CQnMultiTrackDoc* doc) {
  std::vector<int64_t> starts;
  MarkerCollection& markers = doc->Markers();
  for (LONG i = 0; i < markers.Size(); ++i) {
    MarkerRecord record{};
    if (markers.GetAt(i, &record) && record.id > 0 && record.type == 1) starts.push_back(record.start);
  }
  return starts;
}

class SplitToolsTest : public EffectHostTest {
 protected:
  void SetUp() override {
    EffectHostTest::SetUp();
    // The divide filter writes through the stream manager's writers, as in the program.
    streams_ = std::make_unique<wave_test::Streams>();
    ASSERT_NE(streams_->manager, nullptr);
    // The process id keeps test processes that run side by side out of each other's folder;
    // leftovers under the same name are removed first.
    folder_ = vs::testing::TestPath("split-" + std::to_string(getpid()));
    fs::remove_all(folder_);
    fs::create_directories(folder_);
  }
  void TearDown() override {
    fs::remove_all(folder_);
    EffectHostTest::TearDown();
    // Released last, the reverse of SetUp, so the stream manager is still there while the base
    // fixture cleans up.
    streams_.reset();
  }
  // A mono 16-bit document at 8 kHz holding `data` in one track from 0.
  CQnMultiTrackDoc* Song(const std::vector<BYTE>& data, DWORD rate = 8000) {
    CQnMultiTrackDoc* doc = MakeDocument(rate, 16);
    if (doc) AddClipTrack(doc, 1, data);
    return doc;
  }
  // The new cue point's id.
  static LONG AddCue(CQnMultiTrackDoc* doc, int64_t at) {
    MarkerRecord record{};
    record.type = 1;
    record.track = -1;
    record.start = record.end = at;
    // Add reports 1 on success and fills in the record's id, which is why the id is read only
    // afterwards.
    EXPECT_EQ(doc->Markers().Add(&record, 0), 1);
    return record.id;
  }
  std::vector<std::string> Files() const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder_)) names.push_back(entry.path().filename().string());
    // A directory is listed in no fixed order, so the names are sorted before tests compare them.
    std::sort(names.begin(), names.end());
    return names;
  }
  // Runs the split page: the script types into it and presses OK.
  HRESULT Split(CQnMultiTrackDoc* doc, SplitWaveDialog& base, std::function<void(Scripted<SplitWaveDialog>&)> script) {
    // The cast is unchecked: the dialog passed in must really be a Scripted<SplitWaveDialog>,
    // otherwise the behaviour is undefined.
    auto& dialog = static_cast<Scripted<SplitWaveDialog>&>(base);
    dialog.script = std::move(script);
    return dialog.Run(doc, nullptr);
  }
  std::string folder_;
  std::unique_ptr<wave_test::Streams> streams_;
};

TEST_F(SplitToolsTest, IntervalCuePointsReplaceTheOldOnesInOneUndoStep) {
  CQnMultiTrackDoc* doc = Song(Sox("sine 440", 1, 8000, 5.0));
  ASSERT_NE(doc, nullptr);
  LONG first = AddCue(doc, 1000);
  AddCue(doc, 3000);
  doc->Markers().Delete(&first);  // a deleted marker before a live one
  AddCue(doc, 5000);
  ASSERT_EQ(CueStarts(doc), (std::vector<int64_t>{3000, 5000}));
  // 2000 ms at 8000 Hz is 16000 frames. The song has 40000, so points fall at 16000 and 32000, and
  // the next one, 48000, lies past the end.
  ASSERT_EQ(SplitWizard::SetIntervalCuePoints(doc, 2000, TRUE, TRUE, TRUE), S_OK);
  EXPECT_EQ(CueStarts(doc), (std::vector<int64_t>{16000, 32000}));
  // Removing the old points and adding the new ones counts as one step, so a single Undo brings
  // back 3000 and 5000.
  EXPECT_EQ(UndoClasses(doc), std::vector<std::string>{"transaction"});
  ASSERT_EQ(doc->GetHistory()->Undo(), S_OK);
  EXPECT_EQ(CueStarts(doc), (std::vector<int64_t>{3000, 5000}));
}

TEST_F(SplitToolsTest, TheIntervalPageRoundsClampsAndStoresItsChoice) {
  struct Case {
    const char* typed;
    int unit;
    const char* stored;
  };
  // The first stored field is the interval in milliseconds and the second the unit. 1.234 s goes
  // down to 1230 and 1.235 s up to 1240, since seconds are kept to two decimals.
  const Case cases[] = {
      {"1.234", 0, "1230:0:1:1"},
      {"1.235", 0, "1240:0:1:1"},
      {"100", 1, "500:1:1:1"},      // raised to the least interval
      {"99999", 1, "10000:1:1:1"},  // cut to the song
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    Scripted<IntervalSettingsDialog> page;
    page.maximum = 10000;
    page.script = [&](Scripted<IntervalSettingsDialog>& d) {
      // The unit is chosen before typing because the number is read in it: 100 means milliseconds
      // only once unit 1 is set.
      d.ChangeUnit(c.unit);
      d.ChooseResult(1);
      CheckRadioButton(d.m_hWnd, IDC_RESULT_FILES, IDC_RESULT_CUES, IDC_RESULT_CUES);
      EXPECT_EQ(d.TextOf(IDOK), "Set Cue Points");
      CheckDlgButton(d.m_hWnd, IDC_REMOVE_CUES, BST_CHECKED);
      d.Type(IDC_INTERVAL_EDIT, c.typed);
      d.CommitEdit();
      d.Ok();
    };
    EXPECT_EQ(page.DoModal(), IDOK);
    EXPECT_EQ(Setting("DivideEquallyInfo"), c.stored);
  }
  // The stored unit comes back, and the spin steps by 10 ms in seconds.
  Scripted<IntervalSettingsDialog> page;
  page.maximum = 10000;
  page.script = [](Scripted<IntervalSettingsDialog>& d) {
    // The last case left 10000 in unit 1, so the page opens in milliseconds.
    EXPECT_EQ(d.TextOf(IDC_INTERVAL_EDIT), "10000");
    d.ChangeUnit(0);
    EXPECT_EQ(d.TextOf(IDC_INTERVAL_EDIT), "10.00");
    d.Spin(-1);
    EXPECT_EQ(d.TextOf(IDC_INTERVAL_EDIT), "9.99");
    d.ChooseResult(0);
    EXPECT_EQ(d.TextOf(IDOK), "Next");
    // Removing old cue points has no meaning when the result is files, so the box is greyed out.
    EXPECT_FALSE(::IsWindowEnabled(d.GetDlgItemHwnd(IDC_REMOVE_CUES)));
    d.SendMessage(WM_COMMAND, MAKEWPARAM(IDC_TOOL_BACK, BN_CLICKED), 0);
  };
  // 3 is the page's answer for Back, neither IDOK nor IDCANCEL; the flow test further down feeds
  // the same value.
  EXPECT_EQ(page.DoModal(), 3);
}

TEST_F(SplitToolsTest, TheSilencePageStoresTheSourceAndRefusesTooShortADuration) {
  // A stored length outside the page's range is not shown as it is: 5000 ms comes up as 2.00 s
  // here, and 100 ms as 0.50 s below.
  WriteSettingInt("Settings", "BlankTimeLength", 5000);
  Scripted<SilenceSettingsDialog> page;
  page.script = [&](Scripted<SilenceSettingsDialog>& d) {
    EXPECT_EQ(d.TextOf(IDC_SILENCE_DURATION), "2.00");
    d.Type(IDC_SILENCE_DURATION, "0.3");
    // Committing raises 0.3 to 0.50 without a message. Only an entry that OK meets uncommitted, as
    // below, leads to the refusal box.
    d.CommitEdit();
    EXPECT_EQ(d.TextOf(IDC_SILENCE_DURATION), "0.50");
    d.ChooseSource(IDC_SOURCE_CD);
    // Typed and confirmed at once: refused, the page stays.
    d.Type(IDC_SILENCE_DURATION, "0.3");
    d.Ok();
    ASSERT_EQ(boxes_.size(), 1u);
    EXPECT_EQ(boxes_[0], "Please enter a value of 500 or greater for the duration of the silence. ");
    d.Type(IDC_SILENCE_DURATION, "0.75");
    d.Ok();
  };
  EXPECT_EQ(page.DoModal(), IDOK);
  EXPECT_EQ(ReadSettingInt("Settings", "BlankTimeType", -1), 3);
  EXPECT_EQ(ReadSettingInt("Settings", "BlankTimeLength", -1), 750);
  // The threshold and level limit belong to the chosen source; the silence search test passes the
  // same 200 and 3000.
  EXPECT_EQ(page.Threshold(), 200);
  EXPECT_EQ(page.LevelLimit(), 3000);
  EXPECT_EQ(Setting("DivideSilenceInfo"), "0:0:0");

  WriteSettingInt("Settings", "BlankTimeLength", 100);
  Scripted<SilenceSettingsDialog> again;
  again.script = [](Scripted<SilenceSettingsDialog>& d) {
    EXPECT_EQ(d.TextOf(IDC_SILENCE_DURATION), "0.50");
    EXPECT_TRUE(IsDlgButtonChecked(d.m_hWnd, IDC_SOURCE_CD));
    d.SendMessage(WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), 0);
  };
  EXPECT_EQ(again.DoModal(), IDCANCEL);
}

TEST_F(SplitToolsTest, SilencesBecomeCuePointsWhereTheSoundResumes) {
  const DWORD rate = 8000;
  const auto tone = [&](double seconds) { return Sox("sine 440", 1, rate, seconds); };
  struct Case {
    const char* name;
    std::vector<BYTE> song;
    std::vector<double> starts;  // seconds
  };
  // Each expected time is where a pause ends: 1 + 1.5 = 2.5 s, then 5.0 and 7.5. The half-second
  // pause is too short to count, and a pause at the end has no sound after it to mark.
  const Case cases[] = {
      {"three long pauses", Join({tone(1), Zeros(1.5, rate), tone(1), Zeros(1.5, rate), tone(1), Zeros(1.5, rate), tone(1)}),
       {2.5, 5.0, 7.5}},
      {"a short pause", Join({tone(1), Zeros(0.5, rate), tone(1)}), {}},
      {"a pause at the start and one at the end", Join({Zeros(1.5, rate), tone(1), Zeros(1.5, rate)}), {1.5}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CQnMultiTrackDoc* doc = Song(c.song, rate);
    ASSERT_NE(doc, nullptr);
    Select(doc, {0}, 100, 200);
    SilenceSettingsDialog search;
    // With 1000 as the third value, the 1.5-second pauses are found and the half-second one is
    // not.
    search.SetSearch(200, 3000, 1000, 1, FALSE);
    ASSERT_EQ(search.FindSilence(doc, nullptr), S_OK);
    const std::vector<int64_t> found = CueStarts(doc);
    ASSERT_EQ(found.size(), c.starts.size());
    for (size_t i = 0; i < found.size(); ++i) {
      const int64_t expected = static_cast<int64_t>(c.starts[i] * rate);
      // The start of the first received block that sounds: at most one block late.
      EXPECT_GE(found[i], expected - 1) << i;
      // The upper tolerance is a tenth of a second, 800 frames at 8000 Hz.
      EXPECT_LT(found[i], expected + rate / 10) << i;
    }
    // A search that finds nothing must not leave an empty undo step.
    EXPECT_EQ(UndoClasses(doc).size(), c.starts.empty() ? 0u : 1u);
    int64_t start = 0, end = 0;
    doc->GetEditTool()->GetSelection(&start, &end);
    EXPECT_EQ(end, c.starts.empty() ? 200 : 200) << "a selection collapses to its end only after cue points";
    EXPECT_TRUE(doc->GetEditTool()->IsTrackSelected(0));
  }
}

TEST_F(SplitToolsTest, ASplitEveryTwoSecondsWritesThreeFilesEqualToSoxsTrimOfTheMix) {
  const DWORD rate = 8000;
  CQnMultiTrackDoc* doc = Song(Sox("sine 440 sine 300", 1, rate, 5.0), rate);
  ASSERT_NE(doc, nullptr);
  AddClipTrack(doc, 1, Sox("square 200 vol 0.2", 1, rate, 4.0), 4000);
  // Only the second track and a short range are selected, yet the files must hold the whole mix,
  // and the selection must be back afterwards.
  Select(doc, {1}, 1000, 2000);
  const auto script = [&](const char* prefix) {
    // The prefix is captured by value because the returned script runs after this helper has
    // finished.
    return [this, prefix](Scripted<SplitWaveDialog>& d) {
      // DSS (7) is offered: its writer opens here.
      EXPECT_EQ(d.Types(), (std::vector<LONG>{0, 1, 2, 3, 4, 5, 6, 7}));
      d.Type(IDC_SPLIT_FOLDER, folder_.c_str());
      d.Type(IDC_SPLIT_PREFIX, prefix);
      d.Ok();
    };
  };
  // The whole mix in one file first: an interval longer than the song divides nothing.
  Scripted<SplitWaveDialog> whole;
  whole.basis = 0;
  whole.interval = 60000;
  EXPECT_EQ(Split(doc, whole, script("Whole_")), S_OK);
  Scripted<SplitWaveDialog> split;
  split.basis = 0;
  // 2000 ms is 16000 samples, so the 40000 samples of the song split into 16000, 16000 and 8000.
  split.interval = 2000;
  EXPECT_EQ(Split(doc, split, script("Sound_")), S_OK);
  EXPECT_EQ(Files(), (std::vector<std::string>{"Sound_0001.wav", "Sound_0002.wav", "Sound_0003.wav", "Whole_0001.wav"}));
  const std::string mix = folder_ + "/Whole_0001.wav";
  // The files take the document's 16 bits as integer samples, though the mix arrives as float.
  const std::vector<BYTE> header = ReadFile(folder_ + "/Sound_0001.wav");
  ASSERT_GE(header.size(), 36u);
  // In a plain WAV header bytes 20 and 21 hold the format tag, where 1 is PCM, and bytes 34 and 35
  // the bits per sample, both low byte first. The size check above covers the highest index used.
  EXPECT_EQ(header[20] | header[21] << 8, 1);
  EXPECT_EQ(header[34] | header[35] << 8, 16);
  // Sox's trim takes a start and a length, and the s suffix counts samples. The third call gives
  // no length and runs to the end.
  EXPECT_EQ(SoxRaw(folder_ + "/Sound_0001.wav"), SoxRaw(mix, "trim 0s 16000s"));
  EXPECT_EQ(SoxRaw(folder_ + "/Sound_0002.wav"), SoxRaw(mix, "trim 16000s 16000s"));
  EXPECT_EQ(SoxRaw(folder_ + "/Sound_0003.wav"), SoxRaw(mix, "trim 32000s"));
  // Two failed decodes would both be empty and match, so the last part must hold data.
  EXPECT_FALSE(SoxRaw(folder_ + "/Sound_0003.wav").empty());
  // The folder was typed without a slash; the stored one ends in it, so a file name can follow
  // directly.
  EXPECT_EQ(Setting("LastSaveDir"), folder_ + "/");
  // The selections are as they were.
  int64_t start = 0, end = 0;
  doc->GetEditTool()->GetSelection(&start, &end);
  EXPECT_EQ(start, 1000);
  EXPECT_EQ(end, 2000);
  EXPECT_FALSE(doc->GetEditTool()->IsTrackSelected(0));
  EXPECT_TRUE(doc->GetEditTool()->IsTrackSelected(1));
}

TEST_F(SplitToolsTest, OkRefusalsKeepThePageOpenAndLeaveNoExtraFile) {
  const DWORD rate = 8000;
  CQnMultiTrackDoc* doc = Song(Sox("sine 440", 1, rate, 5.0), rate);
  ASSERT_NE(doc, nullptr);
  { std::ofstream(folder_ + "/Sound_0005.wav") << "x"; }
  Scripted<SplitWaveDialog> split;
  split.basis = 0;
  split.interval = 2000;
  EXPECT_EQ(Split(doc, split,
                  [&](Scripted<SplitWaveDialog>& d) {
                    // Three OKs in one page session: the missing folder gives the first box, the
                    // colon in the prefix the second, and the third attempt goes through.
                    d.Type(IDC_SPLIT_FOLDER, (folder_ + "/missing").c_str());
                    d.Ok();
                    d.Type(IDC_SPLIT_FOLDER, folder_.c_str());
                    d.Type(IDC_SPLIT_PREFIX, "So:und_");
                    d.Ok();
                    // The refused OK's points are gone before the next one counts them.
                    d.Type(IDC_SPLIT_PREFIX, "Sound_");
                    d.Ok();
                  }),
            S_OK);
  ASSERT_EQ(boxes_.size(), 2u) << "no question: Sound_0005.wav is not one of three files";
  EXPECT_EQ(boxes_[0], "You do not have permission to save in this folder. \nPlease choose a different folder.");
  EXPECT_EQ(boxes_[1], "An invalid file name was specified.");
  EXPECT_EQ(Files(), (std::vector<std::string>{"Sound_0001.wav", "Sound_0002.wav", "Sound_0003.wav", "Sound_0005.wav"}));

  // Now Sound_0002.wav exists: No keeps the page (and the files), Yes overwrites.
  boxes_.clear();
  // Used up in turn: the first OK is answered No and the second Yes.
  answers_ = {IDNO, IDYES};
  const auto before = fs::last_write_time(folder_ + "/Sound_0002.wav");
  Scripted<SplitWaveDialog> again;
  again.basis = 0;
  again.interval = 2000;
  int asked = 0;
  EXPECT_EQ(Split(doc, again,
                  [&](Scripted<SplitWaveDialog>& d) {
                    d.Type(IDC_SPLIT_FOLDER, folder_.c_str());
                    d.Ok();
                    // Taken between the two OKs, to show that the first one asked exactly once and
                    // left the page open.
                    asked = static_cast<int>(boxes_.size());
                    d.Ok();
                  }),
            S_OK);
  EXPECT_EQ(asked, 1);
  ASSERT_EQ(boxes_.size(), 2u);
  EXPECT_EQ(boxes_[1], "One or more files with the specified prefix already exist.\nDo you want to overwrite them?");
  // Not strictly later, because file times can be too coarse to tell two quick writes apart.
  EXPECT_GE(fs::last_write_time(folder_ + "/Sound_0002.wav"), before);
  EXPECT_EQ(Files().size(), 4u);
}

TEST_F(SplitToolsTest, TheCueBasisSkipsACueAtZeroAndUsesEveryCueAfterADeletion) {
  CQnMultiTrackDoc* doc = Song(Sox("sine 440", 1, 8000, 5.0));
  ASSERT_NE(doc, nullptr);
  AddCue(doc, 0);
  LONG id = AddCue(doc, 8000);
  AddCue(doc, 16000);
  AddCue(doc, 24000);
  // Of the cues at 0, 8000, 16000 and 24000, the second is deleted and the one at 0 divides
  // nothing, which leaves two points.
  doc->Markers().Delete(&id);
  Scripted<SplitWaveDialog> split;
  split.basis = 2;
  // Starts at -1, a count the divider would not give, so a script that never got this far fails
  // the check.
  LONG points = -1;
  Split(doc, split, [&](Scripted<SplitWaveDialog>& d) {
    d.Type(IDC_SPLIT_FOLDER, folder_.c_str());
    // Called without OK, so the points can be counted in the divider; the Cancel that follows
    // means no file is written.
    ASSERT_GE(d.AddDividePoints(), 0);
    points = d.Divider()->GetDividePointCount();
    d.SendMessage(WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), 0);
  });
  EXPECT_EQ(points, 2);
  EXPECT_TRUE(Files().empty());
  // An interval of 0 divides nothing and says so.
  Scripted<SplitWaveDialog> zero;
  zero.basis = 0;
  zero.interval = 0;
  HRESULT result = S_OK;
  Split(doc, zero, [&](Scripted<SplitWaveDialog>& d) {
    result = d.AddDividePoints();
    d.SendMessage(WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), 0);
  });
  EXPECT_EQ(result, static_cast<HRESULT>(0x83E80001u));
}

// The flow with its pages stood in for: each wizard answer stores a basis, each page answers.
class ScriptedFlow final : public SplitWaveformFlow {
 public:
  using SplitWaveformFlow::SplitWaveformFlow;
  std::deque<LONG> bases;  // the basis each wizard OK stores; none left: Cancel
  std::deque<INT_PTR> pages;
  std::vector<std::string> steps;

 protected:
  // Stores the basis as the wizard's OK does, because the flow takes the choice from the settings
  // and not from the return value.
  INT_PTR RunWizard() override {
    steps.push_back("wizard");
    if (bases.empty()) return IDCANCEL;
    WriteSettingInt("Settings", "DivideBasisType", bases.front());
    bases.pop_front();
    return IDOK;
  }
  INT_PTR RunIntervalSplit(int64_t maximum, DWORD mask) override { return Page("interval " + std::to_string(maximum), mask); }
  INT_PTR RunSilenceSplit(DWORD mask) override { return Page("silence", mask); }
  void RunCueSplit(DWORD mask) override { Page("cues", mask); }

 private:
  // Records the page's name with the channel mask in hex, then gives the next prepared answer.
  // Once the answers run out, a page counts as confirmed.
  INT_PTR Page(const std::string& name, DWORD mask) {
    char text[16];
    std::snprintf(text, sizeof(text), " %X", static_cast<unsigned>(mask));
    steps.push_back(name + text);
    if (pages.empty()) return IDOK;
    const INT_PTR answer = pages.front();
    pages.pop_front();
    return answer;
  }
};

TEST_F(SplitToolsTest, TheFlowGoesBackToTheWizardFromBackAndFromAMissingCuePoint) {
  CQnMultiTrackDoc* doc = Song(Sox("sine 440", 1, 8000, 5.0));
  ASSERT_NE(doc, nullptr);
  {
    ScriptedFlow flow(doc);
    // Basis 0 opens the interval page, whose answer 3 leads back to the wizard. Basis 2 finds no
    // cue point, shows the box and goes back again. Basis 1 reaches the silence page, which
    // answers IDOK and ends the flow.
    flow.bases = {0, 2, 1};
    flow.pages = {3};
    flow.Run();
    // The interval page's maximum is the song's length in milliseconds: 40000 frames at 8000 Hz
    // make 5000.
    EXPECT_EQ(flow.steps, (std::vector<std::string>{"wizard", "interval 5000 80000000", "wizard", "wizard",
                                                    "silence 80000000"}));
    ASSERT_EQ(boxes_.size(), 1u);
    EXPECT_EQ(boxes_[0], "Place cue points at the locations to be split");
  }
  AddCue(doc, 8000);
  {
    ScriptedFlow flow(doc);
    // The same basis that was turned away above now reaches its page, since the document has a cue
    // point.
    flow.bases = {2};
    flow.Run();
    EXPECT_EQ(flow.steps, (std::vector<std::string>{"wizard", "cues 80000000"}));
  }
  // A song shorter than a millisecond ends the command; a 5.1 document splits all six channels.
  boxes_.clear();
  // Half a millisecond at 8000 Hz is 4 samples, which leaves no whole millisecond to divide.
  CQnMultiTrackDoc* tiny = Song(Sox("sine 440", 1, 8000, 0.0005));
  ASSERT_NE(tiny, nullptr);
  ScriptedFlow short_(tiny);
  short_.bases = {0};
  short_.Run();
  EXPECT_EQ(short_.steps, std::vector<std::string>{"wizard"});
  ASSERT_EQ(boxes_.size(), 1u);
  EXPECT_EQ(boxes_[0], "Insufficient samples for split waveform.");
  doc->SetOutputChannelMode(1);
  ScriptedFlow surround(doc);
  surround.bases = {1};
  surround.Run();
  EXPECT_EQ(surround.steps, (std::vector<std::string>{"wizard", "silence 3F"}));
}

TEST_F(SplitToolsTest, TheWizardShowsAndStoresTheBasis) {
  struct Case {
    LONG stored;
    int checked;
    int chosen;
    LONG storedAfter;
  };
  // A stored 7 is no valid basis and comes up as the interval choice. Each case then picks a
  // different button, so the stored value has to change.
  for (const Case& c : {Case{1, IDC_BASIS_SILENCE, IDC_BASIS_CUES, 2}, Case{7, IDC_BASIS_INTERVAL, IDC_BASIS_SILENCE, 1},
                        Case{2, IDC_BASIS_CUES, IDC_BASIS_INTERVAL, 0}}) {
    SCOPED_TRACE(c.stored);
    WriteSettingInt("Settings", "DivideBasisType", c.stored);
    Scripted<SplitWizard> wizard;
    wizard.script = [&](Scripted<SplitWizard>& d) {
      EXPECT_EQ(IsDlgButtonChecked(d.m_hWnd, c.checked), BST_CHECKED);
      // This only changes the check marks and sends no click, so OK has to read the choice from
      // the buttons themselves.
      CheckRadioButton(d.m_hWnd, IDC_BASIS_INTERVAL, IDC_BASIS_CUES, c.chosen);
      d.Ok();
    };
    EXPECT_EQ(wizard.DoModal(), IDOK);
    EXPECT_EQ(ReadSettingInt("Settings", "DivideBasisType", -1), c.storedAfter);
  }
}

TEST_F(SplitToolsTest, TheFileTypesFollowTheDocument) {
  CQnMultiTrackDoc* doc = Song(Sox("sine 440", 1, 8000, 1.0));
  ASSERT_NE(doc, nullptr);
  struct Case {
    LONG mode;
    std::vector<LONG> types;
  };
  // DSS (7) follows the stereo types where its writer opens; the IC recorder type only with its editor.
  for (const Case& c : {Case{0, {0, 1, 2, 3, 4, 5, 6, 7}}, Case{1, {0, 3, 4, 5, 6}}}) {
    // Set before the page opens, because the list of types is made for the mode the document has
    // then.
    doc->SetOutputChannelMode(c.mode);
    Scripted<SplitWaveDialog> split;
    std::vector<LONG> offered;
    Split(doc, split, [&](Scripted<SplitWaveDialog>& d) {
      offered = d.Types();
      d.SendMessage(WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), 0);
    });
    EXPECT_EQ(offered, c.types) << c.mode;
  }
}

TEST_F(SplitToolsTest, TheFolderButtonBrowsesAndAdvancedSettingsShowsTheWritersPage) {
  CQnMultiTrackDoc* doc = Song(Sox("sine 440", 1, 8000, 1.0));
  ASSERT_NE(doc, nullptr);
  fs::create_directories(folder_ + "/chosen");
  std::vector<vs::shell::FolderBrowse> asked;
  // Answers in place of the shell's folder dialog and keeps each request for the checks. The
  // earlier hook is kept to be put back.
  auto previous = vs::shell::SetFolderBrowseHook([&](const vs::shell::FolderBrowse& request) -> std::optional<std::string> {
    asked.push_back(request);
    return folder_ + "/chosen";
  });
  std::vector<IPropertyPage*> pages;
  SetAdvancedSettingsRunner([&](CWnd*, IPropertyPage* page) { pages.push_back(page); });
  Scripted<SplitWaveDialog> split;
  std::string shown;
  Split(doc, split, [&](Scripted<SplitWaveDialog>& d) {
    d.Type(IDC_SPLIT_FOLDER, folder_.c_str());
    d.SendMessage(WM_COMMAND, MAKEWPARAM(IDC_SPLIT_BROWSE, BN_CLICKED), 0);
    shown = d.TextOf(IDC_SPLIT_FOLDER);
    d.SendMessage(WM_COMMAND, MAKEWPARAM(IDC_SPLIT_ADVANCED, BN_CLICKED), 0);
    d.SendMessage(WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), 0);
  });
  vs::shell::SetFolderBrowseHook(previous);
  SetAdvancedSettingsRunner({});
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_EQ(asked[0].title, "Set");
  EXPECT_EQ(asked[0].initial, folder_);
  EXPECT_EQ(asked[0].invalidMessage, "Invalid folder name.");
  // The hook returned the folder without a final slash; the page adds it.
  EXPECT_EQ(shown, folder_ + "/chosen/");
  EXPECT_EQ(split.Folder(), folder_ + "/chosen/");
  ASSERT_EQ(pages.size(), 1u);
  EXPECT_NE(pages[0], nullptr);
}

TEST_F(SplitToolsTest, TheNameCheckWantsAnExistingFolder) {
  // Written before the dialog is constructed, since no page is run here and Folder() already
  // reflects the setting.
  WriteSettingString("Settings", "LastSaveDir", (folder_ + "/gone").c_str());
  SplitWaveDialog dialog;
  EXPECT_EQ(dialog.Folder(), folder_ + "/gone/");
  EXPECT_FALSE(dialog.CheckOutputNames());
  ASSERT_EQ(boxes_.size(), 1u);
  EXPECT_EQ(boxes_[0], "Specified folder does not exist.\nPlease select another folder as the destination.");
  WriteSettingString("Settings", "LastSaveDir", folder_.c_str());
  SplitWaveDialog existing;
  EXPECT_TRUE(existing.CheckOutputNames());
  EXPECT_FALSE(SplitWaveDialog::IsVoiceEditorInstalled());
}

}  // namespace
}  // namespace vs::effecthosttest
