// Version information of library files, read from their version resource without running them.
//
// GetFileVersionInfo copies the resource (kernel/resource_format.h, RT_VERSION) into the caller's
// block; VerQueryValue answers "\" (VS_FIXEDFILEINFO), "\VarFileInfo\Translation" (language and code
// page pairs) and "\StringFileInfo\<llllcccc>\<Name>" (UTF-8 text) from that block. Names match
// without regard to case; '/' separates like '\'.
#pragma once

#include "kernel/types.h"

struct VS_FIXEDFILEINFO {
  DWORD dwSignature;  // VS_FFI_SIGNATURE
  DWORD dwStrucVersion;
  DWORD dwFileVersionMS;
  DWORD dwFileVersionLS;
  DWORD dwProductVersionMS;
  DWORD dwProductVersionLS;
  DWORD dwFileFlagsMask;
  DWORD dwFileFlags;
  DWORD dwFileOS;
  DWORD dwFileType;
  DWORD dwFileSubtype;
  DWORD dwFileDateMS;
  DWORD dwFileDateLS;
};
static_assert(sizeof(VS_FIXEDFILEINFO) == 52);

#define VS_FFI_SIGNATURE 0xFEEF04BDu
#define VS_FFI_STRUCVERSION 0x00010000u
#define VS_FFI_FILEFLAGSMASK 0x0000003Fu
#define VS_FF_DEBUG 0x00000001u
#define VS_FF_PRERELEASE 0x00000002u
#define VS_FF_PATCHED 0x00000004u
#define VS_FF_PRIVATEBUILD 0x00000008u
#define VS_FF_INFOINFERRED 0x00000010u
#define VS_FF_SPECIALBUILD 0x00000020u
#define VOS_UNKNOWN 0x00000000u
#define VOS_NT_WINDOWS32 0x00040004u
#define VFT_UNKNOWN 0x00000000u
#define VFT_APP 0x00000001u
#define VFT_DLL 0x00000002u
#define VFT2_UNKNOWN 0x00000000u

// Size of the block GetFileVersionInfo needs; 0 with ERROR_RESOURCE_TYPE_NOT_FOUND when the file has
// no version resource, ERROR_RESOURCE_DATA_NOT_FOUND when it is damaged, or the file's error.
// *handle (optional) is set to 0.
VS_API DWORD GetFileVersionInfoSize(LPCSTR fileName, LPDWORD handle);
VS_API DWORD GetFileVersionInfoSizeA(LPCSTR fileName, LPDWORD handle);
// Copies the version resource into `data`. A block smaller than GetFileVersionInfoSize fails with
// ERROR_INSUFFICIENT_BUFFER instead of being filled with a cut tree.
VS_API BOOL GetFileVersionInfo(LPCSTR fileName, DWORD handle, DWORD length, LPVOID data);
VS_API BOOL GetFileVersionInfoA(LPCSTR fileName, DWORD handle, DWORD length, LPVOID data);
// Points *buffer into `block` at the value `subBlock` names; *length is its size in bytes (texts with
// their NUL). FALSE with ERROR_RESOURCE_NAME_NOT_FOUND for a missing value.
VS_API BOOL VerQueryValue(LPCVOID block, LPCSTR subBlock, LPVOID* buffer, UINT* length);
VS_API BOOL VerQueryValueA(LPCVOID block, LPCSTR subBlock, LPVOID* buffer, UINT* length);
