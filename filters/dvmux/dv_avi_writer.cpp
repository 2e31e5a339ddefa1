/*
 * Writes an AVI file front to back and seeks back to fill in sizes, headers and indexes once their
 * values are known. CreateChunk and AscendChunk bracket each chunk, and position_ mirrors the file
 * pointer, so output goes through Write and moves go through Seek. Open comes first, then
 * BeginStreamList and WriteStreamFormat for each stream, then BeginMovi, which ends the header
 * list. With OpenDML on, a stream needs ReserveStandardIndex before its first WriteChunk. Chunks
 * of the first RIFF list also enter a legacy index held in global memory, which EndMovi writes
 * out. Finish(true) stores the final headers and closes the file.
 */
#include "filters/dvmux/dv_avi_writer.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "filters/dvmux/dv_mux_errors.h"
#include "kernel/errors.h"
#include "kernel/files.h"
#include "kernel/handles.h"

namespace dvmux {
namespace {

// Room for 8192 legacy entries of 16 bytes each.
constexpr SIZE_T kLegacyGrowth = 131072;
// Super index entries count the eight header bytes too: 32024 + 8 = 32032.
constexpr DWORD kStandardChunkWithHeader = DvAviWriter::kIndexChunkSize + 8;
constexpr BYTE kZeros[DvAviWriter::kIndexChunkSize] = {};

// Little-endian fields into a byte buffer.
class LeWriter {
 public:
  explicit LeWriter(BYTE* out) : out_(out) {}
  LeWriter& U8(BYTE v) {
    *out_++ = v;
    return *this;
  }
  LeWriter& U16(WORD v) { return U8(static_cast<BYTE>(v)).U8(static_cast<BYTE>(v >> 8)); }
  LeWriter& U32(DWORD v) { return U16(static_cast<WORD>(v)).U16(static_cast<WORD>(v >> 16)); }
  LeWriter& U64(uint64_t v) { return U32(static_cast<DWORD>(v)).U32(static_cast<DWORD>(v >> 32)); }
  LeWriter& I16(int16_t v) { return U16(static_cast<WORD>(v)); }

