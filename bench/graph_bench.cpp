// The filter graph's own cost: a source, three in-place transforms and a renderer passing 16-bit
// stereo PCM in 64 KiB samples without a clock. The filters touch no data, so what is measured is
// the framework: allocation, delivery, the state checks on every pin.
#include <benchmark/benchmark.h>

#include "com/activation.h"
#include "com/apartment.h"
#include "com/com_ptr.h"
#include "dshow/tests/transform_filters.h"

namespace {

using namespace vs::dshow::testing;
using vs::com::ComPtr;

HRESULT Link(IGraphBuilder* graph, IBaseFilter* from, IBaseFilter* to) {
  ComPtr<IPin> out, in;
  out.Attach(FirstPin(from, PINDIR_OUTPUT));
  in.Attach(FirstPin(to, PINDIR_INPUT));
  return graph->ConnectDirect(out.Get(), in.Get(), nullptr);
}

void BM_SourceThreeInPlaceRenderer(benchmark::State& state) {
  CoInitialize(nullptr);
  constexpr LONG kSampleBytes = 64 * 1024;
  const int64_t frames = state.range(0) * 1024 * 1024 / 4;
  {
    ComPtr<IGraphBuilder> graph;
    CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_IGraphBuilder, graph.ReleaseAndGetVoidAddressOf());
    ComPtr<IMediaControl> control;
    ComPtr<IMediaEvent> events;
    graph.As(&control);
    graph.As(&events);
    Held<PcmSource> source;
    Held<AddTransform> a(int16_t(0)), b(int16_t(0)), c(int16_t(0));
    Held<CapturingRenderer> renderer;
    source->stream->sampleBytes = kSampleBytes;
    source->stream->writeSignal = false;
    source->stream->SetFrames(frames);
    renderer->keep = false;
    IBaseFilter* chain[] = {source.Filter(), a.Filter(), b.Filter(), c.Filter(), renderer.Filter()};
    for (IBaseFilter* f : chain) graph->AddFilter(f, nullptr);
    for (int i = 0; i + 1 < 5; ++i) {
      if (FAILED(Link(graph.Get(), chain[i], chain[i + 1]))) {
        state.SkipWithError("connection failed");
        return;
      }
    }
    for (auto _ : state) {
      control->Run();
      LONG code = 0;
      events->WaitForCompletion(60000, &code);
      control->Stop();
      if (code != EC_COMPLETE) state.SkipWithError("the run did not complete");
    }
    state.SetBytesProcessed(state.iterations() * frames * 4);
    state.counters["samples"] = benchmark::Counter(static_cast<double>(state.iterations() * frames * 4 / kSampleBytes),
                                                   benchmark::Counter::kIsRate);
  }
  CoUninitialize();
}
BENCHMARK(BM_SourceThreeInPlaceRenderer)->Arg(256)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
