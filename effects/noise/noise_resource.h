// The noise page's dialog and controls.
#pragma once

#define IDD_NOISE_PAGE 101
#define IDC_NOISE_AMPLITUDE_SLIDER 1000
#define IDC_NOISE_AMPLITUDE 1001
#define IDC_NOISE_PREVIEW 1003
#define IDC_NOISE_AMPLITUDE_SPIN 1011