 private:
  BYTE* out_;
};

}  // namespace

DvAviWriter::DvAviWriter() = default;

// Closing here does not finish the file: without Finish(true) the headers keep their earlier
// values. The legacy block is still held if the run ended before EndMovi.
DvAviWriter::~DvAviWriter() {
  Close();
  if (legacyBlock_) {
    GlobalUnlock(legacyBlock_);
    GlobalFree(legacyBlock_);
  }
}

// Must directly follow the failed call, because another system call could replace the last error.
void DvAviWriter::Raise() {
  DWORD error = GetLastError();
  // A short write without an error is a full disk.
  if (error == ERROR_SUCCESS) error = ERROR_DISK_FULL;
  throw CQnException(HRESULT_FROM_WIN32(error));
}

// The low 16 bits hold the first two characters, so "00db" gives stream 0 and other prefixes give
// 1.
int DvAviWriter::StreamOf(DWORD chunkId) { return (chunkId & 0xFFFF) == FourCc('0', '0', 0, 0) ? 0 : 1; }

void DvAviWriter::Write(const void* data, size_t length) {
  DWORD written = 0;
  if (!WriteFile(file_, data, static_cast<DWORD>(length), &written, nullptr) || written != length) {
    // Bytes that did land moved the file pointer, so position_ follows them before the exception
    // leaves.
    if (written) position_ += written;
    Raise();
  }
  position_ += static_cast<LONGLONG>(length);
}

void DvAviWriter::WriteZeros(size_t length) {
  while (length) {
    const size_t n = std::min(length, sizeof(kZeros));
    Write(kZeros, n);
    length -= n;
  }
}

void DvAviWriter::Seek(LONGLONG position) {
  LARGE_INTEGER to;
  to.QuadPart = position;
  if (!SetFilePointerEx(file_, to, nullptr, FILE_BEGIN)) Raise();
  position_ = position;
}

// The size written here is provisional; AscendChunk corrects it. dataOffset lies just past the
// size field, so a list's form type counts towards its size.
void DvAviWriter::CreateChunk(ChunkRecord& record, DWORD kind) {
  BYTE header[12];
  LeWriter out(header);
  if (kind == kCreateRiff) record.id = FourCc('R', 'I', 'F', 'F');
  if (kind == kCreateList) record.id = FourCc('L', 'I', 'S', 'T');
  out.U32(record.id).U32(record.size);
  const bool list = kind == kCreateRiff || kind == kCreateList;
  if (list) out.U32(record.formType);
  const LONGLONG start = position_;
  Write(header, list ? 12 : 8);
  record.dataOffset = start + 8;
  record.flags |= kDirty;
}

// Measures what was written since dataOffset and patches the size field, four bytes before it,
// only if the value differs. A chunk of 5 data bytes gets size 5 and then one pad byte, which its
// own size leaves out but the enclosing list's size includes. The file position must be at the
// chunk's end on entry.
void DvAviWriter::AscendChunk(ChunkRecord& record) {
  if (record.flags & kDirty) {
    const DWORD size = static_cast<DWORD>(position_ - record.dataOffset);
    if (size != record.size) {
      record.size = size;
      const LONGLONG end = position_;
      BYTE field[4];
      LeWriter(field).U32(size);
      Seek(record.dataOffset - 4);
      Write(field, 4);
      Seek(end);
    }
    record.flags &= ~kDirty;
  }
  if (position_ & 1) Write(kZeros, 1);
}

void DvAviWriter::Serialize(const MainHeader& h, BYTE* out) {
  LeWriter w(out);
  w.U32(h.microSecPerFrame).U32(h.maxBytesPerSec).U32(h.paddingGranularity).U32(h.flags).U32(h.totalFrames);
  w.U32(h.initialFrames).U32(h.streams).U32(h.suggestedBufferSize).U32(h.width).U32(h.height);
  // Four zero fields after the ten real ones bring the header to 56 bytes, the size Open gives the
  // chunk.
  w.U32(0).U32(0).U32(0).U32(0);
}

void DvAviWriter::Serialize(const StreamHeader& h, BYTE* out) {
  LeWriter w(out);
  w.U32(h.fccType).U32(h.fccHandler).U32(h.dwFlags).U16(h.wPriority).U16(h.wLanguage).U32(h.dwInitialFrames);
  w.U32(h.dwScale).U32(h.dwRate).U32(h.dwStart).U32(h.dwLength).U32(h.dwSuggestedBufferSize).U32(h.dwQuality);
  w.U32(h.dwSampleSize).I16(h.left).I16(h.top).I16(h.right).I16(h.bottom);
}

HRESULT DvAviWriter::Open(const char* path) {
  Close();
  // Each recording starts from a blank state.
  const bool openDml = openDml_;
  main_ = MainHeader();
  dmlhFrames_ = 0;
  riff_ = hdrl_ = list_ = movi_ = ChunkRecord();
  // A dmlhPosition_ of 0 later tells Finish that no "odml" header was written.
  position_ = avihPosition_ = dmlhPosition_ = afterMovi_ = 0;
  riffCount_ = 0;
  legacyCount_ = 0;
  indexFull_ = false;
  for (Stream& s : streams_) s = Stream();
  openDml_ = openDml;

  file_ = CreateFile(path, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, CREATE_ALWAYS,
                     FILE_ATTRIBUTE_ARCHIVE, nullptr);
  if (file_ == INVALID_HANDLE_VALUE || !file_) {
    // Close tests for null only, so the invalid handle value must not stay in file_.
    file_ = nullptr;
    const DWORD error = GetLastError();
    return HRESULT_FROM_WIN32(error ? error : ERROR_ACCESS_DENIED);
  }
  try {
    riff_.formType = FourCc('A', 'V', 'I', ' ');
    CreateChunk(riff_, kCreateRiff);
    hdrl_.formType = FourCc('h', 'd', 'r', 'l');
    CreateChunk(hdrl_, kCreateList);
    ChunkRecord avih;
    avih.id = FourCc('a', 'v', 'i', 'h');
    avih.size = 56;
    CreateChunk(avih, 0);
    // Offset 32: 12 bytes of RIFF header, 12 of "hdrl" header and 8 of chunk header. Finish
    // rewrites the main header here.
    avihPosition_ = position_;
    BYTE header[56];
    Serialize(main_, header);
    Write(header, sizeof(header));
    AscendChunk(avih);
  } catch (const CQnException& e) {
    return e.Code();
  }
  return S_OK;
}

void DvAviWriter::BeginStreamList(const AVISTREAMINFO& info) {
  const bool video = info.fccType == kVideo;
  Stream& s = streams_[video ? 0 : 1];
  s.present = true;
  s.chunkId = video ? FourCc('0', '0', 'd', 'b') : FourCc('0', '1', 'w', 'b');
  // list_ stays open on return; WriteStreamFormat closes it, so the two calls must alternate
  // stream by stream.
  list_ = ChunkRecord();
  list_.formType = FourCc('s', 't', 'r', 'l');
  CreateChunk(list_, kCreateList);

  StreamHeader& h = s.header;
  h.fccType = info.fccType;
  h.fccHandler = video ? info.fccHandler : 0;
  h.dwFlags = info.dwFlags;
  h.dwInitialFrames = info.dwInitialFrames;
  h.dwScale = info.dwScale;
  h.dwRate = info.dwRate;
  h.dwStart = info.dwStart;
  h.dwLength = info.dwLength;
  h.dwSuggestedBufferSize = video ? 120008 : 6416;
  h.dwSampleSize = info.dwSampleSize;
  h.left = static_cast<int16_t>(info.rcFrame.left);
  h.top = static_cast<int16_t>(info.rcFrame.top);
  h.right = static_cast<int16_t>(info.rcFrame.right);
  h.bottom = static_cast<int16_t>(info.rcFrame.bottom);

  ChunkRecord strh;
  strh.id = FourCc('s', 't', 'r', 'h');
  strh.size = 56;
  CreateChunk(strh, 0);
  s.strhPosition = position_;
  BYTE bytes[56];
  Serialize(h, bytes);
  Write(bytes, sizeof(bytes));
  AscendChunk(strh);

  ++main_.streams;
  if (video) {
    main_.totalFrames = info.dwLength;
    // Scale 1001 and rate 30000 give 1001000000 / 30000 = 33366 after truncation. A rate of 0
    // keeps the default.
    if (info.dwRate) main_.microSecPerFrame = static_cast<DWORD>(info.dwScale * 1000000u / info.dwRate);
    main_.width = static_cast<DWORD>(info.rcFrame.right);
    main_.height = static_cast<DWORD>(info.rcFrame.bottom);
    dmlhFrames_ = info.dwLength;
  }
}

void DvAviWriter::WriteStreamFormat(const void* format, DWORD length, int stream) {
  ChunkRecord strf;
  strf.id = FourCc('s', 't', 'r', 'f');
  strf.size = length;
  CreateChunk(strf, 0);
  Write(format, length);
  AscendChunk(strf);
  if (stream == 1) {
    ChunkRecord junk;
    junk.id = FourCc('J', 'U', 'N', 'K');
    junk.size = 2;
    CreateChunk(junk, 0);
    Write(kZeros, 2);
    AscendChunk(junk);
  }
  if (openDml_) {
    Stream& s = streams_[stream];
    ChunkRecord indx;
    indx.id = FourCc('i', 'n', 'd', 'x');
    // Reserves the full 32024 bytes now, since data will follow and the chunk cannot grow later.
    // 1200 super entries need 24 + 1200 * 16 = 19224 of them.
    indx.size = kIndexChunkSize;
    CreateChunk(indx, 0);
    s.indxPosition = position_;
    // The count starts at 1 because entry 0 belongs to the standard index that
    // ReserveStandardIndex sets up next.
    s.superInUse = 1;
    s.superEntry = 0;
    BYTE header[24] = {};
    LeWriter(header).U16(4).U8(0).U8(0).U32(s.superInUse).U32(s.chunkId);
    Write(header, sizeof(header));
    WriteZeros(kIndexChunkSize - sizeof(header));
    AscendChunk(indx);
  }
  AscendChunk(list_);
}

void DvAviWriter::WriteOdmlHeader() {
  list_ = ChunkRecord();
  list_.formType = FourCc('o', 'd', 'm', 'l');
  CreateChunk(list_, kCreateList);
  ChunkRecord dmlh;
  dmlh.id = FourCc('d', 'm', 'l', 'h');
  dmlh.size = 248;
  CreateChunk(dmlh, 0);
  dmlhPosition_ = position_;
  BYTE total[4];
  LeWriter(total).U32(dmlhFrames_);
  Write(total, 4);
  // 4 + 244 bytes make up the declared 248; Finish replaces the first four with the video stream's
  // length.
  WriteZeros(244);
  AscendChunk(dmlh);
  AscendChunk(list_);
}

void DvAviWriter::BeginMovi() {
  // A run that ended before EndMovi leaves its block behind, and it is freed before a new one is
  // allocated.
  if (legacyBlock_) {
    GlobalUnlock(legacyBlock_);
    GlobalFree(legacyBlock_);
    legacyBlock_ = nullptr;
    legacy_ = nullptr;
  }
  legacyBlock_ = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, kLegacyGrowth);
  legacy_ = legacyBlock_ ? static_cast<BYTE*>(GlobalLock(legacyBlock_)) : nullptr;
  if (!legacy_) throw CQnException(E_OUTOFMEMORY);
  legacyCapacity_ = kLegacyGrowth;
  AscendChunk(hdrl_);
  movi_ = ChunkRecord();
  movi_.formType = FourCc('m', 'o', 'v', 'i');
  CreateChunk(movi_, kCreateList);
  // The position just past the "movi" form type, which becomes the offset in the first legacy
  // entry.
  afterMovi_ = position_;
  legacyCount_ = 0;
}

