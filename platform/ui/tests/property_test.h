// Identifiers of the property sheet test's pages.
#define IDD_PROP_FIRST 200
// Shared by the plain test's titled page and the framework test's list page.
#define IDD_PROP_SECOND 201
// Both tests accept 1 to 10 here.
#define IDC_PROP_COUNT 2001
#define IDC_PROP_NAME 2002
#define IDD_PROP_FILTER_PAGE 202
#define IDC_PROP_GAIN 2003
#define IDS_PROP_FILTER_PAGE 2100
#define IDD_DDX 203
#define IDC_DDX_COUNT 2201
#define IDC_DDX_LEVEL 2202
#define IDC_DDX_NAME 2203
#define IDC_DDX_AUTO 2204
#define IDC_DDX_MONO 2205
#define IDC_DDX_STEREO 2206
#define IDC_DDX_RATE 2207
