/*
 * Resolves the plug-in's help path, then picks the WinHelp command from the request and the
 * control table.
 */
#include "effects/framework/effect_page_help.h"

#include "effects/framework/effect_module.h"

BOOL ShowPageHelp(HWND page, const HELPINFO* info, const DWORD* ids, bool contextFromControl) {
  char path[260] = {};
  GetEffectHelpPath(path, sizeof path);
  if (!info) return WinHelp(page, path, HELP_QUIT, 0);
  const bool window = info->iContextType == HELPINFO_WINDOW;
  if (window && ids) {
    for (const DWORD* pair = ids; pair[0] != 0; pair += 2) {
      if (static_cast<int>(pair[0]) == info->iCtrlId) {
        return WinHelp(static_cast<HWND>(info->hItemHandle), path, HELP_WM_HELP, reinterpret_cast<ULONG_PTR>(ids));
      }
    }
  }
  // Reached when the table did not match: with contextFromControl and a non-empty table, control
  // 1005 opens context 1005; other cases open 2.
  ULONG_PTR context = 2;
  if (contextFromControl && window && ids && ids[0] != 0) context = static_cast<ULONG_PTR>(info->iCtrlId);
  return WinHelp(page, path, HELP_CONTEXT, context);
}
