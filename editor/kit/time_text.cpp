/*
 * Converts 64-bit sample positions to display text and back, and handles the unit combo and partly
 * known sample ranges. FormatTimeValue and ParseTimeByUnit both reduce the unit bits to one
 * through TimeUnitOf, then hand hh:mm:ss and time code to helpers of their own. ParseTimeText
 * joins the two directions for an edit field, formatting the parsed value again to see whether the
 * typed text really differs. The parsers answer -1 for text they reject.
 */
#include "editor/kit/time_text.h"

#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "editor/kit/resource_text.h"
#include "ui/controls.h"

namespace {

// Samples per ten-minute block of drop-frame time code, and the frames of its later minutes.
constexpr int64_t kDropBlockFrames = 17982;
// The first minute of a block has 1800 frames and the nine later ones lose two numbers each: 1800
// + 9 * 1798 = 17982.
constexpr int64_t kDropMinuteFrames = 1798;
constexpr double kDropRate = 29.97;
// The largest double that still converts to a 64-bit count.
constexpr double kPositionLimit = 9.2e18;

// Positions of any unit are 64-bit; a product that would not fit makes the text invalid.
bool Multiply(int64_t a, int64_t b, int64_t* out) { return !__builtin_mul_overflow(a, b, out); }
bool Add(int64_t a, int64_t b, int64_t* out) { return !__builtin_add_overflow(a, b, out); }

// Drops the fraction. NaN and values beyond the limit give -1, since casting them would be
// undefined; the negated comparison is what catches NaN.
int64_t Truncate(double v) {
  if (!(std::fabs(v) < kPositionLimit)) return -1;
  return static_cast<int64_t>(v);
}

// The position of a non-negative real count of `perUnit` samples, or -1.
int64_t ScaledPosition(double value, double perUnit) {
  if (!(value >= 0)) return -1;
  const double p = value * perUnit;
  return p < kPositionLimit ? static_cast<int64_t>(p) : -1;
}

// Replaces the whole text rather than extending it, cut at 95 characters; a formatting error
// leaves it empty.
void Append(std::string& text, const char* format, auto... args) {
  char buffer[96];
  const int n = std::snprintf(buffer, sizeof(buffer), format, args...);
  text.assign(buffer, n > 0 ? static_cast<size_t>(std::min<int>(n, sizeof(buffer) - 1)) : 0);
}

void FormatHms(std::string& text, int64_t rate, int64_t position) {
  const int64_t s = position / rate;
  int64_t h = s / 3600;
  int64_t m = (s - 3600 * h) / 60;
  const int64_t rest = position - (60 * h + m) * 60 * rate;
  double seconds = static_cast<double>(rest) / static_cast<double>(rate);
  char probe[32];
  std::snprintf(probe, sizeof(probe), "%06.3f", seconds);
  // Rounding may print 60.000: carry it into the minutes and hours.
  if (std::atof(probe) >= 60.0) {
    // At 48000 Hz, position 172799990 is 59 minutes and 59.9998 seconds, which prints as 60.000;
    // the carry makes it 01 : 00 : 00.000.
    seconds = 0;
    if (++m == 60) {
      m = 0;
      ++h;
    }
  }
  Append(text, "%02lld : %02lld : %06.3f", static_cast<long long>(h), static_cast<long long>(m), seconds);
}

// Tenths of microseconds, in 128 bits so that no position overflows.
double TenthMicroseconds(int64_t rate, int64_t position) {
  // At 48000 Hz, position 24000 gives 5000000, which FormatTimeValue scales to 0.500 s or 500.0
  // ms.
  const __int128 t = static_cast<__int128>(position) * 10000000 / rate;
  return static_cast<double>(t);
}

void FormatTimeCode(std::string& text, int64_t rate, double frameRate, int64_t position) {
  int64_t hours, minutes, seconds, frame;
  if (IsDropFrameRate(frameRate)) {
    // The added 0.005 frame lifts a product that lands just under a whole number, so the first
    // sample of a frame does not show the frame before.
    const double f = static_cast<double>(position) * kDropRate / static_cast<double>(rate) + 0.005;
    const double block = std::trunc(f / kDropBlockFrames);
    const double r = std::fmod(f, static_cast<double>(kDropBlockFrames));
    int64_t minute, second;
    if (r < 1800) {
      minute = 10 * static_cast<int64_t>(block);
      second = static_cast<int64_t>(r / 30);
      frame = static_cast<int64_t>(std::fmod(r, 30));
    } else {
      // Remainder 1800 starts minute 1: q is 0 and the text reads 00 : 01 : 00, 02. Second 0 of
      // such a minute holds only the 28 frames 2 to 29, so q = 28 is second 1, frame 0.
      const double q = std::fmod(r - 1800, static_cast<double>(kDropMinuteFrames));
      minute = 10 * static_cast<int64_t>(block) + static_cast<int64_t>((r - 1800) / kDropMinuteFrames) + 1;
      if (q < 28) {
        // Frames 0 and 1 of the minute do not exist.
        frame = static_cast<int64_t>(q) + 2;
        second = 0;
      } else {
        second = 1 + static_cast<int64_t>((q - 28) / 30);
        frame = static_cast<int64_t>(std::fmod(q - 28, 30));
      }
    }
    const int64_t total = 60 * minute + second;
    hours = total / 3600;
    minutes = (total / 60) % 60;
    seconds = total % 60;
  } else {
    const int64_t s = position / rate;
    hours = s / 3600;
    minutes = (s - 3600 * hours) / 60;
    seconds = s - 3600 * hours - 60 * minutes;
    // Frames since the start minus those before this second: at 25 frames and 48000 Hz, position
    // 72000 gives 37 - 25 = 12 in second 1.
    frame = Truncate(static_cast<double>(position) * frameRate / static_cast<double>(rate)) -
            Truncate(frameRate * static_cast<double>(s));
  }
  Append(text, "%02lld : %02lld : %02lld, %02lld", static_cast<long long>(hours), static_cast<long long>(minutes),
         static_cast<long long>(seconds), static_cast<long long>(frame));
}

// ---- Parsing ----

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// The text without blanks at either end.
std::string Trimmed(const char* text) {
  if (!text) return {};
  const char* begin = text;
  while (*begin && IsBlank(*begin)) ++begin;
  const char* end = begin + std::strlen(begin);
  while (end > begin && IsBlank(end[-1])) --end;
  return std::string(begin, end);
}

// A whole number as atoi reads it, or false when it does not fit 32 bits.
bool ReadInt(const std::string& field, int64_t* value) {
  // strtoll sets errno only on failure, so an old value must be cleared first. A field without
  // digits reads as 0 and succeeds, so :30:0 means half an hour.
  errno = 0;
  const long long v = std::strtoll(field.c_str(), nullptr, 10);
  if (errno == ERANGE || v > INT32_MAX || v < INT32_MIN) return false;
  *value = v;
  return true;
}

// Splits off the field that starts at `at` (after skipping blanks and `skip` characters) and runs up
// to one of `stops` or a blank; `at` moves past the field.
std::string NextField(const std::string& text, size_t* at, const char* skip, const char* stops) {
  size_t i = *at;
  while (i < text.size() && (IsBlank(text[i]) || std::strchr(skip, text[i]))) ++i;
  size_t end = i;
  while (end < text.size() && !IsBlank(text[end]) && !std::strchr(stops, text[end])) ++end;
  *at = end;
  return text.substr(i, end - i);
}

// Moves `at` past the next of `separators`; false when none follows.
bool PassSeparator(const std::string& text, size_t* at, const char* separators) {
  // A blank may have ended the field before its separator, as in the formatted 01 : 02 : 03, so
  // whatever stands between is skipped.
  const size_t found = text.find_first_of(separators, *at);
  if (found == std::string::npos) return false;
  *at = found + 1;
  return true;
}

int64_t ParseHms(const std::string& text, int64_t rate) {
  size_t at = 0;
  const std::string hoursText = NextField(text, &at, "", ":");
  if (!PassSeparator(text, &at, ":")) return -1;
  const std::string minutesText = NextField(text, &at, ":", ":");
  if (!PassSeparator(text, &at, ":")) return -1;
  int64_t hours, minutes;
  if (!ReadInt(hoursText, &hours) || !ReadInt(minutesText, &minutes)) return -1;
  // Takes everything after the second colon, fraction included: 1:02:03.5 at 48000 Hz becomes 3720
  // * 48000 + 168000 = 178728000.
  const double seconds = std::atof(text.c_str() + at);
  if (hours < 0 || minutes < 0 || minutes >= 60 || !(seconds >= 0) || seconds >= 60) return -1;
  int64_t position;
  if (!Multiply(60 * minutes + 3600 * hours, rate, &position)) return -1;
  if (!Add(position, static_cast<int64_t>(static_cast<double>(rate) * seconds), &position)) return -1;
  return position;
}

int64_t ParseTimeCode(const std::string& text, int64_t rate, double frameRate) {
  size_t at = 0;
  const std::string hoursText = NextField(text, &at, "", ":");
  if (!PassSeparator(text, &at, ":")) return -1;
  const std::string minutesText = NextField(text, &at, ":", ":");
  if (!PassSeparator(text, &at, ":")) return -1;
  const std::string secondsText = NextField(text, &at, ":", ":;.,");
  if (!PassSeparator(text, &at, ":;.,")) return -1;
  const std::string frameText = NextField(text, &at, ":;.,", "");
  int64_t h, m, s, frame;
  if (!ReadInt(hoursText, &h) || !ReadInt(minutesText, &m) || !ReadInt(secondsText, &s) || !ReadInt(frameText, &frame)) {
    return -1;
  }
  // With frame at least 0, the last comparison also fails for a frame rate that is zero, negative
  // or NaN, so the division by it below is never reached with one.
  if (h < 0 || m < 0 || m >= 60 || s < 0 || s >= 60 || frame < 0 || !(static_cast<double>(frame) < frameRate)) return -1;
  if (!IsDropFrameRate(frameRate)) {
    int64_t position;
    if (!Multiply(3600 * h + 60 * m + s, rate, &position)) return -1;
    const int64_t inSecond = Truncate(static_cast<double>(frame) * static_cast<double>(rate) / frameRate);
    if (inSecond < 0 || !Add(position, inSecond, &position)) return -1;
    return position;
  }
  int64_t totalMinutes;
  if (!Multiply(h, 60, &totalMinutes) || !Add(totalMinutes, m, &totalMinutes)) return -1;
  const int64_t inBlock = totalMinutes % 10;
  if (inBlock != 0 && s == 0) {
    // Frame numbers 0 and 1 do not exist in second 0 of these minutes. The others shift down to
    // count from the minute's first real frame.
    if (frame < 2) return -1;
    frame -= 2;
  }
  int64_t count;
  if (!Multiply(totalMinutes / 10, kDropBlockFrames, &count)) return -1;
  if (inBlock != 0) {
    // The 2 makes up for the longer first minute: 1798 + 2 = 1800 frames come before minute 1.
    count += inBlock * kDropMinuteFrames + 2;
    if (s == 1) {
      count += 28;
    } else if (s >= 2) {
      // Second 0 was two frames short, so second 2 starts at frame 58 of the minute.
      count += 30 * s - 2;
    }
  } else {
    count += 30 * s;
  }
  count += frame;
  // The text 00:01:00,02 has count 1800; at 48000 Hz that is 2882882.88, truncated and then raised
  // to 2882883.
  const double exact = static_cast<double>(count) * static_cast<double>(rate) / kDropRate;
  int64_t position = Truncate(exact);
  if (position < 0) return -1;
  // The first sample at or after the frame's start.
  if (static_cast<double>(count) != static_cast<double>(position) * kDropRate / static_cast<double>(rate)) ++position;
  return position;
}

}  // namespace

