/*
 * Turns a SIGBUS raised during a callback into a false return, using one signal handler for the
 * process and a jump target per thread. GuardedMappedAccess installs the handler once and points
 * `guarded` at its own jump buffer while the body runs.
 */
#include "kernel/mapped_access.h"

#include <setjmp.h>
#include <signal.h>

#include <cstring>
#include <mutex>

namespace vs::kernel {

namespace {

thread_local sigjmp_buf* guarded = nullptr;
struct sigaction previous {};

void OnBusError(int signal, siginfo_t* info, void* context) {
  if (sigjmp_buf* jump = guarded) siglongjmp(*jump, 1);
  // Not ours: what was there before us.
  if (previous.sa_flags & SA_SIGINFO) {
    if (previous.sa_sigaction) return previous.sa_sigaction(signal, info, context);
  } else if (previous.sa_handler != SIG_IGN && previous.sa_handler != SIG_DFL && previous.sa_handler) {
    return previous.sa_handler(signal);
  }
  ::signal(signal, SIG_DFL);
  ::raise(signal);
}

void Install() {
  struct sigaction action {};
  action.sa_sigaction = OnBusError;
  action.sa_flags = SA_SIGINFO;
  sigemptyset(&action.sa_mask);
  sigaction(SIGBUS, &action, &previous);
}

}  // namespace

bool GuardedMappedAccess(void (*body)(void* context), void* context) {
  static std::once_flag installed;
  std::call_once(installed, Install);
  sigjmp_buf jump;
  // Kept so that a nested call gives the jump target back to the enclosing one.
  sigjmp_buf* outer = guarded;
  // Saving the signal mask lets the jump unblock SIGBUS again.
  if (sigsetjmp(jump, 1) != 0) {
    guarded = outer;
    return false;
  }
  guarded = &jump;
  body(context);
  guarded = outer;
  return true;
}

}  // namespace vs::kernel
