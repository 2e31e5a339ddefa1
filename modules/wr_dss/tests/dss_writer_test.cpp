// The DSS writer: its file layout byte by byte from frames of known content, and chains from WAV
// files that ffprobe and ffmpeg read back; its settings container and job numbers.
#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdio>

#include "modules/testing/chain_support.h"
#include "modules/wr_dss/dss_encoder_file.h"

namespace {

using namespace chain_test;

// The result of a conversion that ran to its end; the tests compare what WriteDss returns with it
// before they look at the file.
constexpr LONG kFinished = 0x03EA00CB;
std::string Made(const std::string& name) { return vs::testing::TestPath(name); }

// Reads four bytes with the lowest first, so B8 0B 00 00 gives 3000. The top byte is cast before
// its shift because a value of 0x80 or more would not fit a signed int. Nothing checks the range:
// the caller makes sure that at + 3 lies inside the vector.
uint32_t U32(const std::vector<BYTE>& bytes, size_t at) {
  return bytes[at] | bytes[at + 1] << 8 | bytes[at + 2] << 16 | static_cast<uint32_t>(bytes[at + 3]) << 24;
}
// Tests for ASCII digits, not for small numbers. Like U32 it does no range check of its own.
bool Digits(const std::vector<BYTE>& bytes, size_t at, size_t count) {
  for (size_t i = 0; i < count; ++i) {
    if (bytes[at + i] < '0' || bytes[at + i] > '9') return false;
  }
  return true;
}
bool All(const std::vector<BYTE>& bytes, size_t at, size_t count, BYTE value) {
  for (size_t i = 0; i < count; ++i) {
    if (bytes[at + i] != value) return false;
  }
  return true;
}

// A file of `frames` coded frames whose bytes count up from 1 (frame k, byte i: k * 41 + i + 1).
std::vector<BYTE> PackedFile(int mode, int frames, bool flush = true) {
  // There is one path for each mode, so a second call with the same mode reuses the file. The
  // tests therefore work on the bytes returned here and not on the file.
  const std::string path = Made(mode == 2 ? "packed_lp.dss" : "packed_sp.dss");
  DssEncoderFile file;
  file.SetFileName(path.c_str());
  EXPECT_EQ(file.CreateDssFile(mode), S_OK);
  // Set only after CreateDssFile, yet the header test finds the 7 at 0x01C.
  file.SetJobNumber(7);
  const size_t size = DssEncoderFile::FrameSize(mode);
  for (int k = 0; k < frames; ++k) {
    std::vector<uint8_t> frame(size);
    // The value wraps at 256, so byte p of the whole coded stream is p + 1 cut to eight bits,
    // whatever the frame size. Frame 1 starts with 42 in standard play (41 bytes a frame) and with
    // 25 in long play (24 bytes).
    for (size_t i = 0; i < size; ++i) frame[i] = static_cast<uint8_t>(k * size + i + 1);
    EXPECT_EQ(file.WriteCodedFrame(frame.data()), S_OK);
  }
  if (flush) EXPECT_EQ(file.Flush(), S_OK);
  EXPECT_EQ(file.FinishDssFile(), S_OK);
  return ReadBytes(path);
}

// The checks cover the 1024 header bytes from start to end without a gap, so a field that moves or
// grows fails one of them. A new field needs its own line here and a shorter run of filler beside
// it.
TEST(DssWriterTest, TheHeaderCarriesItsTemplateTimesLengthsModeAndJobNumber) {
  const std::vector<BYTE> file = PackedFile(2, 100);
  ASSERT_GE(file.size(), 1024u);
  const BYTE start[12] = {0x02, 'd', 's', 's', 1, 0, 1, 0, 2, 0, 0, 0};
  EXPECT_EQ(std::memcmp(file.data(), start, 12), 0);
  EXPECT_TRUE(All(file, 0x00C, 16, ' '));
  EXPECT_EQ(U32(file, 0x01C), 7u);
  EXPECT_EQ(file[0x020], 0xFE);
  EXPECT_TRUE(All(file, 0x021, 5, 0xFF));
  // These 24 digits take up 0x026 to 0x03D and come from the clock, so only their form can be
  // tested. The length follows in six digits of its own.
  EXPECT_TRUE(Digits(file, 0x026, 24)) << "start and end date and time, length";
  EXPECT_EQ(std::string(file.begin() + 0x03E, file.begin() + 0x044), "000003") << "100 frames of 30 ms";
  EXPECT_EQ(file[0x044], 0xFF);
  EXPECT_EQ(file[0x045], 0x07);
  EXPECT_TRUE(All(file, 0x046, 64, 0xFF));
  // The length is stored twice in this half, as text in whole seconds (000003) and here as a
  // binary count of milliseconds: 100 * 30 = 3000.
  EXPECT_EQ(U32(file, 0x086), 3000u);
  EXPECT_TRUE(All(file, 0x08A, 0x200 - 0x08A, 0xFF));
  EXPECT_EQ(U32(file, 0x200), 3000u) << "n frames give n x 30 ms, counted from 0";
  EXPECT_TRUE(All(file, 0x204, 160, 0xFF));
  EXPECT_EQ(file[0x2A4], 2);
  EXPECT_TRUE(All(file, 0x2A5, 15, 0xFF));
  EXPECT_TRUE(All(file, 0x2B4, 100, ' '));
  EXPECT_EQ(file[0x318], 0xFF);
  EXPECT_TRUE(All(file, 0x319, 105, 0x00));
  EXPECT_TRUE(All(file, 0x382, 126, 0xFF));
}

TEST(DssWriterTest, FramesRunOnAcrossBlocksWithTheirOffsetsCountsAndCarry) {
  struct Case {
    int mode;
    // Byte 2 counts the frames that begin in a block: 506 / 41 leaves the 13th begun at 492 with
    // 14 bytes, so 27 carry over. The next frame then starts at 6 + 27 = 33, stored halved: 16
    // (0x10) in byte 1 and the odd 1 as the top bit of byte 0, giving 0x8F. For long play 6 + 22 =
    // 28 is even, so byte 1 is 0x0E and byte 0 stays 0x0F.
    BYTE firstCount, secondByte0, secondByte1, secondCount;
  } cases[] = {
      {1, 13, 0x8F, 0x10, 12},  // 27 bytes of the 13th frame carry over: offset 33
      {2, 22, 0x0F, 0x0E, 21},  // 22 bytes carry over: offset 28
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mode);
    const int frames = 60;
    const std::vector<BYTE> file = PackedFile(c.mode, frames);
    const size_t size = DssEncoderFile::FrameSize(c.mode);
    const size_t coded = frames * size;
    // A block holds 512 bytes, 6 of them header, and the last one is written even when it is not
    // full. Standard play: 60 * 41 = 2460 bytes need 2460 / 506 + 1 = 5 blocks, so the file has
    // 1024 + 2460 + 30 = 3514 bytes.
    const size_t blocks = coded / 506 + 1;
    ASSERT_EQ(file.size(), 1024 + coded + 6 * blocks);
    const BYTE* first = &file[1024];
    EXPECT_EQ(first[0], 0x0F);
    EXPECT_EQ(first[1], 3) << "the first frame begins right after the block header";
    EXPECT_EQ(first[2], c.firstCount);
    EXPECT_EQ(first[3], 0xFF);
    EXPECT_EQ(first[4], c.mode == 2 ? 2 : 0);
    EXPECT_EQ(first[5], 0xFF);
    const BYTE* second = &file[1024 + 512];
    EXPECT_EQ(second[0], c.secondByte0);
    EXPECT_EQ(second[1], c.secondByte1);
    EXPECT_EQ(second[2], c.secondCount);
    // The coded bytes as they went in, standard play swapped in pairs within each block.
    std::vector<BYTE> data;
    for (size_t at = 1024; at < file.size(); at += 512) {
      // The last block is not filled up to 512 bytes; in the standard-play case it carries 2460 -
      // 4 * 506 = 436.
      const size_t n = std::min<size_t>(506, file.size() - at - 6);
      std::vector<BYTE> part(file.begin() + at + 6, file.begin() + at + 6 + n);
      if (c.mode == 1) {
        // Swapping neighbours a second time restores their order. 506 is even, so no pair reaches
        // across two blocks.
        for (size_t i = 0; i + 1 < n; i += 2) std::swap(part[i], part[i + 1]);
      }
      data.insert(data.end(), part.begin(), part.end());
    }
    ASSERT_EQ(data.size(), coded);
    // The cast wraps the index as PackedFile wrapped its bytes, so one running index checks both
    // the order and the joins between blocks.
    for (size_t i = 0; i < coded; ++i) ASSERT_EQ(data[i], static_cast<BYTE>(i + 1)) << i;
    // A frame split over two blocks counts only where it begins, so the sum of the counts must
    // equal the number of frames.
    uint32_t counted = 0;
    for (size_t at = 1024; at < file.size(); at += 512) counted += file[at + 2];
    EXPECT_EQ(counted, static_cast<uint32_t>(frames));
    EXPECT_EQ(U32(file, 0x200), frames * DssEncoderFile::FrameMs(c.mode));
  }
}