// Tests the bits from the lowest up and ignores those above time code: 4 | 16 gives 4, and 64
// alone gives 0.
UINT TimeUnitOf(UINT unit) {
  for (UINT bit = kTimeUnitHms; bit <= kTimeUnitTimeCode; bit <<= 1) {
    if (unit & bit) return bit;
  }
  return 0;
}

// The tolerance is tight: 30000/1001, about 29.97003, does not count as drop-frame and gets plain
// numbering.
bool IsDropFrameRate(double frameRate) { return std::fabs(frameRate - kDropRate) < 1e-9; }

void FormatTimeValue(std::string& text, DWORD rate, UINT unit, double frameRate, int64_t position) {
  const UINT which = TimeUnitOf(unit);
  if (which == kTimeUnitSamples) {
    Append(text, "%lld", static_cast<long long>(position));
    return;
  }
  if (rate == 0 || which == 0) {
    text.clear();
    return;
  }
  const int64_t r = rate;
  switch (which) {
    case kTimeUnitHms: FormatHms(text, r, position); break;
    case kTimeUnitSeconds: Append(text, "%.3f", TenthMicroseconds(r, position) * 0.0000001); break;
    case kTimeUnitMilliseconds: Append(text, "%.1f", TenthMicroseconds(r, position) * 0.0001); break;
    case kTimeUnitFrames:
      Append(text, "%lld", static_cast<long long>(Truncate(static_cast<double>(position) * frameRate /
                                                           static_cast<double>(r) + 0.005)));
      break;
    default: FormatTimeCode(text, r, frameRate, position); break;
  }
}

