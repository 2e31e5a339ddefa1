// The generator dialog over a real document and the generator plug-ins: the length and its units,
// what the silence generator leaves out, Preview and its second press, and OK's one insert.
#include <gtest/gtest.h>

#include <functional>

#include "editor/effecthost/effect_table.h"
#include "editor/effecthost/generator_dialog.h"
#include "editor/effecthost/generator_worker.h"
#include "editor/effecthost/tests/effect_dialog_fixture.h"
#include "editor/effecthost/tests/tool_pictures.h"
#include "common/registry/settings_store.h"
#include "editor/effecthost/registry_presets.h"
#include "effects/interfaces/silence_generator_params.h"
#include "effects/interfaces/tone_generator_params.h"
#include "ui/controls.h"
#include "ui/window_functions.h"

namespace vs::effecthosttest {
namespace {

// Drives the dialog's length controls as a user would. A test puts its checks in script and calls
// Run; each script here ends by clicking IDCANCEL or IDOK, which closes the dialog.
class ScriptedGenerator : public Scripted<GeneratorDialog, ScriptedGenerator> {
 public:
  // CB_SETCURSEL sends no CBN_SELCHANGE of its own, so the notification is sent by hand; without
  // it the list would show the new unit while the dialog kept the old one.
  void ChooseUnit(int unit) {
    ::SendMessage(GetDlgItemHwnd(kUnit), CB_SETCURSEL, static_cast<WPARAM>(unit), 0);
    SendMessage(WM_COMMAND, MAKEWPARAM(kUnit, CBN_SELCHANGE), reinterpret_cast<LPARAM>(GetDlgItemHwnd(kUnit)));
  }
  // Text set by a program does not count as an edit, so the modify flag is raised by hand. The
  // dialog treats edited and unedited lengths differently when the unit changes.
  void Type(const char* text) {
    ::SetWindowText(GetDlgItemHwnd(kLength), text);
    ::SendMessage(GetDlgItemHwnd(kLength), EM_SETMODIFY, TRUE, 0);
  }
  int Height() const {
    RECT r{};
    ::GetWindowRect(m_hWnd, &r);
    return r.bottom - r.top;
  }
};

// Returns a copy, so the new name never reaches the shared table. The command must be in the
// table, because the pointer found is dereferenced at once.
EffectTableEntry RowOf(DWORD command) {
  EffectTableEntry row = *EffectTable::FindByCommand(command);
  std::snprintf(row.displayName, sizeof(row.displayName), "Generated");
  return row;
}

class GeneratorDialogTest : public EffectDialogTest {};

// The cases cover the edges of the conversion at 44100 Hz. 12345.9 samples lose their fraction,
// 5e9 needs more than 32 bits, and 0.00001 s is 0.441 of a sample and is raised to 1. Zero,
// negative lengths and the unknown unit 7 also give 1.
TEST(GeneratorLength, ConvertsBetweenUnitsInSixtyFourBitsWithOneSampleAtLeast) {
  const struct {
    int unit;
    double value;
    int64_t samples;
  } cases[] = {{GeneratorDialog::kSeconds, 1.0, 44100},
               {GeneratorDialog::kSeconds, 0.5, 22050},
               {GeneratorDialog::kMilliseconds, 500.0, 22050},
               {GeneratorDialog::kSamples, 12345.9, 12345},
               {GeneratorDialog::kSamples, 5e9, 5000000000LL},
               {GeneratorDialog::kSeconds, 0.00001, 1},
               {GeneratorDialog::kSamples, 0, 1},
               {GeneratorDialog::kSamples, -7, 1},
               {7, 3.0, 1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.unit << " " << c.value);
    EXPECT_EQ(GeneratorDialog::LengthToSamples(c.unit, c.value, 44100, 16), c.samples);
  }
  // The way back divides by the same rate: 22050 / 44100 is 0.5 s, and 441 samples are 10 ms.
  EXPECT_DOUBLE_EQ(GeneratorDialog::SamplesToLength(GeneratorDialog::kSeconds, 22050, 44100, 16), 0.5);
  EXPECT_DOUBLE_EQ(GeneratorDialog::SamplesToLength(GeneratorDialog::kMilliseconds, 441, 44100, 16), 10.0);
  EXPECT_DOUBLE_EQ(GeneratorDialog::SamplesToLength(GeneratorDialog::kSamples, 5000000000LL, 44100, 16), 5e9);
  // The unit sets the number of decimals: three for seconds, one for milliseconds, none for
  // samples.
  EXPECT_EQ(GeneratorDialog::FormatLength(GeneratorDialog::kSeconds, 0.5), "0.500");
  EXPECT_EQ(GeneratorDialog::FormatLength(GeneratorDialog::kMilliseconds, 10.0), "10.0");
  EXPECT_EQ(GeneratorDialog::FormatLength(GeneratorDialog::kSamples, 5e9), "5000000000");
}

TEST_F(GeneratorDialogTest, TheLengthStartsFromTheSelectionOrOneSecondAndAUnitChangeKeepsTheCount) {
  CQnMultiTrackDoc* doc = MakeDocument(44100, 16);
  ASSERT_NE(doc, nullptr);
  AddClipTrack(doc, 2, {});
  // A range of one sample is not taken as a length, so the dialog falls back to one second, 44100
  // samples.
  Select(doc, {0}, 0, 1);
  ScriptedGenerator none;
  none.script = [](ScriptedGenerator& d) {
    EXPECT_EQ(d.Length(), 44100);
    EXPECT_EQ(d.Unit(), GeneratorDialog::kSeconds);
    EXPECT_EQ(d.Text(GeneratorDialog::kLength), "1.000");
    EXPECT_EQ(d.Pages().Count(), 1u);
    d.Click(IDCANCEL);
  };
  EXPECT_EQ(none.Run(RowOf(2020), doc, progress_->hwnd), S_OK);

  // The offset of 100 shows that the length is end minus start, not the end position.
  Select(doc, {0}, 100, 100 + 12345);
  ScriptedGenerator selected;
  selected.script = [](ScriptedGenerator& d) {
    EXPECT_EQ(d.Length(), 12345);
    d.ChooseUnit(GeneratorDialog::kMilliseconds);
    // 12345 samples are 279.93 ms, shown as 279.9. Reading that text back would give 12343
    // samples, so the dialog must hold on to the count while the text is unedited.
    EXPECT_EQ(d.Text(GeneratorDialog::kLength), "279.9");
    d.ChooseUnit(GeneratorDialog::kSamples);
    EXPECT_EQ(d.Text(GeneratorDialog::kLength), "12345") << "unedited, the exact count is kept";
    d.ChooseUnit(GeneratorDialog::kSeconds);
    // Typed while the unit is seconds, so the next change of unit has to read it as 1.5 * 44100 =
    // 66150 samples.
    d.Type("1.5");
    d.ChooseUnit(GeneratorDialog::kSamples);
    EXPECT_EQ(d.Text(GeneratorDialog::kLength), "66150") << "typed text is read in the old unit";
    d.Type("6000000000");
    // Setting the text moves no focus, so the notification of leaving the field is sent by hand.
    // The count does not fit in 32 bits.
    d.SendMessage(WM_COMMAND, MAKEWPARAM(GeneratorDialog::kLength, EN_KILLFOCUS),
                  reinterpret_cast<LPARAM>(d.GetDlgItemHwnd(GeneratorDialog::kLength)));
    EXPECT_EQ(d.Length(), 6000000000LL);
    d.Click(IDCANCEL);
  };
  EXPECT_EQ(selected.Run(RowOf(2020), doc, progress_->hwnd), S_OK);
}

TEST_F(GeneratorDialogTest, SilenceShowsNoTabNoPageAndNoPreviewInAShorterDialog) {
  CQnMultiTrackDoc* doc = MakeDocument(44100, 16);
  ASSERT_NE(doc, nullptr);
  AddClipTrack(doc, 1, {});
  // Both scripts write their height here by reference; the comparison waits until both dialogs
  // have closed.
  int toneHeight = 0, silenceHeight = 0;
  ScriptedGenerator tone;
  tone.script = [&](ScriptedGenerator& d) {
    toneHeight = d.Height();
    EXPECT_TRUE(d.Enabled(GeneratorDialog::kPreview));
    d.Click(IDCANCEL);
  };
  EXPECT_EQ(tone.Run(RowOf(2020), doc, progress_->hwnd), S_OK);
  ScriptedGenerator silence;
  silence.script = [&](ScriptedGenerator& d) {
    silenceHeight = d.Height();
    EXPECT_FALSE(::IsWindowVisible(d.GetDlgItemHwnd(GeneratorDialog::kTab)));
    EXPECT_FALSE(d.Enabled(GeneratorDialog::kPreview));
    d.Click(IDCANCEL);
  };
  EXPECT_EQ(silence.Run(RowOf(2021), doc, progress_->hwnd), S_OK);
  // Only the order of the two heights is checked, so the test holds whatever the font or frame
  // size.
  EXPECT_LT(silenceHeight, toneHeight);
}

TEST_F(GeneratorDialogTest, PreviewPressedTwiceStopsAndOkInsertsIntoTheSelectedTracksOnce) {
  setenv("VS_AUDIO", "null", 1);  // paced: ten minutes of preview end only by the second press
  CQnMultiTrackDoc* doc = MakeDocument(44100, 16);
  ASSERT_NE(doc, nullptr);
  AddClipTrack(doc, 1, {});
  AddClipTrack(doc, 2, {});
  Select(doc, {0, 1}, 0, 1);
  ScriptedGenerator previewed;
  previewed.script = [](ScriptedGenerator& d) {
    d.ChooseUnit(GeneratorDialog::kSeconds);
    d.Type("600");
    // The first press is posted, not sent, so the script is not held inside its handler and can go
    // on to make the second press.
    d.PostMessage(WM_COMMAND, MAKEWPARAM(GeneratorDialog::kPreview, BN_CLICKED), 0);
    d.Click(GeneratorDialog::kPreview);
    // The label, the OK button and the worker must all be back at rest; a preview still running
    // would show in at least one of them.
    EXPECT_EQ(d.Text(GeneratorDialog::kPreview), "&Preview");
    EXPECT_TRUE(d.Enabled(IDOK));
    EXPECT_TRUE(d.Worker()->IsStopped());
    d.Click(IDCANCEL);
  };
  EXPECT_EQ(previewed.Run(RowOf(2020), doc, progress_->hwnd), S_OK);
  // The environment belongs to the whole process, so the unpaced device is put back before OK is
  // tried and for the tests that follow.
  setenv("VS_AUDIO", "null-fast", 1);

  Select(doc, {0, 1}, 0, 4410);
  ScriptedGenerator applied;
  applied.script = [](ScriptedGenerator& d) { d.Click(IDOK); };
  EXPECT_EQ(applied.Run(RowOf(2020), doc, progress_->hwnd), S_OK);
  // Two tracks are filled but the history holds one entry, so the single Undo below takes back the
  // whole insert.
  EXPECT_EQ(UndoClasses(doc), std::vector<std::string>{"insertfile"});
  // A 16-bit frame takes 2 bytes in the mono track and 4 in the stereo one: 8820 and 17640 bytes
  // for 4410 frames.
  EXPECT_EQ(TrackBytes(doc, 0).size(), 4410u * 2);
  EXPECT_EQ(TrackBytes(doc, 1).size(), 4410u * 4);
  EXPECT_TRUE(doc->IsModified());
  EXPECT_TRUE(services->errors.empty());
  ASSERT_EQ(doc->GetHistory()->Undo(), S_OK);
  EXPECT_TRUE(TrackBytes(doc, 0).empty());
}

TEST_F(GeneratorDialogTest, AStoredUnitOutOfRangeReadsAsSeconds) {
  CQnMultiTrackDoc* doc = MakeDocument(44100, 16);
  ASSERT_NE(doc, nullptr);
  AddClipTrack(doc, 1, {});
  Select(doc, {0}, 0, 1);
  // The settings are kept per generator, under the text of its class ID, so the section must be
  // built from the same table row the dialog is opened with.
  const std::string section = "Effecters\\Generator\\" + PresetClassText(EffectTable::FindByCommand(2020)->clsid);
  // Stored before the dialog is built. No unit has the number 7, and the length beside it is plain
  // text whose meaning depends on the unit chosen in its place.
  WriteSettingInt(section.c_str(), "Unit", 7);
  WriteSettingString(section.c_str(), "Length", "250");
  ScriptedGenerator dialog;
  dialog.script = [&](ScriptedGenerator& d) {
    EXPECT_EQ(d.Unit(), GeneratorDialog::kSeconds);
    EXPECT_EQ(d.Length(), 250 * 44100) << "the stored text read in seconds";
    EXPECT_EQ(::SendMessage(d.GetDlgItemHwnd(GeneratorDialog::kUnit), CB_GETCURSEL, 0, 0), GeneratorDialog::kSeconds);
    d.Click(IDCANCEL);
  };
  EXPECT_EQ(dialog.Run(RowOf(2020), doc, progress_->hwnd), S_OK);
  // The default of -1 tells a missing value from the stored one. Finding 7 also shows that the
  // fallback to seconds was not written back.
  EXPECT_EQ(ReadSettingInt(section.c_str(), "Unit", -1), 7) << "Cancel writes nothing";
}

// The title bar, and the name a window list shows, carry the generator's name.
TEST_F(GeneratorDialogTest, TheDialogIsTitledWithTheGeneratorsName) {
  CQnMultiTrackDoc* doc = MakeDocument(44100, 16);
  ASSERT_NE(doc, nullptr);
  AddClipTrack(doc, 1, {});
  Select(doc, {0}, 0, 0);
  for (const auto& [command, name] : {std::pair{2020u, "Simple Tone"}, std::pair{2021u, "Silence"}, std::pair{2022u, "Noise"}}) {
    EffectTableEntry row = RowOf(command);
    // Replaces the fixed name that RowOf put in, so each of the three dialogs has a different
    // title to show.
    std::snprintf(row.displayName, sizeof(row.displayName), "%s", name);
    ScriptedGenerator dialog;
    // The script keeps its own string, which the title is compared with while the dialog runs.
    dialog.script = [name = std::string(name)](ScriptedGenerator& d) {
      ExpectTitled(d.m_hWnd, name);
      d.Click(IDCANCEL);
    };
    EXPECT_EQ(dialog.Run(row, doc, progress_->hwnd), S_OK) << command;
  }
}

TEST_F(GeneratorDialogTest, TheDialogWithTheTonePageLooksLikeItsReferenceImage) {
  // Declared ahead of the dialog, so the skins stay loaded until after it is gone.
  LoadedSkins skins;
  ASSERT_TRUE(skins.Loaded());
  CQnMultiTrackDoc* doc = MakeDocument(44100, 16);
  ASSERT_NE(doc, nullptr);
  AddClipTrack(doc, 1, {});
  Select(doc, {0}, 0, 0);
  ScriptedGenerator dialog;
  dialog.script = [](ScriptedGenerator& d) {
    ::SetFocus(nullptr);
    // Focus has just been taken from every control, so neither a caret nor a focus frame can make
    // the shot differ from one run to the next.
    vs::ui::testing::CompareWithReference(ClientShot(d.m_hWnd, d.m_hWnd),
                                          QStringLiteral(VS_EFFECTHOST_TEST_DIR "/generator_dialog_tone.png"),
                                          "generator_dialog_tone_actual.png", 0.01);
    d.Click(IDCANCEL);
  };
  EXPECT_EQ(dialog.Run(RowOf(2020), doc, progress_->hwnd), S_OK);
}

}  // namespace
}  // namespace vs::effecthosttest
