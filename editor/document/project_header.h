// The document settings a project file stores: a 1012-byte block and the 16-bit word after it,
// little-endian, read and written field by field at fixed offsets.
#pragma once

#include <array>
#include <cstdint>
#include <cstring>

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

  uint32_t Get32(size_t at) const {
    uint32_t value = 0;
    for (size_t i = 0; i < 4; ++i) value |= static_cast<uint32_t>(bytes_[at + i]) << (8 * i);
    return value;
  }
  void Set32(size_t at, uint32_t value) {
    for (size_t i = 0; i < 4; ++i) bytes_[at + i] = static_cast<BYTE>(value >> (8 * i));
  }
  uint16_t Get16(size_t at) const { return static_cast<uint16_t>(bytes_[at] | bytes_[at + 1] << 8); }
  void Set16(size_t at, uint16_t value) {
    bytes_[at] = static_cast<BYTE>(value);
    bytes_[at + 1] = static_cast<BYTE>(value >> 8);
  }
  double GetDouble(size_t at) const {
    uint64_t bits = 0;
    for (size_t i = 0; i < 8; ++i) bits |= static_cast<uint64_t>(bytes_[at + i]) << (8 * i);
    double value;
    std::memcpy(&value, &bits, sizeof(value));
    return value;
  }
  void SetDouble(size_t at, double value) {
    uint64_t bits;
    std::memcpy(&bits, &value, sizeof(bits));
    for (size_t i = 0; i < 8; ++i) bytes_[at + i] = static_cast<BYTE>(bits >> (8 * i));
  }

 private:
  std::array<BYTE, kBytes> bytes_;
};

// The header of a program without settings: 44100 Hz, 16 bits, stereo, a stereo first track,
// ruler, markers off.
void FillDefaultProjectHeader(ProjectHeader& header);
