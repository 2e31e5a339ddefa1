// Known folders, as the desktop's XDG folders.
#pragma once

#include <string>

#include "kernel/types.h"

namespace vs::shell {

enum class KnownFolder {
  Documents,     // XDG documents folder (user-dirs.dirs), else ~/Documents when present, else ~
  AppData,       // $XDG_CONFIG_HOME, else ~/.config
  LocalAppData,  // $XDG_DATA_HOME, else ~/.local/share
  Temporary,     // the per-user private temporary folder
};

// The folder's path without a trailing separator; empty when it cannot be told.
VS_PLATFORM_API std::string KnownFolderPath(KnownFolder folder);

}  // namespace vs::shell

inline constexpr int CSIDL_PERSONAL = 0x0005;
inline constexpr int CSIDL_APPDATA = 0x001A;
inline constexpr int CSIDL_LOCAL_APPDATA = 0x001C;
inline constexpr int CSIDL_FLAG_CREATE = 0x8000;

// `path` holds MAX_PATH bytes. With CSIDL_FLAG_CREATE a missing folder is created. S_OK, or
// E_INVALIDARG for an unknown folder, or the error of creating or fitting it.
VS_API HRESULT SHGetFolderPathA(HWND owner, int folder, HANDLE token, DWORD flags, LPSTR path);
