// Where the installed event-loop hook is kept (inside the layer only).
#pragma once

#include "user/event_loop_hook.h"

namespace vs::user {

// The installed hook, or null. Cheap only for the GUI queue: other queues never ask.
std::shared_ptr<EventLoopHook> InstalledHook();

}  // namespace vs::user