// Puts an empty "ix" chunk at the current position and points the current super entry at its
// header, eight bytes before the data. A baseOffset of 0 means that no data chunk has been indexed
// yet.
void DvAviWriter::ReserveStandardIndex(int stream) {
  Stream& s = streams_[stream];
  ChunkRecord ix;
  ix.id = FourCc('i', 'x', '0', static_cast<char>('0' + stream));
  ix.size = kIndexChunkSize;
  CreateChunk(ix, 0);
  s.standardPosition = position_;
  s.super[s.superEntry].offset = static_cast<uint64_t>(position_ - 8);
  s.super[s.superEntry].size = kStandardChunkWithHeader;
  s.standardInUse = 0;
  s.baseOffset = 0;
  WriteZeros(kIndexChunkSize);
  AscendChunk(ix);
}

void DvAviWriter::WriteChunk(DWORD kind, DWORD count, const void* data, DWORD length) {
  const LONGLONG chunkPosition = position_;
  ChunkRecord chunk;
  chunk.id = kind == kVideo ? FourCc('0', '0', 'd', 'b') : FourCc('0', '1', 'w', 'b');
  chunk.size = length;
  CreateChunk(chunk, 0);
  Write(data, length);
  AscendChunk(chunk);

  if (legacy_) {
    const auto add = [&](DWORD id, DWORD flags, DWORD offset, DWORD size) {
      LeWriter(legacy_ + static_cast<size_t>(legacyCount_) * 16).U32(id).U32(flags).U32(offset).U32(size);
      ++legacyCount_;
      // Grows as soon as the block is full, so the next entry always has room; the first time is
      // after entry 8192. The block is unlocked because reallocation may move it, and locking
      // again gives the new address. If growth fails, the old block is locked again and EndMovi
      // can still write it.
      if (static_cast<SIZE_T>(legacyCount_) * 16 >= legacyCapacity_) {
        GlobalUnlock(legacyBlock_);
        HGLOBAL grown = GlobalReAlloc(legacyBlock_, legacyCapacity_ + kLegacyGrowth, GMEM_MOVEABLE | GMEM_ZEROINIT);
        if (grown) {
          legacyBlock_ = grown;
          legacyCapacity_ += kLegacyGrowth;
        }
        legacy_ = static_cast<BYTE*>(GlobalLock(legacyBlock_));
        // The entries so far stay; the run ends for want of room for the next.
        if (!grown) throw CQnException(E_OUTOFMEMORY);
      }
    };
    if (legacyCount_ == 0) add(FourCc('7', 'F', 'x', 'x'), 0, static_cast<DWORD>(afterMovi_), 0);
    add(chunk.id, 0x10, static_cast<DWORD>(chunkPosition), length);
  }

  const int stream = StreamOf(chunk.id);
  Stream& s = streams_[stream];
  // The first chunk's header position becomes the base, and entries point past the eight header
  // bytes. With a first chunk at 100000 holding 120000 bytes, its entry is 8, and the next chunk,
  // at 220008, gets 120016.
  if (s.baseOffset == 0) s.baseOffset = static_cast<uint64_t>(chunkPosition);
  if (!openDml_) return;
  // standardInUse must be below 4000 here. A full index is normally replaced further down, but
  // once IndexFull() is true the caller must send this stream no more chunks.
  s.standard[s.standardInUse] = {static_cast<DWORD>(static_cast<uint64_t>(chunkPosition) - s.baseOffset + 8), length};
  s.super[s.superEntry].duration += count;
  if (++s.standardInUse == kStandardEntries) {
    // Without room for another super index entry the index stays full; the worker ends the run.
    if (s.superEntry + 1 >= kSuperEntries) {
      indexFull_ = true;
    } else {
      FlushStandardIndex(stream);
    }
  }
}

