/*
 * Turns an MPEG-1 system stream into the sectors of a Video CD track, one pack to a sector, with
 * empty sectors before and after. CountVideoCdSectors walks the whole file to size the track, and
 * VideoCdSectorSource then delivers one sector per call, keeping its file, read position and count
 * in the entry. An open must precede the first delivery. Both walks classify packs and advance by
 * the same rules, so a change to one must be made in the other or the count no longer fits what is
 * delivered.
 */
#include "cd/discwriter/video_cd.h"

#include <algorithm>
#include <cstring>

#include "cd/pz_kit.h"
#include "kernel/files.h"
#include "kernel/handles.h"

namespace discwriter {

namespace {

constexpr int kPackHead = 2304;  // what a pack is recognised by, and an audio sector's data
constexpr int kPackTail = 20;    // the rest of a 2324-byte pack
constexpr int kData = kPackHead + kPackTail;
constexpr int32_t kCannotOpen = 27;

enum class Pack { Video, Audio, Padding, Unknown };

// Byte 15 ends the start code that follows the 12-byte MPEG-1 pack header. If that is a system
// header, byte 24 is the id of the first stream it lists. A block of zeros comes out as Unknown,
// and the callers tell it from a damaged pack.
Pack Classify(const uint8_t* p) {
  uint8_t id = p[15];
  if (id == 0xBB) {  // a system header first: its stream decides
    id = p[24];
    return id == 0xC0 ? Pack::Audio : id == 0xE0 ? Pack::Video : Pack::Unknown;
  }
  return id == 0xC0 ? Pack::Audio : id == 0xE0 ? Pack::Video : id == 0xBE ? Pack::Padding : Pack::Unknown;
}

bool EndCode(const uint8_t* p) { return p[0] == 0 && p[1] == 0 && p[2] == 1 && p[3] == 0xB9; }

bool AllZero(const uint8_t* p, size_t n) {
  return std::all_of(p, p + n, [](uint8_t b) { return b == 0; });
}

// Reads up to `n` bytes; the count read.
DWORD Read(HANDLE file, uint8_t* into, DWORD n) {
  DWORD got = 0;
  // A failed read counts as 0 bytes, so callers handle it like the end of the file.
  if (!ReadFile(file, into, n, &got, nullptr)) return 0;
  return got;
}

void Seek(HANDLE file, int64_t position) {
  LARGE_INTEGER at{};
  at.QuadPart = position;
  SetFilePointerEx(file, at, nullptr, FILE_BEGIN);
}

// The four bytes are written twice, as CD-ROM XA requires, and fill the 8 bytes before the data.
void Subheader(uint8_t* sector, uint8_t file, uint8_t channel, uint8_t submode, uint8_t coding) {
  const uint8_t head[4] = {file, channel, submode, coding};
  std::memcpy(sector, head, 4);
  std::memcpy(sector + 4, head, 4);
}

}  // namespace

int32_t CountVideoCdSectors(const char* path) {
  HANDLE file = CreateFileA(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
  if (file == INVALID_HANDLE_VALUE || !file) return 0;
  DWORD high = 0;
  const DWORD low = GetFileSize(file, &high);
  const uint64_t size = (uint64_t{high} << 32) | low;
  const uint64_t rounds = (size + kVideoCdSector - 1) / kVideoCdSector;
  uint8_t pack[kData];
  int64_t position = 0;
  int32_t packs = 0;
  bool bad = false;
  for (uint64_t i = 0; i < rounds; ++i) {
    // A remainder shorter than 2304 bytes ends the count without making the file invalid.
    if (Read(file, pack, kPackHead) < static_cast<DWORD>(kPackHead)) break;
    const Pack kind = Classify(pack);
    const DWORD tail = Read(file, pack + kPackHead, kPackTail);
    if (kind == Pack::Video || kind == Pack::Padding) {
      if (tail < static_cast<DWORD>(kPackTail)) {
        bad = true;
        break;
      }
      position += kData;
    } else if (kind == Pack::Audio) {
      // Bytes past an audio pack's 2304 belong to the next pack unless they are zero.
      if (!AllZero(pack + kPackHead, tail)) {
        // The 20 bytes read too far are given back: after an audio pack at 0 with data behind it,
        // the next read starts at 2304 instead of 2324.
        Seek(file, position + kPackHead);
        position += kPackHead;
      } else {
        position += kPackHead + tail;
      }
    } else {
      if (tail < static_cast<DWORD>(kPackTail)) break;
      // A block of 2324 zeros counts as an empty sector, but anything else unrecognised rejects
      // the whole file.
      if (!AllZero(pack, kData)) {
        bad = true;
        break;
      }
      position += kData;
    }
    ++packs;
  }
  CloseHandle(file);
  // A stream of 100 packs gives 30 + 100 + 45 = 175 sectors.
  return bad ? 0 : packs + kVideoCdLeadIn + kVideoCdLeadOut;
}

int32_t VideoCdSectorSource(void* context, int32_t operation, void* buffer, int32_t bufferBytes, int32_t* length) {
  auto* entry = static_cast<VideoCdEntry*>(context);
  if (!entry) return PZ_PARAMETER_ERROR;
  const bool open = entry->file && entry->file != INVALID_HANDLE_VALUE;
  if (operation == 1) {
    // Opening again closes the earlier handle and restarts the track from its first sector.
    if (open) CloseHandle(entry->file);
    entry->file = CreateFileA(entry->sourcePath, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                              OPEN_EXISTING, 0, nullptr);
    if (entry->file == INVALID_HANDLE_VALUE || !entry->file) {
      entry->file = nullptr;
      return kCannotOpen;
    }
    entry->readPosition = 0;
    entry->delivered = 0;
    return PZ_OK;
  }
  if (operation == 3) {
    if (open) CloseHandle(entry->file);
    entry->file = nullptr;
    return PZ_OK;
  }
  if (!buffer || bufferBytes < kVideoCdSector || !open) return PZ_PARAMETER_ERROR;
  auto* sector = static_cast<uint8_t*>(buffer);
  // Clearing the whole sector first supplies the content of the empty sectors and the 4 zero bytes
  // after the data.
  std::memset(sector, 0, kVideoCdSector);
  const auto fileNumber = static_cast<uint8_t>(entry->fileNumber);
  const int32_t n = entry->delivered;
  // With a sectorCount of 175, sectors 0 to 29 and 130 to 174 are empty and 30 to 129 take packs
  // from the file.
  if (n < kVideoCdLeadIn || n >= entry->sectorCount - kVideoCdLeadOut) {
    Subheader(sector, fileNumber, 0, 0x60, 0);
  } else {
    uint8_t* data = sector + 8;
    // The position is set on each call because the previous read may have run 20 bytes into the
    // next pack.
    Seek(entry->file, entry->readPosition);
    if (Read(entry->file, data, kPackHead) < static_cast<DWORD>(kPackHead)) return PZ_INTERNAL_ERROR;
    const Pack kind = Classify(data);
    const DWORD tail = Read(entry->file, data + kPackHead, kPackTail);
    switch (kind) {
      case Pack::Video:
      case Pack::Padding:
        if (tail < static_cast<DWORD>(kPackTail)) {
          entry->readPosition = 0;
          return PZ_INTERNAL_ERROR;
        }
        entry->readPosition += kData;
        if (kind == Pack::Video) {
          // Bytes 2320 to 2323 are the last of the pack; an end code there sets the lowest submode
          // bit, making 0x62 into 0x63.
          Subheader(sector, fileNumber, 1, EndCode(data + 2320) ? 0x63 : 0x62, 0x0F);
        } else {
          Subheader(sector, fileNumber, 0, 0x60, 0);
        }
        break;
      case Pack::Audio:
        if (!AllZero(data + kPackHead, tail)) {
          entry->readPosition += kPackHead;
        } else {
          entry->readPosition += kPackHead + tail;
        }
        // These bytes may already belong to the next pack, which delivers them itself, so they are
        // cleared from this sector.
        std::memset(data + kPackHead, 0, kPackTail);
        Subheader(sector, fileNumber, 1, EndCode(data + 2300) ? 0x65 : 0x64, 0x7F);
        break;
      case Pack::Unknown:
        entry->readPosition += kPackHead + tail;
        if (!AllZero(data, kData)) {
          // The read position and the count both move past a bad pack, so a further call goes on
          // with the one after it.
          ++entry->delivered;
          return PZ_INTERNAL_ERROR;
        }
        std::memset(sector, 0, kVideoCdSector);
        Subheader(sector, fileNumber, 0, 0x60, 0);
        break;
    }
  }
  ++entry->delivered;
  if (length) *length = kVideoCdSector;
  return PZ_OK;
}

}  // namespace discwriter
