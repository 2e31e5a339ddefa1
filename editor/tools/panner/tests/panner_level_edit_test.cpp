// Level edits of a 5.1 track: each gesture one named undo step, live steps kept out of the history,
// a release away from the control putting the old value back, and the cutoff's "off".
#include <gtest/gtest.h>

#include <string>

#include "editor/document/testing/test_document.h"
#include "editor/tools/panner/panner_level_edit.h"
#include "engine/core/track_interfaces.h"

namespace {

using vs::com::ComPtr;
using vs::editortest::TestDocument;

// Checks the level edit against a fresh document whose track 0 starts with centre 0.4 and LFE 1.0.
// A test takes an edit through Begin, Preview and then Finish or Cancel, reads the result from the
// engine with Param, and looks at the history with UndoSteps. UndoSteps also stores the command it
// enumerated last in last_, so it has to run before LastCaption can name a new step.
class PannerLevelEditTest : public testing::Test {
 protected:
  void SetUp() override {
    ComPtr<ITrack> track;
    ASSERT_GE(doc_.GetMultiTrack()->CreateTrack(nullptr, 6, track.ReleaseAndGetAddressOf(), -1), 0);
    track.As(&mix_);
    track_ = track;
    ASSERT_TRUE(mix_);
    mix_->SetParam(kParamCenter, 0.4f);
    mix_->SetParam(kParamLfe, 1.0f);
  }
  float Param(LONG index) {
    float v = -1;
    mix_->GetParam(index, &v);
    return v;
  }
  // The loop copies c into last_ before Next releases it for the following command. An empty
  // history leaves last_ as it was.
  int UndoSteps() {
    ComPtr<IEnumEditCommand> steps;
    doc_.GetHistory()->EnumUndo(steps.ReleaseAndGetAddressOf());
    int n = 0;
    for (ComPtr<IEditCommand> c; steps && steps->Next(c.ReleaseAndGetAddressOf()) == S_OK; last_ = c) ++n;
    return n;
  }
  std::string LastCaption() {
    char name[160] = {};
    if (last_) last_->GetName(name, sizeof name - 1);
    return name;
  }

