/*
 * Builds the header that precedes AIFF sound data, finds the format and the sound in an existing
 * file, and converts samples between stream and file form. The writer puts zeros where a value is
 * not known yet and remembers the offsets; Patches pairs these with the final values once the
 * frame count is known. WalkAiffChunks leaves the file at the first sound byte when it succeeds.
 * After a failure the info may be partly filled and must not be used.
 */
#include "modules/aiff_format/aiff_header.h"

#include <cstring>
#include <utility>

#include "common/results.h"
#include "common/stream/stream_file.h"
#include "kernel/byte_reader.h"
#include "modules/aiff_format/extended_rate.h"

namespace {

// The AIFF-C version chunk's only defined timestamp.
constexpr uint32_t kAifcVersion1 = 0xA2805140u;
constexpr char kFloatName[] = "32-bit Floating Point";

// A short read counts as a failure, like an error result.
bool ReadExact(IStreamFile& file, void* buffer, DWORD count) { return file.Read(buffer, count) == static_cast<LONG>(count); }

}  // namespace

AiffHeaderWriter::AiffHeaderWriter(const AiffSound& sound) : sound_(sound) {
  bytes_.reserve(96);
  vs::kernel::ByteAppender out(bytes_);
  out.Id("FORM");
  out.U32Be(0);
  out.Id(sound.isFloat ? "AIFC" : "AIFF");
  if (sound.isFloat) {
    out.Id("FVER");
    out.U32Be(4);
    out.U32Be(kAifcVersion1);
  }
  out.Id("COMM");
  commSizeAt_ = static_cast<uint32_t>(out.Size());
  out.U32Be(0);
  out.U16Be(sound.channels);
  framesAt_ = static_cast<uint32_t>(out.Size());
  out.U32Be(0);
  out.U16Be(sound.sampleSize);
  uint8_t rate[10];
  WriteExtendedRate(sound.rate, rate);
  out.Bytes(rate);
  if (sound.isFloat) {
    out.Id("fl32");
    const size_t length = sizeof(kFloatName) - 1;
    out.U8(static_cast<uint8_t>(length));
    out.Text(std::string_view(kFloatName, length));
    // The length byte and the text together must take an even number of bytes. The present name
    // has 21 characters, which makes 22 with its length byte, so no pad is added.
    if ((length + 1) % 2) out.U8(0);
  }
  // A chunk size leaves out the chunk's id and the size field itself. For plain AIFF the field is
  // at 16 and the rate ends at 38, which gives 18.
  commSize_ = static_cast<uint32_t>(out.Size()) - commSizeAt_ - 4;
  out.U32BeAt(commSizeAt_, commSize_);
  out.Id("SSND");
  ssndSizeAt_ = static_cast<uint32_t>(out.Size());
  out.U32Be(0);
  out.U32Be(0);  // offset
  out.U32Be(0);  // block size
}

uint32_t AiffHeaderWriter::SoundBytes(uint32_t frames) const {
  return sound_.BytesPerSample() * sound_.channels * frames;
}

// Only an odd sample width, channel count and frame count together need the pad: 3 frames of
// 24-bit mono make 9 bytes.
bool AiffHeaderWriter::NeedsPad(uint32_t frames) const { return SoundBytes(frames) % 2 != 0; }

std::vector<AiffHeaderWriter::Patch> AiffHeaderWriter::Patches(uint32_t frames, uint32_t fileLength) const {
  // The form size leaves out "FORM" and its size field; the SSND size adds the offset and block
  // size fields but not the pad byte. 100 frames of 16-bit stereo make 400 bytes in a 454-byte
  // file, so the sizes are 446 and 408.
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
  // Fewer than 8 bytes left cannot hold a chunk header and end the walk without an error.
  while (position + 8 <= fileSize) {
    uint8_t chunk[8];
    if (!ReadExact(file, chunk, 8)) break;
    const uint64_t start = position + 8;
    // Held in 64 bits so that adding a size near 4 GiB to start does not wrap.
    const uint64_t size = vs::kernel::ByteReader(chunk).U32BeAt(4);
    // A size past the end of the file (or one that would wrap the walk backwards) is damage.
    if (start + size > fileSize) return VLS_E_UNSUPPORTED_FORMAT;
    if (std::memcmp(chunk, "COMM", 4) == 0) {
      uint8_t comm[22];
      // AIFF-C adds the four-byte compression id; the name after it is not read.
      const DWORD wanted = aifc ? 22 : 18;
      if (size < wanted || !ReadExact(file, comm, wanted)) return VLS_E_UNSUPPORTED_FORMAT;
      const vs::kernel::ByteReader fields(comm);
      info.sound.channels = fields.U16BeAt(0);
      info.frames = fields.U32BeAt(2);
      info.sound.sampleSize = fields.U16BeAt(6);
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
      // The chunk's offset field counts from behind the two 4-byte fields, so the sound may start
      // later than that.
      const uint64_t dataStart = start + 8 + vs::kernel::ByteReader(ssnd).U32BeAt(0);
      if (dataStart > start + size) return VLS_E_UNSUPPORTED_FORMAT;
      info.dataStart = static_cast<uint32_t>(dataStart);
      soundEnd = start + size;
      haveSound = true;
    }
    // Chunks start at even offsets, so a size of 9 moves on by 10. The seek also skips what was
    // not read of this chunk.
    position = start + size + (size & 1);
    file.Seek(static_cast<int64_t>(position), 0);
  }

  // Tested after the walk because COMM and SSND may come in either order.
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
  // Rounds up to whole bytes, so 20 bits take the three-byte case. The sample count covers all
  // channels: 100 stereo frames are 200 samples.
  switch ((bits + 7) / 8) {
    case 1:
      // The result wraps at 256, so 0 becomes 128 and 128 becomes 0, and a second pass restores
      // the data.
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
