// The effect chain's apply (job 2) on a 10-minute 44.1 kHz stereo 16-bit track (VS_CHAIN_BENCH_SECONDS
// sets another length), on one core: four effects in one graph, the program's gain at 50 %, the DC
// offset set by hand, the test VST gain at half and the test DMO (which halves), beside sox with the
// same chain (`gain -6 dcshift vol 0.5 vol 0.5`) on the same file in the same run. Each apply is
// undone untimed.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "bench/bench_support.h"
#include "bench/document_bench.h"
#include "com/activation.h"
#include "dshow/dmo.h"
#include "dshow/dmo_wrapper.h"
#include "dshow/tests/registered_ids.h"
#include "editor/document/qn_multitrack_doc.h"
#include "editor/effecthost/effect_table.h"
#include "editor/effecthost/graph_worker.h"
#include "editor/effecthost/vst_plugin.h"
#include "editor/kit/program_dll.h"
#include "effects/interfaces/dc_offset_params.h"
#include "effects/interfaces/gain_params.h"
#include "kernel/modules.h"

namespace {

using vs::com::ComPtr;

// Times one set of four processing steps twice, through a GraphWorker on an open document and
// through a sox command, and sets the two mean times side by side. Files() makes the input and
// TheProgram() opens it as a document, each on first use. The benchmarks leave their mean seconds
// in these two variables, and main prints the comparison only when both are above zero, so a
// benchmark that was filtered out or skipped at its start drops that line.
double gChain = 0, gSox = 0;

const document_bench::ToneFolder& Files() {
  static const document_bench::ToneFolder files =
      document_bench::MakeToneFolder("VS_CHAIN_BENCH_SECONDS", 600, "vs_effect_chain_bench", 5.2);
  return files;
}

// Members are built in declaration order, so keep it: the start with its registry path comes
// first, then the program, then the document that the program opens.
struct Program {
  // A registry of its own, where the test DMO is registered.
  document_bench::PinnedStart start{VS_BIN_DIR, Files().folder + "/registry"};
  document_bench::DocumentProgram program{Files(), VS_BIN_DIR};
  std::unique_ptr<CQnMultiTrackDoc> document = program.Open(Files());
};

// Made on demand and not deleted; main resets only the document.
Program* gProgram = nullptr;

Program& TheProgram() {
  if (!gProgram) gProgram = new Program;
  return *gProgram;
}

// Looks the class up in the effect table and creates it from the DLL that row names. A row that
// fails to create doesn't end the search; null means no row worked.
ComPtr<IBaseFilter> OwnEffect(const CLSID& clsid) {
  for (int row = 0; row < EffectTable::GetCount(); ++row) {
    const EffectTableEntry* entry = EffectTable::GetEntry(row);
    ComPtr<IBaseFilter> filter;
    if (entry->clsid == clsid &&
        CreateProgramDllObject(entry->dll, entry->clsid, IID_IBaseFilter, filter.ReleaseAndGetVoidAddressOf()) >= 0) {
      return filter;
    }
  }
  return nullptr;
}

// The DMO wrapper around the test library's DMO (which halves 16-bit PCM), once the test library has registered it.
ComPtr<IBaseFilter> TestDmo() {
  static HMODULE library = LoadLibraryA(VS_TEST_DIR "/VsTestGraphRegistered.so");
  auto registerServer =
      library ? reinterpret_cast<HRESULT (*)()>(reinterpret_cast<void*>(GetProcAddress(library, "DllRegisterServer"))) : nullptr;
  ComPtr<IBaseFilter> filter;
  ComPtr<IDMOWrapperFilter> wrapper;
  // The order matters, as each step needs the one before: the DMO must be registered before Init
  // can find it by its CLSID, and a filter must exist before it is asked for the wrapper
  // interface.
  if (!registerServer || registerServer() < 0 ||
      CoCreateInstance(CLSID_DMOWrapperFilter, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter,
                       filter.ReleaseAndGetVoidAddressOf()) < 0 ||
      filter->QueryInterface(IID_IDMOWrapperFilter, wrapper.ReleaseAndGetVoidAddressOf()) < 0 ||
      wrapper->Init(vs::dshow::testing::CLSID_TestGainDmo, DMOCATEGORY_AUDIO_EFFECT) < 0) {
    return nullptr;
  }
  return filter;
}

void Chain(benchmark::State& state) {
  if (!Files().skipped.empty()) return state.SkipWithError(Files().skipped.c_str());
  CQnMultiTrackDoc* doc = TheProgram().document.get();
  if (!doc) return state.SkipWithError("the input could not be opened");
  document_bench::SelectFirstTrack(doc);

  ComPtr<IBaseFilter> gain = OwnEffect(CLSID_GainFilter), dc = OwnEffect(CLSID_DcOffsetFilter), dmo = TestDmo();
  ComPtr<IGainParams> gainParams;
  ComPtr<IDcOffsetParams> dcParams;
  if (!gain || gain.As(&gainParams) < 0 || !dc || dc.As(&dcParams) < 0) return state.SkipWithError("no own effects");
  if (!dmo) return state.SkipWithError("no test DMO");
  // Half is 20 * log10(0.5) = -6.02 dB, which sox's `gain -6` matches closely.
  gainParams->SetGain(50.0f);
  dcParams->SetMode(1);  // by hand
  dcParams->SetOffset(1000);
  std::shared_ptr<VstPlugin> plugin;
  if (VstPlugin::Load(VS_TEST_DIR "/VsTestVst_gain.so", VS_TEST_DIR, &plugin, nullptr) < 0)
    return state.SkipWithError("no test VST plug-in");
  plugin->Open();
  plugin->SetParameter(0, 0.25f);  // half gain
  plugin->SetParameter(1, 0.5f);   // no offset

  GraphWorker worker(nullptr);
  // The effects go in as sox's command lists them. A sample of 16000 becomes 8000, then 9000 with
  // the offset, then 4500 and 2250. With the offset last it would end at 3000, so the order is
  // part of the comparison.
  if (worker.Start() < 0 || worker.SetMultiTrack(doc->GetMultiTrack()) < 0 || worker.AddEffectFilter(gain.Get(), 0) < 0 ||
      worker.AddEffectFilter(dc.Get(), 0) < 0 || worker.AddVstEffect(plugin) < 0 || worker.AddEffectFilter(dmo.Get(), 0) < 0) {
    return state.SkipWithError("the worker could not be set up");
  }
  worker.SetDocument(doc);
  // This is the history that the loop's Undo works on.
  worker.SetEditHistory(doc->GetHistory());
  double total = 0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    worker.SendRenderTracks(nullptr);
    // SendRenderTracks only hands over the job, so the clock must run until the worker is ready
    // again.
    worker.WaitReady();
    total += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // Success codes other than S_OK count as failures too.
    if (worker.Result() != S_OK) {
      std::fprintf(stderr, "apply result 0x%08x\n", static_cast<unsigned>(worker.Result()));
      state.SkipWithError("the apply failed");
      break;
    }
    state.PauseTiming();
    // Without this the second pass would start from audio that already went through the chain.
    doc->GetHistory()->Undo();
    state.ResumeTiming();
  }
  worker.Stop();
  // Mean seconds per apply; a 600 s track applied in 2 s gives 300 times real time.
  gChain = total / static_cast<double>(state.iterations());
  state.counters["x_realtime"] = Files().seconds / gChain;
}

