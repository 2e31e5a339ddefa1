// The pitch shift page and its keyboard: the keyboard's layout and hit test without a window, the
// factor's text both ways, and the page offscreen over the real filter: typed factors, key clicks,
// "Same Length" beyond an octave, a resize that leaves the keys, and the reference image.
#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <cstdlib>

#include "effects/framework/tests/effect_harness.h"
#include "effects/framework/tests/page_host.h"
#include "effects/interfaces/pitch_shift_params.h"
#include "effects/pitchshift/piano_key_control.h"
#include "effects/pitchshift/pitch_shift_page.h"
#include "effects/pitchshift/pitch_shift_resource.h"

// The framework linked in with the page library asks for its plug-in's help file.
extern const char g_effectHelpFile[];
const char g_effectHelpFile[] = "424";

namespace {

using effect_harness::PluginLibrary;
using page_host::ShownPage;
using vs::com::ComPtr;

// A point well inside key `index` of a keyboard over `client`.
POINT InsideKey(const RECT& client, int octaves, int index) {
  const auto sizes = PianoKeyControl::LayoutOf(client, octaves);
  const auto outline = PianoKeyControl::KeyOutline(client, sizes, index / 12, index % 12);
  if (PianoKeyControl::IsBlack(index % 12)) return {(outline[0].x + outline[2].x) / 2, (outline[0].y + outline[1].y) / 2};
  return {outline[1].x + sizes.whiteWidth / 2, client.bottom - 2};
}

TEST(PianoKeyControl, SixOctavesOver390By52) {
  const RECT client{0, 0, 390, 52};
  const auto sizes = PianoKeyControl::LayoutOf(client, 6);
  EXPECT_EQ(sizes.whiteWidth, 10);
  EXPECT_EQ(sizes.blackWidth, 5);
  EXPECT_EQ(sizes.blackHeight, 29);
  EXPECT_EQ(sizes.height, 52);
  PianoKeyControl keys;
  ASSERT_TRUE(keys.Build(client, 6));
  // Columns 0 to 378: the last B's right edge is at 379.
  EXPECT_EQ(keys.KeyAt({378, 40}), 71);
  EXPECT_EQ(keys.KeyAt({379, 40}), -1);
  EXPECT_EQ(PianoKeyControl::LayoutOf(client, 0).whiteWidth, 0);
  EXPECT_FALSE(keys.Build(RECT{0, 0, 0, 52}, 6)) << "an empty width";
}

TEST(PianoKeyControl, AClickFindsTheFirstKeyHoldingThePoint) {
  PianoKeyControl keys;
  ASSERT_TRUE(keys.Build(RECT{0, 0, 390, 52}, 6));
  const struct {
    POINT at;
    int key;
  } cases[] = {
      {{1, 51}, 0},     // C, low
      {{7, 5}, 0},      // C's top, where C sharp starts: the earlier key wins
      {{8, 5}, 1},      // C sharp
      {{9, 40}, 0},     // the column C and D share
      {{10, 40}, 2},    // D
      {{225, 10}, 42},  // F sharp of the fourth octave
      {{225, 40}, 41},  // below it, F
      {{63, 45}, 11},   // the first octave's B and the second's C share column 63: B comes first
      {{64, 45}, 12},
      {{5, 52}, -1},    // below the keys
      {{-1, 10}, -1},
      {{385, 10}, -1},  // right of the keyboard
  };
  for (const auto& c : cases) EXPECT_EQ(keys.KeyAt(c.at), c.key) << c.at.x << "," << c.at.y;
  EXPECT_EQ(keys.KeyAt(InsideKey(RECT{0, 0, 390, 52}, 6, 42)), 42);
}

TEST(PianoKeyControl, SelectKeyKeepsToTheKeyboardsRange) {
  PianoKeyControl keys;
  ASSERT_TRUE(keys.Build(RECT{0, 0, 390, 52}, 6));
  keys.SetBaseKey(-36);
  EXPECT_EQ(keys.Selected(), -1);
  EXPECT_TRUE(keys.SelectKey(6));
  EXPECT_EQ(keys.Selected(), 42);
  for (int outside : {-37, 36, 1000}) {
    EXPECT_FALSE(keys.SelectKey(outside)) << outside;
    EXPECT_EQ(keys.Selected(), 42) << outside;
  }
  EXPECT_TRUE(keys.SelectKey(35));
  EXPECT_EQ(keys.Selected(), 71);
  EXPECT_TRUE(keys.SelectKey(-36));
  EXPECT_EQ(keys.Selected(), 0);
}

TEST(PitchShiftPageText, TypedFactorsGiveTheNearestWholeShift) {
  const struct {
    const char* typed;
    int semitones;
    const char* shown;
  } cases[] = {
      {"2", 12, "2.0000"},   {"1.5", 7, "1.4983"},    {"0.9", -2, "0.8909"}, {"100", 35, "7.5510"},
      {"0", -36, "0.1250"},  {"-3", -36, "0.1250"},   {"pitch", -36, "0.1250"}, {"1", 0, "1.0000"},
      {"1.0293", 0, "1.0000"}, {"1.0307", 1, "1.0595"}, {"0.5", -12, "0.5000"}, {"2.5abc", 16, "2.5198"},
  };
  for (const auto& c : cases) {
    const int s = PitchShiftPage::SemitonesOfText(c.typed);
    EXPECT_EQ(s, c.semitones) << c.typed;
    EXPECT_EQ(PitchShiftPage::FactorText(s), c.shown) << c.typed;
  }
}

class PitchShiftPageTest : public page_host::PageTest {
 protected:
  void SetUp() override {
    PageTest::SetUp();
    ASSERT_TRUE(plugin.Loaded()) << plugin.Path();
  }
  bool Open(ShownPage& shown) {
    ComPtr<IBaseFilter> filter;
    if (plugin.Create(CLSID_PitchShiftFilter, &filter) != S_OK || filter.As(&params) != S_OK) return false;
    return shown.Open(plugin, CLSID_PitchShiftPage, filter.Get(), IDC_PS_FACTOR);
  }
  int Semitones() const {
    int v = 99;
    params->GetSemitones(&v);
    return v;
  }
  int SameLength() const {
    int v = 99;
    params->GetSameLength(&v);
    return v;
  }
  static void ClickKey(const ShownPage& shown, int index) {
    HWND keyboard = shown.Item(IDC_PS_KEYBOARD);
    RECT client;
    GetClientRect(keyboard, &client);
    const POINT at = InsideKey(client, 6, index);
    SendMessage(keyboard, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(at.x, at.y));
    SendMessage(keyboard, WM_LBUTTONUP, 0, MAKELPARAM(at.x, at.y));
    shown.Pump();
  }
  bool SameLengthShown(const ShownPage& shown) const { return IsDlgButtonChecked(shown.dialog, IDC_PS_SAME_LENGTH) == BST_CHECKED; }
  bool SameLengthEnabled(const ShownPage& shown) const { return IsWindowEnabled(shown.Item(IDC_PS_SAME_LENGTH)) != FALSE; }

