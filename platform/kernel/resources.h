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

namespace vs::kernel {

// The data of a resource of the library file at `path`, without loading it. Language 0 takes the
// neutral resource, else the one of the lowest language; another language must match. FALSE with
// ERROR_RESOURCE_TYPE_NOT_FOUND, _NAME_NOT_FOUND, _LANG_NOT_FOUND, ERROR_RESOURCE_DATA_NOT_FOUND (no
// or a damaged resource block), ERROR_BAD_EXE_FORMAT (not a library) or the file's error. The
// data stays valid for the life of the process.
VS_PLATFORM_API BOOL FindResourceDataInFile(const std::string& path, LPCSTR type, LPCSTR name, WORD language,
                                            std::span<const BYTE>& data);

// LoadString on the library file at `path` (see LoadStringA).
VS_PLATFORM_API int LoadStringFromFile(const std::string& path, UINT id, LPSTR buffer, int bufferMax);

}  // namespace vs::kernel
