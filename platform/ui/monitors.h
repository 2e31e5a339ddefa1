// Screens: the system metrics the frames and dialogs measure with, the work area and the monitors.
#pragma once

#include "ui/window_functions.h"

#define SM_CXSCREEN 0
#define SM_CYSCREEN 1
#define SM_CXVSCROLL 2
#define SM_CYHSCROLL 3
#define SM_CYCAPTION 4
#define SM_CXBORDER 5
#define SM_CYBORDER 6
#define SM_CXDLGFRAME 7
#define SM_CYDLGFRAME 8
#define SM_CXICON 11
#define SM_CYICON 12
#define SM_CXCURSOR 13
#define SM_CYCURSOR 14
#define SM_CYMENU 15
#define SM_CXFULLSCREEN 16
#define SM_CYFULLSCREEN 17
#define SM_SWAPBUTTON 23
#define SM_CXMIN 28
#define SM_CYMIN 29
#define SM_CXFRAME 32
#define SM_CYFRAME 33
#define SM_CXMINTRACK 34
#define SM_CYMINTRACK 35
#define SM_CXDOUBLECLK 36
#define SM_CYDOUBLECLK 37
#define SM_CXEDGE 45
#define SM_CYEDGE 46
#define SM_CXSMICON 49
#define SM_CYSMICON 50
#define SM_CYSMCAPTION 51
#define SM_CXMAXTRACK 59
#define SM_CYMAXTRACK 60
#define SM_CXMAXIMIZED 61
#define SM_CYMAXIMIZED 62
#define SM_CXDRAG 68
#define SM_CYDRAG 69
#define SM_XVIRTUALSCREEN 76
#define SM_YVIRTUALSCREEN 77
#define SM_CXVIRTUALSCREEN 78
#define SM_CYVIRTUALSCREEN 79
#define SM_CMONITORS 80

#define SPI_GETWORKAREA 0x0030

#define MONITOR_DEFAULTTONULL 0x00000000
#define MONITOR_DEFAULTTOPRIMARY 0x00000001
#define MONITOR_DEFAULTTONEAREST 0x00000002
#define MONITORINFOF_PRIMARY 0x00000001

struct HMONITOR__;
using HMONITOR = HMONITOR__*;

struct MONITORINFO {
  DWORD cbSize;
  RECT rcMonitor;
  RECT rcWork;
  DWORD dwFlags;
};
using LPMONITORINFO = MONITORINFO*;

// Unknown indices answer 0. GUI thread (the screens are Qt's).
VS_API int GetSystemMetrics(int index);
// Only SPI_GETWORKAREA: the primary screen's work area into the RECT at `param`.
VS_API BOOL SystemParametersInfo(UINT action, UINT uiParam, PVOID param, UINT winIni);
VS_API BOOL SystemParametersInfoA(UINT action, UINT uiParam, PVOID param, UINT winIni);
VS_API HMONITOR MonitorFromPoint(POINT point, DWORD flags);
VS_API HMONITOR MonitorFromRect(LPCRECT rect, DWORD flags);
VS_API HMONITOR MonitorFromWindow(HWND hwnd, DWORD flags);
// `info->cbSize` must be sizeof(MONITORINFO).
VS_API BOOL GetMonitorInfo(HMONITOR monitor, LPMONITORINFO info);
VS_API BOOL GetMonitorInfoA(HMONITOR monitor, LPMONITORINFO info);
