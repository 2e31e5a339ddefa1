// The disc-writing kit: the calls the disc-writing library makes to drive recorders, build file
// systems and read and write discs and images. Every call returns a 32-bit kit code (PzResult).
//
// This header holds the kit's codes and its helper calls: part-file names, image description
// lines, the system facts, the file check, the folder walk, the waits, the call log and the console
// control handler. Texts are UTF-8.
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
inline constexpr int kPzVersionMajor = 1, kPzVersionMinor = 0, kPzVersionPatch = 0;
VS_API int32_t PzInitialize(int32_t options, char* version, int32_t* windowsVersion, void* reserved1,
                            void* reserved2);
VS_API int32_t PzTerminate();
