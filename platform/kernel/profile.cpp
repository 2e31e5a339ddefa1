#include "kernel/profile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "kernel/errors.h"
#include "kernel/paths.h"
#include "kernel/system_info.h"

namespace {

struct Entry {
  std::string key;
  std::string value;
};

struct Section {
  std::string name;
  std::vector<Entry> entries;
};

std::string Trim(std::string_view text) {
  const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f'; };
  size_t begin = 0, end = text.size();
  while (begin < end && blank(text[begin])) ++begin;
  while (end > begin && blank(text[end - 1])) --end;
  return std::string(text.substr(begin, end - begin));
}

bool SameName(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

// A caller's file name as a native path: a bare name lies in the Windows folder, as the platform
// looks for it there.
bool ProfilePath(const char* file, std::string& native) {
  if (!vs::kernel::NativePath(file, native)) return false;
  if (native.find('/') == std::string::npos) native = vs::kernel::JoinPath(vs::kernel::WindowsFolder(), native);
  return true;
}

bool ReadProfile(const char* file, std::vector<Section>& sections) {
  std::string native;
  if (!ProfilePath(file, native)) return false;
  std::ifstream in(native, std::ios::binary);
  if (!in) return false;
  std::stringstream whole;
  whole << in.rdbuf();
  std::string text = whole.str();
  if (text.compare(0, 3, "\xEF\xBB\xBF") == 0) text.erase(0, 3);
  std::istringstream lines(text);
  std::string line;
  while (std::getline(lines, line)) {
    const std::string trimmed = Trim(line);
    if (trimmed.empty() || trimmed[0] == ';') continue;
    if (trimmed[0] == '[') {
      const size_t close = trimmed.find(']');
      sections.push_back({Trim(std::string_view(trimmed).substr(1, close == std::string::npos ? std::string::npos : close - 1)), {}});
      continue;
    }
    // Lines before the first section belong to none.
    if (sections.empty()) continue;
    const size_t equals = trimmed.find('=');
    Entry entry;
    entry.key = Trim(std::string_view(trimmed).substr(0, equals));
    if (equals != std::string::npos) {
      entry.value = Trim(std::string_view(trimmed).substr(equals + 1));
      if (entry.value.size() >= 2 && (entry.value.front() == '"' || entry.value.front() == '\'') &&
          entry.value.back() == entry.value.front()) {
        entry.value = entry.value.substr(1, entry.value.size() - 2);
      }
    }
    sections.back().entries.push_back(std::move(entry));
  }
  return true;
}

// The length of `text` cut to at most `limit` bytes on a whole UTF-8 character.
size_t CutLength(const std::string& text, size_t limit) {
  size_t n = std::min(text.size(), limit);
  while (n > 0 && n < text.size() && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80) --n;
  return n;
}

DWORD CopyValue(const std::string& value, char* buffer, DWORD size) {
  const size_t n = CutLength(value, size - 1);
  std::memcpy(buffer, value.data(), n);
  buffer[n] = '\0';
  return static_cast<DWORD>(n);
}

// Names each ended by a NUL, then a second NUL; a list that does not fit is cut on a name.
DWORD CopyList(const std::vector<std::string>& names, char* buffer, DWORD size) {
  if (size < 2) {
    if (size == 1) buffer[0] = '\0';
    return 0;
  }
  size_t at = 0;
  for (const auto& name : names) {
    if (at + name.size() + 1 > size - 1) {
      // The part that fits, as the platform does, then the list's end.
      const size_t n = CutLength(name, size - 2 - at);
      std::memcpy(buffer + at, name.data(), n);
      at += n;
      buffer[at] = '\0';
      buffer[at + 1] = '\0';
      return size - 2;
    }
    std::memcpy(buffer + at, name.c_str(), name.size() + 1);
    at += name.size() + 1;
  }
  buffer[at] = '\0';
  return static_cast<DWORD>(at);
}

}  // namespace

DWORD GetPrivateProfileStringA(LPCSTR section, LPCSTR key, LPCSTR defaultValue, LPSTR buffer, DWORD size, LPCSTR file) {
  if (!buffer || size == 0) return vs::kernel::Fail<DWORD>(ERROR_INVALID_PARAMETER, 0);
  std::vector<Section> sections;
  const bool read = file && ReadProfile(file, sections);
  if (!section) {
    std::vector<std::string> names;
    for (const auto& s : sections) names.push_back(s.name);
    return CopyList(names, buffer, size);
  }
  const Section* found = nullptr;
  for (const auto& s : sections) {
    if (SameName(s.name, section)) {
      found = &s;
      break;
    }
  }
  if (!key) {
    std::vector<std::string> keys;
    if (found) {
      for (const auto& e : found->entries) keys.push_back(e.key);
    }
    return CopyList(keys, buffer, size);
  }
  if (found) {
    for (const auto& e : found->entries) {
      if (SameName(e.key, key)) return CopyValue(e.value, buffer, size);
    }
  }
  SetLastError(read ? ERROR_SUCCESS : ERROR_FILE_NOT_FOUND);
  std::string fallback = defaultValue ? defaultValue : "";
  while (!fallback.empty() && fallback.back() == ' ') fallback.pop_back();
  return CopyValue(fallback, buffer, size);
}

DWORD GetPrivateProfileString(LPCSTR section, LPCSTR key, LPCSTR defaultValue, LPSTR buffer, DWORD size, LPCSTR file) {
  return GetPrivateProfileStringA(section, key, defaultValue, buffer, size, file);
}

UINT GetPrivateProfileIntA(LPCSTR section, LPCSTR key, INT defaultValue, LPCSTR file) {
  if (!section || !key) return static_cast<UINT>(defaultValue);
  // A value the default can't be confused with: keys are never this long.
  constexpr char kMissing[] = "\x01missing\x01";
  char text[1024];
  GetPrivateProfileStringA(section, key, kMissing, text, sizeof text, file);
  if (std::strcmp(text, kMissing) == 0) return static_cast<UINT>(defaultValue);
  return static_cast<UINT>(std::atoi(text));
}

namespace {

// The name of a "[name]" line, or false.
bool SectionLine(const std::string& line, std::string& name) {
  const std::string trimmed = Trim(line);
  if (trimmed.empty() || trimmed[0] != '[') return false;
  const size_t close = trimmed.find(']');
  name = Trim(std::string_view(trimmed).substr(1, close == std::string::npos ? std::string::npos : close - 1));
  return true;
}

// The key of a "key=value" line (comments and blank lines have none).
bool KeyLine(const std::string& line, std::string& key) {
  const std::string trimmed = Trim(line);
  if (trimmed.empty() || trimmed[0] == ';' || trimmed[0] == '[') return false;
  key = Trim(std::string_view(trimmed).substr(0, trimmed.find('=')));
  return true;
}

// The file's lines without their ends; a missing file has none.
bool ReadLines(const std::string& native, std::vector<std::string>& lines, bool& bom) {
  std::ifstream in(native, std::ios::binary);
  if (!in) return errno == ENOENT;
  std::stringstream whole;
  whole << in.rdbuf();
  std::string text = whole.str();
  bom = text.compare(0, 3, "\xEF\xBB\xBF") == 0;
  if (bom) text.erase(0, 3);
  std::istringstream stream(text);
  std::string line;
  while (std::getline(stream, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(std::move(line));
  }
  return true;
}

void Edit(std::vector<std::string>& lines, const char* section, const char* key, const char* value) {
  // The section's first line and the end of its lines.
  size_t begin = lines.size(), end = lines.size();
  for (size_t i = 0; i < lines.size(); ++i) {
    std::string name;
    if (!SectionLine(lines[i], name)) continue;
    if (begin == lines.size()) {
      if (SameName(name, section)) begin = i;
    } else {
      end = i;
      break;
    }
  }
  if (!key) {
    if (begin < lines.size()) lines.erase(lines.begin() + static_cast<ptrdiff_t>(begin), lines.begin() + static_cast<ptrdiff_t>(end));
    return;
  }
  if (begin == lines.size()) {
    if (!value) return;
    lines.push_back(std::string("[") + section + "]");
    lines.push_back(std::string(key) + "=" + value);
    return;
  }
  for (size_t i = begin + 1; i < end; ++i) {
    std::string name;
    if (!KeyLine(lines[i], name) || !SameName(name, key)) continue;
    if (value) {
      lines[i] = std::string(key) + "=" + value;
    } else {
      lines.erase(lines.begin() + static_cast<ptrdiff_t>(i));
    }
    return;
  }
  if (!value) return;
  // After the section's last line that is not blank.
  size_t at = end;
  while (at > begin + 1 && Trim(lines[at - 1]).empty()) --at;
  lines.insert(lines.begin() + static_cast<ptrdiff_t>(at), std::string(key) + "=" + value);
}

BOOL FailWith(DWORD error) {
  SetLastError(error);
  return FALSE;
}

}  // namespace

BOOL WritePrivateProfileStringA(LPCSTR section, LPCSTR key, LPCSTR value, LPCSTR file) {
  if (!section || !file) return FailWith(ERROR_INVALID_PARAMETER);
  std::string native;
  if (!ProfilePath(file, native)) return FailWith(ERROR_PATH_NOT_FOUND);
  struct stat info {};
  const bool exists = lstat(native.c_str(), &info) == 0;
  if (exists && !S_ISREG(info.st_mode)) return FailWith(ERROR_ACCESS_DENIED);
  std::vector<std::string> lines;
  bool bom = false;
  if (!ReadLines(native, lines, bom)) return FailWith(ERROR_ACCESS_DENIED);
  Edit(lines, section, key, value);
  std::string text = bom ? "\xEF\xBB\xBF" : "";
  for (const auto& line : lines) text += line + "\r\n";

  const size_t slash = native.find_last_of('/');
  std::string temporary = (slash == std::string::npos ? std::string() : native.substr(0, slash + 1)) + ".ini.XXXXXX";
  const int fd = mkstemp(temporary.data());
  if (fd < 0) return FailWith(errno == ENOENT ? ERROR_PATH_NOT_FOUND : ERROR_ACCESS_DENIED);
  // The old file's permissions; a new file is the owner's to write and everyone's to read. (The
  // process's umask cannot be read without changing it, which would race with other threads.)
  fchmod(fd, exists ? (info.st_mode & 07777) : 0644);
  size_t done = 0;
  bool ok = true;
  while (ok && done < text.size()) {
    const ssize_t n = write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    ok = n > 0;
    if (ok) done += static_cast<size_t>(n);
  }
  // No flush to the disk: the call promises the next read the value, not its lasting a power cut,
  // and a burst of writes (a settings file is written a key at a time) would wait for the disk at
  // every key. A file renamed over an older one reaches the disk before the rename does on the
  // file systems we run on (ext4's replace-by-rename rule), so after a crash either file is whole.
  ok = close(fd) == 0 && ok;
  if (!ok || rename(temporary.c_str(), native.c_str()) != 0) {
    const DWORD error = errno == ENOSPC ? ERROR_DISK_FULL : ERROR_WRITE_FAULT;
    unlink(temporary.c_str());
    return FailWith(error);
  }
  return TRUE;
}
