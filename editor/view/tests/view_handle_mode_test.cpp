// The fade and envelope edit modes in the program: the document's command shows the main frame's
// handle bar over the document, and the view's handle commands (1128 to 1135) reach the document's
// spans, preview and end of the mode.
#include "view_window_fixture.h"

#include <cstdlib>
#include <optional>
#include <string>

#include "editor/document/envelope_edit_operations.h"
#include "editor/effecthost/handle_bars.h"
#include "editor/document/handle_mode.h"
#include "user/ui_forwarders.h"

namespace {

class ViewHandleModeTest : public ViewWindowTest {
 protected:
  void SetUp() override {
    // The preview plays on the null device, whatever an earlier test of the program chose.
    const char* audio = std::getenv("VS_AUDIO");
    savedAudio_ = audio ? std::optional<std::string>(audio) : std::nullopt;
    setenv("VS_AUDIO", "null-fast", 1);
    WriteSettingString(kSettingsSection, "WaveOutDevice", "");
    WriteSettingInt(kSettingsSection, "DirectSoundUse", 0);
    ViewWindowTest::SetUp();
    // A failure shown is recorded, not left waiting for an answer.
    vs::user::SetMessageBoxHook([this](const char* text, const char*, UINT) {
      boxes_.emplace_back(text ? text : "");
      return IDOK;
    });
    AddTrack(1, 20000, 0.5);
    Refresh();
    doc_->GetEditTool()->SetSelection(1000, 9000, 1);
  }
  void TearDown() override {
    ViewWindowTest::TearDown();
    vs::user::SetMessageBoxHook({});
    if (savedAudio_) setenv("VS_AUDIO", savedAudio_->c_str(), 1);
    else unsetenv("VS_AUDIO");
  }
  HandleBarBase* Bar(int mode) { return app_->MainFrame()->GetFadeHandleWindow(mode); }
  CFrameWnd* BarFrame(int mode) { return app_->MainFrame()->FadeHandleFrame(mode); }
  std::vector<std::string> boxes_;
  std::optional<std::string> savedAudio_;
};

TEST_F(ViewHandleModeTest, TheFadeBarShowsOverTheDocumentAndTheViewsCommandsShapePreviewAndCancel) {
  doc_->OnEffectCommand(2012);
  ASSERT_EQ(view_->State().editMode, 1);
  ASSERT_NE(BarFrame(1), nullptr);
  EXPECT_TRUE(BarFrame(1)->IsWindowVisible());
  EXPECT_EQ(Bar(1)->View(), static_cast<HandleBarView*>(doc_->GetEnvelopeEditOperations()));

  view_->SendMessage(WM_COMMAND, kCommandHandleFadeOut);
  view_->SendMessage(WM_COMMAND, kCommandHandleSine);
  UINT direction = 0, curve = 0;
  doc_->GetHandleCommands(&direction, &curve);
  EXPECT_EQ(std::make_pair(direction, curve), std::make_pair(kCommandHandleFadeOut, kCommandHandleSine));
  const EnvelopeSpanData* span = doc_->GetEnvelopeSpan(0);
  ASSERT_NE(span, nullptr);
  ASSERT_EQ(span->points.size(), 92u);
  EXPECT_FLOAT_EQ(span->points.front().value, 1.0f);
  EXPECT_FLOAT_EQ(span->points.back().value, 0.0f);
  // Reset gives the stored shape again after a drag changed a point.
  doc_->EnvelopeSpans()[0].SetPoint(span->points[10].position, 0.3f);
  view_->SendMessage(WM_COMMAND, kCommandHandleReset);
  EXPECT_EQ(doc_->GetEnvelopeSpan(0)->points.size(), 92u);
  EXPECT_NE(doc_->GetEnvelopeSpan(0)->points[10].value, 0.3f);

  view_->SendMessage(WM_COMMAND, kCommandHandlePreview);
  EXPECT_TRUE(doc_->IsEnvelopePreviewRunning()) << (boxes_.empty() ? "" : boxes_.back());
  view_->SendMessage(WM_COMMAND, kCommandHandlePreview);
  EXPECT_FALSE(doc_->IsEnvelopePreviewRunning());

  view_->SendMessage(WM_COMMAND, kCommandHandleCancel);
  EXPECT_EQ(view_->State().editMode, 0);
  EXPECT_TRUE(doc_->EnvelopeSpans().empty());
  EXPECT_FALSE(BarFrame(1)->IsWindowVisible());
  EXPECT_EQ(Bar(1)->View(), nullptr);
  EXPECT_TRUE(UndoSteps().empty());
  // Outside the mode the commands reach nothing.
  view_->SendMessage(WM_COMMAND, kCommandHandleExecute);
  EXPECT_TRUE(UndoSteps().empty());
}

TEST_F(ViewHandleModeTest, ExecuteInTheEnvelopeModeAppliesItAsOneUndoStep) {
  doc_->OnEffectCommand(2013);
  ASSERT_EQ(view_->State().editMode, 2);
  ASSERT_NE(BarFrame(2), nullptr);
  EXPECT_TRUE(BarFrame(2)->IsWindowVisible());
  doc_->EnvelopeSpans()[0].SetPoint(5000, 0.5f);
  view_->SendMessage(WM_COMMAND, kCommandHandleExecute);
  EXPECT_EQ(view_->State().editMode, 0);
  EXPECT_FALSE(BarFrame(2)->IsWindowVisible());
  EXPECT_EQ(UndoSteps().size(), 1u);
  EXPECT_EQ(doc_->GetRunningCommand(), 0);
  EXPECT_TRUE(boxes_.empty()) << boxes_.front();
}

}  // namespace
