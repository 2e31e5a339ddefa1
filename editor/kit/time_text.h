// Sample positions as texts in the six display units, and typed texts back into positions. Used on
// every paint of the rulers and counters, so none of them allocates more than one string.
#pragma once

#include <cstdint>
#include <string>

#include "user/windows.h"

// Display units; when several bits are set the lowest wins.
enum TimeUnit : UINT {
  kTimeUnitHms = 1,
  kTimeUnitSeconds = 2,
  kTimeUnitMilliseconds = 4,
  kTimeUnitSamples = 8,
  kTimeUnitFrames = 16,
  kTimeUnitTimeCode = 32,
};
// The combo texts of the units are string-table entries 10004 (hh:mm:ss) to 10009 (Time Code).
inline constexpr UINT kTimeUnitFirstString = 10004;

// The unit that `unit` selects, 0 for none.
UINT TimeUnitOf(UINT unit);
// 29.97 selects drop-frame time code.
bool IsDropFrameRate(double frameRate);

// The text of `position` in `unit`; a rate of 0 gives the empty text for all units but samples.
void FormatTimeValue(std::string& text, DWORD rate, UINT unit, double frameRate, int64_t position);
// The position a typed text denotes: -1 for an invalid text, 0 for a rate of 0 (samples aside).
int64_t ParseTimeByUnit(const char* text, DWORD rate, UINT unit, double frameRate, int64_t current);
// The edit field's round trip: an empty field shows the current position again; a text that shows
// as the current position does keeps it (retyping never moves the position by rounding).
int64_t ParseTimeText(HWND edit, DWORD rate, UINT unit, double frameRate, int64_t current);

// The six unit entries with their codes as item data; `unit`'s entry is selected.
void FillUnitCombo(HWND combo, UINT unit);
// The selected entry's item data, 0 when none is selected.
UINT GetComboItemData(HWND combo);
// Selects and answers the first entry whose item data has one of `bits`; -1 when none has.
int FindComboItemData(HWND combo, UINT bits);

// Fills in the unknown one (-1) of start, end and length; orders start and end. Answers whether the
// range is non-empty (0 at once when all three were given).
int CompleteSampleRange(int64_t* start, int64_t* end, int64_t* length);
