#include "modules/aiff_format/aiff_header.h"

#include <cstring>
#include <utility>

#include "common/results.h"
#include "common/stream/stream_file.h"
#include "modules/aiff_format/extended_rate.h"

namespace {

// The AIFF-C version chunk's only defined timestamp.
constexpr uint32_t kAifcVersion1 = 0xA2805140u;
constexpr char kFloatName[] = "32-bit Floating Point";

void Put32(std::vector<uint8_t>& bytes, uint32_t value) {
  for (int shift = 24; shift >= 0; shift -= 8) bytes.push_back(static_cast<uint8_t>(value >> shift));
}
void Put16(std::vector<uint8_t>& bytes, uint16_t value) {
  bytes.push_back(static_cast<uint8_t>(value >> 8));
  bytes.push_back(static_cast<uint8_t>(value));
}
void PutId(std::vector<uint8_t>& bytes, const char* id) { bytes.insert(bytes.end(), id, id + 4); }

uint32_t Get32(const uint8_t* at) {
  return static_cast<uint32_t>(at[0]) << 24 | static_cast<uint32_t>(at[1]) << 16 | static_cast<uint32_t>(at[2]) << 8 |
         at[3];
}
uint16_t Get16(const uint8_t* at) { return static_cast<uint16_t>(at[0] << 8 | at[1]); }

bool ReadExact(IStreamFile& file, void* buffer, DWORD count) { return file.Read(buffer, count) == static_cast<LONG>(count); }

}  // namespace

AiffHeaderWriter::AiffHeaderWriter(const AiffSound& sound) : sound_(sound) {
  bytes_.reserve(96);
  PutId(bytes_, "FORM");
  Put32(bytes_, 0);
  PutId(bytes_, sound.isFloat ? "AIFC" : "AIFF");
  if (sound.isFloat) {
    PutId(bytes_, "FVER");
    Put32(bytes_, 4);
    Put32(bytes_, kAifcVersion1);
  }
  PutId(bytes_, "COMM");
  commSizeAt_ = static_cast<uint32_t>(bytes_.size());
  Put32(bytes_, 0);
  Put16(bytes_, sound.channels);
  framesAt_ = static_cast<uint32_t>(bytes_.size());
  Put32(bytes_, 0);
  Put16(bytes_, sound.sampleSize);
  uint8_t rate[10];
  WriteExtendedRate(sound.rate, rate);
  bytes_.insert(bytes_.end(), rate, rate + 10);
  if (sound.isFloat) {
    PutId(bytes_, "fl32");
    const size_t length = sizeof(kFloatName) - 1;
    bytes_.push_back(static_cast<uint8_t>(length));
    bytes_.insert(bytes_.end(), kFloatName, kFloatName + length);
    if ((length + 1) % 2) bytes_.push_back(0);
  }
  commSize_ = static_cast<uint32_t>(bytes_.size()) - commSizeAt_ - 4;
  for (int i = 0; i < 4; ++i) bytes_[commSizeAt_ + i] = static_cast<uint8_t>(commSize_ >> (24 - 8 * i));
  PutId(bytes_, "SSND");
  ssndSizeAt_ = static_cast<uint32_t>(bytes_.size());
  Put32(bytes_, 0);
  Put32(bytes_, 0);  // offset
  Put32(bytes_, 0);  // block size
}

uint32_t AiffHeaderWriter::SoundBytes(uint32_t frames) const {
  return sound_.BytesPerSample() * sound_.channels * frames;
}

bool AiffHeaderWriter::NeedsPad(uint32_t frames) const { return SoundBytes(frames) % 2 != 0; }

std::vector<AiffHeaderWriter::Patch> AiffHeaderWriter::Patches(uint32_t frames, uint32_t fileLength) const {
  return {{4, fileLength - 8}, {commSizeAt_, commSize_}, {framesAt_, frames}, {ssndSizeAt_, SoundBytes(frames) + 8}};
}

