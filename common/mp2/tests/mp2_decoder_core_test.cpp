// The decoding core: accuracy against an outside float decoder, the chunking of its output, the
// duration estimate, and streams that are cut, damaged or not layer II at all.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <random>

#include "common/mp2/tests/mp2_test_support.h"
#include "common/mp2/mp2_frame_decoder.h"
#include "kernel/errors.h"
#include "testing/test_support.h"

using namespace mp2test;
using vs::testing::TestPath;

namespace {

// Decodes whole files with Mp2FrameDecoder and checks the collected PCM against an outside
// decoder, exact sizes or pinned hashes. A stream test writes its file first, from this project's
// encoder, an outside tool or hand-made bytes, and then runs DecodeWithOurs, which gathers the
// samples, the byte count of each call and the decoder's counters into one Decoded. Damaged
// streams are judged against the decoding of the undamaged one. Checks that need ffmpeg or twolame
// are skipped where the tool is missing.
struct Decoded {
  HRESULT open = E_FAIL;
  Pcm pcm;
  std::vector<size_t> sizes;  // bytes of each call
  uint64_t clipped = 0, dropped = 0;
};

// `channels` is only stored in the result; the decoder is not told it, so the caller must know the
// layout to expect. When Open fails, the other fields keep their defaults.
Decoded DecodeWithOurs(const std::string& path, int channels) {
  Decoded d;
  Mp2FrameDecoder decoder;
  d.open = decoder.Open(path.c_str());
  if (FAILED(d.open)) return d;
  d.pcm.channels = channels;
  std::vector<uint8_t> buffer(32768);
  // The cap ends the loop even if the decoder never reports the end. S_OK with 0 bytes is not the
  // end: it is recorded as a 0 in `sizes` and the loop goes on.
  for (int calls = 0; calls < 1000000; ++calls) {
    size_t written = 0;
    const HRESULT hr = decoder.DecodeFrame(buffer.data(), buffer.size(), &written);
    // EXPECT rather than ASSERT, because a fatal assertion can only be used in a function
    // returning void.
    EXPECT_TRUE(hr == S_OK || hr == S_FALSE) << std::hex << hr;
    if (hr != S_OK) break;
    d.sizes.push_back(written);
    const auto* p = reinterpret_cast<const int16_t*>(buffer.data());
    d.pcm.samples.insert(d.pcm.samples.end(), p, p + written / 2);
  }
  d.clipped = decoder.clippedSamples();
  d.dropped = decoder.framesDropped();
  decoder.Close();
  return d;
}

int MaxDifference(const Pcm& a, const Pcm& b) {
  // A length mismatch returns 1048576, more than the 65535 by which two 16-bit samples can differ,
  // so it fails whatever tolerance the caller applies.
  if (a.samples.size() != b.samples.size()) return 1 << 20;
  int worst = 0;
  for (size_t i = 0; i < a.samples.size(); ++i) worst = std::max(worst, std::abs(a.samples[i] - b.samples[i]));
  return worst;
}

}  // namespace

