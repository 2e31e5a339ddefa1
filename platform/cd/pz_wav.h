// The WAV side of the kit: the header reader behind PzAudioInfo and the track inputs, and the
// writer of ripped tracks.
#pragma once

#include <cstdint>
#include <string>

namespace vs::cd {

struct PzWavFormat {
  uint16_t formatTag = 0;  // the EXTENSIBLE tag is replaced by its sub-format's
  uint16_t channels = 0;
  uint32_t sampleRate = 0;
  uint16_t bitsPerSample = 0;
  uint16_t blockAlign = 0;
  uint32_t bytesPerSecond = 0;
  int64_t dataOffset = 0;
  int64_t dataSize = 0;  // the bytes present, when the chunk claims more than the file holds

  // 44.1 kHz, 16-bit, stereo PCM: what an audio CD track is made of.
  bool IsCdAudio() const {
    return formatTag == 1 && channels == 2 && sampleRate == 44100 && bitsPerSample == 16 && blockAlign == 4;
  }
};

// Reads the RIFF chunks up to the data chunk. 0, 202 (no file) or 22 (not a WAV, a cut or damaged
// header, no data chunk), with a debug line for the refusals.
int32_t ReadPzWavFormat(const std::string& path, PzWavFormat& format);

}  // namespace vs::cd
