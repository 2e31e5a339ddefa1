// The lo-fi page's dialog and controls.
#pragma once

#define IDD_LOFI_PAGE 101
#define IDC_LOFI_AMOUNT 1015
#define IDC_LOFI_TYPE_AVERAGE 1022
#define IDC_LOFI_TYPE_RANDOM 1023
#define IDC_LOFI_TYPE_SMEAR 1025
#define IDC_LOFI_FREQUENCY 1026
#define IDC_LOFI_BITS 1027
