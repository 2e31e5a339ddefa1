// The control surface's input: 10,000 queued fader messages for four faders, in the window queue
// of a hidden window, drained by the dispatch with its coalescing. Reports the dispatches made and
// the ms to drain. There is no peer tool.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>

#include "editor/shell/controller_dispatch.h"
#include "ui/ui_start.h"
#include "user/windows.h"

namespace {

using Clock = std::chrono::steady_clock;

// Four strips whose faders only count what they take.
class Strips : public ControllerTargets, public MidiInputQueue {
 public:
  explicit Strips(HWND window) : window_(window) {}
  // Counts gain updates that reach a strip. Strips is made anew for each iteration, so it starts
  // from zero each time.
  size_t applied = 0;
  // The fixed answers here and below describe an idle editor with a document open and a controller
  // attached; the transport, lamp and selection calls do nothing.
  bool InModalState() override { return false; }
  bool DocumentReady() override { return true; }
  bool InputOpen() override { return true; }
  bool HasController() override { return true; }
  void Stop() override {}
  void WindWhileHeld(int, int) override {}
  bool IsRecording() override { return false; }
  bool IsPaused() override { return false; }
  bool IsPlaying() override { return false; }
  HRESULT TogglePause() override { return S_OK; }
  HRESULT Play() override { return S_OK; }
  HRESULT StartRecording() override { return S_OK; }
  void SendLamp(int, bool) override {}
  void ReportError(HRESULT) override {}
  // Matches the four fader numbers the burst cycles through.
  int StripCount() override { return 4; }
  bool DocumentBusy() override { return false; }
  bool TrackFlag(int, DWORD) override { return false; }
  void SetTrackMute(int, bool) override {}
  void SetTrackRecord(int, bool) override {}
  bool TrackSelected(int) override { return false; }
  int SelectedChannelRows() override { return 0; }
  int TrackChannels(int) override { return 2; }
  void SelectTrack(int, bool) override {}
  void SetRecordLevel(int) override {}
  void SetMasterLevel(int) override {}
  void SetFaderGain(int, float gain) override {
    benchmark::DoNotOptimize(gain);
    ++applied;
  }
  void ExtendSelectionByKey(int) override {}
  void OnControllerStateChanged() override {}

  // Empties the queue of MIDI data in arrival order and leaves other messages alone. What is taken
  // is gone from the queue, so a message not handled has to go back through Post.
  std::vector<Message> TakeAll() override {
    std::vector<Message> all;
    MSG msg;
    while (PeekMessage(&msg, window_, MM_MIM_DATA, MM_MIM_DATA, PM_REMOVE)) all.push_back({msg.wParam, static_cast<DWORD>(msg.lParam)});
    return all;
  }
  // Packs the fields the way TakeAll unpacks them; the message joins the end of the queue.
  void Post(const Message& m) override { PostMessage(window_, MM_MIM_DATA, m.device, static_cast<LPARAM>(m.data)); }

 private:
  HWND window_;
};

void BM_FaderBurstDrain(benchmark::State& state) {
  // Both variables are set ahead of StartUi because Qt picks its platform plugin when the
  // application starts.
  setenv("QT_QPA_PLATFORM", "offscreen", 1);
  setenv("VS_AUDIO", "null", 1);
  if (!vs::ui::StartUi()) {
    state.SkipWithError("no UI");
    return;
  }
  // Created without WS_VISIBLE; it serves as the address the messages are queued under.
  HWND window = CreateWindowEx(0, "STATIC", "", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
  const DWORD faders[4] = {0x40, 0x41, 0x42, 0x43};
  double total = 0;
  size_t dispatches = 0, applied = 0;
  for (auto _ : state) {
    MidiPort port;
    Strips strips(window);
    // strips is passed both as the targets and as the queue, and is declared earlier so that it
    // outlives the dispatch.
    ControllerDispatch dispatch(port, strips, strips);
    // Each message is a control change packed as status, controller and value from the low byte
    // up: i = 5 gives 0x0541BF, controller 0x41 at value 5. Each fader gets 2,500 of them.
    for (int i = 0; i < 10000; ++i)
      PostMessage(window, MM_MIM_DATA, 1, static_cast<LPARAM>(0xBF | faders[i % 4] << 8 | DWORD(i % 128) << 16));
    const auto start = Clock::now();
    MSG msg;
    // A call can take further messages through TakeAll, so this loop may turn far fewer than
    // 10,000 times.
    while (PeekMessage(&msg, window, MM_MIM_DATA, MM_MIM_DATA, PM_REMOVE))
      dispatch.OnMidiData(msg.wParam, static_cast<DWORD>(msg.lParam));
    // Covers the drain alone, while the time the library reports for an iteration also includes
    // posting the burst.
    total += std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    dispatches += dispatch.Dispatches();
    applied += strips.applied;
  }
  const double runs = static_cast<double>(state.iterations());
  state.counters["drain_ms"] = total / runs;
  state.counters["dispatches"] = static_cast<double>(dispatches) / runs;
  state.counters["fader_updates"] = static_cast<double>(applied) / runs;
  DestroyWindow(window);
  vs::ui::StopUi();
}
BENCHMARK(BM_FaderBurstDrain)->Unit(benchmark::kMillisecond)->Iterations(20);

}  // namespace

BENCHMARK_MAIN();
