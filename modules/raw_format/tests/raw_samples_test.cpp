/*
 * Checks raw::Decode and raw::Encode against sox and against bytes worked out by hand. Two tests
 * walk kLayouts: in one sox writes the file, in the other Encode does, and both compare Decode's
 * output with what SoxReads returns. Integer samples must match byte for byte, float samples
 * within 1e-6. The other tests run without sox and pin clipping, 24-bit pass-through and edge
 * values. The sox tests pass data through fixed names under TestPath, so each case overwrites the
 * files of the case before.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "modules/raw_format/raw_samples.h"
#include "modules/testing/peer_tools.h"

namespace {

using peer::As;
using peer::BytesOf;
using vs::testing::TestPath;

struct LayoutCase {
  raw::Layout layout;
  const char* encoding;  // sox's name of the layout
  const char* bits;
  const char* endian;
};

// A layout's last two numbers are data type (1 signed) and byte order (1 big endian). The
// companded rows say 16 bits in the layout but 8 for sox, because a sample takes one byte in the
// file and decodes to 16 bits. The 32-bit rows come under both tags, as only the tag tells float
// from integer.
const LayoutCase kLayouts[] = {
    {{raw::kTagPcm, 8, 0, 0}, "unsigned", "8", "-L"},   {{raw::kTagPcm, 8, 1, 0}, "signed", "8", "-L"},
    {{raw::kTagPcm, 16, 1, 0}, "signed", "16", "-L"},   {{raw::kTagPcm, 16, 1, 1}, "signed", "16", "-B"},
    {{raw::kTagPcm, 16, 0, 0}, "unsigned", "16", "-L"}, {{raw::kTagPcm, 16, 0, 1}, "unsigned", "16", "-B"},
    {{raw::kTagPcm, 24, 1, 0}, "signed", "24", "-L"},   {{raw::kTagPcm, 24, 1, 1}, "signed", "24", "-B"},
    {{raw::kTagFloat, 32, 1, 0}, "floating-point", "32", "-L"}, {{raw::kTagFloat, 32, 1, 1}, "floating-point", "32", "-B"},
    {{raw::kTagPcm, 32, 1, 0}, "signed", "32", "-L"},   {{raw::kTagPcm, 32, 1, 1}, "signed", "32", "-B"},
    {{raw::kTagPcm, 32, 0, 1}, "unsigned", "32", "-B"},
    {{raw::kTagMulaw, 16, 0, 0}, "mu-law", "8", "-L"},  {{raw::kTagAlaw, 16, 0, 0}, "a-law", "8", "-L"},
};

std::string Describe(const LayoutCase& c) { return std::string(c.encoding) + c.bits + c.endian; }

// A decoded width of 32 is not enough to mean float: 32-bit integer layouts decode to 32 bits too
// and must be compared exactly.
bool DecodesToFloat(const raw::Layout& l) { return raw::DecodedBits(l) == 32 && !l.Integer32(); }

// Sox's reading of a raw file in the layout, as the stream samples our reader delivers.
std::vector<uint8_t> SoxReads(const LayoutCase& c, const std::string& path) {
  const raw::Layout& l = c.layout;
  const int bits = raw::DecodedBits(l);
  const std::string out = TestPath("sox-read.raw");
  // The output names no rate or channel count, so sox keeps the input's and converts only the
  // samples. It is little endian for every case, and unsigned at 8 bits, because that is the form
  // Decode delivers. EXPECT is used as gtest's ASSERT macros cannot stand in a function that
  // returns a value.
  EXPECT_EQ(peer::Sox({"-t", "raw", "-r", "8000", "-c", "2", "-e", c.encoding, "-b", c.bits, c.endian, path, "-t", "raw",
                       "-e", bits == 8 ? "unsigned" : DecodesToFloat(l) ? "floating-point" : "signed", "-b",
                       std::to_string(bits), "-L", out}),
            0)
      << Describe(c);
  return peer::ReadBytes(out);
}

TEST(RawSamples, FilesMadeBySoxReadAsSoxReadsThem) {
  const std::vector<int16_t> signal = peer::Signal(3000, 2);
  peer::WriteBytes(TestPath("signal.raw"), BytesOf(signal));
  for (const LayoutCase& c : kLayouts) {
    const std::string path = TestPath("made.raw");
    ASSERT_EQ(peer::Sox({"-t", "raw", "-r", "8000", "-c", "2", "-e", "signed", "-b", "16", "-L", TestPath("signal.raw"),
                         "-t", "raw", "-e", c.encoding, "-b", c.bits, c.endian, path}),
              0);
    const std::vector<uint8_t> file = peer::ReadBytes(path);
    // The widest growth is one file byte to a four-byte sample, so four times the file is room
    // enough; Decode returns the bytes written and the vector shrinks to them.
    std::vector<uint8_t> ours(file.size() * 4);
    ours.resize(raw::Decode(c.layout, file.data(), file.size(), ours.data()));
    const std::vector<uint8_t> theirs = SoxReads(c, path);
    if (DecodesToFloat(c.layout)) {
      const std::vector<float> a = As<float>(ours);
      const std::vector<float> b = As<float>(theirs);
      ASSERT_EQ(a.size(), b.size()) << Describe(c);
      for (size_t i = 0; i < a.size(); ++i) ASSERT_NEAR(a[i], b[i], 1e-6) << Describe(c) << " " << i;
    } else {
      EXPECT_EQ(ours, theirs) << Describe(c);
    }
  }
}

TEST(RawSamples, WhatWeWriteSoxReadsBack) {
  const std::vector<int16_t> signal = peer::Signal(3000, 2);
  for (const LayoutCase& c : kLayouts) {
    std::vector<uint8_t> file(signal.size() * 4);
    // Encode counts samples while Decode counts bytes. The temporary from BytesOf lives until the
    // whole statement ends, so its data() stays valid during the call.
    file.resize(raw::Encode(16, BytesOf(signal).data(), signal.size(), c.layout, file.data()));
    ASSERT_EQ(file.size(), signal.size() * c.layout.StorageBytes()) << Describe(c);
    const std::string path = TestPath("ours.raw");
    peer::WriteBytes(path, file);
    const std::vector<uint8_t> theirs = SoxReads(c, path);
    std::vector<uint8_t> ours(file.size() * 4);
    ours.resize(raw::Decode(c.layout, file.data(), file.size(), ours.data()));
    if (DecodesToFloat(c.layout)) {
      const std::vector<float> a = As<float>(ours);
      const std::vector<float> b = As<float>(theirs);
      ASSERT_EQ(a.size(), signal.size());
      for (size_t i = 0; i < a.size(); ++i) {
        ASSERT_NEAR(a[i], b[i], 1e-6) << Describe(c);
        // Float full scale is 32768: a signal value of -16384 must come back as -0.5.
        ASSERT_NEAR(a[i], signal[i] / 32768.0, 1e-6) << Describe(c);
      }
    } else {
      EXPECT_EQ(ours, theirs) << Describe(c);
      // Only 16-bit linear layouts return the signal itself; 8-bit and companded ones lose low
      // bits, and the wider ones come back in another sample size.
      if (c.layout.bits == 16 && !c.layout.Companded()) {
        EXPECT_EQ(As<int16_t>(ours), signal) << Describe(c);
      }
    }
  }
}

// `bits` is the width of the input samples, not of the layout. Encode wants a sample count, so 12
// input bytes at 24 bits are passed as 4 samples.
std::vector<uint8_t> Encoded(int bits, const std::vector<uint8_t>& in, raw::Layout layout) {
  std::vector<uint8_t> out(in.size() * 4 + 8);
  out.resize(raw::Encode(bits, in.data(), in.size() / (bits / 8), layout, out.data()));
  return out;
}

TEST(RawSamples, NarrowingClipsInsteadOfWrapping) {
  const std::vector<float> f = {1.0f, 1.5f, -1.0f, -2.0f, -0.5f};
  // At 24 bits the scale is 8388608. 1.0 lands one above the largest value and is held at
  // 0x7FFFFF, while -1.0 fits exactly as 0x800000; -0.5 gives -4194304, stored as 00 00 C0.
  EXPECT_EQ(Encoded(32, BytesOf(f), {raw::kTagPcm, 24, 1, 0}),
            (std::vector<uint8_t>{0xFF, 0xFF, 0x7F, 0xFF, 0xFF, 0x7F, 0, 0, 0x80, 0, 0, 0x80, 0, 0, 0xC0}));
  EXPECT_EQ(As<int16_t>(Encoded(32, BytesOf(f), {raw::kTagPcm, 16, 1, 0})),
            (std::vector<int16_t>{32767, 32767, -32768, -32768, -16384}));
  // Unsigned 8-bit samples are centred on 128: -0.5 becomes -64 + 128 = 64, and 1.0 is held at 127
  // + 128 = 255.
  EXPECT_EQ(Encoded(32, BytesOf(f), {raw::kTagPcm, 8, 0, 0}), (std::vector<uint8_t>{255, 255, 0, 0, 64}));
  const std::vector<int16_t> x = {0, 32767, -32768};
  EXPECT_EQ(Encoded(16, BytesOf(x), {raw::kTagPcm, 8, 0, 0}), (std::vector<uint8_t>{128, 255, 0}));
  // The signed form has no offset of 128, so the lowest value, -128, is the byte 128.
  EXPECT_EQ(Encoded(16, BytesOf(x), {raw::kTagPcm, 8, 1, 0}), (std::vector<uint8_t>{0, 127, 128}));
}

TEST(RawSamples, IntegersOfTheLayoutsWidthPassUnchangedBothWays) {
  // Four little-endian samples: 0x830201, which is negative, the largest value 0x7FFFFF, the
  // smallest 0x800000, and 0x00AA55.
  const std::vector<uint8_t> samples = {0x01, 0x02, 0x83, 0xFF, 0xFF, 0x7F, 0x00, 0x00, 0x80, 0x55, 0xAA, 0x00};
  for (uint16_t order : {0, 1}) {
    const raw::Layout layout{raw::kTagPcm, 24, 1, order};
    const std::vector<uint8_t> file = Encoded(24, samples, layout);
    ASSERT_EQ(file.size(), samples.size());
    std::vector<uint8_t> back(samples.size());
    ASSERT_EQ(raw::Decode(layout, file.data(), file.size(), back.data()), samples.size());
    EXPECT_EQ(back, samples) << order;
  }
  // Float meets 24 bits at the reader's scale: -1.0 and 0.5 - 2^-23 come back as they went.
  const std::vector<float> f = {-1.0f, 0.5f - 1.0f / 8388608.0f};
  // 0.5 - 2^-23 times 8388608 is 4194303, or 0x3FFFFF; a scale of 8388607 would miss it.
  EXPECT_EQ(Encoded(32, BytesOf(f), {raw::kTagPcm, 24, 1, 0}), (std::vector<uint8_t>{0, 0, 0x80, 0xFF, 0xFF, 0x3F}));
  // The same floats keep their IEEE bits, 0xBF800000 and 0x3EFFFFFC, written high byte first.
  EXPECT_EQ(Encoded(32, BytesOf(f), {raw::kTagFloat, 32, 1, 1}), (std::vector<uint8_t>{0xBF, 0x80, 0, 0, 0x3E, 0xFF, 0xFF, 0xFC}));
}

TEST(RawSamples, ReaderEdgeValues) {
  uint8_t out[8];
  const uint8_t offset[2] = {0x80, 0x00};
  // Big-endian 0x8000 is the middle of the unsigned range, so it must read as silence, 0.
  ASSERT_EQ(raw::Decode({raw::kTagPcm, 16, 0, 1}, offset, 2, out), 2u);
  EXPECT_EQ(As<int16_t>(std::vector<uint8_t>(out, out + 2))[0], 0);
  // 24 bits come out as 24-bit integers of the stream's order, whatever the file's.
  const uint8_t little[3] = {0x00, 0x00, 0x80};
  const uint8_t big[3] = {0x80, 0x00, 0x00};
  ASSERT_EQ(raw::Decode({raw::kTagPcm, 24, 1, 0}, little, 3, out), 3u);
  EXPECT_EQ(std::vector<uint8_t>(out, out + 3), std::vector<uint8_t>(little, little + 3));
  ASSERT_EQ(raw::Decode({raw::kTagPcm, 24, 1, 1}, big, 3, out), 3u);
  EXPECT_EQ(std::vector<uint8_t>(out, out + 3), std::vector<uint8_t>(little, little + 3));
  // 32 bits: float or integer as the tag says, in the named byte order and signedness.
  const uint8_t half[4] = {0x3F, 0x00, 0x00, 0x00};
  ASSERT_EQ(raw::Decode({raw::kTagFloat, 32, 1, 1}, half, 4, out), 4u);
  EXPECT_EQ(As<float>(std::vector<uint8_t>(out, out + 4))[0], 0.5f);
  ASSERT_EQ(raw::Decode({raw::kTagPcm, 32, 1, 1}, half, 4, out), 4u);
  EXPECT_EQ(As<int32_t>(std::vector<uint8_t>(out, out + 4))[0], 0x3F000000);
  const uint8_t middle[4] = {0x00, 0x00, 0x00, 0x80};
  ASSERT_EQ(raw::Decode({raw::kTagPcm, 32, 0, 0}, middle, 4, out), 4u);
  EXPECT_EQ(As<int32_t>(std::vector<uint8_t>(out, out + 4))[0], 0);
  const uint8_t bytes[2] = {0x00, 0x80};
  // A signed file byte turns into the stream's unsigned one by adding 128: 0 becomes 0x80 and -128
  // becomes 0.
  raw::Decode({raw::kTagPcm, 8, 1, 0}, bytes, 2, out);
  EXPECT_EQ(out[0], 0x80);
  EXPECT_EQ(out[1], 0x00);
}

}  // namespace
