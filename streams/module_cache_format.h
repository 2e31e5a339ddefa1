// The bytes of the module cache file "vlstrmmodule.che": the magic "VLDP2000", then one record per
// cached class, little-endian, read and written field by field:
//   u32 handle slot (0), module path + zero byte, u64 last-write time, u32 file size,
//   u32 block length N, N bytes of block.
// The block is the class record in our 64-bit layout with its pointers zeroed (each getter 0xFFFFFFFF
// when the class has one, each text pointer replaced by the text's length with its zero, or 0), then
// the extra entries of 24 bytes (four values, data length, 0), their data, and the four texts.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "streams/class_record_copy.h"

inline constexpr char kModuleCacheMagic[8] = {'V', 'L', 'D', 'P', '2', '0', '0', '0'};
inline constexpr DWORD kCachedGetterMark = 0xFFFFFFFFu;

struct CachedClass {
  std::string modulePath;
  uint64_t lastWriteTime = 0;
  DWORD fileSize = 0;
  // The record copy with null module, factory, unload callback and getters.
  std::unique_ptr<ClassRecordCopy> record;
  bool hasGetter1 = false;
  bool hasGetter2 = false;
};

// The block of one record copy.
std::vector<BYTE> EncodeCacheBlock(const StreamClassInfo& record);
// Appends one whole record (header and block).
void AppendCacheRecord(std::vector<BYTE>& out, const std::string& modulePath, uint64_t lastWriteTime, DWORD fileSize,
                       const StreamClassInfo& record);

// The records of a cache file, in order. False when the magic is wrong (nothing is taken). Reading
// stops at the first record that is cut short or whose block is not exactly what its fields say;
// the records before it are kept.
bool DecodeCacheFile(std::span<const BYTE> data, std::vector<CachedClass>& classes);
