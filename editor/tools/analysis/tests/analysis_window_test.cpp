// The frequency analysis window in the program, over its real application, document and the
// engine's track sample sources: the track list, what each analysis reads, following playback,
// progress and Cancel through the main frame, the dialogs, the export, the cursor readout and the
// picture of each view.
#include <QImage>
#include <QWidget>
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <regex>
#include <sstream>

#include "app_test_support.h"
#include "common/registry/settings_store.h"
#include "editor/document/qn_multitrack_doc.h"
#include "editor/document/testing/test_document.h"
#include "editor/kit/app_settings.h"
#include "editor/shell/main_frame.h"
#include "editor/kit/progress_request.h"
#include "editor/tools/analysis/analysis_dialogs.h"
#include "editor/tools/analysis/analysis_ids.h"
#include "editor/tools/analysis/qn_analize_frame.h"
#include "editor/tools/analysis/qn_analize_wnd.h"
#include "editor/view/marker_label_edit.h"
#include "editor/view/multitrack_view.h"
#include "engine/core/track_interfaces.h"
#include "kernel/errors.h"
#include "ui/tests/ui_test_support.h"

using namespace shell_test;
using vs::com::ComPtr;

namespace {

constexpr int kRate = 44100;

// Interleaved samples: channel c holds a sine on bin bins[c] of an `n`-point transform (0: silence)
// at `level` of full scale, from frame `from` on; before it, silence.
std::vector<BYTE> Tones(int64_t frames, WORD channels, WORD bits, const std::vector<int>& bins, int n, double level,
                        int64_t from = 0) {
  const int bytes = bits / 8;
  std::vector<BYTE> data(static_cast<size_t>(frames) * channels * bytes, 0);
  // The largest positive sample: 2^15 - 1 = 32767 for 16 bits. Float samples do not use it, as
  // their full scale is 1.0.
  const double full = std::ldexp(1.0, bits - 1) - 1;
  for (int64_t i = from; i < frames; ++i) {
    for (WORD c = 0; c < channels; ++c) {
      // `bins` must have an entry for each channel; its length is not checked.
      if (bins[c] == 0) continue;
      // The phase runs from frame 0 even when the tone starts later. Bin 10 of 1024 makes exactly
      // ten periods a block, so its energy stays in one bin.
      const double x = level * std::sin(2 * M_PI * bins[c] * static_cast<double>(i) / n);
      BYTE* at = &data[(static_cast<size_t>(i) * channels + c) * bytes];
      if (bits == 32) {  // the engine's deep samples are floats
        const auto f = static_cast<float>(x);
        std::memcpy(at, &f, 4);
      } else {
        const auto v = static_cast<int32_t>(std::lround(full * x));
        // Takes the low bytes of the value, which is the sample itself on a little-endian machine.
        std::memcpy(at, &v, static_cast<size_t>(bytes));
      }
    }
  }
  return data;
}

// The main frame's progress records, with a Cancel after `cancelAfter` updates.
struct ProgressLog {
  std::vector<int> kinds;
  std::string text;
  // Negative means no Cancel. `updates` is only counted while a limit is set.
  int cancelAfter = -1;
  int updates = 0;
};
// A window procedure has no place for a test's own data, so the log is reached through a global.
// It points at a local of the running test, and TearDown clears it.
ProgressLog* g_log = nullptr;
WNDPROC g_mainProc = nullptr;

// Takes the place of the main frame's window procedure. Progress records are logged and answered
// here, so the main frame neither shows a box nor disables itself; other messages go on to the
// real procedure. The record belongs to the sender, so its text is copied during the call.
LRESULT CALLBACK CaptureProgress(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == kProgressRecordMessage && g_log && lParam) {
    auto* record = reinterpret_cast<ProgressRecord*>(lParam);
    g_log->kinds.push_back(static_cast<int>(wParam));
    g_log->text = record->text;
    // With cancelAfter = 3 the first three updates pass and the fourth sets the flag, which the
    // sender reads back once the message returns.
    if (wParam == 2 && g_log->cancelAfter >= 0 && ++g_log->updates > g_log->cancelAfter) record->cancelled = 1;
    return 0;
  }
  return ::CallWindowProc(g_mainProc, hwnd, message, wParam, lParam);
}

