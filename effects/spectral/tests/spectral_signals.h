// Signals, sample encodings, 16-bit WAV files and the tone-fit measurement shared by the spectral
// core's tests and benchmark.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "media/wave_format.h"

namespace spectral_test {

// Makes repeatable test audio as mono floats on a scale where 1.0 is 32768 integer steps, converts
// it to interleaved bytes or WAV files and back, and measures the noise left beside known tones.
// The generators feed Sum and then Encode; the WAV writer for floats starts with Encode and the
// reader ends in Decode, so files and buffers share one scale. FitTones works on those floats,
// before or after an effect, so two of its results can be compared. No state is kept between
// calls, so each result follows from the arguments alone.
inline constexpr double kPi = 3.14159265358979323846;

inline WAVEFORMATEX Format(int channels, int rate, int bits) {
  WAVEFORMATEX f{};
  f.wFormatTag = bits == 32 ? WAVE_FORMAT_IEEE_FLOAT : WAVE_FORMAT_PCM;
  f.nChannels = static_cast<WORD>(channels);
  f.nSamplesPerSec = static_cast<DWORD>(rate);
  f.wBitsPerSample = static_cast<WORD>(bits);
  // Needed before the byte rate, which multiplies it: 2 channels of 16 bits give 4 bytes a frame,
  // and at 44100 Hz 176400 bytes a second.
  f.nBlockAlign = static_cast<WORD>(channels * bits / 8);
  f.nAvgBytesPerSec = f.nBlockAlign * f.nSamplesPerSec;
  return f;
}

// `rms` is the spread of the distribution, so the measured level only comes close to it, unlike
// PinkNoise, which rescales to hit it.
inline std::vector<float> WhiteNoise(size_t frames, double rms, unsigned seed) {
  std::mt19937 random(seed);
  std::normal_distribution<double> normal(0.0, rms);
  std::vector<float> v(frames);
  for (auto& x : v) x = static_cast<float>(normal(random));
  return v;
}

// 1/f noise (a sum of first-order filters of white noise), scaled to `rms`.
inline std::vector<float> PinkNoise(size_t frames, double rms, unsigned seed) {
  std::mt19937 random(seed);
  std::normal_distribution<double> normal(0.0, 1.0);
  std::vector<double> v(frames);
  // The filters start from zero, and the slowest, with its factor of 0.99886, takes several
  // thousand samples to settle, so the lowest frequencies build up over the start.
  double b0 = 0, b1 = 0, b2 = 0, b3 = 0, b4 = 0, b5 = 0, b6 = 0;
  for (auto& x : v) {
    const double w = normal(random);
    b0 = 0.99886 * b0 + w * 0.0555179;
    b1 = 0.99332 * b1 + w * 0.0750759;
    b2 = 0.96900 * b2 + w * 0.1538520;
    b3 = 0.86650 * b3 + w * 0.3104856;
    b4 = 0.55000 * b4 + w * 0.5329522;
    b5 = -0.7616 * b5 - w * 0.0168980;
    // b6 is read before it is updated below, so it adds the previous white sample, not the current
    // one. Swapping the two lines would change the spectrum.
    x = b0 + b1 + b2 + b3 + b4 + b5 + b6 + w * 0.5362;
    b6 = w * 0.115926;
  }
  double sum = 0;
  for (double x : v) sum += x * x;
  // The level is measured over the whole signal, so a different length also changes the scale of
  // the samples both lengths share.
  const double scale = rms / std::sqrt(sum / static_cast<double>(frames));
  std::vector<float> out(frames);
  for (size_t i = 0; i < frames; ++i) out[i] = static_cast<float>(v[i] * scale);
  return out;
}

struct Tone {
  double frequency;
  double amplitude;
};

// Amplitudes are peaks, not rms. The phase is computed from the sample index instead of being
// accumulated, so rounding errors don't add up over long signals.
inline std::vector<float> Tones(size_t frames, int rate, const std::vector<Tone>& tones) {
  std::vector<float> v(frames, 0.0f);
  for (size_t i = 0; i < frames; ++i) {
    double x = 0;
    for (const Tone& t : tones) x += t.amplitude * std::sin(2 * kPi * t.frequency * static_cast<double>(i) / rate);
    v[i] = static_cast<float>(x);
  }
  return v;
}

// The result has the length of `a`, and `b` must be at least as long. Nothing is clipped here;
// sums beyond full scale are cut in Encode when it writes 16 bits.
inline std::vector<float> Sum(const std::vector<float>& a, const std::vector<float>& b) {
  std::vector<float> v(a.size());
  for (size_t i = 0; i < a.size(); ++i) v[i] = a[i] + b[i];
  return v;
}

// Full-scale mono samples interleaved into `channels` copies, as 16-bit (rounded) or float bytes.
inline std::vector<uint8_t> Encode(const std::vector<float>& mono, int channels, int bits) {
  std::vector<uint8_t> bytes(mono.size() * static_cast<size_t>(channels) * (bits / 8));
  for (size_t i = 0; i < mono.size(); ++i) {
    for (int c = 0; c < channels; ++c) {
      const size_t index = i * static_cast<size_t>(channels) + static_cast<size_t>(c);
      if (bits == 16) {
        // Clamped before the cast, because 1.0 scales to 32768, one more than an int16_t holds,
        // and becomes 32767; -1.0 fits exactly as -32768.
        const double v = std::clamp(std::round(mono[i] * 32768.0), -32768.0, 32767.0);
        const int16_t s = static_cast<int16_t>(v);
        std::memcpy(bytes.data() + 2 * index, &s, 2);
      } else {
        std::memcpy(bytes.data() + 4 * index, &mono[i], 4);
      }
    }
  }
  return bytes;
}

// Channels of full-scale samples interleaved as 16-bit (rounded) or float bytes.
inline std::vector<uint8_t> EncodeChannels(const std::vector<std::vector<float>>& channels, int bits) {
  std::vector<uint8_t> bytes;
  for (size_t c = 0; c < channels.size(); ++c) {
    const auto one = Encode(channels[c], 1, bits);
    // The first channel sets the size of the whole buffer, so no later channel may be longer than
    // it. With two 16-bit channels, sample 3 of channel 1 lands at byte (3 * 2 + 1) * 2 = 14.
    if (bytes.empty()) bytes.resize(one.size() * channels.size());
    const size_t width = static_cast<size_t>(bits / 8);
    for (size_t i = 0; i < channels[c].size(); ++i)
      std::memcpy(&bytes[(i * channels.size() + c) * width], &one[i * width], width);
  }
  return bytes;
}

// Channel `channel` of interleaved bytes as full-scale floats.
inline std::vector<float> Decode(const std::vector<uint8_t>& bytes, int channels, int bits, int channel = 0) {
  // The division drops an incomplete frame at the end: 10 bytes of 16-bit stereo give 2 frames.
  const size_t frames = bytes.size() / (static_cast<size_t>(channels) * (bits / 8));
  std::vector<float> v(frames);
  for (size_t i = 0; i < frames; ++i) {
    const size_t index = i * static_cast<size_t>(channels) + static_cast<size_t>(channel);
    if (bits == 16) {
      int16_t s;
      std::memcpy(&s, bytes.data() + 2 * index, 2);
      v[i] = static_cast<float>(s / 32768.0);
    } else {
      std::memcpy(&v[i], bytes.data() + 4 * index, 4);
    }
  }
  return v;
}

// The amplitudes are peaks in the order of the frequencies passed in, whatever the phase of each
// tone.
struct ToneFit {
  double snrDb;
  std::vector<double> amplitudes;
};

// Least-squares fit of the known tones over [from, to); the residual is the noise.
inline ToneFit FitTones(const std::vector<float>& x, int rate, const std::vector<double>& frequencies, size_t from,
                        size_t to) {
  // Each frequency has two unknowns, a sine and a cosine weight, which keeps the fit linear for a
  // tone of unknown phase. Two tones make a 4 by 4 system.
  const size_t m = 2 * frequencies.size();
  std::vector<double> a(m * m, 0.0), b(m, 0.0), basis(m);
  for (size_t i = from; i < to; ++i) {
    for (size_t f = 0; f < frequencies.size(); ++f) {
      const double phase = 2 * kPi * frequencies[f] * static_cast<double>(i) / rate;
      basis[2 * f] = std::sin(phase);
      basis[2 * f + 1] = std::cos(phase);
    }
    for (size_t r = 0; r < m; ++r) {
      // Only the sums of the normal equations are kept, so the system stays the same size however
      // long the range is.
      b[r] += basis[r] * x[i];
      for (size_t c = 0; c < m; ++c) a[r * m + c] += basis[r] * basis[c];
    }
  }
  // Gaussian elimination; the system is well conditioned for tones far apart.
  for (size_t p = 0; p < m; ++p) {
    // Rows are not exchanged, so each pivot has to be nonzero: the frequencies must differ, and 0
    // or half the rate won't do, since the sine is zero there at every sample.
    for (size_t r = p + 1; r < m; ++r) {
      const double factor = a[r * m + p] / a[p * m + p];
      for (size_t c = p; c < m; ++c) a[r * m + c] -= factor * a[p * m + c];
      b[r] -= factor * b[p];
    }
  }
  std::vector<double> coef(m);
  // Solved from the last unknown back, since each row still holds the later ones. Testing before
  // the decrement lets the unsigned index stop after 0.
  for (size_t p = m; p-- > 0;) {
    double s = b[p];
    for (size_t c = p + 1; c < m; ++c) s -= a[p * m + c] * coef[c];
    coef[p] = s / a[p * m + p];
  }
  double tone = 0, noise = 0;
  for (size_t i = from; i < to; ++i) {
    double fit = 0;
    for (size_t f = 0; f < frequencies.size(); ++f) {
      // The same phase as in the first pass, counted from the start of `x` and not from `from`;
      // the weights only fit that origin.
      const double phase = 2 * kPi * frequencies[f] * static_cast<double>(i) / rate;
      fit += coef[2 * f] * std::sin(phase) + coef[2 * f + 1] * std::cos(phase);
    }
    tone += fit * fit;
    // Whatever the tones don't explain counts as noise, including an offset, harmonics and
    // distortion.
    noise += (x[i] - fit) * (x[i] - fit);
  }
  ToneFit result;
  // Both sums cover the same samples, so their ratio is the power ratio: 100 gives 20 dB. The
  // floor avoids dividing by zero when the fit is exact.
  result.snrDb = 10 * std::log10(tone / std::max(noise, 1e-30));
  for (size_t f = 0; f < frequencies.size(); ++f) result.amplitudes.push_back(std::hypot(coef[2 * f], coef[2 * f + 1]));
  return result;
}

// A 16-bit PCM WAV file of interleaved samples.
inline void WriteWav16(const std::string& path, const std::vector<uint8_t>& data, int channels, int rate) {
  uint8_t header[44] = {'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'A', 'V', 'E', 'f', 'm', 't', ' ', 16, 0, 0, 0, 1, 0};
  // Bytes 34 and 35 are the 16 bits per sample, low byte first, and the chunk name follows at 36.
  std::memcpy(header + 34, "\x10\0data", 6);
  auto put = [&](size_t at, uint32_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) header[at + static_cast<size_t>(i)] = static_cast<uint8_t>(value >> (8 * i));
  };
  // The RIFF size leaves out its own first 8 bytes, so 100 bytes of samples behind the 44-byte
  // header give 136.
  put(4, static_cast<uint32_t>(36 + data.size()), 4);
  put(22, static_cast<uint32_t>(channels), 2);
  put(24, static_cast<uint32_t>(rate), 4);
  put(28, static_cast<uint32_t>(rate * 2 * channels), 4);
  put(32, static_cast<uint32_t>(2 * channels), 2);
  put(40, static_cast<uint32_t>(data.size()), 4);
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(header), sizeof header);
  out.write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
}

