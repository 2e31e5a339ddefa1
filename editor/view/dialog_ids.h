// Template and control ids of the view's dialogs (dialogs.rc).
#pragma once

#define IDD_RECOVER_FILES 5369
#define IDC_RECOVER_TEXT 193
#define IDC_RECOVER_LIST 5341
