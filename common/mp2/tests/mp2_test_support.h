// What the layer II tests share: sound made by sox, streams made and decoded by outside tools,
// and the measures that compare them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace mp2test {

// Runs a shell command line; its exit code.
int Shell(const std::string& command);
bool HaveTool(const std::string& name);

// 16-bit PCM of a WAV file, interleaved; empty when it cannot be read.
struct Pcm {
  int rate = 0;
  int channels = 0;
  std::vector<int16_t> samples;
  size_t frames() const { return channels ? samples.size() / static_cast<size_t>(channels) : 0; }
};
Pcm ReadWav(const std::string& path);
void WriteWav(const std::string& path, const Pcm& pcm);
// A WAV made by sox from its synthesis arguments, e.g. "synth 2 sine 1000 gain -3".
Pcm MakeSound(const std::string& name, int rate, int channels, const std::string& synth);

// Encodes `pcm` through the frame encoder; the stream's bytes, empty on failure.
std::vector<uint8_t> EncodeWithOurs(const Pcm& pcm, int kbps, const std::string& path);
// Decodes an MPEG audio file with ffmpeg (float decoder for layer II, rounded to 16 bits).
Pcm DecodeWithFfmpeg(const std::string& path, bool floatDecoder = true);

std::vector<uint8_t> ReadBytes(const std::string& path);
void WriteBytes(const std::string& path, const std::vector<uint8_t>& bytes);

// The lag of `decoded` against `reference` (channel 0) that best aligns them, within +-maxLag.
int BestLag(const Pcm& reference, const Pcm& decoded, int maxLag);
// Segmental SNR in dB over 1152-frame segments (each clamped to -10..60 dB), decoded shifted by lag.
double SegmentalSnr(const Pcm& reference, const Pcm& decoded, int lag);

// Offsets and lengths of the frames of a layer II stream, walked by their headers.
struct FrameSpan {
  size_t offset;
  size_t length;
  uint32_t header;
};
std::vector<FrameSpan> WalkFrames(const std::vector<uint8_t>& stream);

}  // namespace mp2test
