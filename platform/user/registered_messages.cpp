#include "user/registered_messages.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "kernel/byte_reader.h"
#include "kernel/files.h"
#include "kernel/named_name.h"
#include "user/messages.h"

namespace vs::user {

namespace {

constexpr UINT kFirst = 0xC000;
constexpr UINT kCount = 0x4000;
constexpr size_t kMaxName = 255;

std::string Lowered(const char* name) {
  std::string key(name);
  for (char& c : key) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return key;
}

// The file name is a named object's (escaped, per user and per namespace); the file goes in the
// user's runtime folder, or beside the named objects when there is none.
std::string TablePath() {
  kernel::SharedObjectName where;
  if (!kernel::ResolveSharedObjectName("vs.user.registered-window-messages", where)) return {};
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  if (!runtime || *runtime != '/') return where.path;
  return std::string(runtime) + where.path.substr(where.path.rfind('/'));
}

class FileLock {
 public:
  explicit FileLock(int fd) : fd_(fd), locked_(flock(fd, LOCK_EX) == 0) {}
  ~FileLock() {
    if (locked_) flock(fd_, LOCK_UN);
  }
  FileLock(const FileLock&) = delete;
  FileLock& operator=(const FileLock&) = delete;
  bool Locked() const { return locked_; }

 private:
  int fd_;
  bool locked_;
};

bool ReadAll(int fd, std::vector<unsigned char>& out) {
  unsigned char buffer[4096];
  if (lseek(fd, 0, SEEK_SET) != 0) return false;
  for (;;) {
    ssize_t n = read(fd, buffer, sizeof buffer);
    if (n < 0) return false;
    if (n == 0) return true;
    out.insert(out.end(), buffer, buffer + n);
  }
}

}  // namespace

RegisteredMessages& RegisteredMessages::Instance() {
  static RegisteredMessages* table = new RegisteredMessages();
  return *table;
}

// Records: a 16-bit little-endian length, then the lowered name. A record cut short by a killed
// writer ends the table; the next writer appends after the complete ones.
UINT RegisteredMessages::FromSharedTable(const std::string& key) {
  std::string path = TablePath();
  if (path.empty()) return 0;
  vs::kernel::UniqueFd file(open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600));
  struct stat info {};
  if (file.Get() < 0 || fstat(file.Get(), &info) != 0 || !S_ISREG(info.st_mode) || info.st_uid != geteuid()) return 0;
  FileLock lock(file.Get());
  std::vector<unsigned char> data;
  if (!lock.Locked() || !ReadAll(file.Get(), data)) return 0;
  size_t at = 0;
  UINT index = 0;
  const vs::kernel::ByteReader fields(data);
  while (at + 2 <= data.size()) {
    const size_t length = fields.U16At(at);
    if (at + 2 + length > data.size()) break;
    if (length == key.size() && std::memcmp(&data[at + 2], key.data(), length) == 0) return kFirst + index;
    at += 2 + length;
    ++index;
  }
  if (index >= kCount) return 0;
  std::vector<unsigned char> record;
  record.push_back(static_cast<unsigned char>(key.size() & 0xFF));
  record.push_back(static_cast<unsigned char>(key.size() >> 8));
  record.insert(record.end(), key.begin(), key.end());
  if (pwrite(file.Get(), record.data(), record.size(), static_cast<off_t>(at)) != static_cast<ssize_t>(record.size())) {
    return 0;
  }
  return kFirst + index;
}

UINT RegisteredMessages::Register(const char* name) {
  if (!name || !*name || std::strlen(name) > kMaxName) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  std::string key = Lowered(name);
  std::lock_guard guard(mutex_);
  auto it = known_.find(key);
  if (it != known_.end()) return it->second;
  UINT value = FromSharedTable(key);
  if (!value) {
    // Per process: numbers from the top down, so they rarely meet the shared table's.
    if (known_.size() >= kCount) {
      SetLastError(ERROR_NOT_ENOUGH_MEMORY);
      return 0;
    }
    value = kFirst + kCount - 1 - static_cast<UINT>(known_.size());
  }
  known_.emplace(std::move(key), value);
  return value;
}

}  // namespace vs::user

UINT RegisterWindowMessage(LPCSTR name) { return vs::user::RegisteredMessages::Instance().Register(name); }
UINT RegisterWindowMessageA(LPCSTR name) { return RegisterWindowMessage(name); }
