// The shell link object: a shortcut to a program, saved through IPersistFile as a launcher entry
// (shell/desktop_entry.h). A built-in class: CoCreateInstance(CLSID_ShellLink) makes one.
#pragma once

#include "com/persist.h"

inline constexpr CLSID CLSID_ShellLink = {0x00021401, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
inline constexpr IID IID_IShellLinkA = {0x000214EE, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};

// Texts are the layer's (UTF-8) paths; each is shorter than MAX_PATH (a longer one is refused with E_INVALIDARG and the
// old value stays). A getter copies at most `size` - 1 characters and the terminator.
struct IShellLinkA : IUnknown {
  STDMETHOD(GetPath)(LPSTR file, int size, void* findData, DWORD flags) = 0;
  STDMETHOD(SetPath)(LPCSTR file) = 0;
  STDMETHOD(GetWorkingDirectory)(LPSTR folder, int size) = 0;
  STDMETHOD(SetWorkingDirectory)(LPCSTR folder) = 0;
  STDMETHOD(GetIconLocation)(LPSTR iconFile, int size, int* iconIndex) = 0;
  STDMETHOD(SetIconLocation)(LPCSTR iconFile, int iconIndex) = 0;
};

VS_INTERFACE_IID(IShellLinkA, IID_IShellLinkA);
