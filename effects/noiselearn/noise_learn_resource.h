// The noise learning page's dialog and controls.
#pragma once

#define IDD_NOISE_LEARN_PAGE 101
#define IDC_NL_ORDINARY 1006
#define IDC_NL_LOW_FREQUENCY 1007
#define IDC_NL_BUZZING 1008
#define IDC_NL_TONAL 1009
#define IDC_NL_TRAINING_SETS 1021
#define IDC_NL_RESOLUTION 1022
#define IDC_NL_ITERATIONS 1023
