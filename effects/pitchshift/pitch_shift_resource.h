// The pitch shift page's dialog, controls and strings.
#pragma once

#define IDD_PITCH_SHIFT_PAGE 101
#define IDC_PS_KEYBOARD 1002
#define IDC_PS_FACTOR 21004
#define IDC_PS_SAME_LENGTH 21007
#define IDS_PS_FACTOR_FORMAT 20
