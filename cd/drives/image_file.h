// The disc-image file: a file header, a chain of session headers each followed by its sector data,
// and a CD-TEXT area behind the first session's header. Little-endian, packed as laid out here;
// every record is read and written field by field.
#pragma once

#include <array>
#include <cstdint>

#include "cd/drives/drive_records.h"

namespace drivelib::image {

inline constexpr char kSignature[] = "VelnorDisc ImageFile";
inline constexpr uint32_t kVersion = 1;
inline constexpr uint32_t kFileHeaderSize = 104;
inline constexpr uint32_t kSessionHeaderSize = 6008;
inline constexpr uint32_t kFirstSessionPosition = kFileHeaderSize;
inline constexpr uint32_t kFirstDataPosition = kFileHeaderSize + kSessionHeaderSize;  // 6112
inline constexpr uint32_t kCdTextHeaderSize = 40;
inline constexpr int kMaxTracks = 99;
inline constexpr int kMaxCdTextBlocks = 8;

struct FileHeader {
  char signature[30];
  uint32_t version;
  uint8_t mediaCatalogNumber[16];  // 13 digits, a zero, two spare bytes
  uint32_t trackCount;             // over all sessions
  DiscInfomation discInformation;
  uint32_t fileEndPosition;        // just past the furthest block written
};

struct SessionHeader {
  uint32_t trackCount;
  uint32_t headerPosition;      // this header's own offset
  uint32_t nextHeaderPosition;  // 0 while the session is open
  uint32_t startAddress;
  uint32_t nextStartAddress;
  uint8_t firstTrack;
  uint8_t lastTrack;
  uint8_t hasCdText;
  std::array<CueSheet, kMaxTracks> tracks;
  uint8_t cdTextBlockCount;
  uint8_t cdTextEntryCount;
  uint32_t cdTextSize;
  uint32_t cdTextLanguages[kMaxCdTextBlocks];
};

// The record at the start of the CD-TEXT area; only its second word means anything.
struct CdTextHeader {
  uint32_t words[kCdTextHeaderSize / 4];
};

using FileHeaderBytes = std::array<uint8_t, kFileHeaderSize>;
using SessionHeaderBytes = std::array<uint8_t, kSessionHeaderSize>;

FileHeaderBytes Write(const FileHeader& header);
FileHeader ReadFileHeader(const FileHeaderBytes& bytes);
SessionHeaderBytes Write(const SessionHeader& header);
SessionHeader ReadSessionHeader(const SessionHeaderBytes& bytes);
// The 60-byte track record, alignment bytes zero.
void WriteTrack(const CueSheet& track, uint8_t* out);
CueSheet ReadTrack(const uint8_t* in);

// A new image: the signature, version 1 and the disc information of a blank disc.
FileHeader BlankFileHeader();

}  // namespace drivelib::image
