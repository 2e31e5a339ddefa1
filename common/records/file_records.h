// The records the file helper exchanges with the editor: byte blocks with a fixed little-endian
// layout, read and written field by field. The structs keep the bytes they don't name, so that a
// block passes through unchanged.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "common/records/marker_record.h"
#include "kernel/types.h"

inline constexpr size_t kFileInfoRecordSize = 744;
inline constexpr size_t kFileTypeRecordSize = 424;
inline constexpr size_t kLoopRecordSize = 60;
inline constexpr size_t kFileMarkerRecordSize = records::kMarkerBytes;

// File kinds: the record's kind and the type record's code.
inline constexpr LONG kFileKindNone = -1;
inline constexpr LONG kFileKindProject1 = 0;
inline constexpr LONG kFileKindProject2 = 1;
inline constexpr LONG kFileKindWave = 2;
inline constexpr LONG kFileKindAiff = 3;
inline constexpr LONG kFileKindAu = 4;
inline constexpr LONG kFileKindVideo = 6;
inline constexpr LONG kFileKindRaw = 7;
inline constexpr LONG kFileKindMp2 = 8;
inline constexpr LONG kFileKindMp3 = 10;
inline constexpr LONG kFileKindCdTrack = 11;
inline constexpr LONG kFileKindWma = 12;
inline constexpr LONG kFileKindOgg = 16;
inline constexpr LONG kFileKindProject4 = 20;
inline constexpr LONG kFileKindDss = 21;
inline constexpr LONG kFileKindIcRecorder = 22;

inline bool IsProjectKind(LONG kind) {
  return kind == kFileKindProject1 || kind == kFileKindProject2 || kind == kFileKindProject4;
}

// The 744-byte description of a file, filled by examine and handed back on every later call.
struct FileInfoRecord {
  DWORD size = kFileInfoRecordSize;
  LONG kind = kFileKindNone;  // second word: the type index, -1 none
  LONG videoValue = 0;        // 12
  LONG sourceKind = 0;        // 16: the document's kind, set before a write
  int64_t duration = -1;      // 24: 100 ns, negative unknown
  int64_t length = 0;         // 32: frames
  DWORD readRate = 0;         // 40: the rate the editor reads the file in
  WORD readBits = 0;          // 44: the file's own 8, 16, 20, 24 or 32
  DWORD channelMask = 0;      // 48: speaker mask, 0 none
  LONG signedSamples = 0;     // 52
  LONG hasSound = 0;          // 60: also "previewable"
  LONG hasVideo = 0;          // 64
  LONG lastSave = 0;          // 68
  std::array<BYTE, 40> waveFormat{};  // 88: the file's own wave format, extensible tail included
  std::string formatText;             // 216, 128 bytes, e.g. "PCM 24 bit"
  std::string propertiesText;         // 344, 128 bytes, e.g. "44,100Hz 24 bit Stereo"
  DWORD streamNumber = 0;             // 728: which stream of the file
  WORD streamZero = 0;                // 732
  DWORD saveValue = 0;                // 736: the save dialog's value
  // The whole block as it was read; Write lays the fields above over it, so bytes no field names
  // pass through unchanged.
  std::array<BYTE, kFileInfoRecordSize> rest{};

  // The wave format's channels (90), rate (92), bits (102) and tag (88).
  WORD FormatTag() const;
  WORD Channels() const;
  DWORD FormatRate() const;
  WORD FormatBits() const;
  // A plain PCM (tag 1) or IEEE float (tag 3) wave format of 18 bytes, or the extensible form of
  // 40 bytes when `mask` is non-zero or there are more than two channels.
  void SetWaveFormat(WORD tag, WORD channels, DWORD rate, WORD bits, DWORD mask);

  // Texts are cut on a whole UTF-8 character so that each ends inside its field.
  void Write(BYTE* bytes) const;
  static FileInfoRecord Read(const BYTE* bytes);
};

// Type record flags (offset 0).
inline constexpr DWORD kFileTypeReadable = 0x1;
inline constexpr DWORD kFileTypeWritable = 0x2;
inline constexpr DWORD kFileTypeMultichannel = 0x4;

// The 424-byte record of one file type.
struct FileTypeRecord {
  DWORD flags = 0;
  LONG code = kFileKindNone;  // 4
  std::string description;    // 8, 384 bytes
  std::string extensions;     // 392, 32 bytes: ";"-separated, without "*."

  void Write(BYTE* bytes) const;
  static FileTypeRecord Read(const BYTE* bytes);
};

// The 60-byte loop record (a file's extra block 2).
struct LoopRecord {
  LONG loop = 0;    // 28: non-zero when the file has a loop
  DWORD start = 0;  // 44: frames
  DWORD end = 0;    // 48: frames, inclusive
  std::array<BYTE, kLoopRecordSize> rest{};  // as for FileInfoRecord

  void Write(BYTE* bytes) const;
  static LoopRecord Read(const BYTE* bytes);
};

// Types of the 284-byte marker records that marker blocks hold (id 0, type 4, track 8, start 12,
// end 20, name 28, 256 bytes).
inline constexpr LONG kFileMarkerCue = 1;
inline constexpr LONG kFileMarkerSection = 2;
inline constexpr LONG kFileMarkerLoop = 4;
