// Identifiers of the controls test's dialogs, shared by the script and the tests.
#define IDD_TEST 100
#define IDD_PAGE 101
#define IDC_LABEL 1001
#define IDC_NAME 1002
#define IDC_MODE 1003
#define IDC_COUNT 1004
#define IDC_SPIN 1005
#define IDC_ENABLE 1006
#define IDC_LIST 1007
#define IDC_DRAWN 1008
#define IDC_FAST 1009
#define IDC_SLOW 1010
#define IDC_PAGE_EDIT 1101
