// The end of the desktop session: the session manager's request to commit data, and SIGTERM, reach
// the program's top-level windows as WM_QUERYENDSESSION and WM_ENDSESSION.
#pragma once

#include "kernel/types.h"

namespace vs::ui {

// Asks each top-level window whether the session may end (WM_QUERYENDSESSION), then tells each
// asked window the answer (WM_ENDSESSION). True when every window let it end. GUI thread.
VS_PLATFORM_API bool EndSession(DWORD flags);
// Takes Qt's commit-data request and SIGTERM on the GUI thread (once, from StartUi). When the
// session ends the process exits with code 0 after the windows heard WM_ENDSESSION(TRUE); when a
// window refuses, the program goes on.
void WatchSessionEnd();

}  // namespace vs::ui
