/*
 * Checks a voice file's structure by reading it, without the codec library. ProbeFile takes the
 * size once and holds every read to it, so Probe can pass on offsets made from stored lengths.
 * Probe checks the magic and header, finds the index, sums its lengths into offsets and then walks
 * the entries. A failed read at any step makes the answer false.
 */
#include "common/icrec/voice_file_probe.h"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include "kernel/byte_reader.h"

namespace {

struct FileClose {
  void operator()(std::FILE* file) const { std::fclose(file); }
};

class ProbeFile {
 public:
  // With a null path or a failed open file_ stays null, so IsOpen has to be asked before Read,
  // which uses the handle unchecked.
  explicit ProbeFile(const char* path) : file_(path ? std::fopen(path, "rb") : nullptr) {
    if (file_ && std::fseek(file_.get(), 0, SEEK_END) == 0) {
      const long end = std::ftell(file_.get());
      size_ = end > 0 ? static_cast<uint64_t>(end) : 0;
    }
  }
  bool IsOpen() const { return file_ != nullptr; }
  uint64_t Size() const { return size_; }
  // `count` bytes at `offset`, all inside the file.
  bool Read(uint64_t offset, void* out, uint64_t count) {
    // The offset is tested first so that the subtraction cannot wrap; adding offset and count
    // could.
    if (offset > size_ || count > size_ - offset) return false;
    if (std::fseek(file_.get(), static_cast<long>(offset), SEEK_SET) != 0) return false;
    return std::fread(out, 1, static_cast<size_t>(count), file_.get()) == count;
  }
  // Reads a chunk through a small buffer: only whether it reads counts.
  bool ReadThrough(uint64_t offset, uint64_t count) {
    // A count of 0 gives an empty buffer, but the loop is then skipped and the result is true.
    std::vector<uint8_t> buffer(static_cast<size_t>(std::min<uint64_t>(count, 65536)));
    for (uint64_t done = 0; done < count;) {
      const uint64_t piece = std::min<uint64_t>(count - done, buffer.size());
      if (!Read(offset + done, buffer.data(), piece)) return false;
      done += piece;
    }
    return true;
  }

 private:
  std::unique_ptr<std::FILE, FileClose> file_;
  uint64_t size_ = 0;
};

struct Entry {
  uint8_t type;
  int64_t offset;
  int64_t length;
};

// Chunk types whose contents are read.
bool IsReadType(uint8_t type) {
  switch (type) {
    case 5: case 6: case 7: case 9: case 10: case 11: case 13: case 14: return true;
    default: return false;
  }
}

}  // namespace

bool VoiceFileProbe::Probe(const char* path) const {
  ProbeFile file(path);
  if (!file.IsOpen()) return false;
  const uint64_t size = file.Size();

  uint8_t start[12];
  if (!file.Read(0, start, sizeof(start)) || std::memcmp(start, "ZQ_VOICE", 8) != 0) return false;
  const uint64_t h = vs::kernel::ByteReader(start).U32BeAt(8);
  if (h < sizeof(start) || !file.ReadThrough(0, h)) return false;

  // The marker: the first 8-byte block from the header's end whose first byte is 2.
  uint64_t x = h;
  uint8_t block[8];
  if (!file.Read(x, block, 8)) return false;
  uint8_t first = block[0];
  while (first != 2) {
    x += 8;
    if (!file.Read(x, &first, 1)) return false;
  }
  uint8_t word[4];
  if (!file.Read(x + 4, word, 4)) return false;
  const int32_t s = static_cast<int32_t>(vs::kernel::ByteReader(word).U32BeAt(0));
  // The lower bound also refuses negative lengths before the cast and guarantees one entry for
  // entries.back(). The header has been read, so h is at most size.
  if (s < 8 || static_cast<uint64_t>(s) > size - h) return false;
  std::vector<uint8_t> index(static_cast<size_t>(s));
  if (!file.Read(h, index.data(), index.size())) return false;

  std::vector<Entry> entries;
  int64_t offset = 0;
  const vs::kernel::ByteReader table(index);
  // Offsets are running sums: lengths 16, 40 and 100 give 0, 16 and 56. A tail under 8 bytes is
  // ignored.
  for (size_t at = 0; at + 8 <= index.size(); at += 8) {
    const int32_t length = static_cast<int32_t>(table.U32BeAt(at + 4));
    if (length < 0) return false;
    entries.push_back({index[at], offset, length});
    offset += length;
  }
  const Entry& last = entries.back();
  const int64_t lastEnd = last.offset + last.length;

  // Each step moves to the entry after the one holding P; a valid file ends within two passes.
  int64_t p = static_cast<int64_t>(h);
  for (size_t steps = 0; steps <= 2 * entries.size() + 2; ++steps) {
    // A place at or past the last entry's end starts over from 0.
    const int64_t place = p >= lastEnd ? 0 : p;
    size_t k = entries.size();
    for (size_t i = 0; i < entries.size(); ++i) {
      const Entry& entry = entries[i];
      // Empty entries hold no place, so the search passes over them.
      if (entry.length != 0 && entry.offset <= place && place < entry.offset + entry.length) {
        k = i;
        break;
      }
    }
    if (k == entries.size() || k + 1 == entries.size()) return true;
    const Entry& next = entries[k + 1];
    if (size != 0 && static_cast<uint64_t>(next.offset + next.length) > size) return false;
    if (next.type == 255) return true;
    if (IsReadType(next.type)) {
      if (next.type == 14 && next.length < 1024) return false;
      if (!file.ReadThrough(static_cast<uint64_t>(next.offset), static_cast<uint64_t>(next.length))) return false;
    }
    p = next.offset;
  }
  // Lengths 16, 24 and 0 with H of 16 end here: P goes 16, 40, then wraps to 0 and returns to 16,
  // until the 9 steps are used up.
  return false;
}
