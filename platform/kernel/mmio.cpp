/*
 * Implements the mmio calls: those that take a handle look up the MmioFile behind it, which does
 * the byte, seek and buffer work. mmioOpen creates that object and enters it in the handle table;
 * mmioClose takes it out. The chunk calls keep their state in the caller's MMCKINFO. For writing,
 * mmioCreateChunk puts out a header and marks the record dirty, the data follows, and mmioAscend
 * then corrects the size field. For reading, mmioDescend walks the headers until one fits, and
 * mmioAscend moves past that chunk.
 */
#include "kernel/mmio.h"

#include <cctype>
#include <cstdio>
#include <memory>
#include <new>

#include "kernel/byte_reader.h"
#include "kernel/errors.h"
#include "kernel/files.h"
#include "kernel/mmio_file.h"

using vs::kernel::HandleAs;
using vs::kernel::HandleTable;
using vs::kernel::MmioFile;

namespace {

UINT OpenError(DWORD error) {
  switch (error) {
    case ERROR_FILE_NOT_FOUND:
      return MMIOERR_FILENOTFOUND;
    case ERROR_PATH_NOT_FOUND:
      return MMIOERR_PATHNOTFOUND;
    case ERROR_ACCESS_DENIED:
      return MMIOERR_ACCESSDENIED;
    case ERROR_SHARING_VIOLATION:
      return MMIOERR_SHARINGVIOLATION;
    case ERROR_TOO_MANY_OPEN_FILES:
      return MMIOERR_TOOMANYOPENFILES;
    case ERROR_NOT_ENOUGH_MEMORY:
    case ERROR_OUTOFMEMORY:
      return MMIOERR_OUTOFMEMORY;
    default:
      return MMIOERR_CANNOTOPEN;
  }
}

HMMIO FailOpen(LPMMIOINFO info, UINT error) {
  if (info != nullptr) info->wErrorRet = error;
  return nullptr;
}

// A short read counts as failure and may leave the position moved; mmioDescend puts it back when
// its search ends.
bool ReadWord(MmioFile& file, DWORD& value) {
  BYTE bytes[4];
  if (file.Read(reinterpret_cast<char*>(bytes), 4) != 4) return false;
  value = vs::kernel::ByteReader(bytes).U32At(0);
  return true;
}

// The chunk whose header starts at the current position, if the search wants it.
enum class Step { Found, Skip, End };

// Leaves the position at the chunk's data, 8 bytes on, or 12 for RIFF and LIST, whose type is read
// too. End means that no complete header fits below `limit` or that a read came up short.
Step ReadHeader(MmioFile& file, int64_t limit, MMCKINFO& found) {
  const int64_t at = file.Tell();
  // A chunk's data offset is 32 bits.
  if (at + 8 > limit || at + 8 > 0xFFFFFFFFLL) return Step::End;
  DWORD id = 0;
  DWORD size = 0;
  if (!ReadWord(file, id) || !ReadWord(file, size)) return Step::End;
  found = MMCKINFO{};
  found.ckid = id;
  found.cksize = size;
  found.dwDataOffset = static_cast<DWORD>(at + 8);
  if (id == FOURCC_RIFF || id == FOURCC_LIST) {
    if (at + 12 > limit || !ReadWord(file, found.fccType)) return Step::End;
  }
  return Step::Found;
}

// The flags are tried in this order, so MMIO_FINDCHUNK wins when several are set; with none of
// them any chunk is accepted.
bool Wanted(const MMCKINFO& found, FOURCC id, FOURCC type, UINT flags) {
  if (flags & MMIO_FINDCHUNK) return found.ckid == id;
  if (flags & MMIO_FINDRIFF) return found.ckid == FOURCC_RIFF && found.fccType == type;
  if (flags & MMIO_FINDLIST) return found.ckid == FOURCC_LIST && found.fccType == type;
  return true;
}

}  // namespace

