/*
 * Reads the format of WAV files and writes 44.1 kHz 16-bit stereo ones. PzAudioInfo passes on what
 * ReadPzWavFormat finds in the chunk headers; no sample is read. A written file goes through open,
 * write and close under one handle: open puts down a header that claims no data, each write
 * appends after the bytes counted so far, and close rewrites the header with the final count.
 * Until that close the file on disk still claims to be empty.
 */
#include "cd/pz_wav.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdarg>
#include <cstring>
#include <vector>

#include "cd/pz_handles.h"
#include "cd/pz_kit.h"
#include "kernel/byte_reader.h"
#include "kernel/debug.h"

namespace vs::cd {

namespace {

constexpr uint16_t kExtensible = 0xFFFE;
constexpr int kMaxChunks = 4096;  // bounds the walk through a file of tiny chunks

int32_t Refuse(const std::string& path, const char* why) {
  OutputDebugStringA(("disc kit: " + path + ": " + why + "\n").c_str());
  return PZ_PARAMETER_ERROR;
}

// False on an error and on a short read alike, so the caller never parses bytes the file did not
// supply.
bool ReadAt(int fd, int64_t at, void* out, size_t count) {
  ssize_t n = ::pread(fd, out, count, at);
  return n == static_cast<ssize_t>(count);
}

struct Fd {
  int fd = -1;
  ~Fd() {
    if (fd >= 0) ::close(fd);
  }
};

}  // namespace

// One process-wide atomic counter: calls at the same time get different numbers, until the 32 bits
// wrap.
uint32_t NextPzHandle() {
  static std::atomic<uint32_t> next{0x5A000001u};
  return next++;
}

int32_t ReadPzWavFormat(const std::string& path, PzWavFormat& format) {
  Fd file;
  file.fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (file.fd < 0) return errno == ENOENT || errno == ENOTDIR ? PZ_FILE_NOT_FOUND : Refuse(path, "cannot be read");
  struct stat st {};
  if (::fstat(file.fd, &st) != 0 || !S_ISREG(st.st_mode)) return Refuse(path, "is not a file");
  const int64_t size = st.st_size;
  BYTE riff[12];
  if (!ReadAt(file.fd, 0, riff, sizeof riff)) return Refuse(path, "header cut short");
  if (std::memcmp(riff, "RIFF", 4) != 0 || std::memcmp(riff + 8, "WAVE", 4) != 0) return Refuse(path, "not a WAV file");
  format = PzWavFormat{};
  bool haveFormat = false;
  int64_t at = 12;
  // Ends where no whole 8-byte chunk header fits any more; the refusal after the loop then says
  // which chunk was missing.
  for (int i = 0; i < kMaxChunks && at + 8 <= size; ++i) {
    BYTE head[8];
    if (!ReadAt(file.fd, at, head, sizeof head)) break;
    kernel::ByteReader header(std::span<const BYTE>(head, sizeof head));
    const uint32_t length = header.U32At(4);
    const int64_t body = at + 8;
    if (std::memcmp(head, "fmt ", 4) == 0) {
      if (length < 16 || body + length > size) return Refuse(path, "format chunk cut short");
      BYTE fmt[40] = {};
      // A longer chunk is read only as far as the 40 bytes of the extensible layout, a shorter one
      // only as far as it goes.
      const size_t want = std::min<uint32_t>(length, sizeof fmt);
      if (!ReadAt(file.fd, body, fmt, want)) return Refuse(path, "format chunk cut short");
      kernel::ByteReader r(std::span<const BYTE>(fmt, want));
      format.formatTag = r.U16At(0);
      format.channels = r.U16At(2);
      format.sampleRate = r.U32At(4);
      format.bytesPerSecond = r.U32At(8);
      format.blockAlign = r.U16At(12);
      format.bitsPerSample = r.U16At(14);
      if (format.formatTag == kExtensible) {
        if (want < 40) return Refuse(path, "extensible format cut short");
        format.formatTag = r.U16At(24);  // the sub-format GUID begins with the plain tag
      }
      haveFormat = true;
    } else if (std::memcmp(head, "data", 4) == 0) {
      // The walk ends at the data chunk, so a format chunk behind it would not be seen.
      if (!haveFormat) return Refuse(path, "data before its format");
      format.dataOffset = body;
      // A 1000-byte file whose data begins at 44 and claims 2000 bytes gives 956.
      format.dataSize = std::min<int64_t>(length, size - body);
      return PZ_OK;
    }
    // Chunks are padded to an even length: one at 12 with length 5 has its body at 20 and is
    // followed by the next at 26, not 25.
    at = body + length + (length & 1);
  }
  return Refuse(path, haveFormat ? "no data chunk" : "no format chunk");
}

namespace {

// A WAV file being written: 44.1 kHz 16-bit stereo PCM, sizes set at close.
struct WavWriter {
  Fd file;
  int64_t dataBytes = 0;
};

PzHandles<WavWriter>& Writers() {
  static PzHandles<WavWriter> writers;
  return writers;
}

void PutHeader(BYTE* header, int64_t dataBytes) {
  const uint32_t data = static_cast<uint32_t>(dataBytes);
  kernel::ByteWriter w(std::span<BYTE>(header, 44));
  auto tag = [&w](const char* text, size_t n) { w.Bytes(std::span<const BYTE>(reinterpret_cast<const BYTE*>(text), n)); };
  tag("RIFF", 4);
  // The RIFF size leaves out the tag and itself: 44 header bytes less 8, plus the data.
  w.U32(36 + data);
  tag("WAVEfmt ", 8);
  w.U32(16);
  w.U16(1);
  w.U16(2);
  w.U32(44100);
  w.U32(44100 * 4);
  w.U16(4);
  w.U16(16);
  tag("data", 4);
  w.U32(data);
}

// pwrite may take only part of the buffer, so the loop goes on behind what was written; an
// interrupted call is repeated.
bool WriteAll(int fd, const BYTE* data, size_t count, int64_t at) {
  while (count > 0) {
    ssize_t n = ::pwrite(fd, data, count, at);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data += n;
    at += n;
    count -= static_cast<size_t>(n);
  }
  return true;
}

}  // namespace

}  // namespace vs::cd

