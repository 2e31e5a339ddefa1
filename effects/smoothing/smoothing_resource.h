// The smoothing page's dialog and controls.
#pragma once

#define IDD_SMOOTHING_PAGE 101
#define IDC_SMOOTHING_SLIDER 1021
#define IDC_SMOOTHING_PREVIEW 1022