// Mono full-scale samples (rounded) as a 16-bit PCM WAV file.
inline void WriteWav16(const std::string& path, const std::vector<float>& samples, int rate) {
  WriteWav16(path, Encode(samples, 1, 16), 1, rate);
}

// The first channel of a 16-bit PCM WAV file as full-scale floats; empty when it isn't one.
inline std::vector<float> ReadWav16(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  const std::string file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  auto u32 = [&](size_t at) {
    uint32_t v = 0;
    // The cast to unsigned keeps a byte of 0x80 or more from being sign-extended over the higher
    // bytes.
    for (int i = 3; i >= 0; --i) v = v << 8 | static_cast<uint8_t>(file[at + static_cast<size_t>(i)]);
    return v;
  };
  if (file.size() < 12 || file.compare(0, 4, "RIFF") != 0 || file.compare(8, 4, "WAVE") != 0) return {};
  int channels = 1, bits = 0;
  // Walks the chunks in file order, passing over unknown ones. The format has to come before the
  // samples, because `bits` is 0 until it is read.
  for (size_t at = 12; at + 8 <= file.size();) {
    const uint32_t size = u32(at + 4);
    if (file.compare(at, 4, "fmt ") == 0 && at + 24 <= file.size()) {
      channels = static_cast<uint8_t>(file[at + 10]) | static_cast<uint8_t>(file[at + 11]) << 8;
      bits = static_cast<uint8_t>(file[at + 22]) | static_cast<uint8_t>(file[at + 23]) << 8;
    } else if (file.compare(at, 4, "data") == 0 && bits == 16) {
      // A size field that claims more than the file holds is cut to the bytes present.
      const size_t bytes = std::min<size_t>(size, file.size() - at - 8);
      std::vector<uint8_t> data(file.begin() + static_cast<long>(at + 8), file.begin() + static_cast<long>(at + 8 + bytes));
      return Decode(data, channels, 16, 0);
    }
    // Chunks are padded to an even length: a size of 5 moves on by 14 bytes.
    at += 8 + size + (size & 1);
  }
  return {};
}

}  // namespace spectral_test
