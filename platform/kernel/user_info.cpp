/*
 * Looks up the effective user in the password database and copies the name out under the
 * caller-supplied size, reporting the needed size when it does not fit.
 */
#include "kernel/user_info.h"

#include <pwd.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "kernel/errors.h"

namespace {

// The account's name; a user the password database does not know is named by its number.
std::string CurrentUserName() {
  const uid_t uid = geteuid();
  long hint = sysconf(_SC_GETPW_R_SIZE_MAX);
  std::vector<char> buffer(hint > 0 ? static_cast<size_t>(hint) : 4096);
  for (;;) {
    passwd entry {};
    passwd* found = nullptr;
    const int rc = getpwuid_r(uid, &entry, buffer.data(), buffer.size(), &found);
    // ERANGE means the entry's strings did not fit. Doubling from 4096 reaches the 1 MiB limit
    // after eight rounds; then the number is used instead.
    if (rc == ERANGE && buffer.size() < (1u << 20)) {
      buffer.resize(buffer.size() * 2);
      continue;
    }
    if (rc == 0 && found && found->pw_name && *found->pw_name) return found->pw_name;
    return std::to_string(uid);
  }
}

}  // namespace

BOOL GetUserNameA(LPSTR buffer, LPDWORD size) {
  if (!size) return vs::kernel::Fail(ERROR_INVALID_PARAMETER, FALSE);
  const std::string name = CurrentUserName();
  const DWORD needed = static_cast<DWORD>(name.size() + 1);
  // A null buffer is a size query and takes the same path as a short one.
  if (!buffer || *size < needed) {
    *size = needed;
    return vs::kernel::Fail(ERROR_INSUFFICIENT_BUFFER, FALSE);
  }
  std::memcpy(buffer, name.c_str(), needed);
  *size = needed;
  return TRUE;
}
