// What every mixer strip shares about levels: the faders' decibel texts, the meters' fall-off and
// bars, and the peak-hold texts. Fader gains are in 1/10000 (10000 = unity); meter levels are
// 16-bit-scale peaks.
#pragma once

#include <cstdint>
#include <string>

#include "ui/gdi.h"

class SkinTextPart;

// " 0.0", "-6.0", "-inf.": one decimal, a blank in place of the sign at and above unity.
std::string FormatFaderDb(LONG gain);
// The leading number of decibels in the text (0 when there is none); the caller clamps the gain
// to its fader.
LONG ParseTypedDb(const std::string& text);
// The held value after one meter tick with the new peak.
LONG DecayMeter(LONG held, LONG level);
// A meter bar from the lit (left) and unlit (right) columns of the skin image.
void DrawMeterBar(HDC dc, int image, int x, int y, LONG held);
// Raises the peak text to the held level (it never falls) and redraws the part when it changed.
void UpdatePeakText(HDC dc, SkinTextPart* textPart, LONG held);

// The number of decibels at the start of the text: an optional sign, digits with an optional
// fraction and exponent. Words such as "inf" are not numbers here.
double ReadLeadingDecimal(const std::string& text);