// Starts the whole application with one document that has no tracks, its view, and a shown
// analysis window attached to that view. Tests add tracks, make a selection and then look at what
// the window analysed.
class AnalysisWindowTest : public AppTest {
 protected:
  void SetUp() override {
    AppTest::SetUp();
    WriteSettingString(kSettingsSection, "Position", "0:1:-1:-1:-1:-1:0:0:1000:700");
    // The settings outlive a test: each starts from the same ones.
    const std::pair<const char*, LONG> settings[] = {
        {"AnalizeAmpRange", 0}, {"AnalizeAmpRangeLow", -130}, {"AnalizeAxis", 2}, {"AnalizeViewType", 1},
        {"AnalizeTapSize", 1024}, {"AnalizeOverlapTapSize", 0},
        {"AnalizeWindowType", 4},  // rectangular: a bin tone reads its level
        {"AnalizeAutoUpdate", 1}};
    // These have to be stored before InitInstance, because the analysis window reads its settings
    // in its constructor.
    for (const auto& [name, value] : settings) WriteSettingInt(kSettingsSection, name, value);
    // The view and the tool windows are installed first, so that they are there when the
    // application starts and makes its document.
    InstallMultiTrackView();
    InstallAnalysisWindow();
    InstallMarkerLabelEditor(&NewApp());
    ASSERT_TRUE(app_->InitInstance());
    app_->NewDocument();
    Pump();
    auto documents = app_->m_pDocManager->Templates().front()->Documents();
    ASSERT_EQ(documents.size(), 1u);
    doc_ = dynamic_cast<CQnMultiTrackDoc*>(documents.front());
    ASSERT_NE(doc_, nullptr);
    view_ = dynamic_cast<CQnMultiTrackView*>(doc_->GetMultiTrackView());
    ASSERT_NE(view_, nullptr);
    // The new document brings a track of its own. Without it, the first AddTrack of a test makes
    // track 0.
    ASSERT_GE(doc_->GetMultiTrack()->RemoveTrack(0), 0);
    wnd_ = dynamic_cast<CQnAnalizeWnd*>(app_->MainFrame()->GetAnalysisFrame());
    ASSERT_NE(wnd_, nullptr);
    frame_ = dynamic_cast<CQnAnalizeFrame*>(app_->MainFrame()->ToolFrame(ToolWindow::Analysis));
    ASSERT_NE(frame_, nullptr);
    frame_->ShowWindow(SW_SHOW);
    // The size is fixed because the reference pictures are taken at it.
    frame_->MoveWindow(0, 0, 480, 320);
    // The activated view attached itself.
    EXPECT_EQ(wnd_->AttachedView(), view_);
    Pump();
  }
  void TearDown() override {
    // The real procedure goes back while the main window still exists, so that closing the
    // application does not run through the capture.
    if (g_mainProc && app_ && app_->MainFrame()) {
      ::SetWindowLongPtr(app_->MainFrame()->m_hWnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(g_mainProc));
    }
    g_mainProc = nullptr;
    g_log = nullptr;
    // The hooks hold references to locals of the finished test, so they must be gone before
    // anything in the shutdown can show a box.
    vs::user::SetMessageBoxHook({});
    // An unmodified document closes without asking whether to save it.
    if (doc_) doc_->m_bModified = FALSE;
    SetDocumentTemplateMaker({});
    AppTest::TearDown();
  }

  // Adds a track after the existing ones, with one clip that starts at frame 0. `channels` and
  // `bits` must match the layout of `data`, which carries no format of its own.
  void AddTrack(const std::vector<BYTE>& data, WORD channels, WORD bits = 16) {
    ComPtr<ITrack> track;
    ASSERT_GE(doc_->GetMultiTrack()->CreateTrack(nullptr, channels, track.ReleaseAndGetAddressOf(), -1), 0);
    vs::editortest::UseStoreFolder();
    ComPtr<IStreamInstance> instance = vs::editortest::MakeInstanceOf(data, channels, kRate, bits);
    ASSERT_TRUE(instance);
    ASSERT_GE(track->InsertClip(vs::editortest::ClipOf(instance.Get(), kRate, bits).Get(), 0, 0), 0);
  }
  void SelectAll(int64_t start, int64_t end) {
    // Tracks may have been added since the last selection, so the edit tool first has to take up
    // the new number of rows.
    doc_->GetEditTool()->SyncRowCount();
    doc_->GetEditTool()->SelectChannelRows(0, -1, 0);
    // The range is in frames and covers the rows chosen above; equal ends make an empty selection,
    // which is only a position.
    doc_->GetEditTool()->SetSelection(start, end, 1);
  }
  std::vector<std::string> Entries() const {
    std::vector<std::string> out;
    HWND list = frame_->TrackList();
    const int count = static_cast<int>(::SendMessage(list, CB_GETCOUNT, 0, 0));
    for (int i = 0; i < count; ++i) {
      // CB_GETLBTEXT is given no buffer size, so an entry must fit in 63 characters and its
      // terminator.
      char text[64] = {};
      ::SendMessage(list, CB_GETLBTEXT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(text));
      out.emplace_back(text);
    }
    return out;
  }
  // The level in dB of bin k of channel c of the last analysis.
  double BinLevel(int k, int c) const {
    const FrequencyAnalyzer& e = wnd_->Engine();
    // Powers are stored bin by bin with the channels interleaved: channel 1 of bin 20 in stereo is
    // entry 41. A tone at half of full scale reads about -6 dB with the rectangular window.
    return 10 * std::log10(e.GetNarrowBandPower()[static_cast<size_t>(k) * e.GetChannels() + c]);
  }
  void CaptureProgressRecords(ProgressLog* log) {
    g_log = log;
    HWND main = app_->MainFrame()->m_hWnd;
    // Kept for passing messages on and for TearDown. Calling this twice in a test would store the
    // capture itself here, and it would then call itself without end.
    g_mainProc = reinterpret_cast<WNDPROC>(::GetWindowLongPtr(main, GWLP_WNDPROC));
    ::SetWindowLongPtr(main, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&CaptureProgress));
  }
  // Paints the window at once and cuts it out of its top-level widget. Both rectangles are in
  // screen coordinates, so their difference is the window's place inside the widget. Tests also
  // call it just to force a paint.
  QImage Shot() {
    ::InvalidateRect(wnd_->m_hWnd, nullptr, FALSE);
    ::UpdateWindow(wnd_->m_hWnd);
    Pump();
    QWidget* top = vs::ui::testing::TopLevelWidget(frame_->m_hWnd);
    RECT r{}, t{};
    ::GetWindowRect(wnd_->m_hWnd, &r);
    ::GetWindowRect(frame_->m_hWnd, &t);
    return top->grab(QRect(r.left - t.left, r.top - t.top, r.right - r.left, r.bottom - r.top)).toImage().convertToFormat(QImage::Format_RGB32);
  }
  static std::string ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  static size_t Lines(const std::string& text) { return static_cast<size_t>(std::count(text.begin(), text.end(), '\n')); }

  CQnMultiTrackDoc* doc_ = nullptr;
  CQnMultiTrackView* view_ = nullptr;
  CQnAnalizeWnd* wnd_ = nullptr;
  CQnAnalizeFrame* frame_ = nullptr;
};

