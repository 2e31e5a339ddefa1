// RIFF multimedia file I/O: buffered byte access and chunk navigation (descend, ascend, create)
// over a file, with 32-bit positions.
//
// Positions reach as far as RIFF's unsigned 32-bit sizes can: a file longer than 2^32 + 7 bytes is
// refused at open, and a seek, read or write that would pass that limit fails instead of wrapping. Chunk sizes read from a file
// are checked against its length: a chunk is never reported larger than the bytes the file holds
// after its header, and a search never skips past the file's end.
#pragma once

#include "kernel/time.h"
#include "kernel/types.h"

using FOURCC = DWORD;
using HMMIO = HANDLE;

constexpr FOURCC mmioFOURCC(char a, char b, char c, char d) {
  return static_cast<FOURCC>(static_cast<BYTE>(a)) | static_cast<FOURCC>(static_cast<BYTE>(b)) << 8 |
         static_cast<FOURCC>(static_cast<BYTE>(c)) << 16 | static_cast<FOURCC>(static_cast<BYTE>(d)) << 24;
}
inline constexpr FOURCC FOURCC_RIFF = mmioFOURCC('R', 'I', 'F', 'F');
inline constexpr FOURCC FOURCC_LIST = mmioFOURCC('L', 'I', 'S', 'T');

// mmioOpen: access in the low bits, sharing, creation and buffering.
#define MMIO_READ 0x00000000u
#define MMIO_WRITE 0x00000001u
#define MMIO_READWRITE 0x00000002u
#define MMIO_EXCLUSIVE 0x00000010u
#define MMIO_DENYWRITE 0x00000020u
#define MMIO_DENYREAD 0x00000030u
#define MMIO_DENYNONE 0x00000040u
#define MMIO_CREATE 0x00001000u
#define MMIO_ALLOCBUF 0x00010000u
// Set in a chunk record whose size mmioAscend must write back; in MMIOINFO, a buffer written to.
#define MMIO_DIRTY 0x10000000u

// mmioDescend and mmioCreateChunk.
#define MMIO_FINDCHUNK 0x0010u
#define MMIO_FINDRIFF 0x0020u
#define MMIO_FINDLIST 0x0040u
#define MMIO_CREATERIFF 0x0020u
#define MMIO_CREATELIST 0x0040u
// mmioStringToFOURCC.
#define MMIO_TOUPPER 0x0010u

#define MMIO_DEFAULTBUFFER 8192

#ifndef MMSYSERR_NOERROR
#define MMSYSERR_NOERROR 0
#endif
#ifndef MMSYSERR_INVALHANDLE
#define MMSYSERR_INVALHANDLE 5
#endif
#ifndef MMSYSERR_INVALPARAM
#define MMSYSERR_INVALPARAM 11
#endif

#define MMIOERR_BASE 256
#define MMIOERR_FILENOTFOUND (MMIOERR_BASE + 1)
#define MMIOERR_OUTOFMEMORY (MMIOERR_BASE + 2)
#define MMIOERR_CANNOTOPEN (MMIOERR_BASE + 3)
#define MMIOERR_CANNOTCLOSE (MMIOERR_BASE + 4)
#define MMIOERR_CANNOTREAD (MMIOERR_BASE + 5)
#define MMIOERR_CANNOTWRITE (MMIOERR_BASE + 6)
#define MMIOERR_CANNOTSEEK (MMIOERR_BASE + 7)
#define MMIOERR_CANNOTEXPAND (MMIOERR_BASE + 8)
#define MMIOERR_CHUNKNOTFOUND (MMIOERR_BASE + 9)
#define MMIOERR_UNBUFFERED (MMIOERR_BASE + 10)
#define MMIOERR_PATHNOTFOUND (MMIOERR_BASE + 11)
#define MMIOERR_ACCESSDENIED (MMIOERR_BASE + 12)
#define MMIOERR_SHARINGVIOLATION (MMIOERR_BASE + 13)
#define MMIOERR_NETWORKERROR (MMIOERR_BASE + 14)
#define MMIOERR_TOOMANYOPENFILES (MMIOERR_BASE + 15)
#define MMIOERR_INVALIDFILE (MMIOERR_BASE + 16)

