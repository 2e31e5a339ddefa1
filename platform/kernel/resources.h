// Resources of modules: finding, loading and locking them, and string tables.
//
// A module's resources are the block VsRc placed in its "vs_rsrc" section (kernel/resource_format.h).
// They are read from the module's file through its section headers, never from its code, so a
// library loaded normally and one mapped as a data file give the same answers.
#pragma once

#include <span>
#include <string>

#include "kernel/errors.h"
#include "kernel/types.h"

#define MAKEINTRESOURCE(i) (reinterpret_cast<LPSTR>(static_cast<ULONG_PTR>(static_cast<WORD>(i))))
#define MAKEINTRESOURCEA(i) MAKEINTRESOURCE(i)
#define IS_INTRESOURCE(r) ((reinterpret_cast<ULONG_PTR>(r) >> 16) == 0)

#define RT_CURSOR MAKEINTRESOURCE(1)
#define RT_BITMAP MAKEINTRESOURCE(2)
#define RT_ICON MAKEINTRESOURCE(3)
#define RT_MENU MAKEINTRESOURCE(4)
#define RT_DIALOG MAKEINTRESOURCE(5)
#define RT_STRING MAKEINTRESOURCE(6)
#define RT_FONTDIR MAKEINTRESOURCE(7)
#define RT_FONT MAKEINTRESOURCE(8)
#define RT_ACCELERATOR MAKEINTRESOURCE(9)
#define RT_RCDATA MAKEINTRESOURCE(10)
#define RT_MESSAGETABLE MAKEINTRESOURCE(11)
#define RT_GROUP_CURSOR MAKEINTRESOURCE(12)
#define RT_GROUP_ICON MAKEINTRESOURCE(14)
#define RT_VERSION MAKEINTRESOURCE(16)
#define RT_HTML MAKEINTRESOURCE(23)
#define RT_MANIFEST MAKEINTRESOURCE(24)
#define RT_TOOLBAR MAKEINTRESOURCE(241)

#ifndef MAKELANGID
#define MAKELANGID(p, s) (static_cast<WORD>((static_cast<WORD>(s) << 10) | static_cast<WORD>(p)))
#define PRIMARYLANGID(l) (static_cast<WORD>(l) & 0x3FF)
#define SUBLANGID(l) (static_cast<WORD>(l) >> 10)
#endif
#ifndef LANG_NEUTRAL
#define LANG_NEUTRAL 0x00
#endif
#ifndef SUBLANG_NEUTRAL
#define SUBLANG_NEUTRAL 0x00
#endif

VS_API HRSRC FindResource(HMODULE module, LPCSTR name, LPCSTR type);
VS_API HRSRC FindResourceA(HMODULE module, LPCSTR name, LPCSTR type);
// Language 0 takes the neutral resource, else the one of the lowest language; any other language
// must match. Null with ERROR_RESOURCE_TYPE_NOT_FOUND, _NAME_NOT_FOUND, _LANG_NOT_FOUND,
// ERROR_RESOURCE_DATA_NOT_FOUND (no or a damaged resource block) or ERROR_INVALID_HANDLE.
VS_API HRSRC FindResourceEx(HMODULE module, LPCSTR type, LPCSTR name, WORD language);
VS_API HRSRC FindResourceExA(HMODULE module, LPCSTR type, LPCSTR name, WORD language);
// The resource's data, valid for the life of the process; LockResource gives its address.
VS_API HGLOBAL LoadResource(HMODULE module, HRSRC resource);
VS_API LPVOID LockResource(HGLOBAL data);
VS_API DWORD SizeofResource(HMODULE module, HRSRC resource);
// Nothing to release: answers FALSE, as on the platform.
VS_API BOOL FreeResource(HGLOBAL data);
// Copies string `id` (UTF-8) into `buffer`, cut to bufferMax - 1 bytes on a whole character and
// terminated; returns the bytes copied. 0 with ERROR_RESOURCE_NAME_NOT_FOUND for a missing or empty
// string, ERROR_INVALID_PARAMETER for no buffer or bufferMax <= 0.
VS_API int LoadString(HINSTANCE instance, UINT id, LPSTR buffer, int bufferMax);
VS_API int LoadStringA(HINSTANCE instance, UINT id, LPSTR buffer, int bufferMax);

namespace vs::kernel {

// The data of a resource of a module (for the UI layer's menus, dialogs, accelerators and images),
// with FindResourceEx's rules and errors.
VS_PLATFORM_API BOOL FindResourceData(HMODULE module, LPCSTR type, LPCSTR name, WORD language,
                                      std::span<const BYTE>& data);

// The data of a resource of the library file at `path`, without loading it: FindResourceEx's rules,
// and ERROR_BAD_EXE_FORMAT for a file that is not a library or the file's own error.
VS_PLATFORM_API BOOL FindResourceDataInFile(const std::string& path, LPCSTR type, LPCSTR name, WORD language,
                                            std::span<const BYTE>& data);

// LoadString on the library file at `path` (see LoadStringA).
VS_PLATFORM_API int LoadStringFromFile(const std::string& path, UINT id, LPSTR buffer, int bufferMax);

}  // namespace vs::kernel
