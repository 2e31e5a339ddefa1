// The Selection Control's rules over a table of fields: what each format shows, what typing gives,
// the three edit modes' checks and the format that follows the document's unit.
#include <gtest/gtest.h>

#include <string>

#include "editor/kit/time_text.h"
#include "editor/view/selection_fields.h"

namespace {

// Checks how SelectionFields turns sample positions into field texts and back, with this object in
// place of the window. ShowValue writes a text, clears the field's modified flag and remembers the
// exact value. ParseField reads the text only when the flag is set and otherwise answers the
// remembered value. CommitField parses the two fields of the current edit mode, derives the third
// and writes all three back, or refuses with focus and beep. GetUnitFlags decides whether the
// document or the format list sets the unit.
class FakeWindow final : public SelectionFieldWindow {
 public:
  std::string Text(int field) override { return texts[field]; }
  void SetText(int field, const std::string& text) override { texts[field] = text; }
  bool Modified(int field) override { return modified[field]; }
  void SetModified(int field, bool on) override { modified[field] = on; }
  int FormatIndex() override { return format; }
  void SelectFormat(int index) override { format = index; }
  int Mode() override { return mode; }
  int Focus() override { return focus; }
  void FocusField(int field) override { focused = field; }
  void SelectAllText(int) override {}
  void Beep() override { ++beeps; }

  // Sets the flag as a user's edit would. SetText leaves it alone, which lets a test place a text
  // that does not count as typed.
  void Type(int field, const char* text) {
    texts[field] = text;
    modified[field] = true;
  }

