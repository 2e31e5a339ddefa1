#include "kernel/power.h"

#include "kernel/errors.h"

namespace {
constexpr EXECUTION_STATE kKnownFlags =
    ES_SYSTEM_REQUIRED | ES_DISPLAY_REQUIRED | ES_USER_PRESENT | ES_AWAYMODE_REQUIRED | ES_CONTINUOUS;

// Only a continuous request lasts; one without ES_CONTINUOUS is a one-time nudge.
thread_local EXECUTION_STATE t_state = ES_CONTINUOUS;
}  // namespace

EXECUTION_STATE SetThreadExecutionState(EXECUTION_STATE flags) {
  if (flags & ~kKnownFlags) return vs::kernel::Fail(ERROR_INVALID_PARAMETER, EXECUTION_STATE{0});
  const EXECUTION_STATE previous = t_state;
  if (flags & ES_CONTINUOUS) t_state = flags;
  return previous;
}
