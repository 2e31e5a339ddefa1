// The AIFF and AIFF-C file layout as the AIFF writer writes it and the AIFF reader walks it. All
// numbers are big-endian.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "kernel/errors.h"

class IStreamFile;

struct AiffSound {
  uint16_t channels = 0;
  uint16_t sampleSize = 0;  // bits; 20 and 24 take three bytes
  uint32_t rate = 0;
  bool isFloat = false;     // AIFF-C "fl32"

  uint32_t BytesPerSample() const { return (sampleSize + 7u) / 8u; }
};

// The header the writer puts before the sound data: "FORM", "AIFF" (or "AIFC" with its "FVER"
// version chunk for float), "COMM" and the "SSND" chunk header, with the sizes and the frame count
// left 0 until the patch.
class AiffHeaderWriter {
 public:
  explicit AiffHeaderWriter(const AiffSound& sound);

  const std::vector<uint8_t>& Bytes() const { return bytes_; }

  struct Patch {
    uint32_t offset;
    uint32_t value;
  };
  // The fields to write once `frames` frames of sound data have been written: form size, COMM
  // size, frame count, SSND size. `fileLength` includes the pad byte after odd-length sound data.
  std::vector<Patch> Patches(uint32_t frames, uint32_t fileLength) const;
  // Whether sound data of that many frames needs a pad byte to end on an even length.
  bool NeedsPad(uint32_t frames) const;
  uint32_t SoundBytes(uint32_t frames) const;

 private:
  AiffSound sound_;
  std::vector<uint8_t> bytes_;
  uint32_t commSizeAt_ = 0;
  uint32_t commSize_ = 0;
  uint32_t framesAt_ = 0;
  uint32_t ssndSizeAt_ = 0;
};

// What the walk of an AIFF or AIFF-C file found.
struct AiffFileInfo {
  AiffSound sound;
  uint32_t frames = 0;      // the COMM frame count
  uint32_t dataStart = 0;   // file offset of the first sound byte
  uint32_t dataSize = 0;    // sound bytes, within the SSND chunk and the file
};

// Walks the chunks of `file` (open, at any position). E_FAIL for a file that is not AIFF or AIFF-C
// or an AIFF-C compression other than "NONE" and "fl32"; 0x83EA0003 for a damaged one: a chunk
// that runs past the end of the file, a short COMM or SSND chunk, no COMM or SSND, a rate of 0, no
// channels or more than 32, a sample size of 0 or above 32. File errors raise CVsSSException.
HRESULT WalkAiffChunks(IStreamFile& file, AiffFileInfo& info);

// Turns stream samples into the file's big-endian signed samples, or back (the same operation):
// 8-bit samples move by 128, 16-bit swap their bytes, 20 and 24-bit (three bytes) swap the first
// and third byte, 32-bit reverse all four. Other depths are left alone.
void SwapAiffSamples(uint8_t* data, size_t samples, int bits);
