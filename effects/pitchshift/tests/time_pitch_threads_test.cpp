// The time stretch and the pitch shift from the program folder while a second thread writes their
// settings as a page does during a preview: runs complete, keep their length when only the
// settings that need no new engine change, and ThreadSanitizer sees every shared field guarded.
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <thread>

#include "effects/framework/tests/effect_runs.h"
#include "effects/interfaces/effect_presets.h"
#include "effects/interfaces/pitch_shift_params.h"
#include "effects/interfaces/time_stretch_params.h"

namespace {

using namespace effect_harness;
using vs::com::ComPtr;

constexpr size_t kFrames = 22050;

effect_runs::RunResult RunWhile(const char* library, const CLSID& clsid, const std::function<void(IUnknown*)>& setUp,
                             const std::function<void(IUnknown*, int)>& write) {
  PluginLibrary plugin(library);
  EXPECT_TRUE(plugin.Loaded()) << plugin.Path();
  ComPtr<IBaseFilter> filter;
  EXPECT_EQ(plugin.Create(clsid, &filter), S_OK);
  setUp(filter.Get());
  std::vector<int16_t> samples(kFrames * 2);
  for (size_t i = 0; i < samples.size(); ++i) samples[i] = static_cast<int16_t>((i * 37) % 20000 - 10000);
  std::atomic<bool> done{false};
  std::thread page([&] {
    for (int i = 0; !done; ++i) {
      write(filter.Get(), i);
      std::this_thread::yield();
    }
  });
  // A thread that never stops writing settings slows the run a great deal under the thread checker.
  auto r = effect_runs::RunThrough(filter.Get(), Pcm16(2), BytesOf(samples), 1024, 60000);
  done = true;
  page.join();
  return r;
}

template <typename Params>
ComPtr<Params> ParamsOf(IUnknown* filter) {
  ComPtr<Params> p;
  filter->QueryInterface(vs::com::IidOf<Params>(), reinterpret_cast<void**>(p.ReleaseAndGetAddressOf()));
  return p;
}

TEST(TimePitchThreads, TimeStretchSettingsChangeWhileItStreams) {
  const auto r = RunWhile(
      "VsFxTimeStretch", CLSID_TimeStretchFilter, [](IUnknown* f) { ParamsOf<ITimeStretchParams>(f)->SetRatio(1.3f); },
      [](IUnknown* f, int i) {
        auto p = ParamsOf<ITimeStretchParams>(f);
        p->SetAttackInfo(i % 2);
        p->SetAttackThreshold(-(i % 32));
        p->SetRampInTime(i % 300);
        p->SetHoldTime(i * 7 % 300);
        p->SetGainAdjustment(static_cast<float>(i % 7));
        p->SetPreviewMode(i % 2);
        p->SetSelectionLength(static_cast<uint32_t>(i), 0);
        float ratio = 0;
        p->GetRatio(&ratio);
      });
  EXPECT_EQ(r.code, EC_COMPLETE);
  EXPECT_EQ(r.bytes.size(), static_cast<size_t>(static_cast<long double>(kFrames) * 1.3f) * 4);

  // New ratios mid-stream start new engines; the run still completes.
  const auto changing = RunWhile(
      "VsFxTimeStretch", CLSID_TimeStretchFilter, [](IUnknown*) {},
      [](IUnknown* f, int i) {
        ParamsOf<ITimeStretchParams>(f)->SetRatio(0.5f + (i / 50 % 4) * 0.5f);
        ComPtr<IEffectPresets> presets;
        if (i % 200 == 0 && SUCCEEDED(f->QueryInterface(IID_IEffectPresets, reinterpret_cast<void**>(presets.ReleaseAndGetAddressOf()))))
          presets->ApplyPreset(i / 200 % 15);
      });
  EXPECT_EQ(changing.code, EC_COMPLETE);
  EXPECT_GT(changing.bytes.size(), 0u);
}

TEST(TimePitchThreads, PitchShiftSettingsChangeWhileItStreams) {
  const auto r = RunWhile(
      "VsFxPitchShift", CLSID_PitchShiftFilter, [](IUnknown* f) { ParamsOf<IPitchShiftParams>(f)->SetSemitones(5); },
      [](IUnknown* f, int i) {
        auto p = ParamsOf<IPitchShiftParams>(f);
        p->SetPreviewMode(i % 2);
        p->SetSameLength(1 + i % 3);  // always on
        int s = 0;
        p->GetSemitones(&s);
      });
  EXPECT_EQ(r.code, EC_COMPLETE);
  EXPECT_NEAR(static_cast<double>(r.bytes.size() / 4), static_cast<double>(kFrames), kFrames * 0.0001 + 2);

  const auto changing = RunWhile(
      "VsFxPitchShift", CLSID_PitchShiftFilter, [](IUnknown*) {},
      [](IUnknown* f, int i) {
        auto p = ParamsOf<IPitchShiftParams>(f);
        p->SetSemitones(i / 40 % 72 - 36);
        p->SetSameLength(i / 100 % 2);
      });
  EXPECT_EQ(changing.code, EC_COMPLETE);
}

}  // namespace
