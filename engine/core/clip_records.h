// The little-endian records of saved clips and segments, the checks a loaded record passes
// before anything in it is used, and the chunk steps both savers share.
#pragma once

#include <cstdint>
#include <cstring>

#include "common/chunk/chunk_file.h"
#include "common/records/field_walk.h"
#include "common/stream/stream_id.h"
#include "engine/core/clip_interfaces.h"
#include "engine/core/instance_interfaces.h"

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

// Each record lists its fields once (records::FieldWriter and FieldReader walk them).
template <class Fields, class Format>
void WalkClipFormat(Fields& f, size_t at, Format& format) {
  f.Int(at, format.sampleRate);
  f.Int(at + 4, format.bitsPerSample);
  f.Int(at + 6, format.channels);
}

struct ClipRecord {
  ClipFormat format;
  int64_t lead = 0;
  LONG outputMask = kMaskNotSet;
  LONG sourceMask = kMaskNotSet;
  template <class Fields, class R>
  static void Walk(Fields& f, R& r) {
    WalkClipFormat(f, 0, r.format);
    f.Int(8, r.lead);
    f.Int(16, r.outputMask);
    f.Int(20, r.sourceMask);
  }
};

inline void WriteClipRecord(const ClipRecord& record, BYTE* out) {
  records::FieldWriter fields({out, kClipRecordSize});
  ClipRecord::Walk(fields, record);
}

inline bool ParseClipRecord(const BYTE* r, ClipRecord& out) {
  records::FieldReader fields({r, kClipRecordSize});
  ClipRecord::Walk(fields, out);
  return ValidClipFormat(out.format) && out.lead >= 0;
}

// A segment's header chunk: its type and its key, the position in the clip.
struct SegmentHeader {
  LONG type = -1;
  int64_t key = 0;
  template <class Fields, class R>
  static void Walk(Fields& f, R& r) {
    f.Int(0, r.type);
    f.Int(8, r.key);
  }
  void Write(BYTE* out) const {
    std::memset(out, 0, kSegmentHeaderSize);
    records::FieldWriter fields({out, kSegmentHeaderSize});
    Walk(fields, *this);
  }
  void Read(const BYTE* in) {
    records::FieldReader fields({in, kSegmentHeaderSize});
    Walk(fields, *this);
  }
};

// A silence segment's data: its offset and length.
struct SilenceRecord {
  static constexpr size_t kBytes = 16;
  int64_t sourceOffset = 0;
  int64_t length = 0;
  template <class Fields, class R>
  static void Walk(Fields& f, R& r) {
    f.Int(0, r.sourceOffset);
    f.Int(8, r.length);
  }
  void Write(BYTE* out) const {
    records::FieldWriter fields({out, kBytes});
    Walk(fields, *this);
  }
  void Read(const BYTE* in) {
    records::FieldReader fields({in, kBytes});
    Walk(fields, *this);
  }
};

// A sample segment's head, before its one frame of `frameBytes` bytes at kFrameAt.
struct SampleSegmentHead {
  static constexpr size_t kBytes = 24;
  static constexpr size_t kFrameAt = 20;
  LONG outputMask = kMaskNotSet;
  LONG sourceMask = kMaskNotSet;
  ClipFormat source{};
  DWORD frameBytes = 0;
  template <class Fields, class R>
  static void Walk(Fields& f, R& r) {
    f.Int(0, r.outputMask);
    f.Int(4, r.sourceMask);
    WalkClipFormat(f, 8, r.source);
    f.Int(16, r.frameBytes);
  }
  void Write(BYTE* out) const {
    records::FieldWriter fields({out, kBytes});
    Walk(fields, *this);
  }
  void Read(const BYTE* in) {
    records::FieldReader fields({in, kBytes});
    Walk(fields, *this);
  }
};

struct StreamSegmentRecord {
  StreamInstanceKey key{};
  int64_t sourceOffset = 0;
  int64_t length = 0;
  LONG outputMask = kMaskNotSet;
  LONG sourceMask = kMaskNotSet;
  // The fields behind the key's bytes.
  template <class Fields, class R>
  static void Walk(Fields& f, R& r) {
    f.Int(288, r.sourceOffset);
    f.Int(296, r.length);
    f.Int(304, r.outputMask);
    f.Int(308, r.sourceMask);
  }
};

inline void WriteStreamSegmentRecord(const StreamSegmentRecord& record, BYTE* out) {
  KeyToBytes(record.key, out);
  records::FieldWriter fields({out, kStreamSegmentRecordSize});
  StreamSegmentRecord::Walk(fields, record);
}

// The key's path must end within its 260 bytes and its format be one the song model holds (wider
// integer sources are kept as float).
inline bool ParseStreamSegmentRecord(const BYTE* r, StreamSegmentRecord& out) {
  if (!std::memchr(r, 0, MAX_PATH)) return false;
  KeyFromBytes(r, out.key);
  records::FieldReader fields({r, kStreamSegmentRecordSize});
  StreamSegmentRecord::Walk(fields, out);
  const WORD bits = out.key.bitsPerSample;
  const ClipFormat keyFormat{out.key.sampleRate, static_cast<WORD>(bits > 16 ? 32 : bits), out.key.channels};
  return (bits <= 32) && ValidClipFormat(keyFormat) && out.sourceOffset >= 0 && out.length >= 0;
}
