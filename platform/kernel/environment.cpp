/*
 * Reads, sets and expands process environment variables through getenv, setenv and unsetenv, with
 * one lock around each of those calls. Lookup copies the value while it holds the lock, since a
 * later setenv may invalidate the pointer getenv gave. An expansion takes the lock anew for each
 * name, so a change by another thread can fall between two of them.
 */
#include "kernel/environment.h"

#include <cstdlib>
#include <cstring>
#include <mutex>
#include <optional>
#include <string>

#include "kernel/errors.h"
#include "kernel/paths.h"

namespace {

// getenv and setenv are not safe against each other; the layer's own calls go through one lock.
std::mutex& EnvironmentLock() {
  static std::mutex lock;
  return lock;
}

std::optional<std::string> Lookup(const std::string& name) {
  std::lock_guard guard(EnvironmentLock());
  const char* value = std::getenv(name.c_str());
  if (!value) return std::nullopt;
  return std::string(value);
}

bool ValidName(LPCSTR name) { return name && *name && !std::strchr(name, '='); }

}  // namespace

DWORD GetEnvironmentVariableA(LPCSTR name, LPSTR buffer, DWORD size) {
  if (!name) return vs::kernel::Fail(ERROR_INVALID_PARAMETER, 0u);
  // SetEnvironmentVariableA refuses an empty name or one with '=', so here such a name counts as
  // not found and not as a bad parameter.
  if (!ValidName(name)) return vs::kernel::Fail(ERROR_ENVVAR_NOT_FOUND, 0u);
  auto value = Lookup(name);
  if (!value) return vs::kernel::Fail(ERROR_ENVVAR_NOT_FOUND, 0u);
  SetLastError(ERROR_SUCCESS);  // tells an empty value from a missing one
  return vs::kernel::CopyOut(*value, buffer, size);
}

DWORD GetEnvironmentVariable(LPCSTR name, LPSTR buffer, DWORD size) { return GetEnvironmentVariableA(name, buffer, size); }

BOOL SetEnvironmentVariableA(LPCSTR name, LPCSTR value) {
  if (!ValidName(name)) return vs::kernel::Fail(ERROR_INVALID_PARAMETER, FALSE);
  std::lock_guard guard(EnvironmentLock());
  const int result = value ? setenv(name, value, 1) : unsetenv(name);
  if (result != 0) return vs::kernel::Fail(vs::kernel::SetLastErrorFromErrno(), FALSE);
  return TRUE;
}

BOOL SetEnvironmentVariable(LPCSTR name, LPCSTR value) { return SetEnvironmentVariableA(name, value); }

DWORD ExpandEnvironmentStringsA(LPCSTR source, LPSTR buffer, DWORD size) {
  if (!source) return vs::kernel::Fail(ERROR_INVALID_PARAMETER, 0u);
  std::string out;
  for (const char* p = source; *p;) {
    // A percent sign that closes an unknown name is consumed with it: with only b set, %a%b% comes
    // out unchanged, because after %a% the rest is b and a lone percent sign.
    const char* close = *p == '%' ? std::strchr(p + 1, '%') : nullptr;
    if (!close) {
      out += *p++;
      continue;
    }
    const std::string name(p + 1, close);
    auto value = name.empty() || name.find('=') != std::string::npos ? std::nullopt : Lookup(name);
    if (value) {
      out += *value;
    } else {
      out.append(p, close + 1);
    }
    p = close + 1;
  }
  if (!buffer) size = 0;
  if (out.size() + 1 <= size) std::memcpy(buffer, out.c_str(), out.size() + 1);
  return static_cast<DWORD>(out.size() + 1);
}

DWORD ExpandEnvironmentStrings(LPCSTR source, LPSTR buffer, DWORD size) {
  return ExpandEnvironmentStringsA(source, buffer, size);
}
