/*
 * Finds the program's temporary folder and makes unique files in it, tests whether a folder can
 * take new files, and moves 64-bit file positions. The functions that make names resolve the
 * folder afresh on each call into the caller's PathPair, so a change of the setting takes effect
 * with the next call. A path that doesn't fit its destination is refused rather than cut.
 */
#include "common/format/temp_files.h"

#include <cstring>
#include <string>

#include "common/registry/registry_key.h"
#include "kernel/debug.h"
#include "kernel/errors.h"
#include "kernel/files.h"
#include "kernel/handles.h"
#include "kernel/paths.h"
#include "kernel/tempfiles.h"

namespace {

constexpr char kSubFolder[] = "vn5u";
constexpr char kDefaultPrefix[] = "QN";

bool CopyTerminated(const char* text, char* destination, size_t size) {
  const size_t length = std::strlen(text);
  // The terminator needs a byte too, so a text of 5 characters takes a size of at least 6.
  if (length >= size) return false;
  std::memcpy(destination, text, length + 1);
  return true;
}

// The setting's folder with the sub-folder, in the separator style the value uses.
bool SettingFolder(std::string& folder) {
  RegistryKey key;
  char value[MAX_PATH] = {};
  DWORD size = sizeof(value) - 1;
  if (key.Open("Settings") != ERROR_SUCCESS || key.QueryStringRaw("TempPath", value, &size) != ERROR_SUCCESS) {
    return false;
  }
  // Ends the text at the length left in size, clamped to the buffer's last byte, so it is
  // terminated however the value was stored.
  value[size < sizeof(value) ? size : sizeof(value) - 1] = '\0';
  std::string base(value);
  if (base.empty()) return false;
  const char separator = base.find('/') != std::string::npos ? '/' : '\\';
  if (vs::kernel::IsPathSeparator(base.back())) {
    // The trailing separator is kept: "/tmp/" gives "/tmp/vn5u/", while "/tmp" gives "/tmp/vn5u".
    folder = base + kSubFolder + base.back();
  } else {
    folder = base + separator + kSubFolder;
  }
  if (folder.size() >= MAX_PATH) {
    OutputDebugStringA("TempPath is too long for the temporary sub-folder; using the system folder\n");
    return false;
  }
  // Only the name passed to EnsurePrivateFolder loses its trailing separators; the caller still
  // gets the folder in the style of the setting.
  std::string bare = folder;
  while (bare.size() > 1 && vs::kernel::IsPathSeparator(bare.back())) bare.pop_back();
  if (!vs::kernel::EnsurePrivateFolder(bare.c_str())) {
    OutputDebugStringA("The temporary sub-folder of TempPath is refused; using the system folder\n");
    return false;
  }
  return true;
}

}  // namespace

char* GetProgramTempFolder(PathPair& pair) {
  pair.folder[0] = '\0';
  char system[MAX_PATH] = {};
  const DWORD length = GetTempPathA(MAX_PATH, system);
  // GetTempPathA returns 0 on failure and the needed size when the buffer is too small; neither
  // leaves a usable path.
  if (length == 0 || length >= MAX_PATH) system[0] = '\0';
  std::string folder;
  if (SettingFolder(folder)) {
    CopyTerminated(folder.c_str(), pair.folder, MAX_PATH);
  } else {
    CopyTerminated(system, pair.folder, MAX_PATH);
  }
  return pair.folder;
}

BOOL GetProgramTempFolderTo(PathPair& work, char* destination, DWORD size) {
  if (!destination || size == 0) return FALSE;
  GetProgramTempFolder(work);
  if (work.folder[0] == '\0') return FALSE;
  return CopyTerminated(work.folder, destination, size < MAX_PATH ? size : MAX_PATH);
}

char* MakeTempFileName(PathPair& pair, const char* prefix) {
  pair.name[0] = '\0';
  GetProgramTempFolder(pair);
  // Number 0 makes GetTempFileNameA pick a free name and create the file, so a returned name
  // stands for a file that has to be deleted later.
  if (pair.folder[0] == '\0' || GetTempFileNameA(pair.folder, prefix ? prefix : kDefaultPrefix, 0, pair.name) == 0) {
    pair.name[0] = '\0';
  }
  return pair.name;
}

BOOL MakeTempFileNameTo(PathPair& pair, char* destination, DWORD size, const char* prefix) {
  if (!destination || size == 0) return FALSE;
  destination[0] = '\0';
  if (MakeTempFileName(pair, prefix)[0] == '\0') return FALSE;
  if (!CopyTerminated(pair.name, destination, size < MAX_PATH ? size : MAX_PATH)) {
    // The file exists by now and the caller won't learn its name from destination, so it is
    // removed; the error is set after DeleteFileA, which could overwrite it.
    DeleteFileA(pair.name);
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return FALSE;
  }
  return TRUE;
}

BOOL IsWritableFolder(const char* path) {
  if (!path) return FALSE;
  const DWORD attributes = GetFileAttributesA(path);
  if (attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_DIRECTORY)) return FALSE;
  char name[MAX_PATH] = {};
  // Names only carry the low 16 bits of the number.
  for (UINT n = 1; n <= 0xFFFF; ++n) {
    // A number other than 0 only builds the name and creates nothing, so the loop tests for an
    // existing file itself and moves on to the next number.
    if (GetTempFileNameA(path, kDefaultPrefix, n, name) == 0) return FALSE;
    if (GetFileAttributesA(name) != INVALID_FILE_ATTRIBUTES) continue;
    const DWORD error = GetLastError();
    if (error == ERROR_ACCESS_DENIED) return FALSE;
    // CREATE_NEW fails rather than opening a file that appeared since the check, so the
    // DeleteFileA below is reached only for a file made here.
    HANDLE file = CreateFileA(name, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                              CREATE_NEW, FILE_ATTRIBUTE_TEMPORARY | FILE_ATTRIBUTE_HIDDEN, nullptr);
    if (file == INVALID_HANDLE_VALUE) return FALSE;
    CloseHandle(file);
    DeleteFileA(name);
    return TRUE;
  }
  return FALSE;
}

int64_t SetFilePointer64(HANDLE file, int64_t distance, DWORD method) {
  LARGE_INTEGER move;
  move.QuadPart = distance;
  LARGE_INTEGER position;
  position.QuadPart = 0;
  // A distance of 0 from FILE_CURRENT returns the present position without moving.
  if (!SetFilePointerEx(file, move, &position, method)) return -1;
  return position.QuadPart;
}
