// The crackle page's dialog and controls.
#pragma once

#define IDD_CRACKLE_PAGE 101
#define IDC_CRACKLE_SENSITIVITY 1021