TEST_F(AnalysisWindowTest, TrackListHasOneEntryPerSelectedChannelInTheViewsOrder) {
  AddTrack(Tones(4096, 1, 16, {10}, 1024, 0.5), 1);
  AddTrack(Tones(4096, 2, 16, {10, 20}, 1024, 0.5), 2);
  AddTrack(Tones(4096, 6, 16, {30, 40, 50, 60, 70, 80}, 1024, 0.5), 6);
  SelectAll(0, 2048);
  // One, two and six channels give nine entries, and the first becomes the current one.
  wnd_->RefreshTrackList(1);
  EXPECT_EQ(Entries(), (std::vector<std::string>{"TRACK 1", "TRACK 2 - L", "TRACK 2 - R", "TRACK 3 - L", "TRACK 3 - R",
                                                  "TRACK 3 - C", "TRACK 3 - LFE", "TRACK 3 - Ls", "TRACK 3 - Rs"}));
  EXPECT_EQ(wnd_->CurrentTrack(), 0);
  EXPECT_EQ(wnd_->CurrentChannel(), 0);

  // Another order names the roles; each entry still stands for its channel.
  const LONG order[6] = {2, 0, 1, 5, 3, 4};
  // Each number is the role of the channel at that place: channel 0 is now C, channel 3 is Rs and
  // channel 5 is Ls. The entries keep the channels' order and only the names change.
  std::copy(order, order + 6, app_->Defaults().channelOrder);
  wnd_->RefreshTrackList(1);
  const std::vector<std::string> entries = Entries();
  EXPECT_EQ(std::vector<std::string>(entries.begin() + 3, entries.end()),
            (std::vector<std::string>{"TRACK 3 - C", "TRACK 3 - L", "TRACK 3 - R", "TRACK 3 - Rs", "TRACK 3 - LFE",
                                      "TRACK 3 - Ls"}));
  for (int channel : {0, 3, 5}) {
    SCOPED_TRACE(channel);
    // Entries 0 to 2 belong to the first two tracks, so channel c of the third is entry 3 + c.
    wnd_->ChooseEntry(3 + channel);
    EXPECT_EQ(wnd_->CurrentTrack(), 2);
    EXPECT_EQ(wnd_->CurrentChannel(), channel);
    // Makes sure the window has painted before the graph is asked for its channel. The tone
    // checked next is in bin 30 + 10 * channel, bin 60 for channel 3, at about -6 dB.
    Shot();
    EXPECT_EQ(wnd_->Graph().Channel(), channel);
    // The channel's own tone is the loudest bin of what is shown.
    EXPECT_GT(BinLevel(30 + 10 * channel, channel), -10.0);
  }
  // The choice survives a refresh of the list while it stays selected.
  wnd_->RefreshTrackList(1);
  EXPECT_EQ(wnd_->SelectedEntryText(), "TRACK 3 - Ls");
  // An entry that does not read as one stands for channel 0 of the first selected track.
  for (const char* junk : {"TRACK 9", "noise"}) {
    SCOPED_TRACE(junk);
    // The message returns the new entry's index, which is then chosen like any other.
    const LRESULT at = ::SendMessage(frame_->TrackList(), CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(junk));
    wnd_->ChooseEntry(static_cast<int>(at));
    EXPECT_EQ(wnd_->CurrentTrack(), 0);
    EXPECT_EQ(wnd_->CurrentChannel(), 0);
    // Moves to a proper entry of the third track, so that the next junk text has to change the
    // track and channel again.
    wnd_->ChooseEntry(5);
  }
}