  std::string texts[3];
  bool modified[3] = {};
  // focus is what the window reports, while focused records which field the code put the focus on,
  // -1 for none.
  int format = 0, mode = 0, focus = kFocusOutside, focused = -1, beeps = 0;
};

TEST(SelectionFields, ShowsEachFormatAndEmptyFieldsWithoutARate) {
  struct Case {
    DWORD rate;
    double fps;
    UINT unit;
    int64_t value;
    const char* text;
  };
  // The time code rows take the first sample at which a given frame is reached; adding 2996 before
  // dividing by 2997 rounds up. At 29.97 two frame numbers are skipped in each minute except each
  // tenth. So frame 1800 is 00 : 01 : 00, 02, and frame 17982, which is 18000 less 9 * 2, is 00 :
  // 10 : 00, 00.
  const Case cases[] = {
      {44100, 30, kTimeUnitHms, 44100, "00 : 00 : 01.000"},
      {44100, 30, kTimeUnitHms, 2646000, "00 : 01 : 00.000"},
      // 59.9996 s prints as 60.000 seconds and carries into the minutes.
      {10000, 30, kTimeUnitHms, 599996, "00 : 01 : 00.000"},
      // And into the hours.
      {10000, 30, kTimeUnitHms, 36000000 - 4, "01 : 00 : 00.000"},
      {48000, 29.97, kTimeUnitTimeCode, (1800LL * 48000 * 100 + 2996) / 2997, "00 : 01 : 00, 02"},
      {48000, 29.97, kTimeUnitTimeCode, (17982LL * 48000 * 100 + 2996) / 2997, "00 : 10 : 00, 00"},
      {44100, 30, kTimeUnitSeconds, 66150, "1.500"},
      {44100, 30, kTimeUnitSamples, 123, "123"},
      {0, 30, kTimeUnitSamples, 123, ""},
      {0, 30, kTimeUnitHms, 44100, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    FakeWindow window;
    // An old text and a set flag are put in first, so the test sees both replaced, also when a
    // rate of 0 leaves the field empty.
    window.texts[kFieldStart] = "old";
    window.modified[kFieldStart] = true;
    SelectionFields fields;
    fields.sampleRate = c.rate;
    fields.frameRate = c.fps;
    // The extra high bits must not disturb the choice of format.
    fields.ShowValue(window, kFieldStart, c.unit | 0x80100, c.value);
    EXPECT_EQ(window.texts[kFieldStart], c.text);
    EXPECT_FALSE(window.modified[kFieldStart]);
    EXPECT_EQ(window.format, FormatIndexOfUnit(c.unit));
    // The value is remembered as given, not as printed: 599996 stays 599996 although its text says
    // one full minute.
    EXPECT_EQ(fields.Shown(kFieldStart), c.value);
  }
}

TEST(SelectionFields, ParsesTypedTextsAndRewritesHoursMinutesSeconds) {
  struct Case {
    DWORD rate;
    double fps;
    UINT unit;
    const char* typed;
    int64_t value;        // -1 refused
    const char* rewritten;  // the field afterwards, null: as typed
  };
  // 0:1:0.5 is 60.5 seconds, times 44100 gives 2668050. 60 minutes is out of range, and so is
  // frame 25 at 25 frames a second. 00 : 01 : 00, 00 is refused at 29.97 because that number is
  // among the skipped ones.
  const Case cases[] = {
      {44100, 30, kTimeUnitHms, "0:1:0.5", 2668050, "00 : 01 : 00.500"},
      {44100, 30, kTimeUnitHms, "0:60:0", -1, nullptr},
      {44100, 30, kTimeUnitHms, "garbage", -1, nullptr},
      {44100, 30, kTimeUnitHms, "", -1, nullptr},
      {44100, 30, kTimeUnitSeconds, "-1", -1, nullptr},
      {44100, 30, kTimeUnitSamples, "4294967296", 4294967296LL, nullptr},
      {44100, 30, kTimeUnitSamples, " 250 ", 250, nullptr},
      {44100, 30, kTimeUnitSamples, "12a", -1, nullptr},
      {44100, 30, kTimeUnitSamples, "1.5", -1, nullptr},
      {44100, 30, kTimeUnitSeconds, "1.5", 66150, nullptr},
      {44100, 30, kTimeUnitSeconds, "1.5s", -1, nullptr},
      {44100, 30, kTimeUnitSeconds, "inf", -1, nullptr},
      {44100, 30, kTimeUnitMilliseconds, "ten", -1, nullptr},
      {48000, 29.97, kTimeUnitTimeCode, "00 : 01 : 00, 00", -1, nullptr},
      {48000, 29.97, kTimeUnitTimeCode, "00 : 10 : 00, 00", (17982LL * 48000 * 100 + 2996) / 2997, nullptr},
      {48000, 25, kTimeUnitTimeCode, "00 : 00 : 01, 25", -1, nullptr},
      // Without a rate every text reads as 0.
      {0, 30, kTimeUnitHms, "garbage", 0, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    FakeWindow window;
    SelectionFields fields;
    fields.sampleRate = c.rate;
    fields.frameRate = c.fps;
    // 777 would come back if the typed text were ignored, and no row expects it.
    fields.SetShown(kFieldEnd, 777);
    window.Type(kFieldEnd, c.typed);
    EXPECT_EQ(fields.ParseField(window, kFieldEnd, c.unit), c.value);
    // A refused text stays as typed, so the user can correct it.
    EXPECT_EQ(window.texts[kFieldEnd], c.rewritten ? c.rewritten : c.typed);
    if (c.value >= 0 && c.rate) EXPECT_FALSE(window.modified[kFieldEnd]);
  }
  // A field that was not typed in answers what it showed, whatever its text.
  FakeWindow window;
  SelectionFields fields;
  fields.sampleRate = 44100;
  fields.SetShown(kFieldStart, 1234);
  // Set directly and not through Type, so the modified flag stays clear.
  window.texts[kFieldStart] = "not a time";
  EXPECT_EQ(fields.ParseField(window, kFieldStart, kTimeUnitSamples), 1234);
}

TEST(SelectionFields, CommitChecksTheModesPairAgainstTheLength) {
  constexpr int64_t kTotal = 10000;
  struct Case {
    const char* name;
    int mode;
    const char* start;
    const char* end;
    const char* length;
    int focus;
    bool applied;
    int64_t newStart, newEnd;
    int beeps;
    int badField;  // where the focus was put, -1 none
  };
  // Mode 1 adds the length, 100 + 400 = 500, and mode 2 subtracts it, 900 - 400 = 500. Range
  // errors depend on the focus: inside the pair the check waits, on another control it beeps and
  // returns to the field, and outside it refuses silently. Text that cannot be read is refused at
  // once, even with the focus in the pair.
  const Case cases[] = {
      {"mode 0 takes start and end", 0, "100", "900", nullptr, kFocusOutside, true, 100, 900, 0, -1},
      {"mode 0 swaps an end before the start", 0, "900", "100", nullptr, kFocusOutside, true, 100, 900, 0, -1},
      {"mode 0 waits while the focus stays in the pair", 0, "900", "100", nullptr, kFieldStart, false, 0, 0, 0, -1},
      {"mode 0 refuses a start beyond the length", 0, "10001", "200", nullptr, kFocusOtherControl, false, 0, 0, 1, kFieldStart},
      {"mode 0 refuses quietly once the focus left", 0, "10001", "200", nullptr, kFocusOutside, false, 0, 0, 0, -1},
      {"mode 1 moves the end", 1, "100", nullptr, "400", kFocusOutside, true, 100, 500, 0, -1},
      {"mode 1 refuses an end beyond the length", 1, "9000", nullptr, "2000", kFocusOtherControl, false, 0, 0, 1, kFieldLength},
      {"mode 1 waits in its pair", 1, "9000", nullptr, "2000", kFieldLength, false, 0, 0, 0, -1},
      {"mode 2 moves the start", 2, nullptr, "900", "400", kFocusOutside, true, 500, 900, 0, -1},
      {"mode 2 refuses a start before 0", 2, nullptr, "300", "400", kFocusOtherControl, false, 0, 0, 1, kFieldLength},
      {"garbage is refused", 0, "abc", "200", nullptr, kFieldEnd, false, 0, 0, 1, kFieldStart},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeWindow window;
    window.mode = c.mode;
    window.focus = c.focus;
    SelectionFields fields;
    fields.sampleRate = 44100;
    // Showing 0 everywhere clears the flags, so only the fields typed below are parsed.
    for (int field = 0; field < 3; ++field) fields.ShowValue(window, field, kTimeUnitSamples, 0);
    if (c.start) window.Type(kFieldStart, c.start);
    if (c.end) window.Type(kFieldEnd, c.end);
    if (c.length) window.Type(kFieldLength, c.length);
    int64_t start = -1, end = -1;
    EXPECT_EQ(fields.CommitField(window, kTimeUnitSamples, kFieldStart, kTotal, &start, &end), c.applied);
    EXPECT_EQ(window.beeps, c.beeps);
    EXPECT_EQ(window.focused, c.badField);
    // The refused field stays marked as modified. Otherwise the next commit would take its
    // remembered 0 and ignore the text on screen.
    if (c.badField >= 0) EXPECT_TRUE(window.modified[c.badField]);
    if (c.applied) {
      EXPECT_EQ(start, c.newStart);
      EXPECT_EQ(end, c.newEnd);
      // All three fields are rewritten, so a swapped pair appears in order and the derived field
      // agrees with the other two.
      EXPECT_EQ(window.texts[kFieldStart], std::to_string(c.newStart));
      EXPECT_EQ(window.texts[kFieldEnd], std::to_string(c.newEnd));
      EXPECT_EQ(window.texts[kFieldLength], std::to_string(c.newEnd - c.newStart));
    }
  }
}

TEST(SelectionFields, TheFormatFollowsTheDocumentUntilPickedAndAgainAfterItChanges) {
  FakeWindow window;
  SelectionFields fields;
  EXPECT_EQ(fields.GetUnitFlags(window, 0x80101), 0x80101u);
  window.format = 3;  // the user picks Samples
  EXPECT_EQ(fields.GetUnitFlags(window, 0x80101), 0x80108u);
  // Asking again with the same document unit keeps the user's pick, since only a change of that
  // unit overrides it.
  EXPECT_EQ(fields.GetUnitFlags(window, 0x80101), 0x80108u);
  // Ruler Units sets seconds: the document's unit wins again.
  EXPECT_EQ(fields.GetUnitFlags(window, 0x80102), 0x80102u);
  window.format = 2;
  // Index 2 gives unit 4, as index 3 gave 8; the high bits come from the document's flags.
  EXPECT_EQ(fields.GetUnitFlags(window, 0x80102), 0x80104u);
}

}  // namespace
