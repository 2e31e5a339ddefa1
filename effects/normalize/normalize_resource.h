// The normalize page's dialog and controls.
#pragma once

#define IDD_NORMALIZE_PAGE 101
#define IDC_NORMALIZE_EDIT 202
#define IDC_NORMALIZE_SLIDER 1002
#define IDC_NORMALIZE_PREVIEW 1003
#define IDC_NORMALIZE_SPIN 1004
#define IDC_NORMALIZE_DECIBEL 1005
