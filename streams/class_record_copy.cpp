/*
 * Copies a class record and what it points to into a single allocation. A first pass checks the
 * source and adds up the bytes; a second fills the block and points the copy's table, entry data
 * and texts into it. Both passes must lay the parts out alike, or the fill would run past the sum.
 */
#include "streams/class_record_copy.h"

#include <cstring>
#include <algorithm>
#include <new>

namespace {

// Extra data beyond this per entry is taken for a damaged record, not copied.
constexpr DWORD kMaxExtraData = 1u << 20;
constexpr DWORD kMaxExtraEntries = 256;

// Works because the alignment is a power of two: with 16, a value of 100 becomes (100 + 15) & ~15
// = 112.
size_t AlignUp(size_t value) { return (value + alignof(std::max_align_t) - 1) & ~(alignof(std::max_align_t) - 1); }

// Null takes 0 bytes and an empty text 1, so the copy keeps the two apart.
size_t TextBytes(const char* text) { return text ? std::strlen(text) + 1 : 0; }

}  // namespace

ClassRecordCopy::ClassRecordCopy(size_t bytes)
    : size_(std::max(bytes, sizeof(StreamClassInfo))) {
  // Made here and not in the initializer list because block_ is declared before size_ and would be
  // built from an unset size.
  block_ = std::make_unique<std::max_align_t[]>((size_ + sizeof(std::max_align_t) - 1) / sizeof(std::max_align_t));
}

std::unique_ptr<ClassRecordCopy> ClassRecordCopy::Copy(const StreamClassInfo& source) {
  if (source.size < sizeof(StreamClassInfo) || source.size > kMaxRecordSize) {
    return nullptr;
  }
  DWORD entries = 0;
  if (source.extraTable) {
    entries = source.extraCount == 0 ? 1 : source.extraCount;
    if (entries > kMaxExtraEntries) {
      return nullptr;
    }
  }
  const char* texts[4] = {source.description, source.reservedText, source.extensions, source.filterText};

  // Layout: record, extra entries, their data in entry order, then the four texts.
  const size_t tableAt = AlignUp(source.size);
  size_t total = tableAt + entries * sizeof(StreamExtraEntry);
  for (DWORD i = 0; i < entries; ++i) {
    const StreamExtraEntry& entry = source.extraTable[i];
    // At most 256 entries of at most 1 MiB each keep the data sum within 256 MiB, which a 32-bit
    // size_t holds.
    if (entry.dataLength > kMaxExtraData || (entry.dataLength && !entry.data)) {
      return nullptr;
    }
    total += entry.dataLength;
  }
  for (const char* text : texts) {
    total += TextBytes(text);
  }

  std::unique_ptr<ClassRecordCopy> copy;
  try {
    copy = std::make_unique<ClassRecordCopy>(total);
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
  BYTE* block = copy->Data();
  std::memcpy(block, &source, source.size);
  StreamClassInfo* info = copy->Info();
  info->extraCount = entries;
  info->extraTable = nullptr;

  size_t at = tableAt + entries * sizeof(StreamExtraEntry);
  if (entries) {
    auto* table = reinterpret_cast<StreamExtraEntry*>(block + tableAt);
    info->extraTable = table;
    for (DWORD i = 0; i < entries; ++i) {
      table[i] = source.extraTable[i];
      // Cleared first so that an entry without data doesn't keep the source's pointer.
      table[i].data = nullptr;
      if (table[i].dataLength) {
        std::memcpy(block + at, source.extraTable[i].data, table[i].dataLength);
        table[i].data = block + at;
        at += table[i].dataLength;
      }
    }
  }
  const char** fields[4] = {&info->description, &info->reservedText, &info->extensions, &info->filterText};
  for (int i = 0; i < 4; ++i) {
    *fields[i] = nullptr;
    if (texts[i]) {
      const size_t bytes = TextBytes(texts[i]);
      std::memcpy(block + at, texts[i], bytes);
      *fields[i] = reinterpret_cast<const char*>(block + at);
      at += bytes;
    }
  }
  return copy;
}
