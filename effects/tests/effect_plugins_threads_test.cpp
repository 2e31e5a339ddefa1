// The level, channel and sample type plug-ins from the program folder while a second thread
// writes their parameters through the calls their pages make, as a page does during a preview:
// every run completes with all its frames, and ThreadSanitizer sees every shared field guarded.
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <thread>

#include "effects/framework/tests/effect_runs.h"
#include "effects/interfaces/dc_offset_params.h"
#include "effects/interfaces/lofi_params.h"
#include "effects/interfaces/mono_to_stereo_params.h"
#include "effects/interfaces/normalize_params.h"
#include "effects/interfaces/sample_type_params.h"
#include "effects/interfaces/smoothing_params.h"
#include "effects/interfaces/stereo_to_mono_params.h"

namespace {

using namespace effect_harness;
using vs::com::ComPtr;

struct Case {
  const char* plugin;
  CLSID clsid;
  // The page's writes, the i-th time round.
  std::function<void(IUnknown*, int)> write;
  // Exact size, so a lost or repeated frame fails the case: 44100 stereo 16-bit frames make 176400
  // bytes, the smoothing case expects 20 frames fewer, and the mono case half.
  size_t outputBytes;  // of the input below
};

constexpr size_t kFrames = 44100;

// Wraps a write on a typed interface so that different interfaces fit one table. The interface is
// queried anew each round and released after it; if the query fails, that round writes nothing.
template <typename Params>
std::function<void(IUnknown*, int)> Writes(std::function<void(Params*, int)> write) {
  return [write](IUnknown* filter, int i) {
    ComPtr<Params> params;
    if (SUCCEEDED(filter->QueryInterface(vs::com::IidOf<Params>(), reinterpret_cast<void**>(params.ReleaseAndGetAddressOf())))) write(params.Get(), i);
  };
}

TEST(EffectPluginThreads, PagesWriteWhileTheGraphStreams) {
  const Case cases[] = {
      {"VsFxDcOffset", CLSID_DcOffsetFilter, Writes<IDcOffsetParams>([](IDcOffsetParams* p, int i) {
         p->SetMode(1);
         // Cycles through -100 to 99; i = 250 gives -50.
         p->SetOffset(i % 200 - 100);
         short bits = 0;
         p->GetBitsPerSample(&bits);
       }),
       kFrames * 4},
      {"VsFxNormalize", CLSID_NormalizeFilter, Writes<INormalizeParams>([](INormalizeParams* p, int i) { p->SetLevel(i % 100); }), kFrames * 4},
      {"VsFxSmoothing", CLSID_SmoothingFilter, Writes<ISmoothingParams>([](ISmoothingParams* p, int i) { p->SetStrength(i % 10 + 1); }),
       (kFrames - 20) * 4},
      {"VsFxLoFi", CLSID_LoFiFilter, Writes<ILoFiParams>([](ILoFiParams* p, int i) {
         p->SetAmount(i % 16 + 1);
         p->SetType(i % 3);
         p->SetReduceBits(i % 2);
       }),
       kFrames * 4},
      {"VsFxMonoToStereo", CLSID_MonoToStereoFilter, Writes<IMonoToStereoParams>([](IMonoToStereoParams* p, int i) {
         p->SetLeftLevel(static_cast<float>(i % 101));
         p->SetReversePhaseRight(i % 2);
       }),
       kFrames * 4},
      {"VsFxStereoToMono", CLSID_StereoToMonoFilter, Writes<IStereoToMonoParams>([](IStereoToMonoParams* p, int i) {
         p->SetRightLevel(static_cast<float>(i % 101));
       }),
       kFrames * 2},
      {"VsFxSampleType", CLSID_SampleTypeFilter, Writes<ISampleTypeParams>([](ISampleTypeParams* p, int i) { p->SetQuality(8 + i % 57); }), kFrames * 4},
  };
  std::vector<int16_t> samples(kFrames * 2);
  // The subtraction wraps in size_t and the cast restores the sign, giving a ramp within -10000 to
  // 9999: i = 1 becomes 37 - 10000 = -9963.
  for (size_t i = 0; i < samples.size(); ++i) samples[i] = static_cast<int16_t>((i * 37) % 20000 - 10000);
  for (const auto& c : cases) {
    // Declared before the COM pointers, so it is destroyed after they have released the filter.
    PluginLibrary plugin(c.plugin);
    ASSERT_TRUE(plugin.Loaded()) << plugin.Path();
    ComPtr<IBaseFilter> filter;
    ASSERT_EQ(plugin.Create(c.clsid, &filter), S_OK);
    ComPtr<ISampleTypeParams> sampleType;
    // Output format is fixed before the page thread starts; that thread then changes only the
    // quality, so the expected 44100 * 2 * 2 bytes hold.
    if (SUCCEEDED(filter.As(&sampleType))) {
      sampleType->SetChannels(2);
      sampleType->SetSampleRate(44100);
    }
    std::atomic<bool> done{false};
    // Starts before the run and captures locals by reference, so it must be joined within this
    // iteration. The ASSERTs stand above it because returning with a joinable thread would
    // terminate the process.
    std::thread page([&] {
      for (int i = 0; !done; ++i) {
        c.write(filter.Get(), i);
        std::this_thread::yield();
      }
    });
    auto r = effect_runs::RunThrough(filter.Get(), Pcm16(2), BytesOf(samples), 1024);
    // Set before the join, which would otherwise wait forever on the page loop.
    done = true;
    page.join();
    EXPECT_EQ(r.code, EC_COMPLETE) << c.plugin;
    EXPECT_EQ(r.bytes.size(), c.outputBytes) << c.plugin;
  }
}

}  // namespace