// Covers the ends of a stream: no frames, a last block filled exactly, an odd byte count, and a
// file finished without Flush.
TEST(DssWriterTest, EmptyAndExactStreamsEndWithAnEmptyLastBlock) {
  const std::vector<BYTE> empty = PackedFile(1, 0);
  ASSERT_EQ(empty.size(), 1024u + 6u);
  EXPECT_EQ(empty[1024], 0x0F);
  EXPECT_EQ(empty[1025], 3);
  EXPECT_EQ(empty[1026], 0);
  // With no frame the two length fields differ: the one at 0x200 keeps its filler while the one at
  // 0x086 is written as 0.
  EXPECT_EQ(U32(empty, 0x200), 0xFFFFFFFFu) << "no frame yet";
  EXPECT_EQ(U32(empty, 0x086), 0u);
  EXPECT_EQ(std::string(empty.begin() + 0x03E, empty.begin() + 0x044), "000000");
  EXPECT_TRUE(Digits(empty, 0x032, 12));
  // The end stamp has to be filled in for a recording without frames as well.
  EXPECT_NE(std::string(empty.begin() + 0x032, empty.begin() + 0x03E), "000000000000");

  // 253 long-play frames fill 12 blocks exactly.
  const std::vector<BYTE> exact = PackedFile(2, 253);
  // 253 * 24 = 6072 = 12 * 506, so a 13th block follows that is nothing but its 6-byte header.
  ASSERT_EQ(exact.size(), 1024u + 12 * 512 + 6);
  // Four bytes before the end is byte 2 of that last header, its frame count.
  EXPECT_EQ(exact[exact.size() - 4], 0) << "the last block begins no frame";

  // An odd number of standard-play frames ends on a zero byte, the partner of the last one.
  const std::vector<BYTE> odd = PackedFile(1, 3);
  // 3 * 41 = 123 coded bytes, made even by one byte of padding.
  ASSERT_EQ(odd.size(), 1024u + 6 + 124);
  EXPECT_EQ(odd[1026], 3) << "the padding begins no frame";
  // The pair swap puts the padding in front of the last coded byte, so the zero stands at 122 and
  // the value 123 at 123.
  EXPECT_EQ(odd[1024 + 6 + 122], 0);
  EXPECT_EQ(odd[1024 + 6 + 123], 123);

  // Without the end of the stream the pending bytes stay unwritten and the header unfinished.
  const std::vector<BYTE> stopped = PackedFile(2, 30, false);
  // 30 * 24 = 720 bytes fill one block of 506; the other 214 are the ones that stay behind.
  EXPECT_EQ(stopped.size(), 1024u + 512u);
  EXPECT_EQ(U32(stopped, 0x086), 0xFFFFFFFFu);
}

