// The little-endian records of saved clips and segments, the checks a loaded record passes
// before anything in it is used, and the chunk steps both savers share.
#pragma once

#include <cstdint>
#include <cstring>

#include "common/chunk/chunk_file.h"
#include "common/stream/stream_id.h"
#include "engine/core/clip_interfaces.h"
#include "engine/core/instance_interfaces.h"

inline void PutLe16(BYTE* at, WORD v) {
  at[0] = static_cast<BYTE>(v);
  at[1] = static_cast<BYTE>(v >> 8);
}
inline void PutLe32(BYTE* at, DWORD v) {
  for (int i = 0; i < 4; ++i) at[i] = static_cast<BYTE>(v >> (8 * i));
}
inline void PutLe64(BYTE* at, int64_t v) {
  for (int i = 0; i < 8; ++i) at[i] = static_cast<BYTE>(static_cast<uint64_t>(v) >> (8 * i));
}
inline WORD GetLe16(const BYTE* at) { return static_cast<WORD>(at[0] | at[1] << 8); }
inline DWORD GetLe32(const BYTE* at) {
  DWORD v = 0;
  for (int i = 0; i < 4; ++i) v |= static_cast<DWORD>(at[i]) << (8 * i);
  return v;
}
inline int64_t GetLe64(const BYTE* at) {
  uint64_t v = 0;
  for (int i = 0; i < 8; ++i) v |= static_cast<uint64_t>(at[i]) << (8 * i);
  return static_cast<int64_t>(v);
}

// Leaves the chunk even after a failure, so the file's tree stays balanced; the first failure wins.
inline HRESULT AscendAfter(IChunkFile* file, HRESULT result) {
  const HRESULT left = file->Ascend() == 0 ? S_OK : E_FAIL;
  return result < 0 ? result : (left < 0 ? left : result);
}

inline HRESULT CreateChunk(IChunkFile* file, const StreamId& id) {
  return file->CreateChunkById(id.lo, id.hi, 0) == 0 ? S_OK : E_FAIL;
}

inline constexpr DWORD kClipRecordSize = 24;
inline constexpr DWORD kSegmentHeaderSize = 16;
inline constexpr DWORD kStreamSegmentRecordSize = 312;
inline constexpr DWORD kMaxClipRate = 192000;

// Rate 1..192000, 8, 16 or 32 bits, 1, 2 or 6 channels.
inline bool ValidClipFormat(const ClipFormat& f) {
  return f.sampleRate >= 1 && f.sampleRate <= kMaxClipRate && (f.bitsPerSample == 8 || f.bitsPerSample == 16 || f.bitsPerSample == 32) &&
         (f.channels == 1 || f.channels == 2 || f.channels == 6);
}

struct ClipRecord {
  ClipFormat format;
  int64_t lead = 0;
  LONG outputMask = kMaskNotSet;
  LONG sourceMask = kMaskNotSet;
};

inline bool ParseClipRecord(const BYTE* r, ClipRecord& out) {
  out.format = ClipFormat{GetLe32(r), GetLe16(r + 4), GetLe16(r + 6)};
  out.lead = GetLe64(r + 8);
  out.outputMask = static_cast<LONG>(GetLe32(r + 16));
  out.sourceMask = static_cast<LONG>(GetLe32(r + 20));
  return ValidClipFormat(out.format) && out.lead >= 0;
}

struct StreamSegmentRecord {
  StreamInstanceKey key{};
  int64_t sourceOffset = 0;
  int64_t length = 0;
  LONG outputMask = kMaskNotSet;
  LONG sourceMask = kMaskNotSet;
};

// The key's path must end within its 260 bytes and its format be one the song model holds (wider
// integer sources are kept as float).
inline bool ParseStreamSegmentRecord(const BYTE* r, StreamSegmentRecord& out) {
  if (!std::memchr(r, 0, MAX_PATH)) return false;
  KeyFromBytes(r, out.key);
  out.sourceOffset = GetLe64(r + 288);
  out.length = GetLe64(r + 296);
  out.outputMask = static_cast<LONG>(GetLe32(r + 304));
  out.sourceMask = static_cast<LONG>(GetLe32(r + 308));
  const WORD bits = out.key.bitsPerSample;
  const ClipFormat keyFormat{out.key.sampleRate, static_cast<WORD>(bits > 16 ? 32 : bits), out.key.channels};
  return (bits <= 32) && ValidClipFormat(keyFormat) && out.sourceOffset >= 0 && out.length >= 0;
}
