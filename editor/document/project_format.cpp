#include "editor/document/project_format.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>

#include "kernel/byte_reader.h"

namespace projfmt {

LONG GenerationOfKind(LONG kind) {
  if (kind == kKindGeneration1) return 1;
  if (kind == kKindGeneration2) return 2;
  if (kind == kKindGeneration4) return 4;
  return 0;
}

LONG KindOfGeneration(LONG generation) {
  if (generation == 1) return kKindGeneration1;
  if (generation == 2) return kKindGeneration2;
  if (generation == 4) return kKindGeneration4;
  return -1;
}

std::string CreatorText() {
  char text[128];
  std::snprintf(text, sizeof(text), "%s %s%s R%d", kProductName, kProductVersion, kProductEdition, kProductRevision);
  return text;
}

// Unchecked: every caller passes a buffer sized to its record.
void Put16(BYTE* at, uint16_t value) { vs::kernel::byte_order::Store(at, 2, false, value); }
void Put32(BYTE* at, uint32_t value) { vs::kernel::byte_order::Store(at, 4, false, value); }
void Put64(BYTE* at, uint64_t value) { vs::kernel::byte_order::Store(at, 8, false, value); }
void PutFloat(BYTE* at, float value) {
  uint32_t bits;
  std::memcpy(&bits, &value, 4);
  Put32(at, bits);
}
uint16_t Get16(const BYTE* at) { return static_cast<uint16_t>(vs::kernel::byte_order::Load(at, 2, false)); }
uint32_t Get32(const BYTE* at) { return static_cast<uint32_t>(vs::kernel::byte_order::Load(at, 4, false)); }
uint64_t Get64(const BYTE* at) { return vs::kernel::byte_order::Load(at, 8, false); }
float GetFloat(const BYTE* at) {
  const uint32_t bits = Get32(at);
  float value;
  std::memcpy(&value, &bits, 4);
  return value;
}

void PutText(BYTE* at, const std::string& text, size_t width) {
  std::memset(at, 0, width);
  std::memcpy(at, text.data(), std::min(text.size(), width - 1));
}

std::string GetText(const BYTE* at, size_t width) {
  const BYTE* end = std::find(at, at + width, BYTE{0});
  return std::string(reinterpret_cast<const char*>(at), reinterpret_cast<const char*>(end));
}

namespace {

// A zero-filled copy of at most N bytes of the chunk.
template <size_t N>
struct Capped {
  BYTE bytes[N] = {};
  Capped(const BYTE* from, size_t size) { std::memcpy(bytes, from, std::min(size, N)); }
};

}  // namespace

void FileInfo4::Read(const BYTE* from, size_t size) {
  const Capped<kBytes> r(from, size);
  documentType = Get32(r.bytes);
  sampleRate = Get32(r.bytes + 4);
  declaredBits = Get32(r.bytes + 8);
  trackCount = Get32(r.bytes + 12);
  songLength = static_cast<int64_t>(Get64(r.bytes + 16));
  storedBits = Get32(r.bytes + 24);
  videoPath = GetText(r.bytes + 28, kPathBytes);
}

void FileInfo4::Write(BYTE* out) const {
  std::memset(out, 0, kBytes);
  Put32(out, documentType);
  Put32(out + 4, sampleRate);
  Put32(out + 8, declaredBits);
  Put32(out + 12, trackCount);
  Put64(out + 16, static_cast<uint64_t>(songLength));
  Put32(out + 24, storedBits);
  PutText(out + 28, videoPath, kPathBytes);
}

void FileInfo2::Read(const BYTE* from, size_t size) {
  const Capped<kBytes> r(from, size);
  sampleRate = Get32(r.bytes);
  bits = Get32(r.bytes + 4);
  channelCount = Get32(r.bytes + 8);
  songLength = static_cast<int64_t>(Get64(r.bytes + 12));
  bitsAgain = Get32(r.bytes + 20);
  videoPath = GetText(r.bytes + 24, kPathBytes);
}

void FileInfo2::Write(BYTE* out) const {
  std::memset(out, 0, kBytes);
  Put32(out, sampleRate);
  Put32(out + 4, bits);
  Put32(out + 8, channelCount);
  Put64(out + 12, static_cast<uint64_t>(songLength));
  Put32(out + 20, bitsAgain);
  PutText(out + 24, videoPath, kPathBytes);
}

void Workspace4::Read(const BYTE* from, size_t size) {
  const Capped<kBytes> r(from, size);
  zoom = Get32(r.bytes);
  secondValue = Get32(r.bytes + 4);
  word16 = Get32(r.bytes + 8);
  word20 = Get32(r.bytes + 12);
  word24 = Get32(r.bytes + 16);
  trackLink = Get16(r.bytes + 20);
}

void Workspace4::Write(BYTE* out) const {
  std::memset(out, 0, kBytes);
  Put32(out, zoom);
  Put32(out + 4, secondValue);
  Put32(out + 8, word16);
  Put32(out + 12, word20);
  Put32(out + 16, word24);
  Put16(out + 20, trackLink);
}

void Workspace2::Read(const BYTE* from, size_t size) {
  const Capped<kBytes> r(from, size);
  zoom = Get32(r.bytes);
  secondValue = Get32(r.bytes + 4);
  options = Get32(r.bytes + 8);
  word16 = Get32(r.bytes + 12);
  word20 = Get32(r.bytes + 16);
  word24 = Get32(r.bytes + 20);
  sampleRate = Get32(r.bytes + 24);
  engineBits = Get16(r.bytes + 28);
  recordChannels = Get16(r.bytes + 30);
  peakIndicate = Get16(r.bytes + 32);
  word54 = Get16(r.bytes + 44);
  trackLink = Get16(r.bytes + 46);
}

void Workspace2::Write(BYTE* out) const {
  std::memset(out, 0, kBytes);
  Put32(out, zoom);
  Put32(out + 4, secondValue);
  Put32(out + 8, options);
  Put32(out + 12, word16);
  Put32(out + 16, word20);
  Put32(out + 20, word24);
  Put32(out + 24, sampleRate);
  Put16(out + 28, engineBits);
  Put16(out + 30, recordChannels);
  Put16(out + 32, peakIndicate);
  Put16(out + 44, word54);
  Put16(out + 46, trackLink);
}

void TrackInfo4::Read(const BYTE* from, size_t size) {
  Capped<kBytes> r(from, size);
  // The mask's bytes that the record does not reach keep the preset.
  if (size < 36) {
    BYTE preset[4];
    Put32(preset, kMaskAll);
    for (size_t i = std::max<size_t>(size, 32); i < 36; ++i) r.bytes[i] = preset[i - 32];
  }
  channels = Get32(r.bytes);
  length = static_cast<int64_t>(Get64(r.bytes + 4));
  start = static_cast<int64_t>(Get64(r.bytes + 12));
  groupId = Get32(r.bytes + 20);
  colour = Get32(r.bytes + 24);
  mute = static_cast<char>(r.bytes[28]);
  solo = static_cast<char>(r.bytes[29]);
  stretched = static_cast<char>(r.bytes[31]);
  speakerMask = Get32(r.bytes + 32);
  cutoff = Get32(r.bytes + 36);
  cutoffSwitch = static_cast<char>(r.bytes[40]);
}

void TrackInfo4::Write(BYTE* out) const {
  std::memset(out, 0, kBytes);
  Put32(out, channels);
  Put64(out + 4, static_cast<uint64_t>(length));
  Put64(out + 12, static_cast<uint64_t>(start));
  Put32(out + 20, groupId);
  Put32(out + 24, colour);
  out[28] = static_cast<BYTE>(mute);
  out[29] = static_cast<BYTE>(solo);
  out[31] = static_cast<BYTE>(stretched);
  Put32(out + 32, speakerMask);
  Put32(out + 36, cutoff);
  out[40] = static_cast<BYTE>(cutoffSwitch);
}

void TrackInfo2::Read(const BYTE* from, size_t size) {
  const Capped<kBytes> r(from, size);
  groupId = Get32(r.bytes);
  volume = static_cast<int32_t>(Get32(r.bytes + 4));
  pan = static_cast<int32_t>(Get32(r.bytes + 8));
  mute = static_cast<char>(r.bytes[12]);
  solo = static_cast<char>(r.bytes[13]);
  colour = Get32(r.bytes + 16);
  length = static_cast<int64_t>(Get64(r.bytes + 20));
  start = static_cast<int64_t>(Get64(r.bytes + 28));
  channels = Get32(r.bytes + 36);
  stretched = static_cast<char>(r.bytes[40]);
}

void TrackInfo2::Write(BYTE* out) const {
  std::memset(out, 0, kBytes);
  Put32(out, groupId);
  Put32(out + 4, static_cast<uint32_t>(volume));
  Put32(out + 8, static_cast<uint32_t>(pan));
  out[12] = static_cast<BYTE>(mute);
  out[13] = static_cast<BYTE>(solo);
  out[14] = '0';
  Put32(out + 16, colour);
  Put64(out + 20, static_cast<uint64_t>(length));
  Put64(out + 28, static_cast<uint64_t>(start));
  Put32(out + 36, channels);
  out[40] = static_cast<BYTE>(stretched);
}

void WriteMarker(const MarkerRecord& marker, BYTE* out) { records::WriteMarker(marker, {out, kMarkerBytes}); }

MarkerRecord ReadMarker(const BYTE* bytes) {
  MarkerRecord marker;
  records::ReadMarker({bytes, kMarkerBytes}, marker);
  return marker;
}

void LegacyBlock::Read(const BYTE* b) {
  size = Get32(b);
  zoom = Get32(b + 4);
  secondValue = Get32(b + 8);
  options = Get32(b + 12);
  word16 = Get32(b + 16);
  word20 = Get32(b + 20);
  word24 = Get32(b + 24);
  sampleRate = Get32(b + 28);
  engineBits = Get16(b + 32);
  recordChannels = Get16(b + 34);
  peakIndicate = Get16(b + 36);
  previewLength = b[38];
  byte45 = b[39];
  word46 = Get32(b + 40);
  word50 = Get32(b + 44);
  word54 = Get16(b + 48);
}

void LegacyBlock::Write(BYTE* b) const {
  std::memset(b, 0, kLegacyBlockBytes);
  Put32(b, size);
  Put32(b + 4, zoom);
  Put32(b + 8, secondValue);
  Put32(b + 12, options);
  Put32(b + 16, word16);
  Put32(b + 20, word20);
  Put32(b + 24, word24);
  Put32(b + 28, sampleRate);
  Put16(b + 32, engineBits);
  Put16(b + 34, recordChannels);
  Put16(b + 36, peakIndicate);
  b[38] = previewLength;
  b[39] = byte45;
  Put32(b + 40, word46);
  Put32(b + 44, word50);
  Put16(b + 48, word54);
}

void ChannelHeader1::Read(const BYTE* b) {
  size = Get32(b);
  length = static_cast<int64_t>(Get64(b + 4));
  start = static_cast<int64_t>(Get64(b + 12));
  level = static_cast<int32_t>(Get32(b + 20));
  pan = static_cast<int32_t>(Get32(b + 24));
  silenced = static_cast<char>(b[28]);
  filler = std::memcmp(b + 29, "FILLER", 6) == 0;
  colour = filler ? 0 : Get32(b + 32);
}

void ChannelHeader1::Write(BYTE* b) const {
  std::memset(b, 0, kChannelHeaderBytes);
  Put32(b, size);
  Put64(b + 4, static_cast<uint64_t>(length));
  Put64(b + 12, static_cast<uint64_t>(start));
  Put32(b + 20, static_cast<uint32_t>(level));
  Put32(b + 24, static_cast<uint32_t>(pan));
  b[28] = static_cast<BYTE>(silenced);
  std::memcpy(b + 29, "VLS", 3);
  Put32(b + 32, colour);
}

int32_t GainToHundredths(double gain) {
  if (gain <= 0) return -8000;
  return static_cast<int32_t>(2000.0 * std::log10(gain / 10000.0));
}

double HundredthsToGain(int32_t hundredths) {
  if (hundredths >= 350) return 15000.0;
  return 10000.0 * std::pow(10.0, hundredths / 2000.0);
}

namespace {

// Walks chunk headers of a file: the siblings from `at` to `end`.
class HeaderWalk {
 public:
  explicit HeaderWalk(const char* path) : in_(path, std::ios::binary) {
    if (in_) {
      in_.seekg(0, std::ios::end);
      size_ = static_cast<uint64_t>(in_.tellg());
    }
  }
  bool Open() const { return static_cast<bool>(in_); }
  uint64_t Size() const { return size_; }
  // Finds the first sibling with the id between `at` and `end`; its data range.
  bool Find(StreamId id, uint64_t at, uint64_t end, uint64_t* dataStart, uint64_t* dataSize) {
    StreamId found;
    while (Next(&at, end, &found, dataStart, dataSize)) {
      if (found == id) return true;
    }
    return false;
  }
  // The chunk at `*at` (then past it), inside `end`.
  bool Next(uint64_t* at, uint64_t end, StreamId* id, uint64_t* dataStart, uint64_t* dataSize) {
    end = std::min(end, size_);
    if (*at + kChunkHeaderBytes > end) return false;
    BYTE header[kChunkHeaderBytes];
    in_.clear();
    in_.seekg(static_cast<std::streamoff>(*at));
    if (!in_.read(reinterpret_cast<char*>(header), sizeof(header))) return false;
    *id = StreamId(Get32(header), Get32(header + 4));
    *dataStart = *at + kChunkHeaderBytes;
    *dataSize = Get64(header + 8);
    if (*dataSize > end - *dataStart) return false;
    *at = *dataStart + *dataSize + (*dataSize & 1);
    return true;
  }
  bool ReadStart(char* out, size_t count) {
    in_.clear();
    in_.seekg(0);
    return static_cast<bool>(in_.read(out, static_cast<std::streamsize>(count)));
  }

 private:
  std::ifstream in_;
  uint64_t size_ = 0;
};

}  // namespace

LONG DetectGeneration(const char* path) {
  if (!path) return 0;
  HeaderWalk walk(path);
  if (!walk.Open()) return 0;
  char start[9] = {};
  if (walk.Size() >= 4 && walk.ReadStart(start, 4) && std::memcmp(start, kLegacyTagStart, 4) == 0)
    return walk.ReadStart(start, 9) && std::memcmp(start, kLegacyTagStart, 9) == 0 ? 1 : 0;
  uint64_t rootStart = 0, rootSize = 0, headStart = 0, headSize = 0;
  if (!walk.Find(kRoot, 0, walk.Size(), &rootStart, &rootSize)) return 0;
  if (!walk.Find(kFileHead, rootStart, rootStart + rootSize, &headStart, &headSize)) return 0;
  LONG generation = 0;
  uint64_t at = headStart, dataStart = 0, dataSize = 0;
  StreamId id;
  while (walk.Next(&at, headStart + headSize, &id, &dataStart, &dataSize)) {
    if (id == kFileInfo4) generation = 4;
    else if (id == kFileInfo2) generation = 2;
  }
  return generation;
}

}  // namespace projfmt
