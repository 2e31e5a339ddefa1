// The Set Value dialog: its texts and conversions in each unit, the bounds of the offset display,
// the dialog refusing a value out of range, and its pictures.
#include "controls_test_support.h"
#include "editor/kit/controls_resource.h"
#include "editor/kit/set_value_dialog.h"

namespace {

using namespace controls_test;

// 16-bit data: F = 65535, H = 32768.
void Sixteen(SetValueDialog& d, UINT unit, int signedDisplay, int32_t value) {
  // In this setup fullScale is the top of the offset display and halfScale the shift between the
  // two displays, so the signed range runs from -32768 to 65535 - 32768 = 32767.
  d.bits = 16;
  d.unit = unit;
  d.signedDisplay = signedDisplay;
  d.fullScale = 65535;
  d.halfScale = 32768;
  d.value = value;
}

// Returns 12345678 for a refused text. That number lies outside the 16-bit range, so a refusal
// cannot be mistaken for a converted value.
int32_t Converted(const SetValueDialog& d, const char* text, bool* accepted = nullptr) {
  int32_t v = 12345678;
  const bool ok = d.Convert(text, &v);
  if (accepted) *accepted = ok;
  return ok ? v : 12345678;
}

TEST(SetValueTexts, DecimalWithTheSignedFlag) {
  SetValueDialog d;
  Sixteen(d, SetValueDialog::kUnitDecimal, 1, -7);
  EXPECT_EQ(d.RangeText(), "-32768 to 32767");
  EXPECT_EQ(d.ValueText(), "-7");
  // Normalized clamps to the nearer bound where Convert refuses: 40000 becomes 32767 here, but is
  // turned down as an entry below.
  EXPECT_EQ(d.Normalized("40000"), "32767");
  EXPECT_EQ(d.Normalized("-40000"), "-32768");
  // A text with no number normalises to the upper bound, while Convert keeps the current value for
  // such a text.
  EXPECT_EQ(d.Normalized("abc"), "32767");
  // Twenty digits overflow even 64 bits; the result must still be the upper bound, not a wrapped
  // number.
  EXPECT_EQ(d.Normalized("99999999999999999999"), "32767");
  EXPECT_EQ(Converted(d, "-32768"), -32768);
  EXPECT_EQ(Converted(d, "32767"), 32767);
  bool accepted = true;
  Converted(d, "40000", &accepted);
  EXPECT_FALSE(accepted);
  // Only 8 characters are read: this is 12345678, out of range.
  Converted(d, "123456789012", &accepted);
  EXPECT_FALSE(accepted);
  // A text that is no number leaves the value as it was.
  EXPECT_EQ(Converted(d, "x1"), -7);
}

TEST(SetValueTexts, TheOffsetDisplayUsesZeroToFullScale) {
  SetValueDialog d;
  Sixteen(d, SetValueDialog::kUnitDecimal, 0, -32768);
  EXPECT_EQ(d.RangeText(), "0 to 65535");
  EXPECT_EQ(d.ValueText(), "0");
  EXPECT_EQ(d.Normalized("65535"), "65535");
  EXPECT_EQ(d.Normalized("70000"), "65535");
  EXPECT_EQ(d.Normalized("-1"), "0");
  // The stored value stays signed, so the shift is taken off again: 65535 - 32768 = 32767, and 0
  // gives -32768.
  EXPECT_EQ(Converted(d, "65535"), 32767);
  EXPECT_EQ(Converted(d, "0"), -32768);
  bool accepted = true;
  Converted(d, "65536", &accepted);
  EXPECT_FALSE(accepted);
  SetValueDialog hex;
  Sixteen(hex, SetValueDialog::kUnitHex, 0, 0);
  EXPECT_EQ(hex.RangeText(), "0000 to FFFF");
  // The stored 0 is shown as 0 + 32768 = 8000 hex.
  EXPECT_EQ(hex.ValueText(), "8000");
  EXPECT_EQ(Converted(hex, "FFFF"), 32767);
}

TEST(SetValueTexts, Hexadecimal) {
  SetValueDialog d;
  Sixteen(d, SetValueDialog::kUnitHex, 1, -1);
  EXPECT_EQ(d.RangeText(), "8000 to 7FFF");
  EXPECT_EQ(d.ValueText(), "FFFF");
  EXPECT_EQ(Converted(d, "FFFF"), -1);
  EXPECT_EQ(Converted(d, "7FFF"), 32767);
  EXPECT_EQ(Converted(d, "8000"), -32768);
  // Hex texts are bit patterns, so the clamp is at FFFF, the largest 16-bit pattern, and not at
  // 7FFF, the upper end of the signed range.
  EXPECT_EQ(d.Normalized("12345"), "FFFF");
  EXPECT_EQ(d.Normalized("zz"), "7FFF");
  bool accepted = true;
  // Above F, even as a negative value in two's complement: refused.
  Converted(d, "1FFFF", &accepted);
  EXPECT_FALSE(accepted);
  SetValueDialog wide;
  Sixteen(wide, SetValueDialog::kUnitHex, 1, -1);
  // Width and both scales have to change together; 24 bits also widen the texts from four digits
  // to six.
  wide.bits = 24;
  wide.fullScale = 16777215;
  wide.halfScale = 8388608;
  EXPECT_EQ(wide.RangeText(), "800000 to 7FFFFF");
}

TEST(SetValueTexts, Percent) {
  SetValueDialog d;
  Sixteen(d, SetValueDialog::kUnitPercent, 1, 16384);
  EXPECT_EQ(d.RangeText(), "-100.00 to 100.00 %");
  EXPECT_EQ(d.ValueText(), "50.00");  // 16384 x 100 / 32767 = 50.0015
  d.value = -16384;
  EXPECT_EQ(d.ValueText(), "-50.00");
  d.value = 0;
  EXPECT_EQ(d.ValueText(), "0.00");
  // The two signs reach different ends: 100 gives 32767 but -100 gives -32768, and -50 is half of
  // the latter.
  EXPECT_EQ(Converted(d, "-50"), -16384);
  EXPECT_EQ(Converted(d, "100"), 32767);
  EXPECT_EQ(Converted(d, "-100"), -32768);
  EXPECT_EQ(d.Normalized("250"), "100.00");
  EXPECT_EQ(d.Normalized("nothing"), "100.00");
  // Floating-point data always shows percent.
  SetValueDialog f;
  Sixteen(f, SetValueDialog::kUnitHex, 1, 0);
  f.bits = 32;
  EXPECT_EQ(f.Mode(), SetValueDialog::kUnitPercent);
}

TEST(SetValueTexts, DecibelView) {
  SetValueDialog d;
  Sixteen(d, SetValueDialog::kUnitDecibel, 1, 16384);
  // Half of full scale is 20 x log10(0.5) = -6.02 dB. Both ends of the range read 0.00dB, and
  // zero, which has no logarithm, gets a text of its own.
  EXPECT_EQ(d.LevelText(), "-6.02dB");
  d.value = 32767;
  EXPECT_EQ(d.LevelText(), "0.00dB");
  d.value = -32768;
  EXPECT_EQ(d.LevelText(), "0.00dB");
  d.value = 0;
  EXPECT_EQ(d.LevelText(), "-inf");
}

class SetValueWindow : public ControlsTest {
 protected:
  std::string Text(HWND dialog, int id) {
    char text[128] = {};
    GetDlgItemText(dialog, id, text, sizeof(text));
    return text;
  }
};

TEST_F(SetValueWindow, RefusesAValueOutOfRangeAndStoresOneInside) {
  shell_test::BoxRecorder boxes;
  SetValueDialog d;
  Sixteen(d, SetValueDialog::kUnitDecimal, 1, 100);
  // More than 32 bits can hold (4294967295), so a position cut to a DWORD would show up in the
  // text.
  d.position = 5000000000LL;
  ASSERT_TRUE(d.Create(IDD_SET_VALUE));
  Pump();
  EXPECT_EQ(Text(d.m_hWnd, IDC_SET_VALUE_POSITION), "5000000000");
  EXPECT_EQ(Text(d.m_hWnd, IDC_SET_VALUE_RANGE), "-32768 to 32767");
  EXPECT_EQ(Text(d.m_hWnd, IDC_SET_VALUE_EDIT), "100");
  SetDlgItemText(d.m_hWnd, IDC_SET_VALUE_EDIT, "40000");
  // The handler is called directly. A refusal must leave the value at 100 and the window open, so
  // that the user can correct the entry.
  d.OnOK();
  ASSERT_EQ(boxes.boxes.size(), 1u);
  EXPECT_EQ(boxes.boxes[0].text, "Please enter the value in between the allowed range.");
  EXPECT_EQ(d.value, 100);
  EXPECT_TRUE(IsWindow(d.m_hWnd));
  // Leaving the field normalises it.
  SetFocus(GetDlgItem(d.m_hWnd, IDC_SET_VALUE_EDIT));
  // Focus goes to Cancel so that losing the focus alone rewrites the text: 40000 becomes 32767,
  // which the next OnOK accepts without another box.
  SetFocus(GetDlgItem(d.m_hWnd, IDCANCEL));
  Pump();
  EXPECT_EQ(Text(d.m_hWnd, IDC_SET_VALUE_EDIT), "32767");
  d.OnOK();
  EXPECT_EQ(d.value, 32767);
  EXPECT_EQ(boxes.boxes.size(), 1u);
  // The dialog was made with Create and not run modally, so the test destroys the window itself
  // while d still exists.
  d.DestroyWindow();
}

TEST_F(SetValueWindow, PicturesInEachUnit) {
  struct Unit {
    UINT unit;
    const char* name;
  };
  for (Unit u : {Unit{SetValueDialog::kUnitPercent, "set_value_percent"}, Unit{SetValueDialog::kUnitDecimal, "set_value_decimal"},
                 Unit{SetValueDialog::kUnitHex, "set_value_hex"}, Unit{SetValueDialog::kUnitDecibel, "set_value_decibel"}}) {
    SetValueDialog d;
  // One value serves all four pictures: -16384 is about -50 percent, C000 in hex and -6.02 dB.
  Sixteen(d, u.unit, 1, -16384);
    d.position = 123456;
    ASSERT_TRUE(d.Create(IDD_SET_VALUE));
    // A control counts as visible only if its parent is too, so without this the checks for hidden
    // controls would pass for the wrong reason.
    ShowWindow(d.m_hWnd, SW_SHOW);
    // The decibel view is read-only: the edit and OK are hidden, and the Cancel button, relabelled
    // OK, is left to close it.
    if (u.unit == SetValueDialog::kUnitDecibel) {
      EXPECT_FALSE(IsWindowVisible(GetDlgItem(d.m_hWnd, IDOK)));
      EXPECT_FALSE(IsWindowVisible(GetDlgItem(d.m_hWnd, IDC_SET_VALUE_EDIT)));
      EXPECT_EQ(Text(d.m_hWnd, IDCANCEL), "OK");
      EXPECT_EQ(Text(d.m_hWnd, IDC_SET_VALUE_LEVEL), "-6.02dB");
    }
    Pump();
    QWidget* top = vs::ui::testing::TopLevelWidget(d.m_hWnd);
    ASSERT_TRUE(top) << u.name;
    const QImage shot = top->grab().toImage().convertToFormat(QImage::Format_RGB32);
    vs::ui::testing::CompareWithReference(shot, QStringLiteral(VS_SHELL_TEST_DIR "/") + u.name + ".png",
                                          QString(u.name) + "_actual.png", 0.02);
    d.DestroyWindow();
  }
}

}  // namespace
