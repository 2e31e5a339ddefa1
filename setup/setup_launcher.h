// A launcher the installer calls to run another installer and wait for it. Built twice: as
// VsRunDriverSetup (RunDriverSetup) and as VsWmRuntimeSetup (RunWmRuntimeSetup, SystemNeedsReboot).
#pragma once

#include "kernel/types.h"

// Runs the program the command line names (an absolute path to an executable file, then its
// arguments, split by the platform's rules; no shell, no search) and waits for it to end. 1 when it
// ran, its exit code kept for GetExitCode; 0 after a message box naming the command line.
#ifdef VS_WM_RUNTIME_SETUP
VS_API int RunWmRuntimeSetup(char* commandLine);
// 1 when a restart is pending: Session Manager's "PendingFileRenameOperations" or the system's
// reboot-required marker exists.
VS_API int SystemNeedsReboot();
#else
VS_API int RunDriverSetup(char* commandLine);
#endif
// The exit code of the last program run since the library was loaded (0 before any).
VS_API int GetExitCode();

// A test seam: the reboot-required marker file, instead of /run/reboot-required (null restores it).
VS_API void VsSetRebootMarkerPath(const char* path);
