/*
 * Runs the real multitrack document inside a small test application and records what it asks of
 * its surroundings. The main frame, app link and track view defined here append a short text to a
 * call log, or keep the reported errors, and return results a test can set. SetUp starts the UI,
 * installs the app link and the message box hook, and only then creates the application whose
 * template ties the document class to the recording view; TearDown takes this apart again. The
 * remaining helpers create documents and tracks, and read flags, masks and the selection straight
 * from the engine, so a test can compare them with what the document claims.
 */
#include "editor/document/tests/doc_fixture.h"

#include <algorithm>
#include <cstdio>

#include "editor/kit/resource.h"
#include "ui/tests/ui_test_support.h"
#include "ui/ui_start.h"
#include "user/ui_forwarders.h"

namespace vs::doctest {

// Matches whole entries, so counting "mixer:strip:1" does not include "mixer:strip:10".
int CallLog::Count(const std::string& call) const {
  return static_cast<int>(std::count(calls.begin(), calls.end(), call));
}

HRESULT RecordingMainFrame::ControllerStop() {
  log.calls.push_back("controller:stop");
  return stopResult;
}

HRESULT RecordingMainFrame::ControllerUpdateDisplay() {
  // The busy flag belongs to the app link, whose constructor connects it. The differing text lets
  // a test tell an update made during a busy phase from one made outside it; without a flag the
  // plain text is logged.
  log.calls.push_back(busy && *busy ? "controller:display busy" : "controller:display");
  return S_OK;
}

HRESULT RecordingMainFrame::ControllerUpdateMonitoring() {
  log.calls.push_back("controller:monitoring");
  return monitoringResult;
}

HRESULT RecordingMainFrame::MixerRebuild() {
  log.calls.push_back("mixer:rebuild");
  return S_OK;
}

void RecordingMainFrame::MixerSetStripPositionFrom(LONG track, int64_t, void*) {
  log.calls.push_back("mixer:strip:" + std::to_string(track));
}

void RecordingMainFrame::SurroundPannerFollow(LONG track, int64_t, void*) {
  log.calls.push_back("panner:" + std::to_string(track));
}

void RecordingMainFrame::MarkerListSelectItem(int row) { log.calls.push_back("markerlist:" + std::to_string(row)); }

void RecordingMainFrame::ShowFadeHandleWindow(int mode, BOOL on, HandleBarView* operations) {
  log.calls.push_back("handlewindow:" + std::to_string(mode) + (on ? ":on" : ":off"));
  // Kept when the window is switched off, so a test can still reach the last operations object; it
  // must not use it once its owner is gone.
  if (on) handleOperations = operations;
}

void RecordingMainFrame::MarkerListSetTypeFilter(CDocument*, UINT unit) {
  log.calls.push_back("markerlist:unit:" + std::to_string(unit));
}

RecordingAppLink::RecordingAppLink() {
  FillDefaultProjectHeader(header);
  // The main frame holds a pointer into this object, so a copied or moved app link would leave it
  // pointing at the old one.
  mainFrame.busy = &busy;
}

int RecordingAppLink::ReportError(HRESULT code, const char* caption, UINT type) {
  reported.emplace_back(code, caption ? caption : "");
  // This code is recorded like the others but shows no box and returns 0. For other codes the box
  // shows the value in hex, so E_FAIL reads "error 0x80004005".
  if (static_cast<uint32_t>(code) == 0x83E80005u) return 0;
  char text[32];
  std::snprintf(text, sizeof(text), "error 0x%08X", static_cast<unsigned>(code));
  return MessageBoxA(nullptr, text, caption, type);
}

int RecordingAppLink::OpenDocumentFiles(std::vector<std::string>& paths, UINT, IMultiTrack*) {
  // An empty openPaths acts like a cancelled dialog: 0 is returned and the caller's list stays as
  // it was. Otherwise the paths are appended to what the list already holds.
  if (openPaths.empty()) return 0;
  paths.insert(paths.end(), openPaths.begin(), openPaths.end());
  return 1;
}

IMPLEMENT_DYNCREATE(CRecordingTrackView, CView)

void CRecordingTrackView::TimeCounterSetUnitAndRate(DWORD unit, double framesPerSecond) {
  // The rate is cut to a whole number, so 29.97 is logged as 29.
  log.calls.push_back("ruler:" + std::to_string(unit) + ":" + std::to_string(static_cast<int>(framesPerSecond)));
}

void CRecordingTrackView::TrackValueColumnSetFormat(DWORD unit, int signedMode) {
  log.calls.push_back("values:" + std::to_string(unit) + ":" + std::to_string(signedMode));
}

void CRecordingTrackView::RepaintTrackRows(LONG track) { log.calls.push_back("rows:" + std::to_string(track)); }

void CRecordingTrackView::FreezeDisplay(BOOL freeze) { log.calls.push_back(freeze ? "freeze" : "thaw"); }

void CRecordingTrackView::InvalidateSelectionArea(int firstRow, int lastRow, int64_t first, int64_t last) {
  log.calls.push_back("invalidate:" + std::to_string(firstRow) + "-" + std::to_string(lastRow) + ":" +
                      std::to_string(first) + "-" + std::to_string(last));
}

namespace {

class CTestChildFrame : public CMDIChildWnd {
  DECLARE_DYNCREATE(CTestChildFrame)
};
IMPLEMENT_DYNCREATE(CTestChildFrame, CMDIChildWnd)

class CTestMainFrame : public CMDIFrameWnd {
  DECLARE_DYNCREATE(CTestMainFrame)
};
IMPLEMENT_DYNCREATE(CTestMainFrame, CMDIFrameWnd)

class CTestDocApp : public CWinApp {
 public:
  CTestDocApp() : CWinApp("DocumentTest") {}
  BOOL InitInstance() override {
    // The document class is the real one; just the frame and the view are test classes, created
    // through their runtime classes when a document is opened.
    AddDocTemplate(std::make_unique<CMultiDocTemplate>(IDR_MULTITRACK, RUNTIME_CLASS(CQnMultiTrackDoc),
                                                       RUNTIME_CLASS(CTestChildFrame),
                                                       RUNTIME_CLASS(CRecordingTrackView)));
    auto* frame = new CTestMainFrame;
    if (!frame->LoadFrame(IDR_MAINFRAME)) return FALSE;
    m_pMainWnd = frame;
    frame->ShowWindow(SW_SHOW);
    return TRUE;
  }
};

}  // namespace

void DocumentTest::SetUp() {
  ASSERT_TRUE(vs::ui::StartUi());
  vs::editortest::RegisterTestCommands();
  app_ = std::make_unique<RecordingAppLink>();
  SetDocumentAppLink(app_.get());
  // Texts and captions are kept in the order shown. Answers are used up from the front of the
  // queue, and once it is empty a box counts as confirmed with IDOK. The hook captures this, so
  // TearDown must remove it.
  vs::user::SetMessageBoxHook([this](const char* text, const char* caption, UINT) {
    boxes_.emplace_back(text ? text : "");
    captions_.emplace_back(caption ? caption : "");
    if (answers_.empty()) return IDOK;
    const int answer = answers_.front();
    answers_.pop_front();
    return answer;
  });
  winApp_ = std::make_unique<CTestDocApp>();
  ASSERT_TRUE(winApp_->InitInstance());
  Pump();
}

void DocumentTest::TearDown() {
  // googletest calls TearDown even after a fatal failure in SetUp, so the application may not
  // exist yet.
  if (winApp_ && winApp_->m_pDocManager) {
    for (auto& tmpl : winApp_->m_pDocManager->Templates()) {
      // An unmodified document closes without asking whether to save, which would add a box and
      // use up an answer.
      for (CDocument* document : tmpl->Documents()) document->m_bModified = FALSE;
    }
  }
  if (winApp_ && winApp_->m_pMainWnd) winApp_->m_pMainWnd->SendMessage(WM_CLOSE);
  Pump();
  winApp_.reset();
  vs::user::SetMessageBoxHook({});
  // The document code is detached from the app link before the object is destroyed, so no dangling
  // pointer remains.
  SetDocumentAppLink(nullptr);
  app_.reset();
  vs::ui::StopUi();
}

void DocumentTest::Pump() { vs::ui::testing::Pump(); }

CQnMultiTrackDoc* DocumentTest::NewDocument() {
  // A copy of the list, since OnFileNew changes the original. Comparing the two sizes shows
  // whether a document was created; null is returned if not.
  const auto before = winApp_->m_pDocManager->Templates().front()->Documents();
  winApp_->OnFileNew();
  Pump();
  const auto after = winApp_->m_pDocManager->Templates().front()->Documents();
  if (after.size() == before.size()) return nullptr;
  return dynamic_cast<CQnMultiTrackDoc*>(after.back());
}

CRecordingTrackView* DocumentTest::ViewOf(CQnMultiTrackDoc* document) {
  for (CView* view : document->Views()) {
    if (auto* recording = dynamic_cast<CRecordingTrackView*>(view)) return recording;
  }
  return nullptr;
}

void DocumentTest::AddTrack(CQnMultiTrackDoc* document, WORD channels, int64_t frames) {
  ComPtr<ITrack> track;
  ASSERT_GE(document->GetMultiTrack()->CreateTrack(nullptr, channels, track.ReleaseAndGetAddressOf(), -1), 0);
  // With frames at 0 the track stays empty. A failing ASSERT here leaves only this helper, and the
  // calling test goes on.
  if (frames > 0) {
    vs::editortest::UseStoreFolder();
    ComPtr<IStreamInstance> instance = vs::editortest::MakeInstance(frames, channels, 44100, 16);
    ASSERT_TRUE(instance);
    ASSERT_GE(track->InsertClip(vs::editortest::ClipOf(instance.Get()).Get(), 0, 0), 0);
  }
}

// A track that cannot be fetched also gives 0, so check that it exists before reading 0 as no
// flags set; EngineMask and EngineSilenced behave the same.
LONG DocumentTest::EngineFlags(CQnMultiTrackDoc* document, LONG track) {
  ComPtr<ITrack> engineTrack;
  LONG flags = 0;
  if (document->GetMultiTrack()->GetTrack(static_cast<DWORD>(track), engineTrack.ReleaseAndGetAddressOf()) >= 0)
    engineTrack->GetFlag(-1, &flags);
  return flags;
}

LONG DocumentTest::EngineMask(CQnMultiTrackDoc* document, LONG track) {
  ComPtr<ITrack> engineTrack;
  LONG mask = 0;
  if (document->GetMultiTrack()->GetTrack(static_cast<DWORD>(track), engineTrack.ReleaseAndGetAddressOf()) >= 0)
    engineTrack->GetInsertChannelMask(&mask);
  return mask;
}

LONG DocumentTest::EngineSilenced(CQnMultiTrackDoc* document, LONG track) {
  ComPtr<ITrack> engineTrack;
  LONG value = 0;
  if (document->GetMultiTrack()->GetTrack(static_cast<DWORD>(track), engineTrack.ReleaseAndGetAddressOf()) >= 0)
    engineTrack->GetSilenced(&value);
  return value;
}

SampleRange DocumentTest::EngineRange(CQnMultiTrackDoc* document) {
  ComPtr<IMultiTrackSelection> selection;
  SampleRange range;
  if (document->GetMultiTrack()->QueryInterface(IID_IMultiTrackSelection, selection.ReleaseAndGetVoidAddressOf()) >= 0)
    selection->GetSelection(&range.start, &range.end);
  return range;
}

}  // namespace vs::doctest
