// The disc-writing kit: the calls the disc-writing library makes to drive recorders, build file
// systems and read and write discs and images. Every call returns a 32-bit kit code (PzResult).
//
// Drives are named by the kit's scan; every name begins with the drive's letter. Drive, input,
// image, reader and file-system handles are 32-bit values of the kit's own tables: a closed, unknown
// or wrong-kind handle gives 22. Sizes are in 2048-byte or 2352-byte sectors as each call says; speeds
// are tenths of x (75 sectors a second for a CD, 1385 kB/s for a DVD). Texts are UTF-8.
//
// With VS_CD=simulated only simulated recorders exist (cd/pz_simulation.h).
#pragma once

#include <cstdint>
#include <cstdio>

#include "kernel/types.h"

// The kit's codes.
enum PzResult : int32_t {
  PZ_OK = 0,
  PZ_OK_LAYOUT_CHANGED = 1,  // done, and the drive layout changed
  PZ_RUNNING = 2,
  PZ_INTERNAL_ERROR = 21,
  PZ_PARAMETER_ERROR = 22,
  PZ_SEQUENCE_ERROR = 23,  // not initialised, or a job still runs
  PZ_DRIVE_NOT_FOUND = 24,
  PZ_ABORTED = 28,
  PZ_BUSY = 29,
  PZ_DIRECTORY_EXISTS = 102,
  PZ_FILE_NOT_FOUND = 202,
  PZ_PATH_EXISTS = 205,
};

// The longest path or text the helpers build or read, terminator included.
inline constexpr int kPzMaxText = 260;

// Writes "<text><number as two digits><part letter>" into `out` (kPzMaxText bytes): part 1 is 'a',
// 2 is 'b', … 26 is 'z'. 22 for a part outside 1 to 26, a number outside 0 to 99 or a name that does
// not fit.
VS_API int32_t PzPartFileName(char* out, const char* text, int32_t number, int32_t part);

// Image description files: "name = value" lines, CR LF ended, in a file the caller opened.
// A write appends one line; a read scans the file from its start for the first line of that name.
VS_API int32_t PzDescrWriteText(FILE* file, const char* name, const char* value);
VS_API int32_t PzDescrWriteDecimal(FILE* file, const char* name, int32_t value);
VS_API int32_t PzDescrWriteHex(FILE* file, const char* name, uint32_t value);  // "0x%08X"
// Copies the value (kPzMaxText bytes with its terminator, longer values cut) into `value`;
// 202 when no line has that name, 22 for a missing argument.
VS_API int32_t PzDescrReadText(FILE* file, const char* name, char* value);
// A decimal or "0x" hexadecimal value; 22 when the value is not a whole 32-bit number.
VS_API int32_t PzDescrReadNumber(FILE* file, const char* name, int32_t* value);
// The header block: a comment line naming the file's kind and a "format = 1" line.
VS_API int32_t PzDescrWriteHeader(FILE* file);

// The Windows version code the kit reports (2100: XP or later) and its name (64 bytes at most).
inline constexpr int32_t kPzWindowsVersion = 2100;
VS_API int32_t PzWindowsVersion(int32_t* code, char* name);

// 0 when `path` names an existing, readable regular file that is not empty; 202 when nothing is
// there; 22 for a folder, an empty file or one that cannot be read.
VS_API int32_t PzFileCheck(const char* path);

// The folder walk: calls `visit` for every entry but "." and ".." with its full path and whether
// it is a folder; a non-zero answer stops the walk. PZ_WALK_RECURSE descends into sub-folders.
// Symbolic links are neither followed nor reported. 202 for a folder that is not there.
inline constexpr int32_t PZ_WALK_RECURSE = 1;
using PzWalkVisit = int32_t (*)(void* context, const char* path, int32_t isFolder);
VS_API int32_t PzWalkFolder(const char* folder, PzWalkVisit visit, void* context, int32_t flags);