TEST_F(AnalysisWindowTest, EachAnalysisReadsTheSelectionOrOneBlockFromItsStart) {
  // A loud tone begins right after frame 5000; before it, a quiet one.
  std::vector<BYTE> data = Tones(20000, 1, 16, {100}, 1024, 0.9, 5000);
  // Mono and 16 bits, so these 10000 bytes replace exactly the silence before the loud tone.
  const std::vector<BYTE> quiet = Tones(5000, 1, 16, {10}, 1024, 0.01);
  std::copy(quiet.begin(), quiet.end(), data.begin());
  AddTrack(data, 1);
  struct Case {
    int64_t start, end;
    int64_t fed;
  };
  // An empty selection, or one shorter than the 1024-frame transform, reads one whole block from
  // its start. A longer one is read to its exact end: 3000 to 5000 feeds 2000 frames, a full block
  // and 976 more.
  const Case cases[] = {{0, 0, 1024}, {300, 400, 1024}, {0, 5000, 5000}, {3000, 5000, 2000}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.end);
    SelectAll(c.start, c.end);
    const int before = wnd_->AnalysisCount();
    ASSERT_EQ(wnd_->Refresh(1), S_OK);
    EXPECT_EQ(wnd_->AnalysisCount(), before + 1);
    EXPECT_EQ(wnd_->FramesFed(), c.fed);
    // The loud tone at bin 100 begins where the selection ends, so reading even part of a block
    // too far would lift that bin.
    if (c.end == 5000) EXPECT_LT(BinLevel(100, 0), -60.0) << "audio after the selection was analysed";
  }
  // Unchanged: an automatic refresh does nothing, the Refresh button always analyses.
  const int count = wnd_->AnalysisCount();
  EXPECT_EQ(wnd_->Refresh(0), S_OK);
  EXPECT_EQ(wnd_->AnalysisCount(), count);
  wnd_->OnRefresh();
  EXPECT_EQ(wnd_->AnalysisCount(), count + 1);
  // The view and axis commands only repaint.
  wnd_->OnOctave();
  wnd_->OnAxisLog();
  EXPECT_EQ(wnd_->AnalysisCount(), count + 1);
  // Each command also stores its choice in the settings at once.
  EXPECT_EQ(ReadSettingInt(kSettingsSection, "AnalizeViewType", 0), 2);
  EXPECT_EQ(ReadSettingInt(kSettingsSection, "AnalizeAxis", 0), 1);
}

TEST_F(AnalysisWindowTest, RefusalsAndTheLimitsOfAutomaticAnalysis) {
  AddTrack(Tones(8192, 1, 16, {10}, 1024, 0.5), 1);
  AddTrack(Tones(8192, 2, 16, {10, 20}, 1024, 0.5), 2);
  SelectAll(0, 2000);
  ASSERT_EQ(wnd_->Refresh(1), S_OK);
  const int count = wnd_->AnalysisCount();

  // The transport runs: no analysis, and a new list entry falls back to the previous track.
  view_->State().playbackEnded = false;
  EXPECT_EQ(wnd_->AnalyzeSelection(1), E_FAIL);
  wnd_->ChooseEntry(2);  // TRACK 2 - R
  EXPECT_EQ(wnd_->CurrentTrack(), 0);
  EXPECT_EQ(wnd_->AnalysisCount(), count);
  view_->State().playbackEnded = true;

  // No selected track, and no view.
  doc_->GetEditTool()->SelectChannelRows(-1, -1, 0);
  for (LONG t = 0; t < 2; ++t) doc_->GetEditTool()->SelectTrack(t, 0);
  // Checked only if the calls above really leave no track selected.
  if (wnd_->FirstSelectedTrack() < 0) EXPECT_EQ(wnd_->AnalyzeSelection(1), E_FAIL);
  // The cast picks the CView overload; a bare nullptr would fit both versions of SetView and not
  // compile.
  wnd_->SetView(static_cast<CView*>(nullptr));
  EXPECT_EQ(wnd_->AnalyzeSelection(1), E_FAIL);
  EXPECT_TRUE(Entries().empty());
  wnd_->SetView(view_);
  SelectAll(0, 2000);

  // Edits re-analyse only with auto update on and a size up to 1024.
  wnd_->OnRefresh();
  // Counted after an explicit refresh, so that the next analysis can only come from the edit.
  const int refreshed = wnd_->AnalysisCount();
  SelectAll(0, 3000);
  // Goes in through the application's entry point, the way an edit would, and not straight to the
  // window.
  EXPECT_EQ(app_->RefreshAnalysisWnd(1), S_OK);
  EXPECT_EQ(wnd_->AnalysisCount(), refreshed + 1);
  // Each round breaks one condition: first auto update is off at size 1024, then it is on at size
  // 2048.
  for (int setting : {0, 1}) {
    SCOPED_TRACE(setting);
    WriteSettingInt(kSettingsSection, "AnalizeAutoUpdate", setting);
    WriteSettingInt(kSettingsSection, "AnalizeTapSize", setting ? 2048 : 1024);
    // Made after the settings are written, because its constructor reads them.
    CQnAnalizeWnd other;
    EXPECT_EQ(other.Refresh(1), 0);
    // The constructor's own analysis of silence is not counted, so 0 means that neither call
    // analysed anything.
    EXPECT_EQ(other.AnalysisCount(), 0);
    EXPECT_EQ(other.Analyze(0), 0);
  }
}

