// Paths: the layer accepts '\' and '/' as separators everywhere and hands out '/'. Helpers for the
// layer itself, and the platform's folder and path calls.
#pragma once

#include <string>
#include <string_view>

#include "kernel/types.h"

namespace vs::kernel {

inline bool IsPathSeparator(char c) { return c == '/' || c == '\\'; }

// Every '\' becomes '/'.
VS_PLATFORM_API std::string NormalizeSeparators(std::string_view path);
// `folder` and `name` with exactly one '/' between them; either side may be empty.
VS_PLATFORM_API std::string JoinPath(std::string_view folder, std::string_view name);
// The folder part without its trailing separator ("a/b.wav" -> "a", "/x" -> "/", "b.wav" -> "").
VS_PLATFORM_API std::string FolderOf(std::string_view path);
// The last component ("a\\b.wav" -> "b.wav"; "a/" -> "").
VS_PLATFORM_API std::string FileNameOf(std::string_view path);
// The extension of the last component with its dot ("a/b.tar.gz" -> ".gz"; "a.d/b" -> "").
VS_PLATFORM_API std::string ExtensionOf(std::string_view path);
// Absolute form with "." and ".." resolved by name (not through links), relative to the current
// folder; a trailing separator is kept.
VS_PLATFORM_API std::string AbsolutePath(std::string_view path);

// A caller's path as the native one. Null fails with ERROR_INVALID_PARAMETER, an empty path with
// ERROR_PATH_NOT_FOUND, one too long for the system with ERROR_FILENAME_EXCED_RANGE.
bool NativePath(const char* path, std::string& native);
// The error for a failed call on `native`: ENOENT becomes ERROR_PATH_NOT_FOUND when the folder is
// missing too, as the platform tells the two apart.
DWORD PathError(int err, const std::string& native);
DWORD SetLastPathError(int err, const std::string& native);
// Copies `text` into a caller's buffer of `size` characters with the platform's rule: the length
// without the terminator when it fits, else the size needed with the terminator (buffer untouched).
DWORD CopyOut(const std::string& text, char* buffer, DWORD size);

}  // namespace vs::kernel

VS_API BOOL CreateDirectoryA(LPCSTR path, LPSECURITY_ATTRIBUTES security);
VS_API BOOL CreateDirectory(LPCSTR path, LPSECURITY_ATTRIBUTES security);
VS_API BOOL RemoveDirectoryA(LPCSTR path);
VS_API BOOL RemoveDirectory(LPCSTR path);
VS_API DWORD GetCurrentDirectoryA(DWORD size, LPSTR buffer);
VS_API DWORD GetCurrentDirectory(DWORD size, LPSTR buffer);
VS_API BOOL SetCurrentDirectoryA(LPCSTR path);
VS_API BOOL SetCurrentDirectory(LPCSTR path);
VS_API DWORD GetFullPathNameA(LPCSTR name, DWORD size, LPSTR buffer, LPSTR* filePart);
VS_API DWORD GetFullPathName(LPCSTR name, DWORD size, LPSTR buffer, LPSTR* filePart);
// The absolute form of `relative` (which need not exist) in `absolute` of `size` bytes, or, with a
// null `absolute`, in a malloc'd buffer the caller frees; null when it does not fit or is empty.
VS_API char* _fullpath(char* absolute, const char* relative, size_t size);
// The system has no short names: both give the path as it is, once it names something that exists.
VS_API DWORD GetLongPathNameA(LPCSTR shortPath, LPSTR longPath, DWORD size);
VS_API DWORD GetLongPathName(LPCSTR shortPath, LPSTR longPath, DWORD size);
VS_API DWORD GetShortPathNameA(LPCSTR longPath, LPSTR shortPath, DWORD size);
VS_API DWORD GetShortPathName(LPCSTR longPath, LPSTR shortPath, DWORD size);