// Streams of three encoders, at both versions and both channel counts, decode within 1 LSB of the
// outside float decoder rounded to 16 bits.
TEST(Mp2DecoderCore, MatchesOutsideFloatDecoder) {
  if (!HaveTool("ffmpeg") || !HaveTool("twolame")) GTEST_SKIP() << "ffmpeg or twolame missing";
  struct Case {
    const char* encoder;
    int rate, channels, kbps;
  } cases[] = {{"ours", 44100, 2, 192}, {"ours", 48000, 1, 64},    {"ours", 22050, 2, 64},
               {"ours", 16000, 1, 32},  {"twolame", 44100, 2, 128}, {"twolame", 32000, 1, 96},
               {"twolame", 24000, 2, 96}, {"ffmpeg", 44100, 2, 192}, {"ffmpeg", 48000, 1, 96},
               {"ffmpeg", 22050, 1, 48}};
  int index = 0;
  for (const Case& c : cases) {
    // The running index keeps the files of the cases apart, since several share rate and channel
    // count.
    const std::string name = "dec" + std::to_string(index++);
    const Pcm in = MakeSound(name + ".wav", c.rate, c.channels, "synth 1.5 pinknoise gain -6 synth 1.5 sine amod 440");
    ASSERT_GT(in.frames(), 0u);
    const std::string mp2 = TestPath(name + ".mp2");
    const std::string wav = TestPath(name + ".wav");
    const std::string rate = std::to_string(c.kbps);
    if (std::string(c.encoder) == "ours") {
      ASSERT_FALSE(EncodeWithOurs(in, c.kbps, mp2).empty());
    } else if (std::string(c.encoder) == "twolame") {
      Shell("twolame --quiet -b " + rate + (c.channels == 1 ? " -m m '" : " -m s '") + wav + "' '" + mp2 + "'");
    } else {
      Shell("ffmpeg -v error -y -i '" + wav + "' -c:a mp2 -b:a " + rate + "k -f mp2 '" + mp2 + "'");
    }
    // Both decoders read the same file, so the loss of the encoder cancels out and only decoding
    // differences remain. An outside encoder that failed shows up here too, as an empty reference.
    const Pcm reference = DecodeWithFfmpeg(mp2);
    ASSERT_GT(reference.frames(), 0u) << name;
    const Decoded ours = DecodeWithOurs(mp2, c.channels);
    ASSERT_EQ(ours.open, S_OK);
    const int worst = MaxDifference(ours.pcm, reference);
    size_t off = 0;
    // The count of differing samples is only printed; the test itself judges the largest
    // difference.
    for (size_t i = 0; i < reference.samples.size() && i < ours.pcm.samples.size(); ++i) off += ours.pcm.samples[i] != reference.samples[i];
    std::printf("%-8s %5d Hz %d ch %3d kbit/s: largest difference %d LSB, %zu of %zu samples differ\n", c.encoder,
                c.rate, c.channels, c.kbps, worst, off, reference.samples.size());
    EXPECT_LE(worst, 1) << c.encoder << " " << c.rate << " " << c.channels;
  }
}

namespace {

// Makes a sound, encodes it with this project's encoder and returns the path of the stream. The
// path comes back even when encoding fails, but the failed EXPECT still marks the test.
std::string Ours(const std::string& name, int rate, int channels, int kbps, const std::string& synth) {
  const Pcm in = MakeSound(name + ".wav", rate, channels, synth);
  const std::string path = TestPath(name + ".mp2");
  EXPECT_FALSE(EncodeWithOurs(in, kbps, path).empty());
  return path;
}

}  // namespace

// A mono stream of 10 frames: seven 3200-byte chunks while decoding, 640 bytes at the end; calls
// that complete no chunk deliver nothing.
TEST(Mp2DecoderCore, OutputComesInChunks) {
  Pcm in;
  in.rate = 44100;
  in.channels = 1;
  // 11520 samples are exactly 10 frames of 1152, so the encoder has no partial frame to fill up.
  in.samples.assign(11520, 1000);
  const std::string path = TestPath("ten.mp2");
  ASSERT_EQ(WalkFrames(EncodeWithOurs(in, 128, path)).size(), 10u);
  const Decoded d = DecodeWithOurs(path, 1);
  ASSERT_EQ(d.open, S_OK);
  std::vector<size_t> chunks;
  size_t zero = 0;
  for (size_t s : d.sizes) {
    if (s == 0) ++zero;
    else chunks.push_back(s);
  }
  EXPECT_EQ(chunks, (std::vector<size_t>{3200, 3200, 3200, 3200, 3200, 3200, 3200, 640}));
  // A mono frame adds 2304 bytes and a call hands out 3200 once that many are waiting. Frame 1
  // leaves 2304 waiting and gives nothing, frame 2 makes 4608 and leaves 1408, frame 3 leaves 512,
  // and frame 4 reaches only 2816. Frames 1, 4 and 8 are the three empty calls, and 640 bytes
  // remain after frame 10.
  EXPECT_EQ(zero, 10u - 7u);
  EXPECT_EQ(d.pcm.samples.size(), 11520u);

  const std::string stereo = Ours("st", 48000, 2, 192, "synth 0.5 sine 440");
  const Decoded s = DecodeWithOurs(stereo, 2);
  // A stereo frame adds 4608 bytes to a rest below 3200, so each call has one or two whole chunks
  // to give and never none. The last entry is left out because it may be the shorter tail.
  for (size_t i = 0; i + 1 < s.sizes.size(); ++i) EXPECT_TRUE(s.sizes[i] == 3200 || s.sizes[i] == 6400) << i;
}

