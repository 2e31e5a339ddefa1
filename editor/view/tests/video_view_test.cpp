// The video strip in the program's view: the document opens and closes its reference video
// through the view, and the main frame's preview getter makes the preview window.
#include "app_test_support.h"
#include "common/registry/settings_store.h"
#include "editor/document/qn_multitrack_doc.h"
#include "editor/document/testing/test_document.h"
#include "editor/kit/app_settings.h"
#include "editor/shell/main_frame.h"
#include "editor/document/dialog_ids.h"
#include "editor/view/properties_dialog.h"
#include "editor/view/multitrack_view.h"
#include "editor/view/video_preview_wnd.h"
#include "editor/document/wave_edit_tool.h"
#include "engine/core/track_interfaces.h"
#include "shell_test_support.h"
#include "video_test_files.h"

using namespace shell_test;
using vs::com::ComPtr;

namespace {

class VideoViewTest : public AppTest {
 protected:
  void SetUp() override {
    AppTest::SetUp();
    WriteSettingString(kSettingsSection, "Position", "0:1:-1:-1:-1:-1:0:0:1000:700");
    InstallMultiTrackView();
    NewApp();
    ASSERT_TRUE(app_->InitInstance());
    app_->NewDocument();
    Pump();
    auto documents = app_->m_pDocManager->Templates().front()->Documents();
    ASSERT_EQ(documents.size(), 1u);
    doc_ = dynamic_cast<CQnMultiTrackDoc*>(documents.front());
    ASSERT_NE(doc_, nullptr);
    view_ = dynamic_cast<CQnMultiTrackView*>(doc_->GetMultiTrackView());
    ASSERT_NE(view_, nullptr);
  }
  void TearDown() override {
    if (doc_) doc_->m_bModified = FALSE;
    SetDocumentTemplateMaker({});
    AppTest::TearDown();
  }
  CQnMultiTrackDoc* doc_ = nullptr;
  CQnMultiTrackView* view_ = nullptr;
};

TEST_F(VideoViewTest, TheDocumentOpensAndClosesItsReferenceVideoInTheStrip) {
  const std::string clip = vs::videotest::Make(vs::videotest::Clip::Mpeg4Avi);
  ASSERT_FALSE(clip.empty());
  ASSERT_EQ(doc_->SetReferenceVideo(clip.c_str()), S_OK);
  EXPECT_TRUE(view_->VideoStrip().HasVideo());
  EXPECT_EQ(doc_->GetVideoPath(), clip);
  EXPECT_TRUE(doc_->GetViewOption(1017));
  EXPECT_EQ(view_->VideoMissingCodec(), "");
  // A sound file is no video: the one open stays.
  EXPECT_LT(doc_->SetReferenceVideo(vs::videotest::Make(vs::videotest::Clip::Wave).c_str()), 0);
  EXPECT_TRUE(view_->VideoStrip().HasVideo());
  // An undecodable one opens, and the strip names its codec.
  ASSERT_EQ(doc_->SetReferenceVideo(vs::videotest::Make(vs::videotest::Clip::UnknownAvi).c_str()), S_OK);
  EXPECT_EQ(view_->VideoMissingCodec(), "ZZZZ");
  ASSERT_EQ(doc_->SetReferenceVideo(""), S_OK);
  EXPECT_FALSE(view_->VideoStrip().HasVideo());
}

TEST_F(VideoViewTest, TheMainFramesGetterMakesThePreviewBoundToTheView) {
  auto* frame = dynamic_cast<CMainFrame*>(app_->m_pMainWnd);
  ASSERT_NE(frame, nullptr);
  auto* preview = dynamic_cast<VideoPreviewWnd*>(frame->GetVideoPreviewWnd());
  ASSERT_NE(preview, nullptr);
  EXPECT_EQ(frame->GetVideoPreviewWnd(), preview);
  preview->SetView(view_);
  EXPECT_EQ(view_->VideoStrip().Preview(), preview);
  EXPECT_EQ(preview->BoundDocument(), doc_);
  preview->SetView(nullptr);
  EXPECT_EQ(view_->VideoStrip().Preview(), nullptr);
}

TEST_F(VideoViewTest, SAndAMoveTheSelectionsEndByFrameStepsOfTheVideo) {
  // Five seconds of a mono track, the cursor at 0 over its row.
  ComPtr<ITrack> track;
  ASSERT_GE(doc_->GetMultiTrack()->CreateTrack(nullptr, 1, track.ReleaseAndGetAddressOf(), -1), 0);
  vs::editortest::UseStoreFolder();
  std::vector<BYTE> silence(size_t{5} * 44100 * 2, 0);
  ComPtr<IStreamInstance> instance = vs::editortest::MakeInstanceOf(silence, 1, 44100, 16);
  ASSERT_GE(track->InsertClip(vs::editortest::ClipOf(instance.Get()).Get(), 0, 0), 0);
  WaveEditTool* tool = doc_->GetEditTool();
  tool->SyncRowCount();
  tool->SelectChannelRows(0, -1, 0);
  tool->SetSelection(0, 0, 1);
  view_->Invalidate();
  Pump();
  auto press = [&](UINT key) {
    view_->SendMessage(WM_KEYDOWN, key, 1);
    view_->SendMessage(WM_KEYUP, key, 0xC0000001);
    Pump();
    int64_t start = -1, end = -1;
    tool->GetOrderedSelection(&start, &end);
    return std::make_pair(start, end);
  };
  using Range = std::pair<int64_t, int64_t>;
  // Without a video the keys do nothing.
  EXPECT_EQ(press('S'), Range(0, 0));
  const std::string clip = vs::videotest::Make(vs::videotest::Clip::Mpeg4Avi);
  ASSERT_FALSE(clip.empty());
  ASSERT_EQ(doc_->SetReferenceVideo(clip.c_str()), S_OK);
  ASSERT_TRUE(view_->VideoStrip().HasVideo());
  // 25 frames a second: a step of k frames is k x 1764 samples at 44.1 kHz.
  const int64_t step = 1764 * view_->VideoStrip().FrameStep();
  ASSERT_GT(step, 0);
  // Without Shift the cursor moves with the end.
  EXPECT_EQ(press('S'), Range(step, step));
  EXPECT_EQ(press('S'), Range(2 * step, 2 * step));
  // From a step's start A goes to the step before; from inside a step, to its start.
  EXPECT_EQ(press('A'), Range(step, step));
  tool->SetSelection(0, step + 100, 1);
  EXPECT_EQ(press('A'), Range(step, step));
  EXPECT_EQ(press('A'), Range(0, 0));
  EXPECT_EQ(press('A'), Range(0, 0)) << "not below 0";
  ASSERT_EQ(doc_->SetReferenceVideo(""), S_OK);
}

// A video set in Properties shows at once: the reference video is the document's and its track
// takes a place in the view; a sound file is refused with the invalid-video message.
TEST_F(VideoViewTest, AVideoSetInPropertiesShowsItsTrackAtOnceAndASoundFileIsRefused) {
  const std::string clip = vs::videotest::Make(vs::videotest::Clip::Mpeg4Avi);
  const std::string wave = vs::videotest::Make(vs::videotest::Clip::Wave);
  ASSERT_FALSE(clip.empty());
  ASSERT_FALSE(wave.empty());
  auto stripHeight = [&] {
    RECT r{};
    ::GetWindowRect(view_->VideoStrip().m_hWnd, &r);
    return ::IsWindowVisible(view_->VideoStrip().m_hWnd) ? r.bottom - r.top : 0;
  };
  ASSERT_EQ(stripHeight(), 0) << "a new document shows no video track";
  auto apply = [&](const std::string& path) {
    PropertiesDialog dialog;
    dialog.SetView(view_, 0);
    if (!dialog.Create(IDD_PROPERTIES)) return false;
    HWND edit = ::GetDlgItem(dialog.m_hWnd, IDC_PROP_VIDEO);
    ::SetWindowText(edit, path.c_str());
    ::SendMessage(dialog.m_hWnd, WM_COMMAND, MAKEWPARAM(IDC_PROP_APPLY, BN_CLICKED),
                  reinterpret_cast<LPARAM>(::GetDlgItem(dialog.m_hWnd, IDC_PROP_APPLY)));
    Pump();
    dialog.DestroyWindow();
    Pump();
    return true;
  };
  {
    shell_test::BoxRecorder boxes;
    ASSERT_TRUE(apply(clip));
    EXPECT_TRUE(boxes.boxes.empty()) << boxes.boxes.front().text;
  }
  EXPECT_EQ(doc_->GetVideoPath(), clip);
  EXPECT_TRUE(doc_->GetViewOption(1017));
  EXPECT_TRUE(view_->VideoStrip().HasVideo());
  EXPECT_GT(stripHeight(), 0) << "the video track is not in the view";
  {
    shell_test::BoxRecorder boxes;
    ASSERT_TRUE(apply(wave));
    ASSERT_EQ(boxes.boxes.size(), 1u);
    EXPECT_EQ(boxes.boxes[0].text, "Invalid video file: " + wave);
  }
  EXPECT_EQ(doc_->GetVideoPath(), clip) << "the video that was set stays";
  EXPECT_TRUE(view_->VideoStrip().HasVideo());
  EXPECT_GT(stripHeight(), 0);
  ASSERT_EQ(doc_->SetReferenceVideo(""), S_OK);
  EXPECT_EQ(stripHeight(), 0);
}

}  // namespace
