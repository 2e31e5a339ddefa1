// The crackle reduction's sensitivity changed on a UI thread while its graph streams: the stream
// completes whole and in order.
#include <gtest/gtest.h>

#include <cmath>

#include "dshow/results.h"
#include "effects/framework/tests/effect_harness.h"
#include "effects/interfaces/crackle_params.h"

namespace {

using namespace effect_harness;
using vs::com::ComPtr;

TEST(CrackleThreads, SensitivityChangesWhileTheGraphStreams) {
  PluginLibrary plugin("VsFxCrackle");
  ASSERT_TRUE(plugin.Loaded()) << plugin.Path();
  constexpr size_t kFrames = 44100;
  std::vector<int16_t> input(2 * kFrames);
  for (size_t i = 0; i < input.size(); ++i) input[i] = static_cast<int16_t>(9000 * std::sin(0.02 * static_cast<double>(i / 2)));
  EffectGraph graph;
  Owned<HarnessSource> source;
  Owned<CapturingSink> sink;
  source->format = Pcm16(2);
  source->data = BytesOf(input);
  source->chunkBytes = source->bufferBytes = 6000;
  ComPtr<IBaseFilter> crackle;
  ASSERT_EQ(plugin.Create(CLSID_CrackleReductionFilter, &crackle), S_OK);
  ComPtr<ICrackleReductionParams> params;
  ASSERT_EQ(crackle.As(&params), S_OK);
  ASSERT_EQ(graph.Chain({source.Filter(), crackle.Get(), sink.Filter()}), S_OK);

  LONG code = 0;
  EXPECT_EQ(RunToEndWhile(
                graph,
                [&](int i) {
                  params->SetSensitivity(5.0 + (i % 41) * 0.1);
                  const CrackleReductionParamBlock block = {i % 2 ? 5.0 : 9.0};
                  if (i % 5 == 0) params->SetParams(&block);
                  double seen = 0;
                  params->GetSensitivity(&seen);
                },
                &code),
            S_OK);
  EXPECT_EQ(code, EC_COMPLETE);
  // A smooth sine holds no click at any sensitivity: it comes out as it went in.
  EXPECT_EQ(Int16Of(sink->Bytes()), input);
}

}  // namespace
