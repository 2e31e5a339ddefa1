#include "editor/tools/cd/cd_temp_folder.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <system_error>
#include <thread>

#include "common/format/temp_files.h"
#include "kernel/errors.h"

namespace {

HRESULT FromErrno(int error) { return HRESULT_FROM_WIN32(vs::kernel::ErrorFromErrno(error ? error : EIO)); }

bool IsRegularFile(const std::string& path) {
  struct stat info {};
  return ::lstat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

}  // namespace

HRESULT CdTempFolder::Create() {
  Remove();
  PathPair pair;
  std::string base = GetProgramTempFolder(pair);
  if (base.empty()) return FromErrno(ENOENT);
  if (base.back() != '/') base += '/';
  std::string pattern = base + "VnWXXXXXX";
  // mkdtemp makes the folder itself, mode 0700, and fails rather than take an existing name.
  if (!::mkdtemp(pattern.data())) return FromErrno(errno);
  path_ = pattern + "/";
  return S_OK;
}

std::string CdTempFolder::TrackPath(int number) const {
  char name[32];
  std::snprintf(name, sizeof name, "VnW%04d.wav", number);
  return path_ + name;
}

HRESULT CdTempFolder::CreateTrackFile(int number, std::string* path) {
  if (!Made()) return E_UNEXPECTED;
  const std::string name = TrackPath(number);
  const int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return FromErrno(errno);
  ::close(fd);
  files_.push_back(name);
  if (path) *path = name;
  return S_OK;
}

bool CdTempFolder::AdoptRenderedTracks(int count) {
  if (!Made() || count <= 0) return false;
  // Whatever the filter wrote is the job's: the folder is the job's alone.
  bool whole = true;
  for (int n = 1; n <= count; ++n) {
    const std::string name = TrackPath(n);
    if (IsRegularFile(name)) {
      files_.push_back(name);
    } else {
      whole = false;
    }
  }
  for (int n = count + 1; IsRegularFile(TrackPath(n)); ++n) {
    files_.push_back(TrackPath(n));
    whole = false;
  }
  return whole;
}

namespace {

void RemoveFolder(const std::string& path, const std::vector<std::string>& files) {
  for (const std::string& name : files) ::unlink(name.c_str());
  // What else lies in the folder the job's writers left there (a writer's temporary name after a
  // failed run): nobody else can write into it. Links are removed, never followed.
  if (DIR* folder = ::opendir(path.c_str())) {
    while (const dirent* entry = ::readdir(folder)) {
      const std::string name = entry->d_name;
      if (name != "." && name != "..") ::unlinkat(::dirfd(folder), name.c_str(), 0);
    }
    ::closedir(folder);
  }
  ::rmdir(path.c_str());
}

// Removals still running; the process waits for them as it ends.
class Removals {
 public:
  ~Removals() { Wait(); }
  void Start(const std::string& path, const std::vector<std::string>& files) {
    std::lock_guard guard(lock_);
    try {
      threads_.emplace_back([path, files] { RemoveFolder(path, files); });
    } catch (const std::system_error&) {
      RemoveFolder(path, files);
    }
  }
  void Wait() {
    std::vector<std::thread> running;
    {
      std::lock_guard guard(lock_);
      running.swap(threads_);
    }
    for (std::thread& thread : running) thread.join();
  }

 private:
  std::mutex lock_;
  std::vector<std::thread> threads_;
};

Removals& Pending() {
  static Removals removals;
  return removals;
}

}  // namespace

void CdTempFolder::Remove() {
  if (path_.empty()) return;
  // Freeing minutes of audio can take the disk a while: the window goes on handling its messages.
  Pending().Start(path_, files_);
  path_.clear();
  files_.clear();
}

void CdTempFolder::WaitForRemovals() { Pending().Wait(); }