// The two-byte system value: the code page the kit's texts are in (65001, UTF-8).
VS_API int32_t PzSystemValue(uint16_t* value);

// Waits `ms` milliseconds; the second form dispatches the calling thread's window messages
// meanwhile.
VS_API int32_t PzWait(uint32_t ms);
VS_API int32_t PzWaitDispatching(uint32_t ms);

// The call log. PzLogSwitch(mode, file): mode 0 stops logging, any other starts it into `file`
// ("F" or none: "pzkit.log" in the per-user temporary folder) and restarts the line numbers at 0.
// PzLogLine(path, format, …) formats one line (1024 bytes at most) and appends it, numbered, to
// `path`, or to the switched log when `path` is null or empty (nothing when logging is off).
// Logs are created mode 0600, append-only, never through a symbolic link.
VS_API int32_t PzLogSwitch(int32_t mode, const char* file);
VS_API int32_t PzLogLine(const char* path, const char* format, ...) __attribute__((format(printf, 2, 3)));

// The console control handler: a watcher thread takes SIGINT (as 0, CTRL_C_EVENT) and SIGTERM
// (as 2, CTRL_CLOSE_EVENT) and calls `handler` with the event; null stops calling it. The signals
// are blocked in the calling thread and the threads it starts later, so install it early.
using PzConsoleHandler = int32_t (*)(int32_t event);
VS_API int32_t PzSetConsoleHandler(PzConsoleHandler handler);

// Streaming writes, which this kit does not offer: each answers 22.
VS_API int32_t PzStreamInitialize(void*, void*, void*, void*, void*, void*, void*);
VS_API int32_t PzStreamTerminate(void*, void*);
VS_API int32_t PzStreamFileOpen(void*, void*, void*, void*, void*);
VS_API int32_t PzStreamFileWrite(void*, void*, void*, void*);
VS_API int32_t PzStreamFileClose(void*, void*);

// A WAV file's facts: the format (the sub-format's tag for EXTENSIBLE), where its data begins and
// how many bytes of it the file holds, the 2352-byte sectors that make, and whether it is 44.1 kHz
// 16-bit stereo PCM. Any output may be null; `reserved` is unused. 202 for no file, 22 for a file
// that is not a WAV with a format and a data chunk.
VS_API int32_t PzAudioInfo(const char* path, int32_t* formatTag, int32_t* channels, int32_t* sampleRate,
                           int32_t* bitsPerSample, int32_t* blockAlign, int32_t* bytesPerSecond, int64_t* dataOffset,
                           int64_t* dataSize, int32_t* sectors, int32_t* cdAudio, void* reserved);

// The WAV writer of ripped tracks: 44.1 kHz 16-bit stereo PCM, its sizes written at close.
// Open: 205 when the file exists and `replace` is 0; a symbolic link is never written through.
// Write: whole 4-byte frames. A closed or unknown handle gives 22.
VS_API int32_t PzWAVWriteOpen(uint32_t* handle, const char* path, int32_t replace, int32_t reserved);
VS_API int32_t PzWAVWrite(uint32_t handle, const void* data, uint32_t bytes);
VS_API int32_t PzWAVWriteClose(uint32_t handle);

// The kit's session. PzInitialize(options, version, windowsVersion, reserved, reserved): the option
// value is accepted and ignored; `version` (16 bytes) gets "%d.%d.%d", `windowsVersion` 2100. A
// second initialisation, or PzTerminate without one, gives 23.
// The same version as VsPlatformCd's version resource (cd.rc).
inline constexpr int kPzVersionMajor = 1, kPzVersionMinor = 0, kPzVersionPatch = 0;
VS_API int32_t PzInitialize(int32_t options, char* version, int32_t* windowsVersion, void* reserved1,
                            void* reserved2);
VS_API int32_t PzTerminate();

// ---------------------------------------------------------------------------------------------
// Drives.

