// The audio renderers' reference clock against the wall clock: ten seconds of 16-bit stereo PCM
// played in real time to the null device, the renderer being the graph's clock. Reported in
// milliseconds: the drift at the end of the stream (clock time passed minus wall time passed, from
// the run to the completion) and the largest drift seen at the looks in between.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstdlib>

#include "com/activation.h"
#include "com/apartment.h"
#include "com/com_ptr.h"
#include "dshow/audio_renderer.h"
#include "dshow/tests/test_filters.h"

namespace {

using namespace vs::dshow::testing;
using vs::com::ComPtr;
using Wall = std::chrono::steady_clock;

void PlayTenSeconds(benchmark::State& state, REFCLSID clsid) {
  setenv("VS_AUDIO", "null", 1);
  CoInitialize(nullptr);
  {
    for (auto _ : state) {
      ComPtr<IGraphBuilder> graph;
      CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_IGraphBuilder, graph.ReleaseAndGetVoidAddressOf());
      ComPtr<IBaseFilter> renderer;
      if (FAILED(CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter, renderer.ReleaseAndGetVoidAddressOf()))) {
        state.SkipWithError("no renderer");
        break;
      }
      Held<PcmSource> source;
      source->stream->SetFrames(44100 * 10);
      source->stream->writeSignal = false;
      graph->AddFilter(source.Filter(), u"Source");
      graph->AddFilter(renderer.Get(), u"Renderer");
      ComPtr<IPin> out, in;
      out.Attach(FirstPin(source.Filter(), PINDIR_OUTPUT));
      in.Attach(FirstPin(renderer.Get(), PINDIR_INPUT));
      if (FAILED(graph->ConnectDirect(out.Get(), in.Get(), nullptr))) {
        state.SkipWithError("connection failed");
        break;
      }
      ComPtr<IMediaControl> control;
      ComPtr<IMediaEvent> events;
      ComPtr<IReferenceClock> clock;
      graph.As(&control);
      graph.As(&events);
      renderer.As(&clock);

      REFERENCE_TIME clock0 = 0, clockNow = 0;
      clock->GetTime(&clock0);
      const Wall::time_point wall0 = Wall::now();
      auto driftMs = [&] {
        clock->GetTime(&clockNow);
        const double wall = std::chrono::duration<double, std::milli>(Wall::now() - wall0).count();
        return static_cast<double>(clockNow - clock0) / 10000.0 - wall;
      };
      control->Run();
      double worst = 0;
      LONG code = 0;
      while (events->WaitForCompletion(250, &code) == E_ABORT) worst = std::fmax(worst, std::fabs(driftMs()));
      const double end = driftMs();
      worst = std::fmax(worst, std::fabs(end));
      control->Stop();
      if (code != EC_COMPLETE) state.SkipWithError("the run did not complete");
      state.counters["drift_ms"] = end;
      state.counters["max_drift_ms"] = worst;
    }
  }
  CoUninitialize();
}

void BM_DirectSoundRendererClockDrift(benchmark::State& state) { PlayTenSeconds(state, CLSID_DSoundRender); }
void BM_WaveOutRendererClockDrift(benchmark::State& state) { PlayTenSeconds(state, CLSID_AudioRender); }

BENCHMARK(BM_DirectSoundRendererClockDrift)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_WaveOutRendererClockDrift)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
