/*
 * Implements the kit's smaller exported helpers: description files of "name = value" lines, a
 * numbered call log, folder walks, waits and console signals. Description reads scan the caller's
 * FILE from its start and writes append at its end, so neither depends on the file position. The
 * log's switch, path and counter live in one locked object that PzLogSwitch sets and PzLogLine
 * uses. Console signals are taken by a single watcher thread, which starts with the first handler
 * installed and runs until the process ends.
 */
#include "cd/pz_kit.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <sys/signalfd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <map>
#include <thread>

#include "kernel/debug.h"
#include "kernel/tempfiles.h"
#include "user/messages.h"

namespace {

// `out` must have room for kPzMaxText bytes. The limit includes the terminating zero, so a text of
// kPzMaxText characters is refused and one character less fits; nothing is written on refusal.
bool CopyBounded(char* out, const std::string& text) {
  if (text.size() >= static_cast<size_t>(kPzMaxText)) return false;
  std::memcpy(out, text.c_str(), text.size() + 1);
  return true;
}

std::string Trim(const std::string& s) {
  size_t b = s.find_first_not_of(" \t\r\n");
  if (b == std::string::npos) return {};
  size_t e = s.find_last_not_of(" \t\r\n");
  return s.substr(b, e - b + 1);
}

// Walks the "name = value" lines from the file's start, each cut to 4096 bytes; `take` returns false
// to stop.
template <class Take>
bool ForEachLine(FILE* file, Take&& take) {
  if (std::fseek(file, 0, SEEK_SET) != 0) return false;
  std::string line;
  int c = 0;
  for (;;) {
    line.clear();
    // Characters past 4096 are read and dropped, so the rest of a long line is not taken for a
    // line of its own.
    while ((c = std::fgetc(file)) != EOF && c != '\n') {
      if (line.size() < 4096) line.push_back(static_cast<char>(c));
    }
    if (line.empty() && c == EOF) return true;
    size_t eq = line.find('=');
    // The first '=' splits the line, so "a = b=c" gives "a" and "b=c". A '#' counts only in the
    // first column. Trim also removes the '\r' left over from the CRLF that WriteLine writes.
    // Lines without '=' are skipped, which covers the empty line before line[0] is looked at.
    if (eq != std::string::npos && line[0] != '#' && !take(Trim(line.substr(0, eq)), Trim(line.substr(eq + 1)))) {
      return true;
    }
    // A last line without a newline has been handed over by now. False is returned only for a
    // failed seek; a stop by `take` is a normal end.
    if (c == EOF) return true;
  }
}

// Finds the first line of `name`.
bool FindValue(FILE* file, const char* name, std::string& value) {
  const std::string wanted = Trim(name);
  bool found = false;
  ForEachLine(file, [&](const std::string& key, const std::string& v) {
    if (key != wanted) return true;
    value = v;
    found = true;
    return false;
  });
  return found;
}

int32_t WriteLine(FILE* file, const char* name, const std::string& value) {
  if (!file || !name || !*name) return PZ_PARAMETER_ERROR;
  // Besides appending, the seek is what C requires between reading and writing on the same FILE,
  // so callers may mix the PzDescrRead and PzDescrWrite calls.
  if (std::fseek(file, 0, SEEK_END) != 0) return PZ_INTERNAL_ERROR;
  if (std::fprintf(file, "%s = %s\r\n", name, value.c_str()) < 0) return PZ_INTERNAL_ERROR;
  return PZ_OK;
}

// Appends to a log file: created 0600, never through a symbolic link.
bool AppendToLog(const std::string& path, const std::string& text) {
  int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  const char* p = text.data();
  size_t left = text.size();
  // A write may take only part of the text, so the rest is sent until none is left. An interrupted
  // write is repeated; any other failure leaves a partial line and returns false.
  while (left > 0) {
    ssize_t n = ::write(fd, p, left);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    p += n;
    left -= static_cast<size_t>(n);
  }
  ::close(fd);
  return left == 0;
}

// State shared by PzLogSwitch and PzLogLine, read and changed only under `lock`. `path` has
// meaning only while `on` is set.
struct CallLog {
  std::mutex lock;
  bool on = false;
  std::string path;
  uint32_t sequence = 0;
};

CallLog& Log() {
  static CallLog log;
  return log;
}

std::string DefaultLogPath() {
  char folder[MAX_PATH + 1] = {};
  DWORD n = GetTempPathA(sizeof folder, folder);
  // A result of 0 means failure and one of at least the buffer size means the path did not fit;
  // both fall back to /tmp/.
  std::string path = (n > 0 && n < sizeof folder) ? std::string(folder, n) : std::string("/tmp/");
  if (path.back() != '/') path.push_back('/');
  return path + "pzkit.log";
}

// Reports a folder before its contents and skips symbolic links, so the walk does not leave the
// tree through one. `stopped` tells the levels above that the visitor ended the walk, which is not
// an error. A subfolder that cannot be opened ends the whole walk with its error code.
int32_t WalkOne(const std::string& folder, PzWalkVisit visit, void* context, int32_t flags, int depth,
                bool& stopped) {
  int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return errno == ENOENT || errno == ENOTDIR || errno == ELOOP ? PZ_FILE_NOT_FOUND : PZ_INTERNAL_ERROR;
  // On success the stream owns the descriptor, so closedir closes it; only the failure path closes
  // it by hand. Until then `fd` also serves fstatat, which looks entries up relative to the open
  // folder.
  DIR* dir = ::fdopendir(fd);
  if (!dir) {
    ::close(fd);
    return PZ_INTERNAL_ERROR;
  }
  int32_t result = PZ_OK;
  while (dirent* entry = ::readdir(dir)) {
    if (!std::strcmp(entry->d_name, ".") || !std::strcmp(entry->d_name, "..")) continue;
    struct stat st {};
    if (::fstatat(fd, entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0 || S_ISLNK(st.st_mode)) continue;
    std::string path = folder + (folder.back() == '/' ? "" : "/") + entry->d_name;
    bool isFolder = S_ISDIR(st.st_mode);
    if (visit(context, path.c_str(), isFolder ? 1 : 0) != 0) {
      stopped = true;
      break;
    }
    // Depth is bounded so that a bind-mount loop cannot recurse without end.
    if (isFolder && (flags & PZ_WALK_RECURSE) && depth < 64) {
      result = WalkOne(path, visit, context, flags, depth + 1, stopped);
      if (stopped || result != PZ_OK) break;
    }
  }
  ::closedir(dir);
  return result;
}

// The watcher of PzSetConsoleHandler: reads SIGINT and SIGTERM from a signalfd on its own thread, so
// the caller's function never runs inside a signal handler.
class ConsoleWatcher {
 public:
  static ConsoleWatcher& Get() {
    static ConsoleWatcher watcher;
    return watcher;
  }

  int32_t Install(PzConsoleHandler handler) {
    std::lock_guard<std::mutex> guard(lock_);
    handler_.store(handler);
    // The thread is started once and afterwards only the handler is swapped. A null handler leaves
    // a running thread in place, which goes on taking the signals and drops them.
    if (thread_.joinable() || !handler) return PZ_OK;
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGTERM);
    // The signals must be blocked before the signalfd is of use, otherwise their default action
    // ends the process. The mask holds for the calling thread and those it starts later, the
    // watcher included, so the first handler belongs before the program's other threads.
    if (pthread_sigmask(SIG_BLOCK, &set, nullptr) != 0) return PZ_INTERNAL_ERROR;
    signals_ = ::signalfd(-1, &set, SFD_CLOEXEC);
    stop_ = ::eventfd(0, EFD_CLOEXEC);
    if (signals_ < 0 || stop_ < 0) return PZ_INTERNAL_ERROR;
    thread_ = std::thread([this] { Run(); });
    return PZ_OK;
  }

  ~ConsoleWatcher() {
    if (thread_.joinable()) {
      uint64_t one = 1;
      (void)!::write(stop_, &one, sizeof one);
      thread_.join();
    }
    if (signals_ >= 0) ::close(signals_);
    if (stop_ >= 0) ::close(stop_);
  }

 private:
  void Run() {
    pollfd fds[2] = {{signals_, POLLIN, 0}, {stop_, POLLIN, 0}};
    for (;;) {
      if (::poll(fds, 2, -1) < 0) {
        if (errno == EINTR) continue;
        return;
      }
      // The stop event is checked first, so signals still pending at shutdown are not delivered.
      if (fds[1].revents) return;
      signalfd_siginfo info {};
      if (::read(signals_, &info, sizeof info) != sizeof info) continue;
      // The handler gets 0 for SIGINT and 2 for SIGTERM. It is loaded anew for each signal, so a
      // swap by Install takes effect at once.
      int32_t event = info.ssi_signo == SIGINT ? 0 : 2;
      if (PzConsoleHandler handler = handler_.load()) handler(event);
    }
  }

  std::mutex lock_;
  std::atomic<PzConsoleHandler> handler_{nullptr};
  std::thread thread_;
  int signals_ = -1;
  int stop_ = -1;
};

}  // namespace

