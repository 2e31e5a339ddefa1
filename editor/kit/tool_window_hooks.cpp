/*
 * Holds the one hook table that every caller shares, built on first use.
 */
#include "editor/kit/tool_window_hooks.h"

ToolWindowHooks& GetToolWindowHooks() {
  static ToolWindowHooks hooks;
  return hooks;
}
