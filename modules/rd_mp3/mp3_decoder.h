// The MPEG audio decoder the reader calls: compressed bytes go in by Fill, 16-bit PCM comes out of
// Decode. Statuses carry their severity in the two top bits (00 success, 01 information, 10
// warning, 11 error). Every frame comes out: no gapless trimming.
#pragma once

#include <cstdint>

#include "kernel/types.h"
#include "media/mpg123_decoder.h"

class Mp3Decoder {
 public:
  // Decode found no frame in what it holds: more input is wanted.
  static constexpr uint32_t kNoSync = 0x81010001u;
  static constexpr uint32_t kNoSyncHeader = 0x81010002u;
  static constexpr uint32_t kNoSyncData = 0x81010003u;
  // Severity 11: the decoder failed.
  static constexpr uint32_t kDecodeError = 0xC1010004u;
  static constexpr uint32_t kNoMemory = 0xC0000002u;

  struct StreamInfo {
    int layer = 0;
    int version = 0;  // 0 MPEG-1, 1 MPEG-2, 2 MPEG-2.5
    int channels = 0;
    int sampleRate = 0;
    int bitsPerSample = 16;
    int bitrate = 0;  // bits per second, of the last frame
    float frameTime = 1000.0f;  // a sample of the reader's time scale: each frame's own rate is exact
    bool mp3Pro = false;
  };

  Mp3Decoder() = default;
  Mp3Decoder(const Mp3Decoder&) = delete;
  Mp3Decoder& operator=(const Mp3Decoder&) = delete;

  // A status; kNoMemory when the library can't make a decoder.
  uint32_t Create();
  // Drops buffered input and the decoder's state.
  void Reset();
  uint32_t Decode(BYTE* out, DWORD capacity, DWORD* produced);
  // Null until a frame was decoded.
  const StreamInfo* GetStreamInfo() const { return hasInfo_ ? &info_ : nullptr; }
  DWORD Fill(const BYTE* data, DWORD length);
  DWORD BufferedBytes() const;
  void SetEndOfStream() { ended_ = true; }
  bool IsEndOfStream() const { return ended_; }

  static bool IsError(uint32_t status) { return (status >> 30) == 3; }
  static bool IsNoSync(uint32_t status) {
    return status == kNoSync || status == kNoSyncHeader || status == kNoSyncData;
  }

 private:
  void TakeInfo();

  vs::media::Mpg123Decoder decoder_;
  StreamInfo info_;
  bool hasInfo_ = false;
  bool ended_ = false;
};