using vs::cd::PzWavFormat;

VS_API int32_t PzAudioInfo(const char* path, int32_t* formatTag, int32_t* channels, int32_t* sampleRate,
                           int32_t* bitsPerSample, int32_t* blockAlign, int32_t* bytesPerSecond, int64_t* dataOffset,
                           int64_t* dataSize, int32_t* sectors, int32_t* cdAudio, void* reserved) {
  (void)reserved;
  if (!path || !*path) return PZ_PARAMETER_ERROR;
  PzWavFormat f;
  int32_t result = vs::cd::ReadPzWavFormat(path, f);
  if (result != PZ_OK) return result;
  if (formatTag) *formatTag = f.formatTag;
  if (channels) *channels = f.channels;
  if (sampleRate) *sampleRate = static_cast<int32_t>(f.sampleRate);
  if (bitsPerSample) *bitsPerSample = f.bitsPerSample;
  if (blockAlign) *blockAlign = f.blockAlign;
  if (bytesPerSecond) *bytesPerSecond = static_cast<int32_t>(f.bytesPerSecond);
  if (dataOffset) *dataOffset = f.dataOffset;
  if (dataSize) *dataSize = f.dataSize;
  // A part sector counts as a whole one: 2352 bytes give 1, 2353 give 2.
  if (sectors) *sectors = static_cast<int32_t>((f.dataSize + 2351) / 2352);
  if (cdAudio) *cdAudio = f.IsCdAudio() ? 1 : 0;
  return PZ_OK;
}

VS_API int32_t PzWAVWriteOpen(uint32_t* handle, const char* path, int32_t replace, int32_t reserved) {
  (void)reserved;
  if (!handle || !path || !*path) return PZ_PARAMETER_ERROR;
  auto writer = std::make_shared<vs::cd::WavWriter>();
  // Without replace an existing path fails with EEXIST and keeps its contents; with it the file is
  // emptied at once. O_NOFOLLOW keeps the call from writing through a symbolic link in the last
  // part of the path.
  int flags = O_WRONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC | (replace ? O_TRUNC : O_EXCL);
  writer->file.fd = ::open(path, flags, 0644);
  if (writer->file.fd < 0) {
    if (errno == EEXIST) return PZ_PATH_EXISTS;
    if (errno == ENOENT) return PZ_FILE_NOT_FOUND;
    return PZ_PARAMETER_ERROR;
  }
  BYTE header[44];
  vs::cd::PutHeader(header, 0);
  if (!vs::cd::WriteAll(writer->file.fd, header, sizeof header, 0)) return PZ_INTERNAL_ERROR;
  *handle = vs::cd::Writers().Add(std::move(writer));
  return PZ_OK;
}

VS_API int32_t PzWAVWrite(uint32_t handle, const void* data, uint32_t bytes) {
  auto writer = vs::cd::Writers().Find(handle);
  // Only whole stereo frames of 4 bytes are taken, and null data only with a count of 0.
  if (!writer || (bytes && !data) || bytes % 4 != 0) return PZ_PARAMETER_ERROR;
  if (writer->dataBytes + bytes > 0xFFFFFFFFll - 36) return PZ_PARAMETER_ERROR;  // past what RIFF can size
  if (!vs::cd::WriteAll(writer->file.fd, static_cast<const BYTE*>(data), bytes, 44 + writer->dataBytes))
    return PZ_INTERNAL_ERROR;
  // Moved on only after the whole block is written, so repeating a failed call writes at the same
  // offset again.
  writer->dataBytes += bytes;
  return PZ_OK;
}

VS_API int32_t PzWAVWriteClose(uint32_t handle) {
  // The handle is spent here, even when the header cannot be written; the file closes with the
  // last reference to the writer.
  auto writer = vs::cd::Writers().Remove(handle);
  if (!writer) return PZ_PARAMETER_ERROR;
  BYTE header[44];
  vs::cd::PutHeader(header, writer->dataBytes);
  return vs::cd::WriteAll(writer->file.fd, header, sizeof header, 0) ? PZ_OK : PZ_INTERNAL_ERROR;
}