// The kit's medium mask bits (a drive's capability mask and the loaded medium use the same bits).
enum PzMedium : int32_t {
  PZ_MEDIUM_CDROM = 0x1,
  PZ_MEDIUM_CDR = 0x2,
  PZ_MEDIUM_CDRW = 0x4,
  PZ_MEDIUM_DVDROM = 0x40,
  PZ_MEDIUM_DVDR = 0x80,
  PZ_MEDIUM_DVDRW = 0x100,
  PZ_MEDIUM_DVDPR = 0x200,  // DVD+R
  PZ_MEDIUM_DVDPRW = 0x400,  // DVD+RW
  PZ_MEDIUM_DVDRAM = 0x800,
  PZ_MEDIUM_DVDPR_DL = 0x1000,
  PZ_MEDIUM_DVDR_DL = 0x2000,
};
inline constexpr int32_t kPzRewritableMedia = 0xD24;

// The drive list: `names` (kPzDriveNamesBytes) gets one NUL-terminated name per drive and a closing
// NUL; 1 instead of 0 when the list differs from the previous scan's.
inline constexpr int kPzDriveNamesBytes = 4096;
inline constexpr int kPzMaxDrives = 26;
VS_API int32_t PzScanDrives(int32_t* count, char* names);
// A handle for a scanned drive, by its name or by a name beginning with its letter and ':'.
// 24 for a drive the last scan did not list.
VS_API int32_t PzGetDriveHandle(const char* name, uint32_t* handle);
VS_API int32_t PzReleaseDriveHandle(uint32_t handle);
// The drive's address (adapter, target, unit, fourth word), its capability mask (PzMedium bits it
// reads and writes), feature mask (none of the vendor write-strategy bits 0x8000, 0x30000, 0x40000),
// buffer in KB and six texts of kPzTextBytes each: vendor, product, revision, capability
// description and two further description texts. Any output may be null.
inline constexpr int kPzTextBytes = 256;
VS_API int32_t PzDriveDescr(uint32_t drive, int32_t* adapter, int32_t* target, int32_t* unit, int32_t* addressWord,
                            int32_t* capabilities, int32_t* features, int32_t* bufferKb, char* vendor, char* product,
                            char* revision, char* description, char* text1, char* text2);
// 0 when a medium is loaded and ready; 21 when not (its error text: sense 02-3A-00).
VS_API int32_t PzGetReadyStatus(uint32_t drive);
// `value`: bit 1 opens the tray, bit 2 closes it (loading the disc it holds), bit 0 is accepted and
// ignored.
VS_API int32_t PzEject(uint32_t drive, int32_t value);
// `mode`: 1 reserve the drive, 2 give it back, 4 reserve its volume, 8 give it back. A drive
// reserved by another handle gives 29.
VS_API int32_t PzReserve(uint32_t drive, int32_t mode);
// Clears the drive's last error; `flags` is ignored.
VS_API int32_t PzResetDrive(uint32_t drive, int32_t flags);

// A raw command to the drive named "X:" by its letter: `direction` 1 data from the device, 2 data
// to the device, 3 or 0 no data; `timeout` in milliseconds. Refused (22, sense 05-20-00 in the
// drive's error text) without being sent: a block of fewer than 6 or more than 16 bytes or of a
// length its opcode's group does not have, more than 64 KiB of data, data without a buffer, or an
// opcode that may not be passed through. A command the drive fails gives 21 with its sense.
VS_API int32_t PzCommand(const char* drive, const uint8_t* cdb, int32_t cdbLength, int32_t direction, void* data,
                         int32_t dataLength, int32_t timeout);

