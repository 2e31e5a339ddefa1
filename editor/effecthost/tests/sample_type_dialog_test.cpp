// The Sample Type dialog over the sample type filter's own page: what it starts with, what OK
// keeps, and that Cancel keeps nothing.
#include <gtest/gtest.h>

#include <functional>

#include "common/registry/settings_store.h"
#include "editor/effecthost/sample_type_dialog.h"
#include "editor/effecthost/tests/effect_dialog_fixture.h"

namespace vs::effecthosttest {
namespace {

// Opens the Sample Type dialog modally with a script that reads the filter's parameters, may
// change them, and then posts OK or Cancel. LoadPage comes before DoModal, and values preset on
// the dialog are set between the two. The checks then compare what the script saw, what the dialog
// holds afterwards and what the "Settings" values contain.
class ScriptedSampleType : public Scripted<SampleTypeDialog, ScriptedSampleType> {};

struct Shown {
  int rate = 0, bits = 0, quality = 0;
};

// The fields start at 0, so a getter that writes nothing shows as 0.
Shown Read(ISampleTypeParams* params) {
  Shown shown;
  params->GetSampleRate(&shown.rate);
  params->GetBitsPerSample(&shown.bits);
  params->GetQuality(&shown.quality);
  return shown;
}

using SampleTypeTest = EffectHostTest;

TEST_F(SampleTypeTest, WithoutSettingsItStartsAt44100And16BitsAndOkKeepsTheChoice) {
  ScriptedSampleType dialog;
  ASSERT_EQ(dialog.LoadPage(), S_OK);
  Shown shown;
  dialog.script = [&](ScriptedSampleType& d) {
    shown = Read(d.Parameters());
    d.Parameters()->SetSampleRate(22050);
    d.Parameters()->SetBitsPerSample(8);
    // Posted rather than sent, so the click is handled only after the script has returned.
    d.PostMessage(WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
  };
  EXPECT_EQ(dialog.DoModal(), IDOK);
  EXPECT_EQ(shown.rate, 44100);
  EXPECT_EQ(shown.bits, 16);
  EXPECT_EQ(shown.quality, 8);
  // OK reads the filter's values back and keeps them as the last ones.
  EXPECT_EQ(dialog.rate, 22050);
  EXPECT_EQ(dialog.bits, 8);
  EXPECT_EQ(dialog.quality, 8);
  EXPECT_EQ(ReadSettingInt("Settings", "LastSamplesPerSec", 0), 22050);
  EXPECT_EQ(ReadSettingInt("Settings", "LastBitsPerSample", 0), 8);
  // The script never touched the quality, yet OK stores it along with the rate and bits.
  EXPECT_EQ(ReadSettingInt("Settings", "LastCalcPrecision", 0), 8);
}

TEST_F(SampleTypeTest, PresetValuesWinOverTheSettingsButTheQualityComesFromThemAndCancelWritesNothing) {
  // These differ from the preset 48000 and 24 and from the starting quality of 8, so each value
  // shown reveals where it came from.
  ASSERT_TRUE(WriteSettingInt("Settings", "LastSamplesPerSec", 22050));
  ASSERT_TRUE(WriteSettingInt("Settings", "LastBitsPerSample", 8));
  ASSERT_TRUE(WriteSettingInt("Settings", "LastCalcPrecision", 5));
  ScriptedSampleType dialog;
  ASSERT_EQ(dialog.LoadPage(), S_OK);
  dialog.rate = 48000;
  dialog.bits = 24;
  Shown shown;
  dialog.script = [&](ScriptedSampleType& d) {
    shown = Read(d.Parameters());
    d.PostMessage(WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), 0);
  };
  EXPECT_EQ(dialog.DoModal(), IDCANCEL);
  EXPECT_EQ(shown.rate, 48000);
  EXPECT_EQ(shown.bits, 24);
  EXPECT_EQ(shown.quality, 5);
  // Still the values written at the start: the 48000 and 24 in the dialog did not reach the
  // settings.
  EXPECT_EQ(ReadSettingInt("Settings", "LastSamplesPerSec", 0), 22050);
  EXPECT_EQ(ReadSettingInt("Settings", "LastBitsPerSample", 0), 8);
  EXPECT_EQ(ReadSettingInt("Settings", "LastCalcPrecision", 0), 5);

  // Only rate or only bits pre-set: both come from the settings.
  ScriptedSampleType half;
  ASSERT_EQ(half.LoadPage(), S_OK);
  // The bits are left unset, so the 96000 is ignored and the stored 22050 and 8 are shown as a
  // pair.
  half.rate = 96000;
  half.script = [&](ScriptedSampleType& d) {
    shown = Read(d.Parameters());
    d.PostMessage(WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), 0);
  };
  EXPECT_EQ(half.DoModal(), IDCANCEL);
  EXPECT_EQ(shown.rate, 22050);
  EXPECT_EQ(shown.bits, 8);
}

}  // namespace
}  // namespace vs::effecthosttest
