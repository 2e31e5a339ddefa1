// The surround panner window in the program, over its real application, a 5.1 document, the view's
// control edit session and the engine: the speaker switches and the output mask, Reset, the
// constraints under keys and drags, typed values, right clicks on the sliders, the transport ending a
// drag, the track menu, and hiding for stereo documents.
#include <QImage>
#include <QWidget>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app_test_support.h"
#include "common/registry/settings_store.h"
#include "editor/document/qn_multitrack_doc.h"
#include "editor/kit/app_settings.h"
#include "editor/shell/main_frame.h"
#include "editor/tools/panner/surround_panner_wnd.h"
#include "editor/view/marker_label_edit.h"
#include "editor/view/multitrack_view.h"
#include "engine/core/track_interfaces.h"
#include "ui/tests/ui_test_support.h"

using namespace shell_test;
using vs::com::ComPtr;

namespace {

// Drives the panner inside the running application, mostly through window messages and partly
// through its public handlers. SetUp starts the application, replaces the new document's tracks
// with two of its own, switches the document to surround and binds the panner to track 0. The
// tests then compare three things: what the window shows, what the engine's track holds, and which
// steps the undo history lists. Values written straight to the track or the document header bypass
// the window, so such tests call SetTrack with force before they look at it.
class SurroundPannerWindowTest : public AppTest {
 protected:
  void SetUp() override {
    AppTest::SetUp();
    WriteSettingString(kSettingsSection, "Position", "0:1:-1:-1:-1:-1:0:0:1000:700");
    // The hooks are installed before InitInstance, so they are already in place when the
    // application starts up.
    InstallMultiTrackView();
    InstallSurroundPanner();
    InstallMarkerLabelEditor(&NewApp());
    ASSERT_TRUE(app_->InitInstance());
    app_->NewDocument();
    Pump();
    auto documents = app_->m_pDocManager->Templates().front()->Documents();
    ASSERT_EQ(documents.size(), 1u);
    doc_ = dynamic_cast<CQnMultiTrackDoc*>(documents.front());
    ASSERT_NE(doc_, nullptr);
    view_ = dynamic_cast<CQnMultiTrackView*>(doc_->GetMultiTrackView());
    ASSERT_NE(view_, nullptr);
    while (doc_->GetTrackCount() > 0) ASSERT_GE(doc_->GetMultiTrack()->RemoveTrack(0), 0);
    // Channel mode 1 is surround. With 0 the panner would hide itself and the visibility check
    // below would fail.
    doc_->Header().Set32(ProjectHeader::kChannelMode, 1);
    for (int i = 0; i < 2; ++i) {
      ComPtr<ITrack> track;
      ASSERT_GE(doc_->GetMultiTrack()->CreateTrack(nullptr, 2, track.ReleaseAndGetAddressOf(), -1), 0);
      // Not writing automation: plain "Pan" steps.
      track->SetFlag(128, 0);
    }
    wnd_ = dynamic_cast<CQnSurroundPannerWnd*>(app_->MainFrame()->GetSurroundPannerWnd());
    ASSERT_NE(wnd_, nullptr);
    frame_ = app_->MainFrame()->ToolFrame(ToolWindow::SurroundPanner);
    app_->MainFrame()->SetSurroundPannerShown(TRUE);
    wnd_->SetTrack(doc_, 0, TRUE);
    EXPECT_TRUE(frame_->IsWindowVisible());
    Pump();
  }
  void TearDown() override {
    // An unmodified document closes without asking to be saved. doc_ is null if SetUp stopped
    // early.
    if (doc_) doc_->m_bModified = FALSE;
    SetDocumentTemplateMaker({});
    AppTest::TearDown();
  }
  // Asks the engine on every call, so the checks see the document's state and not the window's
  // copy of it. The index must name an existing track, because Mask and Mix use the result
  // directly.
  ComPtr<ITrack> Track(LONG t) {
    ComPtr<ITrack> track;
    doc_->GetMultiTrack()->GetTrack(static_cast<DWORD>(t), track.ReleaseAndGetAddressOf());
    return track;
  }
  LONG Mask(LONG t) {
    LONG mask = -1;
    Track(t)->GetOutputMask(&mask);
    return mask;
  }
  // The start value -99 is no level or pan that a test expects, so a failed query shows up as a
  // mismatch.
  float Mix(LONG t, LONG index) {
    ComPtr<ITrackMixSource> mix;
    float v = -99;
    if (Track(t).As(&mix) >= 0) mix->GetParam(index, &v);
    return v;
  }
  std::vector<std::string> UndoNames() {
    std::vector<std::string> out;
    ComPtr<IEnumEditCommand> list;
    if (doc_->GetHistory()->EnumUndo(list.ReleaseAndGetAddressOf()) < 0) return out;
    ComPtr<IEditCommand> command;
    while (list->Next(command.ReleaseAndGetAddressOf()) == S_OK && command) {
      char name[128] = {};
      command->GetName(name, sizeof(name) - 1);
      out.emplace_back(name);
    }
    return out;
  }
  // SendMessage returns only after the window has handled the message, so a check can follow at
  // once without Pump. Each coordinate is cut to 16 bits: a y of -50 travels as 0xFFCE and is -50
  // again only when read as a signed value.
  LRESULT Send(UINT message, WPARAM wParam, POINT at) {
    return ::SendMessage(wnd_->m_hWnd, message, wParam, MAKELPARAM(at.x, at.y));
  }
  static POINT Centre(const RECT& r) { return POINT{(r.left + r.right) / 2, (r.top + r.bottom) / 2}; }
  // Handle() is the handle's top left corner, and HandleRect only supplies the size. Pressing in
  // the middle makes sure that a drag grabs the handle.
  POINT HandleCentre() {
    const POINT h = wnd_->Geometry().Handle();
    const RECT r = wnd_->Geometry().HandleRect();
    return POINT{h.x + (r.right - r.left) / 2, h.y + (r.bottom - r.top) / 2};
  }
  // The pointer arrives over the part before the button goes down, as with a real mouse. The
  // release carries no MK_LBUTTON because the button is then up.
  void Click(int part) {
    const POINT at = Centre(wnd_->PartRect(part));
    Send(WM_MOUSEMOVE, 0, at);
    Send(WM_LBUTTONDOWN, MK_LBUTTON, at);
    Send(WM_LBUTTONUP, 0, at);
  }
  // Sends both halves of the press so that the gesture ends; one press then leaves one "Pan" step.
  // The flags 0xC000 are the previous-state and transition bits that Windows sets on a key
  // release.
  void KeyPress(UINT key) {
    wnd_->OnPartKeyDown(key, 1, 0);
    wnd_->OnPartKeyUp(key, 1, 0xC000);
  }

