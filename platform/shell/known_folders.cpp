/*
 * Resolves folder kinds to paths from environment variables, the XDG user-dirs file and the home
 * folder, and offers the same lookup through a Windows-style call. KnownFolderPath only computes a
 * path; SHGetFolderPathA maps the numeric id to a kind, checks the length and creates folders on
 * request. Environment values count only when they are absolute.
 */
#include "shell/known_folders.h"

#include <sys/stat.h>

#include <cstdlib>
#include <cstring>
#include <fstream>

#include "kernel/errors.h"
#include "kernel/tempfiles.h"

namespace vs::shell {

namespace {

std::string Home() {
  const char* home = std::getenv("HOME");
  return home && *home == '/' ? home : "";
}

// A relative value is treated as unset. With HOME=/home/u and no XDG_CONFIG_HOME, the result is
// "/home/u/.config"; without a usable home it is empty.
std::string FromEnvironment(const char* name, const char* fallback) {
  if (const char* value = std::getenv(name); value && *value == '/') return value;
  std::string home = Home();
  return home.empty() ? "" : home + "/" + fallback;
}

bool IsFolder(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// XDG_DOCUMENTS_DIR="$HOME/Documents" in user-dirs.dirs: a quoted value, "$HOME/" expanded.
std::string UserDirsDocuments() {
  std::ifstream in(FromEnvironment("XDG_CONFIG_HOME", ".config") + "/user-dirs.dirs");
  std::string line;
  static const std::string kKey = "XDG_DOCUMENTS_DIR=\"";
  while (std::getline(in, line)) {
    if (line.compare(0, kKey.size(), kKey) != 0) continue;
    std::size_t end = line.rfind('"');
    // With no closing quote, rfind lands on the opening one, the last character of kKey, and the
    // line is rejected.
    if (end <= kKey.size() - 1) return {};
    std::string value = line.substr(kKey.size(), end - kKey.size());
    // substr(5) keeps the slash, so "$HOME/Docs" becomes "/home/u" plus "/Docs".
    if (value.compare(0, 6, "$HOME/") == 0) value = Home() + value.substr(5);
    else if (value == "$HOME") value = Home();
    if (!value.empty() && value[0] == '/') return value;
  }
  return {};
}

}  // namespace

// Trailing slashes are trimmed only down to one character, so the root "/" survives.
std::string KnownFolderPath(KnownFolder folder) {
  std::string path;
  switch (folder) {
    case KnownFolder::Documents:
      path = UserDirsDocuments();
      if (path.empty()) {
        std::string home = Home();
        path = IsFolder(home + "/Documents") ? home + "/Documents" : home;
      }
      break;
    case KnownFolder::AppData: path = FromEnvironment("XDG_CONFIG_HOME", ".config"); break;
    case KnownFolder::LocalAppData: path = FromEnvironment("XDG_DATA_HOME", ".local/share"); break;
    case KnownFolder::Temporary: path = vs::kernel::PrivateTempFolder(); break;
  }
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  return path;
}

}  // namespace vs::shell

HRESULT SHGetFolderPathA(HWND, int folder, HANDLE, DWORD, LPSTR path) {
  using vs::shell::KnownFolder;
  if (!path) return E_INVALIDARG;
  // Cleared first, so the failures below leave an empty string in the caller's buffer.
  path[0] = 0;
  KnownFolder which;
  // The low byte holds the folder id and higher bits hold flags: 0x8005 selects 0x05,
  // CSIDL_PERSONAL.
  switch (folder & 0xFF) {
    case CSIDL_PERSONAL: which = KnownFolder::Documents; break;
    case CSIDL_APPDATA: which = KnownFolder::AppData; break;
    case CSIDL_LOCAL_APPDATA: which = KnownFolder::LocalAppData; break;
    default: return E_INVALIDARG;
  }
  std::string result = vs::shell::KnownFolderPath(which);
  if (result.empty()) return E_FAIL;
  if (result.size() >= MAX_PATH) return HRESULT_FROM_WIN32(ERROR_FILENAME_EXCED_RANGE);
  if (folder & CSIDL_FLAG_CREATE) {
    std::string partial;
    // Creates each level in turn: "/home", "/home/u", "/home/u/.config". Starting at 1 skips the
    // root slash, and levels that already exist are accepted through EEXIST.
    for (std::size_t i = 1; i <= result.size(); ++i) {
      if (i == result.size() || result[i] == '/') {
        partial = result.substr(0, i);
        if (::mkdir(partial.c_str(), 0700) != 0 && errno != EEXIST) return HRESULT_FROM_WIN32(vs::kernel::ErrorFromErrno(errno));
      }
    }
  }
  std::memcpy(path, result.c_str(), result.size() + 1);
  return S_OK;
}