HMMIO mmioOpen(LPCSTR name, LPMMIOINFO info, DWORD flags) {
  if (info != nullptr) info->wErrorRet = 0;
  if (name == nullptr || *name == '\0') {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FailOpen(info, MMIOERR_CANNOTOPEN);
  }
  const DWORD accessBits = flags & 3u;
  if (accessBits == 3u) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FailOpen(info, MMIOERR_CANNOTOPEN);
  }
  const DWORD access = accessBits == MMIO_READ    ? GENERIC_READ
                       : accessBits == MMIO_WRITE ? GENERIC_WRITE
                                                  : GENERIC_READ | GENERIC_WRITE;
  DWORD share = FILE_SHARE_READ | FILE_SHARE_WRITE;
  // Sharing is a number in these three bits, not a set of flags: MMIO_DENYREAD (0x30) has the bits
  // of both MMIO_EXCLUSIVE and MMIO_DENYWRITE, so testing single bits would confuse them.
  // MMIO_DENYNONE and 0 keep both share modes.
  switch (flags & 0x70u) {
    case MMIO_EXCLUSIVE:
      share = 0;
      break;
    case MMIO_DENYWRITE:
      share = FILE_SHARE_READ;
      break;
    case MMIO_DENYREAD:
      share = FILE_SHARE_WRITE;
      break;
    default:
      break;
  }
  const DWORD disposition = (flags & MMIO_CREATE) ? CREATE_ALWAYS : OPEN_EXISTING;
  HANDLE handle = CreateFileA(name, access, share, nullptr, disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return FailOpen(info, OpenError(GetLastError()));

  // The caller's size counts only with MMIO_ALLOCBUF; 0 makes MmioFile take MMIO_DEFAULTBUFFER.
  const LONG requested = (flags & MMIO_ALLOCBUF) && info != nullptr ? info->cchBuffer : 0;
  std::shared_ptr<MmioFile> file(new (std::nothrow) MmioFile(handle, flags, requested));
  // No MmioFile exists yet to own the handle, so it is closed by hand. On the later error returns
  // the destructor of `file` closes it.
  if (!file) {
    CloseHandle(handle);
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return FailOpen(info, MMIOERR_OUTOFMEMORY);
  }
  const int64_t length = file->Length();
  if (length < 0) return FailOpen(info, MMIOERR_CANNOTOPEN);
  if (length > MmioFile::kPositionLimit) {
    // Its bytes past 4 GiB lie beyond any RIFF size.
    SetLastError(ERROR_FILE_TOO_LARGE);
    return FailOpen(info, MMIOERR_INVALIDFILE);
  }
  HMMIO result = HandleTable::Instance().Insert(file);
  if (info != nullptr) info->hmmio = result;
  return result;
}

HMMIO mmioOpenA(LPCSTR name, LPMMIOINFO info, DWORD flags) { return mmioOpen(name, info, flags); }

MMRESULT mmioClose(HMMIO handle, UINT) {
  std::shared_ptr<MmioFile> file = HandleAs<MmioFile>(handle);
  if (!file) return MMSYSERR_INVALHANDLE;
  // The local shared_ptr keeps the object alive after the table lets go of it. Close is called
  // explicitly because its result tells of a failed flush, which the destructor would drop.
  HandleTable::Instance().Remove(handle);
  return file->Close() ? MMSYSERR_NOERROR : MMIOERR_CANNOTWRITE;
}

LONG mmioRead(HMMIO handle, char* buffer, LONG count) {
  std::shared_ptr<MmioFile> file = HandleAs<MmioFile>(handle);
  return file ? file->Read(buffer, count) : -1;
}

LONG mmioWrite(HMMIO handle, const char* buffer, LONG count) {
  std::shared_ptr<MmioFile> file = HandleAs<MmioFile>(handle);
  return file ? file->Write(buffer, count) : -1;
}

LONGLONG mmioSeek64(HMMIO handle, LONGLONG offset, int origin) {
  std::shared_ptr<MmioFile> file = HandleAs<MmioFile>(handle);
  return file ? file->Seek(offset, origin) : -1;
}

LONG mmioSeek(HMMIO handle, LONG offset, int origin) {
  std::shared_ptr<MmioFile> file = HandleAs<MmioFile>(handle);
  // SEEK_END gets -1 here and is checked by the second half of the condition. From position
  // 2147483000 a SEEK_CUR of 1000 gives 2147484000, above INT32_MAX, and is refused before
  // anything moves.
  if (!file) return -1;
  // A position past 2 GiB has no value here: the seek is refused and the file stays where it was.
  const int64_t target = origin == SEEK_SET ? offset : origin == SEEK_CUR ? file->Tell() + offset : -1;
  if (target > INT32_MAX || (origin == SEEK_END && file->Length() + offset > INT32_MAX)) {
    SetLastError(ERROR_FILE_TOO_LARGE);
    return -1;
  }
  return static_cast<LONG>(file->Seek(offset, origin));
}

