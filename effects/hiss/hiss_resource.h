// The hiss page's dialog and controls.
#pragma once

#define IDD_HISS_PAGE 101
#define IDC_HISS_STRENGTH 1021