TEST(Mp2DecoderCore, DurationEstimate) {
  // The value equals 1000000 bytes divided by frames of 417 bytes (144 x 128000 / 44100, cut to
  // whole bytes), each lasting 1152 / 44100 s, in units of 100 ns. Dividing by the nominal bit
  // rate would give 625000000 instead.
  EXPECT_EQ(Mp2FrameDecoder::Duration(1000000, 128, 44100), 626437625);
  std::vector<uint8_t> file(1000000, 0);
  const uint8_t header[4] = {0xFF, 0xFD, 0x80, 0xC0};  // MPEG-1 layer II, 128 kbit/s, 44.1 kHz, mono
  std::copy(header, header + 4, file.begin());
  WriteBytes(TestPath("million.mp2"), file);
  Mp2FrameDecoder decoder;
  Mp2StreamInfo info{};
  ASSERT_EQ(decoder.Probe(TestPath("million.mp2").c_str(), &info), S_OK);
  EXPECT_EQ(decoder.duration(), 626437625);
  EXPECT_EQ(info.channels, 1);
  EXPECT_EQ(info.sampleRate, 44100u);
  EXPECT_EQ(info.bitRate, 128u);
}

// A frame whose CRC fails gives nothing and the next one decodes.
TEST(Mp2DecoderCore, CrcFailureDropsOneFrame) {
  if (!HaveTool("twolame")) GTEST_SKIP();
  MakeSound("crc.wav", 44100, 1, "synth 0.5 sine 440 gain -6");
  const std::string path = TestPath("crc.mp2");
  ASSERT_EQ(Shell("twolame --quiet -p -m m -b 96 '" + TestPath("crc.wav") + "' '" + path + "'"), 0);
  const Decoded clean = DecodeWithOurs(path, 1);
  EXPECT_EQ(clean.dropped, 0u);
  auto bytes = ReadBytes(path);
  const auto frames = WalkFrames(bytes);
  // Frame 5 must exist and have frames after it, or the test could not show that decoding resumes.
  ASSERT_GT(frames.size(), 8u);
  // The header takes 4 bytes and the CRC 2, so offset 6 is the first byte the CRC guards after
  // them.
  bytes[frames[5].offset + 6] ^= 0x80;  // an allocation bit of frame 5
  WriteBytes(path, bytes);
  const Decoded damaged = DecodeWithOurs(path, 1);
  EXPECT_EQ(damaged.dropped, 1u);
  // Exactly one mono frame of 1152 samples is missing: the dropped frame is not replaced by
  // silence.
  EXPECT_EQ(damaged.pcm.samples.size(), clean.pcm.samples.size() - 1152);
}

TEST(Mp2DecoderCore, ClipsStereoPastFullScale) {
  const std::string path = Ours("clip", 44100, 2, 256, "synth 0.5 square 300 gain 0");
  const Decoded d = DecodeWithOurs(path, 2);
  EXPECT_GT(d.clipped, 0u);
  int high = 0, low = 0;
  for (int16_t s : d.pcm.samples) {
    // Both rails have to be reached, so that clipping is seen on the positive and on the negative
    // side.
    high += s == 32767;
    low += s == -32768;
  }
  EXPECT_GT(high, 0);
  EXPECT_GT(low, 0);
  if (HaveTool("ffmpeg")) EXPECT_LE(MaxDifference(d.pcm, DecodeWithFfmpeg(path)), 1);
}