// ---------------------------------------------------------------------------------------------
// Disc information. Session flags: 0x200 the session is closed, 0x2000 the disc is closed (no
// session may follow), 0x4000 the session is spoiled (a recording failed in it). Track flags:
// 0x2000 audio, 0x4000 data Mode 1, 0x8000 data Mode 2, 0x10000 Mode 2 XA.
inline constexpr int32_t PZ_SESSION_CLOSED = 0x200, PZ_SESSION_DISC_CLOSED = 0x2000, PZ_SESSION_SPOILED = 0x4000;
inline constexpr int32_t PZ_TRACK_AUDIO = 0x2000, PZ_TRACK_MODE1 = 0x4000, PZ_TRACK_MODE2 = 0x8000,
                         PZ_TRACK_XA = 0x10000;

// `medium` out: the loaded medium's PzMedium bit, 0 for none (in: -2 re-reads the medium, which
// this kit always does); `blank` 1 for a blank disc; `status` 1 when a session may still be
// appended, 0 when the disc is closed or a read-only medium; `freeSectors` the sectors left;
// `mediumText` (kPzTextBytes) its name ("CD-R", …, "no disc"). 21 when no disc is loaded.
VS_API int32_t PzGetDiscBasicInfo(uint32_t drive, int32_t* medium, int32_t* blank, int32_t* status,
                                  int32_t* freeSectors, char* mediumText);
// Speed lists hold kPzMaxSpeeds values and a closing 0, fastest first.
inline constexpr int kPzMaxSpeeds = 32;
// The disc's layout and facts. `sessions` and `tracks` count the recorded ones, plus one open session
// holding one empty track while the disc is appendable (status 1); a blank disc has 0 and 0.
// `capacity`: a rewritable disc's sectors, else -1. `readSpeeds` and `writeSpeeds`: kPzMaxSpeeds + 1
// values each. `cdText` (`cdTextBytes`): the disc's CD-TEXT string ("" for none). `dvdKind`: 0 for a
// CD; for a DVD 16 blank, 8 appendable, 2 closed or read-only. `discAtOnce`: 1 when the last session
// was written in one piece (session at once), else 0. `catalog` (14 bytes): the media catalog
// number or "". `readSpeed`, `writeSpeed`: the current speeds. Outputs may be null.
VS_API int32_t PzGetDiscAdvancedInfo(uint32_t drive, int32_t* sessions, int32_t* tracks, int32_t* capacity,
                                     int32_t* readSpeeds, int32_t* writeSpeeds, char* cdText, int32_t* dvdKind,
                                     int32_t* discAtOnce, int32_t cdTextBytes, char* catalog, int32_t* readSpeed,
                                     int32_t* writeSpeed, void* reserved);
// Session `index` (0-based) of the layout above: its first track (0-based), track count and flags.
VS_API int32_t PzGetDiscSessionInfo(uint32_t drive, int32_t index, int32_t* firstTrack, int32_t* count,
                                    int32_t* flags);
// Track `index` (0-based): start (its INDEX 01), length and pre-gap in sectors, its CD-TEXT string
// (`cdTextBytes`) and flags. The open track of an appendable disc has start = the next writable
// sector, length -1.
VS_API int32_t PzGetDiscTrackInfo(uint32_t drive, int32_t index, int32_t* start, int32_t* length, int32_t* pregap,
                                  char* cdText, int32_t* flags, int32_t cdTextBytes);

// CD-TEXT strings: per language block, its language code as three decimal digits ("009" English,
// block 0, ISO 8859-1; "105" Japanese, MS-JIS), then title, performer, songwriter, composer, arranger,
// genre and UPC/ISRC, each ended by RS (0x1E); the block ends with NUL; the string with one more NUL.
// At most 8 blocks, and as many texts as 255 packs a block hold.
inline constexpr int kPzCdTextBytes = 8192;

