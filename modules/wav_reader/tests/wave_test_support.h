// Helpers of the WAV modules' tests: the chain support in the tests' folders, files made by sox and
// ffmpeg, samples.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <vector>

#include "modules/wav_reader/tests/wave_chain_support.h"
#include "testing/test_support.h"

namespace wave_test {

class Streams : public ChainStreams {
 public:
  explicit Streams(DWORD hostFlags = 0x333)
      : ChainStreams(vs::testing::ProgramDir(), vs::testing::TestPath("cache"), hostFlags) {}
};

// The redirection is appended to the text, so in a compound command it covers only the last part.
// The return value is the raw status from std::system.
inline int Shell(const std::string& command) { return std::system((command + " >/dev/null 2>&1").c_str()); }

// A file that can't be opened gives an empty vector, just as an empty file does.
inline std::vector<BYTE> ReadBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<BYTE>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

inline void WriteBytes(const std::string& path, const std::vector<BYTE>& bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// Everything a reader delivers in its current output format, pulled through ISyncReader.
inline std::vector<BYTE> ReadAll(Streams& streams, IStreamReader* reader, HRESULT* result = nullptr) {
  std::vector<BYTE> all;
  ISyncReader* sync = Query<ISyncReader>(reader, "VNSYNCR ");
  IAudioPacket* packet = streams.Create<IAudioPacket>("VNPACA  ");
  if (!sync || !packet) return all;
  StreamPosition size{kUnitMilliseconds, 200};
  packet->SetFormat(sync->GetOutputFormat(), &size);
  HRESULT code = sync->StartReading();
  // The guard ends the loop after 100000 packets, so a reader that never signals its end can't
  // hang a test.
  for (int guard = 0; SUCCEEDED(code) && guard < 100000; ++guard) {
    code = sync->ReadPacket(packet);
    // Checked before the data is taken: a packet marked as end of stream adds no bytes to the
    // result.
    if (FAILED(code) || packet->IsEndOfStream()) break;
    StreamPosition length{kUnitBytes, 0};
    packet->GetLength(&length);
    const BYTE* data = static_cast<const BYTE*>(packet->GetData());
    all.insert(all.end(), data, data + length.value);
  }
  sync->StopReading();
  // Holds the failure that ended the loop, from StartReading or ReadPacket, or else the last
  // success code.
  if (result) *result = code;
  packet->Release();
  sync->Release();
  return all;
}

// Reinterprets the bytes in host order; an odd trailing byte is dropped, so 5 bytes give 2
// samples.
inline std::vector<int16_t> Samples16(const std::vector<BYTE>& bytes) {
  std::vector<int16_t> samples(bytes.size() / 2);
  std::memcpy(samples.data(), bytes.data(), samples.size() * 2);
  return samples;
}

// Signal-to-error ratio in dB of `test` against `reference`, at the best lag within +-maxLag frames.
inline double BestSnr(const std::vector<int16_t>& reference, const std::vector<int16_t>& test, int channels,
                      int maxLag = 0, int* lagOut = nullptr) {
  double best = -1e9;
  for (int lag = -maxLag; lag <= maxLag; ++lag) {
    double signal = 0, noise = 0;
    const long frames = static_cast<long>(std::min(reference.size(), test.size()) / channels);
    // Leaves out 2000 frames at each end, where coder start-up and padding would distort the
    // ratio.
    for (long f = 2000; f + 2000 < frames; ++f) {
      // With lag 3, reference frame 2000 is compared with test frame 2003, so a positive lag means
      // the test signal comes late.
      const long g = f + lag;
      if (g < 0 || g >= frames) continue;
      for (int c = 0; c < channels; ++c) {
        const double r = reference[f * channels + c];
        const double t = test[g * channels + c];
        signal += r * r;
        noise += (r - t) * (r - t);
      }
    }
    // An exact match has no noise to divide by and scores a fixed 200.
    const double snr = noise > 0 ? 10 * std::log10(signal / noise) : 200;
    // The strict comparison keeps the lowest lag when several score the same.
    if (snr > best) {
      best = snr;
      if (lagOut) *lagOut = lag;
    }
  }
  return best;
}

}  // namespace wave_test