namespace vs::cd::kit {

// Collects names until `most` different ones are held; repeated names do not use up the limit.
// Reaching it still returns true, so a true result does not mean the file was read to its end.
bool DescriptionValues(FILE* file, std::map<std::string, std::string>& values, size_t most) {
  values.clear();
  return ForEachLine(file, [&](const std::string& key, const std::string& value) {
    values.emplace(key, value);  // the first line of a name counts
    return values.size() < most;
  });
}

}  // namespace vs::cd::kit

VS_API int32_t PzPartFileName(char* out, const char* text, int32_t number, int32_t part) {
  if (!out || !text || part < 1 || part > 26 || number < 0 || number > 99) return PZ_PARAMETER_ERROR;
  // Room for exactly two digits, one letter and the zero, which the range checks guarantee.
  // "track" with number 7 and part 3 becomes "track07c".
  char tail[4];
  std::snprintf(tail, sizeof tail, "%02d%c", number, 'a' + part - 1);
  return CopyBounded(out, std::string(text) + tail) ? PZ_OK : PZ_PARAMETER_ERROR;
}

VS_API int32_t PzDescrWriteText(FILE* file, const char* name, const char* value) {
  // A line break inside the value would end the line early and let the rest be read as another
  // entry.
  if (!value || std::strpbrk(value, "\r\n")) return PZ_PARAMETER_ERROR;
  return WriteLine(file, name, value);
}

