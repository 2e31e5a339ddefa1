// The compressor, filter, reverb, delay and modulator from the program folder while a second
// thread writes their parameters as a page does during a preview: every run completes with all its
// frames (and a tail where the effect has one), and ThreadSanitizer sees every shared field guarded.
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <thread>

#include "effects/framework/tests/effect_runs.h"
#include "effects/interfaces/compressor_params.h"
#include "effects/interfaces/delay_params.h"
#include "effects/interfaces/effect_presets.h"
#include "effects/interfaces/filter_params.h"
#include "effects/interfaces/modulator_params.h"
#include "effects/interfaces/reverb_params.h"

namespace {

using namespace effect_harness;
using vs::com::ComPtr;

// Streams the same stereo signal through five effect plugins, one after another, while a second
// thread keeps changing the settings of the running filter. Writes wraps a setter for one typed
// interface as a function on IUnknown, so a single table can drive five unrelated interfaces. For
// each row the test loads the library, creates the filter, starts the writer, streams to the end,
// and stops and joins the writer before it looks at the result.
constexpr size_t kFrames = 22050;

template <typename Params>
std::function<void(IUnknown*, int)> Writes(std::function<void(Params*, int)> write) {
  return [write](IUnknown* filter, int i) {
    ComPtr<Params> params;
    // The interface is queried anew on every call and released when the call returns. A filter
    // that lacks it is skipped without failing the test.
    if (SUCCEEDED(filter->QueryInterface(vs::com::IidOf<Params>(), reinterpret_cast<void**>(params.ReleaseAndGetAddressOf())))) write(params.Get(), i);
    ComPtr<IEffectPresets> presets;
    // Every 50th write also applies a preset, cycling through three: 0 at i = 0, 1 at 50, 2 at 100
    // and 0 again at 150.
    if (i % 50 == 0 && SUCCEEDED(filter->QueryInterface(IID_IEffectPresets, reinterpret_cast<void**>(presets.ReleaseAndGetAddressOf()))))
      presets->ApplyPreset(i / 50 % 3);
  };
}

TEST(DynamicsPluginThreads, PagesWriteWhileTheGraphStreams) {
  const struct {
    const char* plugin;
    CLSID clsid;
    std::function<void(IUnknown*, int)> write;
    // With a tail the output may be longer than the input; without one it must match it to the
    // byte.
    bool tail;
  } cases[] = {
      {"VsFxCompressor", CLSID_CompressorFilter, Writes<ICompressorParams>([](ICompressorParams* p, int i) {
         p->SetThreshold(-(i % 60));
         p->SetRatio(1 + i % 20);
         p->SetAttack(i % 100);
         p->SetRelease(i % 700);
         double gain = 0;
         p->GetGain(&gain);
       }),
       false},
      {"VsFxFilter", CLSID_FilterEffect, Writes<IFilterParams>([](IFilterParams* p, int i) {
         p->SetCutoff(20 + i * 97 % 20000);
         p->SetType(i % 2);
         // Halving i first makes type and slope pass through all four pairs in four writes, where
         // i % 2 for both would only give two.
         p->SetSlope(i / 2 % 2);
       }),
       false},
      {"VsFxReverb", CLSID_ReverbFilter, Writes<IReverbParams>([](IReverbParams* p, int i) {
         p->SetReflectionType(i % 4);
         p->SetSpread(i % 11);
         p->SetReverbLength(i * 13 % 800);
         p->SetEqLow(i % 240);
       }),
       true},
      {"VsFxDelay", CLSID_DelayFilter, Writes<IDelayParams>([](IDelayParams* p, int i) {
         p->SetTapCount(1 + i % 5);
         p->SetTapInterval(1 + i * 7 % 300);
         p->SetTapLevel1(static_cast<float>(i % 100));
       }),
       true},
      {"VsFxModulator", CLSID_ModulatorFilter, Writes<IModulatorParams>([](IModulatorParams* p, int i) {
         p->SetModulatorType(i % 3);
         p->SetModulationFrequency(i * 31 % 10000);
         p->SetModulatorWave(i % 4);
       }),
       false},
  };
  std::vector<int16_t> samples(kFrames * 2);
  // A ramp from -10000 that wraps before 10000, the same for each plugin.
  for (size_t i = 0; i < samples.size(); ++i) samples[i] = static_cast<int16_t>((i * 37) % 20000 - 10000);
  for (const auto& c : cases) {
    // Declared before the filter, so the filter is released before the library object is
    // destroyed.
    PluginLibrary plugin(c.plugin);
    ASSERT_TRUE(plugin.Loaded()) << plugin.Path();
    ComPtr<IBaseFilter> filter;
    ASSERT_EQ(plugin.Create(c.clsid, &filter), S_OK);
    std::atomic<bool> done{false};
    std::thread page([&] {
      for (int i = 0; !done; ++i) {
        // The thread borrows the raw pointer; the join below keeps the filter alive for as long as
        // it is used.
        c.write(filter.Get(), i);
        std::this_thread::yield();
      }
    });
    auto r = effect_runs::RunThrough(filter.Get(), Pcm16(2), BytesOf(samples), 1024);
    // Has to come before the join, since the writer loops until it sees the flag.
    done = true;
    page.join();
    EXPECT_EQ(r.code, EC_COMPLETE) << c.plugin;
    if (c.tail) {
      EXPECT_GE(r.bytes.size(), kFrames * 4) << c.plugin;
    } else {
      // Two channels of 2 bytes make 4 bytes a frame, so 22050 frames are 88200 bytes.
      EXPECT_EQ(r.bytes.size(), kFrames * 4) << c.plugin;
    }
  }
}

}  // namespace