// What comes before, between or after the frames: an ID3 prefix, headers the decoder cannot use,
// and a cut last frame.
TEST(Mp2DecoderCore, SkipsWhatIsNotAFrame) {
  const std::string path = Ours("base", 32000, 2, 128, "synth 0.4 pinknoise gain -6");
  const auto stream = ReadBytes(path);
  const Decoded base = DecodeWithOurs(path, 2);
  ASSERT_FALSE(base.pcm.samples.empty());
  const auto frames = WalkFrames(stream);

  // The tag's size field says 20, which does not count its own 10-byte header, so the stream
  // starts at byte 30.
  std::vector<uint8_t> id3 = {'I', 'D', '3', 3, 0, 0, 0, 0, 0, 20};
  id3.resize(30, 0);
  id3.insert(id3.end(), stream.begin(), stream.end());
  WriteBytes(TestPath("id3.mp2"), id3);
  EXPECT_EQ(DecodeWithOurs(TestPath("id3.mp2"), 2).pcm.samples, base.pcm.samples);

  // Headers with sampling index 3, bit-rate index 15, free format and layer III between frames.
  std::vector<uint8_t> mixed(stream.begin(), stream.begin() + static_cast<std::ptrdiff_t>(frames[3].offset));
  // The third header byte holds the bit-rate index in its top four bits and the sampling index in
  // the next two: 0x9C is 9 and 3, 0xF4 is 15 and 1, 0x04 is 0 and 1. They go in on a frame
  // boundary, so the frames around them stay whole and the output must not change.
  for (uint8_t third : {0x9C, 0xF4, 0x04}) mixed.insert(mixed.end(), {0xFF, 0xFD, third, 0x00});
  mixed.insert(mixed.end(), {0xFF, 0xFB, 0x90, 0x00});
  mixed.insert(mixed.end(), stream.begin() + static_cast<std::ptrdiff_t>(frames[3].offset), stream.end());
  WriteBytes(TestPath("mixed.mp2"), mixed);
  EXPECT_EQ(DecodeWithOurs(TestPath("mixed.mp2"), 2).pcm.samples, base.pcm.samples);

  // At 32 kHz and 128 kbit/s a frame has 576 bytes, so frames 0 to 3 are whole and only 100 bytes
  // of frame 4 remain.
  std::vector<uint8_t> cut(stream.begin(), stream.begin() + static_cast<std::ptrdiff_t>(frames[4].offset + 100));
  WriteBytes(TestPath("cut.mp2"), cut);
  const Decoded c = DecodeWithOurs(TestPath("cut.mp2"), 2);
  // The cut frame still yields its full 1152 samples per channel. Their values are not compared
  // below, only those of the four whole frames.
  EXPECT_EQ(c.pcm.samples.size(), 5u * 1152 * 2);
  EXPECT_TRUE(std::equal(base.pcm.samples.begin(), base.pcm.samples.begin() + 4 * 1152 * 2, c.pcm.samples.begin()));
}

TEST(Mp2DecoderCore, ProbeRefusesOtherStreams) {
  if (!HaveTool("ffmpeg") || !HaveTool("twolame")) GTEST_SKIP();
  MakeSound("o.wav", 44100, 2, "synth 0.3 sine 440");
  const std::string wav = TestPath("o.wav");
  Shell("ffmpeg -v error -y -i '" + wav + "' -c:a libmp3lame -b:a 128k '" + TestPath("l3.mp3") + "'");
  Shell("twolame --quiet --freeformat -b 128 '" + wav + "' '" + TestPath("free.mp2") + "'");
  // In the second byte 0xFF has layer bits 11, layer I, where the 0xFD used elsewhere has 10,
  // layer II.
  WriteBytes(TestPath("l1.mp1"), {0xFF, 0xFF, 0x90, 0x00, 0, 0, 0, 0});
  WriteBytes(TestPath("empty.mp2"), {});
  std::vector<uint8_t> random(5000);
  std::mt19937 rng(11);
  for (auto& b : random) b = static_cast<uint8_t>(rng() & 0x7F);  // no syncword at all
  WriteBytes(TestPath("random.bin"), random);
  for (const char* name : {"l3.mp3", "free.mp2", "l1.mp1", "empty.mp2", "random.bin"}) {
    Mp2FrameDecoder decoder;
    Mp2StreamInfo info{};
    EXPECT_EQ(decoder.Probe(TestPath(name).c_str(), &info), E_FAIL) << name;
    EXPECT_EQ(info.channels, 0) << "the record stays as it was";
  }
  Mp2FrameDecoder decoder;
  Mp2StreamInfo info{};
  EXPECT_EQ(decoder.Probe(TestPath("missing.mp2").c_str(), &info), HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND));
  // With -p the command also succeeds when an earlier run left the directory behind.
  Shell("mkdir -p '" + TestPath("dir.mp2") + "'");
  EXPECT_TRUE(FAILED(decoder.Probe(TestPath("dir.mp2").c_str(), &info)));
  EXPECT_TRUE(FAILED(decoder.Open(TestPath("missing.mp2").c_str())));
}

