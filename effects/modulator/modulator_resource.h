// The modulator page's dialog, controls and wave pictures (each picture's static has its id).
#pragma once

#define IDD_MODULATOR_PAGE 101
#define IDB_MOD_SINE 104
#define IDB_MOD_RECTANGLE 105
#define IDB_MOD_SAWTOOTH 106
#define IDB_MOD_TRIANGLE 107
#define IDC_MOD_FREQUENCY 1015
#define IDC_MOD_DEPTH 1020
#define IDC_MOD_TREMOLO 1021
#define IDC_MOD_RING 1022
#define IDC_MOD_VIBRATO 1023
#define IDC_MOD_SINE 1024
#define IDC_MOD_RECTANGLE 1025
#define IDC_MOD_SAWTOOTH 1026
#define IDC_MOD_TRIANGLE 1027
