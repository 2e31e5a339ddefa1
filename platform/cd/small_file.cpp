/*
 * Opens the path without blocking and checks type and size on the open descriptor rather than the
 * name, so a file swapped in between cannot pass. It then reads to the end, and on every refusal
 * `bytes` is left empty and `why` set.
 */
#include "cd/small_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace vs::cd {

SmallFile ReadSmallFile(const std::string& path, size_t limit, std::string& bytes, std::string& why) {
  bytes.clear();
  // Without O_NONBLOCK the open of a FIFO would wait for a writer before it could be refused.
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  // `why` is set for a missing file too; the returned value alone separates missing from refused.
  if (fd < 0) {
    why = "cannot be opened";
    return errno == ENOENT || errno == ENOTDIR ? SmallFile::kMissing : SmallFile::kRefused;
  }
  struct Closer {
    int fd;
    ~Closer() { ::close(fd); }
  } closer{fd};
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    why = "is not a file";
    return SmallFile::kRefused;
  }
  if (static_cast<unsigned long long>(st.st_size) > limit) {
    why = "is too large";
    return SmallFile::kRefused;
  }
  // One byte beyond the limit shows growth during the read: with a limit of 100, a 101st byte
  // makes `have` 101.
  bytes.resize(limit + 1);
  size_t have = 0;
  while (have < bytes.size()) {
    const ssize_t n = ::read(fd, bytes.data() + have, bytes.size() - have);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      bytes.clear();
      why = "cannot be read";
      return SmallFile::kRefused;
    }
    if (n == 0) break;
    have += static_cast<size_t>(n);
  }
  if (have > limit) {
    bytes.clear();
    why = "is too large";
    return SmallFile::kRefused;
  }
  bytes.resize(have);
  return SmallFile::kRead;
}

}  // namespace vs::cd
