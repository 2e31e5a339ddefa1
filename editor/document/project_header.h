// The document settings a project file stores: a 1012-byte block and the 16-bit word after it,
// little-endian, read and written field by field at fixed offsets.
#pragma once

#include <array>
#include <cstdint>
#include <cstring>

#include "kernel/byte_reader.h"
#include "kernel/types.h"

class ProjectHeader {
 public:
  static constexpr size_t kBytes = 1014;
  static constexpr size_t kBlockBytes = 1012;
  // Offsets of the fields the document reads and writes.
  static constexpr size_t kViewOptions = 12;
  static constexpr size_t kTimeUnit = 16;
  static constexpr size_t kFramesPerSecond = 20;  // 64-bit float
  static constexpr size_t kSampleRate = 28;
  static constexpr size_t kEngineBits = 32;  // 16 bits: 8, 16 or 32
  static constexpr size_t kChosenBits = 34;  // 16 bits: 0 = the engine's
  static constexpr size_t kChannelMode = 36;  // 0 stereo, 1 5.1
  static constexpr size_t kRecordChannels = 40;  // 16 bits
  static constexpr size_t kNewDocumentChannels = 56;  // 16 bits
  static constexpr size_t kReadAutomation = 1002;
  static constexpr size_t kWriteAutomation = 1006;

  ProjectHeader() { bytes_.fill(0); }
  // Copies kBytes from `from` (none: all zero).
  void CopyFrom(const BYTE* from) {
    if (from) std::memcpy(bytes_.data(), from, kBytes);
    else bytes_.fill(0);
  }
  BYTE* Data() { return bytes_.data(); }
  const BYTE* Data() const { return bytes_.data(); }

  // Fields through the checked reader and writer: one past the block reads 0 and writes nothing.
  uint32_t Get32(size_t at) const { return Reader(bytes_.data()).U32At(at); }
  void Set32(size_t at, uint32_t value) { Writer(bytes_.data()).U32At(at, value); }
  uint16_t Get16(size_t at) const { return Reader(bytes_.data()).U16At(at); }
  void Set16(size_t at, uint16_t value) { Writer(bytes_.data()).U16At(at, value); }
  double GetDouble(size_t at) const {
    const uint64_t bits = Reader(bytes_.data()).U64At(at);
    double value;
    std::memcpy(&value, &bits, sizeof(value));
    return value;
  }
  void SetDouble(size_t at, double value) {
    uint64_t bits;
    std::memcpy(&bits, &value, sizeof(bits));
    Writer(bytes_.data()).U64At(at, bits);
  }

  // The same over a header block of kBytes that the document or the application holds.
  static vs::kernel::ByteReader Reader(const BYTE* block) { return vs::kernel::ByteReader({block, kBytes}); }
  static vs::kernel::ByteWriter Writer(BYTE* block) { return vs::kernel::ByteWriter({block, kBytes}); }

 private:
  std::array<BYTE, kBytes> bytes_;
};

// The header of a program without settings: 44100 Hz, 16 bits, stereo, a stereo first track,
// ruler, markers off.
void FillDefaultProjectHeader(ProjectHeader& header);

// The workspace words every project generation keeps in the header block, at the block's offsets:
// loading a project writes them there, saving reads them back.
template <class Fields, class Workspace>
void WalkHeaderViewWords(Fields& f, Workspace& w) {
  f.Int(8, w.secondValue);
  f.Int(16, w.word16);
  f.Int(20, w.word20);
  f.Int(24, w.word24);
}

// The format words the older generations keep there too.
template <class Fields, class Workspace>
void WalkHeaderFormatWords(Fields& f, Workspace& w) {
  f.Int(28, w.sampleRate);
  f.Int(32, w.engineBits);
  f.Int(40, w.recordChannels);
  f.Int(42, w.peakIndicate);
  f.Int(54, w.word54);
}
