/*
 * Decides what the open dialog offers and turns its answer back into paths. BuildOpenFilter joins
 * the type records into one filter string and fills a parallel list that leads from the chosen
 * entry back to its type. The two availability checks probe the registry, the disk and a decoder
 * library, and their results can feed its `offered` list. ChosenPaths handles the other end,
 * splitting the dialog's zero-separated buffer.
 */
#include "editor/shell/open_filter.h"

#include <cctype>
#include <cstring>

#include "kernel/files.h"
#include "kernel/handles.h"
#include "kernel/modules.h"
#include "kernel/registry.h"
#include "kernel/system_info.h"

std::string PatternsOf(const std::string& extensions) {
  std::string patterns = "*.";
  for (char c : extensions) {
    patterns += c;
    if (c == ';') patterns += "*.";
  }
  return patterns;
}

OpenFilter BuildOpenFilter(const std::vector<FileTypeRecord>& types, const std::vector<bool>& offered,
                           const std::string& allSoundFiles, const std::string& allFiles) {
  OpenFilter filter;
  std::string all;
  for (size_t i = 0; i < types.size(); ++i) {
    // A type beyond the end of `offered` counts as offered, so an empty list keeps every type.
    if (i < offered.size() && !offered[i]) continue;
    const std::string patterns = PatternsOf(types[i].extensions);
    filter.text += types[i].description + "|" + patterns + "|";
    // Keeps the index in `types`, not the position in the dialog: with three types and the second
    // left out, entryTypes becomes 0, 2, -1, -1.
    filter.entryTypes.push_back(static_cast<LONG>(i));
    // Without ";*.*" find gives npos and the whole text is kept; "mp3;*" becomes "*.mp3;*.*" and
    // is cut to "*.mp3".
    const std::string sound = patterns.substr(0, patterns.find(";*.*"));
    if (sound.empty()) continue;
    if (!all.empty()) all += ";";
    all += sound;
  }
  filter.text += allSoundFiles + "|" + all + "|";
  filter.text += allFiles + "(*.*)|*.*||";
  filter.entryTypes.push_back(-1);
  filter.entryTypes.push_back(-1);
  return filter;
}

std::string InitialOpenFolder(const std::string& lastLoadDir) {
  if (lastLoadDir.empty()) return {};
  const char last = lastLoadDir.back();
  if (last == '\\' || last == '/') return lastLoadDir;
  // Follows the separator the path already uses: "C:\Audio" gains a backslash, "C:/Audio" a slash.
  return lastLoadDir + (lastLoadDir.find('\\') != std::string::npos ? "\\" : "/");
}

namespace {

bool QueryText(HKEY key, const char* name, DWORD limit, std::string& text) {
  // The extra zero byte lies beyond the size the registry is told, so the text ends even when the
  // stored value has no terminator. A value longer than `limit` makes the query fail.
  std::vector<char> buffer(limit + 1, '\0');
  DWORD size = limit;
  DWORD type = 0;
  if (RegQueryValueExA(key, name, nullptr, &type, reinterpret_cast<LPBYTE>(buffer.data()), &size) != ERROR_SUCCESS) {
    return false;
  }
  if (type != REG_SZ) return false;
  text = buffer.data();
  return true;
}

}  // namespace

bool IcRecorderAvailable() {
  HKEY key = nullptr;
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, "SoftWare\\Keru Corporation\\Parlo Editor", 0, KEY_READ, &key) != ERROR_SUCCESS) {
    return false;
  }
  std::string version, folder;
  const bool values = QueryText(key, "Version", 32, version) && QueryText(key, "AppDir", MAX_PATH, folder);
  RegCloseKey(key);
  if (!values || version.empty() || folder.empty() || CompareVersions(version, "2.2") < 0) return false;
  if (folder.back() != '/' && folder.back() != '\\') folder += '/';
  const DWORD attributes = GetFileAttributesA((folder + "PrlEdit.exe").c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

bool DssDecoderAvailable(const std::string& systemFolder) {
  std::string folder = systemFolder;
  if (folder.empty()) {
    char buffer[MAX_PATH] = {};
    const UINT length = GetSystemDirectoryA(buffer, sizeof(buffer));
    // When the buffer is too small the call returns the size it needs, so a length at or above the
    // buffer's size is a failure too.
    if (length == 0 || length >= sizeof(buffer)) return false;
    folder = buffer;
  }
  if (folder.back() != '/' && folder.back() != '\\') folder += '/';
  const std::string path = folder + "DSSCORE.DLL";
  HANDLE file = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL,
                            nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  CloseHandle(file);
  HMODULE library = LoadLibraryA(path.c_str());
  if (!library) return false;
  using Init = int (*)(int, int*);
  using Close = int (*)();
  const auto init = reinterpret_cast<Init>(reinterpret_cast<void*>(GetProcAddress(library, "DSSInitDecoder")));
  const auto close = reinterpret_cast<Close>(reinterpret_cast<void*>(GetProcAddress(library, "DSSCloseDecoder")));
  int handle = -1;
  if (!init || !close || init(0, &handle) != 0) {
    FreeLibrary(library);
    return false;
  }
  close();
  return true;
}

std::vector<std::string> ChosenPaths(const char* answer, size_t size) {
  std::vector<std::string> parts;
  size_t at = 0;
  while (at < size && answer[at]) {
    // strnlen stops at the end of the buffer, so a last part without its zero is still taken.
    const size_t length = strnlen(answer + at, size - at);
    parts.emplace_back(answer + at, length);
    at += length + 1;
  }
  if (parts.size() <= 1) return parts;
  std::string folder = parts.front();
  if (folder.back() != '/' && folder.back() != '\\') folder += '/';
  std::vector<std::string> paths;
  // "C:/a", "x.wav" and "y.wav" give "C:/a/x.wav" and "C:/a/y.wav".
  for (size_t i = 1; i < parts.size(); ++i) paths.push_back(folder + parts[i]);
  return paths;
}
