/*
 * Turns class records into cache bytes and back. AppendCacheRecord has EncodeCacheBlock build the
 * block and puts the header fields in front of it; DecodeCacheFile walks those headers and hands
 * each block to DecodeBlock, which rebuilds a record. Both directions go through the fields in the
 * same order, so a change to one needs the same change in the other. Addresses aren't kept across
 * runs: a getter survives only as a mark, and the texts and extra data travel behind the fixed 184
 * bytes.
 */
#include "streams/module_cache_format.h"

#include <cstddef>
#include <cstring>

#include "kernel/byte_reader.h"

namespace {

// Our record layout is the in-memory one of a 64-bit build; the block writes it field by field.
static_assert(sizeof(StreamClassInfo) == 184);
// The block's first 184 bytes follow these offsets: six 32-bit values fill 0 to 23, the table 24
// to 31, the count and its padding 32 to 39, five pointers 40 to 79, four text lengths 80 to 111,
// the options 112 to 115, then 64 bytes from 116 and 4 of padding up to 184.
static_assert(offsetof(StreamClassInfo, extraTable) == 24 && offsetof(StreamClassInfo, extraCount) == 32 &&
              offsetof(StreamClassInfo, module) == 40 && offsetof(StreamClassInfo, getSharedObject) == 64 &&
              offsetof(StreamClassInfo, description) == 80 && offsetof(StreamClassInfo, options) == 112 &&
              offsetof(StreamClassInfo, zero) == 116);

constexpr size_t kExtraEntryBytes = 24;
constexpr size_t kMaxPath = 4096;
constexpr size_t kMaxBlock = 1u << 20;
constexpr DWORD kMaxExtraEntries = 256;

// The bytes of a record's memory, for the appender.
std::span<const BYTE> Raw(const void* data, size_t count) { return {static_cast<const BYTE*>(data), count}; }

// Null gives 0 and an empty text 1, so the decoder can tell them apart; "abc" gives 4.
uint64_t TextLength(const char* text) { return text ? std::strlen(text) + 1 : 0; }

DWORD EntryCount(const StreamClassInfo& record) { return record.extraTable ? record.extraCount : 0; }

// A text of `length` bytes (its zero included) must end with its only zero.
bool ValidText(std::span<const BYTE> text) {
  return text.empty() || (text.back() == 0 && std::memchr(text.data(), 0, text.size() - 1) == nullptr);
}

// Decodes one block; null when its fields don't add up to exactly its length.
std::unique_ptr<CachedClass> DecodeBlock(std::span<const BYTE> block) {
  vs::kernel::ByteReader in(block);
  uint32_t size, version, classLo, classHi, categoryLo, categoryHi, count, pad, options;
  uint64_t table, module, factory, unload, getter1, getter2, textLengths[4];
  if (!in.U32(size) || !in.U32(version) || !in.U32(classLo) || !in.U32(classHi) || !in.U32(categoryLo) ||
      !in.U32(categoryHi) || !in.U64(table) || !in.U32(count) || !in.U32(pad) || !in.U64(module) ||
      !in.U64(factory) || !in.U64(unload) || !in.U64(getter1) || !in.U64(getter2)) {
    return nullptr;
  }
  for (uint64_t& length : textLengths) {
    if (!in.U64(length)) return nullptr;
  }
  std::span<const BYTE> zero;
  if (!in.U32(options) || !in.Bytes(64, zero) || !in.U32(pad)) {
    return nullptr;
  }
  // The size is bounded on both sides: below 184 the subtraction for the tail would wrap, and
  // above the block's length the buffer could be far larger than the input. The count is checked
  // before it sizes a vector.
  if (size < sizeof(StreamClassInfo) || size > ClassRecordCopy::kMaxRecordSize || size > block.size() ||
      table != 0 || module != 0 || factory != 0 || unload != 0 || count > kMaxExtraEntries ||
      (getter1 != 0 && getter1 != kCachedGetterMark) || (getter2 != 0 && getter2 != kCachedGetterMark)) {
    return nullptr;
  }
  std::span<const BYTE> tail;
  if (!in.Bytes(size - sizeof(StreamClassInfo), tail)) {
    return nullptr;
  }

  // The fixed parts of all entries come first and their data after them, hence two loops.
  // `entries` isn't resized afterwards, so the record can point to it.
  std::vector<StreamExtraEntry> entries(count);
  for (StreamExtraEntry& entry : entries) {
    uint32_t dataPointer;
    if (!in.U32(entry.values[0]) || !in.U32(entry.values[1]) || !in.U32(entry.values[2]) ||
        !in.U32(entry.values[3]) || !in.U32(entry.dataLength) || !in.U32(dataPointer) || dataPointer != 0) {
      return nullptr;
    }
  }
  for (StreamExtraEntry& entry : entries) {
    std::span<const BYTE> data;
    if (!in.Bytes(entry.dataLength, data)) return nullptr;
    entry.data = entry.dataLength ? data.data() : nullptr;
  }
  std::span<const BYTE> texts[4];
  for (int i = 0; i < 4; ++i) {
    // The 64-bit length is compared with what is left before it is narrowed to size_t.
    if (textLengths[i] > in.Remaining() || !in.Bytes(static_cast<size_t>(textLengths[i]), texts[i]) ||
        !ValidText(texts[i])) {
      return nullptr;
    }
  }
  if (in.Remaining() != 0) {
    return nullptr;
  }

  // The record as the manager would have copied it from a module, then copied into its own block.
  std::vector<std::max_align_t> buffer((size + sizeof(std::max_align_t) - 1) / sizeof(std::max_align_t));
  // The buffer's unit gives the record its alignment, and rounding up covers the whole size: with
  // 32-byte units, 184 bytes take 6 units, or 192 bytes. The pointers set below borrow from
  // `block` and `entries`, so this record is only good until the function returns.
  auto* record = reinterpret_cast<StreamClassInfo*>(buffer.data());
  *record = StreamClassInfo{};
  record->size = size;
  record->version = version;
  record->classId = StreamId(classLo, classHi);
  record->categoryId = StreamId(categoryLo, categoryHi);
  record->extraTable = count ? entries.data() : nullptr;
  record->extraCount = count;
  const char** fields[4] = {&record->description, &record->reservedText, &record->extensions, &record->filterText};
  for (int i = 0; i < 4; ++i) {
    *fields[i] = texts[i].empty() ? nullptr : reinterpret_cast<const char*>(texts[i].data());
  }
  record->options = options;
  std::memcpy(record->zero, zero.data(), sizeof(record->zero));
  std::memcpy(reinterpret_cast<BYTE*>(record) + sizeof(StreamClassInfo), tail.data(), tail.size());

  auto cached = std::make_unique<CachedClass>();
  cached->record = ClassRecordCopy::Copy(*record);
  if (!cached->record) {
    return nullptr;
  }
  // The record's own getters stay null; the flags tell the loader which ones need a stub.
  cached->hasGetter1 = getter1 == kCachedGetterMark;
  cached->hasGetter2 = getter2 == kCachedGetterMark;
  return cached;
}

}  // namespace