// One chunk: its id, data size, form or list type (RIFF and LIST only), the file position of its
// data (for RIFF and LIST the position of the type) and flags.
struct MMCKINFO {
  FOURCC ckid = 0;
  DWORD cksize = 0;
  FOURCC fccType = 0;
  DWORD dwDataOffset = 0;
  DWORD dwFlags = 0;
};
using LPMMCKINFO = MMCKINFO*;

// The state of an open file's I/O buffer, for callers that read and write the buffer directly, and
// the error of a failed open.
struct MMIOINFO {
  DWORD dwFlags = 0;       // the open flags; MMIO_DIRTY when the caller wrote into the buffer
  UINT wErrorRet = 0;      // mmioOpen: the MMIOERR_* of a failure
  LONG cchBuffer = 0;      // buffer size; mmioOpen with MMIO_ALLOCBUF: requested size, 0 default
  char* pchBuffer = nullptr;
  char* pchNext = nullptr;      // the current position inside the buffer
  char* pchEndRead = nullptr;   // end of the bytes valid for reading
  char* pchEndWrite = nullptr;  // end of the buffer
  LONG lBufOffset = 0;     // file position of pchBuffer
  LONG lDiskOffset = 0;    // file position of the underlying file
  HMMIO hmmio = nullptr;
};
using LPMMIOINFO = MMIOINFO*;

// Null on failure; `info` (optional) then holds the MMIOERR_* code, and the last error the system's.
VS_API HMMIO mmioOpen(LPCSTR name, LPMMIOINFO info, DWORD flags);
VS_API HMMIO mmioOpenA(LPCSTR name, LPMMIOINFO info, DWORD flags);
// Flushes and closes; MMIOERR_CANNOTWRITE when the flush failed (the file is closed anyway).
VS_API MMRESULT mmioClose(HMMIO file, UINT flags);
// Bytes moved, 0 at the end of the file, -1 on failure (last error set).
VS_API LONG mmioRead(HMMIO file, char* buffer, LONG count);
VS_API LONG mmioWrite(HMMIO file, const char* buffer, LONG count);
// Origin SEEK_SET, SEEK_CUR or SEEK_END; the new position, or -1 (last error set). A position
// past 2 GiB is refused with ERROR_FILE_TOO_LARGE; mmioSeek64 reaches the whole file.
VS_API LONG mmioSeek(HMMIO file, LONG offset, int origin);
VS_API LONGLONG mmioSeek64(HMMIO file, LONGLONG offset, int origin);
// Enters the next chunk at the current position inside `parent` (optional): any chunk, or with
// MMIO_FINDCHUNK the first with ck->ckid, with MMIO_FINDRIFF / MMIO_FINDLIST the first RIFF / LIST
// of type ck->fccType. The position ends at the chunk's data (after the type for RIFF and LIST).
// MMIOERR_CHUNKNOTFOUND restores the position.
VS_API MMRESULT mmioDescend(HMMIO file, LPMMCKINFO ck, const MMCKINFO* parent, UINT flags);
// Leaves a chunk: a dirty one gets its size (current position - data offset) and pad byte written,
// then the position moves past the chunk and its pad byte.
VS_API MMRESULT mmioAscend(HMMIO file, LPMMCKINFO ck, UINT flags);
// Writes a chunk header at the current position (MMIO_CREATERIFF / MMIO_CREATELIST set the id and
// write ck->fccType too) and marks the record dirty.
VS_API MMRESULT mmioCreateChunk(HMMIO file, LPMMCKINFO ck, UINT flags);
VS_API MMRESULT mmioGetInfo(HMMIO file, LPMMIOINFO info, UINT flags);
// Takes back pchNext (and MMIO_DIRTY) after direct buffer access.
VS_API MMRESULT mmioSetInfo(HMMIO file, const MMIOINFO* info, UINT flags);
// Writes a dirty buffer out and refills it from the current position (MMIO_READ) or empties it
// for writing (MMIO_WRITE); `info`, when given, is taken back first and filled in after.
VS_API MMRESULT mmioAdvance(HMMIO file, LPMMIOINFO info, UINT flags);
// The first four characters, blank-padded; upper-cased with MMIO_TOUPPER.
VS_API FOURCC mmioStringToFOURCC(LPCSTR text, UINT flags);
VS_API FOURCC mmioStringToFOURCCA(LPCSTR text, UINT flags);
