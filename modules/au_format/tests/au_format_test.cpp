/*
 * Checks the header code and the sample converters against sox and ffprobe as independent peers,
 * then pins edge values by hand. DecodeFile and EncodeFile stand in for the reader and the writer:
 * each runs the header function and the converter over a whole file in memory with freshly reset
 * G.721 states. The peer tests go both ways, from files sox made to our decoder and from our
 * encoder to sox. The last tests need no outside tool and fix exact bytes, limits and error codes.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "common/codec/g721.h"
#include "common/results.h"
#include "modules/au_format/au_format.h"
#include "modules/au_format/au_samples.h"
#include "modules/testing/memory_file.h"
#include "modules/testing/peer_tools.h"

namespace {

using peer::As;
using peer::BytesOf;
using vs::testing::TestPath;

// Header and samples of a file, decoded as the reader decodes them.
struct Decoded {
  au::Header header;
  std::vector<uint8_t> samples;
};

// A failed header read is recorded but does not stop the helper, so the checks that follow in the
// calling test still run.
Decoded DecodeFile(const std::vector<uint8_t>& bytes) {
  Decoded d;
  MemoryFile file(bytes);
  EXPECT_EQ(au::ReadHeader(file, d.header), S_OK);
  G721State states[2];
  G721Reset(states[0]);
  G721Reset(states[1]);
  // ReadHeader has already limited dataSize to the file; the minimum keeps the read inside `bytes`
  // even if that rule should break.
  const size_t size = std::min<size_t>(d.header.dataSize, bytes.size() - d.header.dataOffset);
  // Four output bytes per input byte is the largest growth, reached by G.721. The first resize
  // makes room; the second evaluates Decode into that room and then cuts the vector to the bytes
  // written.
  d.samples.resize(size * 4 + 16);
  d.samples.resize(au::Decode(d.header.encoding, static_cast<int>(d.header.channels), bytes.data() + d.header.dataOffset,
                              size, states, d.samples.data()));
  return d;
}

// Lets sox decode the same file to headerless little-endian samples, the byte order Decode
// produces, so that integer results can be compared byte for byte.
std::vector<uint8_t> SoxToRaw(const std::string& path, const char* encoding, const char* bits) {
  const std::string out = TestPath("decoded.raw");
  EXPECT_EQ(peer::Sox({path, "-t", "raw", "-e", encoding, "-b", bits, "-L", out}), 0);
  return peer::ReadBytes(out);
}

// One 16-bit stereo signal is converted by sox into each encoding, and our decoding must match
// sox's decoding of that same file. Comparing with sox's output rather than the source signal
// leaves out what the lossy encodings change.
TEST(AuReading, FilesMadeBySoxDecodeToSoxsSamples) {
  const std::vector<int16_t> signal = peer::Signal(4000, 2);
  peer::WriteBytes(TestPath("signal.raw"), BytesOf(signal));
  struct Case {
    const char* encoding;
    const char* bits;
    uint32_t code;
    bool floatOut;
    const char* outBits;  // the width of the integers the reader gives
  };
  const Case cases[] = {
      {"signed", "8", au::kLinear8, false, "8"},        {"signed", "16", au::kLinear16, false, "16"},
      {"signed", "24", au::kLinear24, false, "24"},     {"signed", "32", au::kLinear32, false, "32"},
      {"floating-point", "32", au::kFloat, true, ""},   {"floating-point", "64", au::kDouble, true, ""},
      {"mu-law", "8", au::kMulaw, false, "16"},         {"a-law", "8", au::kAlaw, false, "16"},
  };
  // The same file name is used for each case, so a failed sox run must end the test: otherwise the
  // file of the previous case could be read.
  for (const Case& c : cases) {
    const std::string path = TestPath("made.au");
    ASSERT_EQ(peer::Sox({"-t", "raw", "-r", "8000", "-c", "2", "-e", "signed", "-b", "16", "-L", TestPath("signal.raw"),
                         "-e", c.encoding, "-b", c.bits, path}),
              0);
    const Decoded ours = DecodeFile(peer::ReadBytes(path));
    EXPECT_EQ(ours.header.encoding, c.code) << c.encoding << c.bits;
    EXPECT_EQ(ours.header.rate, 8000u);
    EXPECT_EQ(ours.header.channels, 2u);
    if (c.code == au::kLinear8) {
      // The reader hands on unsigned bytes.
      EXPECT_EQ(ours.samples, SoxToRaw(path, "unsigned", "8")) << c.bits;
    } else if (!c.floatOut) {
      EXPECT_EQ(ours.samples, SoxToRaw(path, "signed", c.outBits)) << c.encoding << c.bits;
    } else {
      // Floats are compared with a tolerance instead of byte for byte, since sox may round on its
      // way to 32-bit output.
      const std::vector<float> theirs = As<float>(SoxToRaw(path, "floating-point", "32"));
      const std::vector<float> mine = As<float>(ours.samples);
      ASSERT_EQ(mine.size(), theirs.size()) << c.encoding << c.bits;
      for (size_t i = 0; i < mine.size(); ++i) ASSERT_NEAR(mine[i], theirs[i], 1e-6) << c.encoding << c.bits << " " << i;
    }
  }
}

// The bytes of an AU file our encoder makes from 8-bit, 16-bit or float input.
std::vector<uint8_t> EncodeFile(uint32_t code, int bits, int channels, const std::vector<uint8_t>& input) {
  // The input width decides the count: 32-bit float input of 16 bytes is 4 samples.
  const size_t samples = input.size() / (bits / 8);
  const auto header = au::WriteHeader(code, 8000, channels);
  std::vector<uint8_t> file(header.begin(), header.end());
  // Eight bytes per sample is the widest file form, that of doubles; the extra 8 keep the buffer
  // from being empty.
  std::vector<uint8_t> data(samples * 8 + 8);
  G721State states[2];
  G721Reset(states[0]);
  G721Reset(states[1]);
  data.resize(au::Encode(code, bits, channels, input.data(), samples, states, data.data()));
  const uint32_t size = static_cast<uint32_t>(data.size());
  // WriteHeader leaves the data size at 0, so bytes 8 to 11 are filled in here, big-endian, once
  // the encoded length is known.
  for (int i = 0; i < 4; ++i) file[8 + i] = static_cast<uint8_t>(size >> (24 - 8 * i));
  file.insert(file.end(), data.begin(), data.end());
  return file;
}

// Each encoding is written once and checked three ways: ffprobe must name the codec, rate and
// channels, sox must decode what our decoder does, and where the form allows it the result must
// equal the input.
TEST(AuWriting, SoxAndFfprobeReadWhatWeWrote) {
  const std::vector<int16_t> signal = peer::Signal(4000, 2);
  std::vector<float> floats;
  for (int16_t s : signal) floats.push_back(static_cast<float>(s) / 32768.0f);
  std::vector<uint8_t> bytes8;
  // Takes the top 8 bits and moves them to unsigned: -32768 becomes 0, 0 becomes 128 and 32767
  // becomes 255.
  for (int16_t s : signal) bytes8.push_back(static_cast<uint8_t>((s >> 8) + 128));
  struct Case {
    uint32_t code;
    int bits;
    const std::vector<uint8_t> input;
    const char* codec;
  };
  // The input widths vary on purpose, so that 16-bit input also runs through ToFloat, and float
  // input through ToLinear16 for A-law.
  const Case cases[] = {
      {au::kLinear8, 8, bytes8, "pcm_s8"},
      {au::kLinear16, 16, BytesOf(signal), "pcm_s16be"},
      {au::kLinear24, 32, BytesOf(floats), "pcm_s24be"},
      {au::kFloat, 16, BytesOf(signal), "pcm_f32be"},
      {au::kDouble, 32, BytesOf(floats), "pcm_f64be"},
      {au::kMulaw, 16, BytesOf(signal), "pcm_mulaw"},
      {au::kAlaw, 32, BytesOf(floats), "pcm_alaw"},
  };
  for (const Case& c : cases) {
    const std::string path = TestPath("ours.au");
    const std::vector<uint8_t> file = EncodeFile(c.code, c.bits, 2, c.input);
    peer::WriteBytes(path, file);
    EXPECT_EQ(peer::Probe(path), std::string(c.codec) + ",8000,2");
    // What sox decodes is what our reader decodes from the same bytes, and what was written.
    const Decoded ours = DecodeFile(file);
    if (c.code == au::kLinear8) {
      EXPECT_EQ(ours.samples, SoxToRaw(path, "unsigned", "8"));
      EXPECT_EQ(ours.samples, c.input);
    } else if (c.code == au::kLinear16 || c.code == au::kMulaw || c.code == au::kAlaw) {
      EXPECT_EQ(ours.samples, SoxToRaw(path, "signed", "16")) << c.codec;
      // Only the linear code can give back its input exactly; the companded ones lose precision
      // and are compared with sox alone.
      if (c.code == au::kLinear16) {
        EXPECT_EQ(ours.samples, c.input);
      }
    } else if (c.code == au::kLinear24) {
      // Float meets 24 bits at one scale: the 16-bit signal, shifted up, exactly.
      EXPECT_EQ(ours.samples, SoxToRaw(path, "signed", "24"));
      for (size_t i = 0; i < signal.size(); ++i) {
        // Puts the little-endian bytes together again; the cast of the top byte to int8_t carries
        // the sign into the upper bits.
        const int32_t v = ours.samples[3 * i] | ours.samples[3 * i + 1] << 8 | static_cast<int8_t>(ours.samples[3 * i + 2]) << 16;
        // A sample s enters as s / 32768 and is scaled by 2^23, which gives s * 256: 1 becomes
        // 256, with no rounding.
        ASSERT_EQ(v, signal[i] * 256) << i;
      }
    } else {
      const std::vector<float> theirs = As<float>(SoxToRaw(path, "floating-point", "32"));
      const std::vector<float> mine = As<float>(ours.samples);
      ASSERT_EQ(mine.size(), floats.size()) << c.codec;
      for (size_t i = 0; i < mine.size(); ++i) {
        ASSERT_NEAR(mine[i], theirs[i], 1e-6) << c.codec << " " << i;
        // The comparison with the input also holds for the 16-bit case, because ToFloat divides by
        // the same 32768 as `floats`.
        ASSERT_NEAR(mine[i], floats[i], 1.5e-7) << c.codec << " " << i;
      }
    }
  }
}

// Covers the mono path, where both nibbles of a byte share one state. Sox must get the same
// samples from the file, which would fail if the nibble order or the state handling differed.
TEST(AuWriting, G721MonoDecodesInSoxToOurDecoder) {
  const std::vector<int16_t> signal = peer::Signal(8001, 1);
  const std::vector<uint8_t> file = EncodeFile(au::kG721, 16, 1, BytesOf(signal));
  // 8001 samples make 4000 whole pairs, one byte each, after the 24-byte header.
  EXPECT_EQ(file.size(), 24u + 4000);  // the odd last sample is dropped
  const std::string path = TestPath("g721.au");
  peer::WriteBytes(path, file);
  EXPECT_NE(peer::Probe(path), "");
  const Decoded ours = DecodeFile(file);
  EXPECT_EQ(ours.samples, SoxToRaw(path, "signed", "16"));
}

// The states are not reset here, because none of the encodings used reads them.
TEST(AuSamples, EncoderEdgeValues) {
  G721State states[2];
  uint8_t out[16];
  const uint8_t silence8 = 128;
  // 128 is the midpoint of unsigned 8-bit, so it becomes linear 0, whose mu-law code is 0xFF.
  EXPECT_EQ(au::Encode(au::kMulaw, 8, 1, &silence8, 1, states, out), 1u);
  EXPECT_EQ(out[0], 0xFF);
  // Float into 24 bits at the reader's scale, 2^23, limited to full scale.
  const std::vector<float> wide = {1.0f, 1.5f, -1.0f, -2.0f, -0.5f};
  // Five samples of 3 bytes fill 15 of the 16 bytes in `out`. Both 1.0 and 1.5 end at 7F FF FF,
  // both -1.0 and -2.0 at 80 00 00.
  ASSERT_EQ(au::Encode(au::kLinear24, 32, 1, BytesOf(wide).data(), wide.size(), states, out), 15u);
  const std::vector<uint8_t> expected = {0x7F, 0xFF, 0xFF, 0x7F, 0xFF, 0xFF, 0x80, 0x00, 0x00,
                                         0x80, 0x00, 0x00, 0xC0, 0x00, 0x00};
  EXPECT_EQ(std::vector<uint8_t>(out, out + 15), expected);
  // 24-bit integers go out unchanged, big-endian.
  const uint8_t integers[6] = {0x01, 0x02, 0x83, 0xFF, 0xFF, 0x7F};
  ASSERT_EQ(au::Encode(au::kLinear24, 24, 1, integers, 2, states, out), 6u);
  EXPECT_EQ(std::vector<uint8_t>(out, out + 6), (std::vector<uint8_t>{0x83, 0x02, 0x01, 0x7F, 0xFF, 0xFF}));
  // Linear codes take only their own width.
  EXPECT_EQ(au::Encode(au::kLinear16, 8, 1, &silence8, 1, states, out), 0u);
  // A code outside the table writes nothing and returns 0, whatever the input width.
  EXPECT_EQ(au::Encode(99, 16, 1, out, 1, states, out + 8), 0u);
}

TEST(AuSamples, DecoderEdgeValues) {
  G721State states[2];
  uint8_t out[16];
  // The linear codes come out as little-endian integers of their own width.
  const uint8_t wide[6] = {0x80, 0x00, 0x00, 0x7F, 0xFF, 0xFE};
  ASSERT_EQ(au::Decode(au::kLinear24, 1, wide, 6, states, out), 6u);
  EXPECT_EQ(std::vector<uint8_t>(out, out + 6), (std::vector<uint8_t>{0x00, 0x00, 0x80, 0xFE, 0xFF, 0x7F}));
  const uint8_t integer[4] = {0x80, 0, 0, 1};
  ASSERT_EQ(au::Decode(au::kLinear32, 1, integer, 4, states, out), 4u);
  // The lowest bit must survive: a detour through 32-bit float, with its 24-bit precision, would
  // lose it.
  EXPECT_EQ(As<int32_t>(std::vector<uint8_t>(out, out + 4))[0], static_cast<int32_t>(0x80000001u));
  // Stereo G.721: one byte is one frame, each channel on its own state.
  G721Reset(states[0]);
  G721Reset(states[1]);
  // In 0x71 the low nibble 1 belongs to the first channel and the high nibble 7 to the second. Two
  // bytes give four 16-bit samples, hence 8 bytes; the values themselves are not checked here.
  const uint8_t codes[2] = {0x71, 0x17};
  EXPECT_EQ(au::Decode(au::kG721, 2, codes, 2, states, out), 8u);
}

// Starts from one good header and changes a single field per case, so each result can be traced to
// that field. The values sit next to the limits: offset 23 against 24, 33 channels against 32.
TEST(AuHeader, WrittenAndRefused) {
  const auto header = au::WriteHeader(au::kLinear16, 44100, 2);
  EXPECT_EQ(std::vector<uint8_t>(header.begin(), header.end()),
            (std::vector<uint8_t>{'.', 's', 'n', 'd', 0, 0, 0, 0x18, 0, 0, 0, 0, 0, 0, 0, 3, 0, 0, 0xAC, 0x44, 0, 0, 0, 2}));
  struct Case {
    const char* what;
    int field;  // which 32-bit field to replace, 0 the magic
    uint32_t value;
    HRESULT expected;
  };
  const Case cases[] = {
      {"annotation of 16 bytes", 1, 40, S_OK},
      {"offset 23", 1, 23, VLS_E_UNSUPPORTED_FORMAT},
      {"open-ended size", 2, 0xFFFFFFFF, S_OK},
      {"size beyond the file", 2, 0x7FFFFFF0, S_OK},
      {"unknown encoding", 3, 24, E_FAIL},
      {"rate 0", 4, 0, VLS_E_UNSUPPORTED_FORMAT},
      {"no channels", 5, 0, VLS_E_UNSUPPORTED_FORMAT},
      {"33 channels", 5, 33, VLS_E_UNSUPPORTED_FORMAT},
      {"wrong magic", 0, 0x2E736E65, E_FAIL},
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> bytes(header.begin(), header.end());
    // 64 bytes leave 40 after the 24-byte header, or 24 when the annotation moves the data offset
    // to 40.
    bytes.resize(64, 0);
    // Fields count in 4-byte steps from the magic, so field 4, the rate, starts at byte 16.
    for (int i = 0; i < 4; ++i) bytes[4 * c.field + i] = static_cast<uint8_t>(c.value >> (24 - 8 * i));
    MemoryFile file(bytes);
    au::Header read;
    EXPECT_EQ(au::ReadHeader(file, read), c.expected) << c.what;
  }
  // The data size is what the 64-byte file holds after its header: a larger or open-ended size is
  // limited to it, a smaller one stays.
  for (const uint32_t declared : {0xFFFFFFFFu, 41u, 40u, 12u, 0u}) {
    std::vector<uint8_t> bytes(header.begin(), header.end());
    bytes.resize(64, 0);
    for (int i = 0; i < 4; ++i) bytes[8 + i] = static_cast<uint8_t>(declared >> (24 - 8 * i));
    MemoryFile file(bytes);
    au::Header read;
    ASSERT_EQ(au::ReadHeader(file, read), S_OK);
    EXPECT_EQ(read.dataSize, std::min<uint32_t>(declared, 40)) << declared;
  }
  // With the magic intact but only 12 bytes, the answer is the damaged-header code, not the E_FAIL
  // given for a foreign file.
  MemoryFile truncated(std::vector<uint8_t>(header.begin(), header.begin() + 12));
  au::Header read;
  EXPECT_EQ(au::ReadHeader(truncated, read), VLS_E_UNSUPPORTED_FORMAT);
}

}  // namespace
