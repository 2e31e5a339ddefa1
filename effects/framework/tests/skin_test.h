// Identifiers of the skinned controls test's dialog, shared by the script and the tests.
#define IDD_SKIN_TEST 100
#define IDC_SLIDER 1001
#define IDC_PREVIEW 1002
#define IDC_BUTTON 1003
#define IDC_EDIT 1004
