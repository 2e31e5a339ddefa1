#include "shell/runtime_folder.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>

#include "kernel/tempfiles.h"

namespace vs::shell {

std::string UserRuntimeFolder() {
  if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime && runtime[0] == '/') {
    struct stat st {};
    // The test harness names a folder it has not made yet; create it private like the session's own.
    if (::lstat(runtime, &st) != 0) vs::kernel::EnsurePrivateFolder(runtime);
    if (::lstat(runtime, &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::geteuid() &&
        (st.st_mode & 077) == 0)
      return runtime;
  }
  return vs::kernel::PrivateTempFolder();
}

}  // namespace vs::shell