  CQnMultiTrackDoc* doc_ = nullptr;
  CQnMultiTrackView* view_ = nullptr;
  CQnSurroundPannerWnd* wnd_ = nullptr;
  CFrameWnd* frame_ = nullptr;
};

TEST_F(SurroundPannerWindowTest, TheWindowLooksLikeItsReference) {
  // Off centre, with the LFE switched off: the handle, a switch in each state and the sliders.
  ComPtr<ITrackMixSource> mix;
  ASSERT_GE(Track(0).As(&mix), 0);
  ASSERT_GE(mix->SetParam(kParamPan, 0.5f), 0);
  // Negative values lie towards the rear, so the handle belongs to the right of the centre and
  // below it.
  ASSERT_GE(mix->SetParam(kParamFrontRear, -0.25f), 0);
  // 0x37 is 55, which is all six speakers (63) without the LFE's bit 8.
  ASSERT_EQ(Track(0)->SetOutputMask(0x37), S_OK);
  wnd_->SetTrack(doc_, 0, TRUE);
  ::InvalidateRect(wnd_->m_hWnd, nullptr, FALSE);
  ::UpdateWindow(wnd_->m_hWnd);
  Pump();
  QWidget* top = vs::ui::testing::TopLevelWidget(frame_->m_hWnd);
  ASSERT_NE(top, nullptr);
  RECT r{}, t{};
  ::GetWindowRect(wnd_->m_hWnd, &r);
  ::GetWindowRect(frame_->m_hWnd, &t);
  // The whole frame is grabbed and cropped to the view, whose offset is the difference between the
  // two window rectangles. The fixed pixel format keeps the comparison independent of the format
  // the grab returns.
  const QImage shot = top->grab(QRect(r.left - t.left, r.top - t.top, r.right - r.left, r.bottom - r.top))
                          .toImage()
                          .convertToFormat(QImage::Format_RGB32);
  vs::ui::testing::CompareWithReference(shot, VS_PANNER_TEST_DIR "/panner.png", "panner_actual.png", 0.01);
}

TEST_F(SurroundPannerWindowTest, SpeakerSwitchesWriteTheOutputMask) {
  // 0x80000000 stands for all speakers and is shown as 63. Switching Front Right off gives 63 - 2
  // = 61, and switching it on again restores 0x80000000 rather than 63.
  ASSERT_EQ(Track(0)->SetOutputMask(static_cast<LONG>(0x80000000u)), S_OK);
  wnd_->SetTrack(doc_, 0, TRUE);
  EXPECT_EQ(wnd_->Speakers(), 63u);
  Click(kPannerFrontRight);
  EXPECT_EQ(Mask(0), 61);
  Click(kPannerFrontRight);
  EXPECT_EQ(static_cast<uint32_t>(Mask(0)), 0x80000000u);
  // One click on each of the six switches, starting from all on, leaves the mask at 0.
  for (int part : {kPannerFrontLeft, kPannerCentre, kPannerFrontRight, kPannerSurroundLeft, kPannerSurroundRight, kPannerLfe})
    Click(part);
  EXPECT_EQ(Mask(0), 0);
  // Space on a focused switch flips it; no edit is made for switches.
  wnd_->SetFocusPart(kPannerLfe);
  // The key going down is enough to flip the switch. From an empty mask this sets only the LFE's
  // bit, 8.
  wnd_->OnPartKeyDown(VK_SPACE, 1, 0);
  EXPECT_EQ(Mask(0), 8);
  EXPECT_TRUE(UndoNames().empty());
}

TEST_F(SurroundPannerWindowTest, ResetIsEnabledOnlyOffCentreAndCentresInOneStep) {
  EXPECT_FALSE(wnd_->CanReset());
  wnd_->SetFocusPart(kPannerHandle);
  KeyPress(VK_LEFT);
  EXPECT_TRUE(wnd_->CanReset());
  EXPECT_LT(Mix(0, kParamPan), 0.0f);
  EXPECT_EQ(UndoNames(), std::vector<std::string>{"Pan"});
  // Reset is a step of its own beside the key's "Pan", hence two entries.
  wnd_->ResetPan();
  EXPECT_FALSE(wnd_->CanReset());
  EXPECT_EQ(wnd_->Geometry().Handle().x, wnd_->Geometry().Centre().x);
  EXPECT_EQ(UndoNames().size(), 2u);
}

TEST_F(SurroundPannerWindowTest, ConstraintsShapeKeysAndDrags) {
  wnd_->SetFocusPart(kPannerHandle);
  const POINT centre = wnd_->Geometry().Centre();
  wnd_->SetConstraint(kDiagonalDown);
  EXPECT_EQ(wnd_->ConstraintLabel(), "45 degree");
  // Up moves the handle two pixels to the right along this diagonal, and the line then takes it
  // two pixels up. Under the other diagonal the same key moves it two pixels left and two up.
  KeyPress(VK_UP);
  EXPECT_EQ(wnd_->Geometry().Handle().x, centre.x + 2);
  EXPECT_EQ(wnd_->Geometry().Handle().y, centre.y - 2);
  // A constraint is anchored where the handle stands. Without the reset the next press would start
  // at (+2, -2) from the centre and end at (0, -4) instead of (-2, -2).
  wnd_->ResetPan();
  wnd_->SetConstraint(kDiagonalUp);
  KeyPress(VK_UP);
  EXPECT_EQ(wnd_->Geometry().Handle().x, centre.x - 2);
  EXPECT_EQ(wnd_->Geometry().Handle().y, centre.y - 2);
  wnd_->ResetPan();
  // Under "X-Axis" a drag moves front-rear only; under "Y-Axis" left-right only.
  struct Case {
    int constraint;
    bool xMoves, yMoves;
  } cases[] = {{kXAxis, false, true}, {kYAxis, true, false}};
  for (const auto& c : cases) {
    wnd_->SetConstraint(c.constraint);
    const POINT from = HandleCentre();
    const POINT before = wnd_->Geometry().Handle();
    Send(WM_MOUSEMOVE, 0, from);
    Send(WM_LBUTTONDOWN, MK_LBUTTON, from);
    // The pointer moves by 30 on both axes, so only the constraint decides which coordinate
    // follows.
    Send(WM_MOUSEMOVE, MK_LBUTTON, POINT{from.x + 30, from.y + 30});
    Send(WM_LBUTTONUP, 0, POINT{from.x + 30, from.y + 30});
    EXPECT_EQ(wnd_->Geometry().Handle().x != before.x, c.xMoves) << c.constraint;
    EXPECT_EQ(wnd_->Geometry().Handle().y != before.y, c.yMoves) << c.constraint;
    wnd_->ResetPan();
  }
  // "Circular" about a centred handle keeps it at the centre.
  wnd_->SetConstraint(kCircular);
  const POINT from = HandleCentre();
  Send(WM_MOUSEMOVE, 0, from);
  Send(WM_LBUTTONDOWN, MK_LBUTTON, from);
  // The radius is the handle's distance from the centre when the constraint is set. Here that is
  // 0, so no pointer position can move it.
  Send(WM_MOUSEMOVE, MK_LBUTTON, POINT{from.x + 40, from.y - 25});
  Send(WM_LBUTTONUP, 0, POINT{from.x + 40, from.y - 25});
  EXPECT_EQ(wnd_->Geometry().Handle().x, centre.x);
  EXPECT_EQ(wnd_->Geometry().Handle().y, centre.y);
}

TEST_F(SurroundPannerWindowTest, TypedValuesAreBroughtIntoRange) {
  struct Case {
    int field;
    const char* typed;
    const char* shown;
  } cases[] = {{12, "50", "OFF"}, {12, "150", "120"}, {14, "250", "200"}, {14, "-5", "0"}, {9, "40", "40"}};
  for (const auto& c : cases) {
    PannerValuePart& value = wnd_->Value(c.field);
    // SetText puts the text in place without an edit being typed and closed, so the test brings it
    // into range itself before it reports the change.
    const std::string valid = c.field == 12 ? ValidateCutoffText(c.typed) : ValidateLevelText(c.typed, value.maximum);
    value.SetText(valid);
    wnd_->OnValueEdited(c.field);
    EXPECT_EQ(wnd_->Value(c.field).Text(), c.shown) << c.typed;
  }
  LONG frequency = 0;
  Track(0)->GetLfeCutoff(&frequency);
  EXPECT_EQ(frequency, 120);
  EXPECT_FLOAT_EQ(Mix(0, kParamLfe), 0.0f);
  EXPECT_FLOAT_EQ(Mix(0, kParamCenter), 0.4f);
  // "OFF": frequency 80, the filter off, the slider at 79.
  wnd_->Value(12).SetText("OFF");
  wnd_->OnValueEdited(12);
  Track(0)->GetLfeCutoff(&frequency);
  EXPECT_EQ(frequency, 80);
  EXPECT_EQ(Track(0)->GetLfeFilter(), 0);
  // 79 is one below the lowest cutoff, 80, and is the slider's position for "off".
  EXPECT_EQ(wnd_->Slider(11).Value(), 79);
}

TEST_F(SurroundPannerWindowTest, ARightClickOnTheCentreSliderIsOneStepAwayRestores) {
  ComPtr<ITrackMixSource> mix;
  ASSERT_GE(Track(0).As(&mix), 0);
  // 0.3 differs from the 1.0 that a right click sets, so both the change and its undo are visible.
  // Written directly to the track, it adds no undo step.
  mix->SetParam(kParamCenter, 0.3f);
  wnd_->SetTrack(doc_, 0, TRUE);
  const POINT at = Centre(wnd_->PartRect(8));
  Send(WM_MOUSEMOVE, 0, at);
  Send(WM_RBUTTONDOWN, MK_RBUTTON, at);
  Send(WM_RBUTTONUP, 0, at);
  EXPECT_FLOAT_EQ(Mix(0, kParamCenter), 1.0f);
  EXPECT_EQ(UndoNames(), std::vector<std::string>{"Center Volume"});
  ASSERT_EQ(doc_->GetHistory()->Undo(), S_OK);
  EXPECT_FLOAT_EQ(Mix(0, kParamCenter), 0.3f);
  // Released away from the slider: the value before comes back, no step.
  Send(WM_MOUSEMOVE, 0, at);
  Send(WM_RBUTTONDOWN, MK_RBUTTON, at);
  // 200 pixels above the slider's middle the pointer is off the slider, so the release there drops
  // the edit.
  Send(WM_MOUSEMOVE, MK_RBUTTON, POINT{at.x, at.y - 200});
  Send(WM_RBUTTONUP, 0, POINT{at.x, at.y - 200});
  EXPECT_FLOAT_EQ(Mix(0, kParamCenter), 0.3f);
  EXPECT_FALSE(wnd_->HasLevelEdit());
}

TEST_F(SurroundPannerWindowTest, StartingPlaybackDuringADragEndsIt) {
  const POINT from = HandleCentre();
  Send(WM_MOUSEMOVE, 0, from);
  Send(WM_LBUTTONDOWN, MK_LBUTTON, from);
  Send(WM_MOUSEMOVE, MK_LBUTTON, POINT{from.x + 10, from.y});
  EXPECT_TRUE(wnd_->IsEditing());
  // Makes the view report that playback is running. The panner notices at the next mouse move and
  // closes the edit session while the button is still down.
  view_->State().playbackEnded = false;
  Send(WM_MOUSEMOVE, MK_LBUTTON, POINT{from.x + 20, from.y});
  EXPECT_FALSE(wnd_->IsEditing());
  view_->State().playbackEnded = true;
  // The release finds no open session, so the history keeps the single step from the interrupted
  // drag.
  Send(WM_LBUTTONUP, 0, POINT{from.x + 20, from.y});
  EXPECT_EQ(UndoNames(), std::vector<std::string>{"Pan"});
}

TEST_F(SurroundPannerWindowTest, TheTrackMenuListsAtMostNineTracks) {
  // Ten more tracks beside the two from SetUp make twelve, more than the menu shows.
  for (int i = 0; i < 10; ++i) {
    ComPtr<ITrack> track;
    ASSERT_GE(doc_->GetMultiTrack()->CreateTrack(nullptr, 1, track.ReleaseAndGetAddressOf(), -1), 0);
  }
  const auto items = wnd_->TrackMenuItems();
  ASSERT_EQ(items.size(), 9u);
  EXPECT_EQ(items.front().first, "&1. Track01");
  // Commands count up from 2041, so the ninth item has 2049.
  EXPECT_EQ(items.back().second, 2049u);
  // 2045 - 2041 = 4 is the track's index, and the label counts from one, so it reads "5".
  wnd_->OnCmdMsg(2045, CN_COMMAND, nullptr, nullptr);
  EXPECT_EQ(wnd_->ShownTrack(), 4);
  EXPECT_EQ(wnd_->TrackLabel(), "5");
  // Out of range: clamped to the last track.
  wnd_->SetTrack(doc_, 99, FALSE);
  EXPECT_EQ(wnd_->ShownTrack(), 11);
}

TEST_F(SurroundPannerWindowTest, AStereoDocumentHidesTheWindowUntilItIsBackToSurround) {
  doc_->Header().Set32(ProjectHeader::kChannelMode, 0);
  wnd_->SetTrack(doc_, 0, TRUE);
  EXPECT_FALSE(frame_->IsWindowVisible());
  doc_->Header().Set32(ProjectHeader::kChannelMode, 1);
  wnd_->SetTrack(doc_, 0, TRUE);
  EXPECT_TRUE(frame_->IsWindowVisible());
  // Hidden by the user, the window must stay hidden even though the document is surround: SetTrack
  // may not bring it back.
  app_->MainFrame()->SetSurroundPannerShown(FALSE);
  wnd_->SetTrack(doc_, 0, TRUE);
  EXPECT_FALSE(frame_->IsWindowVisible());
  // Without tracks only the labels take input.
  while (doc_->GetTrackCount() > 0) ASSERT_GE(doc_->GetMultiTrack()->RemoveTrack(0), 0);
  wnd_->SetTrack(doc_, 0, TRUE);
  EXPECT_EQ(wnd_->ShownTrack(), -1);
  EXPECT_TRUE(wnd_->IsEnabled(kPannerTrackLabel));
  EXPECT_FALSE(wnd_->IsEnabled(kPannerHandle));
}

}  // namespace
