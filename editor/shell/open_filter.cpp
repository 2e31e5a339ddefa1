#include "editor/shell/open_filter.h"

#include <cctype>
#include <cstring>

#include "kernel/files.h"
#include "kernel/registry.h"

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
    if (i < offered.size() && !offered[i]) continue;
    const std::string patterns = PatternsOf(types[i].extensions);
    filter.text += types[i].description + "|" + patterns + "|";
    filter.entryTypes.push_back(static_cast<LONG>(i));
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
  return lastLoadDir + (lastLoadDir.find('\\') != std::string::npos ? "\\" : "/");
}

int CompareVersions(const std::string& a, const std::string& b) {
  size_t i = 0, j = 0;
  while (i < a.size() || j < b.size()) {
    unsigned long x = 0, y = 0;
    while (i < a.size() && a[i] != '.') x = x * 10 + static_cast<unsigned long>(std::isdigit(static_cast<unsigned char>(a[i])) ? a[i] - '0' : 0), ++i;
    while (j < b.size() && b[j] != '.') y = y * 10 + static_cast<unsigned long>(std::isdigit(static_cast<unsigned char>(b[j])) ? b[j] - '0' : 0), ++j;
    if (x != y) return x < y ? -1 : 1;
    ++i;
    ++j;
  }
  return 0;
}

namespace {

bool QueryText(HKEY key, const char* name, DWORD limit, std::string& text) {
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

std::vector<std::string> ChosenPaths(const char* answer, size_t size) {
  std::vector<std::string> parts;
  size_t at = 0;
  while (at < size && answer[at]) {
    const size_t length = strnlen(answer + at, size - at);
    parts.emplace_back(answer + at, length);
    at += length + 1;
  }
  if (parts.size() <= 1) return parts;
  std::string folder = parts.front();
  if (folder.back() != '/' && folder.back() != '\\') folder += '/';
  std::vector<std::string> paths;
  for (size_t i = 1; i < parts.size(); ++i) paths.push_back(folder + parts[i]);
  return paths;
}