MMRESULT mmioDescend(HMMIO handle, LPMMCKINFO ck, const MMCKINFO* parent, UINT flags) {
  std::shared_ptr<MmioFile> file = HandleAs<MmioFile>(handle);
  if (!file) return MMSYSERR_INVALHANDLE;
  if (ck == nullptr) return MMSYSERR_INVALPARAM;
  const int64_t length = file->Length();
  if (length < 0) return MMIOERR_CANNOTREAD;
  int64_t limit = length;
  if (parent != nullptr) {
    // A parent with data offset 8 and size 100 ends at 108; a shorter file lowers the limit to its
    // length.
    limit = std::min<int64_t>(limit, static_cast<int64_t>(parent->dwDataOffset) + parent->cksize);
  }
  // `ck` carries the request in and the result out; it is left unchanged when nothing is found.
  const FOURCC id = ck->ckid;
  const FOURCC type = ck->fccType;
  const int64_t start = file->Tell();
  for (;;) {
    MMCKINFO found;
    if (ReadHeader(*file, limit, found) == Step::End) break;
    // Sizes come from the file: never report, or skip, beyond what it holds.
    const int64_t available = length - found.dwDataOffset;
    if (Wanted(found, id, type, flags)) {
      // A header that claims 1000 bytes with only 600 left in the file is reported with size 600.
      if (found.cksize > available) found.cksize = static_cast<DWORD>(available);
      *ck = found;
      return MMSYSERR_NOERROR;
    }
    // Chunks start at even distances: data at 20 with size 5 puts the next header at 20 + 5 + 1 =
    // 26. An unwanted RIFF or LIST is skipped whole, so the search does not look inside it.
    const int64_t next = static_cast<int64_t>(found.dwDataOffset) + found.cksize + (found.cksize & 1);
    if (found.cksize > available || next > limit || file->Seek(next, SEEK_SET) < 0) break;
  }
  file->Seek(start, SEEK_SET);
  return MMIOERR_CHUNKNOTFOUND;
}

MMRESULT mmioAscend(HMMIO handle, LPMMCKINFO ck, UINT) {
  std::shared_ptr<MmioFile> file = HandleAs<MmioFile>(handle);
  if (!file) return MMSYSERR_INVALHANDLE;
  if (ck == nullptr) return MMSYSERR_INVALPARAM;
  // A chunk being written ends at the current position, so the caller must be at the end of its
  // data. With data at 20 and the position at 25, the size 5 goes into the field at 16 and a pad
  // byte to 25.
  if (ck->dwFlags & MMIO_DIRTY) {
    const int64_t end = file->Tell();
    if (end < static_cast<int64_t>(ck->dwDataOffset) || ck->dwDataOffset < 4) return MMIOERR_CANNOTSEEK;
    const DWORD size = static_cast<DWORD>(end - static_cast<int64_t>(ck->dwDataOffset));
    if (size != ck->cksize) {
      BYTE field[4];
      vs::kernel::ByteWriter(field).U32At(0, size);
      if (file->Seek(static_cast<int64_t>(ck->dwDataOffset) - 4, SEEK_SET) < 0) return MMIOERR_CANNOTSEEK;
      if (file->Write(reinterpret_cast<char*>(field), 4) != 4) return MMIOERR_CANNOTWRITE;
      ck->cksize = size;
      // After the size field the position is at the chunk's first data byte; without this seek the
      // pad byte would overwrite it.
      if (file->Seek(end, SEEK_SET) < 0) return MMIOERR_CANNOTSEEK;
    }
    // The pad byte is not counted in this chunk's size, but it does count in an enclosing chunk's,
    // which is taken from the position later. Inner chunks must therefore be ascended before outer
    // ones.
    if (size & 1) {
      const char pad = 0;
      if (file->Write(&pad, 1) != 1) return MMIOERR_CANNOTWRITE;
    }
    return MMSYSERR_NOERROR;
  }
  // For a chunk that was read, the target comes from the record alone, so it does not matter how
  // much of the data was consumed.
  const int64_t next = static_cast<int64_t>(ck->dwDataOffset) + ck->cksize + (ck->cksize & 1);
  return file->Seek(next, SEEK_SET) < 0 ? MMIOERR_CANNOTSEEK : MMSYSERR_NOERROR;
}

