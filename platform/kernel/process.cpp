/*
 * Starts child processes with posix_spawn and exposes their end as waitable handles.
 * CreateProcessA parses the command line and finds the program itself, while StartProcess takes
 * ready arguments and leaves the PATH lookup to the spawn call; both then go through Spawn. Each
 * child gets one State, shared by its handle objects and a detached thread running Reap. That
 * thread collects the exit status, stores the code, sets `ended` and wakes the watchers, in that
 * order, so whoever sees the end also sees the code.
 */
#include "kernel/process.h"

#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <thread>

#include "kernel/errors.h"

extern char** environ;

namespace vs::kernel {

struct ChildEnd::State {
  pid_t pid = 0;
  // Set under Waitable::Lock(), with the waiters of `watchers` woken in the same hold.
  std::atomic<bool> ended{false};
  // Meaningful only once `ended` is set. Exit statuses stop at 255 and signal codes start at 128
  // plus a small number, so no finished child reports 259, the value of STILL_ACTIVE.
  std::atomic<DWORD> exitCode{STILL_ACTIVE};
  // Weak because each watcher holds this state through `state_`: strong references would form a
  // cycle and keep both alive after the handles are closed.
  std::vector<std::weak_ptr<Waitable>> watchers;
};

ChildEnd::ChildEnd(std::shared_ptr<State> state) : state_(std::move(state)) {}
ChildEnd::~ChildEnd() = default;

bool ChildEnd::IsSignaledFor(DWORD) const { return state_->ended.load(std::memory_order_acquire); }

// Takes the same lock as Reap, so the list can't grow while it is being walked. An object added
// after the end gets no wake, but IsSignaledFor already answers true for it.
void ChildEnd::Watch() {
  std::lock_guard guard(Lock());
  state_->watchers.push_back(std::static_pointer_cast<Waitable>(shared_from_this()));
}

DWORD ChildEnd::Id() const { return static_cast<DWORD>(state_->pid); }

DWORD ChildEnd::ExitCode() const {
  // The acquire load pairs with the release store in Reap, which makes the exit code written
  // before it visible here.
  return state_->ended.load(std::memory_order_acquire) ? state_->exitCode.load() : static_cast<DWORD>(STILL_ACTIVE);
}

namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

bool IsDirectory(const std::string& path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool IsProgram(const std::string& path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && access(path.c_str(), X_OK) == 0;
}

std::string ForwardSlashes(std::string path) {
  for (char& c : path) {
    if (c == '\\') c = '/';
  }
  return path;
}

bool EndsWithExe(const std::string& name) {
  // The length must exceed 4, so that a bare ".exe" doesn't leave an empty name once the suffix is
  // cut.
  return name.size() > 4 && strcasecmp(name.c_str() + name.size() - 4, ".exe") == 0;
}

std::string ProgramFolder() {
  char buffer[4096];
  const ssize_t n = readlink("/proc/self/exe", buffer, sizeof buffer - 1);
  if (n <= 0) return {};
  // readlink writes no terminator, so the string is built from the returned length.
  std::string path(buffer, static_cast<size_t>(n));
  return path.substr(0, path.rfind('/'));
}

// The program a name designates: "name.exe" may stand for "name", and a name without folder is looked
// for in the program folder, then PATH. Never in the current folder: a file planted there must not
// take over a launch.
std::string FindProgram(const std::string& written, bool search) {
  const std::string name = ForwardSlashes(written);
  // The name as written is tried first, then the one without ".exe". Both are tried in one folder
  // before the next folder is looked at.
  std::vector<std::string> variants{name};
  if (EndsWithExe(name)) variants.push_back(name.substr(0, name.size() - 4));
  std::vector<std::string> folders;
  // An empty folder entry means that the name is used as it stands, without any search.
  if (!search || name.find('/') != std::string::npos) {
    folders.push_back({});
  } else {
    folders.push_back(ProgramFolder());
    const char* path = std::getenv("PATH");
    std::string rest = path ? path : "";
    // For "/bin:/opt" the pieces are 0 to 4 and 5 to 9, then `start` becomes 10 and the loop ends.
    // Empty elements, which by convention mean the current folder, are skipped.
    for (size_t start = 0; start <= rest.size();) {
      const size_t end = std::min(rest.find(':', start), rest.size());
      if (end > start) folders.push_back(rest.substr(start, end - start));
      start = end + 1;
    }
  }
  for (const auto& folder : folders) {
    for (const auto& variant : variants) {
      const std::string candidate = folder.empty() ? variant : folder + "/" + variant;
      if (IsProgram(candidate)) return candidate;
    }
  }
  return {};
}

void Reap(std::shared_ptr<ChildEnd::State> state) {
  int status = 0;
  pid_t rc;
  // A signal handled on this thread can interrupt the wait before the child ends, so it is
  // repeated.
  do {
    rc = waitpid(state->pid, &status, 0);
  } while (rc < 0 && errno == EINTR);
  DWORD code = 1;  // reaped elsewhere (SIGCHLD ignored): the end is known, its code is not
  // A child that exits with 3 gives 3; one killed by SIGKILL (9) gives 137.
  if (rc == state->pid) {
    if (WIFEXITED(status)) code = static_cast<DWORD>(WEXITSTATUS(status));
    else if (WIFSIGNALED(status)) code = 128 + static_cast<DWORD>(WTERMSIG(status));
  }
  // Stored before `ended`: a reader that saw the flag first could otherwise get the initial
  // STILL_ACTIVE for a finished child.
  state->exitCode.store(code);
  std::lock_guard guard(Waitable::Lock());
  state->ended.store(true, std::memory_order_release);
  for (const auto& watcher : state->watchers) {
    if (auto object = watcher.lock()) object->NotifyWaiters();
  }
}

template <typename T>
HANDLE IssueWatched(std::shared_ptr<ChildEnd::State> state) {
  auto object = std::make_shared<T>(std::move(state));
  // Watch uses shared_from_this, so it can only follow make_shared. Registering before Insert
  // means that the handle is not given out until the reaper knows the object.
  object->Watch();
  return HandleTable::Instance().Insert(std::move(object));
}

// Spawn attributes and file actions, released on every path.
class SpawnSetup {
 public:
  SpawnSetup() {
    posix_spawnattr_init(&attr_);
    posix_spawn_file_actions_init(&actions_);
    // The child starts with default signal handling and nothing blocked, whatever this thread has.
    sigset_t none, all;
    sigemptyset(&none);
    sigfillset(&all);
    posix_spawnattr_setsigmask(&attr_, &none);
    posix_spawnattr_setsigdefault(&attr_, &all);
    // Without these flags posix_spawn ignores the mask and the default set stored above.
    posix_spawnattr_setflags(&attr_, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  }
  ~SpawnSetup() {
    posix_spawn_file_actions_destroy(&actions_);
    posix_spawnattr_destroy(&attr_);
  }
  SpawnSetup(const SpawnSetup&) = delete;
  SpawnSetup& operator=(const SpawnSetup&) = delete;
  posix_spawnattr_t* Attributes() { return &attr_; }
  posix_spawn_file_actions_t* Actions() { return &actions_; }

 private:
  posix_spawnattr_t attr_;
  posix_spawn_file_actions_t actions_;
};

std::shared_ptr<ChildEnd::State> Spawn(const std::string& program, bool searchPath,
                                       const std::vector<std::string>& argv, const std::string& currentDirectory,
                                       const std::vector<std::string>* environment) {
  if (program.empty() || argv.empty()) return Fail(ERROR_INVALID_PARAMETER, nullptr);
  // Checked up front so that a bad folder gets its own error; a chdir failing during the spawn
  // would come back as a plain errno value, like a failure to start the program.
  if (!currentDirectory.empty() && !IsDirectory(currentDirectory)) return Fail(ERROR_DIRECTORY, nullptr);
  std::vector<char*> args;
  // These pointers borrow the strings of `argv`, and `env` those of `environment`; both must stay
  // unchanged until the spawn call returns.
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  std::vector<char*> env;
  // An empty list is not the same as null: it starts the child with no variables at all, while
  // null passes on this process's own.
  if (environment) {
    for (const auto& e : *environment) env.push_back(const_cast<char*>(e.c_str()));
    env.push_back(nullptr);
  }
  SpawnSetup setup;
  if (!currentDirectory.empty()) posix_spawn_file_actions_addchdir_np(setup.Actions(), currentDirectory.c_str());
  auto state = std::make_shared<ChildEnd::State>();
  const int rc = (searchPath ? posix_spawnp : posix_spawn)(&state->pid, program.c_str(), setup.Actions(),
                                                           setup.Attributes(), args.data(),
                                                           environment ? env.data() : environ);
  // The posix_spawn functions return the error number instead of setting errno, so it is handed on
  // explicitly.
  if (rc != 0) {
    SetLastErrorFromErrno(rc);
    return nullptr;
  }
  // The thread has its own reference to the state, so the child is reaped even when the caller
  // closes the handles at once.
  std::thread(Reap, state).detach();
  return state;
}

}  // namespace

HANDLE StartProcess(const std::vector<std::string>& argv, const std::string& currentDirectory,
                    const std::vector<std::string>* environment, DWORD* processId) {
  if (argv.empty() || argv[0].empty()) return Fail(ERROR_INVALID_PARAMETER, nullptr);
  // A name containing '/' is taken as a path; any other is looked up by posix_spawnp. The ".exe"
  // fallback and program folder of FindProgram don't apply here.
  auto state = Spawn(argv[0], argv[0].find('/') == std::string::npos, argv, currentDirectory, environment);
  if (!state) return nullptr;
  // Read before the state is moved into the handle object below.
  if (processId) *processId = static_cast<DWORD>(state->pid);
  return IssueWatched<ProcessObject>(std::move(state));
}

std::vector<std::string> SplitCommandLine(const char* commandLine) {
  std::vector<std::string> args;
  if (!commandLine) return args;
  const char* p = commandLine;
  while (IsBlank(*p)) ++p;
  if (!*p) return args;

  std::string program;
  // Quotes switch grouping and are dropped, backslashes stay as they are: "C:\my app\x.exe" in
  // quotes becomes one name with its blank and both backslashes.
  for (bool quoted = false; *p && (quoted || !IsBlank(*p)); ++p) {
    if (*p == '"') quoted = !quoted;
    else program += *p;
  }
  args.push_back(program);

  for (;;) {
    while (IsBlank(*p)) ++p;
    if (!*p) break;
    std::string arg;
    bool quoted = false;
    // One round handles a run of backslashes, possibly empty, with the character after it. An
    // unclosed quote extends the argument to the end of the line, and a pair of quotes on its own
    // yields an empty argument.
    while (*p && (quoted || !IsBlank(*p))) {
      size_t backslashes = 0;
      while (*p == '\\') {
        ++backslashes;
        ++p;
      }
      if (*p == '"') {
        // Three backslashes and a quote give one backslash and a literal quote; two and a quote
        // give one backslash, and the quote then opens or closes a group.
        arg.append(backslashes / 2, '\\');
        if (backslashes % 2) {
          arg += '"';
          ++p;
        } else if (quoted && p[1] == '"') {
          // A doubled quote inside a group leaves the group open, so "a""b c" is the single
          // argument a"b c. Looking at p[1] stays in bounds, since p[0] is a quote and at worst
          // the terminator follows.
          arg += '"';
          p += 2;
        } else {
          quoted = !quoted;
          ++p;
        }
      } else {
        // Backslashes not followed by a quote are literal, so folder names need no doubling.
        arg.append(backslashes, '\\');
        // The run may have ended at a blank or at the terminator. Without this test the blank
        // would join the argument, or `p` would step past the end of the string.
        if (*p && (quoted || !IsBlank(*p))) arg += *p++;
      }
    }
    args.push_back(arg);
  }
  return args;
}

}  // namespace vs::kernel

using namespace vs::kernel;

namespace {

// These flags are accepted without effect; any other bit makes CreateProcessA fail instead of
// being silently dropped.
constexpr DWORD kAcceptedCreationFlags = CREATE_DEFAULT_ERROR_MODE | CREATE_NO_WINDOW | NORMAL_PRIORITY_CLASS;

// An environment block: "NAME=value" strings, each ended by a zero, the block by another.
std::vector<std::string> ParseEnvironmentBlock(const char* block) {
  std::vector<std::string> entries;
  // "A=1" and "B=2" take four bytes each with their zeros, and the ninth byte, zero, stops the
  // loop. The caller must supply that last zero, since nothing else bounds the read.
  for (const char* p = block; *p; p += std::strlen(p) + 1) entries.emplace_back(p);
  return entries;
}

}  // namespace

BOOL CreateProcessA(LPCSTR applicationName, LPSTR commandLine, LPSECURITY_ATTRIBUTES, LPSECURITY_ATTRIBUTES, BOOL,
                    DWORD creationFlags, LPVOID environment, LPCSTR currentDirectory, LPSTARTUPINFOA startupInfo,
                    LPPROCESS_INFORMATION processInformation) {
  if (!startupInfo || !processInformation) return Fail(ERROR_INVALID_PARAMETER, FALSE);
  if (creationFlags & ~kAcceptedCreationFlags) return Fail(ERROR_INVALID_PARAMETER, FALSE);
  std::vector<std::string> argv = SplitCommandLine(commandLine);
  std::string program;
  if (applicationName && *applicationName) {
    program = FindProgram(applicationName, false);
    // The child still needs an argv[0]; it gets the name as the caller wrote it, not the path that
    // was found.
    if (argv.empty()) argv.push_back(applicationName);
  } else if (!argv.empty()) {
    program = FindProgram(argv[0], true);
  } else {
    return Fail(ERROR_INVALID_PARAMETER, FALSE);
  }
  if (program.empty()) return Fail(ERROR_FILE_NOT_FOUND, FALSE);
  std::vector<std::string> env;
  if (environment) env = ParseEnvironmentBlock(static_cast<const char*>(environment));
  const std::string folder = currentDirectory ? ForwardSlashes(currentDirectory) : std::string();
  // Spawn reads an empty folder as "stay in the current one", so an empty string from the caller
  // has to be refused here.
  if (currentDirectory && folder.empty()) return Fail(ERROR_DIRECTORY, FALSE);
  // The program is already resolved, so the spawn call must not search PATH again.
  auto state = Spawn(program, false, argv, folder, environment ? &env : nullptr);
  if (!state) return FALSE;
  // The two handles refer to separate objects over one state: both become signalled at the child's
  // end, and closing one leaves the other usable.
  processInformation->hProcess = IssueWatched<ProcessObject>(state);
  processInformation->hThread = IssueWatched<ChildThreadObject>(state);
  processInformation->dwProcessId = static_cast<DWORD>(state->pid);
  processInformation->dwThreadId = static_cast<DWORD>(state->pid);  // a process's main thread has its id
  return TRUE;
}

BOOL GetExitCodeProcess(HANDLE process, LPDWORD exitCode) {
  if (!exitCode) return Fail(ERROR_INVALID_PARAMETER, FALSE);
  // The pseudo handle stands for the calling process, which is necessarily still running, so no
  // table lookup is needed.
  if (process == VS_CURRENT_PROCESS_HANDLE) {
    *exitCode = STILL_ACTIVE;
    return TRUE;
  }
  auto object = HandleAs<ProcessObject>(process);
  if (!object) return FALSE;
  *exitCode = object->ExitCode();
  return TRUE;
}
