/*
 * Tests the PCM converter, which turns a stream into the format given by its SetDstFormat
 * attribute. The target is set before the sink's Run, and after Run the tests ask which steps are
 * active: mixing stereo down to mono, changing the rate, changing the bit depth, or spreading mono
 * to stereo. Packets pushed by the source pass through those steps to the sink, and durations,
 * start positions and seeks are translated between the two formats. A rate change holds samples
 * back, so the output is complete only after an end packet.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "common/tests/dsp_test_support.h"
#include "streams/effectors/pcm_converter.h"
#include "streams/effectors/tests/effector_test_support.h"

namespace {

using effector_test::Chain;
using effector_test::Pin;

WaveFormat Pcm(DWORD rate, WORD bits, WORD channels) {
  WaveFormat f;
  f.SetPcm(rate, bits, channels);
  return f;
}

// The factory's pointer is an IStreamEffector one, so the cast goes through that type before
// reaching the concrete class.
PcmConverter* MakeConverter() {
  void* out = nullptr;
  EXPECT_EQ(PcmConverter::Create(kClassPcmConverter.lo, kClassPcmConverter.hi, &out), S_OK);
  return static_cast<PcmConverter*>(static_cast<IStreamEffector*>(out));
}

// Hands the target over as raw bytes; setting the same attribute with the integer type fails.
HRESULT SetTarget(PcmConverter* converter, const WaveFormat& target) {
  return converter->SetAttribute("SetDstFormat", kAttributeBytes, target.Bytes(), 40);
}

TEST(PcmConverterTest, Attributes) {
  PcmConverter* converter = MakeConverter();
  LONG size = 0;
  // With no buffer the call only reports the size needed, here 18 bytes.
  EXPECT_EQ(converter->GetAttribute("SetDstFormat", kAttributeInt, nullptr, &size), S_OK);
  EXPECT_EQ(size, 18);
  const LONG one = 1;
  EXPECT_EQ(converter->SetAttribute("SetDstFormat", kAttributeInt, &one, 4), E_FAIL);
  const WaveFormat target = Pcm(22050, 8, 1);
  ASSERT_EQ(SetTarget(converter, target), S_OK);
  BYTE back[20] = {};
  size = 20;
  ASSERT_EQ(converter->GetAttribute("SetDstFormat", kAttributeBytes, back, &size), S_OK);
  EXPECT_EQ(std::memcmp(back, target.Bytes(), 16), 0);
  const LONG taps = 12;
  EXPECT_EQ(converter->SetAttribute("TapSize", kAttributeInt, &taps, 4), S_OK);
  LONG readTaps = 0;
  EXPECT_EQ(converter->GetAttribute("TapSize", kAttributeInt, &readTaps, &size), S_OK);
  EXPECT_EQ(readTaps, 12);
  EXPECT_EQ(converter->GetAttribute("Other", kAttributeInt, &readTaps, &size), E_FAIL);
  // This test builds no Chain, so it drops the reference from Create itself.
  converter->Release();
}

TEST(PcmConverterTest, TargetEqualToTheSourceMakesNoSteps) {
  const WaveFormat format = Pcm(44100, 16, 2);
  Chain chain(MakeConverter(), format);
  auto* converter = static_cast<PcmConverter*>(chain.effector);
  ASSERT_EQ(SetTarget(converter, format), S_OK);
  ASSERT_EQ(chain.sink->Run(), S_OK);
  EXPECT_FALSE(converter->Converting());
  std::vector<int16_t> data(200, 77);
  ASSERT_EQ(chain.source->Push(data.data(), 100), S_OK);
  // With no step to run, the source's own packet must come through, not a copy.
  EXPECT_EQ(chain.sink->packets[0], chain.source->packet);
  // Starting again in the same state does not reconfigure.
  EXPECT_EQ(chain.sink->Run(), S_OK);
}

TEST(PcmConverterTest, StereoToMonoRateAndBitsInOrderWithTheTailAtTheEnd) {
  const WaveFormat source = Pcm(44100, 16, 2);
  const WaveFormat target = Pcm(22050, 8, 1);
  Chain chain(MakeConverter(), source);
  auto* converter = static_cast<PcmConverter*>(chain.effector);
  ASSERT_EQ(SetTarget(converter, target), S_OK);
  ASSERT_EQ(chain.sink->Run(), S_OK);
  EXPECT_TRUE(converter->MixesDown());
  EXPECT_TRUE(converter->ConvertsRate());
  EXPECT_TRUE(converter->ConvertsBits());
  EXPECT_FALSE(converter->Spreads());
  EXPECT_EQ(converter->Rate()->Taps(), 8);
  // The format downstream is the target.
  ASSERT_NE(chain.sink->Upstream()->Wave(), nullptr);
  EXPECT_EQ(chain.sink->Upstream()->Wave()->Compare(target), 0);
  // Left and right in opposite phase with an offset: the mix is the offset alone.
  std::vector<int16_t> data(2 * 44100);
  // The tones cancel when the channels are averaged: at a crest, (18000 + -2000) / 2 = 8000. The
  // peak of 18000 still fits 16 bits.
  for (size_t i = 0; i < 44100; ++i) {
    const double v = 10000 * std::sin(2 * dsp_test::kPi * 500 * i / 44100.0);
    data[2 * i] = static_cast<int16_t>(8000 + v);
    data[2 * i + 1] = static_cast<int16_t>(8000 - v);
  }
  const std::vector<int16_t> sent = data;
  for (size_t at = 0; at < 44100; at += 8820) {
    ASSERT_EQ(chain.source->Push(&data[2 * at], 8820, at + 8820 >= 44100), S_OK);
    ASSERT_EQ(std::memcmp(chain.source->packet->GetData(), &sent[2 * at], 8820 * 4), 0);
  }
  const std::vector<BYTE> out = chain.sink->received;
  // Half the rate and one byte per frame give 22050 bytes, a total that is reached only if the
  // last packet also brings out the rate converter's tail.
  ASSERT_EQ(out.size(), 22050u);
  EXPECT_EQ(chain.sink->ends.back(), 1u);
  // 8000 of 32768 on the 8-bit scale: 128 + 8000 / 256.
  for (size_t i = 20; i + 20 < out.size(); ++i) ASSERT_NEAR(out[i], 128 + 8000 / 256, 1) << i;
  // Start positions in output frames.
  EXPECT_EQ(chain.sink->starts[1], 4410);
  // Stopping also takes the conversion down, so the converter no longer reports any steps.
  EXPECT_EQ(chain.sink->Stop(), S_OK);
  EXPECT_FALSE(converter->Converting());
}

// The spread step works on samples already at the target depth, so the 24-bit target needs the
// wide form while 16 and 8 bits don't.
TEST(PcmConverterTest, MonoToStereoSpreadsAfterTheDepth) {
  struct Case {
    WORD bits;
    bool wide;
  } cases[] = {{24, true}, {16, false}, {8, false}};
  for (const Case& c : cases) {
    const WaveFormat source = Pcm(48000, 16, 1);
    const WaveFormat target = Pcm(48000, c.bits, 2);
    Chain chain(MakeConverter(), source);
    auto* converter = static_cast<PcmConverter*>(chain.effector);
    ASSERT_EQ(SetTarget(converter, target), S_OK);
    ASSERT_EQ(chain.sink->Run(), S_OK);
    EXPECT_EQ(converter->ConvertsBits(), c.bits != 16);
    EXPECT_TRUE(converter->Spreads());
    EXPECT_EQ(converter->SpreadsWide(), c.wide);
    EXPECT_FALSE(converter->ConvertsRate());
    std::vector<int16_t> data = {0, 256, -512, 32767};
    ASSERT_EQ(chain.source->Push(data.data(), 4), S_OK);
    const std::vector<BYTE>& out = chain.sink->received;
    const size_t width = (c.bits + 7) / 8;
    ASSERT_EQ(out.size(), 4 * 2 * width) << c.bits;
    for (size_t k = 0; k < 4; ++k) {
      EXPECT_EQ(std::memcmp(&out[2 * k * width], &out[(2 * k + 1) * width], width), 0) << k;
    }
    // A frame is two samples of 3 bytes, so frame 2 starts at byte 12. Going from 16 to 24 bits
    // multiplies -512 by 256, which gives -131072.
    if (c.bits == 24) EXPECT_EQ(sample_forms::Read24(&out[2 * 2 * 3]), -512 * 256);
    // Bytes with equal rates: frames times the target's block align.
    chain.source->durationFrames = 1000;
    StreamPosition duration{kUnitBytes, 0};
    ASSERT_EQ(converter->GetDuration(Pin(converter, kPinOutput), &duration), S_OK);
    // For the 24-bit target the block align is 6, so 1000 frames are 6000 bytes, though the source
    // holds them in 2000.
    EXPECT_EQ(duration.value, 1000 * target.BlockAlign());
    StreamPosition seek{kUnitBytes, 10 * target.BlockAlign()};
    ASSERT_EQ(converter->SetPosition(Pin(converter, kPinOutput), &seek), S_OK);
    EXPECT_EQ(chain.source->lastSeek.unit, static_cast<DWORD>(kUnitBytes));
    // The seek reaches the source as the same ten frames in its own bytes: for the 24-bit target,
    // 60 bytes here become 20 there.
    EXPECT_EQ(chain.source->lastSeek.value, 10 * source.BlockAlign());
  }
}

TEST(PcmConverterTest, PositionsThroughTimeWhenTheRateChanges) {
  const WaveFormat source = Pcm(48000, 24, 2);
  const WaveFormat target = Pcm(44100, 16, 1);
  Chain chain(MakeConverter(), source);
  auto* converter = static_cast<PcmConverter*>(chain.effector);
  ASSERT_EQ(SetTarget(converter, target), S_OK);
  ASSERT_EQ(chain.sink->Run(), S_OK);
  chain.source->durationFrames = 96000;
  StreamPosition frames{kUnitFrames, 0};
  ASSERT_EQ(converter->GetDuration(Pin(converter, kPinOutput), &frames), S_OK);
  // The length is carried over as time: 96000 frames at 48000 Hz last 2 seconds, which are 88200
  // frames at 44100 Hz.
  EXPECT_EQ(frames.value, 88200);
  StreamPosition ms{kUnitMilliseconds, 0};
  ASSERT_EQ(converter->GetDuration(Pin(converter, kPinOutput), &ms), S_OK);
  EXPECT_EQ(ms.value, 2000);
  StreamPosition seek{kUnitFrames, 44100};
  ASSERT_EQ(converter->SetPosition(Pin(converter, kPinOutput), &seek), S_OK);
  EXPECT_EQ(chain.source->lastSeek.unit, static_cast<DWORD>(kUnitHundredNanoseconds));
  // Frame 44100 of the output is one second in, or 10000000 units of 100 nanoseconds.
  EXPECT_EQ(chain.source->lastSeek.value, 10000000);
}

TEST(PcmConverterTest, UndefinedChannelChangesAndFormatsAreRefused) {
  struct Case {
    WaveFormat source, target;
  } cases[] = {{Pcm(44100, 16, 6), Pcm(44100, 16, 2)},
               {Pcm(44100, 16, 1), Pcm(44100, 16, 6)},
               {Pcm(44100, 16, 4), Pcm(44100, 16, 1)}};
  for (const Case& c : cases) {
    Chain chain(MakeConverter(), c.source);
    // Setting such a target is accepted; the channel change is refused only by Run.
    ASSERT_EQ(SetTarget(static_cast<PcmConverter*>(chain.effector), c.target), S_OK);
    EXPECT_EQ(chain.sink->Run(), VLS_E_NOT_SUPPORTED);
  }
}

TEST(PcmConverterTest, EmptyEndPacketAndRefusals) {
  const WaveFormat source = Pcm(44100, 16, 2);
  const WaveFormat target = Pcm(48000, 16, 2);
  std::vector<int16_t> results[2];
  for (int refusing = 0; refusing < 2; ++refusing) {
    Chain chain(MakeConverter(), source);
    ASSERT_EQ(SetTarget(static_cast<PcmConverter*>(chain.effector), target), S_OK);
    ASSERT_EQ(chain.sink->Run(), S_OK);
    const std::vector<float> tone = dsp_test::Sine(440, 44100, 13230, 9000, 2);
    std::vector<int16_t> data(tone.begin(), tone.end());
    for (size_t at = 0; at < 13230; at += 4410) {
      chain.sink->refuse = refusing;
      HRESULT result = chain.source->Push(&data[2 * at], 4410);
      // In the refusing pass the result of Offer replaces that of Push. Equal outputs at the end
      // then show that the second offer didn't convert the packet again.
      if (refusing) result = chain.source->Offer();
      ASSERT_EQ(result, S_OK);
    }
    // The end packet is empty: it carries the converter's tail.
    ASSERT_EQ(chain.source->Push(nullptr, 0, true), S_OK);
    EXPECT_EQ(chain.sink->ends.back(), 1u);
    EXPECT_GT(chain.sink->lengths.back(), 0);
    results[refusing] = chain.sink->Samples<int16_t>();
    // 13230 * 48000 / 44100 = 14400 frames, times two channels. The count comes out exact because
    // the end packet adds the tail.
    EXPECT_EQ(results[refusing].size(), 2u * 14400);
  }
  EXPECT_EQ(results[0], results[1]);
  // Without a rate change an empty end packet stays empty and keeps its flag.
  Chain chain(MakeConverter(), source);
  // A depth change alone holds no samples back, so there is nothing to add to an empty end packet.
  ASSERT_EQ(SetTarget(static_cast<PcmConverter*>(chain.effector), Pcm(44100, 8, 2)), S_OK);
  ASSERT_EQ(chain.sink->Run(), S_OK);
  ASSERT_EQ(chain.source->Push(nullptr, 0, true), S_OK);
  EXPECT_EQ(chain.sink->lengths.back(), 0);
  EXPECT_EQ(chain.sink->ends.back(), 1u);
}

TEST(PcmConverterTest, ProtectedFlagSurvivesTheConversion) {
  Chain chain(MakeConverter(), Pcm(44100, 16, 2), kStreamFormatCanSeek | kStreamFormatProtected);
  ASSERT_EQ(SetTarget(static_cast<PcmConverter*>(chain.effector), Pcm(44100, 16, 1)), S_OK);
  // The flag is read without a Run: it has to be on the output format as soon as the target is
  // set.
  EXPECT_EQ(chain.sink->Upstream()->flags & kStreamFormatProtected, kStreamFormatProtected);
}

}  // namespace
