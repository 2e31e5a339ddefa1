/*
 * Marks running work with locked files and clears away what ended work left in the temporary
 * folder. A HeldMark holds its lock from before its file has a name until after the name is
 * removed, so a sweep can tell a live mark from a dead one by trying the lock.
 * SweepTemporaryLeftovers first settles the process marks, then the notes, and collects the text
 * of the other "VN" files; unless another editor runs, it then removes older temporary files those
 * texts don't name, and old "VnW" folders.
 */
#include "common/format/temp_leftovers.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <random>
#include <strings.h>
#include <vector>

#include "common/format/temp_files.h"

namespace {

constexpr char kProcessPrefix[] = "VNP";
constexpr char kNotePrefix[] = "VNT";
// A note holds one path; a journal worth reading for the names it holds is smaller than this.
constexpr off_t kMaxNote = 64 * 1024;
constexpr off_t kMaxNamer = 512 * 1024 * 1024;

// Trims trailing slashes so that folder + "/" + name spells a path the same way for the marks and
// the sweeps; OtherEditorsRunning compares its own mark's path as text.
std::string Folder(const std::string& given) {
  std::string folder = given;
  if (folder.empty()) {
    PathPair pair;
    folder = GetProgramTempFolder(pair);
  }
  while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
  return folder;
}

bool HasPrefix(const std::string& name, const char* prefix) {
  const size_t length = std::char_traits<char>::length(prefix);
  return name.size() >= length && strncasecmp(name.c_str(), prefix, length) == 0;
}

// The name needs more than four characters, so a bare ".tmp" doesn't match.
bool HasTmpSuffix(const std::string& name) { return name.size() > 4 && strcasecmp(name.c_str() + name.size() - 4, ".tmp") == 0; }

bool OwnRegular(const std::string& path, struct stat* out = nullptr) {
  struct stat st {};
  // lstat looks at a link itself, so a symbolic link fails the regular-file test whatever it
  // points to.
  if (lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != geteuid()) return false;
  if (out) *out = st;
  return true;
}

// A locked mark made whole before it is named, so that no sweep ever finds it unheld.
int MakeMark(const std::string& folder, const char* prefix, const std::string& content, std::string* path) {
  // An O_TMPFILE file has no name and vanishes when closed, so a failure before linkat leaves
  // nothing in the folder.
  int fd = ::open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
  if (fd < 0) return -1;
  if (flock(fd, LOCK_EX) != 0 ||
      (!content.empty() && ::write(fd, content.data(), content.size()) != static_cast<ssize_t>(content.size()))) {
    ::close(fd);
    return -1;
  }
  std::random_device seed;
  std::mt19937 random(seed());
  const std::string self = "/proc/self/fd/" + std::to_string(fd);
  for (int attempt = 0; attempt < 100; ++attempt) {
    char name[32];
    // Prefix and five hex digits, such as "VNP0A3F1.TMP"; linkat refuses a name in use with
    // EEXIST, and only then is another number tried.
    std::snprintf(name, sizeof name, "%s%05X.TMP", prefix, static_cast<unsigned>(random() & 0xFFFFF));
    const std::string candidate = folder + "/" + name;
    if (linkat(AT_FDCWD, self.c_str(), AT_FDCWD, candidate.c_str(), AT_SYMLINK_FOLLOW) == 0) {
      *path = candidate;
      return fd;
    }
    if (errno != EEXIST) break;
  }
  ::close(fd);
  return -1;
}

void DropMark(int& fd, std::string& path) {
  if (fd < 0) return;
  // Removed while still held: no sweep can take it for a dead one's first.
  if (!path.empty()) ::unlink(path.c_str());
  ::close(fd);
  // Resetting fd makes a second call do nothing.
  fd = -1;
  path.clear();
}

// Whether a process holds the mark; a mark that cannot be opened counts as held.
bool Held(const std::string& path, int* opened = nullptr) {
  // O_NONBLOCK keeps the open from waiting on a FIFO, and O_NOFOLLOW refuses a link put in the
  // mark's place.
  const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return true;
  if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
    ::close(fd);
    return true;
  }
  // Through opened the caller gets the descriptor with the lock still on it and must close it;
  // until then other sweeps see the mark as held.
  if (opened) *opened = fd;
  else ::close(fd);
  return false;
}

std::string ReadAll(int fd, off_t limit) {
  std::string text;
  char buffer[65536];
  // The limit is tested before each read, so the text may run over it by less than one buffer; a
  // read error ends it like the end of the file.
  for (ssize_t n; static_cast<off_t>(text.size()) < limit && (n = ::read(fd, buffer, sizeof buffer)) > 0;) text.append(buffer, static_cast<size_t>(n));
  return text;
}

