// The records of the "vls" project files in their three generations, read and written field by
// field in little-endian order at fixed offsets, and the detection of a file's generation.
// Generations 2 and 4 are chunk trees under "VLSOUND "; generation 1 is a flat layout.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "common/stream/stream_id.h"
#include "editor/document/edit_host.h"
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

// The document's project-format kinds and the generations they write.
inline constexpr LONG kKindGeneration1 = 0;
inline constexpr LONG kKindGeneration2 = 1;
inline constexpr LONG kKindGeneration4 = 20;
LONG GenerationOfKind(LONG kind);
LONG KindOfGeneration(LONG generation);

// The creator text: "%s %s%s R%d" of the name, the version, the edition and the revision.
inline constexpr const char* kProductName = "VelnorSound";
inline constexpr const char* kProductVersion = "5.00";
inline constexpr const char* kProductEdition = "H";
inline constexpr int kProductRevision = 4;
std::string CreatorText();
inline constexpr const char* kUnknownCreator = "Unknown software";
inline constexpr size_t kCreatorKeep = 127;

inline constexpr size_t kChunkHeaderBytes = 16;
inline constexpr size_t kPathBytes = 260;
inline constexpr uint32_t kMaskNotSet = 0x80000000u;
inline constexpr uint32_t kMaskAll = 0x3F;

// Little-endian fields of a byte buffer.
void Put16(BYTE* at, uint16_t value);
void Put32(BYTE* at, uint32_t value);
void Put64(BYTE* at, uint64_t value);
void PutFloat(BYTE* at, float value);
uint16_t Get16(const BYTE* at);
uint32_t Get32(const BYTE* at);
uint64_t Get64(const BYTE* at);
float GetFloat(const BYTE* at);
// Text into a zero-filled field of `width` bytes, always terminated; and back, up to the first zero.
void PutText(BYTE* at, const std::string& text, size_t width);
std::string GetText(const BYTE* at, size_t width);

// Each record: Read copies at most kBytes of `size` bytes (the rest reads as zero), Write fills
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

// A marker record of MARKINFO and of generation 1.
inline constexpr size_t kMarkerBytes = records::kMarkerBytes;
void WriteMarker(const MarkerRecord& marker, BYTE* out);
MarkerRecord ReadMarker(const BYTE* bytes);

// Envelope records: 12 bytes, a 64-bit position and a float.
inline constexpr size_t kEnvelopeRecordBytes = 12;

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

// Linear gain × 10000 to hundredths of a decibel (-8000 for silence), and back (15000 from 350 on).
int32_t GainToHundredths(double gain);
double HundredthsToGain(int32_t hundredths);

// 0 (no project), 1, 2 or 4.
LONG DetectGeneration(const char* path);

}  // namespace projfmt