VS_API int32_t PzDescrWriteDecimal(FILE* file, const char* name, int32_t value) {
  return WriteLine(file, name, std::to_string(value));
}

VS_API int32_t PzDescrWriteHex(FILE* file, const char* name, uint32_t value) {
  char text[16];
  // Always eight digits, so 255 is written as 0x000000FF; PzDescrReadNumber recognises the prefix.
  std::snprintf(text, sizeof text, "0x%08X", value);
  return WriteLine(file, name, text);
}

VS_API int32_t PzDescrReadText(FILE* file, const char* name, char* value) {
  if (!file || !name || !value) return PZ_PARAMETER_ERROR;
  std::string found;
  if (!FindValue(file, name, found)) return PZ_FILE_NOT_FOUND;
  // A value that is too long is cut to fit the caller's kPzMaxText bytes and still returns PZ_OK.
  found.resize(std::min(found.size(), static_cast<size_t>(kPzMaxText - 1)));
  std::memcpy(value, found.c_str(), found.size() + 1);
  return PZ_OK;
}

VS_API int32_t PzDescrReadNumber(FILE* file, const char* name, int32_t* value) {
  if (!file || !name || !value) return PZ_PARAMETER_ERROR;
  std::string found;
  if (!FindValue(file, name, found)) return PZ_FILE_NOT_FOUND;
  bool hex = found.size() > 2 && found[0] == '0' && (found[1] == 'x' || found[1] == 'X');
  const char* begin = found.c_str() + (hex ? 2 : 0);
  // strtoll skips leading blanks, so without this test "0x 12" would pass as 0x12. An empty value
  // is refused here too.
  if (!*begin || std::isspace(static_cast<unsigned char>(*begin))) return PZ_PARAMETER_ERROR;
  char* end = nullptr;
  errno = 0;
  long long n = std::strtoll(begin, &end, hex ? 16 : 10);
  if (errno != 0 || *end != '\0') return PZ_PARAMETER_ERROR;
  // Hex covers the unsigned 32-bit range and decimal the signed one: "0xFFFFFFFF" is stored as -1,
  // while "4294967295" is refused. Decimal uses base 10 throughout, so "010" is ten.
  if (hex ? (n < 0 || n > 0xFFFFFFFFll) : (n < INT32_MIN || n > INT32_MAX)) return PZ_PARAMETER_ERROR;
  *value = static_cast<int32_t>(static_cast<uint32_t>(n));
  return PZ_OK;
}

VS_API int32_t PzDescrWriteHeader(FILE* file) {
  if (!file) return PZ_PARAMETER_ERROR;
  if (std::fseek(file, 0, SEEK_END) != 0) return PZ_INTERNAL_ERROR;
  // The leading '#' makes ForEachLine pass over this title, so only the format line below is seen
  // as an entry.
  if (std::fputs("# disc image description\r\n", file) < 0) return PZ_INTERNAL_ERROR;
  return WriteLine(file, "format", "1");
}

VS_API int32_t PzWindowsVersion(int32_t* code, char* name) {
  if (!code) return PZ_PARAMETER_ERROR;
  *code = kPzWindowsVersion;
  // The caller's buffer needs at least 20 bytes, including the zero.
  if (name) std::strcpy(name, "Windows XP or later");
  return PZ_OK;
}

