// The channel effects' page: one dialog for both plug-ins.
#pragma once

#define IDD_CHANNEL_MIX_PAGE 101
#define IDC_MIX_LEFT_EDIT 1023
#define IDC_MIX_RIGHT_EDIT 1024
#define IDC_MIX_LEFT_TEXT 1025
#define IDC_MIX_RIGHT_TEXT 1026
#define IDC_MIX_LEFT_REVERSE 1027
#define IDC_MIX_RIGHT_REVERSE 1028
#define IDC_MIX_LEFT_SPIN 1029
#define IDC_MIX_RIGHT_SPIN 1030
#define IDC_MIX_LEFT_SLIDER 6000
#define IDC_MIX_RIGHT_SLIDER 6001
