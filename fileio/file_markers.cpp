/*
 * Reads and writes cue points, sections and one loop as chunks of WAV and AIFF files, and converts
 * them to and from records in global memory blocks. Reading goes from a path to an image of the
 * chunks that can hold markers, from there to a chunk list, and then to FileMarkers checked
 * against the length in frames. Writing builds the chunk bytes in memory, appends them to a
 * finished file and then patches the outer size. Names are cut to one limit on both ways, so they
 * fit a length byte. Other file kinds succeed with nothing read or written.
 */
#include "fileio/file_markers.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>

#include "common/records/marker_record.h"
#include "com/global_memory.h"
#include "common/results.h"
#include "common/wave/riff_facts.h"
#include "kernel/byte_reader.h"
#include "kernel/files.h"

namespace fileio {

namespace {

// The stride of marker records in a block, shared by the writer and the reader of such blocks.
constexpr size_t kRecordSize = kFileMarkerRecordSize;

// A size or number in the file's byte order; zero where the bytes end.
uint32_t Word32(std::span<const BYTE> bytes, size_t at, bool bigEndian) {
  const vs::kernel::ByteReader in(bytes);
  return bigEndian ? in.U32BeAt(at) : in.U32At(at);
}
uint16_t Be16(std::span<const BYTE> bytes, size_t at) { return vs::kernel::ByteReader(bytes).U16BeAt(at); }

// The file's outer header and those of its chunks that can hold markers, without the audio.
bool ReadMarkerChunks(const char* path, bool bigEndian, std::vector<BYTE>& bytes) {
  bytes.clear();
  std::FILE* file = std::fopen(path, "rb");
  if (!file) return false;
  bool ok = fseeko(file, 0, SEEK_END) == 0;
  // A failed seek leaves -1 here, so the size test below fails before the cast to an unsigned
  // number could turn it into a huge size.
  const off_t size = ok ? ftello(file) : -1;
  ok = ok && size >= 0 && ReadChunkImage(static_cast<uint64_t>(size), StdioReadAt(file), bigEndian, kMarkerChunkIds, bytes);
  std::fclose(file);
  return ok;
}

// A text field: up to its terminator or its end, cut on a whole character.
std::string FieldText(const BYTE* text, size_t size) {
  const char* chars = reinterpret_cast<const char*>(text);
  // strnlen stops at the end of the field, because a text may fill its field without a terminator;
  // AIFF names carry a length and no terminator.
  return CutName(std::string(chars, strnlen(chars, size)));
}

struct Chunk {
  // Four characters are copied in, and the fifth byte stays zero.
  char id[5] = {};
  size_t at = 0;  // of the body
  size_t size = 0;
};

// The chunks of a RIFF or FORM body; false when a chunk claims more than the file holds.
bool Chunks(const std::vector<BYTE>& bytes, size_t from, size_t end, bool bigEndian, std::vector<Chunk>& out) {
  // Chunks found before a damaged one stay in `out` even when the result is false, and the callers
  // here use them.
  size_t at = from;
  while (at + 8 <= end) {
    Chunk chunk;
    std::memcpy(chunk.id, &bytes[at], 4);
    const uint64_t size = Word32(bytes, at + 4, bigEndian);
    chunk.at = at + 8;
    // The loop condition keeps `chunk.at` at or below `end`, so the subtraction can't wrap.
    // Comparing this way also avoids adding an untrusted size to an offset.
    if (size > end - chunk.at) return false;
    chunk.size = static_cast<size_t>(size);
    out.push_back(chunk);
    // Bodies of odd size are followed by a pad byte that the size doesn't count. A body of 5 bytes
    // at offset 20 puts the next header at 26.
    at = chunk.at + chunk.size + (chunk.size & 1);
  }
  return true;
}

// Collects names and lengths by cue id. The caller has checked that the list holds its 4-byte
// type, which is skipped here. When an id comes twice, the later entry replaces the earlier one.
void ReadAdtl(const std::vector<BYTE>& bytes, const Chunk& list, std::map<uint32_t, std::string>& names,
              std::map<uint32_t, uint32_t>& lengths) {
  std::vector<Chunk> subs;
  // A damaged list loses only what lies past the damage.
  Chunks(bytes, list.at + 4, list.at + list.size, false, subs);
  for (const Chunk& sub : subs) {
    // Both sub-chunks start with the 4-byte id of their cue, so a shorter one belongs to no cue.
    if (sub.size < 4) continue;
    const uint32_t id = Word32(bytes, sub.at, false);
    if (!std::memcmp(sub.id, "labl", 4)) names[id] = FieldText(&bytes[sub.at + 4], sub.size - 4);
    if (!std::memcmp(sub.id, "ltxt", 4) && sub.size >= 8) lengths[id] = Word32(bytes, sub.at + 4, false);
  }
}

HRESULT ReadWave(const std::vector<BYTE>& bytes, int64_t frames, FileMarkers& out) {
  if (bytes.size() < 12 || std::memcmp(&bytes[0], "RIFF", 4) || std::memcmp(&bytes[8], "WAVE", 4)) {
    return VLS_E_NO_RIFF_CHUNK;
  }
  // The declared size leaves out the 8 bytes of the outer header, so 100 stands for an end at 108.
  // The sum is made in size_t because 32 bits would wrap near the top, and it is capped at the
  // bytes at hand.
  const size_t end = std::min<size_t>(bytes.size(), size_t{Word32(bytes, 4, false)} + 8);
  std::vector<Chunk> chunks;
  Chunks(bytes, 12, end, false, chunks);
  // Cues are only collected in the loop and turned into markers after it, because the list with
  // their names and lengths may follow the cue chunk.
  std::vector<std::pair<uint32_t, uint32_t>> cues;  // id, position
  std::map<uint32_t, std::string> names;
  std::map<uint32_t, uint32_t> lengths;
  for (const Chunk& chunk : chunks) {
    if (!std::memcmp(chunk.id, "cue ", 4) && chunk.size >= 4) {
      // The declared count is capped by what the body can hold: a body of 52 bytes has room for
      // (52 - 4) / 24 = 2 points, whatever its count says.
      const size_t count = std::min<size_t>(Word32(bytes, chunk.at, false), (chunk.size - 4) / 24);
      for (size_t i = 0; i < count; ++i) {
        const size_t point = chunk.at + 4 + 24 * i;
        // The position comes from the last word of the 24-byte point, the sample offset, and not
        // from the second word.
        cues.emplace_back(Word32(bytes, point, false), Word32(bytes, point + 20, false));
      }
    } else if (!std::memcmp(chunk.id, "LIST", 4) && chunk.size >= 4 && !std::memcmp(&bytes[chunk.at], "adtl", 4)) {
      ReadAdtl(bytes, chunk, names, lengths);
    } else if (!std::memcmp(chunk.id, "smpl", 4) && chunk.size >= 36) {
      // The header takes 36 bytes and each loop 24. Just the first loop is read, since FileMarkers
      // holds one.
      const size_t loops = std::min<size_t>(Word32(bytes, chunk.at + 28, false), (chunk.size - 36) / 24);
      if (loops > 0) {
        const size_t loop = chunk.at + 36;
        const uint32_t start = Word32(bytes, loop + 8, false), last = Word32(bytes, loop + 12, false);
        // The last frame is inclusive, so with 100 frames a loop may end at 99 but not at 100. A
        // loop that fails the test is dropped without failing the read.
        if (start <= last && last < frames) {
          out.loop = true;
          out.loopStart = start;
          out.loopEnd = last;
        }
      }
    }
  }
  for (const auto& [id, position] : cues) {
    FileMarker marker;
    marker.start = marker.end = position;
    // A cue with a length above zero becomes a section whose end is exclusive: position 1000 with
    // length 500 ends at 1500. Without a length it stays a cue with equal start and end.
    if (auto length = lengths.find(id); length != lengths.end() && length->second > 0) {
      marker.type = kFileMarkerSection;
      marker.end = int64_t{position} + length->second;
    }
    if (auto name = names.find(id); name != names.end()) marker.name = name->second;
    // A marker may sit exactly at the end of the sound, hence the comparison with `<=`.
    if (marker.start <= frames && marker.end <= frames) out.markers.push_back(marker);
  }
  return S_OK;
}

HRESULT ReadAiff(const std::vector<BYTE>& bytes, int64_t frames, FileMarkers& out) {
  if (bytes.size() < 12 || std::memcmp(&bytes[0], "FORM", 4) ||
      (std::memcmp(&bytes[8], "AIFF", 4) && std::memcmp(&bytes[8], "AIFC", 4))) {
    return VLS_E_NO_RIFF_CHUNK;
  }
  const size_t end = std::min<size_t>(bytes.size(), size_t{Word32(bytes, 4, true)} + 8);
  std::vector<Chunk> chunks;
  Chunks(bytes, 12, end, true, chunks);
  // The map serves the lookup of the loop's marks by id, and `order` keeps the file's sequence,
  // which the map would lose by sorting.
  std::map<uint16_t, FileMarker> marks;
  std::vector<uint16_t> order;
  uint16_t loopBegin = 0, loopEnd = 0;
  bool sustain = false;
  for (const Chunk& chunk : chunks) {
    if (!std::memcmp(chunk.id, "MARK", 4) && chunk.size >= 2) {
      const uint16_t count = Be16(bytes, chunk.at);
      size_t at = chunk.at + 2;
      const size_t stop = chunk.at + chunk.size;
      // A mark needs at least 7 bytes: 2 for its id, 4 for its position and 1 for the length of
      // its name.
      for (uint16_t i = 0; i < count && at + 7 <= stop; ++i) {
        const uint16_t id = Be16(bytes, at);
        FileMarker marker;
        marker.start = marker.end = Word32(bytes, at + 2, true);
        const size_t length = bytes[at + 6];
        const size_t text = at + 7;
        if (text + length > stop) break;
        marker.name = FieldText(&bytes[text], length);
        // Length byte and text together take an even number of bytes. A name of 4 makes 5 bytes
        // and gets one pad byte; a name of 3 makes 4 and gets none.
        at = text + length + ((length + 1) & 1);
        // A repeated id keeps the place of its first mark but takes the data of its last.
        if (!marks.count(id)) order.push_back(id);
        marks[id] = marker;
      }
    } else if (!std::memcmp(chunk.id, "INST", 4) && chunk.size >= 20) {
      sustain = Be16(bytes, chunk.at + 8) != 0;
      loopBegin = Be16(bytes, chunk.at + 10);
      loopEnd = Be16(bytes, chunk.at + 12);
    }
  }
  // The loop names its ends by mark id, so it is resolved after all chunks are read; INST may come
  // before MARK.
  if (sustain && marks.count(loopBegin) && marks.count(loopEnd)) {
    const int64_t start = marks[loopBegin].start, stop = marks[loopEnd].start;
    // The end marker lies past the loop's last frame.
    if (start < stop && stop <= frames) {
      out.loop = true;
      out.loopStart = static_cast<uint32_t>(start);
      out.loopEnd = static_cast<uint32_t>(stop - 1);
    }
  }
  for (uint16_t id : order) {
    // Marks that serve an accepted loop aren't reported as cues too. If the loop was rejected,
    // they stay ordinary markers.
    if (out.loop && (id == loopBegin || id == loopEnd)) continue;
    if (marks[id].start <= frames) out.markers.push_back(marks[id]);
  }
  return S_OK;
}

// Builds the cue points, then their names and lengths, then the loop. The 1-based index of a
// marker is the id that ties its cue, `ltxt` and `labl` entries together.
std::vector<BYTE> WaveChunks(DWORD rate, const FileMarkers& markers) {
  std::vector<BYTE> bytes;
  vs::kernel::ByteAppender out(bytes);
  const uint32_t count = static_cast<uint32_t>(markers.markers.size());
  if (count) {
    out.Id("cue ");
    out.U32(4 + 24 * count);
    out.U32(count);
    for (uint32_t i = 0; i < count; ++i) {
      const uint32_t position = static_cast<uint32_t>(markers.markers[i].start);
      out.U32(i + 1);
      out.U32(position);
      out.Id("data");
      out.U32(0);
      out.U32(0);
      out.U32(position);
    }
    std::vector<BYTE> list;
    vs::kernel::ByteAppender adtl(list);
    adtl.Id("adtl");
    for (uint32_t i = 0; i < count; ++i) {
      const FileMarker& marker = markers.markers[i];
      if (marker.type == kFileMarkerSection) {
        adtl.Id("ltxt");
        // Covers the id, the length, the purpose code and the 8 zero bytes after it.
        adtl.U32(20);
        adtl.U32(i + 1);
        adtl.U32(static_cast<uint32_t>(marker.end - marker.start));
        adtl.Id("rgn ");
        adtl.U32(0);
        adtl.U32(0);
      }
      if (!marker.name.empty()) {
        const std::string name = CutName(marker.name);
        adtl.Id("labl");
        // The size counts id, text and terminator but not the pad byte. The name "ab" gives 4 + 2
        // + 1 = 7 and is then padded to 8.
        adtl.U32(static_cast<uint32_t>(4 + name.size() + 1));
        adtl.U32(i + 1);
        adtl.Text(name);
        adtl.U8(0);
        if ((name.size() + 1) & 1) adtl.U8(0);
      }
    }
    // The list starts with its 4-byte type, so a larger size means that some marker had a name or
    // a length. Its entries are padded to even sizes, so the list itself needs no pad byte.
    if (list.size() > 4) {
      out.Id("LIST");
      out.U32(static_cast<uint32_t>(list.size()));
      out.Bytes(list);
    }
  }
  if (markers.loop) {
    out.Id("smpl");
    out.U32(36 + 24);
    out.U32(0);
    out.U32(0);
    // The sample period in nanoseconds, rounded down: 44100 Hz gives 22675. The test keeps a rate
    // of zero from dividing.
    out.U32(rate ? 1000000000u / rate : 0);
    out.U32(60);
    for (int i = 0; i < 3; ++i) out.U32(0);
    out.U32(1);
    out.U32(0);
    out.U32(0);
    out.U32(0);
    out.U32(markers.loopStart);
    out.U32(markers.loopEnd);
    out.U32(0);
    out.U32(0);
  }
  return bytes;
}

// AIFF tells a loop through two marks, so they are added behind the caller's markers and INST
// refers to their ids.
std::vector<BYTE> AiffChunks(const FileMarkers& markers) {
  std::vector<BYTE> bytes;
  vs::kernel::ByteAppender out(bytes);
  std::vector<FileMarker> all = markers.markers;
  uint16_t loopBegin = 0, loopEnd = 0;
  if (markers.loop) {
    all.push_back({kFileMarkerCue, markers.loopStart, markers.loopStart, "beg loop"});
    // The size after the push is the 1-based id that the loop below writes for this mark. With 3
    // markers the loop takes ids 4 and 5.
    loopBegin = static_cast<uint16_t>(all.size());
    // The stored end is inclusive and the AIFF mark lies one frame past it; ReadAiff takes the 1
    // off again.
    all.push_back({kFileMarkerCue, int64_t{markers.loopEnd} + 1, int64_t{markers.loopEnd} + 1, "end loop"});
    loopEnd = static_cast<uint16_t>(all.size());
  }
  // Count and ids are 16-bit numbers, so a larger list produces no chunks at all.
  if (all.empty() || all.size() > 0xFFFF) return bytes;
  std::vector<BYTE> marks;
  vs::kernel::ByteAppender body(marks);
  body.U16Be(static_cast<uint16_t>(all.size()));
  for (size_t i = 0; i < all.size(); ++i) {
    const std::string name = CutName(all[i].name);
    body.U16Be(static_cast<uint16_t>(i + 1));
    body.U32Be(static_cast<uint32_t>(all[i].start));
    body.U8(static_cast<BYTE>(name.size()));
    body.Text(name);
    if (!((name.size() + 1) & 1)) continue;
    body.U8(0);
  }
  out.Id("MARK");
  out.U32Be(static_cast<uint32_t>(marks.size()));
  out.Bytes(marks);
  if (marks.size() & 1) out.U8(0);
  if (markers.loop) {
    out.Id("INST");
    out.U32Be(20);
    const BYTE head[8] = {60, 0, 0, 127, 1, 127, 0, 0};
    out.Bytes(head);
    // A play mode other than zero is what ReadAiff takes as an active sustain loop. The three zero
    // words after the mark ids fill the release loop and complete the 20 bytes.
    out.U16Be(1);
    out.U16Be(loopBegin);
    out.U16Be(loopEnd);
    out.U16Be(0);
    out.U16Be(0);
    out.U16Be(0);
  }
  return bytes;
}

}  // namespace

std::string CutName(const std::string& text, size_t limit) {
  if (text.size() <= limit) return text;
  // `text[end]` is the first byte to be dropped. While it is a UTF-8 continuation byte the cut
  // would split a character, so it moves back: a two-byte character at 254 and 255 with a limit of
  // 255 cuts at 254.
  size_t end = limit;
  while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
  return text.substr(0, end);
}

HRESULT ReadFileMarkers(const char* path, LONG kind, int64_t frames, FileMarkers& out) {
  out = {};
  if (kind != kFileKindWave && kind != kFileKindAiff) return S_OK;
  std::vector<BYTE> bytes;
  if (!ReadMarkerChunks(path, kind == kFileKindAiff, bytes)) return VS_E_FILE_NOT_FOUND;
  return ReadFileMarkers(bytes, kind, frames, out);
}

HRESULT ReadFileMarkers(const std::vector<BYTE>& image, LONG kind, int64_t frames, FileMarkers& out) {
  out = {};
  if (kind != kFileKindWave && kind != kFileKindAiff) return S_OK;
  return kind == kFileKindWave ? ReadWave(image, frames, out) : ReadAiff(image, frames, out);
}

HRESULT AppendFileMarkers(const char* path, LONG kind, DWORD rate, const FileMarkers& markers) {
  if (kind != kFileKindWave && kind != kFileKindAiff) return S_OK;
  const std::vector<BYTE> chunks = kind == kFileKindWave ? WaveChunks(rate, markers) : AiffChunks(markers);
  if (chunks.empty()) return S_OK;
  std::FILE* file = std::fopen(path, "r+b");
  if (!file) return VS_E_FILE_NOT_FOUND;
  bool ok = std::fseek(file, 0, SEEK_END) == 0;
  long size = std::ftell(file);
  // Chunks start on even offsets.
  if (ok && (size & 1)) {
    ok = std::fputc(0, file) != EOF;
    ++size;
  }
  ok = ok && std::fwrite(chunks.data(), 1, chunks.size(), file) == chunks.size();
  // The outer size leaves out the first 8 bytes: 1044 bytes with 60 appended give 1096.
  const uint64_t outer = static_cast<uint64_t>(size) + chunks.size() - 8;
  BYTE field[4];
  vs::kernel::ByteWriter word(field);
  if (kind == kFileKindWave) word.U32At(0, static_cast<uint32_t>(outer));
  else word.U32BeAt(0, static_cast<uint32_t>(outer));
  ok = ok && outer <= 0xFFFFFFFFu && std::fseek(file, 4, SEEK_SET) == 0 && std::fwrite(field, 1, 4, file) == 4;
  // fclose comes first in the expression so that it runs after an earlier failure too. Its own
  // result counts because buffered bytes may be written only then.
  ok = std::fclose(file) == 0 && ok;
  return ok ? S_OK : VS_E_DATA_FILE_FAILED;
}

// Callers keep the locked pointer alone; FreeLocked finds the handle again from it. At least one
// byte is asked for, because a movable block of zero bytes has no memory to lock.
void* AllocLocked(size_t bytes) {
  HGLOBAL handle = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, bytes ? bytes : 1);
  if (!handle) return nullptr;
  void* block = GlobalLock(handle);
  if (!block) GlobalFree(handle);
  return block;
}

