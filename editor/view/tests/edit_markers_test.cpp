// The Edit Markers dialog's checks over a table of fields: the three input modes, the swap, the
// 32-bit limit, a cue point's single position and the quiet paths.
#include <gtest/gtest.h>

#include <string>

#include "editor/kit/time_text.h"
#include "editor/view/edit_markers_dialog.h"

namespace {

// Stands in for the dialog's fields. A field number indexes the arrays directly, so it must lie in
// 0 to 2.
class FakeRange final : public MarkerRangeWindow {
 public:
  std::string Text(int field) override { return texts[field]; }
  void SetText(int field, const std::string& text) override { texts[field] = text; }
  bool Modified(int field) override { return modified[field]; }
  void SetModified(int field, bool on) override { modified[field] = on; }
  int Focus() override { return focus; }
  void FocusField(int field) override { focused = field; }
  void Beep() override { ++beeps; }
  std::string texts[3];
  bool modified[3] = {};
  // A focused value of -1 means that FocusField was not called.
  int focus = kRangeFocusOwn, focused = -1, beeps = 0;
};

// The section runs from 1000 to 3000, so its length is 2000. With samples as the unit, the texts
// are plain numbers.
MarkerRangeFields Section(int mode) {
  MarkerRangeFields f;
  f.record.type = 2;
  f.record.start = 1000;
  f.record.end = 3000;
  f.sampleRate = 44100;
  f.unit = kTimeUnitSamples;
  f.mode = mode;
  return f;
}

TEST(EditMarkers, EachModeChecksItsPairAndCompletesTheThirdValue) {
  struct Case {
    const char* name;
    int mode;
    int field;
    const char* typed;
    int focus;
    bool valid;
    int64_t start, end;
    int beeps;
  };
  // Each case types into one field and the others keep the section's values. In mode 1 the end is
  // start plus length: 1000 + 500 gives 1500, and 4294967000 + 2000 passes 2^32. In mode 2 the
  // start is end minus length: 3000 - 500 gives 2500, and 3000 - 3001 gives -1, which is refused.
  // A refused case expects the old 1000 and 3000, since the record must not be changed halfway.
  const Case cases[] = {
      {"mode 0 end", 0, kRangeEnd, "5000", kRangeFocusOwn, true, 1000, 5000, 0},
      {"mode 0 end before start swaps", 0, kRangeEnd, "500", kRangeFocusOwn, true, 500, 1000, 0},
      {"mode 0 end before start waits while typing", 0, kRangeEnd, "500", kRangeStart, false, 1000, 3000, 0},
      {"mode 0 end equal to start", 0, kRangeEnd, "1000", kRangeFocusOwn, false, 1000, 3000, 1},
      {"mode 0 end at 2^32", 0, kRangeEnd, "4294967296", kRangeFocusOwn, false, 1000, 3000, 1},
      {"mode 0 end just below 2^32", 0, kRangeEnd, "4294967295", kRangeFocusOwn, true, 1000, 4294967295LL, 0},
      {"mode 1 length moves the end", 1, kRangeLength, "500", kRangeFocusOwn, true, 1000, 1500, 0},
      {"mode 1 end beyond 2^32", 1, kRangeStart, "4294967000", kRangeFocusOwn, false, 1000, 3000, 1},
      {"mode 2 length moves the start", 2, kRangeLength, "500", kRangeFocusOwn, true, 2500, 3000, 0},
      {"mode 2 start before 0", 2, kRangeLength, "3001", kRangeFocusOwn, false, 1000, 3000, 1},
      {"mode 2 waits in its pair", 2, kRangeLength, "3001", kRangeEnd, false, 1000, 3000, 0},
      {"unreadable (negative)", 0, kRangeStart, "-5", kRangeFocusOwn, false, 1000, 3000, 1},
      {"Cancel takes the focus: no beep", 0, kRangeStart, "-5", kRangeFocusCancelOrHelp, true, 1000, 3000, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MarkerRangeFields f = Section(c.mode);
    FakeRange window;
    // Fills the fields from the record first, so that the case then differs from it in one field.
    f.ShowValues(window);
    window.texts[c.field] = c.typed;
    window.modified[c.field] = true;
    window.focus = c.focus;
    EXPECT_EQ(f.Validate(window, c.field), c.valid);
    EXPECT_EQ(f.record.start, c.start);
    EXPECT_EQ(f.record.end, c.end);
    EXPECT_EQ(window.beeps, c.beeps);
    // After a beep the focus returns to the field just checked, except for the start in mode 1,
    // where the sum was too large and the length gets the focus.
    if (c.beeps) EXPECT_EQ(window.focused, c.field == kRangeStart && c.mode == 1 ? kRangeLength : c.field);
    // The length must match the stored pair even when it was not typed. After the swap, 500 to
    // 1000 shows 500.
    if (c.valid && c.focus != kRangeFocusCancelOrHelp) {
      EXPECT_EQ(window.texts[kRangeLength], std::to_string(c.end - c.start));
    }
    if (c.focus == kRangeFocusCancelOrHelp) EXPECT_EQ(window.texts[c.field], "1000") << "rewritten with the current value";
  }
}

TEST(EditMarkers, ACuePointTakesOneStartForBothEnds) {
  MarkerRangeFields f;
  f.record.type = 1;
  f.record.start = f.record.end = 100;
  f.sampleRate = 44100;
  f.unit = kTimeUnitSamples;
  FakeRange window;
  f.ShowValues(window);
  window.texts[kRangeStart] = "2500";
  window.modified[kRangeStart] = true;
  EXPECT_TRUE(f.Validate(window, kRangeStart));
  EXPECT_EQ(f.record.start, 2500);
  EXPECT_EQ(f.record.end, 2500);
  // 2^32 is one past the largest position. The record keeps 2500, and the single beep shows that
  // the accepted entry before it was quiet.
  window.texts[kRangeStart] = "4294967296";
  window.modified[kRangeStart] = true;
  EXPECT_FALSE(f.Validate(window, kRangeStart));
  EXPECT_EQ(f.record.start, 2500);
  EXPECT_EQ(window.beeps, 1);
  // An empty field shows the current value again.
  window.texts[kRangeStart] = "";
  window.modified[kRangeStart] = true;
  EXPECT_TRUE(f.Validate(window, kRangeStart));
  EXPECT_EQ(window.texts[kRangeStart], "2500");
}

}  // namespace
