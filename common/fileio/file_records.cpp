#include <algorithm>
#include <cstring>

#include "common/fileio/file_helper_interface.h"

namespace {

void Put16(BYTE* at, uint16_t value) {
  at[0] = static_cast<BYTE>(value);
  at[1] = static_cast<BYTE>(value >> 8);
}

void Put32(BYTE* at, uint32_t value) {
  for (int i = 0; i < 4; ++i) at[i] = static_cast<BYTE>(value >> (8 * i));
}

void Put64(BYTE* at, uint64_t value) {
  Put32(at, static_cast<uint32_t>(value));
  Put32(at + 4, static_cast<uint32_t>(value >> 32));
}

uint16_t Get16(const BYTE* at) { return static_cast<uint16_t>(at[0] | at[1] << 8); }

uint32_t Get32(const BYTE* at) {
  uint32_t value = 0;
  for (int i = 0; i < 4; ++i) value |= static_cast<uint32_t>(at[i]) << (8 * i);
  return value;
}

uint64_t Get64(const BYTE* at) { return Get32(at) | static_cast<uint64_t>(Get32(at + 4)) << 32; }

// The text cut before the character that would cross the field's last byte, then zero-filled.
void PutText(BYTE* at, size_t width, const std::string& text) {
  size_t end = std::min(text.size(), width - 1);
  if (end < text.size()) {
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
  }
  std::memset(at, 0, width);
  std::memcpy(at, text.data(), end);
}

// A field without a terminator is taken whole.
std::string GetText(const BYTE* at, size_t width) {
  const char* text = reinterpret_cast<const char*>(at);
  return std::string(text, strnlen(text, width));
}

constexpr size_t kWaveFormatAt = 88;
constexpr size_t kPlainFormatBytes = 18;
constexpr size_t kExtensibleFormatBytes = 40;
constexpr WORD kTagExtensible = 0xFFFE;
// The tail of the PCM and IEEE float sub-format GUIDs; their first word is the plain tag.
constexpr BYTE kSubFormatTail[12] = {0x00, 0x00, 0x10, 0x00, 0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};

}  // namespace

WORD FileInfoRecord::FormatTag() const { return Get16(waveFormat.data()); }
WORD FileInfoRecord::Channels() const { return Get16(waveFormat.data() + 2); }
DWORD FileInfoRecord::FormatRate() const { return Get32(waveFormat.data() + 4); }
WORD FileInfoRecord::FormatBits() const { return Get16(waveFormat.data() + 14); }

void FileInfoRecord::SetWaveFormat(WORD tag, WORD channels, DWORD rate, WORD bits, DWORD mask) {
  waveFormat.fill(0);
  BYTE* format = waveFormat.data();
  const bool extensible = mask != 0 || channels > 2;
  const WORD container = static_cast<WORD>((bits + 7) / 8 * 8);
  const WORD align = static_cast<WORD>(channels * (container / 8));
  Put16(format, extensible ? kTagExtensible : tag);
  Put16(format + 2, channels);
  Put32(format + 4, rate);
  Put32(format + 8, rate * align);
  Put16(format + 12, align);
  Put16(format + 14, container);
  if (!extensible) return;
  Put16(format + 16, kExtensibleFormatBytes - kPlainFormatBytes);
  Put16(format + 18, bits);
  Put32(format + 20, mask);
  Put32(format + 24, tag);
  std::memcpy(format + 28, kSubFormatTail, sizeof(kSubFormatTail));
}

void FileInfoRecord::Write(BYTE* bytes) const {
  std::memcpy(bytes, rest.data(), kFileInfoRecordSize);
  Put32(bytes, size);
  Put32(bytes + 4, static_cast<uint32_t>(kind));
  Put32(bytes + 12, static_cast<uint32_t>(videoValue));
  Put32(bytes + 16, static_cast<uint32_t>(sourceKind));
  Put64(bytes + 24, static_cast<uint64_t>(duration));
  Put64(bytes + 32, static_cast<uint64_t>(length));
  Put32(bytes + 40, readRate);
  Put16(bytes + 44, readBits);
  Put32(bytes + 48, channelMask);
  Put32(bytes + 52, static_cast<uint32_t>(signedSamples));
  Put32(bytes + 60, static_cast<uint32_t>(hasSound));
  Put32(bytes + 64, static_cast<uint32_t>(hasVideo));
  Put32(bytes + 68, static_cast<uint32_t>(lastSave));
  std::memcpy(bytes + kWaveFormatAt, waveFormat.data(), waveFormat.size());
  PutText(bytes + 216, 128, formatText);
  PutText(bytes + 344, 128, propertiesText);
  Put32(bytes + 728, streamNumber);
  Put16(bytes + 732, streamZero);
  Put32(bytes + 736, saveValue);
}

FileInfoRecord FileInfoRecord::Read(const BYTE* bytes) {
  FileInfoRecord record;
  std::memcpy(record.rest.data(), bytes, kFileInfoRecordSize);
  record.size = Get32(bytes);
  record.kind = static_cast<LONG>(Get32(bytes + 4));
  record.videoValue = static_cast<LONG>(Get32(bytes + 12));
  record.sourceKind = static_cast<LONG>(Get32(bytes + 16));
  record.duration = static_cast<int64_t>(Get64(bytes + 24));
  record.length = static_cast<int64_t>(Get64(bytes + 32));
  record.readRate = Get32(bytes + 40);
  record.readBits = Get16(bytes + 44);
  record.channelMask = Get32(bytes + 48);
  record.signedSamples = static_cast<LONG>(Get32(bytes + 52));
  record.hasSound = static_cast<LONG>(Get32(bytes + 60));
  record.hasVideo = static_cast<LONG>(Get32(bytes + 64));
  record.lastSave = static_cast<LONG>(Get32(bytes + 68));
  std::memcpy(record.waveFormat.data(), bytes + kWaveFormatAt, record.waveFormat.size());
  record.formatText = GetText(bytes + 216, 128);
  record.propertiesText = GetText(bytes + 344, 128);
  record.streamNumber = Get32(bytes + 728);
  record.streamZero = Get16(bytes + 732);
  record.saveValue = Get32(bytes + 736);
  return record;
}

void FileTypeRecord::Write(BYTE* bytes) const {
  std::memset(bytes, 0, kFileTypeRecordSize);
  Put32(bytes, flags);
  Put32(bytes + 4, static_cast<uint32_t>(code));
  PutText(bytes + 8, 384, description);
  PutText(bytes + 392, 32, extensions);
}

FileTypeRecord FileTypeRecord::Read(const BYTE* bytes) {
  FileTypeRecord record;
  record.flags = Get32(bytes);
  record.code = static_cast<LONG>(Get32(bytes + 4));
  record.description = GetText(bytes + 8, 384);
  record.extensions = GetText(bytes + 392, 32);
  return record;
}

void LoopRecord::Write(BYTE* bytes) const {
  std::memcpy(bytes, rest.data(), kLoopRecordSize);
  Put32(bytes, kLoopRecordSize);
  Put32(bytes + 28, static_cast<uint32_t>(loop));
  Put32(bytes + 44, start);
  Put32(bytes + 48, end);
}

LoopRecord LoopRecord::Read(const BYTE* bytes) {
  LoopRecord record;
  std::memcpy(record.rest.data(), bytes, kLoopRecordSize);
  record.loop = static_cast<LONG>(Get32(bytes + 28));
  record.start = Get32(bytes + 44);
  record.end = Get32(bytes + 48);
  return record;
}