std::vector<BYTE> EncodeCacheBlock(const StreamClassInfo& record) {
  std::vector<BYTE> block;
  vs::kernel::ByteAppender out(block);
  const DWORD count = EntryCount(record);
  out.U32(record.size);
  out.U32(record.version);
  out.U32(record.classId.lo);
  out.U32(record.classId.hi);
  out.U32(record.categoryId.lo);
  out.U32(record.categoryId.hi);
  out.U64(0);
  out.U32(count);
  out.U32(0);
  out.U64(0);  // module handle: meaningless in another run
  out.U64(0);
  out.U64(0);
  out.U64(record.getSharedObject ? kCachedGetterMark : 0);
  out.U64(record.getSharedObject2 ? kCachedGetterMark : 0);
  const char* texts[4] = {record.description, record.reservedText, record.extensions, record.filterText};
  for (const char* text : texts) {
    out.U64(TextLength(text));
  }
  out.U32(record.options);
  out.Bytes(record.zero);
  out.U32(0);
  // What a record holds beyond the known 184 bytes is kept as it is: a size of 200 adds 16 bytes.
  // The size must not be below 184, or the length wraps.
  out.Bytes(Raw(reinterpret_cast<const BYTE*>(&record) + sizeof(StreamClassInfo),
                record.size - sizeof(StreamClassInfo)));
  for (DWORD i = 0; i < count; ++i) {
    const StreamExtraEntry& entry = record.extraTable[i];
    for (DWORD value : entry.values) out.U32(value);
    out.U32(entry.dataLength);
    out.U32(0);
  }
  for (DWORD i = 0; i < count; ++i) {
    if (record.extraTable[i].dataLength) out.Bytes(Raw(record.extraTable[i].data, record.extraTable[i].dataLength));
  }
  // A null text adds nothing, in line with its length of 0. A 184-byte record with one extra entry
  // of 10 bytes and the single text "abc" thus makes 184 + 24 + 10 + 4 = 222 bytes.
  for (const char* text : texts) {
    if (text) out.Bytes(Raw(text, TextLength(text)));
  }
  return block;
}

void AppendCacheRecord(std::vector<BYTE>& out, const std::string& modulePath, uint64_t lastWriteTime, DWORD fileSize,
                       const StreamClassInfo& record) {
  // Built first because its length goes in front of it.
  const std::vector<BYTE> block = EncodeCacheBlock(record);
  vs::kernel::ByteAppender writer(out);
  writer.U32(0);
  writer.Bytes(Raw(modulePath.c_str(), modulePath.size() + 1));
  writer.U64(lastWriteTime);
  writer.U32(fileSize);
  writer.U32(static_cast<uint32_t>(block.size()));
  writer.Bytes(block);
}

// Appends to `classes` without clearing it, and a file of nothing but the magic is a success with
// no records.
bool DecodeCacheFile(std::span<const BYTE> data, std::vector<CachedClass>& classes) {
  if (data.size() < sizeof(kModuleCacheMagic) || std::memcmp(data.data(), kModuleCacheMagic, sizeof(kModuleCacheMagic)) != 0) {
    return false;
  }
  vs::kernel::ByteReader in(data, sizeof(kModuleCacheMagic));
  while (in.Remaining() > 0) {
    uint32_t handleSlot, fileSize, blockLength;
    uint64_t lastWriteTime;
    std::string_view path;
    std::span<const BYTE> block;
    if (!in.U32(handleSlot) || !in.Text(path) || path.size() > kMaxPath || !in.U64(lastWriteTime) ||
        !in.U32(fileSize) || !in.U32(blockLength) || blockLength > kMaxBlock || !in.Bytes(blockLength, block)) {
      break;
    }
    std::unique_ptr<CachedClass> cached = DecodeBlock(block);
    if (!cached) {
      break;
    }
    cached->modulePath.assign(path);
    cached->lastWriteTime = lastWriteTime;
    cached->fileSize = fileSize;
    classes.push_back(std::move(*cached));
  }
  return true;
}
