// Every codec behind the manager: encode a known signal, decode it, compare within the codec's
// tolerance; G.711 exactly against its tables; block alignment and the end of a stream.
#include <gtest/gtest.h>

#include "media/tests/acm_test_support.h"

namespace vs::media::testing {
namespace {

// One codec with a signal layout; minSnr is the lowest signal-to-noise ratio accepted after coding
// and decoding, set per case because the codecs lose different amounts.
struct RoundTrip {
  const char* name;
  WORD tag;
  DWORD rate;
  WORD channels;
  double minSnr;  // dB
};

class CodecRoundTrip : public ::testing::TestWithParam<RoundTrip> {};

// Runs three quarters of a second of tones through two streams: PCM to the format suggested for
// the tag, then back to the same PCM format.
TEST_P(CodecRoundTrip, EncodesAndDecodesWithinTolerance) {
  const RoundTrip& c = GetParam();
  const std::vector<BYTE> pcm = Pcm16(c.rate, c.channels);
  const std::vector<BYTE> coded = Suggested(pcm, c.tag);
  ASSERT_EQ(Wfx(const_cast<std::vector<BYTE>&>(coded))->wFormatTag, c.tag);
  const std::vector<int16_t> signal = Tones(c.rate, c.channels, c.rate * 3 / 4);

  TestStream encoder(pcm, coded);
  ASSERT_EQ(encoder.result(), MMSYSERR_NOERROR);
  const std::vector<BYTE> compressed = encoder.Run(Bytes(signal));
  ASSERT_FALSE(compressed.empty());
  // The signal need not fill its last block, so a whole number of blocks shows that the encoder
  // padded the remainder.
  EXPECT_EQ(compressed.size() % Wfx(const_cast<std::vector<BYTE>&>(coded))->nBlockAlign, 0u);

  TestStream decoder(coded, pcm);
  ASSERT_EQ(decoder.result(), MMSYSERR_NOERROR);
  const std::vector<int16_t> decoded = Samples(decoder.Run(compressed));
  // Padding may make the result longer than the signal, but a shorter one would mean lost samples.
  ASSERT_GE(decoded.size(), signal.size());
  // Both signals are compared from sample zero without a search for a delay, unlike the MP3 round
  // trip below.
  EXPECT_GE(Snr(signal, decoded), c.minSnr);
}

// The name field becomes part of the test's name, so it must be unique in the list and made of
// characters GoogleTest accepts there.
INSTANTIATE_TEST_SUITE_P(Codecs, CodecRoundTrip,
                         ::testing::Values(RoundTrip{"ImaStereo22050", WAVE_FORMAT_IMA_ADPCM, 22050, 2, 28},
                                           RoundTrip{"ImaMono44100", WAVE_FORMAT_IMA_ADPCM, 44100, 1, 33},
                                           RoundTrip{"MsAdpcmStereo44100", WAVE_FORMAT_ADPCM, 44100, 2, 35},
                                           RoundTrip{"MsAdpcmMono8000", WAVE_FORMAT_ADPCM, 8000, 1, 20},
                                           RoundTrip{"Gsm8000", WAVE_FORMAT_GSM610, 8000, 1, 12},
                                           RoundTrip{"ALawStereo8000", WAVE_FORMAT_ALAW, 8000, 2, 33},
                                           RoundTrip{"MuLawMono44100", WAVE_FORMAT_MULAW, 44100, 1, 33},
                                           RoundTrip{"G726", WAVE_FORMAT_G726_ADPCM, 8000, 1, 22}),
                         [](const auto& info) { return std::string(info.param.name); });

// A block codec and the point at which its second compressed block is cut off for the
// truncated-file check.
struct LastBlock {
  const char* name;
  WORD tag;
  DWORD cut;           // bytes kept of a compressed block
  DWORD cutSamples;    // samples those bytes still hold
  double minSnr;       // dB, over the signal of the padded block
};

class CodecLastBlock : public ::testing::TestWithParam<LastBlock> {};

// A stream that ends inside a block: with block alignment the partial block waits; the end flag codes it
// padded with silence, so nothing of the signal is dropped.
TEST_P(CodecLastBlock, IsPaddedWithSilenceNotDropped) {
  const LastBlock& c = GetParam();
  const std::vector<BYTE> pcm = Pcm16(8000, 1);
  const std::vector<BYTE> coded = Suggested(pcm, c.tag);
  const WORD align = reinterpret_cast<const WAVEFORMATEX*>(coded.data())->nBlockAlign;
  TestStream encoder(pcm, coded, 8192);
  ASSERT_EQ(encoder.result(), MMSYSERR_NOERROR);
  // Asks how much PCM fills exactly one compressed block; the sizes below follow from this answer,
  // so they hold for each codec in the list.
  DWORD pcmBlock = 0;
  ASSERT_EQ(acmStreamSize(encoder.handle(), align, &pcmBlock, ACM_STREAMSIZEF_DESTINATION), MMSYSERR_NOERROR);
  // The PCM is 16-bit mono, so pcmBlock / 2 is the samples of a block. A block of 640 bytes gives
  // 320 + 160 = 480 samples.
  const DWORD frames = pcmBlock / 2 + pcmBlock / 4;  // one and a half blocks
  const std::vector<int16_t> signal = Tones(8000, 1, frames);
  const std::vector<BYTE> input = Bytes(signal);

  std::vector<BYTE> compressed;
  ASSERT_EQ(encoder.Convert(input.data(), static_cast<DWORD>(input.size()), ACM_STREAMCONVERTF_BLOCKALIGN, &compressed),
            MMSYSERR_NOERROR);
  EXPECT_EQ(encoder.header().cbSrcLengthUsed, pcmBlock);
  EXPECT_EQ(compressed.size(), align);
  const BYTE* rest = input.data() + pcmBlock;
  const DWORD restBytes = static_cast<DWORD>(input.size()) - pcmBlock;
  ASSERT_EQ(encoder.Convert(rest, restBytes, ACM_STREAMCONVERTF_BLOCKALIGN, &compressed), MMSYSERR_NOERROR);
  // Taking nothing is a success, not an error: the caller keeps the bytes and offers them again.
  EXPECT_EQ(encoder.header().cbSrcLengthUsed, 0u);
  ASSERT_EQ(encoder.Convert(rest, restBytes, ACM_STREAMCONVERTF_BLOCKALIGN | ACM_STREAMCONVERTF_END, &compressed),
            MMSYSERR_NOERROR);
  EXPECT_EQ(encoder.header().cbSrcLengthUsed, restBytes);
  // Convert appends to the vector, so the size covers the first whole block and the padded second
  // one.
  ASSERT_EQ(compressed.size(), 2u * align);

  TestStream decoder(coded, pcm, 8192);
  ASSERT_EQ(decoder.result(), MMSYSERR_NOERROR);
  const std::vector<int16_t> decoded = Samples(decoder.Run(compressed));
  ASSERT_EQ(decoded.size(), pcmBlock);  // two whole blocks of samples
  // Quality is measured from the second block on, where the padding begins halfway; the first
  // block could otherwise hide a badly coded remainder.
  const size_t spb = pcmBlock / 2;
  EXPECT_GE(Snr(std::vector<int16_t>(signal.begin() + spb, signal.end()),
                std::vector<int16_t>(decoded.begin() + spb, decoded.end())),
            c.minSnr);
  double tail = 0;
  // The last pcmBlock / 8 samples are the final quarter of the second block, well past its middle,
  // where the signal stops. The limit is on their root mean square and is above zero because the
  // codecs are lossy.
  for (size_t i = decoded.size() - pcmBlock / 8; i < decoded.size(); ++i) tail += double(decoded[i]) * decoded[i];
  EXPECT_LT(std::sqrt(tail / (pcmBlock / 8)), 300) << "the padding decodes to silence";

  // A file cut inside its last block still gives the samples the bytes hold.
  compressed.resize(align + c.cut);
  // A new stream is used so that no codec state is carried over from the complete decode.
  TestStream cutDecoder(coded, pcm, 8192);
  const std::vector<int16_t> cutDecoded = Samples(cutDecoder.Run(compressed));
  ASSERT_EQ(cutDecoded.size(), pcmBlock / 2 + c.cutSamples);
  // The cut lies in the second block, so the first must decode to exactly the same samples as
  // before.
  EXPECT_EQ(std::vector<int16_t>(cutDecoded.begin(), cutDecoded.begin() + pcmBlock / 2),
            std::vector<int16_t>(decoded.begin(), decoded.begin() + pcmBlock / 2));
}

// The sample counts follow from the block layouts. IMA mono: 100 bytes less a 4-byte header that
// holds one sample leave 96 bytes at two samples each, 193 together. Microsoft ADPCM mono: a
// 7-byte header holds two samples and 93 bytes hold 186, giving 188. GSM: 40 bytes cover the first
// 160-sample frame but not the second.
INSTANTIATE_TEST_SUITE_P(Codecs, CodecLastBlock,
                         ::testing::Values(LastBlock{"Ima", WAVE_FORMAT_IMA_ADPCM, 100, 193, 20},
                                           LastBlock{"MsAdpcm", WAVE_FORMAT_ADPCM, 100, 188, 15},
                                           LastBlock{"Gsm", WAVE_FORMAT_GSM610, 40, 160, 6}),
                         [](const auto& info) { return std::string(info.param.name); });

// The delay (in frames) at which `decoded` best matches `original` on the first channel.
size_t BestDelay(const std::vector<int16_t>& original, const std::vector<int16_t>& decoded, WORD channels, size_t most) {
  size_t best = 0;
  // Lower than any score reached here, so a delay of 0 is accepted first even when its correlation
  // is negative.
  double bestScore = -1e300;
  for (size_t d = 0; d <= most; ++d) {
    double score = 0;
    // A plain correlation over up to 4000 frames. The bound checks `decoded` alone, so `original`
    // must hold at least 4000 frames. In stereo a delay of 10 starts at decoded[20].
    for (size_t i = 0; i < 4000 && (i + d) * channels < decoded.size(); ++i) {
      score += double(original[i * channels]) * decoded[(i + d) * channels];
    }
    // The strict comparison keeps the smallest delay when scores tie.
    if (score > bestScore) {
      bestScore = score;
      best = d;
    }
  }
  return best;
}

struct Mp3Case {
  const char* name;
  DWORD rate;
  WORD channels;
  double minSnr;
};

class Mp3RoundTrip : public ::testing::TestWithParam<Mp3Case> {};

TEST_P(Mp3RoundTrip, EncodesThroughLameAndDecodesThroughMpg123) {
  const Mp3Case& c = GetParam();
  const std::vector<BYTE> pcm = Pcm16(c.rate, c.channels);
  const std::vector<BYTE> mp3 = Suggested(pcm, WAVE_FORMAT_MPEGLAYER3);
  const std::vector<int16_t> signal = Tones(c.rate, c.channels, c.rate);

  TestStream encoder(pcm, mp3);
  ASSERT_EQ(encoder.result(), MMSYSERR_NOERROR);
  const std::vector<BYTE> compressed = encoder.Run(Bytes(signal));
  const double seconds = 1.0;
  const double bytesPerSecond = reinterpret_cast<const WAVEFORMATEX*>(mp3.data())->nAvgBytesPerSec;
  // One second of sound should take about the format's average byte rate; at 16000 bytes per
  // second the accepted range is 13600 to 18400.
  EXPECT_NEAR(compressed.size(), bytesPerSecond * seconds, bytesPerSecond * 0.15);

  TestStream decoder(mp3, pcm);
  ASSERT_EQ(decoder.result(), MMSYSERR_NOERROR);
  const std::vector<int16_t> decoded = Samples(decoder.Run(compressed));
  // Nothing of the signal is lost: the last partial frame was padded, and the codecs' delays come on top.
  ASSERT_GE(decoded.size(), signal.size());
  const size_t delay = BestDelay(signal, decoded, c.channels, 3000);
  EXPECT_GT(delay, 0u);
  // A best match at the edge of the search would suggest that the true delay lies beyond it, so
  // 3000 itself is refused.
  EXPECT_LT(delay, 3000u);
  // The delay counts frames; multiplying by the channels keeps left and right in their places.
  const std::vector<int16_t> aligned(decoded.begin() + delay * c.channels, decoded.end());
  EXPECT_GE(Snr(signal, aligned), c.minSnr);
}

INSTANTIATE_TEST_SUITE_P(Codecs, Mp3RoundTrip,
                         ::testing::Values(Mp3Case{"Stereo44100", 44100, 2, 20}, Mp3Case{"Mono22050", 22050, 1, 20}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Mp3Stream, BlockAlignTakesWholeFramesAndTheEndTheRest) {
  const std::vector<BYTE> pcm = Pcm16(44100, 2);
  const std::vector<BYTE> mp3 = Suggested(pcm, WAVE_FORMAT_MPEGLAYER3);
  // One and a half MP3 frames: 1728 stereo frames of 4 bytes are 6912 bytes, of which the first
  // call may take 4608 and the ending call the other 2304.
  const std::vector<BYTE> input = Bytes(Tones(44100, 2, 1152 * 3 / 2));
  TestStream encoder(pcm, mp3);
  ASSERT_EQ(encoder.result(), MMSYSERR_NOERROR);
  std::vector<BYTE> out;
  ASSERT_EQ(encoder.Convert(input.data(), static_cast<DWORD>(input.size()), ACM_STREAMCONVERTF_BLOCKALIGN, &out),
            MMSYSERR_NOERROR);
  EXPECT_EQ(encoder.header().cbSrcLengthUsed, 1152u * 4);
  const DWORD rest = static_cast<DWORD>(input.size()) - 1152 * 4;
  ASSERT_EQ(encoder.Convert(input.data() + 1152 * 4, rest, ACM_STREAMCONVERTF_BLOCKALIGN | ACM_STREAMCONVERTF_END, &out),
            MMSYSERR_NOERROR);
  EXPECT_EQ(encoder.header().cbSrcLengthUsed, rest);
  TestStream decoder(mp3, pcm);
  const std::vector<int16_t> decoded = Samples(decoder.Run(out));
  // Half the byte count is the number of 16-bit samples put in, 3456, so the padded half frame
  // must come back too.
  EXPECT_GE(decoded.size(), input.size() / 2);
}

// A destination too small for what a block decodes to: the stream takes less source and keeps what it
// decoded, so a caller that offers the rest again loses nothing.
TEST(Mp3Stream, SmallDestinationsLoseNothing) {
  const std::vector<BYTE> pcm = Pcm16(44100, 2);
  const std::vector<BYTE> mp3 = Suggested(pcm, WAVE_FORMAT_MPEGLAYER3);
  TestStream encoder(pcm, mp3);
  const std::vector<BYTE> compressed = encoder.Run(Bytes(Tones(44100, 2, 22050)));
  TestStream wide(mp3, pcm);
  const std::vector<BYTE> expected = wide.Run(compressed);
  // A decoded MP3 frame of 1152 stereo samples is 4608 bytes, so 5000 bytes have room for one and
  // a part of the next.
  TestStream narrow(mp3, pcm, 16384, 5000);
  ASSERT_EQ(narrow.result(), MMSYSERR_NOERROR);
  EXPECT_EQ(narrow.Run(compressed), expected);
  // The input was 22050 frames of 4 bytes; asking for more than that also keeps two empty results
  // from passing as equal.
  EXPECT_GT(expected.size(), 22050u * 4);
}

// The G.711 reference: segment search and truncation of the magnitude, as the recommendation codes it.
int Segment(int value, const int (&ends)[8]) {
  // The ends are inclusive and ascending, so the first one not below the value names its segment;
  // 8 means the value is past the last.
  for (int i = 0; i < 8; ++i) {
    if (value <= ends[i]) return i;
  }
  return 8;
}

// Sample 1000 shifts to 125, which lies in segment 2 (up to 127); its low bits 125 >> 2 give 15,
// so the code is 0x2F, and the mask 0xD5 turns it into 0xFA.
BYTE ALawOf(int16_t sample) {
  static const int ends[8] = {0x1F, 0x3F, 0x7F, 0xFF, 0x1FF, 0x3FF, 0x7FF, 0xFFF};
  int value = sample >> 3;
  int mask = 0xD5;
  if (value < 0) {
    mask = 0x55;
    // One's complement folds -1 to 0 and -4096 to 4095, so both signs fit the same segments and a
    // 16-bit sample cannot pass the last one.
    value = -value - 1;
  }
  const int seg = Segment(value, ends);
  if (seg >= 8) return static_cast<BYTE>(0x7F ^ mask);
  const int code = (seg << 4) | ((seg < 2 ? value >> 1 : value >> seg) & 0xF);
  return static_cast<BYTE>(code ^ mask);
}

int16_t LinearOfALaw(BYTE code) {
  code ^= 0x55;
  int t = (code & 0xF) << 4;
  const int seg = (code & 0x70) >> 4;
  // Adds half a step, so the result is the middle of the interval; from segment 1 on, 0x100
  // restores the leading bit that the code leaves out. 0xFA gives 240 + 264 = 504, doubled for
  // segment 2 to 1008.
  t += seg == 0 ? 8 : 0x108;
  if (seg > 1) t <<= seg - 1;
  return static_cast<int16_t>((code & 0x80) ? t : -t);
}

// Sample 1000 shifts to 250 and with the bias of 33 becomes 283, in segment 3; 283 >> 4 leaves a
// low nibble of 1, so 0x31 is inverted to 0xCE.
BYTE MuLawOf(int16_t sample) {
  static const int ends[8] = {0x3F, 0x7F, 0xFF, 0x1FF, 0x3FF, 0x7FF, 0xFFF, 0x1FFF};
  int value = sample >> 2;
  int mask = 0xFF;
  if (value < 0) {
    value = -value;
    mask = 0x7F;
  }
  // The clip is one step too high for the last segment on purpose of the check below: 8159 + 33 =
  // 8192 exceeds 0x1FFF, so the loudest samples take the extreme code.
  value = std::min(value, 8159) + (0x84 >> 2);
  const int seg = Segment(value, ends);
  if (seg >= 8) return static_cast<BYTE>(0x7F ^ mask);
  return static_cast<BYTE>(((seg << 4) | ((value >> (seg + 1)) & 0xF)) ^ mask);
}

int16_t LinearOfMuLaw(BYTE code) {
  code = static_cast<BYTE>(~code);
  int t = ((code & 0xF) << 3) + 0x84;
  t <<= (code & 0x70) >> 4;
  // The bias added by the encoder is taken off again, with the sign read from the inverted code:
  // 0xCE becomes 0x31, then 140 << 3 = 1120, less 132 is 988.
  return static_cast<int16_t>((code & 0x80) ? 0x84 - t : t - 0x84);
}

// Pairs a format tag with the reference functions for both directions.
struct G711Case {
  const char* name;
  WORD tag;
  BYTE (*encode)(int16_t);
  int16_t (*decode)(BYTE);
};

class G711Tables : public ::testing::TestWithParam<G711Case> {};

TEST_P(G711Tables, EveryCodeAndEverySampleMatchTheTables) {
  const G711Case& c = GetParam();
  const std::vector<BYTE> pcm = Pcm16(8000, 1);
  const std::vector<BYTE> coded = Suggested(pcm, c.tag);

  std::vector<BYTE> codes(256);
  for (int i = 0; i < 256; ++i) codes[i] = static_cast<BYTE>(i);
  TestStream decoder(coded, pcm, 256);
  ASSERT_EQ(decoder.result(), MMSYSERR_NOERROR);
  const std::vector<int16_t> linear = Samples(decoder.Run(codes));
  ASSERT_EQ(linear.size(), 256u);
  for (int i = 0; i < 256; ++i) EXPECT_EQ(linear[i], c.decode(static_cast<BYTE>(i))) << "code " << i;

  std::vector<int16_t> every(65536);
  // Covers the complete 16-bit range, from -32768 at index 0 to 32767 at the end.
  for (int i = 0; i < 65536; ++i) every[i] = static_cast<int16_t>(i - 32768);
  TestStream encoder(pcm, coded, 16384);
  ASSERT_EQ(encoder.result(), MMSYSERR_NOERROR);
  const std::vector<BYTE> encoded = encoder.Run(Bytes(every));
  ASSERT_EQ(encoded.size(), every.size());
  int mismatches = 0;
  for (int i = 0; i < 65536; ++i) {
    // The counter rises for each mismatch, but only the first five are printed, so a wrong table
    // does not flood the log.
    if (encoded[i] != c.encode(every[i]) && ++mismatches <= 5) {
      ADD_FAILURE() << "sample " << every[i] << " gave " << int(encoded[i]) << ", the table " << int(c.encode(every[i]));
    }
  }
  EXPECT_EQ(mismatches, 0);
}

INSTANTIATE_TEST_SUITE_P(G711, G711Tables,
                         ::testing::Values(G711Case{"ALaw", WAVE_FORMAT_ALAW, ALawOf, LinearOfALaw},
                                           G711Case{"MuLaw", WAVE_FORMAT_MULAW, MuLawOf, LinearOfMuLaw}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace vs::media::testing
