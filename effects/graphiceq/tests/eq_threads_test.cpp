// The three equalizers from the program folder while a second thread writes their parameters as a
// page does during a preview: every run completes with all its frames, and ThreadSanitizer sees
// every shared field guarded.
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <thread>

#include "effects/framework/tests/effect_runs.h"
#include "effects/interfaces/effect_presets.h"
#include "effects/interfaces/fft_eq_params.h"
#include "effects/interfaces/graphic_eq_params.h"
#include "effects/interfaces/param_eq_params.h"

namespace {

using namespace effect_harness;
using vs::com::ComPtr;

constexpr size_t kFrames = 30000;

// Wraps a typed write so that each plug-in can share one table. The interface is queried and
// released on every call, so reference counting also runs against the streaming thread.
template <typename Params>
std::function<void(IUnknown*, int)> Writes(std::function<void(Params*, int)> write) {
  return [write](IUnknown* filter, int i) {
    ComPtr<Params> params;
    if (SUCCEEDED(filter->QueryInterface(vs::com::IidOf<Params>(), reinterpret_cast<void**>(params.ReleaseAndGetAddressOf()))))
      write(params.Get(), i);
    ComPtr<IEffectPresets> presets;
    // Every 50th write, the first included, applies a whole preset, so a full block is replaced
    // among the single-field writes.
    if (i % 50 == 0 && SUCCEEDED(filter->QueryInterface(IID_IEffectPresets, reinterpret_cast<void**>(presets.ReleaseAndGetAddressOf()))))
      presets->ApplyPreset(0);
  };
}

TEST(EqualizerThreads, PagesWriteWhileTheGraphStreams) {
  const struct {
    const char* plugin;
    CLSID clsid;
    std::function<void(IUnknown*, int)> write;
  } cases[] = {
      {"VsFxParamEq", CLSID_ParamEqFilter, Writes<IParametricEqParams>([](IParametricEqParams* p, int i) {
         p->SetGain3(i % 360 - 180);
         p->SetFrequency3(20 + i * 97 % 20000);
         p->SetWidth3(25 + i % 1975);
         p->SetBandMode(i % 4);
         p->SetHighShelfGain(i % 40);
       })},
      {"VsFxGraphicEq", CLSID_GraphicEqFilter, Writes<IGraphicEqParams>([](IGraphicEqParams* p, int i) {
         // Runs from -600 to 199, within the gain range.
         p->SetBandGain7(i % 800 - 600);
         p->SetMasterGain(-(i % 100));
         // Changes mode every 20 writes, so the stream is likely to pass from FIR to IIR and back
         // with frames still queued.
         p->SetFirMode(i / 20 % 2);
       })},
      {"VsFxFftEq", CLSID_FftEqFilter, Writes<IFftEqParams>([](IFftEqParams* p, int i) {
         p->SetLevelMin(-(i % 299));
         p->SetWindowType(i % 6);
         p->SetChannel(i % 6);
         // Steps through 128, 256, 512 and 1024, moving on every 30 writes.
         p->SetFftSize(128 << (i / 30 % 4));
         int v = 0;
         p->GetFftSize(&v);
       })},
  };
  std::vector<int16_t> samples(kFrames * 2);
  // Values from -10000 to 9999. The subtraction wraps in size_t and the cast to int16_t brings it
  // back: i = 0 gives -10000.
  for (size_t i = 0; i < samples.size(); ++i) samples[i] = static_cast<int16_t>((i * 37) % 20000 - 10000);
  for (const auto& c : cases) {
    PluginLibrary plugin(c.plugin);
    ASSERT_TRUE(plugin.Loaded()) << plugin.Path();
    ComPtr<IBaseFilter> filter;
    ASSERT_EQ(plugin.Create(c.clsid, &filter), S_OK);
    std::atomic<bool> done{false};
    // The ASSERT checks come before this thread starts, because returning from the test with it
    // unjoined would end the process.
    std::thread page([&] {
      for (int i = 0; !done; ++i) {
        c.write(filter.Get(), i);
        std::this_thread::yield();
      }
    });
    auto r = effect_runs::RunThrough(filter.Get(), Pcm16(2), BytesOf(samples), 1024);
    // Must be set before the join, since the writing loop has no other end.
    done = true;
    page.join();
    EXPECT_EQ(r.code, EC_COMPLETE) << c.plugin;
    // Two channels of 16 bits make 4 bytes a frame, so 120000 bytes. A frame lost or doubled at a
    // mode change would show here.
    EXPECT_EQ(r.bytes.size(), kFrames * 4) << c.plugin;
  }
}

}  // namespace
