// The help viewer call of the pages and dialogs: opens a help file at a topic with the desktop's
// opener (an argument vector, never a shell), and only a help file that exists as a regular file.
#pragma once

#include "ui/help.h"

#define HELP_CONTEXT 0x0001
#define HELP_QUIT 0x0002
#define HELP_CONTENTS 0x0003
#define HELP_CONTEXTPOPUP 0x0008
#define HELP_CONTEXTMENU 0x000A
#define HELP_FINDER 0x000B
#define HELP_WM_HELP 0x000C

// HELP_QUIT does nothing and succeeds (no viewer is kept). HELP_CONTEXT opens `file` at the topic
// `data`; HELP_WM_HELP at the topic that `data`, a table of {control id, topic} pairs ended by a zero
// id, gives the control `window`; HELP_CONTENTS and HELP_FINDER at its start. FALSE, with nothing
// opened, for a missing file, one that is no regular file, an unknown command or a failed start.
VS_PLATFORM_API BOOL WinHelp(HWND window, LPCSTR file, UINT command, ULONG_PTR data);
VS_PLATFORM_API BOOL WinHelpA(HWND window, LPCSTR file, UINT command, ULONG_PTR data);

namespace vs::shell {

// Tests stand in a program of their own for the desktop's opener; null restores it.
VS_PLATFORM_API void SetHelpOpener(const char* program);

}  // namespace vs::shell
