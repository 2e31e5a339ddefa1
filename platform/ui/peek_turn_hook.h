// A test seam on the GUI thread's PeekMessage turn: called each time a PeekMessage that found
// nothing gives the UI loop its turn, before the loop handles what is pending. Scripted input uses
// it to feed a modal loop one event per look. An empty function removes it.
#pragma once

#include <functional>

#include "kernel/types.h"

namespace vs::ui {

VS_PLATFORM_API void SetPeekTurnHook(std::function<void()> hook);

}  // namespace vs::ui
