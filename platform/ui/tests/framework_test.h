// Ids of the test application's resources.
#pragma once

// Plain macros rather than typed constants. The three range ids run consecutively from 210 to 212,
// so the span from first to last holds exactly the middle one and no other id defined here.
#define IDR_MAINFRAME 100
#define IDR_NOTETYPE 101
#define ID_EDIT_APPEND 201
#define ID_EDIT_CLEARDOC 202
#define ID_VIEW_MARK 203
#define ID_TOOL_MAIN 204
#define ID_APP_PING 205
#define ID_NO_HANDLER 206
#define ID_RANGE_FIRST 210
#define ID_RANGE_MIDDLE 211
#define ID_RANGE_LAST 212
#define ID_INDICATOR_DOCS 300
#define IDD_NAME 400
#define IDC_NAME_EDIT 401
#define IDC_NAME_CHECK 402
#define IDC_NAME_COMBO 403
#define IDR_TOOLS 110
#define ID_TOOL_A 220
#define ID_TOOL_B 221
#define ID_TOOL_DROP 222
#define IDS_REDIRECTED_TIP 230
#define IDD_BAR 410
#define IDC_BAR_COMBO 411
#define IDC_BAR_GO 412
#define IDC_BAR_ORPHAN 413
#define IDC_BAR_CHECK 414
#define IDC_BAR_ID 1002