HRESULT WalkAiffChunks(IStreamFile& file, AiffFileInfo& info) {
  info = AiffFileInfo{};
  const uint64_t fileSize = file.GetSize();
  file.Seek(0, 0);
  uint8_t head[12];
  if (!ReadExact(file, head, 12) || std::memcmp(head, "FORM", 4) != 0) return E_FAIL;
  const bool aifc = std::memcmp(head + 8, "AIFC", 4) == 0;
  if (!aifc && std::memcmp(head + 8, "AIFF", 4) != 0) return E_FAIL;

  bool haveComm = false;
  bool haveSound = false;
  uint64_t soundEnd = 0;
  uint64_t position = 12;
  while (position + 8 <= fileSize) {
    uint8_t chunk[8];
    if (!ReadExact(file, chunk, 8)) break;
    const uint64_t start = position + 8;
    const uint64_t size = Get32(chunk + 4);
    // A size past the end of the file (or one that would wrap the walk backwards) is damage.
    if (start + size > fileSize) return VLS_E_UNSUPPORTED_FORMAT;
    if (std::memcmp(chunk, "COMM", 4) == 0) {
      uint8_t comm[22];
      const DWORD wanted = aifc ? 22 : 18;
      if (size < wanted || !ReadExact(file, comm, wanted)) return VLS_E_UNSUPPORTED_FORMAT;
      info.sound.channels = Get16(comm);
      info.frames = Get32(comm + 2);
      info.sound.sampleSize = Get16(comm + 6);
      info.sound.rate = ReadExtendedRate(comm + 8);
      info.sound.isFloat = false;
      if (aifc) {
        if (std::memcmp(comm + 18, "fl32", 4) == 0 || std::memcmp(comm + 18, "FL32", 4) == 0) {
          info.sound.isFloat = true;
        } else if (std::memcmp(comm + 18, "NONE", 4) != 0) {
          return E_FAIL;
        }
      }
      haveComm = true;
    } else if (std::memcmp(chunk, "SSND", 4) == 0) {
      uint8_t ssnd[8];
      if (size < 8 || !ReadExact(file, ssnd, 8)) return VLS_E_UNSUPPORTED_FORMAT;
      const uint64_t dataStart = start + 8 + Get32(ssnd);
      if (dataStart > start + size) return VLS_E_UNSUPPORTED_FORMAT;
      info.dataStart = static_cast<uint32_t>(dataStart);
      soundEnd = start + size;
      haveSound = true;
    }
    position = start + size + (size & 1);
    file.Seek(static_cast<int64_t>(position), 0);
  }

  if (!haveComm || !haveSound || info.sound.rate == 0 || info.sound.channels == 0 || info.sound.channels > 32 ||
      info.sound.sampleSize == 0 || info.sound.sampleSize > 32) {
    return VLS_E_UNSUPPORTED_FORMAT;
  }
  // The sound runs to the end of the SSND chunk, not on into chunks stored after it.
  info.dataSize = static_cast<uint32_t>(soundEnd - info.dataStart);
  file.Seek(info.dataStart, 0);
  return S_OK;
}

void SwapAiffSamples(uint8_t* data, size_t samples, int bits) {
  switch ((bits + 7) / 8) {
    case 1:
      for (size_t i = 0; i < samples; ++i) data[i] = static_cast<uint8_t>(data[i] - 128);
      break;
    case 2:
      for (size_t i = 0; i < samples; ++i) std::swap(data[2 * i], data[2 * i + 1]);
      break;
    case 3:
      for (size_t i = 0; i < samples; ++i) std::swap(data[3 * i], data[3 * i + 2]);
      break;
    case 4:
      for (size_t i = 0; i < samples; ++i) {
        std::swap(data[4 * i], data[4 * i + 3]);
        std::swap(data[4 * i + 1], data[4 * i + 2]);
      }
      break;
    default:
      break;
  }
}