// 1000 of 32768 is the DC offset's level.
void Sox(benchmark::State& state) {
  if (!Files().skipped.empty()) return state.SkipWithError(Files().skipped.c_str());
  // taskset holds sox to the one core that Cpu() names, and -D turns off its dither. The output
  // lands in the folder that main removes.
  const std::string command = "taskset -c " + std::to_string(bench_support::Cpu()) + " sox -D " + Files().input + " " +
                              Files().folder + "/out.wav gain -6 dcshift 0.0305 vol 0.5 vol 0.5";
  gSox = bench_support::TimeRuns(state, [&] { return bench_support::RunQuiet(command); }, "the peer failed");
  state.counters["x_realtime"] = Files().seconds / gSox;
}

// Wall time is needed here: the work runs outside the benchmark's own thread, whose CPU time would
// miss it.
BENCHMARK(Chain)->Name("chain/FourEffectsOnePass")->Unit(benchmark::kMillisecond)->Iterations(2)->UseRealTime();
BENCHMARK(Sox)->Name("chain/SoxGainDcshiftVolVol")->Unit(benchmark::kMillisecond)->Iterations(2)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  // The last figure is sox's time over ours: 3 s against 2 s prints 1.50, so above 1 the chain is
  // faster.
  if (gChain > 0 && gSox > 0) {
    const double seconds = Files().seconds;
    std::printf("chain of four effects, one pass: %.1fx real time against sox's %.1fx (%.2f of its speed)\n",
                seconds / gChain, seconds / gSox, gSox / gChain);
  }
  // The document goes before the folder that holds its input is removed. The pointer is null when
  // Chain didn't get as far as opening the program.
  if (gProgram) gProgram->document.reset();
  benchmark::Shutdown();
  std::filesystem::remove_all(Files().folder);
  return 0;
}
