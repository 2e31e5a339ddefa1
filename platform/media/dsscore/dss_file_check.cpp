/*
 * Reads the file once from front to back: the header first, then 512-byte blocks, checking each
 * block's header and adding up its frames. The caller's facts are written only after everything
 * has passed, so a false return leaves them untouched.
 */
#include "media/dsscore/dss_file_check.h"

#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

namespace vs::media {

namespace {

constexpr size_t kBlock = 512;
constexpr size_t kBlockHeader = 6;
constexpr size_t kModeOffset = 0x2A4;
constexpr size_t kJobOffset = 0x01C;

struct FileClose {
  void operator()(std::FILE* file) const { std::fclose(file); }
};

}  // namespace

bool CheckDssFile(const std::string& path, DssFileFacts* facts) {
  std::unique_ptr<std::FILE, FileClose> file(std::fopen(path.c_str(), "rb"));
  if (!file) return false;
  uint8_t magic[4] = {};
  if (std::fread(magic, 1, 4, file.get()) != 4 || std::memcmp(magic + 1, "dss", 3) != 0) return false;
  if (magic[0] != 2 && magic[0] != 3) return false;
  // The first byte is also the header's length in blocks: 2 gives 1024 bytes and 3 gives 1536, so
  // the mode byte at 676 lies inside both.
  const size_t headerSize = kBlock * magic[0];
  std::vector<uint8_t> header(headerSize);
  std::memcpy(header.data(), magic, 4);
  if (std::fread(header.data() + 4, 1, headerSize - 4, file.get()) != headerSize - 4) return false;
  const uint8_t modeByte = header[kModeOffset];
  if (modeByte != 0 && modeByte != 2) return false;
  DssFileFacts found;
  found.mode = modeByte == 2 ? 2 : 1;
  std::memcpy(&found.jobNumber, &header[kJobOffset], 4);
  const size_t frameSize = found.mode == 2 ? 24 : 41;
  // Frames that begin in a block's 506 data bytes: at most one more than whole frames fit.
  const size_t maxFrames = (kBlock - kBlockHeader) / frameSize + 1;
  uint8_t block[kBlock];
  for (;;) {
    const size_t got = std::fread(block, 1, kBlock, file.get());
    if (got == 0) break;
    if (got < kBlockHeader) return false;
    // Nine bits, the lowest from the top of byte 0: bytes 0x80, 0x03 give 7.
    const size_t offset = (static_cast<size_t>(block[1]) << 1) | (block[0] >> 7);
    const size_t count = block[2];
    if (offset < kBlockHeader || offset >= kBlock || count > maxFrames) return false;
    // Every frame counted begins inside the block; a file cut short keeps the frames it still holds.
    if (count > 0 && offset + (count - 1) * frameSize >= kBlock) return false;
    // With offset 6, 41-byte frames and 100 bytes read, frames start at 6, 47 and 88, so three
    // count, the last one incomplete.
    size_t present = count;
    while (present > 0 && offset + (present - 1) * frameSize >= got) --present;
    found.frames += present;
    if (got < kBlock) break;
  }
  *facts = found;
  return true;
}

}  // namespace vs::media