VS_API int32_t PzFileCheck(const char* path) {
  if (!path || !*path) return PZ_PARAMETER_ERROR;
  struct stat st {};
  if (::stat(path, &st) != 0) return errno == ENOENT || errno == ENOTDIR ? PZ_FILE_NOT_FOUND : PZ_PARAMETER_ERROR;
  if (!S_ISREG(st.st_mode) || st.st_size == 0) return PZ_PARAMETER_ERROR;
  // Opening the file is the test for read permission; no content is read. Empty files were already
  // refused above.
  int fd = ::open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return PZ_PARAMETER_ERROR;
  ::close(fd);
  return PZ_OK;
}

VS_API int32_t PzWalkFolder(const char* folder, PzWalkVisit visit, void* context, int32_t flags) {
  if (!folder || !*folder || !visit) return PZ_PARAMETER_ERROR;
  bool stopped = false;
  return WalkOne(folder, visit, context, flags, 0, stopped);
}

VS_API int32_t PzSystemValue(uint16_t* value) {
  if (!value) return PZ_PARAMETER_ERROR;
  *value = 65001;
  return PZ_OK;
}

// Blocks the thread without handling window messages; PzWaitDispatching is the one for threads
// that own windows.
VS_API int32_t PzWait(uint32_t ms) {
  std::this_thread::sleep_for(std::chrono::milliseconds(ms));
  return PZ_OK;
}

VS_API int32_t PzWaitDispatching(uint32_t ms) {
  using Clock = std::chrono::steady_clock;
  const auto until = Clock::now() + std::chrono::milliseconds(ms);
  for (;;) {
    MSG msg {};
    // Empties the queue before the time is checked, so even a wait of 0 ms dispatches what is
    // pending. A slow message handler can stretch the wait beyond `ms`.
    while (PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE)) {
      DispatchMessage(&msg);
    }
    auto now = Clock::now();
    if (now >= until) return PZ_OK;
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - now).count();
    // The cast to whole milliseconds rounds down, so with 0.4 ms left it gives 0; the added 1
    // keeps the loop from spinning until the deadline. A new message ends this wait early and the
    // loop handles it.
    MsgWaitForMultipleObjects(0, nullptr, FALSE, static_cast<DWORD>(left + 1), QS_ALLINPUT);
  }
}

// Every call restarts the numbering at 0, also when the log was already on. A null or empty name,
// or "F", selects the default file in the temporary folder.
VS_API int32_t PzLogSwitch(int32_t mode, const char* file) {
  CallLog& log = Log();
  std::lock_guard<std::mutex> guard(log.lock);
  log.sequence = 0;
  log.on = mode != 0;
  if (!log.on) return PZ_OK;
  log.path = (!file || !*file || !std::strcmp(file, "F")) ? DefaultLogPath() : std::string(file);
  return PZ_OK;
}

VS_API int32_t PzLogLine(const char* path, const char* format, ...) {
  if (!format) return PZ_PARAMETER_ERROR;
  char text[1024];
  va_list args;
  va_start(args, format);
  // Longer messages are cut to 1023 characters.
  std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  CallLog& log = Log();
  std::lock_guard<std::mutex> guard(log.lock);
  // A path given by the caller is written to even while the log is off. With no path and the log
  // off, the call succeeds without using up a number.
  std::string target = (path && *path) ? std::string(path) : (log.on ? log.path : std::string());
  if (target.empty()) return PZ_OK;
  char number[16];
  // All targets share one counter, so numbers in a single file may have gaps. The lock is held
  // until the line is written, which keeps lines in number order.
  std::snprintf(number, sizeof number, "%06u ", log.sequence++);
  std::string line = std::string(number) + text;
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
  line += "\n";
  if (AppendToLog(target, line)) return PZ_OK;
  OutputDebugStringA(("disc kit: cannot append to the call log " + target + "\n").c_str());
  return PZ_INTERNAL_ERROR;
}

VS_API int32_t PzSetConsoleHandler(PzConsoleHandler handler) { return ConsoleWatcher::Get().Install(handler); }

// The stream calls are exported but do nothing: each returns PZ_PARAMETER_ERROR whatever it is
// given.
VS_API int32_t PzStreamInitialize(void*, void*, void*, void*, void*, void*, void*) { return PZ_PARAMETER_ERROR; }
VS_API int32_t PzStreamTerminate(void*, void*) { return PZ_PARAMETER_ERROR; }
VS_API int32_t PzStreamFileOpen(void*, void*, void*, void*, void*) { return PZ_PARAMETER_ERROR; }
VS_API int32_t PzStreamFileWrite(void*, void*, void*, void*) { return PZ_PARAMETER_ERROR; }
VS_API int32_t PzStreamFileClose(void*, void*) { return PZ_PARAMETER_ERROR; }
