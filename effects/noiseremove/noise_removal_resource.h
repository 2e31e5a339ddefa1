// The noise removal page's dialog and controls.
#pragma once

#define IDD_NOISE_REMOVAL_PAGE 101
#define IDC_NR_ATTENUATION 1021
#define IDC_NR_SENSITIVITY 1022
