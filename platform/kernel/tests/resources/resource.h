// Ids shared by the test library's resource script and the tests that read it back.
#pragma once

// Plain numeric macros, usable from both a resource script and C++. Numbers repeat across resource
// types, as 101 does for a dialog and a language range.
#define IDS_GREETING 1
#define IDS_UTF8 2
// Strings are stored in bundles of sixteen: 17 / 16 + 1 puts this one in bundle 2.
#define IDS_SECOND_BUNDLE 17
// The highest 16-bit id: slot 15 of bundle 4096.
#define IDS_LAST 65535
#define IDS_EMPTY 3
#define IDS_TEXT_ONLY_SECTION 100

#define IDD_SETTINGS 101
#define IDD_CLASSIC 102
#define IDC_NAME 1001
#define IDC_SPIN 1002
#define IDC_MODE 1003
#define IDC_LIST 1004
#define IDC_ENABLE 1005
#define IDC_OPTION_A 1006
#define IDC_OPTION_B 1007
#define IDC_SCROLL 1008
#define IDC_APP_ICON 1009

#define IDR_MAIN_MENU 201
#define IDR_CONTEXT_MENU 202
#define IDR_ACCELERATORS 203
#define ID_FILE_OPEN 40001
#define ID_FILE_SAVE 40002
#define ID_FILE_EXIT 40003
#define ID_EDIT_COPY 40010
#define ID_EDIT_PASTE 40011
#define ID_HELP_ABOUT 40020
#define ID_VIEW_ZOOM 40030

#define IDI_APP 301
#define IDC_HAND 302
#define IDB_TILE 303
#define IDP_SKIN 1
#define IDR_BLOB 401
#define IDR_INLINE 402
#define IDR_LANGUAGE_RANGE 101
#define RT_LANGUAGE_RANGE 256

#define FEATURE_PNG 1