// Writes at the current position, so the caller seeks to indxPosition first. superInUse and
// superEntry + 1 advance together in FlushStandardIndex, which keeps the header's count equal to
// the entries written.
void DvAviWriter::WriteSuperIndex(const Stream& s) {
  BYTE header[24] = {};
  LeWriter(header).U16(4).U8(0).U8(0).U32(s.superInUse).U32(s.chunkId);
  Write(header, sizeof(header));
  const int entries = s.superEntry + 1;
  std::vector<BYTE> bytes(static_cast<size_t>(entries) * 16);
  for (int i = 0; i < entries; ++i) {
    LeWriter(bytes.data() + i * 16).U64(s.super[i].offset).U32(s.super[i].size).U32(s.super[i].duration);
  }
  Write(bytes.data(), bytes.size());
}

// Writes only the entries in use, and the rest of the reserved chunk stays zero. A full index
// takes 24 + 4000 * 8 = 32024 bytes, exactly the reserved size.
void DvAviWriter::WriteStandardIndex(const Stream& s) {
  std::vector<BYTE> bytes(24 + static_cast<size_t>(s.standardInUse) * 8);
  LeWriter(bytes.data()).U16(2).U8(0).U8(1).U32(s.standardInUse).U32(s.chunkId).U64(s.baseOffset).U32(0);
  for (DWORD i = 0; i < s.standardInUse; ++i) LeWriter(bytes.data() + 24 + i * 8).U32(s.standard[i].offset).U32(s.standard[i].size);
  Write(bytes.data(), bytes.size());
}

