// Identifiers of the property sheet test's pages.
#define IDD_PROP_FIRST 200
#define IDD_PROP_SECOND 201
#define IDC_PROP_COUNT 2001
#define IDC_PROP_NAME 2002
#define IDD_PROP_FILTER_PAGE 202
#define IDC_PROP_GAIN 2003
#define IDS_PROP_FILTER_PAGE 2100