int64_t ParseTimeByUnit(const char* text, DWORD rate, UINT unit, double frameRate, int64_t) {
  const std::string t = Trimmed(text);
  const UINT which = TimeUnitOf(unit);
  if (which == kTimeUnitSamples) {
    // Text without digits reads as 0, both here and through atof below, and is not rejected.
    errno = 0;
    const long long v = std::strtoll(t.c_str(), nullptr, 10);
    if (errno == ERANGE || v < 0) return -1;
    return v;
  }
  // Tested before the unit, so a rate of 0 gives 0 even when no unit is selected.
  if (rate == 0) return 0;
  const double r = rate;
  switch (which) {
    case kTimeUnitHms: return ParseHms(t, rate);
    case kTimeUnitSeconds: return ScaledPosition(std::atof(t.c_str()), r);
    case kTimeUnitMilliseconds: return ScaledPosition(std::atof(t.c_str()), r * 0.001);
    case kTimeUnitFrames: {
      if (!(frameRate > 0)) return 0;
      const double value = std::atof(t.c_str());
      int64_t n = ScaledPosition(value, r / frameRate);
      if (n < 0) return -1;
      const double frames = frameRate * static_cast<double>(n) / r;
      // Moves up to the first sample inside the frame: at 24 frames and 44100 Hz, frame 1 starts
      // at 1837.5, so n goes from 1837 to 1838.
      if (frames != std::trunc(frames)) ++n;
      return n;
    }
    case kTimeUnitTimeCode: return ParseTimeCode(t, rate, frameRate);
    default: return -1;
  }
}

