// Resource ids of the edit commands and the amplitude range dialog (in multitrack_doc.rc).
#pragma once

#define IDD_EFFECT_AMPLITUDE 5366
#define IDC_AMPLITUDE_MAX 185
#define IDC_AMPLITUDE_MIN 5075
#define IDC_AMPLITUDE_HELP 9

#define IDS_CONVERT_QUESTION 20261
#define IDS_NO_FOLDER_PERMISSION 20455
#define IDS_VALUE_OUT_OF_RANGE 20273
