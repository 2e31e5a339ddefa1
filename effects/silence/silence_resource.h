// The silence page's dialog.
#pragma once

#define IDD_SILENCE_PAGE 101
#define IDC_SILENCE_BLANK 1000
