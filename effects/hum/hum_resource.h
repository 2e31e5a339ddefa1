// The hum page's dialog and controls.
#pragma once

#define IDD_HUM_PAGE 101
#define IDC_HUM_STRENGTH 1021
#define IDC_HUM_50HZ 1024
#define IDC_HUM_60HZ 1025
#define IDC_HUM_DETECT 1026
