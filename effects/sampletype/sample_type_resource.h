// The sample type page's dialog, controls and strings.
#pragma once

#define IDD_SAMPLE_TYPE_PAGE 1000
#define IDC_ST_RATE 1001
#define IDC_ST_BITS 1002
#define IDC_ST_QUALITY 1008

#define IDS_ST_TITLE 101
#define IDS_ST_RATE_WARNING 102