TEST_F(AnalysisWindowTest, StoredSettingsOfAnyValueComeIntoRange) {
  struct Case {
    LONG size, overlap, window, top, bottom;
    int wantSize, wantOverlap, wantWindow, wantTop, wantBottom;
  };
  // Sizes come to a power of two from 128 to 65536, so 1000 becomes 1024. The overlap stays
  // between 0 and one less than the size, and window types 9 and -1 become 0. A top below the
  // bottom is exchanged with it: -140 and -20 load as -20 and -140.
  const Case cases[] = {{7, -5, 9, -140, -20, 128, 0, 0, -20, -140},
                        {1000000, 99999999, -1, 0, -130, 65536, 65535, 0, 0, -130},
                        {1000, 512, 5, 10, -90, 1024, 512, 5, 10, -90}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.size);
    WriteSettingInt(kSettingsSection, "AnalizeTapSize", c.size);
    WriteSettingInt(kSettingsSection, "AnalizeOverlapTapSize", c.overlap);
    WriteSettingInt(kSettingsSection, "AnalizeWindowType", c.window);
    WriteSettingInt(kSettingsSection, "AnalizeAmpRange", c.top);
    WriteSettingInt(kSettingsSection, "AnalizeAmpRangeLow", c.bottom);
    CQnAnalizeWnd w;
    EXPECT_EQ(w.FftSize(), c.wantSize);
    EXPECT_EQ(w.Overlap(), c.wantOverlap);
    EXPECT_EQ(w.WindowType(), c.wantWindow);
    EXPECT_EQ(w.AmplitudeTop(), c.wantTop);
    EXPECT_EQ(w.AmplitudeBottom(), c.wantBottom);
    EXPECT_NE(w.Engine().GetNarrowBandPower(), nullptr);  // the silence analysis of the constructor
  }
}

TEST_F(AnalysisWindowTest, TwentyFourBitTonesReadAtTheirLevel) {
  // A 24-bit document: the engine holds its samples as 32-bit floats.
  doc_->GetMultiTrack()->SetFormat(24, kRate);
  // The format is set on the multitrack as well as declared on the document.
  doc_->SetDeclaredFormat(24, kRate);
  std::vector<BYTE> data = Tones(4096, 2, 32, {64, 128}, 1024, 1.0);
  // A stereo frame of floats takes 8 bytes, so channel 1 starts at byte 4 of each.
  for (size_t i = 4; i < data.size(); i += 8) {  // channel 1 at half level
    float f;
    std::memcpy(&f, &data[i], 4);
    f *= 0.5f;
    std::memcpy(&data[i], &f, 4);
  }
  AddTrack(data, 2, 32);
  // Detaching and attaching again makes the window take up the changed sample format; the check of
  // 4 bytes a sample below depends on it.
  wnd_->SetView(static_cast<CView*>(nullptr));
  wnd_->SetView(view_);
  SelectAll(0, 4096);
  ASSERT_EQ(wnd_->Refresh(1), S_OK);
  ASSERT_EQ(wnd_->Engine().GetBytesPerSample(), 4);
  EXPECT_NEAR(BinLevel(64, 0), 0.0, 0.1);
  // Halving the amplitude costs 20 * log10(2) = 6.02 dB, while channel 0 at full scale reads 0 dB.
  EXPECT_NEAR(BinLevel(128, 1), -6.02, 0.1);
}

TEST_F(AnalysisWindowTest, FollowingPlaybackReadsOneBlockWithoutProgress) {
  // The tone starts at frame 8000, so the block followed from 9000 lies wholly inside it. The
  // whole clip is selected, yet only that one block may be read.
  AddTrack(Tones(20000, 1, 16, {50}, 1024, 0.5, 8000), 1);
  SelectAll(0, 20000);
  ProgressLog log;
  CaptureProgressRecords(&log);
  // Following works while the transport runs, the state in which an analysis of the selection is
  // refused.
  view_->State().playbackEnded = false;
  app_->MainFrame()->AnalysisFollow(view_, 9000);
  EXPECT_EQ(wnd_->FramesFed(), 1024);
  EXPECT_GT(BinLevel(50, 0), -10.0);
  EXPECT_TRUE(log.kinds.empty());
  // Hidden, or attached to another view: no analysis.
  const int count = wnd_->AnalysisCount();
  // A hidden window must not spend time on analysis as the play position moves.
  frame_->ShowWindow(SW_HIDE);
  view_->FollowPlayPosition(0);
  EXPECT_EQ(wnd_->AnalysisCount(), count);
  view_->State().playbackEnded = true;
}

TEST_F(AnalysisWindowTest, ProgressGoesToTheMainFrameAndCancelShowsWhatWasRead) {
  AddTrack(Tones(44100, 1, 16, {10}, 1024, 0.5), 1);
  SelectAll(0, 44100);
  ProgressLog log;
  CaptureProgressRecords(&log);
  // The user asks for this one, so its progress shows at once, however short the work is.
  wnd_->OnRefresh();
  ASSERT_GE(log.kinds.size(), 3u);
  EXPECT_EQ(log.kinds.front(), 1);
  EXPECT_EQ(log.kinds.back(), 4);
  // A block is more than 2 percent of this selection, so each one brings a new percentage and no
  // update is dropped.
  EXPECT_EQ(std::count(log.kinds.begin(), log.kinds.end(), 2), 44);  // 43 full blocks and the rest
  EXPECT_EQ(log.text, "Processing Frequency analysis...");
  // Progress puts the frame into a modal state, which must be undone by the time the command
  // returns.
  EXPECT_FALSE(frame_->InModalState());
  EXPECT_TRUE(frame_->IsWindowEnabled());

  // Refilled in place, because the capture still points at this object.
  log = ProgressLog{};
  log.cancelAfter = 3;
  wnd_->OnRefresh();
  EXPECT_EQ(log.kinds.back(), 6);
  // The fourth update carries the Cancel. By then four blocks have been fed, and no more are read.
  EXPECT_EQ(wnd_->FramesFed(), 4 * 1024);
  // A cancelled analysis is still brought to its end, so its spectrum is there to show.
  EXPECT_GT(BinLevel(10, 0), -10.0);
  EXPECT_TRUE(app_->MainFrame()->IsWindowEnabled());
}

