// Starting the UI: the calling thread becomes the GUI thread, where visible windows live and the Qt
// event loop runs inside the message functions.
#pragma once

#include "kernel/types.h"

namespace vs::ui {

// Creates the Qt application when there is none and plugs the Qt event loop into the calling
// thread's message queue. TRUE again on the GUI thread; FALSE with ERROR_ACCESS_DENIED on another
// thread while one is the GUI thread.
VS_PLATFORM_API BOOL StartUi();
// Unplugs the event loop (windows still open stay, headless); GUI thread only.
VS_PLATFORM_API void StopUi();
// Whether the calling thread is the GUI thread of a started UI.
VS_PLATFORM_API bool IsGuiThread();

}  // namespace vs::ui
