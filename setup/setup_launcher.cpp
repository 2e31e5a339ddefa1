/*
 * Starts a program from a command line, blocks until it ends and keeps its exit code in a
 * process-wide atomic for a later query. Launch does the work for whichever run function the build
 * selects. One build also answers whether a restart is pending, first from the registry and then
 * from a marker file whose path is guarded by a mutex.
 */
#include "setup_launcher.h"

#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <mutex>
#include <string>
#include <vector>

#include "kernel/dllmain.h"
#include "kernel/handles.h"
#include "kernel/paths.h"
#include "kernel/process.h"
#include "kernel/registry.h"
#include "kernel/resources.h"
#include "kernel/waits.h"
#include "kernel/system_info.h"
#include "setup_launcher_ids.h"
#include "user/ui_forwarders.h"

namespace {

std::atomic<int> gExitCode{0};
std::mutex gMarkerLock;
std::string gMarkerPath = "/run/reboot-required";

std::string Caption() {
  char text[256] = "";
  // The function's own address finds the module this code was linked into, so the caption comes
  // from that library's resources and not from the host program's.
  LoadStringA(ModuleHandleFromAddress(reinterpret_cast<const void*>(&Caption)), IDS_LAUNCH_FAILED_CAPTION, text,
              sizeof text);
  return text;
}

// Only a program named by its whole path runs: no search path and no current folder decide which.
bool IsRunnable(const std::string& path) {
  struct stat st;
  return !path.empty() && path[0] == '/' && stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
         access(path.c_str(), X_OK) == 0;
}

int Launch(const char* commandLine) {
  std::vector<std::string> argv = vs::kernel::SplitCommandLine(commandLine ? commandLine : "");
  // Only the program path has its separators changed; the arguments pass through as they were
  // split.
  if (!argv.empty()) argv[0] = vs::kernel::NormalizeSeparators(argv[0]);
  HANDLE process = nullptr;
  if (!argv.empty() && IsRunnable(argv[0])) process = vs::kernel::StartProcess(argv);
  // An empty line, a refused path and a failed start all end here, leaving gExitCode at its
  // earlier value.
  if (!process) {
    MessageBoxA(nullptr, commandLine ? commandLine : "", Caption().c_str(), MB_OK);
    return 0;
  }
  // The exit code is final only once the process has ended, so the wait comes before the query.
  WaitForSingleObject(process, INFINITE);
  DWORD code = 0;
  GetExitCodeProcess(process, &code);
  CloseHandle(process);
  gExitCode = static_cast<int>(code);
  return 1;
}

}  // namespace

VS_EXPORT BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID) {
  // Only a new load forgets the code: threads of the caller come and go between its calls.
  if (reason == DLL_PROCESS_ATTACH) gExitCode = 0;
  return TRUE;
}
VS_DLLMAIN_HOOK(DllMain)

#ifdef VS_WM_RUNTIME_SETUP
int RunWmRuntimeSetup(char* commandLine) { return Launch(commandLine); }

int SystemNeedsReboot() {
  HKEY key = nullptr;
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, "System\\CurrentControlSet\\Control\\Session Manager", 0, KEY_READ, &key) ==
      ERROR_SUCCESS) {
    // With null type, data and size the call only asks whether the value exists.
    const bool pending = RegQueryValueExA(key, "PendingFileRenameOperations", nullptr, nullptr, nullptr, nullptr) ==
                         ERROR_SUCCESS;
    RegCloseKey(key);
    if (pending) return 1;
  }
  std::lock_guard guard(gMarkerLock);
  struct stat st;
  return stat(gMarkerPath.c_str(), &st) == 0 ? 1 : 0;
}
#else
int RunDriverSetup(char* commandLine) { return Launch(commandLine); }
#endif

int GetExitCode() { return gExitCode; }

void VsSetRebootMarkerPath(const char* path) {
  std::lock_guard guard(gMarkerLock);
  gMarkerPath = path ? path : "/run/reboot-required";
}
