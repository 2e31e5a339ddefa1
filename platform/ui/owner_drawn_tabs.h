// Tab controls whose parent paints the tabs: with TCS_OWNERDRAWFIXED every tab reaches the parent
// as WM_DRAWITEM of type ODT_TAB, with the tab's index, its rectangle, ODS_SELECTED for the current
// tab (and ODS_FOCUS while the control has the focus) and the tab's lParam as item data.
#pragma once

#define TCS_OWNERDRAWFIXED 0x2000
#define ODT_TAB 101