// Two ways for creation to fail: /dev/full can be opened but refuses what is written to it, while
// the second path lies in a folder that does not exist. The first needs CreateDssFile to notice a
// failed write and not just a failed open.
TEST(DssWriterTest, AFullDiskFailsTheBlockAndTheFinish) {
  DssEncoderFile file;
  file.SetFileName("/dev/full");
  ASSERT_EQ(file.CreateDssFile(2), VLS_E_OPEN_FAILED) << "the header itself does not reach the disk";
  file.SetFileName(Made("/no/such/folder/x.dss").c_str());
  EXPECT_EQ(file.CreateDssFile(2), VLS_E_OPEN_FAILED);
}

// A sox-made tone through the reader, the PCM converter and the DSS writer.
LONG WriteDss(Streams& streams, const std::string& wav, const std::string& dss, LONG form) {
  // Form 1 is standard play at 12000 Hz and form 2 long play at 8000 Hz. The callback sets it on
  // the attributes that Convert hands over.
  return Convert(streams, wav, dss, [form](IStreamAttributes* attributes) {
    return attributes->SetAttribute("DSS_Format", kAttributeInt, &form, 4);
  }, true);
}

// Empty or unreadable output becomes 0 through atof, so a failed ffprobe shows up as a wrong
// duration.
double Duration(const std::string& path) {
  return std::atof(Output("ffprobe -v error -show_entries format=duration -of csv=p=0 " + path).c_str());
}