void FreeLocked(void* block) {
  if (!block) return;
  if (HGLOBAL handle = GlobalHandle(block)) {
    GlobalUnlock(handle);
    GlobalFree(handle);
  }
}

BYTE* MarkerBlock(const FileMarkers& markers, WORD* count) {
  // The count goes out as a WORD, so markers past 65535 are left out.
  const size_t n = std::min<size_t>(markers.markers.size(), 0xFFFF);
  if (count) *count = static_cast<WORD>(n);
  if (n == 0) return nullptr;
  auto* block = static_cast<BYTE*>(AllocLocked(n * kRecordSize));
  if (!block) {
    if (count) *count = 0;
    return nullptr;
  }
  for (size_t i = 0; i < n; ++i) {
    const FileMarker& marker = markers.markers[i];
    MarkerRecord record;
    record.id = static_cast<LONG>(i + 1);
    record.type = marker.type;
    record.track = -1;
    record.start = marker.start;
    record.end = marker.type == kFileMarkerSection ? marker.end : marker.start;
    const std::string name = CutName(marker.name);
    std::memcpy(record.name, name.data(), name.size());
    records::WriteMarker(record, {block + i * kRecordSize, kRecordSize});
  }
  return block;
}

// Replaces the markers and leaves the loop in `out` as it was.
HRESULT MarkersFromBlock(const BYTE* block, LONG count, FileMarkers& out) {
  out.markers.clear();
  if (count < 0) return E_INVALIDARG;
  if (count == 0) return S_OK;
  if (!block) return E_POINTER;
  HGLOBAL handle = GlobalHandle(block);
  // A global block may be larger than was asked for, so a larger size is accepted and a smaller
  // one refused.
  if (handle && GlobalSize(handle) < static_cast<size_t>(count) * kRecordSize) return E_INVALIDARG;
  for (LONG i = 0; i < count; ++i) {
    MarkerRecord record;
    records::ReadMarker({block + static_cast<size_t>(i) * kRecordSize, kRecordSize}, record);
    // The low byte holds the type and the bits above it are ignored, so 0x101 counts as 1.
    const LONG type = record.type & 0xFF;
    if (type != kFileMarkerCue && type != kFileMarkerSection) continue;
    // A record with a negative start or an end before its start is skipped, and the others are
    // still taken.
    if (record.start < 0 || record.end < record.start) continue;
    FileMarker marker;
    marker.type = type;
    marker.start = record.start;
    marker.end = type == kFileMarkerSection ? record.end : record.start;
    marker.name = CutName(record.name);
    out.markers.push_back(marker);
  }
  return S_OK;
}

// The end stays inclusive, as in FileMarkers. The block comes from AllocLocked, so FreeLocked
// releases it.
BYTE* LoopBlock(const FileMarkers& markers) {
  if (!markers.loop) return nullptr;
  auto* block = static_cast<BYTE*>(AllocLocked(kLoopRecordSize));
  if (!block) return nullptr;
  LoopRecord loop;
  loop.loop = 1;
  loop.start = markers.loopStart;
  loop.end = markers.loopEnd;
  loop.Write(block);
  return block;
}

}  // namespace fileio
