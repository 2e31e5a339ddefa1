// VsFxSilence: silence of exactly the length at any buffer size, only for 1, 2 and 6 channels,
// seeking that reports the connected length, its record (which carries the format), and its
// blank page.
#include <gtest/gtest.h>

#include <algorithm>

#include "com/task_memory.h"
#include "common/format/audio_format.h"
#include "effects/framework/tests/page_host.h"
#include "effects/generator/tests/generator_runs.h"
#include "effects/interfaces/silence_generator_params.h"
#include "effects/silence/silence_generator.h"
#include "effects/silence/silence_resource.h"

namespace {

using namespace effect_harness;
using generator_runs::Output;
using generator_runs::RunInto;
using vs::com::ComPtr;

class SilenceTest : public generator_runs::GeneratorFixture<ISilenceGeneratorParams> {
 protected:
  SilenceTest() : GeneratorFixture("VsFxSilence", CLSID_SilenceGenerator) {}

};

TEST_F(SilenceTest, EveryDepthGivesItsSilentValueForExactlyTheLength) {
  // From a single 2-byte frame up to 400000 frames of 24 bytes, 9600000 bytes in all, run one
  // after another on the same filter.
  struct Case {
    int bits;
    int channels;
    LONGLONG frames;
  } cases[] = {{8, 1, 44100}, {16, 2, 12345}, {32, 6, 400000}, {8, 2, 1}};
  for (const Case& c : cases) {
    generator_runs::SetFormat(params.Get(), 44100, c.bits, c.channels, c.frames);
    const Output r = RunInto(filter.Get());
    ASSERT_EQ(r.code, EC_COMPLETE);
    ASSERT_EQ(r.bytes.size(), static_cast<size_t>(c.frames * c.channels * c.bits / 8)) << c.frames;
    const BYTE silent = c.bits == 8 ? 128 : 0;
    EXPECT_TRUE(std::all_of(r.bytes.begin(), r.bytes.end(), [&](BYTE b) { return b == silent; })) << c.bits;
    // Each sample must start where the previous one stopped, so the timestamps have neither gaps
    // nor overlaps.
    for (size_t i = 1; i < r.records.size(); ++i) EXPECT_EQ(r.records[i].start, r.records[i - 1].stop);
  }
}

TEST_F(SilenceTest, ThreeOrFourChannelsGiveNoData) {
  // These counts are accepted as settings, but Fill returns 0 for them, so the run completes with
  // one end of stream and no data.
  for (int channels : {3, 4}) {
    generator_runs::SetFormat(params.Get(), 44100, 16, channels, 44100);
    const Output r = RunInto(filter.Get());
    EXPECT_EQ(r.code, EC_COMPLETE) << channels;
    EXPECT_TRUE(r.bytes.empty()) << channels;
    EXPECT_EQ(r.ends, 1);
  }
}

TEST(SilenceSynthTest, FillsWholeFramesUpToTheBufferAndTheLength) {
  // The synth works on a lock it is given, so the lock is declared first and outlives it.
  CCritSec lock;
  SilenceSynth synth(&lock);
  synth.SetFormat(0, 0, 2, 16, 8000);
  synth.length = 1000;
  const WAVEFORMATEX format{WAVE_FORMAT_PCM, 2, 8000, 32000, 4, 16, 0};
  std::vector<BYTE> buffer(4096, 0xEE);
  LONGLONG total = 0;
  // With 4-byte frames the calls return 4, 4, 1020, 2972 and 0 bytes: 1, 1, 255 and 743 frames
  // make up the 1000, and the last call finds none left.
  for (int size : {7, 4, 1023, 4096, 4096}) {
    // Refilled each time, so the first byte past the reported count shows whether Fill wrote too
    // far. At most 2972 bytes are reported, which keeps that index inside the buffer.
    std::fill(buffer.begin(), buffer.end(), 0xEE);
    const LONGLONG bytes = synth.Fill(format, buffer.data(), size);
    EXPECT_EQ(bytes % 4, 0) << size;
    EXPECT_LE(bytes, size);
    EXPECT_EQ(buffer[static_cast<size_t>(bytes)], 0xEE) << "nothing past what it reports";
    total += bytes;
  }
  EXPECT_EQ(total, 4000) << "exactly the length";
  EXPECT_EQ(synth.Fill(format, buffer.data(), 4096), 0);
  // Back at frame 0, all 1000 frames fit into one 4096-byte buffer.
  synth.ResetPosition();
  EXPECT_EQ(synth.Fill(format, buffer.data(), 4096), 4000);
}

TEST_F(SilenceTest, SeekingReportsTheConnectedLength) {
  generator_runs::SetFormat(params.Get(), 48000, 16, 2, 72000);
  EffectGraph graph;
  Owned<CapturingSink> sink;
  // The range is set when the output connects, so the graph is chained but need not run.
  ASSERT_EQ(graph.Chain({filter.Get(), sink.Filter()}), S_OK);
  ComPtr<IMediaSeeking> seeking;
  ASSERT_EQ(filter.As(&seeking), S_OK);
  LONGLONG start = -1, stop = -1, duration = -1;
  ASSERT_EQ(seeking->GetPositions(&start, &stop), S_OK);
  seeking->GetDuration(&duration);
  EXPECT_EQ(start, 0);
  // 72000 frames at 48000 Hz last 1.5 seconds, which is 15000000 units of 100 ns.
  EXPECT_EQ(stop, 15000000);
  EXPECT_EQ(duration, 15000000);
}

TEST_F(SilenceTest, TheRecordCarriesTheFormatToo) {
  ComPtr<IPersistStream> persist;
  ASSERT_EQ(filter.As(&persist), S_OK);
  ULARGE_INTEGER size{};
  persist->GetSizeMax(&size);
  // 24 bytes stand ahead of the 28 bytes of fields, which is why the edits below find the rate at
  // 40 and the length at 44.
  EXPECT_EQ(size.QuadPart, 52u);
  params->SetChannelSelect(1);
  params->SetChannelLayout(1);
  generator_runs::SetFormat(params.Get(), 96000, 32, 6, 5000);
  const auto saved = SavedRecord(persist.Get());
  generator_runs::ExpectedRecord expected;
  expected << int32_t{32} << int32_t{1} << int32_t{1} << int32_t{6} << int32_t{96000} << int64_t{5000};
  EXPECT_EQ(saved, expected.Bytes());
  ComPtr<IPersistStream> otherPersist;
  // A second filter does the loading, so the values read back can only come from the record.
  ComPtr<ISilenceGeneratorParams> p = Another(&otherPersist);
  ASSERT_TRUE(p && otherPersist);
  ASSERT_EQ(LoadRecord(otherPersist.Get(), saved), S_OK);
  int bits = 0, channels = 0, rate = 0;
  p->GetBitsPerSample(&bits);
  p->GetChannels(&channels);
  p->GetSampleRate(&rate);
  EXPECT_EQ(bits, 32);
  EXPECT_EQ(channels, 6);
  EXPECT_EQ(rate, 96000);
  // A stored rate of 0 is refused rather than dividing by it later.
  std::vector<BYTE> zeroRate = saved;
  // The rate is the fifth field: 24 bytes ahead plus four fields of 4 bytes gives offset 40.
  std::fill(zeroRate.begin() + 40, zeroRate.begin() + 44, 0);
  EXPECT_EQ(LoadRecord(otherPersist.Get(), zeroRate), E_INVALIDARG);
  p->GetSampleRate(&rate);
  // The refused load leaves the rate from the earlier one in place.
  EXPECT_EQ(rate, 96000);
}

TEST_F(SilenceTest, StoredLengthsTheEngineCannotPlayAreRefusedWithNothingChanged) {
  ComPtr<IPersistStream> persist;
  ASSERT_EQ(filter.As(&persist), S_OK);
  generator_runs::SetFormat(params.Get(), 48000, 16, 2, 777);
  const auto saved = SavedRecord(persist.Get());
  ComPtr<IPersistStream> otherPersist;
  ComPtr<ISilenceGeneratorParams> p = Another(&otherPersist);
  ASSERT_TRUE(p && otherPersist);
  // Differs from the saved record in rate, depth, channels and length, so a field applied before
  // the refusal would show up below.
  generator_runs::SetFormat(p.Get(), 96000, 32, 6, 5000);
  // Covers both signs: the values nearest to the valid range on either side and the extremes of
  // the type.
  for (const int64_t length : {int64_t{-1}, INT64_MIN, kMaxEngineFrames + 1, INT64_MAX}) {
    SCOPED_TRACE(length);
    std::vector<BYTE> record = saved;
    // Writes the length low byte first into bytes 44 to 51. The unsigned cast turns a negative
    // length into its two's complement bytes.
    for (int i = 0; i < 8; ++i) record[44 + i] = static_cast<BYTE>(static_cast<uint64_t>(length) >> (8 * i));
    EXPECT_EQ(LoadRecord(otherPersist.Get(), record), E_FAIL);
    int bits = 0, channels = 0, rate = 0;
    LONGLONG frames = 0;
    p->GetBitsPerSample(&bits);
    p->GetChannels(&channels);
    p->GetSampleRate(&rate);
    p->GetLength(&frames);
    EXPECT_EQ(bits, 32);
    EXPECT_EQ(channels, 6);
    EXPECT_EQ(rate, 96000);
    EXPECT_EQ(frames, 5000);
  }
  // The longest length the engine holds still loads.
  std::vector<BYTE> longest = saved;
  for (int i = 0; i < 8; ++i) longest[44 + i] = static_cast<BYTE>(static_cast<uint64_t>(kMaxEngineFrames) >> (8 * i));
  EXPECT_EQ(LoadRecord(otherPersist.Get(), longest), S_OK);
  LONGLONG frames = 0;
  p->GetLength(&frames);
  // The limit itself is valid; one frame more was refused above.
  EXPECT_EQ(frames, kMaxEngineFrames);
}

class SilencePageTest : public page_host::PageTest {};

TEST_F(SilencePageTest, TheBlankPageReportsItsTopicAndClaimsItsCommands) {
  PluginLibrary plugin("VsFxSilence");
  ASSERT_TRUE(plugin.Loaded());
  ComPtr<IBaseFilter> filter;
  ASSERT_EQ(plugin.Create(CLSID_SilenceGenerator, &filter), S_OK);
  page_host::ShownPage shown;
  ASSERT_TRUE(shown.Open(plugin, CLSID_SilencePropertyPage, filter.Get(), IDC_SILENCE_BLANK));
  // The text control exists but is hidden, so its text can be read although the user sees an empty
  // page.
  EXPECT_FALSE(IsWindowVisible(shown.Item(IDC_SILENCE_BLANK)));
  EXPECT_EQ(shown.Text(IDC_SILENCE_BLANK), "This page intentionally left blank...");
  PROPPAGEINFO info{};
  ASSERT_EQ(shown.page->GetPageInfo(&info), S_OK);
  EXPECT_EQ(std::u16string(info.pszTitle), u"Silence Generator");
  EXPECT_EQ(std::u16string(info.pszHelpFile), u"406");
  EXPECT_EQ(info.dwHelpContext, 1u);
  EXPECT_EQ(info.pszDocString, nullptr);
  // GetPageInfo hands its strings to the caller, who must free them with the task allocator.
  CoTaskMemFree(info.pszTitle);
  CoTaskMemFree(info.pszHelpFile);
  EXPECT_TRUE(boxes().empty()) << "no skin, so no skin warning";
}

}  // namespace