// The order matters: the full index goes to its old place before ReserveStandardIndex replaces
// standardPosition, superEntry advances first so the new chunk gets its own entry, and the seek
// back puts that chunk at the end of the data.
void DvAviWriter::FlushStandardIndex(int stream) {
  Stream& s = streams_[stream];
  const LONGLONG back = position_;
  Seek(s.standardPosition);
  WriteStandardIndex(s);
  ++s.superEntry;
  ++s.superInUse;
  Seek(back);
  ReserveStandardIndex(stream);
}

// Leaves the file pointer inside an index, so Finish saves the position and seeks back.
void DvAviWriter::WriteIndexes() {
  for (const Stream& s : streams_) {
    if (!s.present) continue;
    Seek(s.indxPosition);
    WriteSuperIndex(s);
    Seek(s.standardPosition);
    WriteStandardIndex(s);
  }
}

void DvAviWriter::EndMovi() {
  AscendChunk(movi_);
  // Only the first RIFF list carries "idx1". Clearing legacy_ below also stops WriteChunk from
  // collecting further entries.
  if (riffCount_ != 0) return;
  ChunkRecord idx1;
  idx1.id = FourCc('i', 'd', 'x', '1');
  idx1.size = legacyCount_ * 16;
  CreateChunk(idx1, 0);
  if (legacy_) Write(legacy_, static_cast<size_t>(legacyCount_) * 16);
  AscendChunk(idx1);
  if (legacyBlock_) {
    GlobalUnlock(legacyBlock_);
    GlobalFree(legacyBlock_);
  }
  legacyBlock_ = nullptr;
  legacy_ = nullptr;
}

// EndMovi runs while riffCount_ is still 0 on the first call, so "idx1" is written, and before
// Finish(false), so it counts in the RIFF size. The new lists then open at the end of the file.
void DvAviWriter::StartNewRiff() {
  EndMovi();
  Finish(false);
  ++riffCount_;
  riff_ = ChunkRecord();
  riff_.formType = FourCc('A', 'V', 'I', 'X');
  CreateChunk(riff_, kCreateRiff);
  movi_ = ChunkRecord();
  movi_.formType = FourCc('m', 'o', 'v', 'i');
  CreateChunk(movi_, kCreateList);
}

void DvAviWriter::Finish(bool close) {
  // Expects the position at the end of the file, since the RIFF size is measured from it.
  AscendChunk(riff_);
  if (close) {
    const LONGLONG end = position_;
    BYTE bytes[56];
    Serialize(main_, bytes);
    Seek(avihPosition_);
    Write(bytes, sizeof(bytes));
    // Rewrites the stream headers with the lengths that SetStreamLength stored since
    // BeginStreamList.
    for (const Stream& s : streams_) {
      if (!s.present) continue;
      Serialize(s.header, bytes);
      Seek(s.strhPosition);
      Write(bytes, sizeof(bytes));
    }
    if (openDml_ && dmlhPosition_) {
      LeWriter(bytes).U32(streams_[0].header.dwLength);
      Seek(dmlhPosition_);
      Write(bytes, 4);
    }
    Seek(end);
  }
  // Runs at each change of RIFF list as well as at the end, so the indexes on disk cover the
  // chunks written up to that point.
  if (openDml_) {
    const LONGLONG back = position_;
    WriteIndexes();
    Seek(back);
  }
  if (close) Close();
}

// Clearing the handle makes a repeated call do nothing, as when the destructor follows
// Finish(true).
void DvAviWriter::Close() {
  if (file_) {
    CloseHandle(file_);
    file_ = nullptr;
  }
}

}  // namespace dvmux