// Takes the whole list before anything is deleted from the folder, so removals don't disturb the
// directory scan. A folder that can't be opened gives an empty list.
std::vector<std::string> Names(const std::string& folder) {
  std::vector<std::string> names;
  DIR* dir = ::opendir(folder.c_str());
  if (!dir) return names;
  while (const dirent* entry = ::readdir(dir)) {
    const std::string name = entry->d_name;
    if (name != "." && name != "..") names.push_back(name);
  }
  ::closedir(dir);
  return names;
}

// Removes a burn's folder of rendered tracks when all of it is the user's and older than `before`.
bool RemoveOldFolder(const std::string& path, time_t before) {
  struct stat st {};
  if (lstat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != geteuid() || st.st_mtime >= before) return false;
  const std::vector<std::string> names = Names(path);
  // The entries are all checked before the first is removed, so one newer file, link or subfolder
  // leaves the whole folder as it was.
  for (const std::string& name : names) {
    struct stat file {};
    if (!OwnRegular(path + "/" + name, &file) || file.st_mtime >= before) return false;
  }
  for (const std::string& name : names) ::unlink((path + "/" + name).c_str());
  // rmdir only takes an empty folder, so a file that arrived since the listing makes this false.
  return ::rmdir(path.c_str()) == 0;
}

}  // namespace

// When no mark can be made, fd_ stays negative, Held() is false and the destructor has nothing to
// do.
HeldMark::HeldMark(const char* prefix, const std::string& content) { fd_ = MakeMark(Folder({}), prefix, content, &path_); }

HeldMark::~HeldMark() { DropMark(fd_, path_); }

ProcessMark::ProcessMark() : HeldMark(kProcessPrefix, {}) {}

TemporaryNote::TemporaryNote(const std::string& temporary) : HeldMark(kNotePrefix, temporary) {}

bool OtherEditorsRunning(const ProcessMark& own, const std::string& given) {
  const std::string folder = Folder(given);
  bool running = false;
  for (const std::string& name : Names(folder)) {
    const std::string path = folder + "/" + name;
    // The own mark has to be skipped: flock treats a second open as another holder, so the process
    // would take itself for another editor.
    if (!HasPrefix(name, kProcessPrefix) || !OwnRegular(path) || path == own.Path()) continue;
    int fd = -1;
    if (Held(path, &fd)) {
      running = true;
      continue;
    }
    ::unlink(path.c_str());  // an editor that ended without letting go
    ::close(fd);
  }
  return running;
}

LeftoverSweep SweepTemporaryLeftovers(time_t startedAt, const ProcessMark& own, const std::string& given) {
  LeftoverSweep sweep;
  const std::string folder = Folder(given);
  if (folder.empty()) return sweep;
  sweep.othersRunning = OtherEditorsRunning(own, folder);
  const std::vector<std::string> names = Names(folder);
  std::string namers;
  for (const std::string& name : names) {
    const std::string path = folder + "/" + name;
    // Process marks were dealt with above, and "VnW" folders, which match "VN" because case is
    // ignored, fail the regular-file test.
    if (!HasPrefix(name, "VN") || !OwnRegular(path) || HasPrefix(name, kProcessPrefix)) continue;
    if (HasPrefix(name, kNotePrefix)) {
      int fd = -1;
      if (Held(path, &fd)) continue;
      // The note's temporary file goes only while it still has a name only the program gives.
      const std::string temporary = ReadAll(fd, kMaxNote);
      const size_t slash = temporary.find_last_of('/');
      const std::string base = slash == std::string::npos ? temporary : temporary.substr(slash + 1);
      // An empty note removes no other file, since its base name lacks the "QN" prefix; the note
      // itself goes in either case.
      if (HasPrefix(base, "QN") && HasTmpSuffix(base) && OwnRegular(temporary) && ::unlink(temporary.c_str()) == 0) {
        ++sweep.files;
      }
      ::unlink(path.c_str());
      ::close(fd);
      continue;
    }
    // Journals and the instance store: what they name stays.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) continue;
    namers += ReadAll(fd, kMaxNamer);
    ::close(fd);
  }
  // The files below are judged by name and age, which can't tell a running editor's files from
  // leftovers, so they wait until no other editor runs.
  if (sweep.othersRunning) return sweep;
  for (const std::string& name : names) {
    const std::string path = folder + "/" + name;
    if (HasPrefix(name, "VnW")) {
      if (RemoveOldFolder(path, startedAt)) ++sweep.folders;
      continue;
    }
    if (!HasPrefix(name, "QN") || !HasTmpSuffix(name)) continue;
    struct stat st {};
    // The time has to be strictly earlier: with startedAt 1000, a file of 999 can go and one of
    // 1000 stays. A name occurring anywhere in the collected texts also keeps its file.
    if (!OwnRegular(path, &st) || st.st_mtime >= startedAt || namers.find(name) != std::string::npos) continue;
    if (::unlink(path.c_str()) == 0) ++sweep.files;
  }
  return sweep;
}