// Random and damaged streams: every call returns in bounded time and the decoder ends each file.
TEST(Mp2DecoderCore, FuzzedStreamsEnd) {
  const std::string path = Ours("fuzz", 44100, 2, 192, "synth 0.3 pinknoise gain -6");
  const auto stream = ReadBytes(path);
  std::mt19937 rng(1234);
  // Rounds 0 to 9 use random bytes, 10 to 19 a truncated stream and 20 to 59 a stream with flipped
  // bits. The fixed seed makes a failing round repeatable.
  for (int round = 0; round < 60; ++round) {
    std::vector<uint8_t> bytes;
    if (round < 10) {
      bytes.resize(rng() % 6000);
      for (auto& b : bytes) b = static_cast<uint8_t>(rng());
      // Plant syncwords so that headers and fields are read.
      for (size_t i = 0; i + 1 < bytes.size(); i += 97) bytes[i] = 0xFF, bytes[i + 1] = 0xFD;
    } else if (round < 20) {
      bytes.assign(stream.begin(), stream.begin() + static_cast<std::ptrdiff_t>(rng() % stream.size()));
    } else {
      bytes = stream;
      const int flips = 1 + static_cast<int>(rng() % 40);
      // The same bit can be picked twice, which undoes the first flip, so a round may damage less
      // than `flips` says.
      for (int i = 0; i < flips; ++i) bytes[rng() % bytes.size()] ^= static_cast<uint8_t>(1u << (rng() % 8));
    }
    const std::string name = TestPath("f" + std::to_string(round) + ".mp2");
    WriteBytes(name, bytes);
    Mp2FrameDecoder probe;
    Mp2StreamInfo info{};
    probe.Probe(name.c_str(), &info);
    // Probe may refuse the damaged file and leave `info` at zero; 2 then stands in, which only
    // affects the label of the result.
    const Decoded d = DecodeWithOurs(name, info.channels ? info.channels : 2);
    // Unlike Probe, Open has to accept a file whatever its content; what is unusable shows only
    // while decoding.
    ASSERT_EQ(d.open, S_OK);
    // Allows about one call for every 4 bytes, the size of a header, plus a few for the tail. A
    // decoder that stopped advancing through the file would exceed it.
    EXPECT_LT(d.sizes.size(), bytes.size() / 4 + 3) << round;
  }
}

TEST(Mp2DecoderCore, FastSynthesisMatrixEqualsPlainSums) {
  Mp2FrameDecoder decoder;
  std::mt19937 rng(9);
  std::uniform_real_distribution<double> value(-2, 2);
  for (int round = 0; round < 100; ++round) {
    double s[32], fast[64], plain[64];
    for (double& x : s) x = value(rng);
    Mp2FrameDecoder::Matrix(s, fast);
    decoder.MatrixPlain(s, plain);
    // Compares with a tolerance, not bit for bit, since the two ways of summing round differently.
    for (int i = 0; i < 64; ++i) ASSERT_NEAR(fast[i], plain[i], 1e-12) << i;
  }
}

