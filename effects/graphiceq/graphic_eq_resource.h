// VsFxGraphicEq's dialogs and controls.
#pragma once

#define IDD_GRAPHIC_EQ_IIR 101
#define IDD_GRAPHIC_EQ_FIR 102

#define IDC_GEQ_SLIDER0 1020  // .. 1039 the bands, 1040 the master
#define IDC_GEQ_MASTER_SLIDER 1040
#define IDC_GEQ_EDIT0 15002  // .. 15021 the bands, 15022 the master
#define IDC_GEQ_MASTER_EDIT 15022
#define IDC_GEQ_LABEL0 15023  // .. 15042 the bands, 15043 the master
#define IDC_GEQ_RESET 15044
#define IDC_GEQ_TOP 15045
#define IDC_GEQ_BOTTOM 15046
