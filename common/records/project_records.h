// The records of the "vls" project files in their three generations, each read and written field
// by field in little-endian order at fixed offsets. Generations 2 and 4 are chunk trees under
// "VLSOUND "; generation 1 is a flat layout. The editor writes and reads them; the project reader
// module renders from them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "common/stream/stream_id.h"
#include "kernel/types.h"

namespace projfmt {

inline constexpr StreamId kRoot("VLSOUND ");
inline constexpr StreamId kFileHead("FILEHEAD");
inline constexpr StreamId kFileInfo4("FILEINF4");
inline constexpr StreamId kFileInfo2("FILEINFO");
inline constexpr StreamId kWorkspace4("WRKSPCE4");
inline constexpr StreamId kWorkspace2("WRKSPACE");
inline constexpr StreamId kCreator("FILECREA");
inline constexpr StreamId kTracks("MTRACK  ");
inline constexpr StreamId kTrackInfo4("TRKINFO4");
inline constexpr StreamId kTrackInfo2("TRKINFO ");
inline constexpr StreamId kEnvelopes("TRKENVP ");
inline constexpr StreamId kEnvelopeIds[5] = {StreamId("TRKLVL  "), StreamId("TRKLRB  "), StreamId("TRKFRB  "),
                                              StreamId("TRKCTR  "), StreamId("TRKLFEL ")};
inline constexpr StreamId kTrackData("TRKDATA ");
inline constexpr StreamId kPeakInfo("PEAKINFO");
inline constexpr StreamId kPeakData("PEAKDATA");
inline constexpr StreamId kMarkers("MARKINFO");

inline constexpr size_t kChunkHeaderBytes = 16;
inline constexpr size_t kPathBytes = 260;
inline constexpr size_t kCreatorKeep = 127;
inline constexpr uint32_t kMaskNotSet = 0x80000000u;
inline constexpr uint32_t kMaskAll = 0x3F;

// Each record: Read takes at most kBytes of `size` bytes (the rest reads as zero), Write fills
// exactly kBytes.
struct FileInfo4 {
  static constexpr size_t kBytes = 288;
  uint32_t documentType = 0;
  uint32_t sampleRate = 0;
  uint32_t declaredBits = 0;
  uint32_t trackCount = 0;
  int64_t songLength = 0;
  uint32_t storedBits = 0;
  std::string videoPath;
  void Read(const BYTE* bytes, size_t size);
  void Write(BYTE* out) const;
};

struct FileInfo2 {
  static constexpr size_t kBytes = 284;
  uint32_t sampleRate = 0;
  uint32_t bits = 0;
  uint32_t channelCount = 0;
  int64_t songLength = 0;
  uint32_t bitsAgain = 0;
  std::string videoPath;
  void Read(const BYTE* bytes, size_t size);
  void Write(BYTE* out) const;
};

struct Workspace4 {
  static constexpr size_t kBytes = 22;
  uint32_t zoom = 0;
  uint32_t secondValue = 0;
  uint32_t word16 = 0;
  uint32_t word20 = 0;
  uint32_t word24 = 0;
  uint16_t trackLink = 0;
  void Read(const BYTE* bytes, size_t size);
  void Write(BYTE* out) const;
};

struct Workspace2 {
  static constexpr size_t kBytes = 48;
  uint32_t zoom = 0;
  uint32_t secondValue = 0;
  uint32_t options = 0;
  uint32_t word16 = 0;
  uint32_t word20 = 0;
  uint32_t word24 = 0;
  uint32_t sampleRate = 0;
  uint16_t engineBits = 0;
  uint16_t recordChannels = 0;
  uint16_t peakIndicate = 0;
  uint16_t word54 = 0;
  uint16_t trackLink = 0;
  void Read(const BYTE* bytes, size_t size);
  void Write(BYTE* out) const;
};

struct TrackInfo4 {
  static constexpr size_t kBytes = 42;
  static constexpr size_t kMaskEnd = 36;  // a shorter record does not hold the whole speaker mask
  uint32_t channels = 0;
  int64_t length = 0;
  int64_t start = 0;
  uint32_t groupId = 0;
  uint32_t colour = 0;
  char mute = '0';
  char solo = '0';
  char stretched = '0';
  uint32_t speakerMask = kMaskAll;
  uint32_t cutoff = 0;
  char cutoffSwitch = '0';
  // A short record keeps the preset mask of a track routed to every speaker.
  void Read(const BYTE* bytes, size_t size);
  void Write(BYTE* out) const;
};

struct TrackInfo2 {
  static constexpr size_t kBytes = 52;
  uint32_t groupId = 0;
  int32_t volume = 10000;
  int32_t pan = 0;
  char mute = '0';
  char solo = '0';
  uint32_t colour = 0;
  int64_t length = 0;
  int64_t start = 0;
  uint32_t channels = 1;
  char stretched = '0';
  void Read(const BYTE* bytes, size_t size);
  void Write(BYTE* out) const;
};

// An envelope parameter chunk: a count, then 12-byte points of a 64-bit position and a float.
// Read takes the count and the first point.
inline constexpr size_t kEnvelopeRecordBytes = 12;
struct EnvelopeHead {
  static constexpr size_t kBytes = 4 + kEnvelopeRecordBytes;
  uint32_t count = 0;
  int64_t firstPosition = 0;
  float firstValue = 0;
  void Read(const BYTE* bytes, size_t size);
};

// ---- Generation 1 ----

inline constexpr const char* kLegacyTagStart = "Ysol Ver.";
inline constexpr const char* kLegacyVersion = " 1.00,I";
inline constexpr const char* kLegacyOlder = "-0.02,I";
inline constexpr const char* kLegacyOldest = "-0.01,I";
inline constexpr uint32_t kLegacyHeaderSize = 1296;
inline constexpr uint32_t kLegacyBlockBytes = 996;
inline constexpr uint32_t kLegacyOldestBlock = 1004;
inline constexpr size_t kLegacyFixedBytes = 1308;  // up to the channel offset table
inline constexpr uint32_t kChannelHeaderBytes = 36;

// The 996-byte legacy block: the document header's view and format words.
struct LegacyBlock {
  uint32_t size = kLegacyBlockBytes;
  uint32_t zoom = 0;
  uint32_t secondValue = 0;
  uint32_t options = 0;
  uint32_t word16 = 0;
  uint32_t word20 = 0;
  uint32_t word24 = 0;
  uint32_t sampleRate = 0;
  uint16_t engineBits = 0;
  uint16_t recordChannels = 0;
  uint16_t peakIndicate = 0;
  uint8_t previewLength = 0;
  uint8_t byte45 = 0;
  uint32_t word46 = 0;
  uint32_t word50 = 0;
  uint16_t word54 = 0;
  void Read(const BYTE* bytes);
  void Write(BYTE* out) const;
};

struct ChannelHeader1 {
  uint32_t size = kChannelHeaderBytes;
  int64_t length = 0;
  int64_t start = 0;
  int32_t level = 0;  // hundredths of a decibel
  int32_t pan = 0;
  char silenced = '0';
  bool filler = false;  // "FILLER" in place of the flag, the tag and the colour
  uint32_t colour = 0;
  void Read(const BYTE* bytes);
  void Write(BYTE* out) const;
};

}  // namespace projfmt
