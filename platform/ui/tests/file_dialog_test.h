// Identifiers of the file dialog test's extra template.
#define IDD_FD_EXTRA 300
#define IDC_FD_INFO 3001
#define IDC_FD_SPLIT 3002
