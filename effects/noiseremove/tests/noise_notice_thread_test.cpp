// The channel notice of the noise removal when another thread starts the graph: the GUI thread
// shows it while it pumps, and its Cancel fails the start on the starting thread.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QTimer>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <thread>

#include "effects/framework/tests/effect_harness.h"
#include "effects/interfaces/effect_presets.h"
#include "effects/interfaces/noise_learn_params.h"
#include "effects/interfaces/noise_profile.h"
#include "effects/interfaces/noise_removal_params.h"
#include "effects/spectral/tests/spectral_signals.h"
#include "testing/test_support.h"
#include "ui/ui_start.h"
#include "ui/window_functions.h"
#include "ui/controls.h"
#include "user/messages.h"
#include "user/ui_forwarders.h"

namespace {

namespace fs = std::filesystem;
using namespace effect_harness;
using vs::com::ComPtr;

// Runs a short noise stream through one plug-in's filter into a sink. The result of the run is
// returned and not checked here, because one caller needs success and the other a failure.
HRESULT RunThrough(PluginLibrary& lib, REFCLSID clsid, const std::string& work, int channels) {
  EffectGraph graph;
  Owned<HarnessSource> source;
  Owned<CapturingSink> sink;
  source->format = Pcm16(static_cast<WORD>(channels));
  std::vector<std::vector<float>> parts(static_cast<size_t>(channels), spectral_test::WhiteNoise(22050, 0.01, 3));
  source->data = spectral_test::EncodeChannels(parts, 16);
  ComPtr<IBaseFilter> filter;
  EXPECT_EQ(lib.Create(clsid, &filter), S_OK);
  ComPtr<INoiseProfile> profile;
  EXPECT_EQ(filter.As(&profile), S_OK);
  // Both runs get the same folder, which is how the removal finds the profile the learning wrote.
  profile->SetFolder(work.c_str());
  EXPECT_EQ(graph.Chain({source.Filter(), filter.Get(), sink.Filter()}), S_OK);
  LONG code = 0;
  const HRESULT hr = graph.RunToEnd(&code);
  graph.Stop();
  return hr;
}

TEST(NoiseNoticeThread, TheChannelNoticeIsAnsweredOnTheGuiThread) {
  ASSERT_TRUE(vs::ui::StartUi());
  PluginLibrary learn("VsFxNoiseLearn"), remove("VsFxNoiseRemove");
  const std::string work = fs::absolute(vs::testing::TestPath("work")).string();
  // A profile left by an earlier run must not stand in for the one learnt here.
  fs::remove_all(work);
  fs::create_directories(work);
  // A stereo profile; the learning asks nothing.
  ASSERT_EQ(RunThrough(learn, CLSID_NoiseLearnFilter, work, 2), S_OK);

  // These two are written on the starting thread and read on this one; the plain flags below are
  // touched on this thread alone.
  std::atomic<bool> done{false};
  std::atomic<HRESULT> result{S_OK};
  bool pressed = false;
  bool onGui = false;
  QTimer presser;
  presser.setInterval(5);
  QObject::connect(&presser, &QTimer::timeout, [&] {
    HWND box = GetActiveWindow();
    if (pressed || !box) return;
    // Set before the message is sent, so that a further tick of the timer cannot press Cancel
    // twice.
    pressed = true;
    onGui = vs::ui::IsGuiThread();
    SendMessage(box, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), 0);
  });
  presser.start();
  std::thread starter([&] {
    // A mono stream against the stereo profile has the same rate but another channel count, which
    // brings up the question with a Cancel button.
    result = RunThrough(remove, CLSID_NoiseRemovalFilter, work, 1);
    // Stored after the result, so whoever sees it true also sees the final result.
    done = true;
  });
  // The GUI thread pumps while it waits, as the editor does for its worker.
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  // The deadline turns a notice that nobody answers into a test failure instead of an endless
  // wait.
  while (!done.load() && std::chrono::steady_clock::now() < until) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ASSERT_TRUE(done.load()) << "the notice was never answered";
  starter.join();
  presser.stop();
  EXPECT_TRUE(pressed);
  EXPECT_TRUE(onGui);
  EXPECT_TRUE(FAILED(result.load()));
  vs::ui::StopUi();
}

}  // namespace