  TestDocument doc_{44100, 16, true};
  ComPtr<ITrack> track_;
  ComPtr<ITrackMixSource> mix_;
  ComPtr<IEditCommand> last_;
};

TEST_F(PannerLevelEditTest, ADragIsOneNamedStepThatUndoes) {
  struct Case {
    int slider, value;
    LONG param;
    float before, after;
    const char* caption;
  } cases[] = {{kCentreSlider, 100, kParamCenter, 0.4f, 1.0f, "Center Volume"},
               {kLfeValue, 200, kParamLfe, 1.0f, 2.0f, "LFE Volume"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.caption);
    PannerLevelEdit edit(&doc_, 0);
    ASSERT_EQ(edit.Begin(c.slider), S_OK);
    // Counted after Begin, so the two later checks isolate what Preview adds (nothing) and what
    // Finish adds (one step).
    const int steps = UndoSteps();
    ASSERT_EQ(edit.Preview(c.slider, 70), S_OK);
    EXPECT_FLOAT_EQ(Param(c.param), 0.7f);
    EXPECT_EQ(UndoSteps(), steps);  // live steps are not recorded
    // Finish records its own value, not the previewed 70, and the step's old value is the one from
    // Begin: undoing the centre case gives 0.4, not 0.7.
    ASSERT_EQ(edit.Finish(c.slider, c.value), S_OK);
    EXPECT_FALSE(edit.IsOpen());
    EXPECT_FLOAT_EQ(Param(c.param), c.after);
    ASSERT_EQ(UndoSteps(), steps + 1);
    EXPECT_EQ(LastCaption(), c.caption);
    ASSERT_GE(doc_.GetHistory()->Undo(), 0);
    EXPECT_FLOAT_EQ(Param(c.param), c.before);
    UndoSteps();
  }
}

TEST_F(PannerLevelEditTest, ReleaseAwayFromTheControlRestoresTheStartValue) {
  PannerLevelEdit edit(&doc_, 0);
  ASSERT_EQ(edit.Begin(kCentreSlider), S_OK);
  edit.Preview(kCentreSlider, 100);
  EXPECT_FLOAT_EQ(Param(kParamCenter), 1.0f);
  const int steps = UndoSteps();
  // The id -1 matches no control, so the 100 passed with it is ignored and no step is recorded.
  EXPECT_GE(edit.Finish(-1, 100), 0);
  EXPECT_FALSE(edit.IsOpen());
  EXPECT_FLOAT_EQ(Param(kParamCenter), 0.4f);
  EXPECT_EQ(UndoSteps(), steps);
  // Released over another level control: not this edit's value either.
  ASSERT_EQ(edit.Begin(kLfeSlider), S_OK);
  edit.Preview(kLfeSlider, 30);
  edit.Finish(kCutoffSlider, 100);
  EXPECT_FLOAT_EQ(Param(kParamLfe), 1.0f);
  EXPECT_EQ(UndoSteps(), steps);
}

TEST_F(PannerLevelEditTest, CutoffSwitchesOffAtTheSlidersBottomAndUndoes) {
  track_->SetLfeCutoff(100);
  track_->SetLfeFilter(1);
  PannerLevelEdit edit(&doc_, 0);
  EXPECT_EQ(CutoffToSlider(edit.Cutoff()), 100);
  ASSERT_EQ(edit.Begin(kCutoffValue), S_OK);
  // The typed "50" lies below the range and becomes "OFF", which turns into frequency 80 with the
  // filter off, and that is slider value 79. Finish therefore gets 79.
  ASSERT_EQ(edit.Finish(kCutoffValue, CutoffToSlider(CutoffFromText(ValidateCutoffText("50")))), S_OK);
  EXPECT_FALSE(edit.Cutoff().on);
  EXPECT_EQ(edit.Cutoff().frequency, 80);
  EXPECT_EQ(CutoffToSlider(edit.Cutoff()), 79);
  // Still empty because this test has not yet called UndoSteps, which fills last_.
  EXPECT_EQ(LastCaption(), "");
  UndoSteps();
  EXPECT_EQ(LastCaption(), "Cutoff Frequency");
  ASSERT_GE(doc_.GetHistory()->Undo(), 0);
  EXPECT_TRUE(edit.Cutoff().on);
  EXPECT_EQ(edit.Cutoff().frequency, 100);
  // A cancel with nothing recorded writes the start back.
  ASSERT_EQ(edit.Begin(kCutoffSlider), S_OK);
  edit.Preview(kCutoffSlider, 120);
  EXPECT_EQ(edit.Cutoff().frequency, 120);
  ASSERT_GE(edit.Cancel(), 0);
  EXPECT_EQ(edit.Cutoff().frequency, 100);
  EXPECT_TRUE(edit.Cutoff().on);
}

TEST_F(PannerLevelEditTest, SpeakerSwitchesWriteTheOutputMask) {
  ASSERT_GE(track_->SetOutputMask(static_cast<LONG>(0x80000000u)), 0);
  uint32_t speakers = 0;
  ASSERT_GE(ReadSpeakers(&doc_, 0, &speakers), 0);
  EXPECT_EQ(speakers, 63u);
  LONG mask = 0;
  ASSERT_GE(FlipSpeaker(&doc_, 0, 2, &speakers), 0);  // Front Right off
  track_->GetOutputMask(&mask);
  // 0x80000000 reads as all six speakers, 63, and clearing bit 2 leaves 61. Switching it on again
  // writes 0x80000000, not 63.
  EXPECT_EQ(static_cast<uint32_t>(mask), 61u);
  ASSERT_GE(FlipSpeaker(&doc_, 0, 2, &speakers), 0);
  track_->GetOutputMask(&mask);
  EXPECT_EQ(static_cast<uint32_t>(mask), 0x80000000u);
  // Flips each of the six bits once from all on, ending with an empty mask.
  for (uint32_t bit = 1; bit < 64; bit <<= 1) FlipSpeaker(&doc_, 0, bit, &speakers);
  track_->GetOutputMask(&mask);
  EXPECT_EQ(mask, 0);
  EXPECT_EQ(speakers, 0u);
  EXPECT_LT(FlipSpeaker(&doc_, 5, 1, &speakers), 0);
  EXPECT_EQ(speakers, 0u);
}

TEST_F(PannerLevelEditTest, WithoutATrackNothingOpens) {
  PannerLevelEdit none(&doc_, -1);
  EXPECT_LT(none.Begin(kCentreSlider), 0);
  EXPECT_FALSE(none.IsOpen());
  // With no edit open, Finish returns S_FALSE, which is a success code, so the test compares the
  // exact value.
  EXPECT_EQ(none.Finish(kCentreSlider, 50), S_FALSE);
  PannerLevelEdit noDocument(nullptr, 0);
  EXPECT_LT(noDocument.Begin(kLfeSlider), 0);
  EXPECT_EQ(noDocument.CentreSlider(), 0);
}

}  // namespace