int64_t ParseTimeText(HWND edit, DWORD rate, UINT unit, double frameRate, int64_t current) {
  // Unlike ParseTimeByUnit, this refuses a rate of 0 for samples too.
  if (!edit || !rate || !unit) return -1;
  std::string shown;
  FormatTimeValue(shown, rate, unit, frameRate, current);
  char buffer[256] = {};
  GetWindowText(edit, buffer, sizeof(buffer));
  const std::string typed = Trimmed(buffer);
  if (typed.empty()) {
    SetWindowText(edit, shown.c_str());
    return current;
  }
  const int64_t parsed = ParseTimeByUnit(typed.c_str(), rate, unit, frameRate, current);
  if (parsed < 0) return -1;
  std::string again;
  FormatTimeValue(again, rate, unit, frameRate, parsed);
  // Shown text is rounded: at 48000 Hz, position 100 shows as 0.002 s, which parses to 96. Both
  // show alike, so 100 is kept.
  return again != shown ? parsed : current;
}

// Adds to whatever the combo holds without clearing it, so a second call doubles the entries.
void FillUnitCombo(HWND combo, UINT unit) {
  const UINT selected = TimeUnitOf(unit);
  for (UINT i = 0; i < 6; ++i) {
    const UINT code = 1u << i;
    ResourceText text;
    // Bit i goes with string i, so unit codes and string-table entries must keep the same order.
    // The answered index is used below because a sorted combo may place the entry elsewhere.
    const auto index = SendMessage(combo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text.Load(kTimeUnitFirstString + i)));
    if (index < 0) continue;
    SendMessage(combo, CB_SETITEMDATA, static_cast<WPARAM>(index), code);
    if (code == selected) SendMessage(combo, CB_SETCURSEL, static_cast<WPARAM>(index), 0);
  }
}

UINT GetComboItemData(HWND combo) {
  const auto index = SendMessage(combo, CB_GETCURSEL, 0, 0);
  if (index < 0) return 0;
  return static_cast<UINT>(SendMessage(combo, CB_GETITEMDATA, static_cast<WPARAM>(index), 0));
}

int FindComboItemData(HWND combo, UINT bits) {
  const auto count = SendMessage(combo, CB_GETCOUNT, 0, 0);
  if (count < 0) return -1;
  for (LRESULT i = 0; i < count; ++i) {
    const auto data = static_cast<UINT>(SendMessage(combo, CB_GETITEMDATA, static_cast<WPARAM>(i), 0));
    // One shared bit is enough; without a match the combo keeps its selection.
    if (data & bits) {
      SendMessage(combo, CB_SETCURSEL, static_cast<WPARAM>(i), 0);
      return static_cast<int>(i);
    }
  }
  return -1;
}

// All three pointers are read and must not be null. With start 500, end 200 and length -1, the
// ends are swapped to 200 and 500, length becomes 300 and the answer is 1.
int CompleteSampleRange(int64_t* start, int64_t* end, int64_t* length) {
  if (*start == -1) *start = *end - *length;
  if (*start != -1 && *end != -1) {
    if (*start > *end) std::swap(*start, *end);
    if (*length != -1) return 0;
    *length = *end - *start;
    return *length > 0;
  }
  if (*start != -1) *end = *start + *length;
  return *end - *start > 0;
}
