// Test helpers over the effect harness: one run of a filter object in a fresh graph (so that a
// second call is that object's next streaming run), WAV files for the outside references, and sox.
#pragma once

#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "effects/framework/tests/effect_harness.h"
#include "testing/test_support.h"

namespace effect_runs {

struct RunResult {
  HRESULT connected = E_FAIL;
  HRESULT ran = E_FAIL;
  LONG code = 0;
  std::vector<BYTE> bytes;
  WaveFormat format;
};

// source (`format`, `input` in samples of `chunkBytes`) -> `filter` -> capturing sink, waiting up to
// `timeoutMs` for the end.
inline RunResult RunThrough(IBaseFilter* filter, const WaveFormat& format, const std::vector<BYTE>& input, LONG chunkBytes = 4096,
                            LONG timeoutMs = 10000) {
  RunResult r;
  effect_harness::EffectGraph graph;
  effect_harness::Owned<effect_harness::HarnessSource> source;
  effect_harness::Owned<effect_harness::CapturingSink> sink;
  source->format = format;
  source->data = input;
  source->chunkBytes = chunkBytes;
  source->bufferBytes = std::max<LONG>(chunkBytes, 4096);
  r.connected = graph.Chain({source.Filter(), filter, sink.Filter()});
  if (FAILED(r.connected)) return r;
  r.ran = graph.RunToEnd(&r.code, timeoutMs);
  graph.Stop();
  r.bytes = sink->Bytes();
  r.format = sink->Format();
  return r;
}

// The data of a RIFF WAVE file: its format chunk and the bytes of its data chunk.
struct Wav {
  WaveFormat format;
  std::vector<BYTE> data;
};

inline Wav ReadWav(const std::string& path) {
  Wav wav;
  const std::string bytes = vs::testing::ReadFile(path);
  size_t at = 12;
  while (at + 8 <= bytes.size()) {
    uint32_t size = 0;
    std::memcpy(&size, bytes.data() + at + 4, 4);
    const size_t body = std::min<size_t>(size, bytes.size() - at - 8);
    if (bytes.compare(at, 4, "fmt ") == 0) wav.format = WaveFormat::FromBytes(bytes.data() + at + 8, std::min<size_t>(body, WaveFormat::kSize));
    if (bytes.compare(at, 4, "data") == 0) {
      wav.data.assign(bytes.begin() + static_cast<std::ptrdiff_t>(at + 8), bytes.begin() + static_cast<std::ptrdiff_t>(at + 8 + body));
      return wav;
    }
    at += 8 + size + (size & 1);
  }
  return wav;
}

inline bool WriteWav(const std::string& path, const WaveFormat& format, const std::vector<BYTE>& data) {
  std::ofstream out(path, std::ios::binary);
  const auto u32 = [&](uint32_t v) { out.write(reinterpret_cast<const char*>(&v), 4); };
  const uint32_t fmtBytes = format.FormatTag() == 1 ? 16 : 18;
  out.write("RIFF", 4);
  u32(4 + 8 + fmtBytes + 8 + static_cast<uint32_t>(data.size()));
  out.write("WAVEfmt ", 8);
  u32(fmtBytes);
  BYTE head[18] = {};
  std::memcpy(head, format.Bytes(), 16);
  out.write(reinterpret_cast<const char*>(head), fmtBytes);
  out.write("data", 4);
  u32(static_cast<uint32_t>(data.size()));
  out.write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
  return static_cast<bool>(out);
}

inline const std::string kSox = "/usr/bin/sox";
inline bool HaveSox() { return static_cast<bool>(std::ifstream(kSox)); }

// Runs sox with `args` (after "-D"); true on exit code 0.
inline bool Sox(std::vector<std::string> args) {
  args.insert(args.begin(), {kSox, "-D"});
  return vs::testing::RunChild(args) == 0;
}

}  // namespace effect_runs