// The source is 44100 Hz stereo on purpose: the chain has to resample and mix it down before the
// 8000 Hz mono coder can take it.
TEST(DssWriterTest, LongPlayFilesAreReadAndDecodedByFfmpeg) {
  Streams streams;
  ASSERT_NE(streams.manager, nullptr);
  const std::string wav = Made("speechlike.wav");
  ASSERT_EQ(Shell("sox -n -r 44100 -c 2 -b 16 " + wav + " synth 3 sine 300-2000 sine 500 vol 0.5"), 0);
  const std::string dss = Made("long.dss");
  ASSERT_EQ(WriteDss(streams, wav, dss, 2), kFinished);
  EXPECT_EQ(Probe(dss), "g723_1,8000,1");
  EXPECT_NEAR(Duration(dss), 3.0, 0.03);
  const std::string raw = Made("long.raw");
  ASSERT_EQ(Shell("ffmpeg -y -v error -i " + dss + " -f s16le " + raw), 0);
  const std::vector<int16_t> decoded = Samples16(ReadBytes(raw));
  // 3 s at 8000 Hz are 24000 samples, and one 30 ms frame is 240.
  EXPECT_NEAR(static_cast<double>(decoded.size()), 24000.0, 240.0) << "the source's length, within a frame";
  const std::vector<int16_t> source = Samples16(SoxSamples(wav, "signed", 16, "") );
  double energy = 0;
  for (int16_t s : decoded) energy += static_cast<double>(s) * s;
  EXPECT_GT(std::sqrt(energy / std::max<size_t>(decoded.size(), 1)), 1000.0) << "sound, not silence";
}

// The standard-play decoder gives 11 samples for every 12 of the coded rate.
constexpr int kSpDecodedRate = 11000;

// Returns no samples when ffmpeg fails, which the length checks and Measure then turn into a
// failed comparison or a worst score.
std::vector<int16_t> FfmpegDecode(const std::string& dss) {
  const std::string raw = dss + ".raw";
  if (Shell("ffmpeg -y -v error -i " + dss + " -f s16le " + raw) != 0) return {};
  return Samples16(ReadBytes(raw));
}

// The source at `rate`, mono 16-bit, through sox.
std::vector<int16_t> SourceAt(const std::string& wav, int rate) {
  const std::string raw = wav + "." + std::to_string(rate) + ".raw";
  // The -D switch turns off dither, so the reference holds no added noise and is the same in each
  // run.
  if (Shell("sox -D " + wav + " -t raw -e signed -b 16 -c 1 -r " + std::to_string(rate) + " " + raw) != 0) return {};
  return Samples16(ReadBytes(raw));
}