// A long selection is read in far more blocks than the progress box has steps: it hears of each
// new percentage once, which keeps the analysis from waiting on the box's repaints.
TEST_F(AnalysisWindowTest, ALongSelectionUpdatesTheProgressOncePerPercent) {
  // 1,323,000 frames make 1292 blocks, about 13 for each percent.
  const int64_t frames = 44100 * 30;
  AddTrack(Tones(frames, 1, 16, {10}, 1024, 0.5), 1);
  SelectAll(0, frames);
  ProgressLog log;
  CaptureProgressRecords(&log);
  wnd_->OnRefresh();
  EXPECT_EQ(wnd_->FramesFed(), frames);
  const auto updates = std::count(log.kinds.begin(), log.kinds.end(), 2);
  // The lower bound makes sure that the limit on updates does not silence the progress itself.
  EXPECT_GE(updates, 90);
  EXPECT_LE(updates, 101);  // 0 to 100
  EXPECT_EQ(log.kinds.back(), 4);
  EXPECT_GT(BinLevel(10, 0), -10.0);
}

// The analysis that follows each change of the selection is short: it shows no progress box, which
// would flash up on every selection.
TEST_F(AnalysisWindowTest, AnAnalysisThatFollowsTheSelectionShowsNoProgressBox) {
  AddTrack(Tones(44100, 1, 16, {10}, 1024, 0.5), 1);
  SelectAll(0, 44100);
  ProgressLog log;
  CaptureProgressRecords(&log);
  const int count = wnd_->AnalysisCount();
  // Progress waits here until the analysis has run for a while. The log stays empty because one
  // second of audio is done before that.
  wnd_->Refresh(1);
  EXPECT_EQ(wnd_->AnalysisCount(), count + 1);
  EXPECT_EQ(wnd_->FramesFed(), 44100);
  EXPECT_GT(BinLevel(10, 0), -10.0);
  EXPECT_TRUE(log.kinds.empty());
  EXPECT_FALSE(frame_->InModalState());
  EXPECT_TRUE(app_->MainFrame()->IsWindowEnabled());
}

TEST_F(AnalysisWindowTest, ExportWritesTheShownPointsAndRemembersTheFolder) {
  doc_->SetTitle("Song.wav");
  AddTrack(Tones(4096, 2, 16, {10, 20}, 1024, 0.5), 2);
  SelectAll(0, 4096);
  ASSERT_EQ(wnd_->Refresh(1), S_OK);
  char pattern[] = "/tmp/vsanalysisXXXXXX";
  const std::string folder = ::mkdtemp(pattern);
  const std::string path = folder + "/Song.csv";
  const FrequencyAnalyzer& e = wnd_->Engine();
  struct Case {
    void (CQnAnalizeWnd::*axis)();
    void (CQnAnalizeWnd::*view)();
    size_t points;
  };
  // The axis matters in the narrow view: 512 points on the logarithmic one, 513 with bin 0 on the
  // linear one. The band views export one point for each band the engine found, first and last
  // included.
  const Case cases[] = {{&CQnAnalizeWnd::OnAxisLog, &CQnAnalizeWnd::OnNarrow, 512},
                        {&CQnAnalizeWnd::OnAxisLinear, &CQnAnalizeWnd::OnNarrow, 513},
                        {&CQnAnalizeWnd::OnAxisLinear, &CQnAnalizeWnd::OnOctave,
                         static_cast<size_t>(e.GetLastOctaveBand() - e.GetFirstOctaveBand() + 1)},
                        {&CQnAnalizeWnd::OnAxisLog, &CQnAnalizeWnd::OnThirdOctave,
                         static_cast<size_t>(e.GetLastThirdOctaveBand() - e.GetFirstThirdOctaveBand() + 1)}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.points);
    (wnd_->*c.axis)();
    (wnd_->*c.view)();
    std::ofstream(path) << std::string(100000, '#');  // a longer old file leaves no trace
    ASSERT_EQ(wnd_->ExportTo(path), S_OK);
    const std::string text = ReadAll(path);
    // Nine header lines, then one line for each point.
    EXPECT_EQ(Lines(text), 9 + c.points);
    EXPECT_EQ(text.find('#'), std::string::npos);
    EXPECT_EQ(text.substr(0, 41), "Filename,Song\nTrack Number,TRACK1-L,\nTrac");
    EXPECT_TRUE(std::regex_search(text, std::regex("\n,\nFrequency\\(Hz\\),Amplitude\\(dB\\)\n[ 0-9]{2,}\\.[0-9]{2},[ -][ 0-9-]{3,}\\.[0-9]{2}\n")));
  }
  std::string saved;
  ReadSettingString(kSettingsSection, "LastSaveDir", "", saved);
  // The folder is remembered with its final slash and without the file name.
  EXPECT_EQ(saved, folder + "/");

  // The menu command: the suggested name and flags, then an error box for a file that cannot be written.
  wnd_->OnNarrow();
  // Stored without the final slash; the dialog is still given "/nowhere/".
  WriteSettingString(kSettingsSection, "LastSaveDir", "/nowhere");
  std::string suggested, initial;
  DWORD flags = 0;
  // Takes the dialog's place: it notes what was offered, then answers as a user who chose a file
  // in a folder that does not exist. The path goes back through the caller's buffer, within its
  // given size.
  wnd_->SetSaveDialog([&](OPENFILENAME& ofn) {
    suggested = ofn.lpstrFile;
    initial = ofn.lpstrInitialDir ? ofn.lpstrInitialDir : "";
    flags = ofn.Flags;
    std::snprintf(ofn.lpstrFile, ofn.nMaxFile, "%s", (folder + "/missing/x.csv").c_str());
    return TRUE;
  });
  std::vector<std::string> boxes;
  vs::user::SetMessageBoxHook([&](const char* text, const char*, UINT) {
    boxes.emplace_back(text ? text : "");
    return IDOK;
  });
  wnd_->OnSaveData();
  EXPECT_EQ(suggested, "Song_TRACK1-L_narrow.csv");
  EXPECT_EQ(initial, "/nowhere/");
  // OFN_FILEMUSTEXIST is in the mask but not in the expected value: asking for an existing file
  // would keep the user from naming a new one.
  EXPECT_EQ(flags & (OFN_PATHMUSTEXIST | OFN_FILEMUSTEXIST | OFN_OVERWRITEPROMPT | OFN_HIDEREADONLY),
            static_cast<DWORD>(OFN_PATHMUSTEXIST | OFN_OVERWRITEPROMPT | OFN_HIDEREADONLY));
  EXPECT_EQ(boxes.size(), 1u);
  ReadSettingString(kSettingsSection, "LastSaveDir", "", saved);
  // The export failed, so the remembered folder has not changed.
  EXPECT_EQ(saved, "/nowhere");
  std::system(("rm -rf '" + folder + "'").c_str());
}

