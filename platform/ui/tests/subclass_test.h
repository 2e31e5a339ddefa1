// Identifiers of the subclassed-controls test's dialog, shared by the script and the tests.
#define IDD_SUBCLASS 100
#define IDC_FIRST 1001
#define IDC_PAD 1002
#define IDC_PLAIN 1003
#define IDC_GROUP 1004
#define IDC_CHOICE 1005
