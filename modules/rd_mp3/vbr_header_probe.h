// Reads the VBR header of an MPEG audio stream from the bytes at its first frame: a Xing header
// (or its constant-rate form "Info") or a VBRI header, with their tables of contents. Without one
// the first frame's values stand for the whole stream.
#pragma once

#include <cstdint>
#include <vector>

#include "kernel/types.h"

class VbrHeaderProbe {
 public:
  struct Header {
    int bitrate = 0;  // bits per second, the average over the stream
    int channels = 0;
    int sampleRate = 0;
    uint32_t durationMs = 0;
    bool vbr = false;
    int flag = 0;  // 1 for a VBRI header
    bool hasSeekTable = false;
    // The first frame holds a Xing or "Info" header: the decoder takes it for that, not for sound.
    bool tagFrame = false;
    // The header counts more stream bytes than the file holds: the file was cut short.
    bool cutShort = false;
  };

  // False when `buffer` holds no MPEG audio frame. `dataSize` is the size of the stream's data;
  // the header's own counts are taken only where they are plausible within it.
  bool Parse(const BYTE* buffer, size_t length, uint64_t dataSize);
  const Header* GetHeader() const { return parsed_ ? &header_ : nullptr; }
  // Byte offsets from the start of the first frame, from the table of contents; 0 without one.
  uint64_t SeekPointForPercent(float percent) const;
  uint64_t SeekPointForTime(uint32_t milliseconds) const;

 private:
  bool ParseXing(const BYTE* frame, size_t length, uint64_t dataSize);
  bool ParseVbri(const BYTE* frame, size_t length, uint64_t dataSize);
  // Duration and average bitrate from a frame count and a byte count; false when implausible.
  bool TakeCounts(uint64_t frames, uint64_t bytes);

  Header header_;
  bool parsed_ = false;
  int samplesPerFrame_ = 0;
  int firstFrameLength_ = 0;
  uint64_t streamBytes_ = 0;
  std::vector<BYTE> xingToc_;         // 100 entries, 1/256ths of the stream's bytes
  std::vector<uint64_t> vbriOffsets_;  // the stream bytes before each table entry's frames
  uint32_t vbriEntryMs_ = 0;           // the time one entry spans
};
