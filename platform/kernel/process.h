// Child processes: started from an argument vector without any shell, waited on through their
// handle, reaped when they end.
#pragma once

#include <string>
#include <vector>

#include "kernel/waitable.h"

#define STILL_ACTIVE 259
#define CREATE_DEFAULT_ERROR_MODE 0x04000000
#define CREATE_NO_WINDOW 0x08000000
#define NORMAL_PRIORITY_CLASS 0x00000020

struct STARTUPINFOA {
  DWORD cb;
  LPSTR lpReserved;
  LPSTR lpDesktop;
  LPSTR lpTitle;
  DWORD dwX;
  DWORD dwY;
  DWORD dwXSize;
  DWORD dwYSize;
  DWORD dwXCountChars;
  DWORD dwYCountChars;
  DWORD dwFillAttribute;
  DWORD dwFlags;
  WORD wShowWindow;
  WORD cbReserved2;
  LPBYTE lpReserved2;
  HANDLE hStdInput;
  HANDLE hStdOutput;
  HANDLE hStdError;
};
using LPSTARTUPINFOA = STARTUPINFOA*;

struct PROCESS_INFORMATION {
  HANDLE hProcess;
  HANDLE hThread;
  DWORD dwProcessId;
  DWORD dwThreadId;
};
using LPPROCESS_INFORMATION = PROCESS_INFORMATION*;

namespace vs::kernel {

// A child process's end, as its process and main-thread handles see it: signalled when the child
// ends. A reaper thread waits for the child (so none is left a zombie) and wakes the waiters.
class VS_PLATFORM_API ChildEnd : public Waitable {
 public:
  struct State;
  explicit ChildEnd(std::shared_ptr<State> state);
  ~ChildEnd() override;
  bool IsSignaledFor(DWORD tid) const override;
  void Acquire(DWORD) override {}
  DWORD Id() const;
  // STILL_ACTIVE while it runs; then the program's exit code, or 128 + the signal's number when a
  // signal ended it.
  DWORD ExitCode() const;
  // Makes the reaper wake this object's waiters; call once the object is owned by a shared_ptr.
  void Watch();

 protected:
  std::shared_ptr<State> state_;
};

class VS_PLATFORM_API ProcessObject : public ChildEnd {
 public:
  using ChildEnd::ChildEnd;
  ObjectKind Kind() const override { return ObjectKind::Process; }
};

// The child's main thread as PROCESS_INFORMATION names it: it ends with the process.
class VS_PLATFORM_API ChildThreadObject : public ChildEnd {
 public:
  using ChildEnd::ChildEnd;
  ObjectKind Kind() const override { return ObjectKind::Thread; }
};

// Starts argv[0] (a path, or a bare name looked up in PATH) with `argv`, in `currentDirectory` when not
// empty, with `environment` ("NAME=value" entries) when not null, else this process's. Returns the
// process handle, or null with the last error (ERROR_FILE_NOT_FOUND, ERROR_DIRECTORY, ...).
VS_PLATFORM_API HANDLE StartProcess(const std::vector<std::string>& argv, const std::string& currentDirectory = {},
                                    const std::vector<std::string>* environment = nullptr,
                                    DWORD* processId = nullptr);

// Splits a command line into arguments by the platform's rules: blanks separate arguments, double
// quotes group, 2n backslashes before a quote give n and the quote groups, 2n+1 give n and a literal
// quote, "" inside quotes is a literal quote; in the program name (first argument) quotes only group,
// with no backslash rule.
VS_PLATFORM_API std::vector<std::string> SplitCommandLine(const char* commandLine);

}  // namespace vs::kernel

// A name without a folder is found in the program folder, then PATH (not in the current folder);
// "name.exe" also matches a program "name". The command line never passes through a shell. Handles
// are not inherited; the startup record is accepted and not used.
VS_API BOOL CreateProcessA(LPCSTR applicationName, LPSTR commandLine, LPSECURITY_ATTRIBUTES processAttributes,
                           LPSECURITY_ATTRIBUTES threadAttributes, BOOL inheritHandles, DWORD creationFlags,
                           LPVOID environment, LPCSTR currentDirectory, LPSTARTUPINFOA startupInfo,
                           LPPROCESS_INFORMATION processInformation);
VS_API BOOL GetExitCodeProcess(HANDLE process, LPDWORD exitCode);