// Frames of another channel count than the first are converted to the first frame's layout.
TEST(Mp2DecoderCore, KeepsTheFirstFramesChannelLayout) {
  const auto mono = ReadBytes(Ours("m", 44100, 1, 96, "synth 0.2 sine 440 gain -6"));
  const auto stereo = ReadBytes(Ours("s", 44100, 2, 192, "synth 0.2 sine 440 gain -6"));
  const size_t monoFrames = WalkFrames(mono).size(), stereoFrames = WalkFrames(stereo).size();
  std::vector<uint8_t> joined = mono;
  joined.insert(joined.end(), stereo.begin(), stereo.end());
  WriteBytes(TestPath("ms.mp2"), joined);
  const Decoded d = DecodeWithOurs(TestPath("ms.mp2"), 1);
  // Each stereo frame must come out as 1152 samples, not 2304, because the first frame was mono.
  EXPECT_EQ(d.pcm.samples.size(), (monoFrames + stereoFrames) * 1152);
  // A mono frame's 2304 bytes on top of a rest below 3200 never reach 6400, so a call gives at
  // most one chunk. The last size is let through as the tail.
  for (size_t s : d.sizes) EXPECT_TRUE(s == 0 || s == 3200 || s == d.sizes.back());

  joined = stereo;
  joined.insert(joined.end(), mono.begin(), mono.end());
  WriteBytes(TestPath("sm.mp2"), joined);
  const Decoded e = DecodeWithOurs(TestPath("sm.mp2"), 2);
  ASSERT_EQ(e.pcm.samples.size(), (monoFrames + stereoFrames) * 2304);
  // Starts at the first sample pair that came from a mono frame: each of the stereo frames before
  // it accounts for 1152 pairs.
  for (size_t i = stereoFrames * 1152; i < e.pcm.frames(); ++i) {
    ASSERT_EQ(e.pcm.samples[2 * i], e.pcm.samples[2 * i + 1]) << "mono duplicated";
  }
}

namespace {

// Mixes in one byte at a time by xor and multiplication modulo 2^64, so the order of the bytes
// counts. Both constants are part of the pinned hashes; changing either means new values for all
// of them.
uint64_t Fnv1a(const void* data, size_t bytes) {
  uint64_t hash = 1469598103934665603ull;
  for (size_t i = 0; i < bytes; ++i) hash = (hash ^ static_cast<const uint8_t*>(data)[i]) * 1099511628211ull;
  return hash;
}

}  // namespace

// The bytes the encoder writes and the samples the decoder gives for one fixed signal, pinned: a
// faster filterbank, synthesis or model must leave both exactly as they are.
TEST(Mp2DecoderCore, EncoderAndDecoderOutputStayBitForBit) {
  Pcm in;
  in.rate = 44100;
  in.channels = 2;
  uint32_t seed = 7;
  for (int i = 0; i < 44100 * 2; ++i) {
    // An own generator in wrapping 32-bit arithmetic gives the same noise everywhere, which the
    // library's distributions do not promise. A change to the signal, even to this seed,
    // invalidates the pins below.
    seed = seed * 1664525u + 1013904223u;
    const double t = i / 44100.0;
    // Reading the seed as signed and dividing by 2^31 gives -1 up to just under 1, so the noise
    // stays within 900. With the tones' 12000 the sum fits 16 bits and the casts below need no
    // clamp.
    const double noise = static_cast<int32_t>(seed) / 2147483648.0 * 900;
    const double left = 9000 * std::sin(2 * 3.141592653589793 * 440 * t) + 3000 * std::sin(2 * 3.141592653589793 * 5100 * t);
    in.samples.push_back(static_cast<int16_t>(left + noise));
    in.samples.push_back(static_cast<int16_t>(-0.5 * left + noise));
  }
  const std::string path = TestPath("pinned.mp2");
  const std::vector<uint8_t> stream = EncodeWithOurs(in, 192, path);
  ASSERT_FALSE(stream.empty());
  const Decoded d = DecodeWithOurs(path, 2);
  ASSERT_EQ(d.open, S_OK);
  EXPECT_EQ(stream.size(), 48275u);
  EXPECT_EQ(Fnv1a(stream.data(), stream.size()), 0xa7729d4e2b8ea03dull);
  // 88200 sample pairs need 76.6 frames, so the encoder writes 77, and 77 x 1152 x 2 is 177408:
  // the filled-up end of the last frame is decoded as well.
  EXPECT_EQ(d.pcm.samples.size(), 177408u);
  EXPECT_EQ(Fnv1a(d.pcm.samples.data(), d.pcm.samples.size() * 2), 0x7f589cae2c3c412eull);
}

