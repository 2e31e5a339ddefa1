// The gain page's dialog and controls.
#pragma once

#define IDD_GAIN_PAGE 101
// The two unit buttons need neighbouring ids, because CheckRadioButton clears the whole range
// between the ones it gets.
#define IDC_GAIN_PERCENT 201
#define IDC_GAIN_DECIBEL 202
#define IDC_GAIN_EDIT 203
#define IDC_GAIN_LOW_LABEL 204
#define IDC_GAIN_HIGH_LABEL 205
#define IDC_GAIN_OTHER_UNIT 206
#define IDC_GAIN_SPIN 1023
#define IDC_GAIN_SLIDER 6000
#define IDC_GAIN_PREVIEW 6001
