// VsFxFftEq's dialog and controls.
#pragma once

#define IDD_FFT_EQ 5

#define IDC_FEQ_CURVE 1063
#define IDC_FEQ_HZ 1064
#define IDC_FEQ_MEASURED 1065
#define IDC_FEQ_TARGET 1066
#define IDC_FEQ_FRAME 1067
