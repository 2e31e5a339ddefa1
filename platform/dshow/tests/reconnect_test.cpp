// A stop that lands while a source's streaming thread reconnects its own pin, from the graph or on
// the filter itself: it must end the reconnect or wait for it, never deadlock with it.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <random>
#include <thread>

#include "dshow/tests/graph_fixture.h"
#include "dshow/tests/transform_filters.h"

namespace vs::dshow::testing {
namespace {

using vs::com::ComPtr;

// Runs `stop` on its own thread. A deadlocked stop cannot be joined or unwound, so past the
// deadline the test process ends as a failure instead of hanging.
class Stopper {
 public:
  explicit Stopper(std::function<HRESULT()> stop) : task_(std::move(stop)), done_(task_.get_future()) {
    std::thread(std::move(task_)).detach();
  }
  HRESULT Within(const char* what, int iteration) {
    if (done_.wait_for(std::chrono::seconds(5)) != std::future_status::ready) {
      std::fprintf(stderr, "deadlock: %s during a reconnect did not return (iteration %d)\n", what, iteration);
      std::fflush(stderr);
      std::_Exit(1);
    }
    return done_.get();
  }

 private:
  std::packaged_task<HRESULT()> task_;
  std::future<HRESULT> done_;
};

class StopDuringReconnect : public GraphFixture, public ::testing::WithParamInterface<bool> {};

TEST_P(StopDuringReconnect, NeverDeadlocks) {
  const bool onTheFilter = GetParam();
  Held<DynamicSource> dynamic;
  Held<TypeRecordingRenderer> recorder;
  ASSERT_EQ(graph->AddFilter(dynamic.Filter(), u"Dynamic"), S_OK);
  ASSERT_EQ(graph->AddFilter(recorder.Filter(), u"Recorder"), S_OK);
  ComPtr<IPin> out, in;
  out.Attach(FirstPin(dynamic.Filter(), PINDIR_OUTPUT));
  in.Attach(FirstPin(recorder.Filter(), PINDIR_INPUT));
  ASSERT_EQ(graph->ConnectDirect(out.Get(), in.Get(), nullptr), S_OK);
  dynamic->stream.before = 1;
  dynamic->stream.after = 1000;

  std::mt19937 random(7);
  std::uniform_int_distribution<int> delayUs(0, 40);
  for (int i = 0; i < 200; ++i) {
    dynamic->stream.reconnecting.Reset();
    dynamic->stream.reconnectResult = E_PENDING;
    // The stopper spins rather than waits, so that it starts within the reconnect and not after.
    const auto delay = std::chrono::microseconds(delayUs(random));
    IBaseFilter* filter = dynamic.Filter();
    IMediaControl* media = control.Get();
    CAMEvent& reconnecting = dynamic->stream.reconnecting;
    Stopper stopper([=, &reconnecting] {
      while (!reconnecting.Check()) std::this_thread::yield();
      const auto until = std::chrono::steady_clock::now() + delay;
      while (std::chrono::steady_clock::now() < until) {
      }
      return onTheFilter ? filter->Stop() : media->Stop();
    });
    ASSERT_EQ(control->Run(), S_OK);
    EXPECT_EQ(stopper.Within(onTheFilter ? "the filter's Stop" : "the graph's Stop", i), S_OK);
    if (onTheFilter) {
      EXPECT_EQ(Stopper([media] { return media->Stop(); }).Within("the graph's Stop", i), S_OK);
    }
    // Whether the reconnect went through or was abandoned, the pins stay connected to each other.
    ComPtr<IPin> peer;
    ASSERT_EQ(out->ConnectedTo(peer.ReleaseAndGetAddressOf()), S_OK) << "iteration " << i;
    EXPECT_EQ(peer.Get(), in.Get());
    const HRESULT reconnect = dynamic->stream.reconnectResult.load();
    EXPECT_TRUE(reconnect == S_OK || reconnect == VFW_E_STATE_CHANGED) << std::hex << reconnect;
  }
}

INSTANTIATE_TEST_SUITE_P(FromTheGraphOrOnTheFilter, StopDuringReconnect, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "OnTheFilter" : "FromTheGraph"; });

}  // namespace
}  // namespace vs::dshow::testing
