// The DC offset page's dialog and controls.
#pragma once

#define IDD_DC_OFFSET_PAGE 101
#define IDC_DC_AUTOMATIC 201
#define IDC_DC_MANUAL 202
#define IDC_DC_EDIT 203
#define IDC_DC_DRAWING 1002
#define IDC_DC_PERCENT 1003
#define IDC_DC_SPIN 1004

#define IDS_DC_RANGE_8 3
#define IDS_DC_RANGE_16 5
#define IDS_DC_RANGE_PERCENT 6
