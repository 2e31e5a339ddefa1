// Cue points, sections and the loop of a sound file. The format modules carry none of them, so the
// helper reads and writes them itself as chunks beside the module's: "cue ", "LIST"/"adtl" ("labl"
// names, "ltxt" lengths) and "smpl" in WAV files; "MARK" and "INST" in AIFF files.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "common/fileio/file_helper_interface.h"

namespace fileio {

struct FileMarker {
  LONG type = kFileMarkerCue;  // or kFileMarkerSection
  int64_t start = 0;
  int64_t end = 0;  // a section's first frame past its end; a cue's start
  std::string name;
};

struct FileMarkers {
  std::vector<FileMarker> markers;
  bool loop = false;
  uint32_t loopStart = 0;
  uint32_t loopEnd = 0;  // inclusive
};

inline constexpr size_t kMaxMarkerName = 255;

// The text cut to `limit` bytes on a whole UTF-8 character.
std::string CutName(const std::string& text, size_t limit = kMaxMarkerName);

// Markers beyond `frames` and a loop outside them or ending before its start are dropped; counts are
// bounded by their chunks. A file of another kind gives no markers; a damaged one gives 0x83EA0011.
HRESULT ReadFileMarkers(const char* path, LONG kind, int64_t frames, FileMarkers& out);
// The same from the image of the file's marker chunks a reader made (ReadChunkImage).
HRESULT ReadFileMarkers(const std::vector<BYTE>& image, LONG kind, int64_t frames, FileMarkers& out);
// Appends the chunks to a file the module has finished, and mends the outer chunk's size.
HRESULT AppendFileMarkers(const char* path, LONG kind, DWORD rate, const FileMarkers& markers);

// Marker records (284 bytes each, track -1) in one locked global block; null for none.
BYTE* MarkerBlock(const FileMarkers& markers, WORD* count);
// The records of a caller's block; E_INVALIDARG when the block is smaller than its count says.
HRESULT MarkersFromBlock(const BYTE* block, LONG count, FileMarkers& out);
// The 60-byte loop record in a locked global block, or null without a loop.
BYTE* LoopBlock(const FileMarkers& markers);

// A locked, zero-filled global block, and its release.
void* AllocLocked(size_t bytes);
void FreeLocked(void* block);

}  // namespace fileio
