/*
 * Checks the conversions between FILETIME, a count of 100 ns units since 1601, and calendar or
 * local time. Known instants are converted in both directions, invalid dates must be refused, and
 * the current time is compared with the system clock.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>

#include "kernel/errors.h"
#include "kernel/filetime.h"

namespace {

using vs::kernel::FileTimeValue;
using vs::kernel::MakeFileTime;

TEST(FileTimes, CalendarConversionsAtKnownInstants) {
  struct Case {
    ULONGLONG value;
    SYSTEMTIME time;
  };
  // For 1970, 134774 days of 86400 seconds, times 10000000, give 116444736000000000.
  const Case cases[] = {
      {0, {1601, 1, 1, 1, 0, 0, 0, 0}},
      {116444736000000000ULL, {1970, 1, 4, 1, 0, 0, 0, 0}},
      {126227808000000000ULL, {2001, 1, 1, 1, 0, 0, 0, 0}},
      {127225359457500000ULL, {2004, 2, 0, 29, 13, 45, 45, 750}},  // a leap day, a Sunday
      {125911584000000000ULL, {2000, 1, 6, 1, 0, 0, 0, 0}},
  };
  for (const Case& c : cases) {
    SYSTEMTIME st{};
    FILETIME ft = MakeFileTime(c.value);
    ASSERT_TRUE(FileTimeToSystemTime(&ft, &st));
    EXPECT_EQ(st.wYear, c.time.wYear);
    EXPECT_EQ(st.wMonth, c.time.wMonth);
    EXPECT_EQ(st.wDay, c.time.wDay);
    EXPECT_EQ(st.wDayOfWeek, c.time.wDayOfWeek) << c.time.wYear;
    EXPECT_EQ(st.wHour, c.time.wHour);
    EXPECT_EQ(st.wMinute, c.time.wMinute);
    EXPECT_EQ(st.wSecond, c.time.wSecond);
    EXPECT_EQ(st.wMilliseconds, c.time.wMilliseconds);
    FILETIME back{};
    ASSERT_TRUE(SystemTimeToFileTime(&c.time, &back));
    EXPECT_EQ(FileTimeValue(back), c.value);
  }
  // Each breaks one rule: 29 February outside a leap year, month 13, a year before 1601, hour 24,
  // millisecond 1000, and 31 April.
  const SYSTEMTIME bad[] = {
      {2003, 2, 0, 29, 0, 0, 0, 0}, {2004, 13, 0, 1, 0, 0, 0, 0}, {1600, 12, 0, 31, 0, 0, 0, 0},
      {2004, 1, 0, 1, 24, 0, 0, 0}, {2004, 1, 0, 1, 0, 0, 0, 1000}, {2004, 4, 0, 31, 0, 0, 0, 0},
  };
  for (const SYSTEMTIME& st : bad) {
    FILETIME ft{};
    SetLastError(0);
    EXPECT_FALSE(SystemTimeToFileTime(&st, &ft)) << st.wYear << "-" << st.wMonth << "-" << st.wDay;
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  }
  // With the top bit set the value is negative as a signed number, and it is refused.
  FILETIME negative = MakeFileTime(0x8000000000000000ULL);
  SYSTEMTIME st;
  EXPECT_FALSE(FileTimeToSystemTime(&negative, &st));
  EXPECT_FALSE(FileTimeToSystemTime(nullptr, &st));
}

TEST(FileTimes, NowLocalAndCompare) {
  FILETIME before{}, now{};
  GetSystemTimeAsFileTime(&before);
  const time_t unix = time(nullptr);
  GetSystemTimeAsFileTime(&now);
  EXPECT_LE(CompareFileTime(&before, &now), 0);
  EXPECT_EQ(CompareFileTime(&now, &before), FileTimeValue(now) == FileTimeValue(before) ? 0 : 1);
  const LONGLONG seconds = static_cast<LONGLONG>((FileTimeValue(now) - vs::kernel::kUnixEpochAsFileTime) / 10000000ULL);
  // The clocks are read one after the other, so a second may turn between them.
  EXPECT_LE(std::llabs(seconds - unix), 1);
  SYSTEMTIME st{};
  GetSystemTime(&st);
  EXPECT_GE(st.wYear, 2024);

  // The local zone shifts by its offset at that instant, summer time included, and back.
  // A rule of its own, so no time zone database is needed.
  setenv("TZ", "CET-1CEST,M3.5.0,M10.5.0/3", 1);
  tzset();
  SYSTEMTIME summer{2021, 7, 0, 1, 12, 0, 0, 0}, winter{2021, 1, 0, 1, 12, 0, 0, 0};
  for (auto [utc, hours] : {std::pair{summer, 2}, std::pair{winter, 1}}) {
    FILETIME ft{}, local{}, back{};
    ASSERT_TRUE(SystemTimeToFileTime(&utc, &ft));
    ASSERT_TRUE(FileTimeToLocalFileTime(&ft, &local));
    // In July this is 2 * 3600 * 10000000 = 72000000000 units.
    EXPECT_EQ(FileTimeValue(local) - FileTimeValue(ft), hours * 3600ULL * 10000000ULL);
    ASSERT_TRUE(LocalFileTimeToFileTime(&local, &back));
    EXPECT_EQ(FileTimeValue(back), FileTimeValue(ft));
  }
  // The environment belongs to the whole process, so later tests must not inherit this zone.
  unsetenv("TZ");
  tzset();
}

}  // namespace