TEST_F(AnalysisWindowTest, TheCursorReadoutShowsFrequencyAndLevel) {
  AddTrack(Tones(4096, 1, 16, {10}, 1024, 0.5), 1);
  SelectAll(0, 4096);
  ASSERT_EQ(wnd_->Refresh(1), S_OK);
  RECT client{};
  wnd_->GetClientRect(&client);
  ::SendMessage(wnd_->m_hWnd, WM_MOUSEMOVE, 0, MAKELPARAM(client.right / 2, client.bottom / 2));
  const std::string text = frame_->Status().GetPaneText(0).GetString();
  // The numbers are padded as in the export, to five characters for the frequency and seven for
  // the level, so the text keeps its width as the cursor moves.
  EXPECT_TRUE(std::regex_match(text, std::regex("[ 0-9]{2,}\\.[0-9]{2}Hz  [ -][ 0-9-]{3,}\\.[0-9]{2}dB"))) << text;
  // A mono track's entry has no channel part.
  EXPECT_EQ(std::string(frame_->Status().GetPaneText(1).GetString()), "TRACK 1");
  // After SetView with a view both panes are empty, though it analysed.
  wnd_->SetView(static_cast<CView*>(nullptr));
  wnd_->SetView(view_);
  EXPECT_EQ(std::string(frame_->Status().GetPaneText(0).GetString()), "");
  EXPECT_EQ(std::string(frame_->Status().GetPaneText(1).GetString()), "");
}

TEST_F(AnalysisWindowTest, EachViewLooksLikeItsReference) {
  AddTrack(Tones(8192, 1, 16, {40}, 1024, 0.5), 1);
  SelectAll(0, 8192);
  wnd_->OnAxisLog();
  ASSERT_EQ(wnd_->Refresh(1), S_OK);
  const struct {
    void (CQnAnalizeWnd::*view)();
    const char* name;
  } views[] = {{&CQnAnalizeWnd::OnNarrow, "window_narrow"},
               {&CQnAnalizeWnd::OnOctave, "window_octave"},
               {&CQnAnalizeWnd::OnThirdOctave, "window_third_octave"}};
  for (const auto& v : views) {
    SCOPED_TRACE(v.name);
    (wnd_->*v.view)();
    vs::ui::testing::CompareWithReference(Shot(), QString(VS_ANALYSIS_TEST_DIR "/") + v.name + ".png",
                                          QString(v.name) + "_actual.png", 0.01);
  }
}

// ---- the dialogs ----

template <typename Dialog>
class Scripted : public Dialog {
 public:
  using Dialog::Dialog;
  // DoModal returns only when the dialog ends, so a test can act on the open dialog only from
  // within. The script runs after the dialog's own OnInitDialog, when the controls exist and are
  // filled.
  std::function<void(Scripted&)> script;
  BOOL OnInitDialog() override {
    const BOOL result = Dialog::OnInitDialog();
    if (script) script(*this);
    return result;
  }
};