// ---------------------------------------------------------------------------------------------
// Disc images: a description file of this kit's "name = value" lines (format, medium mask, sessions,
// tracks, CD-TEXT strings in hexadecimal) beside one part file per track, named as
// PzPartFileName(description path, track number, 1) and found from the description's path only.
// A description that is not the kit's, larger than 1 MiB or with counts past 99 gives 22; a missing
// one 202.
// The image's medium mask, session and track counts and CD-TEXT string.
VS_API int32_t PzDIInfo(const char* path, int32_t* medium, int32_t* sessions, int32_t* tracks, char* cdText,
                        int32_t cdTextBytes, void* reserved);
VS_API int32_t PzGetDISessionInfo(const char* path, int32_t index, int32_t* firstTrack, int32_t* count,
                                  int32_t* flags);
VS_API int32_t PzGetDITrackInfo(const char* path, int32_t index, int32_t* start, int32_t* length, int32_t* pregap,
                                char* cdText, int32_t* flags, int32_t cdTextBytes, int32_t* blockSize);
// 0 when every part file is there with its size (`sectors`: the image's end); 202 for a missing one.
VS_API int32_t PzDICheck(const char* path, int32_t* medium, int32_t* sectors, void* reserved);
// Deletes the description and the part files it names.
VS_API int32_t PzDIDelete(const char* path);
// Writes what `input` delivers into an image at `path`: mode 0 the description and its part files,
// mode 32 only the data of a one-track data input, as a plain ISO, in the part file "01a". The job runs
// from PzInputStart; PzComoVa, PzStop and PzDescribeError take `image`, which PzInputClose frees.
// Part files are never written through a symbolic link.
VS_API int32_t PzDI(const char* path, uint32_t* image, uint32_t input, int32_t mode);

// ---------------------------------------------------------------------------------------------
// Reading sectors. `kind` 0x2000: audio in 2352-byte blocks; 0x4000: data in 2048-byte blocks.
// `flags` and `reserved` are accepted and ignored.
VS_API int32_t PzGetSectorsOpen(uint32_t* reader, uint32_t drive, int32_t kind, uint32_t flags, int32_t reserved);
// `count` blocks from `first` into `buffer`.
VS_API int32_t PzGetSectors(uint32_t reader, int32_t first, int32_t count, void* buffer);
VS_API int32_t PzGetSectorsClose(uint32_t reader);

// ---------------------------------------------------------------------------------------------
// Inputs: what a recording writes, or what an image job reads. `total` outputs are in sectors.

// Input list types: the low byte 1 track at once or 2 session at once (0x10 and 0x20 on DVD media),
// 0x100 or 0x200 the variant, 0x1000 CD-DA and Mode 1, 0x2000 Mode 2. `cdText`: the disc's CD-TEXT
// string, or null.
VS_API int32_t PzInputListOpen(uint32_t* input, int32_t reserved, int32_t type, void* reserved2, const char* cdText);
// Adds a track: `sourceKind` 2 a WAV file (44.1 kHz 16-bit stereo PCM only, 4 s or longer) in
// 2352-byte sectors, 1 a plain file of `blockSize` blocks (its last one padded with zeros): audio
// (kind 0x2000) of 2352 or Mode 1 data (0x4000) of 2048 bytes; Mode 2 and XA give 22. `pregap` sectors
// of silence before it (the first track's standard 150 lie before sector 0 and need not be given);
// `kind` the track flags (0x2000 audio); `cdText` the track's CD-TEXT string or null. `total` gets
// the list's sectors so far. 202 for a missing file; 22 for another format, a short track, a 100th
// track or CD-TEXT past the packs' limits.
VS_API int32_t PzInputListAdd(uint32_t input, void* reserved, int32_t* total, const char* path, int32_t sourceKind,
                              int32_t blockSize, int32_t pregap, int32_t kind, void* reserved2, const char* cdText);
// A track whose sectors come from `source`, called on the kit's thread: operation 1 open, 3 close,
// 2 the next sector into `buffer` (`bufferBytes`), its length in `*length`; 0 means done.
using PzSectorSource = int32_t (*)(void* context, int32_t operation, void* buffer, int32_t bufferBytes,
                                   int32_t* length);