// The same pin over the other tables: mono, the other rates of both versions, a low bit rate (the
// model's other margins) and a signal past full scale (the synthesis's clipping).
TEST(Mp2DecoderCore, OutputStaysBitForBitAcrossFormats) {
  struct Case {
    int rate, channels, kbps;
    double amplitude;
    size_t streamBytes;
    uint64_t streamHash;
    size_t samples;
    uint64_t pcmHash;
    uint64_t clipped;
  };
  const Case cases[] = {
      {48000, 1, 96, 9000, 12096, 0x89802f9db418bcfeull, 48384, 0xbc1b4781b90ad102ull, 0},
      {32000, 2, 64, 9000, 8064, 0xc8f991bafe098d77ull, 64512, 0xa63e860c435509e7ull, 0},
      {22050, 2, 96, 9000, 12539, 0xd6bf3ce4de853405ull, 46080, 0xd5a560ad661fc374ull, 0},
      {16000, 1, 32, 9000, 4032, 0x8fb8bdf04451ecceull, 16128, 0xb4b4f3551c83d927ull, 0},
      {44100, 2, 384, 60000, 48902, 0xbdbae8fb0c1320c4ull, 89856, 0xd683dd462dfe9465ull, 16892},
  };
  for (const Case& c : cases) {
    // All cases share the same assertions, so the trace is what names the failing format.
    SCOPED_TRACE(std::to_string(c.rate) + " Hz, " + std::to_string(c.channels) + " ch, " + std::to_string(c.kbps));
    Pcm in;
    in.rate = c.rate;
    in.channels = c.channels;
    uint32_t seed = 11;
    for (int i = 0; i < c.rate; ++i) {
      seed = seed * 1664525u + 1013904223u;
      const double t = static_cast<double>(i) / c.rate;
      const double noise = static_cast<int32_t>(seed) / 2147483648.0 * 900;
      // The second tone is tied to the sampling rate, so it falls into the same subband in each
      // format: 0.2 of the rate is 0.4 of the band, or 12.8 of 32 subbands, which is subband 12.
      const double tone = c.amplitude * (std::sin(2 * 3.141592653589793 * 330 * t) +
                                         0.3 * std::sin(2 * 3.141592653589793 * 0.2 * c.rate * t));
      for (int ch = 0; ch < c.channels; ++ch) {
        // At amplitude 60000 the sum leaves the 16-bit range, and converting such a double to
        // int16_t is undefined, so it is clamped first. At 9000 the peak is at most 12600 and the
        // clamp changes nothing.
        const double v = std::clamp((ch ? -0.5 : 1.0) * tone + noise, -32768.0, 32767.0);
        in.samples.push_back(static_cast<int16_t>(v));
      }
    }
    // The rate alone keeps the files apart because no two cases share one; a further case at a
    // rate already listed would overwrite the other's file.
    const std::string path = TestPath("pinned" + std::to_string(c.rate) + ".mp2");
    const std::vector<uint8_t> stream = EncodeWithOurs(in, c.kbps, path);
    ASSERT_FALSE(stream.empty());
    const Decoded d = DecodeWithOurs(path, c.channels);
    ASSERT_EQ(d.open, S_OK);
    EXPECT_EQ(stream.size(), c.streamBytes);
    EXPECT_EQ(Fnv1a(stream.data(), stream.size()), c.streamHash);
    EXPECT_EQ(d.pcm.samples.size(), c.samples);
    EXPECT_EQ(Fnv1a(d.pcm.samples.data(), d.pcm.samples.size() * 2), c.pcmHash);
    EXPECT_EQ(d.clipped, c.clipped);
  }
}