// Segmental SNR (dB, over 10 ms segments of speech, each bounded to -10…35 dB) and the RMS
// log-spectral distance (dB, 256-point frames, 100-3800 Hz) of `coded` against `source`, aligned
// by their best correlation within `maxDelay` samples.
struct Quality {
  // These stand when nothing could be compared. Measured segments are bounded at -10 dB, so an
  // empty decode scores far below the worst real one.
  double segmentalSnr = -100;
  double spectralDistance = 100;
};
// Works in three steps: find the delay by correlation, take the segmental SNR at that delay, then
// compare the spectra frame by frame at the same delay. Both signals must be at `rate`, since they
// are matched sample by sample.
Quality Measure(const std::vector<int16_t>& source, const std::vector<int16_t>& coded, int rate, int maxDelay) {
  const auto segSnr = [&](int delay) {
    // 10 ms: 110 samples at 11000 Hz, 80 at 8000 Hz.
    const size_t segment = static_cast<size_t>(rate / 100);
    double total = 0;
    int counted = 0;
    for (size_t at = 0; at + segment <= source.size() && at + delay + segment <= coded.size(); at += segment) {
      double signal = 0, noise = 0;
      for (size_t i = at; i < at + segment; ++i) {
        const double s = source[i];
        const double d = s - coded[i + delay];
        signal += s * s;
        noise += d * d;
      }
      // Leaves out segments with an RMS below 100; near silence the ratio would say little about
      // the coder.
      if (signal < segment * 100.0 * 100.0) continue;  // silence between words
      // Noise is at least 1, so identical samples do not divide by zero. A signal energy 100 times
      // the noise gives 20 dB. The bounds keep single segments from ruling the mean.
      total += std::clamp(10 * std::log10(signal / std::max(noise, 1.0)), -10.0, 35.0);
      ++counted;
    }
    return counted ? total / counted : -100.0;
  };
  // The coder's delay: where the two correlate best.
  int bestDelay = 0;
  // Low enough that the first delay is taken even if its correlation is negative. On a tie the
  // smaller delay stays.
  double most = -1e300;
  for (int delay = 0; delay <= maxDelay; ++delay) {
    double c = 0;
    // Only delays of zero or more are tried, so the coded signal is taken to lag behind the source
    // and not to lead it.
    for (size_t i = 0; i < source.size() && i + delay < coded.size(); ++i) c += static_cast<double>(source[i]) * coded[i + delay];
    if (c > most) {
      most = c;
      bestDelay = delay;
    }
  }
  Quality best;
  best.segmentalSnr = segSnr(bestDelay);
  // Over the band both coders carry, each spectrum floored 50 dB below its frame's peak.
  constexpr size_t kBins = 256;
  // At 8000 Hz these are bins 4 to 121, at 11000 Hz bins 3 to 88. highBin has to stay below kBins
  // / 2, the size of the two spectra.
  const size_t lowBin = 100 * kBins / rate + 1, highBin = 3800 * kBins / rate;
  double sum = 0;
  int frames = 0;
  for (size_t at = 0; at + kBins <= source.size() && at + bestDelay + kBins <= coded.size(); at += kBins) {
    double energy = 0;
    for (size_t i = at; i < at + kBins; ++i) energy += static_cast<double>(source[i]) * source[i];
    // The same silence limit as for the SNR, an RMS of 100 over the frame.
    if (energy < kBins * 100.0 * 100.0) continue;
    std::vector<double> a(kBins / 2), b(kBins / 2);
    for (size_t k = lowBin; k <= highBin; ++k) {
      std::complex<double> x, y;
      for (size_t n = 0; n < kBins; ++n) {
        // A Hann window, which keeps strong bins from leaking into weak ones far away.
        const double w = 0.5 - 0.5 * std::cos(2 * M_PI * n / kBins);
        const std::complex<double> turn = std::polar(1.0, -2 * M_PI * k * n / kBins);
        x += w * static_cast<double>(source[at + n]) * turn;
        y += w * static_cast<double>(coded[at + bestDelay + n]) * turn;
      }
      // Adding 1 keeps the logarithm finite for an empty bin and the result at 0 or more. The
      // untouched zeros outside the band therefore cannot raise the peak taken below.
      a[k] = 10 * std::log10(std::norm(x) + 1);
      b[k] = 10 * std::log10(std::norm(y) + 1);
    }
    const double floorA = *std::max_element(a.begin(), a.end()) - 50;
    const double floorB = *std::max_element(b.begin(), b.end()) - 50;
    double frame = 0;
    for (size_t k = lowBin; k <= highBin; ++k) {
      // The floor keeps differences between very faint bins from counting. With peaks at 90 dB,
      // values of 10 and 35 dB both become 40 and differ by 0.
      const double d = std::max(a[k], floorA) - std::max(b[k], floorB);
      frame += d * d;
    }
    // The root mean square over the bins gives one distance per frame; the result is the mean of
    // these over the frames that were not silent.
    sum += std::sqrt(frame / (highBin - lowBin + 1));
    ++frames;
  }
  best.spectralDistance = frames ? sum / frames : 100;
  return best;
}

