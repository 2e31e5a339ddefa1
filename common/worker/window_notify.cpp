#include "common/worker/window_notify.h"

#include <cstdio>

#include "kernel/debug.h"
#include "kernel/errors.h"
#include "kernel/time.h"
#include "user/messages.h"

namespace {

// About half a second of a receiver that does not drain its queue.
constexpr int kFullRetries = 500;

}  // namespace

BOOL PostNotification(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  // A null window would post to the calling worker's own thread queue, which nobody reads.
  if (window == nullptr) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return FALSE;
  }
  for (int attempt = 0;; ++attempt) {
    if (PostMessage(window, message, wParam, lParam)) return TRUE;
    const DWORD error = GetLastError();
    if (error != ERROR_NOT_ENOUGH_QUOTA || attempt == kFullRetries) {
      char line[128];
      std::snprintf(line, sizeof line, "Worker: notification 0x%08lX to window %p dropped (error %lu)\n",
                    static_cast<unsigned long>(wParam), static_cast<void*>(window), static_cast<unsigned long>(error));
      OutputDebugStringA(line);
      return FALSE;
    }
    Sleep(attempt < 10 ? 0 : 1);
  }
}