VS_API int32_t PzInputListAddCallBack(uint32_t input, void* reserved, int32_t* total, void* context,
                                      PzSectorSource source, int32_t sectors, int32_t blockSize, int32_t pregap,
                                      int32_t kind, void* reserved2, const char* cdText, int32_t reserved3);
// The Video CD input: tracks of 2336-byte Mode 2 sectors, from a file of such sectors or from a
// caller's function (operations as above, `count` sectors). They are recorded onto simulated CD
// recorders only (22 elsewhere), as "trackNN.vcd" files under a cue sheet of MODE2/2336 tracks; this
// kit writes no Video CD file system.
VS_API int32_t PzInputVCDOpen(uint32_t* input);
VS_API int32_t PzInputVCDAdd(uint32_t input, void* reserved, int32_t* sectors, const char* path);
VS_API int32_t PzInputVCDAddCallBack(uint32_t input, void* reserved, int32_t* sectors, void* context,
                                     PzSectorSource source, int32_t count);
// The whole disc in `drive`, its tracks as one session (`flags` are accepted and ignored); 22 for a
// blank, spoiled or DVD disc.
VS_API int32_t PzInputDriveOpen(uint32_t* input, void* reserved, int32_t* total, uint32_t drive, uint32_t flags,
                                int32_t reserved2);
// An image description file.
VS_API int32_t PzInputDIOpen(uint32_t* input, void* reserved, int32_t* total, const char* path, int32_t flags);
// A computed file system with a write method or image kind.
VS_API int32_t PzInputFSOpen(uint32_t* input, void* reserved, int32_t* total, uint32_t fileSystem, int32_t method);
// Starts the job an input was given to (PzRecord or PzDI) with `buffers` buffers; 23 before that.
VS_API int32_t PzInputStart(uint32_t input, int32_t buffers);
// Waits for the input's job to end (stopping nothing).
VS_API int32_t PzInputEnd(uint32_t input);
// Frees the input, stopping and ending its job first.
VS_API int32_t PzInputClose(uint32_t input);
// The input's state: 2 still delivering, 0 all delivered, 28 stopped, another code failed;
// `position` the sectors delivered.
VS_API int32_t PzInputComoVa(uint32_t input, int32_t* position, int32_t* total, void* reserved);

// Records `input` onto the disc in `drive` at `speed` tenths of x. `mode`: 0 leave the session open
// for another, 1 close the disc, 2 as 1 (the input's own layout); + 4 a test write, which leaves the
// disc as it was. 23 without an input or while a job runs on the drive; 22 for an empty input, a disc
// that cannot take it, or a medium the input's kind does not fit; 21 without a disc.
VS_API int32_t PzRecord(uint32_t drive, uint32_t input, int32_t speed, int32_t mode);
// Erases a rewritable disc: `type` 1 complete, 2 quick; 22 for a medium without a rewritable bit.
VS_API int32_t PzEraseDisc(uint32_t drive, int32_t speed, int32_t type);

// The job of a drive (or of an image handle): 2 running, 0 finished (also when none ran), 28
// stopped, another code failed (PzDescribeError tells why). `position` and `total` in sectors.
VS_API int32_t PzComoVa(uint32_t handle, int32_t* reserved, int32_t* position, int32_t* total, void* reserved2,
                        void* reserved3);
// Stops the job of a drive, an image or an input.
VS_API int32_t PzStop(uint32_t handle);
// The text for `code` of a handle's last failure (kPzTextBytes): "Err:%02X-%02X-%02X Cmd:%02X" with
// the sense key, ASC, ASCQ and command when the drive reported them, else "Err:%d".
VS_API int32_t PzDescribeError(uint32_t handle, int32_t code, int32_t reserved, char* text);

