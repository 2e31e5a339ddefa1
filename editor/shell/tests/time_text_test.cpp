// Positions as texts in the six units and back: the rounding carries, drop-frame numbering checked
// against libavutil over a whole day, the bad texts, the edit round trip and the combo helpers.
extern "C" {
#include <libavutil/timecode.h>
}

#include <string>

#include "editor/kit/time_text.h"
#include "shell_test_support.h"
#include "ui/controls.h"

namespace {

std::string Format(DWORD rate, UINT unit, double fps, int64_t position) {
  // The text starts non-empty so that the cases expecting "" prove FormatTimeValue clears it, as
  // it must for a rate of 0 in the units that need one.
  std::string text = "stale";
  FormatTimeValue(text, rate, unit, fps, position);
  return text;
}

int64_t Parse(const char* text, DWORD rate, UINT unit, double fps = 30.0) {
  return ParseTimeByUnit(text, rate, unit, fps, 0);
}

TEST(TimeText, FormatsEachUnit) {
  struct Case {
    DWORD rate;
    UINT unit;
    double fps;
    int64_t position;
    const char* text;
  };
  // The drop-frame positions are ceiling divisions: frame n starts at n * 48000 * 100 / 2997, and
  // adding 2996 before dividing rounds up. Frame 1800 gives 2882882.9, so sample 2882883. It is
  // numbered 02 because 00 and 01 are skipped in that minute. Ten minutes hold 10 * 1800 - 9 * 2 =
  // 17982 frames, as minute 0 skips nothing. For frames, 1469 / 1470 shows as 1 but 1400 / 1470,
  // about 0.95, shows as 0, so this is not rounding to the nearest frame.
  const Case cases[] = {
      {44100, kTimeUnitHms, 30, 44100LL * 60 - 1, "00 : 01 : 00.000"},  // 59.99998 s rounds up
      {44100, kTimeUnitHms, 30, 44100LL * 3600 - 1, "01 : 00 : 00.000"},
      {44100, kTimeUnitHms, 30, 44100LL * 61 + 22050, "00 : 01 : 01.500"},
      {44100, kTimeUnitHms, 30, 44100LL * 3600 * 30, "30 : 00 : 00.000"},
      {48000, kTimeUnitSeconds, 30, 72000, "1.500"},
      {48000, kTimeUnitMilliseconds, 30, 72000, "1500.0"},
      {48000, kTimeUnitSamples, 30, 72000, "72000"},
      {0, kTimeUnitSamples, 30, 72000, "72000"},
      {0, kTimeUnitHms, 30, 72000, ""},
      {0, kTimeUnitTimeCode, 29.97, 72000, ""},
      {44100, kTimeUnitFrames, 30, 1470, "1"},
      {44100, kTimeUnitFrames, 30, 1469, "1"},  // rounded up from 0.9993
      {44100, kTimeUnitFrames, 30, 1400, "0"},
      {48000, kTimeUnitTimeCode, 25, 48000LL * 61 + 1920 * 3, "00 : 01 : 01, 03"},
      {48000, kTimeUnitTimeCode, 29.97, 0, "00 : 00 : 00, 00"},
      // The first frame of minute 1 at 29.97 is ;02.
      {48000, kTimeUnitTimeCode, 29.97, (1800LL * 48000 * 100 + 2996) / 2997, "00 : 01 : 00, 02"},
      {48000, kTimeUnitTimeCode, 29.97, (17982LL * 48000 * 100 + 2996) / 2997, "00 : 10 : 00, 00"},
      // Several bits: the lowest wins; the day's counters take 0x80101.
      {44100, 0x80101, 30, 44100, "00 : 00 : 01.000"},
      {44100, kTimeUnitSeconds | kTimeUnitSamples, 30, 44100, "1.000"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Format(c.rate, c.unit, c.fps, c.position), c.text) << c.unit << " " << c.position;
  }
  // Products beyond 64 bits print without overflow.
  EXPECT_EQ(Format(44100, kTimeUnitSeconds, 30, INT64_MAX).rfind("209146758205323.", 0), 0u);
  // rfind with position 0 is a starts-with test, so the digits after the prefix stay unchecked.
  // INT64_MAX times 1000 would not fit in 64 bits; here three more digits follow the prefix, which
  // is why it has no decimal point, unlike the one for seconds.
  EXPECT_EQ(Format(44100, kTimeUnitMilliseconds, 30, INT64_MAX).rfind("209146758205323", 0), 0u);
}

TEST(TimeText, ParsesEachUnit) {
  struct Case {
    const char* text;
    DWORD rate;
    UINT unit;
    double fps;
    int64_t position;
  };
  // A refused text gives -1, but there are exceptions. Samples read "abc" and "" as 0, a rate of 0
  // gives 0 in the units that need a rate, and a frame rate of zero or less gives 0 for frames but
  // -1 for time code. At 25 frames a second a frame is 1920 samples, so frame 3 adds 5760. The
  // texts 00:01:00;00 and ;01 are refused at 29.97 because drop-frame numbering has no such
  // frames.
  const Case cases[] = {
      {"0:1:0", 44100, kTimeUnitHms, 30, 44100LL * 60},
      {"  01 : 00 : 00.500  ", 44100, kTimeUnitHms, 30, 44100LL * 3600 + 22050},
      {"0:60:0", 44100, kTimeUnitHms, 30, -1},
      {"0:0:60", 44100, kTimeUnitHms, 30, -1},
      {"0:-1:0", 44100, kTimeUnitHms, 30, -1},
      {"-1:0:0", 44100, kTimeUnitHms, 30, -1},
      {"1:30", 44100, kTimeUnitHms, 30, -1},
      {"", 44100, kTimeUnitHms, 30, -1},
      {"   ", 44100, kTimeUnitHms, 30, -1},
      {"abc", 44100, kTimeUnitHms, 30, -1},
      {"2147483647:0:0", 4294967295u, kTimeUnitHms, 30, -1},  // beyond 64 bits
      {"1.5", 48000, kTimeUnitSeconds, 30, 72000},
      {"-1.5", 48000, kTimeUnitSeconds, 30, -1},
      {"1e300", 48000, kTimeUnitSeconds, 30, -1},
      {"1500", 48000, kTimeUnitMilliseconds, 30, 72000},
      {"-5", 48000, kTimeUnitSamples, 30, -1},
      {"abc", 48000, kTimeUnitSamples, 30, 0},
      {"", 48000, kTimeUnitSamples, 30, 0},
      {"9223372036854775807", 48000, kTimeUnitSamples, 30, INT64_MAX},
      {"99999999999999999999", 48000, kTimeUnitSamples, 30, -1},
      {"12345", 0, kTimeUnitSamples, 30, 12345},
      {"1", 44100, kTimeUnitFrames, 30, 1470},
      {"1.5", 44100, kTimeUnitFrames, 30, 2206},  // 2205 is frame 1.5 exactly: one sample more
      {"-1", 44100, kTimeUnitFrames, 30, -1},
      {"1", 44100, kTimeUnitFrames, 0, 0},
      {"1", 44100, kTimeUnitFrames, -25, 0},
      {"00:01:01.03", 48000, kTimeUnitTimeCode, 25, 48000LL * 61 + 5760},
      {"00 : 01 : 01, 03", 48000, kTimeUnitTimeCode, 25, 48000LL * 61 + 5760},
      {"0:0:0.25", 48000, kTimeUnitTimeCode, 25, -1},  // a frame beyond the frame rate
      {"0:0:0.0", 48000, kTimeUnitTimeCode, 0, -1},
      {"0:0:0.0", 48000, kTimeUnitTimeCode, -30, -1},
      {"0:0:0", 48000, kTimeUnitTimeCode, 25, -1},
      {"00:01:00;00", 48000, kTimeUnitTimeCode, 29.97, -1},
      {"00:01:00;01", 48000, kTimeUnitTimeCode, 29.97, -1},
      {"00:01:00;02", 48000, kTimeUnitTimeCode, 29.97, (1800LL * 48000 * 100 + 2996) / 2997},
      {"00:10:00;00", 48000, kTimeUnitTimeCode, 29.97, (17982LL * 48000 * 100 + 2996) / 2997},
      {"00:00:00;30", 48000, kTimeUnitTimeCode, 29.97, -1},
      {"1:0:0", 0, kTimeUnitHms, 30, 0},
      {"1", 0, kTimeUnitSeconds, 30, 0},
      {"0:0:0.0", 0, kTimeUnitTimeCode, 30, 0},
  };
  for (const Case& c : cases) {
    // The last argument, 99, is expected by no row, so a parse that merely returned it would fail
    // here.
    EXPECT_EQ(ParseTimeByUnit(c.text, c.rate, c.unit, c.fps, 99), c.position) << '"' << c.text << "\" " << c.unit;
  }
}

// Every frame of a day: the hours, minutes, seconds and frame of our text are libavutil's, and the
// text parses back to the frame's first sample.
void SweepDay(AVRational rate, double fps, int flags) {
  AVTimecode tc{};
  ASSERT_EQ(av_timecode_init(&tc, rate, flags, 0, nullptr), 0);
  const DWORD sampleRate = 48000;
  // At 29.97 this product is 2589408, which is also 144 ten-minute blocks of 17982 drop-frame
  // numbers, so the sweep covers one day of numbering and stops before the hours pass 23.
  const int frames = static_cast<int>(24 * 3600 * fps);
  char theirs[AV_TIMECODE_STR_SIZE];
  std::string ours;
  int mismatches = 0;
  // The sweep ends after five mismatches, so that one systematic error does not report millions of
  // frames.
  for (int n = 0; n < frames && mismatches < 5; ++n) {
    // The first sample of frame n, frames counted at the nominal rate (29.97, not 30000/1001).
    int64_t position = static_cast<int64_t>(static_cast<double>(n) * sampleRate / fps);
    // The cast above cuts the fraction off, which can leave the position one sample before the
    // frame. Frame 1 at 29.97 starts at 1601.6: sample 1601 still lies in frame 0 (0.9996), so it
    // becomes 1602. At 25 the division is exact and nothing is added.
    if (static_cast<double>(position) * fps / sampleRate != n) ++position;
    FormatTimeValue(ours, sampleRate, kTimeUnitTimeCode, fps, position);
    av_timecode_make_string(&tc, theirs, n);
    int h, m, s, f, th, tm, ts, tf;
    char sep;
    // The fields are compared as numbers because the two texts differ in spacing and separators.
    // The character before libavutil's frame number is read into sep, as it is ';' for drop-frame
    // and ':' otherwise.
    if (std::sscanf(ours.c_str(), "%d : %d : %d, %d", &h, &m, &s, &f) != 4 ||
        std::sscanf(theirs, "%d:%d:%d%c%d", &th, &tm, &ts, &sep, &tf) != 5 || h != th || m != tm || s != ts ||
        f != tf) {
      ADD_FAILURE() << "frame " << n << ": " << ours << " against " << theirs;
      ++mismatches;
      continue;
    }
    // Only frames 0, 997, 1994 and so on are parsed back. The text given is libavutil's, so its
    // separators have to be accepted as well.
    if (n % 997 == 0 && ParseTimeByUnit(theirs, sampleRate, kTimeUnitTimeCode, fps, 0) != position) {
      ADD_FAILURE() << theirs << " does not parse back to " << position;
      ++mismatches;
    }
  }
}

// libavutil takes the exact rate 30000/1001 while our functions take the nominal 29.97. The
// comparison goes by frame number, so the small difference in time does not matter.
TEST(TimeText, DropFrameTimeCodeMatchesLibavutilOverADay) { SweepDay({30000, 1001}, 29.97, AV_TIMECODE_FLAG_DROPFRAME); }

TEST(TimeText, TwentyFiveFramesMatchLibavutilOverADay) { SweepDay({25, 1}, 25.0, 0); }

TEST(TimeText, EveryUnitRoundTrips) {
  // Each unit is a single bit, so the shift walks through all six.
  for (UINT unit = kTimeUnitHms; unit <= kTimeUnitTimeCode; unit <<= 1) {
    for (int64_t position : {0LL, 1LL, 44099LL, 44100LL * 3599 + 17, 44100LL * 3600 * 25 + 1234567}) {
      std::string text;
      FormatTimeValue(text, 44100, unit, 25.0, position);
      const int64_t back = ParseTimeByUnit(text.c_str(), 44100, unit, 25.0, 0);
      std::string again;
      FormatTimeValue(again, 44100, unit, 25.0, back);
      // The texts are compared, not the positions, since a text can hold less than a sample's
      // precision. Position 44099 shows as 00 : 00 : 01.000, which parses to 44100 and shows the
      // same again.
      EXPECT_EQ(again, text) << unit << " " << position;
    }
  }
}

TEST(TimeText, CompletesSampleRanges) {
  struct Case {
    int64_t start, end, length;
    int64_t wantStart, wantEnd, wantLength;
    int result;
  };
  // A value of -1 marks the one that is unknown. The last row shows that given values are not
  // reconciled: the length stays 5 although the ends are 40 apart.
  const Case cases[] = {
      {100, 40, -1, 40, 100, 60, 1},      // swapped, the length filled in
      {-1, 100, 30, 70, 100, 30, 0},      // the start from the end: all three known then
      {10, -1, 30, 10, 40, 30, 1},        // the end from the start
      {10, 10, -1, 10, 10, 0, 0},         // empty
      {10, 50, 5, 10, 50, 5, 0},          // all given
  };
  for (const Case& c : cases) {
    // The call rewrites its arguments through the pointers, so it works on copies and the row
    // stays intact for the message.
    int64_t s = c.start, e = c.end, l = c.length;
    EXPECT_EQ(CompleteSampleRange(&s, &e, &l), c.result) << c.start << " " << c.end << " " << c.length;
    EXPECT_EQ(s, c.wantStart);
    EXPECT_EQ(e, c.wantEnd);
    EXPECT_EQ(l, c.wantLength);
  }
}

class TimeTextWindows : public vs::ui::testing::UiTest {};

TEST_F(TimeTextWindows, EditRoundTripKeepsThePositionOfTheSameText) {
  HWND parent = Create(0, WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 300, 200);
  HWND edit = CreateWindowEx(0, WC_EDIT, "", WS_CHILD | WS_VISIBLE, 10, 10, 200, 24, parent, nullptr, nullptr, nullptr);
  ASSERT_TRUE(edit);
  // 44101 shows as 00 : 00 : 01.000; typing the same second again keeps it.
  SetWindowText(edit, "0:0:1");
  EXPECT_EQ(ParseTimeText(edit, 44100, kTimeUnitHms, 30, 44101), 44101);
  SetWindowText(edit, "0:0:2");
  // A different text is taken at its own value: 2 * 44100, without the one extra sample of the old
  // position.
  EXPECT_EQ(ParseTimeText(edit, 44100, kTimeUnitHms, 30, 44101), 88200);
  // An empty field shows the current position again.
  SetWindowText(edit, "   ");
  EXPECT_EQ(ParseTimeText(edit, 44100, kTimeUnitHms, 30, 44101), 44101);
  char text[64] = {};
  GetWindowText(edit, text, sizeof(text));
  EXPECT_STREQ(text, "00 : 00 : 01.000");
  // A bad text fails and stays as typed.
  SetWindowText(edit, "0:77:1");
  EXPECT_EQ(ParseTimeText(edit, 44100, kTimeUnitHms, 30, 44101), -1);
  GetWindowText(edit, text, sizeof(text));
  EXPECT_STREQ(text, "0:77:1");
  EXPECT_EQ(ParseTimeText(edit, 0, kTimeUnitHms, 30, 44101), -1);
  EXPECT_EQ(ParseTimeText(nullptr, 44100, kTimeUnitHms, 30, 44101), -1);
  DestroyWindow(edit);
}

TEST_F(TimeTextWindows, UnitComboHoldsTheSixUnits) {
  HWND parent = Create(0, WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 300, 200);
  HWND combo = CreateWindowEx(0, WC_COMBOBOX, "", WS_CHILD | WS_VISIBLE | CBS_DROPDOWNLIST, 10, 10, 200, 200, parent,
                              nullptr, nullptr, nullptr);
  ASSERT_TRUE(combo);
  EXPECT_EQ(GetComboItemData(combo), 0u);
  // Of the bits in 0x80110 only 0x10 belongs to the six units, and it is the fifth, so row 4 gets
  // selected.
  FillUnitCombo(combo, 0x80110);  // frames win over the higher bits
  ASSERT_EQ(SendMessage(combo, CB_GETCOUNT, 0, 0), 6);
  const char* names[] = {"hh:mm:ss", "Seconds", "Milliseconds", "Samples", "Frames", "Time Code"};
  for (int i = 0; i < 6; ++i) {
    char text[64] = {};
    // CB_GETLBTEXT takes no buffer size, so the array must be larger than the longest name.
    SendMessage(combo, CB_GETLBTEXT, i, reinterpret_cast<LPARAM>(text));
    EXPECT_STREQ(text, names[i]);
    EXPECT_EQ(SendMessage(combo, CB_GETITEMDATA, i, 0), 1 << i);
  }
  EXPECT_EQ(GetComboItemData(combo), static_cast<UINT>(kTimeUnitFrames));
  // The search goes by the lowest set bit, samples before time code, and also selects the row it
  // finds, as the next check shows. The bit 0x40 lies just past the six units and finds nothing.
  EXPECT_EQ(FindComboItemData(combo, kTimeUnitSamples | kTimeUnitTimeCode), 3);
  EXPECT_EQ(GetComboItemData(combo), static_cast<UINT>(kTimeUnitSamples));
  EXPECT_EQ(FindComboItemData(combo, 0x40), -1);
  DestroyWindow(combo);
}

}  // namespace
