// The gain page test's host dialog.
#define IDD_TEST_HOST 100