  PluginLibrary plugin{"VsFxPitchShift"};
  ComPtr<IPitchShiftParams> params;
};

TEST_F(PitchShiftPageTest, TypedFactorsAreCommittedAsWholeShifts) {
  ShownPage shown;
  ASSERT_TRUE(Open(shown));
  EXPECT_EQ(shown.Text(IDC_PS_FACTOR), "1.0000");
  const struct {
    const char* typed;
    int semitones;
    const char* shown;
  } cases[] = {{"2", 12, "2.0000"}, {"1.5", 7, "1.4983"}, {"0.9", -2, "0.8909"}, {"100", 35, "7.5510"}, {"0", -36, "0.1250"}, {"-3", -36, "0.1250"}};
  for (const auto& c : cases) {
    shown.Type(IDC_PS_FACTOR, c.typed);
    EXPECT_EQ(Semitones(), c.semitones) << c.typed;
    EXPECT_EQ(shown.Text(IDC_PS_FACTOR), c.shown) << c.typed;
  }
  // Text past the read limit is cut, not overrun: 64 characters of "1" and then more.
  shown.Type(IDC_PS_FACTOR, std::string(200, '1'));
  EXPECT_EQ(Semitones(), 35);
}

TEST_F(PitchShiftPageTest, AKeyClickSetsTheShiftAtOnceAndSameLengthFollowsTheOctave) {
  ShownPage shown;
  ASSERT_TRUE(Open(shown));
  const bool initially = SameLengthShown(shown);
  ASSERT_EQ(SameLength() != 0, initially);
  params->SetSameLength(initially ? 0 : 1);
  shown.Notify(100);
  EXPECT_EQ(SameLengthShown(shown), initially) << "a notification alone does not refresh the page";
  params->SetSameLength(initially ? 1 : 0);
  if (!initially) shown.Click(IDC_PS_SAME_LENGTH);
  ASSERT_EQ(SameLength(), 1);
  const struct {
    int index;
    int semitones;
    bool checked, enabled;
  } cases[] = {{42, 6, true, true}, {48 + 7, 19, false, false}, {0, -36, false, false}, {24, -12, true, true}, {48, 12, true, true}};
  for (const auto& c : cases) {
    ClickKey(shown, c.index);
    EXPECT_EQ(Semitones(), c.semitones) << c.index;
    EXPECT_EQ(shown.Text(IDC_PS_FACTOR), PitchShiftPage::FactorText(c.semitones));
    EXPECT_EQ(SameLengthShown(shown), c.checked) << c.index;
    EXPECT_EQ(SameLengthEnabled(shown), c.enabled) << c.index;
    EXPECT_EQ(SameLength(), 1) << "the filter keeps its choice";
  }
  shown.Click(IDC_PS_SAME_LENGTH);
  EXPECT_EQ(SameLength(), 0);
  ClickKey(shown, 70);
  ClickKey(shown, 40);
  EXPECT_FALSE(SameLengthShown(shown));
  EXPECT_TRUE(SameLengthEnabled(shown));
}

TEST_F(PitchShiftPageTest, TheKeysStayWhereTheyWereWhenTheKeyboardIsResized) {
  ShownPage shown;
  ASSERT_TRUE(Open(shown));
  HWND keyboard = shown.Item(IDC_PS_KEYBOARD);
  RECT before;
  GetClientRect(keyboard, &before);
  const POINT at = InsideKey(before, 6, 42);
  SetWindowPos(keyboard, nullptr, 0, 0, before.right / 2, before.bottom / 2, SWP_NOMOVE | SWP_NOZORDER);
  shown.Pump();
  SendMessage(keyboard, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(at.x, at.y));
  shown.Pump();
  EXPECT_EQ(Semitones(), 6);
  // A click beside every key posts nothing.
  SendMessage(keyboard, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(at.x, before.bottom + 3));
  shown.Pump();
  EXPECT_EQ(Semitones(), 6);
}

TEST_F(PitchShiftPageTest, TwoPagesCommitEnterToTheirOwnFilters) {
  ShownPage first, second;
  ASSERT_TRUE(Open(first));
  ComPtr<IPitchShiftParams> firstParams = params;
  ASSERT_TRUE(Open(second));
  second.Type(IDC_PS_FACTOR, "2");
  first.Type(IDC_PS_FACTOR, "0.5");
  EXPECT_EQ(Semitones(), 12);
  int s = 0;
  firstParams->GetSemitones(&s);
  EXPECT_EQ(s, -12);
  first.Close();
  second.Type(IDC_PS_FACTOR, "1.5");
  EXPECT_EQ(Semitones(), 7);
}

// A deliberate change of the look is taken into the reference by running once with
// VS_UPDATE_REFERENCE_IMAGES=1 set (offscreen).
TEST_F(PitchShiftPageTest, TheDialogLooksLikeItsReferenceImage) {
  ShownPage shown;
  ASSERT_TRUE(Open(shown));
  ClickKey(shown, 43);
  SetFocus(nullptr);
  shown.Pump();
  const QImage shot = page_host::Grab(shown.dialog);
  ASSERT_FALSE(shot.isNull());
  const QString path = QStringLiteral(VS_PITCH_SHIFT_TEST_DIR "/pitch_shift_page.png");
  if (std::getenv("VS_UPDATE_REFERENCE_IMAGES") && QGuiApplication::platformName() == QStringLiteral("offscreen")) {
    ASSERT_TRUE(shot.save(path));
    return;
  }
  QImage reference(path);
  ASSERT_FALSE(reference.isNull()) << path.toStdString();
  const double diff = page_host::Difference(shot, reference.convertToFormat(QImage::Format_RGB32));
  if (diff > 0.01) shot.save(QDir::currentPath() + QStringLiteral("/pitch_shift_page_actual.png"));
  EXPECT_LE(diff, 0.01);
}

}  // namespace