// ---------------------------------------------------------------------------------------------
// File systems: ISO 9660 with Rock Ridge (UTF-8 names), Joliet and El Torito, built by libisofs.
// Disc paths use '\' or '/'; missing folders on the way are made. Times are FILETIMEs (100 ns since
// 1601), 0 for now. `hidden` non-zero leaves the entry out of the Joliet tree. Results: 102 a folder
// that is there, 205 a path that is there, 202 a missing source.
VS_API int32_t PzFSInit(uint32_t* fileSystem);
VS_API int32_t PzFSEnd(uint32_t fileSystem);
VS_API int32_t PzFSNewDir(uint32_t fileSystem, const char* path, int64_t time, int32_t flags, void* reserved);
VS_API int32_t PzFSNewDirEx(uint32_t fileSystem, const char* path, int64_t time, int32_t flags, void* reserved,
                            int32_t hidden);
VS_API int32_t PzFSNewFile(uint32_t fileSystem, const char* path, const char* source, int64_t created,
                           int64_t modified, uint32_t sizeHigh, uint32_t sizeLow, int32_t flags, void* reserved,
                           void* reserved2);
VS_API int32_t PzFSNewFileEx(uint32_t fileSystem, const char* path, const char* source, int64_t created,
                             int64_t modified, uint32_t sizeHigh, uint32_t sizeLow, int32_t flags, void* reserved,
                             void* reserved2, int32_t hidden);
VS_API int32_t PzFSSetStrings(uint32_t fileSystem, const char* label, const char* text2, const char* text3,
                              const char* text4, const char*, const char*, const char*, const char*, const char*,
                              const char*, const char*);
// `emulation` 2 a 1.44 MB floppy, 3 a 2.88 MB floppy (images of exactly that size), 4 a hard disk
// (an image with a boot record); the image goes in as "/boot.img" with the catalog "/boot.cat".
VS_API int32_t PzFSElTorito(uint32_t fileSystem, int32_t emulation, const char* image, int32_t platform,
                            int32_t reserved);
VS_API int32_t PzFSInfo(uint32_t fileSystem, int32_t* files, int32_t* folders, int64_t* bytes);
VS_API int32_t PzFSScan(uint32_t fileSystem, const char* path, PzWalkVisit visit, void* context, int32_t flags);
VS_API int32_t PzFSErase(uint32_t fileSystem, const char* path);
VS_API int32_t PzFSRename(uint32_t fileSystem, const char* path, const char* newName);
// The tree is kept sorted: 0. (Info: files, folders and bytes; Scan: the entries under a folder.)
VS_API int32_t PzFSSort(uint32_t fileSystem);
// Imports the tree of `session` (0-based) of the disc in `drive`; 22 for a session that holds no
// readable file system.
VS_API int32_t PzFSLoadExisting(uint32_t fileSystem, uint32_t drive, int32_t session, int32_t flags);
// `layout` 0x10 ISO 9660 (required), 0x40 Joliet, 0x1000 UDF and 1 XA (neither is built: 22), 0x20000
// the tree placed after the disc's last session (so is an imported one). `method` of PzInputFSOpen
// is accepted; the input is one Mode 1 track of 2048-byte blocks.
VS_API int32_t PzFSCompute(uint32_t fileSystem, uint32_t drive, int32_t layout);

// The vendor write strategies, which no drive of this kit offers: 22.
VS_API int32_t PzPoweRec(uint32_t drive, int32_t value, int32_t* out1, int32_t* out2);
VS_API int32_t PzVariRec(uint32_t drive, int32_t value1, int32_t value2, int32_t* out1, int32_t* out2, int32_t* out3);
VS_API int32_t PzAutoStrategy(uint32_t drive, int32_t value1, int32_t value2, int32_t value3, int32_t* out1,
                              int32_t* out2);
VS_API int32_t PzAutoStrategyCheckRequest(uint32_t drive, int32_t value, int32_t* out1, char* text, int32_t* out2,
                                          int32_t* out3);
