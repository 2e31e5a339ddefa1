// A page's thread changes the removal's parameters while its graph streams.
#include <gtest/gtest.h>

#include <filesystem>

#include "effects/framework/tests/effect_harness.h"
#include "effects/interfaces/effect_presets.h"
#include "effects/interfaces/noise_learn_params.h"
#include "effects/interfaces/noise_profile.h"
#include "effects/interfaces/noise_removal_params.h"
#include "effects/spectral/tests/spectral_signals.h"
#include "testing/test_support.h"

namespace {

namespace fs = std::filesystem;
using namespace effect_harness;
using vs::com::ComPtr;

// The learning pass has to come first, because it leaves in the shared work folder the profile
// that the removal pass needs to start.
TEST(NoiseThreads, ParametersChangeWhileARemovalStreams) {
  PluginLibrary learn("VsFxNoiseLearn"), remove("VsFxNoiseRemove");
  const std::string work = fs::absolute(vs::testing::TestPath("work")).string();
  fs::create_directories(work);
  const auto data = spectral_test::Encode(spectral_test::WhiteNoise(3 * 44100, 0.01, 4), 1, 16);
  for (bool learning : {true, false}) {
    EffectGraph graph;
    Owned<HarnessSource> source;
    Owned<CapturingSink> sink;
    source->format = Pcm16(1);
    source->data = data;
    ComPtr<IBaseFilter> filter;
    ASSERT_EQ((learning ? learn : remove).Create(learning ? CLSID_NoiseLearnFilter : CLSID_NoiseRemovalFilter, &filter), S_OK);
    ComPtr<INoiseProfile> profile;
    ASSERT_EQ(filter.As(&profile), S_OK);
    profile->SetFolder(work.c_str());
    ComPtr<INoiseRemovalParams> params;
    // `params` stays null in the learning pass, which makes the callback below return at once.
    if (!learning) ASSERT_EQ(filter.As(&params), S_OK);
    ASSERT_EQ(graph.Chain({source.Filter(), filter.Get(), sink.Filter()}), S_OK);
    LONG code = 0;
    const HRESULT hr = RunToEndWhile(graph, [&](int n) {
      if (!params) return;
      // The two values sweep the range 0 to 600 in opposite directions: n = 0 sets 0 and 600, n =
      // 600 sets 600 and 0, and n = 601 begins again.
      params->SetAttenuation(n % 601);
      params->SetActivationThreshold(600 - n % 601);
    }, &code);
    ASSERT_EQ(hr, S_OK);
    EXPECT_EQ(code, EC_COMPLETE);
    // Parameter changes may alter the samples but not their number, so the size is compared and
    // not the content.
    EXPECT_EQ(sink->Bytes().size(), data.size());
  }
}

}  // namespace
