// Runs sox and ffprobe beside the tests, to make files our readers must read and to read the files
// our writers make.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "platform/testing/test_support.h"

namespace peer {

inline int Sox(const std::vector<std::string>& arguments) {
  std::vector<std::string> argv{"/usr/bin/sox", "-V1"};
  argv.insert(argv.end(), arguments.begin(), arguments.end());
  return vs::testing::RunChild(argv);
}

// ffprobe's view of a file: "codec_name,sample_rate,channels" of its first stream, or "" when it
// can't read it.
inline std::string Probe(const std::string& path) {
  const std::string out = vs::testing::TestPath("probe.txt");
  const std::string script = "/usr/bin/ffprobe -v error -select_streams a:0 -show_entries stream=codec_name,sample_rate,channels "
                             "-of csv=p=0 '" + path + "' > '" + out + "'";
  if (vs::testing::RunChild({"/bin/sh", "-c", script}) != 0) return "";
  std::string text = vs::testing::ReadFile(out);
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
  return text;
}

inline std::vector<uint8_t> ReadBytes(const std::string& path) {
  const std::string text = vs::testing::ReadFile(path);
  return {text.begin(), text.end()};
}

inline void WriteBytes(const std::string& path, const std::vector<uint8_t>& bytes) {
  vs::testing::WriteFile(path, std::string(bytes.begin(), bytes.end()));
}

template <class T>
std::vector<T> As(const std::vector<uint8_t>& bytes) {
  std::vector<T> values(bytes.size() / sizeof(T));
  std::memcpy(values.data(), bytes.data(), values.size() * sizeof(T));
  return values;
}

template <class T>
std::vector<uint8_t> BytesOf(const std::vector<T>& values) {
  std::vector<uint8_t> bytes(values.size() * sizeof(T));
  std::memcpy(bytes.data(), values.data(), bytes.size());
  return bytes;
}

// A test signal of two tones and a quiet tail, 16-bit.
inline std::vector<int16_t> Signal(size_t count, int channels = 1) {
  std::vector<int16_t> samples(count * channels);
  for (size_t i = 0; i < count; ++i) {
    for (int c = 0; c < channels; ++c) {
      const double t = static_cast<double>(i) / 8000.0;
      const double v = 14000.0 * __builtin_sin(2 * 3.14159265358979 * (440 + 110 * c) * t) +
                       6000.0 * __builtin_sin(2 * 3.14159265358979 * 1870 * t);
      samples[i * channels + c] = static_cast<int16_t>(i < count * 3 / 4 ? v : v / 50);
    }
  }
  return samples;
}

}  // namespace peer
