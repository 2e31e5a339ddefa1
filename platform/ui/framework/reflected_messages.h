// The colour messages a parent hands back to the control they concern when its own map does not
// answer them: the control's map takes them under these numbers and answers its brush.
#pragma once

#include "ui/controls.h"
#include "user/messages.h"

#ifndef OCM__BASE
#define OCM__BASE (WM_USER + 0x1c00)
#endif
#ifndef OCM_CTLCOLOREDIT
#define OCM_CTLCOLOREDIT (OCM__BASE + WM_CTLCOLOREDIT)
#endif
#ifndef OCM_CTLCOLORSTATIC
#define OCM_CTLCOLORSTATIC (OCM__BASE + WM_CTLCOLORSTATIC)
#endif