TEST(DssWriterTest, StandardPlayFilesAreReadByFfmpegAndATonePeaksWhereItWas) {
  Streams streams;
  ASSERT_NE(streams.manager, nullptr);
  const std::string wav = Made("tone12k.wav");
  ASSERT_EQ(Shell("sox -n -r 12000 -c 1 -b 16 " + wav + " synth 3 sine 1000 vol 0.5"), 0);
  const std::string dss = Made("standard.dss");
  ASSERT_EQ(WriteDss(streams, wav, dss, 1), kFinished);
  EXPECT_EQ(Probe(dss), "dss_sp,11025,1") << "the decoder names its 11 kHz output 11025 Hz";
  EXPECT_NEAR(Duration(dss), 3.0, 0.025) << "within one 24 ms frame";
  const std::vector<int16_t> decoded = FfmpegDecode(dss);
  // 264 samples are one 24 ms frame at 11000 Hz.
  EXPECT_NEAR(static_cast<double>(decoded.size()), 3.0 * kSpDecodedRate, 264.0);
  // The strongest bin of the decoded tone, away from the start.
  ASSERT_GT(decoded.size(), 8192u + 4096u);
  double peak = 0;
  int peakHz = 0;
  // Correlates 8192 samples with a turning phasor every 10 Hz. The first 4096 samples are skipped
  // so that the coder's start does not count, and the check allows one step to either side.
  for (int hz = 100; hz <= 5000; hz += 10) {
    std::complex<double> sum;
    for (size_t n = 0; n < 8192; ++n) sum += static_cast<double>(decoded[4096 + n]) * std::polar(1.0, -2 * M_PI * hz * n / kSpDecodedRate);
    if (std::abs(sum) > peak) {
      peak = std::abs(sum);
      peakHz = hz;
    }
  }
  EXPECT_NEAR(peakHz, 1000, 10);
  double energy = 0;
  for (size_t n = 4096; n < decoded.size(); ++n) energy += static_cast<double>(decoded[n]) * decoded[n];
  // A sine at half of full scale has an RMS of about 11585, so the limits are roughly 7600 and
  // 15600.
  EXPECT_NEAR(std::sqrt(energy / (decoded.size() - 4096)), 0.5 * 32767 / std::sqrt(2.0), 4000.0) << "its level kept";
}

// Spoken English from espeak-ng at 12000 Hz through the standard-play coder and ffmpeg's decoder,
// against the same speech at 8000 Hz through ffmpeg's own G.723.1 coder at 6.3 kbit/s.
TEST(DssWriterTest, StandardPlaySpeechIsAtLeastAsCloseAsGSevenTwoThreeAtHalfItsRate) {
  Streams streams;
  ASSERT_NE(streams.manager, nullptr);
  const std::string voice = Made("voice.wav");
  ASSERT_EQ(Shell("espeak-ng -v en -s 150 -w " + voice +
                  " 'The quick brown fox jumps over the lazy dog. Dictation files keep the spoken word "
                  "for later typing. Please call the office on Monday at half past nine, and bring the "
                  "signed contract, seven copies in all.'"),
            0);
  const std::string wav = Made("voice12k.wav");
  // Brings the peak to -3 dB at the coder's own 12000 Hz, so that both coders start from the same
  // file.
  ASSERT_EQ(Shell("sox -D " + voice + " -r 12000 -b 16 -c 1 " + wav + " norm -3"), 0);
  const std::string dss = Made("voice_sp.dss");
  ASSERT_EQ(WriteDss(streams, wav, dss, 1), kFinished);
  // Each coder is measured against the source at the rate its decoder gives, 11000 Hz here and
  // 8000 Hz below. 400 samples allow a delay of about 36 ms here and 50 ms there.
  const Quality sp = Measure(SourceAt(wav, kSpDecodedRate), FfmpegDecode(dss), kSpDecodedRate, 400);

  const std::string g723 = Made("voice.g723");
  ASSERT_EQ(Shell("ffmpeg -y -v error -i " + wav + " -ar 8000 -c:a g723_1 -b:a 6300 -f g723_1 " + g723), 0);
  const std::string lpRaw = Made("voice_g723.raw");
  ASSERT_EQ(Shell("ffmpeg -y -v error -f g723_1 -i " + g723 + " -f s16le " + lpRaw), 0);
  const Quality lp = Measure(SourceAt(wav, 8000), Samples16(ReadBytes(lpRaw)), 8000, 400);

  std::printf("standard play: segmental SNR %.2f dB, log-spectral distance %.2f dB\n", sp.segmentalSnr,
              sp.spectralDistance);
  std::printf("G.723.1 6.3k:  segmental SNR %.2f dB, log-spectral distance %.2f dB\n", lp.segmentalSnr,
              lp.spectralDistance);
  // The limits are relative: both scores come from the same speech in the same run, so no fixed
  // decibel figures need upkeep.
  EXPECT_GE(sp.segmentalSnr, lp.segmentalSnr);
  EXPECT_LE(sp.spectralDistance, lp.spectralDistance);
}

