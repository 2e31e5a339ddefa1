// Positions and lengths of stream objects in one of four units, the format record stream objects
// hand each other, and the conversion of a position between units through a wave format.
#pragma once

#include <cstddef>
#include <cstdint>

#include "kernel/errors.h"

class WaveFormat;

// Codes 2 and others are not units.
enum PositionUnit : DWORD {
  kUnitMilliseconds = 1,
  kUnitFrames = 3,  // samples per channel
  kUnitBytes = 4,
  kUnitHundredNanoseconds = 5,
};

// 12 bytes, the value at offset 4: it crosses module boundaries by pointer.
struct __attribute__((packed, aligned(4))) StreamPosition {
  DWORD unit;
  int64_t value;
};
static_assert(sizeof(StreamPosition) == 12 && offsetof(StreamPosition, value) == 4);

// A record of `value` in `unit`.
inline StreamPosition MakeStreamPosition(DWORD unit, int64_t value = 0) {
  StreamPosition position;
  position.unit = unit;
  position.value = value;
  return position;
}

inline constexpr DWORD kStreamFormatWave = 1;  // the format bytes are a WaveFormat
inline constexpr DWORD kStreamFormatCanSeek = 0x1;
inline constexpr DWORD kStreamFormatProtected = 0x10;  // may be played, never written to a file

// The header of a stream format; the format bytes follow it when the record is one block.
struct StreamFormat {
  DWORD version = 1;   // 1 in every record the system makes
  DWORD revision = 1;  // likewise
  DWORD kind = kStreamFormatWave;
  DWORD flags = 0;
  DWORD size = 0;  // of the format bytes: 40 for a full WaveFormat
  void* format = nullptr;

  // The wave format when the kind says so and the bytes hold at least its first 16; else null.
  const WaveFormat* Wave() const;
};

// Converts `source` into the unit `destination->unit` already holds, through frames: 0, or E_FAIL
// for a format that is not a wave format, a zero rate or block align, a unit that is none of the
// four, or a result beyond 64 bits; E_POINTER for a null record. Equal units copy without a format.
// A destination unit of 0 takes the source's unit and value. Divisions truncate toward zero.
HRESULT ConvertStreamPosition(StreamPosition* destination, const StreamPosition* source, const StreamFormat* format);
