// The gate's parameters changed on a UI thread while its graph streams: the stream completes whole
// and every frame comes out at its input level or below it.
#include <gtest/gtest.h>

#include <cmath>

#include "dshow/results.h"
#include "effects/framework/tests/effect_harness.h"
#include "effects/interfaces/noise_gate_params.h"

namespace {

using namespace effect_harness;
using vs::com::ComPtr;

TEST(NoiseGateThreads, ParametersChangeWhileTheGraphStreams) {
  PluginLibrary plugin("VsFxNoiseGate");
  ASSERT_TRUE(plugin.Loaded()) << plugin.Path();
  constexpr size_t kFrames = 44100;
  std::vector<int16_t> input(2 * kFrames);
  for (size_t f = 0; f < kFrames; ++f) {
    // Quiet and loud stretches of 2000 frames take turns, starting with the quiet one. A level of
    // 60 is about -54.7 dB, inside the span the threshold moves through, and 12000 is about -8.7
    // dB, above all of it.
    const double level = (f / 2000) % 2 ? 12000 : 60;
    input[2 * f] = static_cast<int16_t>(level * std::sin(0.05 * static_cast<double>(f)));
    input[2 * f + 1] = static_cast<int16_t>(level * std::cos(0.07 * static_cast<double>(f)));
  }
  EffectGraph graph;
  Owned<HarnessSource> source;
  Owned<CapturingSink> sink;
  source->format = Pcm16(2);
  source->data = BytesOf(input);
  source->chunkBytes = source->bufferBytes = 4096;
  ComPtr<IBaseFilter> gate;
  ASSERT_EQ(plugin.Create(CLSID_NoiseGateFilter, &gate), S_OK);
  ComPtr<INoiseGateParams> params;
  ASSERT_EQ(gate.As(&params), S_OK);
  ASSERT_EQ(graph.Chain({source.Filter(), gate.Get(), sink.Filter()}), S_OK);

  LONG code = 0;
  EXPECT_EQ(RunToEndWhile(
                graph,
                [&](int i) {
                  // Counted from 0, the threshold runs from -10 to -69, the attack from 1 to 20
                  // and the release from 5 to 54. Their periods differ, so the combinations keep
                  // changing.
                  params->SetThreshold(-10.0 - i % 60);
                  params->SetAttack(1 + i % 20);
                  params->SetRelease(5 + i % 50);
                  if (i % 7 == 0) {
                    const NoiseGateParamBlock block = {-40.0, 2, 30};
                    params->SetParams(&block);
                  }
                  NoiseGateParamBlock seen{};
                  params->GetParams(&seen);
                },
                &code),
            S_OK);
  EXPECT_EQ(code, EC_COMPLETE);

  const auto out = Int16Of(sink->Bytes());
  ASSERT_EQ(out.size(), input.size());
  for (size_t i = 0; i < out.size(); ++i) {
    // When a change takes effect depends on the threads, so no exact samples can be expected; what
    // holds at every setting is a gain between 0 and 1.
    ASSERT_LE(std::abs(out[i]), std::abs(input[i])) << i;
    // The output keeps the input's sign or is zero; for a zero input the check above already
    // demands zero.
    ASSERT_TRUE(out[i] == 0 || (out[i] > 0) == (input[i] > 0)) << i;
  }
}

}  // namespace
