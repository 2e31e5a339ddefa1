// The video strip's worker follows a playing engine sound controller on the null device: it posts
// the play position to the strip with at most one post outstanding, and touches no window itself.
#include <chrono>
#include <string>
#include <thread>

#include "app_test_support.h"
#include "com/com_ptr.h"
#include "editor/document/testing/test_document.h"
#include "editor/view/video_track_strip.h"
#include "engine/devices/device_exports.h"
#include "engine/devices/sound_ctrl_interfaces.h"
#include "kernel/debug.h"
#include "video_test_files.h"

using vs::com::ComPtr;

namespace {

class Axis : public VideoStripHost {
 public:
  double PixelsToTime(int64_t pixels) override { return static_cast<double>(pixels) * 50; }
  double TimeToPixel(double time) override { return time / 50; }
  int64_t ScrollOriginPixels() override { return 0; }
  RECT TrackPaneInStrip() override { return RECT{0, 0, 600, 50}; }
  DWORD SampleRate() override { return 44100; }
};

class VideoWorkerTest : public shell_test::AppTest {
 protected:
  void SetUp() override {
    setenv("VS_AUDIO", "null-fast", 1);
    AppTest::SetUp();
    previous_ = vs::kernel::SetDebugOutputHook([this](std::string_view text) {
      std::lock_guard<std::mutex> l(linesLock_);
      lines_.append(text);
    });
    ASSERT_TRUE(parent_.CreateEx(0, nullptr, "", WS_POPUP | WS_VISIBLE, CRect(10, 10, 610, 60), nullptr, 0));
    strip_ = std::make_unique<VideoTrackStrip>();
    strip_->SetHost(&axis_);
    ASSERT_TRUE(strip_->CreateEx(0, nullptr, "", WS_CHILD | WS_VISIBLE, CRect(0, 0, 600, 50), &parent_, 102));
    const std::string clip = vs::videotest::Make(vs::videotest::Clip::Mpeg4Avi);
    ASSERT_FALSE(clip.empty());
    ASSERT_TRUE(strip_->OpenVideo(clip.c_str()));
    shell_test::Pump();
  }
  void TearDown() override {
    strip_.reset();
    if (parent_.m_hWnd) parent_.DestroyWindow();
    vs::kernel::SetDebugOutputHook(previous_);
    AppTest::TearDown();
    unsetenv("VS_AUDIO");
  }
  std::string Lines() {
    std::lock_guard<std::mutex> l(linesLock_);
    return lines_;
  }

  Axis axis_;
  CWnd parent_;
  std::unique_ptr<VideoTrackStrip> strip_;
  vs::kernel::DebugOutputHook previous_;
  std::mutex linesLock_;
  std::string lines_;
};

TEST_F(VideoWorkerTest, FollowsAPlayingControllerWithOnePostAtATime) {
  vs::editortest::UseStoreFolder();
  vs::editortest::TestDocument doc;
  ComPtr<ITrack> track;
  ASSERT_GE(doc.GetMultiTrack()->CreateTrack(nullptr, 2, track.ReleaseAndGetAddressOf(), -1), 0);
  // Long enough that playback outlasts the worker's first steps however fast the device runs.
  ASSERT_GE(track->InsertClip(vs::editortest::ClipOf(vs::editortest::MakeInstance(44100 * 120).Get()).Get(), 0, 0), 0);
  doc.SelectTrack(0, 1);
  ComPtr<ISoundCtrl> controller;
  ASSERT_EQ(VnCreateSoundCtrl(IID_ISoundCtrl, controller.ReleaseAndGetVoidAddressOf(), CLSID_SoundCtrlMaster), S_OK);
  ComPtr<ISoundCtrlDevices> devices;
  ASSERT_EQ(controller.As(&devices), S_OK);
  ASSERT_EQ(devices->SetDevices(doc.GetMultiTrack(), 1), S_OK);
  ASSERT_EQ(controller->Start(0), S_OK);
  LONG state = 0;
  controller->GetState(&state);
  ASSERT_EQ(state, kCtrlRunning);

  strip_->NotifyPlayStarted(controller.Get());
  // Without the strip taking its messages, one post stays outstanding and no second one follows.
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (strip_->PendingPosts() == 0 && std::chrono::steady_clock::now() < end) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  ASSERT_EQ(strip_->PendingPosts(), 1);
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_EQ(strip_->PendingPosts(), 1);
  // Taken, the position reaches the strip and the worker posts again.
  shell_test::Pump();
  EXPECT_LE(strip_->PendingPosts(), 1);
  EXPECT_GT(strip_->CurrentPosition(), 0);
  double last = strip_->CurrentPosition();
  int moves = 0;
  while (moves < 3 && std::chrono::steady_clock::now() < end) {
    controller->GetState(&state);
    if (state != kCtrlRunning) break;
    shell_test::Pump();
    EXPECT_LE(strip_->PendingPosts(), 1);
    if (strip_->CurrentPosition() != last) {
      last = strip_->CurrentPosition();
      ++moves;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_GT(moves, 0);
  ASSERT_EQ(controller->Stop(), S_OK);
  // Stopped, the worker goes idle and posts nothing more.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  shell_test::Pump();
  EXPECT_EQ(strip_->PendingPosts(), 0);
  EXPECT_EQ(Lines().find("off the GUI thread"), std::string::npos) << Lines();
}

// Without a controller there is nothing to follow: nothing is posted.
TEST_F(VideoWorkerTest, WithoutAControllerNothingIsPosted) {
  strip_->NotifyPlayStarted(nullptr);
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_EQ(strip_->PendingPosts(), 0);
  shell_test::Pump();
  EXPECT_EQ(strip_->CurrentPosition(), 0);
}

}  // namespace