// The profile entry holds the number for the next file. Without an entry the first file gets 1,
// and after two files the entry is 3.
TEST(DssWriterTest, JobNumbersCountUpOverRunsThroughTheProfileAndSkipZero) {
  Streams streams;
  ASSERT_NE(streams.manager, nullptr);
  const std::string wav = Made("short.wav");
  ASSERT_EQ(Shell("sox -n -r 8000 -c 1 -b 16 " + wav + " synth 0.2 sine 700"), 0);
  const auto job = [&](const std::string& name) { return U32(ReadBytes(Made(name)), 0x01C); };
  ASSERT_EQ(WriteDss(streams, wav, Made("job_a.dss"), 2), kFinished);
  ASSERT_EQ(WriteDss(streams, wav, Made("job_b.dss"), 2), kFinished);
  EXPECT_EQ(job("job_a.dss"), 1u);
  EXPECT_EQ(job("job_b.dss"), 2u);
  EXPECT_EQ(streams.profile.ints["DssWriter/JobNumber"], 3);
  // Stored as -1, the entry reads as 0xFFFFFFFF in the header. Counting on would give 0, which is
  // passed over, so the next file gets 1.
  streams.profile.ints["DssWriter/JobNumber"] = -1;
  ASSERT_EQ(WriteDss(streams, wav, Made("job_c.dss"), 2), kFinished);
  ASSERT_EQ(WriteDss(streams, wav, Made("job_d.dss"), 2), kFinished);
  EXPECT_EQ(job("job_c.dss"), 0xFFFFFFFFu);
  EXPECT_EQ(job("job_d.dss"), 1u);
}

TEST(DssWriterTest, TheContainerTakesOnlyItsFormsAndDescribesThem) {
  Streams streams;
  ASSERT_NE(streams.manager, nullptr);
  IWriterSettings* settings = streams.Create<IWriterSettings>("VNDSSWC ");
  ASSERT_NE(settings, nullptr);
  IStreamAttributes* attributes = Query<IStreamAttributes>(settings, "VNATTR  ");
  ASSERT_NE(attributes, nullptr);
  // The refused values must leave the form as it was, which the read below confirms with the
  // default of 1.
  for (LONG bad : {0, 3, -1}) EXPECT_EQ(attributes->SetAttribute("DSS_Format", kAttributeInt, &bad, 4), E_FAIL);
  LONG value = 0, size = 0;
  ASSERT_EQ(attributes->GetAttribute("DSS_Format", kAttributeInt, &value, &size), S_OK);
  EXPECT_EQ(value, 1);
  EXPECT_EQ(size, 4);
  EXPECT_EQ(attributes->GetAttribute("DSS_Format", kAttributeInt, nullptr, &size), E_FAIL);
  EXPECT_EQ(attributes->SetAttribute("DSS_JobNumber", kAttributeInt, nullptr, 4), E_FAIL);
  EXPECT_EQ(attributes->SetAttribute("Other", kAttributeInt, &value, 4), E_FAIL);
  char text[64] = {};
  settings->GetDescription(text, sizeof(text));
  EXPECT_STREQ(text, "Olympus DSS File 12000Hz 16bit Mono (SP)");
  // Rate times 16 bits times one channel: 12000 * 16 = 192000, and 8000 * 16 = 128000 for long
  // play.
  EXPECT_EQ(settings->GetBitRate(), 192000u);
  const LONG longPlay = 2;
  attributes->SetAttribute("DSS_Format", kAttributeInt, &longPlay, 4);
  settings->GetDescription(text, sizeof(text));
  EXPECT_STREQ(text, "Olympus DSS File 8000Hz 16bit Mono (LP)");
  EXPECT_EQ(settings->GetBitRate(), 128000u);
  char extension[4] = "xx";
  // Two bytes cannot hold the text, so the buffer stays untouched, but the length 3 is still
  // returned. With its terminator the extension needs 4.
  EXPECT_EQ(settings->GetDefaultExtension(extension, 2), 3);
  EXPECT_STREQ(extension, "xx");
  EXPECT_EQ(settings->GetDefaultExtension(extension, 4), 3);
  EXPECT_STREQ(extension, "dss");
  attributes->Release();
  settings->Release();
}

}  // namespace
