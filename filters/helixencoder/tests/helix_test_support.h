// Support for the RealMedia encoder's tests: the SDK's call record and the inputs' formats.
#pragma once

#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "dshow/format_blocks.h"
#include "filters/media_common/tests/bgr_frames.h"
#include "media/wave_format.h"
#include "testing/test_support.h"

namespace helixtest {

// Points the SDK's record at a new file of the test's folder (a new name each time: the SDK keeps
// the file it writes open while the name stays); its path.
inline std::string StartRecord(const std::string& name = "record") {
  static int count = 0;
  const std::string path = vs::testing::TestPath(name + "-" + std::to_string(++count) + ".txt");
  setenv("VS_HELIX_RECORD", path.c_str(), 1);
  return path;
}

// The record's lines that begin with `prefix`.
inline std::vector<std::string> RecordLines(const std::string& path, const std::string& prefix = "") {
  std::istringstream in(vs::testing::ReadFile(path));
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) {
    if (line.compare(0, prefix.size(), prefix) == 0) lines.push_back(line);
  }
  return lines;
}

// The position of the first line equal to `line` (from `from` on), or -1.
inline int Find(const std::vector<std::string>& lines, const std::string& line, int from = 0) {
  for (size_t i = size_t(from); i < lines.size(); ++i) {
    if (lines[i] == line) return static_cast<int>(i);
  }
  return -1;
}

inline WAVEFORMATEX Pcm(DWORD rate, WORD channels) {
  WAVEFORMATEX f{};
  f.wFormatTag = WAVE_FORMAT_PCM;
  f.nChannels = channels;
  f.nSamplesPerSec = rate;
  f.wBitsPerSample = 16;
  f.nBlockAlign = static_cast<WORD>(channels * 2);
  f.nAvgBytesPerSec = rate * f.nBlockAlign;
  return f;
}

inline VIDEOINFOHEADER Rgb24(LONG width, LONG height, REFERENCE_TIME frameTime) {
  VIDEOINFOHEADER info{};
  info.AvgTimePerFrame = frameTime;
  info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  info.bmiHeader.biWidth = width;
  info.bmiHeader.biHeight = height;
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 24;
  info.bmiHeader.biSizeImage = static_cast<DWORD>(((width * 3 + 3) & ~3) * height);
  return info;
}

// A tone of 16-bit samples.
inline std::vector<BYTE> Tone(size_t frames, int channels) {
  std::vector<BYTE> bytes(frames * channels * 2);
  for (size_t i = 0; i < frames; ++i) {
    const auto v = static_cast<int16_t>(((i / 50) % 2 ? 1 : -1) * 8000);
    for (int c = 0; c < channels; ++c) {
      bytes[(i * channels + c) * 2] = static_cast<BYTE>(v & 0xFF);
      bytes[(i * channels + c) * 2 + 1] = static_cast<BYTE>((v >> 8) & 0xFF);
    }
  }
  return bytes;
}

}  // namespace helixtest
