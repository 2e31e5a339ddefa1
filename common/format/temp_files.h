// The program's temporary folder (the "TempPath" setting plus "vn5u", or the system's private
// temporary folder) and unique temporary files in it.
#pragma once

#include <cstdint>

#include "kernel/types.h"

// A folder and a file name made in it; both cleared when made.
struct PathPair {
  char folder[MAX_PATH] = {};
  char name[MAX_PATH] = {};
};

// Fills pair.folder with the program's temporary folder and returns it. A stored "TempPath" gets
// the sub-folder, created private when missing; without the setting, or when that folder is
// refused or too long, the system's temporary folder is used. Empty when even that can't be had.
char* GetProgramTempFolder(PathPair& pair);
// The same into `destination` (terminated, at most MAX_PATH bytes); 0 for a null destination, a
// size of 0, no folder at all or a folder that doesn't fit.
BOOL GetProgramTempFolderTo(PathPair& work, char* destination, DWORD size);
// Makes a unique empty file in the program's temporary folder with the first three characters of
// `prefix` (default "QN") and returns its full name (pair.name), empty on failure.
char* MakeTempFileName(PathPair& pair, const char* prefix = nullptr);
// The same into `destination`; 0 for a null destination, a size of 0 or a failure. A name that
// doesn't fit the destination is never handed out cut short: its file is removed and 0 returned.
BOOL MakeTempFileNameTo(PathPair& pair, char* destination, DWORD size, const char* prefix = nullptr);
// 1 when `path` is an existing folder in which a new file can be created.
BOOL IsWritableFolder(const char* path);
// The new position, or -1 when the move failed.
int64_t SetFilePointer64(HANDLE file, int64_t distance, DWORD method);
