/*
 * Makes test sounds, runs them through our encoder and outside tools, and measures how close the
 * result is. A sound usually goes from MakeSound through EncodeWithOurs and DecodeWithFfmpeg, then
 * BestLag finds the shift that SegmentalSnr needs. WalkFrames instead takes the encoded bytes
 * apart into frames. The steps hand data on through files, so sounds that must exist side by side
 * need different paths. Failures mostly come back as empty results and not as errors, so a test
 * should check for those first.
 */
#include "common/mp2/tests/mp2_test_support.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>
#include <iterator>

#include "common/mp2/mp2_header.h"
#include "common/mp2/mp2_frame_encoder.h"
#include "kernel/errors.h"
#include "testing/test_support.h"

namespace mp2test {

// The command goes through a shell, so redirections work and paths need quotes. Callers here wrap
// them in single quotes, so a path must not contain one.
int Shell(const std::string& command) {
  return vs::testing::RunChild({"/bin/sh", "-c", command});
}

// command -v is built into the shell, which is why the look-up needs Shell and not a program of
// its own.
bool HaveTool(const std::string& name) {
  return Shell("command -v " + name + " >/dev/null 2>&1") == 0;
}

// A file that cannot be opened gives an empty vector, the same as an empty file.
std::vector<uint8_t> ReadBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void WriteBytes(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

namespace {
uint32_t Le32(const uint8_t* p) {
  // The top byte is cast before the shift, since as an int a value from 0x80 up would run into the
  // sign bit. The bytes 44 AC 00 00 give 44100.
  return p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24;
}
uint16_t Le16(const uint8_t* p) {
  return static_cast<uint16_t>(p[0] | p[1] << 8);
}
void Put32(std::vector<uint8_t>& v, uint32_t x) {
  for (int i = 0; i < 4; ++i) v.push_back(static_cast<uint8_t>(x >> (8 * i)));
}
void Put16(std::vector<uint8_t>& v, uint16_t x) {
  v.push_back(static_cast<uint8_t>(x));
  v.push_back(static_cast<uint8_t>(x >> 8));
}
}  // namespace

// Walks the chunks and skips unknown ones, since tools may put others before the samples. Anything
// that is no RIFF file gives an empty Pcm. Samples are taken as 16 bits without looking at the
// format's bit depth.
Pcm ReadWav(const std::string& path) {
  Pcm pcm;
  const std::vector<uint8_t> b = ReadBytes(path);
  if (b.size() < 12 || std::memcmp(b.data(), "RIFF", 4) != 0) return pcm;
  size_t at = 12;
  while (at + 8 <= b.size()) {
    const uint32_t size = Le32(&b[at + 4]);
    if (std::memcmp(&b[at], "fmt ", 4) == 0 && at + 24 <= b.size()) {
      pcm.channels = Le16(&b[at + 10]);
      pcm.rate = static_cast<int>(Le32(&b[at + 12]));
    } else if (std::memcmp(&b[at], "data", 4) == 0) {
      // The size field may claim more than the file holds, so the smaller count wins. Halving
      // turns bytes into samples and drops an odd last byte.
      const size_t n = std::min<size_t>(size, b.size() - at - 8) / 2;
      pcm.samples.resize(n);
      std::memcpy(pcm.samples.data(), &b[at + 8], n * 2);
      // The walk ends at the samples, so the format chunk has to come before them.
      break;
    }
    // Chunks are padded to an even length: a body of 5 bytes moves on by 8 + 5 + 1 = 14.
    at += 8 + size + (size & 1);
  }
  return pcm;
}

void WriteWav(const std::string& path, const Pcm& pcm) {
  std::vector<uint8_t> v;
  const uint32_t data = static_cast<uint32_t>(pcm.samples.size() * 2);
  v.insert(v.end(), {'R', 'I', 'F', 'F'});
  // The RIFF size leaves out its own first 8 bytes, so of the 44-byte header 36 count.
  Put32(v, 36 + data);
  v.insert(v.end(), {'W', 'A', 'V', 'E', 'f', 'm', 't', ' '});
  Put32(v, 16);
  Put16(v, 1);
  Put16(v, static_cast<uint16_t>(pcm.channels));
  Put32(v, static_cast<uint32_t>(pcm.rate));
  Put32(v, static_cast<uint32_t>(pcm.rate * pcm.channels * 2));
  Put16(v, static_cast<uint16_t>(pcm.channels * 2));
  Put16(v, 16);
  v.insert(v.end(), {'d', 'a', 't', 'a'});
  Put32(v, data);
  const auto* p = reinterpret_cast<const uint8_t*>(pcm.samples.data());
  v.insert(v.end(), p, p + data);
  WriteBytes(path, v);
}

Pcm MakeSound(const std::string& name, int rate, int channels, const std::string& synth) {
  const std::string path = vs::testing::TestPath(name);
  // -R makes sox's random numbers repeat, so pink noise is the same in each run, and -D turns
  // dither off. The file stays at the test path, where the CRC test hands it on to twolame.
  Shell("sox -D -R -n -r " + std::to_string(rate) + " -c " + std::to_string(channels) + " -b 16 '" + path + "' " + synth +
        " 2>/dev/null");
  return ReadWav(path);
}

std::vector<uint8_t> EncodeWithOurs(const Pcm& pcm, int kbps, const std::string& path) {
  Mp2FrameEncoder encoder;
  WAVEFORMATEX format{};
  format.wFormatTag = 1;
  format.nChannels = static_cast<WORD>(pcm.channels);
  format.nSamplesPerSec = static_cast<DWORD>(pcm.rate);
  format.wBitsPerSample = 16;
  format.nBlockAlign = static_cast<WORD>(2 * pcm.channels);
  format.nAvgBytesPerSec = format.nSamplesPerSec * format.nBlockAlign;
  if (FAILED(encoder.Open(path.c_str(), format, kbps))) return {};
  const size_t perFrame = 1152 * static_cast<size_t>(pcm.channels);
  std::vector<int16_t> block(perFrame);
  for (size_t at = 0; at < pcm.samples.size(); at += perFrame) {
    const size_t n = std::min(perFrame, pcm.samples.size() - at);
    // Clears what the previous block left, so a short last block ends in silence. One second at
    // 44100 Hz fills 38 blocks and leaves 324 frames for the 39th.
    std::fill(block.begin(), block.end(), int16_t{0});
    std::copy_n(pcm.samples.begin() + static_cast<std::ptrdiff_t>(at), n, block.begin());
    if (FAILED(encoder.EncodeFrame(block.data()))) return {};
  }
  // The file is read back only after Close has succeeded, when the stream is complete.
  if (FAILED(encoder.Close())) return {};
  return ReadBytes(path);
}

Pcm DecodeWithFfmpeg(const std::string& path, bool floatDecoder) {
  const std::string out = path + ".ffmpeg.wav";
  // The codec option stands before -i, so it picks the decoder. The output is forced to 16 bits
  // because ReadWav expects that.
  Shell(std::string("ffmpeg -v error -y ") + (floatDecoder ? "-c:a mp2float " : "") + "-i '" + path +
        "' -c:a pcm_s16le '" + out + "'");
  return ReadWav(out);
}

// Tries each shift and keeps the one with the largest correlation. A positive lag means the
// decoded sound is late: reference frame i matches decoded frame i + lag. Only the first channel
// and every third frame are used to save time. With empty or silent input all sums are 0 and the
// result is -maxLag.
int BestLag(const Pcm& reference, const Pcm& decoded, int maxLag) {
  const int rc = reference.channels, dc = decoded.channels;
  const size_t n = std::min(reference.frames(), decoded.frames());
  double best = -1e300;
  int bestLag = 0;
  for (int lag = -maxLag; lag <= maxLag; ++lag) {
    double sum = 0;
    for (size_t i = 0; i < n; i += 3) {
      const long j = static_cast<long>(i) + lag;
      if (j < 0 || j >= static_cast<long>(decoded.frames())) continue;
      sum += static_cast<double>(reference.samples[i * rc]) * decoded.samples[static_cast<size_t>(j) * dc];
    }
    if (sum > best) {
      best = sum;
      bestLag = lag;
    }
  }
  return bestLag;
}

// Averages the SNR of 1152-frame segments in dB, so quiet passages weigh as much as loud ones. An
// incomplete last segment is left out, and with no usable segment the result is 0.
double SegmentalSnr(const Pcm& reference, const Pcm& decoded, int lag) {
  const int ch = reference.channels;
  double total = 0;
  int segments = 0;
  for (size_t start = 0; start + 1152 <= reference.frames(); start += 1152) {
    double signal = 0, noise = 0;
    for (size_t i = start; i < start + 1152; ++i) {
      const long j = static_cast<long>(i) + lag;
      for (int c = 0; c < ch; ++c) {
        const double r = reference.samples[i * static_cast<size_t>(ch) + static_cast<size_t>(c)];
        double d = 0;
        // Where the decoded sound has no sample, d stays 0 and the whole signal counts as noise. A
        // mono decode is compared with each reference channel.
        if (j >= 0 && static_cast<size_t>(j) < decoded.frames()) {
          d = decoded.samples[static_cast<size_t>(j) * static_cast<size_t>(decoded.channels) +
                              static_cast<size_t>(std::min(c, decoded.channels - 1))];
        }
        signal += r * r;
        noise += (r - d) * (r - d);
      }
    }
    if (signal < 1e3 * 1152) continue;  // near-silent segments say nothing
    const double snr = 10 * std::log10(signal / std::max(noise, 1e-9));
    // Keeps single segments from ruling the average: a perfect one counts as 60 dB, a ruined one
    // as -10.
    total += std::clamp(snr, -10.0, 60.0);
    ++segments;
  }
  return segments ? total / segments : 0;
}

std::vector<FrameSpan> WalkFrames(const std::vector<uint8_t>& stream) {
  std::vector<FrameSpan> frames;
  size_t at = 0;
  while (at + 4 <= stream.size()) {
    const uint32_t word = static_cast<uint32_t>(stream[at]) << 24 | stream[at + 1] << 16 | stream[at + 2] << 8 | stream[at + 3];
    Mp2FrameHeader h;
    // Stops at the first word that is no usable header, so the caller has to compare the total
    // length with the stream to notice leftovers.
    if (!UnpackFrameHeader(word, &h) || !IsDecodableHeader(h)) break;
    // A layer II slot is one byte, so a padded frame of 417 slots is 418 bytes long. A frame cut
    // off at the end is still listed with its full length.
    const size_t length = static_cast<size_t>(FrameSlots(h) + h.padding);
    frames.push_back({at, length, word});
    at += length;
  }
  return frames;
}

}  // namespace mp2test
