// The pages' help calls over the help viewer: they only ever close their help (HELP_QUIT) when
// their dialog goes, since the host opens help from the topic a page reports.
#pragma once

#include "shell/win_help.h"

// Opens the plug-in's help file on `page`: without `info`, HELP_QUIT; for a window whose control
// `ids` ({control id, context id} pairs ended by a zero id) lists, HELP_WM_HELP with the table;
// otherwise HELP_CONTEXT with 2, or with the control's id when `contextFromControl` is set and the
// table is not empty (the effects whose help files are indexed by control).
BOOL ShowPageHelp(HWND page, const HELPINFO* info, const DWORD* ids, bool contextFromControl = false);