MMRESULT mmioCreateChunk(HMMIO handle, LPMMCKINFO ck, UINT flags) {
  std::shared_ptr<MmioFile> file = HandleAs<MmioFile>(handle);
  if (!file) return MMSYSERR_INVALHANDLE;
  if (ck == nullptr) return MMSYSERR_INVALPARAM;
  if (flags & MMIO_CREATERIFF) ck->ckid = FOURCC_RIFF;
  if (flags & MMIO_CREATELIST) ck->ckid = FOURCC_LIST;
  const bool typed = (flags & (MMIO_CREATERIFF | MMIO_CREATELIST)) != 0;
  BYTE header[12];
  vs::kernel::ByteWriter fields(header);
  fields.U32At(0, ck->ckid);
  // The caller's size is provisional; mmioAscend rewrites it if the data turns out longer or
  // shorter.
  fields.U32At(4, ck->cksize);
  fields.U32At(8, ck->fccType);
  const int64_t at = file->Tell();
  const LONG count = typed ? 12 : 8;
  // The data's offset must fit the record's 32 bits.
  if (at + 8 > 0xFFFFFFFFLL) return MMIOERR_CANNOTWRITE;
  if (file->Write(reinterpret_cast<char*>(header), count) != count) {
    // A failed header leaves the position where it began and the record not marked dirty by this
    // call.
    file->Seek(at, SEEK_SET);
    return MMIOERR_CANNOTWRITE;
  }
  // The offset is that of the type word for RIFF and LIST, so its four bytes belong to the size: a
  // LIST with nothing else in it ends with size 4.
  ck->dwDataOffset = static_cast<DWORD>(at + 8);
  ck->dwFlags = MMIO_DIRTY;
  return MMSYSERR_NOERROR;
}

MMRESULT mmioGetInfo(HMMIO handle, LPMMIOINFO info, UINT) {
  std::shared_ptr<MmioFile> file = HandleAs<MmioFile>(handle);
  if (!file) return MMSYSERR_INVALHANDLE;
  if (info == nullptr) return MMSYSERR_INVALPARAM;
  file->GetInfo(*info);
  // MmioFile does not know its own handle, so it is filled in here.
  info->hmmio = handle;
  return MMSYSERR_NOERROR;
}

MMRESULT mmioSetInfo(HMMIO handle, const MMIOINFO* info, UINT) {
  std::shared_ptr<MmioFile> file = HandleAs<MmioFile>(handle);
  if (!file) return MMSYSERR_INVALHANDLE;
  if (info == nullptr) return MMSYSERR_INVALPARAM;
  return file->SetInfo(*info);
}

MMRESULT mmioAdvance(HMMIO handle, LPMMIOINFO info, UINT flags) {
  std::shared_ptr<MmioFile> file = HandleAs<MmioFile>(handle);
  if (!file) return MMSYSERR_INVALHANDLE;
  const MMRESULT result = file->Advance(info, flags);
  if (result == MMSYSERR_NOERROR && info != nullptr) info->hmmio = handle;
  return result;
}

// "wav" gives 'w', 'a', 'v' and a blank; a null text gives four blanks.
FOURCC mmioStringToFOURCC(LPCSTR text, UINT flags) {
  char chars[4] = {' ', ' ', ' ', ' '};
  for (int i = 0; text != nullptr && i < 4 && text[i] != '\0'; ++i) {
    chars[i] = (flags & MMIO_TOUPPER) ? static_cast<char>(std::toupper(static_cast<unsigned char>(text[i]))) : text[i];
  }
  return mmioFOURCC(chars[0], chars[1], chars[2], chars[3]);
}

FOURCC mmioStringToFOURCCA(LPCSTR text, UINT flags) { return mmioStringToFOURCC(text, flags); }
