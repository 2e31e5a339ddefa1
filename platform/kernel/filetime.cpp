/*
 * Converts between 100-ns tick counts from 1601, calendar fields and POSIX timespec values, and
 * shifts tick counts between UTC and local time. The current time runs from the real-time clock
 * through a timespec to ticks, and from there to calendar fields where these are wanted. Dates
 * pass through a day count from 0000-03-01, which kDaysTo1601 moves to the start of file time. The
 * calls that return BOOL check their arguments first and write the output only on success.
 */
#include "kernel/filetime.h"

#include "kernel/errors.h"

namespace vs::kernel {

namespace {

constexpr ULONGLONG kTicksPerSecond = 10000000ULL;
constexpr ULONGLONG kTicksPerDay = kTicksPerSecond * 86400ULL;
// Days from 0000-03-01 (proleptic Gregorian) to 1601-01-01.
constexpr LONGLONG kDaysTo1601 = 584694;

// Days since 0000-03-01 of a civil date: months counted from March so the leap day comes last.
LONGLONG DaysFromCivil(LONGLONG y, unsigned m, unsigned d) {
  // January and February count as the last months of the year before. For 1601-01-01 this gives
  // year 1600, era 4 and day of year 306, so 4 * 146097 + 306 = 584694, which is kDaysTo1601.
  y -= m <= 2;
  const LONGLONG era = y / 400;
  const unsigned yoe = static_cast<unsigned>(y - era * 400);
  const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<LONGLONG>(doe);
}

void CivilFromDays(LONGLONG z, LONGLONG& y, unsigned& m, unsigned& d) {
  const LONGLONG era = z / 146097;
  const unsigned doe = static_cast<unsigned>(z - era * 146097);
  // The correction terms allow for the era's leap days before the division by 365. On its last
  // day, 146096, they give (146096 - 100 + 4 - 1) / 365 = 399; without the final term the year
  // would be 400.
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  d = doy - (153 * mp + 2) / 5 + 1;
  m = mp < 10 ? mp + 3 : mp - 9;
  y = static_cast<LONGLONG>(yoe) + era * 400 + (m <= 2);
}

bool IsLeap(unsigned y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

unsigned DaysInMonth(unsigned y, unsigned m) {
  static constexpr unsigned kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return m == 2 && IsLeap(y) ? 29 : kDays[m - 1];
}

SYSTEMTIME SystemTimeFromValue(ULONGLONG value) {
  const LONGLONG days = static_cast<LONGLONG>(value / kTicksPerDay);
  ULONGLONG rest = value % kTicksPerDay;
  LONGLONG y;
  unsigned m, d;
  CivilFromDays(days + kDaysTo1601, y, m, d);
  SYSTEMTIME st{};
  st.wYear = static_cast<WORD>(y);
  st.wMonth = static_cast<WORD>(m);
  st.wDay = static_cast<WORD>(d);
  st.wDayOfWeek = static_cast<WORD>((days + 1) % 7);  // 1601-01-01 was a Monday
  st.wHour = static_cast<WORD>(rest / (3600 * kTicksPerSecond));
  rest %= 3600 * kTicksPerSecond;
  st.wMinute = static_cast<WORD>(rest / (60 * kTicksPerSecond));
  rest %= 60 * kTicksPerSecond;
  st.wSecond = static_cast<WORD>(rest / kTicksPerSecond);
  // A millisecond is 10000 ticks and the remainder is dropped, so a round trip through SYSTEMTIME
  // can lose up to 9999 ticks.
  st.wMilliseconds = static_cast<WORD>((rest % kTicksPerSecond) / 10000);
  return st;
}

ULONGLONG NowValue() {
  timespec ts;
  clock_gettime(CLOCK_REALTIME, &ts);
  return FileTimeValue(FileTimeFromTimespec(ts));
}

// Seconds east of UTC of the local zone at the instant `value` (a UTC file time).
LONGLONG LocalOffsetSeconds(ULONGLONG value) {
  time_t t = static_cast<time_t>(static_cast<LONGLONG>(value / kTicksPerSecond) -
                                 static_cast<LONGLONG>(kUnixEpochAsFileTime / kTicksPerSecond));
  tm local{};
  // Without a local breakdown, local time is taken as UTC.
  if (!localtime_r(&t, &local)) return 0;
  return local.tm_gmtoff;
}

}  // namespace

FILETIME FileTimeFromTimespec(const timespec& ts) {
  const LONGLONG sec = static_cast<LONGLONG>(ts.tv_sec) + static_cast<LONGLONG>(kUnixEpochAsFileTime / kTicksPerSecond);
  if (sec < 0) return MakeFileTime(0);
  return MakeFileTime(static_cast<ULONGLONG>(sec) * kTicksPerSecond + static_cast<ULONGLONG>(ts.tv_nsec) / 100);
}

timespec TimespecFromFileTime(const FILETIME& ft) {
  const ULONGLONG value = FileTimeValue(ft);
  timespec ts{};
  // The unsigned division comes before the epoch is subtracted, so tv_nsec stays non-negative
  // before 1970 too: one tick before the epoch gives tv_sec -1 and tv_nsec 999999900.
  ts.tv_sec = static_cast<time_t>(static_cast<LONGLONG>(value / kTicksPerSecond) -
                                  static_cast<LONGLONG>(kUnixEpochAsFileTime / kTicksPerSecond));
  ts.tv_nsec = static_cast<long>((value % kTicksPerSecond) * 100);
  return ts;
}

}  // namespace vs::kernel

using namespace vs::kernel;

void GetSystemTime(LPSYSTEMTIME time) {
  if (time) *time = SystemTimeFromValue(NowValue());
}

void GetLocalTime(LPSYSTEMTIME time) {
  if (!time) return;
  // The clock is read once, so the offset belongs to the very instant being shifted. A negative
  // offset wraps in the unsigned product below, and the sum wraps back to the right value.
  const ULONGLONG now = NowValue();
  *time = SystemTimeFromValue(now + LocalOffsetSeconds(now) * kTicksPerSecond);
}

void GetSystemTimeAsFileTime(LPFILETIME time) {
  if (time) *time = MakeFileTime(NowValue());
}

BOOL FileTimeToSystemTime(const FILETIME* fileTime, LPSYSTEMTIME systemTime) {
  if (!fileTime || !systemTime) return Fail(ERROR_INVALID_PARAMETER, FALSE);
  const ULONGLONG value = FileTimeValue(*fileTime);
  if (value > 0x7FFFFFFFFFFFFFFFULL) return Fail(ERROR_INVALID_PARAMETER, FALSE);
  *systemTime = SystemTimeFromValue(value);
  return TRUE;
}

BOOL SystemTimeToFileTime(const SYSTEMTIME* st, LPFILETIME fileTime) {
  if (!st || !fileTime) return Fail(ERROR_INVALID_PARAMETER, FALSE);
  // The month is checked before DaysInMonth uses it as a table index, so the order of these tests
  // matters. The lower year limit keeps the day count from going negative, the upper one keeps the
  // ticks below 2^63.
  if (st->wYear < 1601 || st->wYear > 30827 || st->wMonth < 1 || st->wMonth > 12 || st->wDay < 1 ||
      st->wDay > DaysInMonth(st->wYear, st->wMonth) || st->wHour > 23 || st->wMinute > 59 || st->wSecond > 59 ||
      st->wMilliseconds > 999) {
    return Fail(ERROR_INVALID_PARAMETER, FALSE);
  }
  // The day of the week is ignored, as the platform does.
  const LONGLONG days = DaysFromCivil(st->wYear, st->wMonth, st->wDay) - kDaysTo1601;
  const ULONGLONG value = static_cast<ULONGLONG>(days) * kTicksPerDay +
                          (st->wHour * 3600ULL + st->wMinute * 60ULL + st->wSecond) * kTicksPerSecond +
                          st->wMilliseconds * 10000ULL;
  *fileTime = MakeFileTime(value);
  return TRUE;
}

BOOL FileTimeToLocalFileTime(const FILETIME* fileTime, LPFILETIME localFileTime) {
  if (!fileTime || !localFileTime) return Fail(ERROR_INVALID_PARAMETER, FALSE);
  const ULONGLONG value = FileTimeValue(*fileTime);
  const LONGLONG shifted = static_cast<LONGLONG>(value) + LocalOffsetSeconds(value) * static_cast<LONGLONG>(kTicksPerSecond);
  if (shifted < 0) return Fail(ERROR_INVALID_PARAMETER, FALSE);
  *localFileTime = MakeFileTime(static_cast<ULONGLONG>(shifted));
  return TRUE;
}

BOOL LocalFileTimeToFileTime(const FILETIME* localFileTime, LPFILETIME fileTime) {
  if (!localFileTime || !fileTime) return Fail(ERROR_INVALID_PARAMETER, FALSE);
  const ULONGLONG local = FileTimeValue(*localFileTime);
  // The offset of the instant itself: first guess from the local value, then corrected once.
  LONGLONG offset = LocalOffsetSeconds(local) * static_cast<LONGLONG>(kTicksPerSecond);
  // Example for a zone that goes from +1 h to +2 h at 01:00 UTC: local 01:30 is first looked up as
  // 01:30 UTC and gives +2 h. That leads to 23:30 UTC, where the offset is +1 h, so the result is
  // 00:30 UTC.
  offset = LocalOffsetSeconds(static_cast<ULONGLONG>(static_cast<LONGLONG>(local) - offset)) *
           static_cast<LONGLONG>(kTicksPerSecond);
  const LONGLONG utc = static_cast<LONGLONG>(local) - offset;
  if (utc < 0) return Fail(ERROR_INVALID_PARAMETER, FALSE);
  *fileTime = MakeFileTime(static_cast<ULONGLONG>(utc));
  return TRUE;
}

LONG CompareFileTime(const FILETIME* first, const FILETIME* second) {
  if (!first || !second) return 0;
  const ULONGLONG a = FileTimeValue(*first), b = FileTimeValue(*second);
  // Compared rather than subtracted, because a 64-bit difference need not fit a LONG.
  return a < b ? -1 : (a > b ? 1 : 0);
}