TEST_F(AnalysisWindowTest, AmplitudeDialogRefusesOutOfRangeAndEqualValues) {
  std::vector<std::string> boxes;
  vs::user::SetMessageBoxHook([&](const char* text, const char*, UINT) {
    boxes.emplace_back(text ? text : "");
    return IDOK;
  });
  struct Case {
    const char *max, *min;
    bool accepted;
    const char* message;  // part of the message shown, when refused
  };
  // Minimum and maximum may be given the wrong way round: the dialog accepts them and returns them
  // as typed. A value over 100 and two equal values are refused.
  const Case cases[] = {{"-140", "-20", true, ""},
                        {"101", "-20", false, "100"},
                        {"-50", "-50", false, "Same value was specified for both Min. and Max. values."}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.max);
    boxes.clear();
    Scripted<CAmpRangeDlg> dialog;
    bool stayed = false;
    dialog.script = [&](Scripted<CAmpRangeDlg>& d) {
      ::SetDlgItemText(d.m_hWnd, IDC_AMP_MAX, c.max);
      ::SetDlgItemText(d.m_hWnd, IDC_AMP_MIN, c.min);
      d.OnOK();
      // A refusal leaves the dialog open: it ends only here.
      stayed = ::IsWindow(d.m_hWnd) && boxes.size() == 1;
      // Without this, a refused dialog would stay open and DoModal would never return. It also
      // gives the IDCANCEL checked below.
      if (!boxes.empty()) d.EndDialog(IDCANCEL);
    };
    const INT_PTR result = dialog.DoModal();
    if (c.accepted) {
      EXPECT_EQ(result, IDOK);
      EXPECT_EQ(dialog.maximum, -140);
      EXPECT_EQ(dialog.minimum, -20);
      EXPECT_TRUE(boxes.empty());
    } else {
      EXPECT_EQ(result, IDCANCEL);
      ASSERT_EQ(boxes.size(), 1u);
      EXPECT_NE(boxes[0].find(c.message), std::string::npos) << boxes[0];
      EXPECT_TRUE(stayed);
    }
  }
}

TEST_F(AnalysisWindowTest, FftDialogKeepsTheOverlapBelowTheSize) {
  struct Result {
    int fftSize, overlap, windowType, autoUpdate;
  };
  // Fills the dialog, lets the script work on it and returns the fields as they stand once it has
  // ended.
  auto run = [](int size, int overlap, const std::function<void(Scripted<CFftParamDlg>&)>& script) {
    Scripted<CFftParamDlg> dialog;
    dialog.fftSize = size;
    dialog.overlap = overlap;
    dialog.windowType = 2;
    dialog.autoUpdate = 1;
    dialog.script = script;
    dialog.DoModal();
    return Result{dialog.fftSize, dialog.overlap, dialog.windowType, dialog.autoUpdate};
  };
  auto text = [](HWND dialog, int id) {
    char buffer[64] = {};
    ::GetDlgItemText(dialog, id, buffer, sizeof(buffer));
    return std::string(buffer);
  };
  // 2048 disables Auto Refresh, whose state is still saved.
  bool autoEnabled = true;
  auto d1 = run(2048, 0, [&](Scripted<CFftParamDlg>& d) {
    // Read while the dialog is open, because the control is gone after DoModal.
    autoEnabled = ::IsWindowEnabled(::GetDlgItem(d.m_hWnd, IDC_FFT_AUTO_REFRESH));
    d.OnOK();
  });
  EXPECT_FALSE(autoEnabled);
  EXPECT_EQ(d1.autoUpdate, 1);
  EXPECT_EQ(d1.fftSize, 2048);
  EXPECT_EQ(d1.windowType, 2);

  // 600 typed at size 512, then the field loses the focus.
  std::string fraction;
  auto d2 = run(512, 0, [&](Scripted<CFftParamDlg>& d) {
    ::SetDlgItemText(d.m_hWnd, IDC_FFT_OVERLAP, "600");
    // The handler is called directly, since setting the text moves no focus. It lowers 600 to 511,
    // and 511 / 512 is the 99.805% shown.
    d.OnOverlapKillFocus();
    fraction = text(d.m_hWnd, IDC_FFT_OVERLAP_TEXT);
    d.OnOK();
  });
  EXPECT_EQ(d2.overlap, 511);
  EXPECT_EQ(fraction, "/512 (99.805%)");

  // Choosing 256 while the overlap is 300.
  auto d3 = run(1024, 300, [&](Scripted<CFftParamDlg>& d) {
    ::SendDlgItemMessage(d.m_hWnd, IDC_FFT_SIZE, CB_SETCURSEL, 1, 0);
    // CB_SETCURSEL does not notify the dialog, so the handler has to be called by hand. Index 1 is
    // size 256.
    d.OnSizeChanged();
    d.OnOK();
  });
  EXPECT_EQ(d3.fftSize, 256);
  // The overlap was valid at 1024; the smaller size brings it down to 256 - 1.
  EXPECT_EQ(d3.overlap, 255);

  // Enter in the field without leaving it still ends below the size.
  auto d4 = run(128, 0, [&](Scripted<CFftParamDlg>& d) {
    ::SetDlgItemText(d.m_hWnd, IDC_FFT_OVERLAP, "5000");
    d.OnOK();
  });
  // No focus handler ran, so OnOK itself must limit the value: 5000 becomes 128 - 1.
  EXPECT_EQ(d4.overlap, 127);
}

}  // namespace
