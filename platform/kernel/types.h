// Base types of the platform layer: the widths and names the system's code is written against.
#pragma once

#include <cstddef>
#include <cstdint>

// Gives the layer its fixed-width integer names, string and handle types, sentinel values,
// word-packing macros and a few plain structures, so code written for the Windows API compiles on
// a Linux toolchain. Widths are pinned through cstdint because long is 64 bits wide on 64-bit
// Linux, while LONG, ULONG and DWORD must stay 32. WCHAR is a 16-bit char16_t and so differs from
// wchar_t and L"" literals there; TCHAR and the LPTSTR names are plain char.
#define VS_PLATFORM_API __attribute__((visibility("default")))
// The layer's flat functions (the platform's C API: CreateFile, GetProcAddress, ...) have C linkage, so
// that they can also be looked up by name.
#define VS_API extern "C" __attribute__((visibility("default")))
// Entries of a deliverable (module entries, COM entries, exported functions).
#define VS_EXPORT extern "C" __attribute__((visibility("default")))

#define WINAPI
#define CALLBACK
#define STDMETHODCALLTYPE
#define APIENTRY

using BYTE = uint8_t;
using WORD = uint16_t;
using DWORD = uint32_t;
using QWORD = uint64_t;
using UINT = uint32_t;
using ULONG = uint32_t;
using USHORT = uint16_t;
using UCHAR = uint8_t;
using LONG = int32_t;
using INT = int32_t;
using SHORT = int16_t;
using CHAR = char;
using WCHAR = char16_t;
using BOOL = int32_t;
using BOOLEAN = uint8_t;
using FLOAT = float;
using LONGLONG = int64_t;
using ULONGLONG = uint64_t;
using DWORDLONG = uint64_t;
using INT_PTR = intptr_t;
using UINT_PTR = uintptr_t;
using LONG_PTR = intptr_t;
using ULONG_PTR = uintptr_t;
using DWORD_PTR = uintptr_t;
using SIZE_T = size_t;
using SSIZE_T = ptrdiff_t;
using HRESULT = int32_t;
using LPARAM = intptr_t;
using WPARAM = uintptr_t;
using LRESULT = intptr_t;
using ATOM = uint16_t;
using COLORREF = uint32_t;

using PVOID = void*;
using LPVOID = void*;
using LPCVOID = const void*;
using LPSTR = char*;
using LPCSTR = const char*;
using LPWSTR = WCHAR*;
using LPCWSTR = const WCHAR*;
using LPTSTR = char*;
using LPCTSTR = const char*;
using LPBYTE = BYTE*;
using LPDWORD = DWORD*;
using LPLONG = LONG*;
using PBOOL = BOOL*;
using LPBOOL = BOOL*;
using TCHAR = char;

#ifndef TRUE
#define TRUE 1
#endif
#ifndef FALSE
#define FALSE 0
#endif

// Handles are opaque pointer-wide values issued by the layer's handle table.
using HANDLE = void*;
using PHANDLE = HANDLE*;
using LPHANDLE = HANDLE*;
// Declared but never defined here, so HINSTANCE, HWND, HKEY and HRSRC are distinct pointer types
// that cannot be mixed up without a cast, yet each converts to HANDLE implicitly.
struct HINSTANCE__;
using HINSTANCE = HINSTANCE__*;
using HMODULE = HINSTANCE;
struct HWND__;
using HWND = HWND__*;
struct HKEY__;
using HKEY = HKEY__*;
using PHKEY = HKEY*;
struct HRSRC__;
using HRSRC = HRSRC__*;
using HGLOBAL = HANDLE;
using HLOCAL = HANDLE;
using HFILE = int;

// All bits set, not null: a null test does not catch it.
#define INVALID_HANDLE_VALUE (reinterpret_cast<HANDLE>(static_cast<intptr_t>(-1)))
#define INVALID_FILE_SIZE (static_cast<DWORD>(0xFFFFFFFF))
#define INVALID_SET_FILE_POINTER (static_cast<DWORD>(-1))
#define INVALID_FILE_ATTRIBUTES (static_cast<DWORD>(-1))
#define MAX_PATH 260
#define INFINITE 0xFFFFFFFFu

#define LOWORD(l) (static_cast<WORD>(static_cast<DWORD_PTR>(l) & 0xFFFF))
// The mask after the shift drops sign extension and anything above bit 31: 0x12345678 gives
// 0x1234, and -1 gives 0xFFFF.
#define HIWORD(l) (static_cast<WORD>((static_cast<DWORD_PTR>(l) >> 16) & 0xFFFF))
#define LOBYTE(w) (static_cast<BYTE>(static_cast<DWORD_PTR>(w) & 0xFF))
#define HIBYTE(w) (static_cast<BYTE>((static_cast<DWORD_PTR>(w) >> 8) & 0xFF))
#define MAKEWORD(a, b) (static_cast<WORD>((static_cast<BYTE>(a)) | (static_cast<WORD>(static_cast<BYTE>(b)) << 8)))
// The high half is widened to DWORD before the shift, so a set top bit never shifts into a signed
// int. MAKELONG(0x5678, 0x1234) is 0x12345678.
#define MAKELONG(a, b) (static_cast<LONG>((static_cast<WORD>(a)) | (static_cast<DWORD>(static_cast<WORD>(b)) << 16)))

// Two views of the same eight bytes. LowPart comes first, which matches QuadPart on a
// little-endian machine: HighPart 1 with LowPart 0 reads as 4294967296.
union LARGE_INTEGER {
  struct {
    DWORD LowPart;
    LONG HighPart;
  };
  LONGLONG QuadPart;
};
using PLARGE_INTEGER = LARGE_INTEGER*;

union ULARGE_INTEGER {
  struct {
    DWORD LowPart;
    DWORD HighPart;
  };
  ULONGLONG QuadPart;
};
using PULARGE_INTEGER = ULARGE_INTEGER*;

// 100-ns intervals since 1601-01-01 UTC.
struct FILETIME {
  // Two 32-bit halves need only 4-byte alignment, so join them by shifting rather than by casting
  // the address to a 64-bit pointer.
  DWORD dwLowDateTime;
  DWORD dwHighDateTime;
};
using LPFILETIME = FILETIME*;

struct SYSTEMTIME {
  WORD wYear;
  WORD wMonth;
  WORD wDayOfWeek;
  WORD wDay;
  WORD wHour;
  WORD wMinute;
  WORD wSecond;
  WORD wMilliseconds;
};
using LPSYSTEMTIME = SYSTEMTIME*;

struct SECURITY_ATTRIBUTES {
  DWORD nLength;
  LPVOID lpSecurityDescriptor;
  BOOL bInheritHandle;
};
using LPSECURITY_ATTRIBUTES = SECURITY_ATTRIBUTES*;

struct OVERLAPPED;
using LPOVERLAPPED = OVERLAPPED*;
