// The mixer window in the program, over its real application, document, control edit session and
// engine: the strip kinds and their rebuild, scrolling by strips, focus, the wheel, mouse routing,
// the track strips' gestures as undoable edits and their button rules, the master and input strips.
#include <QImage>
#include <QWidget>
#include <gtest/gtest.h>
#include <jack/jack.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>

#include <memory>
#include <string>
#include <vector>

#include "app_test_support.h"
#include "audio/asio.h"
#include "common/registry/settings_store.h"
#include "editor/document/qn_multitrack_doc.h"
#include "editor/document/testing/test_document.h"
#include "editor/kit/app_settings.h"
#include "editor/view/control_edit_session.h"
#include "editor/shell/main_frame.h"
#include "editor/tools/mixer/master_strips.h"
#include "editor/tools/mixer/mixer_levels.h"
#include "editor/tools/mixer/mixer_view.h"
#include "editor/tools/mixer/track_strips.h"
#include "editor/tools/panner/surround_panner_wnd.h"
#include "editor/tools/transport/control_frame.h"
#include "editor/view/marker_label_edit.h"
#include "editor/view/multitrack_view.h"
#include "engine/core/track_interfaces.h"
#include "engine/core/engine_exports.h"
#include "engine/devices/asio_exports.h"
#include "kernel/modules.h"
#include "platform/audio/tests/jack_server_support.h"
#include "ui/tests/ui_test_support.h"

using namespace shell_test;
using vs::com::ComPtr;

namespace {

// Runs the mixer inside the real application, with one multichannel document emptied of tracks, so
// each test adds what it needs. Tests send window messages or call strip handlers, then compare
// the strips with the document's values and its undo list. Changes made straight on the document
// usually need a Rebuild or Refresh before the strips are read. Strips are mostly fetched again by
// index after an edit instead of keeping old pointers.
class MixerWindowTest : public AppTest {
 protected:
  void SetUp() override {
    AppTest::SetUp();
    WriteSettingString(kSettingsSection, "Position", "0:1:-1:-1:-1:-1:0:0:1000:700");
    SetAsioEnabled(false);
    // The windows are installed before InitInstance, since the main frame is asked for its mixer
    // view right after startup.
    InstallMultiTrackView();
    InstallControllerWindow();
    InstallMixerWindow();
    InstallSurroundPanner();
    InstallMarkerLabelEditor(&NewApp());
    ASSERT_TRUE(app_->InitInstance());
    // A multichannel document: the surround layouts and six-channel tracks need its master.
    app_->Pending().documentType = 1;
    app_->NewDocument();
    Pump();
    auto documents = app_->m_pDocManager->Templates().front()->Documents();
    ASSERT_EQ(documents.size(), 1u);
    doc_ = dynamic_cast<CQnMultiTrackDoc*>(documents.front());
    ASSERT_NE(doc_, nullptr);
    view_ = dynamic_cast<CQnMultiTrackView*>(doc_->GetMultiTrackView());
    ASSERT_NE(view_, nullptr);
    while (doc_->GetTrackCount() > 0) ASSERT_GE(doc_->GetMultiTrack()->RemoveTrack(0), 0);
    mixer_ = dynamic_cast<MixerView*>(app_->MainFrame()->GetMixerView());
    ASSERT_NE(mixer_, nullptr);
    frame_ = app_->MainFrame()->ToolFrame(ToolWindow::Mixer);
    ASSERT_NE(frame_, nullptr);
    frame_->ShowWindow(SW_SHOW);
    // With linking off, an edit on one track's strip stays on that track.
    doc_->SetLinkTracks(0);
    mixer_->AttachView(view_);
    EXPECT_EQ(mixer_->ActiveView(), view_);
    mixer_->Rebuild();
    Pump();
  }
  // The message box hook is dropped first, because a test may have installed one that refers to
  // its own locals. Clearing the modified flag lets the document close without a question about
  // saving.
  void TearDown() override {
    vs::user::SetMessageBoxHook({});
    SetAsioEnabled(false);
    if (doc_) doc_->m_bModified = FALSE;
    SetDocumentTemplateMaker({});
    AppTest::TearDown();
  }

  // Appends tracks, so their indices follow the order of the calls, and rebuilds the strips to
  // match. A failed ASSERT in here leaves only this helper; the calling test goes on.
  void AddTracks(int count, WORD channels = 2) {
    for (int i = 0; i < count; ++i) {
      ComPtr<ITrack> track;
      ASSERT_GE(doc_->GetMultiTrack()->CreateTrack(nullptr, channels, track.ReleaseAndGetAddressOf(), -1), 0);
      // Each track in a group of its own, not writing automation: plain "Volume" and "Pan" steps.
      doc_->SetTrackGroupId(track.Get(), doc_->NewTrackGroupId());
      track->SetFlag(kFlagWrites, 0);
    }
    mixer_->Rebuild();
  }
  // Reads a mix parameter from the track itself and not from its strip. A missing track or one
  // without the mix interface yields -99, which no test expects as a value.
  float Mix(LONG track, LONG index) {
    ComPtr<ITrack> t;
    ComPtr<ITrackMixSource> mix;
    float value = -99;
    if (doc_->GetMultiTrack()->GetTrack(static_cast<DWORD>(track), t.ReleaseAndGetAddressOf()) >= 0 && t.As(&mix) >= 0)
      mix->GetParam(index, &value);
    return value;
  }
  // Lists the names of the steps that can be undone, so tests can check both how many edits a
  // gesture made and what they are called. If the list cannot be had, the result is empty, just as
  // for an untouched history.
  std::vector<std::string> UndoNames() {
    std::vector<std::string> out;
    ComPtr<IEnumEditCommand> list;
    if (doc_->GetHistory()->EnumUndo(list.ReleaseAndGetAddressOf()) < 0) return out;
    ComPtr<IEditCommand> command;
    while (list->Next(command.ReleaseAndGetAddressOf()) == S_OK && command) {
      char name[128] = {};
      // The length passed leaves the last byte of the zeroed buffer alone, so the name is
      // terminated even when it fills the rest.
      command->GetName(name, sizeof(name) - 1);
      out.emplace_back(name);
    }
    return out;
  }
  // Delivers the message synchronously, so its effects can be checked on return. Mouse positions
  // are in the view's client coordinates; each is packed into 16 bits, and a negative one survives
  // only if the receiver reads it as signed.
  LRESULT Send(UINT message, WPARAM wParam, int x, int y) {
    return ::SendMessage(mixer_->m_hWnd, message, wParam, MAKELPARAM(x, y));
  }
  // The centre of a part in view coordinates.
  static POINT Centre(MixerStrip* strip, const SkinPart& part) {
    // Part rectangles are relative to their strip, so the strip's origin is added. That origin
    // moves with scrolling, so a point goes stale once the mixer scrolls or is laid out again.
    RECT r{};
    part.GetRect(&r);
    const POINT o = strip->GetOrigin();
    return POINT{o.x + (r.left + r.right) / 2, o.y + (r.top + r.bottom) / 2};
  }
  // Same conversion as Centre, but for the slider's thumb, whose place depends on the current
  // value. Take the point again after each change of the fader.
  static POINT Thumb(MixerStrip* strip, const SkinSliderPart& slider) {
    const RECT r = slider.GetThumbRect();
    const POINT o = strip->GetOrigin();
    return POINT{o.x + (r.left + r.right) / 2, o.y + (r.top + r.bottom) / 2};
  }
  // The flags, such as MK_SHIFT, go with all three messages, while the release omits MK_LBUTTON
  // because the button is up by then.
  void Click(POINT at, UINT flags = 0) {
    Send(WM_MOUSEMOVE, flags, at.x, at.y);
    Send(WM_LBUTTONDOWN, MK_LBUTTON | flags, at.x, at.y);
    Send(WM_LBUTTONUP, flags, at.x, at.y);
  }
  // Drags the left button from one point to another in steps.
  void Drag(POINT from, POINT to, bool release = true) {
    Send(WM_MOUSEMOVE, 0, from.x, from.y);
    Send(WM_LBUTTONDOWN, MK_LBUTTON, from.x, from.y);
    // Four equal moves, the last exactly on the target: 60 pixels down go by 15, 30, 45 and 60.
    // Several moves are needed to show that a whole drag becomes one edit.
    for (int i = 1; i <= 4; ++i) {
      Send(WM_MOUSEMOVE, MK_LBUTTON, from.x + (to.x - from.x) * i / 4, from.y + (to.y - from.y) * i / 4);
    }
    // Without the release the drag stays open, and the caller has to send WM_LBUTTONUP itself.
    if (!release) return;
    Send(WM_LBUTTONUP, 0, to.x, to.y);
  }
  // Calls the focused strip's handlers directly instead of posting to the window, and returns what
  // OnKeyDown reports, or 0 with no focused strip. The strip is looked up again for the key-up
  // because the key-down may have moved the focus. Pass false for up to leave the key held.
  int Key(UINT key, bool up = true) {
    MixerStrip* strip = mixer_->Strip(mixer_->FocusStrip());
    if (!strip) return 0;
    const int handled = strip->OnKeyDown(key, 1, 0);
    if (up && mixer_->Strip(mixer_->FocusStrip())) mixer_->Strip(mixer_->FocusStrip())->OnKeyUp(key, 1, 0xC000);
    return handled;
  }

  // Repaints the mixer before grabbing it, so the picture shows the current state. The top-level
  // widget is what gets grabbed, so the mixer's screen rectangle is shifted by the frame's corner
  // to cut it out. RGB32 discards alpha, which leaves only colours to compare.
  QImage Shot() {
    ::InvalidateRect(mixer_->m_hWnd, nullptr, FALSE);
    ::UpdateWindow(mixer_->m_hWnd);
    Pump();
    QWidget* top = vs::ui::testing::TopLevelWidget(frame_->m_hWnd);
    RECT r{}, t{};
    ::GetWindowRect(mixer_->m_hWnd, &r);
    ::GetWindowRect(frame_->m_hWnd, &t);
    return top->grab(QRect(r.left - t.left, r.top - t.top, r.right - r.left, r.bottom - r.top))
        .toImage()
        .convertToFormat(QImage::Format_RGB32);
  }

  CQnMultiTrackDoc* doc_ = nullptr;
  CQnMultiTrackView* view_ = nullptr;
  MixerView* mixer_ = nullptr;
  CFrameWnd* frame_ = nullptr;
};

// ---- the window ----

TEST_F(MixerWindowTest, EachLayoutLooksLikeItsReference) {
  // A fixed size keeps the picture the same size as its reference.
  frame_->SetWindowPos(nullptr, 0, 0, 520, 480, SWP_NOMOVE | SWP_NOZORDER);
  AddTracks(2);
  // One muted track puts both states of the mute button in the picture.
  doc_->SetTrackFlag(1, kFlagMuted, 1);
  struct Case {
    LONG mode;
    bool asio;
    const char* name;
  } cases[] = {{0, false, "mixer_stereo"}, {1, false, "mixer_surround"}, {0, true, "mixer_asio"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    doc_->Header().Set32(ProjectHeader::kChannelMode, static_cast<uint32_t>(c.mode));
    SetAsioEnabled(c.asio);
    mixer_->Rebuild();
    // The size is set again once the layout has changed, so that each shot is taken at the same
    // size.
    frame_->SetWindowPos(nullptr, 0, 0, 520, 480, SWP_NOMOVE | SWP_NOZORDER);
    Pump();
    vs::ui::testing::CompareWithReference(Shot(), QString(VS_MIXER_TEST_DIR "/") + c.name + ".png",
                                          QString(c.name) + "_actual.png", 0.01);
  }
}

// The channel mode and the ASIO switch together choose one of four layouts. Both are set behind
// the mixer's back, so only the Rebuild makes them count. ASIO takes away the input strip and
// gives each track strip two more parts, 12 instead of 10; surround raises the master from two
// channels to six.
TEST_F(MixerWindowTest, StripKindsFollowTheChannelModeAndAsioAndRebuild) {
  AddTracks(2);
  struct Case {
    LONG mode;
    bool asio;
    MixerLayout layout;
    int masterImage, trackImage;
    bool input;
  } cases[] = {{0, false, MixerLayout::Stereo, 59, 60, true},
               {1, false, MixerLayout::Surround, 79, 80, true},
               {0, true, MixerLayout::AsioStereo, 62, 64, false},
               {1, true, MixerLayout::AsioSurround, 82, 84, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.layout));
    doc_->Header().Set32(ProjectHeader::kChannelMode, static_cast<uint32_t>(c.mode));
    SetAsioEnabled(c.asio);
    mixer_->Rebuild();
    EXPECT_EQ(mixer_->Layout(), c.layout);
    EXPECT_EQ(mixer_->Input() != nullptr, c.input);
    ASSERT_NE(mixer_->Master(), nullptr);
    EXPECT_EQ(mixer_->Master()->Image(), c.masterImage);
    ASSERT_EQ(mixer_->StripCount(), 2);
    EXPECT_EQ(mixer_->Track(0)->Image(), c.trackImage);
    EXPECT_EQ(mixer_->Track(0)->Parts().size(), c.asio ? 12u : 10u);
    EXPECT_EQ(mixer_->Master()->Channels(), c.mode == 1 ? 6 : 2);
    // The track strips follow the fixed ones.
    EXPECT_EQ(mixer_->GetStripOrigin(0).x, mixer_->InputWidth() + mixer_->MasterWidth());
  }
}

TEST_F(MixerWindowTest, WithoutTracksOnlyTheFixedStripsShowAndTheBarIsEmpty) {
  EXPECT_EQ(mixer_->StripCount(), 0);
  EXPECT_NE(mixer_->Input(), nullptr);
  EXPECT_NE(mixer_->Master(), nullptr);
  SCROLLINFO info{sizeof(SCROLLINFO)};
  mixer_->ScrollBar().GetScrollInfo(&info, SIF_ALL);
  EXPECT_EQ(info.nMax, 0);
  // The fixed strips are hit by special indices and not by track numbers: the input strip is
  // leftmost and the master follows it.
  EXPECT_EQ(mixer_->StripFromPoint(5, 5), kInputStripIndex);
  EXPECT_EQ(mixer_->StripFromPoint(mixer_->InputWidth() + 5, 5), kMasterStripIndex);
  // Without a view the mixer keeps its fixed strips.
  mixer_->AttachView(nullptr);
  EXPECT_EQ(mixer_->StripCount(), 0);
  EXPECT_NE(mixer_->Master(), nullptr);
}

// Positions count strips, not pixels: 200 tracks give a range of 0 to 199. A line and a page each
// move by one strip, so the two messages end at 2. Positions past either end are clamped, as 500
// is to 199.
TEST_F(MixerWindowTest, TheScrollRangeCountsStripsAndReturnsToZeroWhenAllFit) {
  frame_->SetWindowPos(nullptr, 0, 0, 600, 500, SWP_NOMOVE | SWP_NOZORDER);
  Pump();
  AddTracks(200);
  SCROLLINFO info{sizeof(SCROLLINFO)};
  mixer_->ScrollBar().GetScrollInfo(&info, SIF_ALL);
  EXPECT_EQ(info.nMin, 0);
  EXPECT_EQ(info.nMax, 199);
  EXPECT_EQ(info.nPage, 1u);
  ::SendMessage(mixer_->m_hWnd, WM_HSCROLL, SB_LINERIGHT, 0);
  ::SendMessage(mixer_->m_hWnd, WM_HSCROLL, SB_PAGERIGHT, 0);
  EXPECT_EQ(mixer_->ScrollPosition(), 2);
  // Strips left of the position are outside the window and are neither hit nor visible.
  EXPECT_LT(mixer_->GetStripOrigin(1).x, 0);
  EXPECT_FALSE(mixer_->IsStripVisible(1));
  // The strip at the scroll position sits directly after the fixed strips, which do not scroll.
  EXPECT_EQ(mixer_->GetStripOrigin(2).x, mixer_->InputWidth() + mixer_->MasterWidth());
  ::SendMessage(mixer_->m_hWnd, WM_HSCROLL, SB_RIGHT, 0);
  EXPECT_EQ(mixer_->ScrollPosition(), 199);
  ::SendMessage(mixer_->m_hWnd, WM_HSCROLL, MAKEWPARAM(SB_THUMBTRACK, 500), 0);
  EXPECT_EQ(mixer_->ScrollPosition(), 199);
  ::SendMessage(mixer_->m_hWnd, WM_HSCROLL, SB_LEFT, 0);
  ::SendMessage(mixer_->m_hWnd, WM_HSCROLL, SB_LINELEFT, 0);
  EXPECT_EQ(mixer_->ScrollPosition(), 0);
  ::SendMessage(mixer_->m_hWnd, WM_HSCROLL, MAKEWPARAM(SB_THUMBPOSITION, 5), 0);
  // The position is left at 5 before the tracks go, so the zero after the rebuild shows a real
  // reset.
  EXPECT_EQ(mixer_->ScrollPosition(), 5);
  while (doc_->GetTrackCount() > 1) ASSERT_GE(doc_->GetMultiTrack()->RemoveTrack(0), 0);
  mixer_->Rebuild();
  EXPECT_EQ(mixer_->ScrollPosition(), 0);
  mixer_->ScrollBar().GetScrollInfo(&info, SIF_ALL);
  EXPECT_EQ(info.nMax, 0);
}

TEST_F(MixerWindowTest, FocusWrapsSkippingCollapsedAndScrolledOutStrips) {
  // The window is wide enough for all strips, so that being out of view plays no part in the first
  // round.
  frame_->SetWindowPos(nullptr, 0, 0, 2000, 500, SWP_NOMOVE | SWP_NOZORDER);
  Pump();
  AddTracks(3);
  doc_->SetTrackFlag(1, kFlagCollapsed, 1);
  mixer_->Rebuild();
  // The click serves to focus the strip; that it also toggles the mute does not matter here.
  Click(Centre(mixer_->Track(0), mixer_->Track(0)->mute));
  EXPECT_EQ(mixer_->FocusStrip(), 0);
  // False moves forward and true backward. The round runs over the input strip, the master and the
  // tracks in order, then starts again. Going forward enters a track strip at its name, and going
  // backward enters it at its value text.
  mixer_->MoveFocus(false);
  EXPECT_EQ(mixer_->FocusStrip(), 2);  // track 1 is collapsed
  EXPECT_EQ(mixer_->Track(2)->FocusPart(), kStripName);
  mixer_->MoveFocus(false);
  EXPECT_EQ(mixer_->FocusStrip(), kInputStripIndex);
  mixer_->MoveFocus(true);
  EXPECT_EQ(mixer_->FocusStrip(), 2);
  EXPECT_EQ(mixer_->Track(2)->FocusPart(), kStripValue);  // the last tab stop
  // Tab off the last part of a strip goes on to the next one.
  mixer_->MoveFocus(true);
  EXPECT_EQ(mixer_->FocusStrip(), 0);
  mixer_->MoveFocus(true);
  EXPECT_EQ(mixer_->FocusStrip(), kMasterStripIndex);
  // Under ASIO there is no input strip: the round goes to the master.
  SetAsioEnabled(true);
  mixer_->Rebuild();
  Click(Centre(mixer_->Track(2), mixer_->Track(2)->mute));
  mixer_->MoveFocus(false);
  EXPECT_EQ(mixer_->FocusStrip(), kMasterStripIndex);
  // Scrolled out of view: skipped.
  SetAsioEnabled(false);
  mixer_->Rebuild();
  doc_->SetTrackFlag(1, kFlagCollapsed, 0);
  Click(Centre(mixer_->Track(0), mixer_->Track(0)->mute));
  EXPECT_EQ(mixer_->FocusStrip(), 0);
  // Tab within a strip is handled by the strip itself and moves from mute to solo without leaving
  // it.
  EXPECT_EQ(Key(VK_TAB, false), 1);
  EXPECT_EQ(mixer_->Track(0)->FocusPart(), kStripSolo);
  // Keys with no focused strip do nothing.
  ::SendMessage(mixer_->m_hWnd, WM_KILLFOCUS, 0, 0);
  EXPECT_EQ(mixer_->FocusStrip(), kNoStrip);
  EXPECT_EQ(Key(VK_UP), 0);
}

TEST_F(MixerWindowTest, TheWheelScrollsOverTheBarAndMovesTheFocusedControlElsewhere) {
  frame_->SetWindowPos(nullptr, 0, 0, 500, 500, SWP_NOMOVE | SWP_NOZORDER);
  Pump();
  AddTracks(10);
  RECT bar{};
  ::GetWindowRect(mixer_->ScrollBar().m_hWnd, &bar);
  ::SendMessage(mixer_->m_hWnd, WM_MOUSEWHEEL, MAKEWPARAM(0, static_cast<WORD>(-120)),
                MAKELPARAM(bar.left + 30, bar.top + 8));
  EXPECT_EQ(mixer_->ScrollPosition(), 1);
  ::SendMessage(mixer_->m_hWnd, WM_MOUSEWHEEL, MAKEWPARAM(0, 120), MAKELPARAM(bar.left + 30, bar.top + 8));
  EXPECT_EQ(mixer_->ScrollPosition(), 0);
  TrackStrip* strip = mixer_->Track(0);
  Click(Thumb(strip, strip->fader));
  ASSERT_EQ(mixer_->FocusStrip(), 0);
  ASSERT_EQ(strip->FocusPart(), kStripFader);
  const int before = strip->fader.Value();
  // Counted after the click on the thumb, so the comparison covers the wheel alone.
  const size_t steps = UndoNames().size();
  // The pointer is over the name while the fader has the focus: away from the bar, focus decides
  // what the wheel moves.
  POINT screen = Centre(strip, strip->name);
  ::ClientToScreen(mixer_->m_hWnd, &screen);
  ::SendMessage(mixer_->m_hWnd, WM_MOUSEWHEEL, MAKEWPARAM(0, static_cast<WORD>(-240)), MAKELPARAM(screen.x, screen.y));
  // A delta of -240 is two notches and so two steps down, yet it makes a single undo step.
  EXPECT_EQ(strip->fader.Value(), before - 2 * strip->fader.Step());
  // Fader units are ten-thousandths of the volume factor, so 5000 stands for 0.5.
  EXPECT_NEAR(Mix(0, kParamVolume), strip->fader.Value() * 0.0001f, 1e-4);
  EXPECT_EQ(UndoNames().size(), steps + 1);
}

TEST_F(MixerWindowTest, ASecondButtonIsIgnoredAndShiftMuteMutesEveryTrack) {
  AddTracks(3);
  TrackStrip* strip = mixer_->Track(1);
  const POINT mute = Centre(strip, strip->mute);
  Send(WM_MOUSEMOVE, 0, mute.x, mute.y);
  Send(WM_LBUTTONDOWN, MK_LBUTTON, mute.x, mute.y);
  // The right button goes down and up while the left one is held. It must neither finish nor
  // cancel the press, and the mute changes only when the left button is released.
  Send(WM_RBUTTONDOWN, MK_LBUTTON | MK_RBUTTON, mute.x, mute.y);
  Send(WM_RBUTTONUP, MK_LBUTTON, mute.x, mute.y);
  EXPECT_EQ(doc_->GetTrackFlag(1, kFlagMuted), 0);
  Send(WM_LBUTTONUP, 0, mute.x, mute.y);
  EXPECT_NE(doc_->GetTrackFlag(1, kFlagMuted), 0);
  EXPECT_EQ(doc_->GetTrackFlag(0, kFlagMuted), 0);
  // Track 1 is unmuted first so that the shift click switches it on, and the other tracks take the
  // same state.
  Click(Centre(mixer_->Track(1), mixer_->Track(1)->mute));  // unmute
  Click(Centre(mixer_->Track(1), mixer_->Track(1)->mute), MK_SHIFT);
  for (LONG t = 0; t < 3; ++t) EXPECT_NE(doc_->GetTrackFlag(t, kFlagMuted), 0) << t;
  // Space on the focused mute button is this track's only.
  ASSERT_EQ(mixer_->FocusStrip(), 1);
  Key(VK_SPACE);
  EXPECT_EQ(doc_->GetTrackFlag(1, kFlagMuted), 0);
  EXPECT_NE(doc_->GetTrackFlag(0, kFlagMuted), 0);
  // Releasing away from the pressed button does nothing.
  const POINT solo = Centre(mixer_->Track(1), mixer_->Track(1)->solo);
  Send(WM_MOUSEMOVE, 0, solo.x, solo.y);
  Send(WM_LBUTTONDOWN, MK_LBUTTON, solo.x, solo.y);
  // The pointer leaves the button with the left button still down, so the release falls outside it
  // and the press is dropped.
  Send(WM_MOUSEMOVE, MK_LBUTTON, solo.x, solo.y + 200);
  Send(WM_LBUTTONUP, 0, solo.x, solo.y + 200);
  EXPECT_EQ(doc_->GetTrackFlag(1, kFlagSoloed), 0);
}

// ---- track strips ----

TEST_F(MixerWindowTest, AFaderDragIsOneEditThatUndoes) {
  AddTracks(2);
  TrackStrip* strip = mixer_->Track(0);
  const POINT from = Thumb(strip, strip->fader);
  Drag(from, POINT{from.x, from.y + 60});
  const float dragged = Mix(0, kParamVolume);
  EXPECT_LT(dragged, 1.0f);
  // The value text has to agree with the fader's position, not just with the volume.
  EXPECT_EQ(mixer_->Track(0)->value.Text(), FormatFaderDb(mixer_->Track(0)->fader.Value()));
  EXPECT_EQ(UndoNames(), std::vector<std::string>{"Volume"});
  ASSERT_EQ(doc_->GetHistory()->Undo(), S_OK);
  EXPECT_FLOAT_EQ(Mix(0, kParamVolume), 1.0f);
  EXPECT_FALSE(mixer_->Track(0)->HasOpenEdit());
}

TEST_F(MixerWindowTest, ATransportChangeDuringADragSplitsItAndEscapeCancels) {
  AddTracks(1);
  TrackStrip* strip = mixer_->Track(0);
  const POINT from = Thumb(strip, strip->fader);
  // The button stays down, so the edit is still open when the transport state changes.
  Drag(from, POINT{from.x, from.y + 40}, false);
  view_->State().playbackEnded = false;  // playback starts
  Send(WM_MOUSEMOVE, MK_LBUTTON, from.x, from.y + 50);
  Send(WM_MOUSEMOVE, MK_LBUTTON, from.x, from.y + 70);
  Send(WM_LBUTTONUP, 0, from.x, from.y + 70);
  // Playback is marked as ended again, so the next drag is not split as well.
  view_->State().playbackEnded = true;
  // The moves before and after the change are separate steps.
  EXPECT_EQ(UndoNames().size(), 2u);
  const float before = Mix(0, kParamVolume);
  // Escape during a drag puts the value back and leaves no step.
  const POINT again = Thumb(mixer_->Track(0), mixer_->Track(0)->fader);
  Drag(again, POINT{again.x, again.y + 50}, false);
  EXPECT_NE(Mix(0, kParamVolume), before);
  // The key goes to the strip while the button is still held, and the strip reports it as handled.
  EXPECT_EQ(Key(VK_ESCAPE, false), 1);
  // The release after Escape must not commit the cancelled drag.
  Send(WM_LBUTTONUP, 0, again.x, again.y + 50);
  EXPECT_FLOAT_EQ(Mix(0, kParamVolume), before);
  EXPECT_EQ(UndoNames().size(), 2u);
  EXPECT_FALSE(mixer_->Track(0)->HasOpenEdit());
}

TEST_F(MixerWindowTest, TypedValuesAreClampedAndNonNumbersReadAsUnity) {
  AddTracks(1);
  struct Case {
    const char* text;
    float volume;
  } cases[] = {{"6", 1.5f}, {"-6", 0.5011f}, {"-inf.", 1.0f}, {"-100", 0.0f}};
  for (const auto& c : cases) {
    TrackStrip* strip = mixer_->Track(0);
    strip->value.SetText(c.text);
    // Stands in for the user finishing the entry: SetText alone changes the field and not the
    // track.
    strip->OnTextCommand(kStripValue);
    EXPECT_NEAR(Mix(0, kParamVolume), c.volume, 1e-3) << c.text;
  }
  EXPECT_EQ(UndoNames().size(), 4u);
}

TEST_F(MixerWindowTest, LeadGroupSoloAndRecordArmRules) {
  AddTracks(3);
  doc_->SetCurrentTrack(0);
  // The current track was set on the document directly, so the strips are refreshed before they
  // are clicked.
  mixer_->Refresh();
  // The lead button on the lead track does nothing; on another track it makes it the lead.
  Click(Centre(mixer_->Track(0), mixer_->Track(0)->lead));
  EXPECT_EQ(doc_->GetCurrentTrack(), 0);
  Click(Centre(mixer_->Track(0), mixer_->Track(0)->group));
  const LONG leadGroup = doc_->GetTrackGroupId(0);
  // On a track other than the lead, the group button joins the lead's group, and a second click
  // takes the track out again.
  Click(Centre(mixer_->Track(2), mixer_->Track(2)->group));
  EXPECT_EQ(doc_->GetTrackGroupId(2), leadGroup);
  Click(Centre(mixer_->Track(2), mixer_->Track(2)->group));
  EXPECT_NE(doc_->GetTrackGroupId(2), leadGroup);
  Click(Centre(mixer_->Track(1), mixer_->Track(1)->lead));
  EXPECT_EQ(doc_->GetCurrentTrack(), 1);
  // Grouping on with all tracks in one group: solo takes no clicks.
  for (LONG t = 0; t < 3; ++t) {
    ComPtr<ITrack> track;
    doc_->GetMultiTrack()->GetTrack(static_cast<DWORD>(t), track.ReleaseAndGetAddressOf());
    doc_->SetTrackGroupId(track.Get(), 9);
  }
  doc_->SetLinkTracks(1);
  Click(Centre(mixer_->Track(1), mixer_->Track(1)->solo));
  EXPECT_EQ(doc_->GetTrackFlag(1, kFlagSoloed), 0);
  // The groups stay as they are and only linking is turned off, so linking is what blocked the
  // solo button.
  doc_->SetLinkTracks(0);
  Click(Centre(mixer_->Track(1), mixer_->Track(1)->solo));
  EXPECT_NE(doc_->GetTrackFlag(1, kFlagSoloed), 0);
  // Record arm.
  Click(Centre(mixer_->Track(2), mixer_->Track(2)->recordArm));
  EXPECT_NE(doc_->GetTrackFlag(2, kFlagArmed), 0);
}

TEST_F(MixerWindowTest, ThePuckMapsClampsAndHomeCentresItInOneStep) {
  // The mode has to be set before AddTracks, whose rebuild then creates the surround strips.
  doc_->Header().Set32(ProjectHeader::kChannelMode, 1);
  AddTracks(1);
  TrackStrip* strip = mixer_->Track(0);
  ASSERT_EQ(mixer_->Layout(), MixerLayout::Surround);
  const SIZE puck = strip->puck.CellSize();
  RECT r{};
  strip->puck.GetRect(&r);
  // The puck moves in a 64 by 64 field whose corner is at 4, 130 in the strip. Centred, a puck 10
  // wide would start at (64 - 10) / 2 + 4 = 31.
  EXPECT_EQ(r.left, (64 - puck.cx) / 2 + 4);
  EXPECT_EQ(r.top, (64 - puck.cy) / 2 + 130);
  // Dragged far past the corner, the puck stays in the field: full left, full front.
  const POINT from = Centre(strip, strip->puck);
  // The target may lie at negative coordinates, outside the view, which tests the clamping of both
  // axes at once.
  Drag(from, POINT{from.x - 300, from.y - 300});
  strip = mixer_->Track(0);
  strip->puck.GetRect(&r);
  EXPECT_EQ(r.left, 4);
  EXPECT_EQ(r.top, 130);
  EXPECT_FLOAT_EQ(Mix(0, kParamPan), -1.0f);
  EXPECT_FLOAT_EQ(Mix(0, kParamFrontRear), 1.0f);
  // The drag changes both pan and front/rear, but they are recorded together as one step.
  EXPECT_EQ(UndoNames(), std::vector<std::string>{"Pan"});
  // Home on the focused puck centres it as one step.
  ASSERT_EQ(strip->FocusPart(), kStripPan);
  Key(VK_HOME);
  EXPECT_FLOAT_EQ(Mix(0, kParamPan), 0.0f);
  EXPECT_FLOAT_EQ(Mix(0, kParamFrontRear), 0.0f);
  EXPECT_EQ(UndoNames().size(), 2u);
  ASSERT_EQ(doc_->GetHistory()->Undo(), S_OK);
  // Undoing the Home step returns to the place the drag left, not to the centre.
  EXPECT_FLOAT_EQ(Mix(0, kParamPan), -1.0f);
}

// ---- master and input strips ----

TEST_F(MixerWindowTest, MasterTypedValuesDragUndoAndGroupAll) {
  AddTracks(1);
  MasterStrip* master = mixer_->Master();
  master->value.SetText("6");
  master->OnTextCommand(kMasterValue);
  // The master stops at unity: "6" gives 10000, where a track strip would go up to 1.5.
  EXPECT_EQ(doc_->GetMasterVolume(), 10000);
  EXPECT_EQ(mixer_->Master()->value.Text(), " 0.0");
  master->value.SetText("-100");
  master->OnTextCommand(kMasterValue);
  EXPECT_EQ(doc_->GetMasterVolume(), 0);
  EXPECT_EQ(mixer_->Master()->value.Text(), "-inf.");
  // Only the typed "-100" is undone, which brings back 10000.
  ASSERT_EQ(doc_->GetHistory()->Undo(), S_OK);
  EXPECT_EQ(doc_->GetMasterVolume(), 10000);
  const POINT from = Thumb(master, master->fader);
  Drag(from, POINT{from.x, from.y + 80});
  EXPECT_LT(doc_->GetMasterVolume(), 10000);
  EXPECT_EQ(UndoNames().front(), "Master Volume");
  ASSERT_EQ(doc_->GetHistory()->Undo(), S_OK);
  EXPECT_EQ(doc_->GetMasterVolume(), 10000);
  // The button toggles the document's linking, so a second click turns it off.
  Click(Centre(master, master->groupAll));
  EXPECT_EQ(doc_->GetLinkTracks(), 1);
  Click(Centre(mixer_->Master(), mixer_->Master()->groupAll));
  EXPECT_EQ(doc_->GetLinkTracks(), 0);
}

TEST_F(MixerWindowTest, RecordingChannelsFollowTheDocumentOrTheDefault) {
  AddTracks(1, 2);
  InputStrip* input = mixer_->Input();
  ASSERT_NE(input, nullptr);
  EXPECT_EQ(input->MeterChannels(), 2);
  input->SetRecordChannels(2);
  EXPECT_EQ(input->RecordChannels(), 2);
  // An armed stereo track that holds audio refuses mono recording.
  std::vector<std::string> boxes;
  // The hook collects the message and answers OK, so that no box waits for a user.
  vs::user::SetMessageBoxHook([&](const char* text, const char*, UINT) {
    boxes.emplace_back(text);
    return IDOK;
  });
  ComPtr<ITrack> track;
  doc_->GetMultiTrack()->GetTrack(0, track.ReleaseAndGetAddressOf());
  // 4410 frames of two 16-bit samples, 4 bytes each, make a tenth of a second at 44100.
  std::vector<BYTE> data(4 * 4410, 1);
  vs::editortest::UseStoreFolder();
  ComPtr<IStreamInstance> instance = vs::editortest::MakeInstanceOf(data, 2, 44100, 16);
  ASSERT_TRUE(instance);
  ASSERT_GE(track->InsertClip(vs::editortest::ClipOf(instance.Get(), 44100, 16).Get(), 0, 0), 0);
  doc_->SetTrackFlag(0, kFlagArmed, 1);
  input->SetRecordChannels(1);
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_NE(boxes[0].find("Number of channels does not match"), std::string::npos);
  // The refused change leaves the earlier choice of two channels in place.
  EXPECT_EQ(input->RecordChannels(), 2);
  // Once the track is disarmed the same request goes through, although the track still holds its
  // stereo clip.
  doc_->SetTrackFlag(0, kFlagArmed, 0);
  input->SetRecordChannels(1);
  EXPECT_EQ(input->RecordChannels(), 1);
  // Without a document the program default is stored.
  mixer_->AttachView(nullptr);
  // The input strip is fetched again, because detaching the view may have replaced it.
  input = mixer_->Input();
  EXPECT_EQ(input->MeterChannels(), 0);
  // Starting from mono makes the change made by the stereo button visible.
  app_->Defaults().recChannels = 1;
  Click(Centre(input, input->stereoButton));
  // The choice must reach both the stored setting and the running program's defaults.
  EXPECT_EQ(ReadSettingInt(kSettingsSection, "DefaultRecChannels", 0), 2);
  EXPECT_EQ(app_->Defaults().recChannels, 2);
}

TEST_F(MixerWindowTest, ALevelWithoutAControlLeavesTheInputFaderDisabled) {
  InputStrip* input = mixer_->Input();
  ASSERT_NE(input, nullptr);
  CQnControlView* controller = mixer_->Controller();
  ASSERT_NE(controller, nullptr);
  // Whether a record level control exists depends on the machine, so the test accepts both cases
  // and only demands that the fader agrees.
  EXPECT_EQ(input->FaderEnabled(), controller->HasRecordLevelControl() != FALSE);
  if (!controller->HasRecordLevelControl()) {
    EXPECT_EQ(input->fader.Value(), 0);
    const int before = input->fader.Value();
    const POINT at = Centre(input, input->fader);
    // An upward drag would raise an enabled fader, so an unchanged value shows that the gesture
    // was ignored.
    Drag(at, POINT{at.x, at.y - 80});
    EXPECT_EQ(mixer_->Input()->fader.Value(), before);
  }
}

TEST_F(MixerWindowTest, TheMixerFollowsTheActiveViewAndShowsVolumesWithoutASelection) {
  AddTracks(1);
  ComPtr<ITrack> track;
  ComPtr<ITrackMixSource> mix;
  ASSERT_GE(doc_->GetMultiTrack()->GetTrack(0, track.ReleaseAndGetAddressOf()), 0);
  ASSERT_GE(track.As(&mix), 0);
  ASSERT_GE(mix->SetParam(kParamVolume, 0.5f), 0);
  // Only a cursor, no range and no play position: the strip reads the volume at the cursor.
  doc_->GetEditTool()->SetSelection(0, 0, 1);
  // These checks make sure the cursor is the only source left for the volume.
  ASSERT_LT(view_->GetSelectionEnd(), 0);
  ASSERT_LT(view_->GetPlayPosition(), 0);
  // The parameter was set on the track directly, so the strip shows it only after a rebuild.
  mixer_->Rebuild();
  ASSERT_EQ(mixer_->StripCount(), 1);
  EXPECT_EQ(mixer_->Track(0)->fader.Value(), 5000);
  EXPECT_EQ(mixer_->Track(0)->value.Text(), "-6.0");

  // A second document's view becomes active: the mixer takes it and shows its tracks.
  app_->NewDocument();
  Pump();
  auto documents = app_->m_pDocManager->Templates().front()->Documents();
  ASSERT_EQ(documents.size(), 2u);
  // The order of the documents in the list is not relied on: whichever is not doc_ is the new one.
  auto* other = dynamic_cast<CQnMultiTrackDoc*>(documents.back() == doc_ ? documents.front() : documents.back());
  ASSERT_NE(other, nullptr);
  auto* otherView = dynamic_cast<CQnMultiTrackView*>(other->GetMultiTrackView());
  // Nothing calls AttachView here; activating the new document's view is enough.
  EXPECT_EQ(mixer_->ActiveView(), otherView);
  EXPECT_EQ(mixer_->StripCount(), other->GetTrackCount());
  // Back to the first: its one strip again.
  auto* child = dynamic_cast<CMDIChildWnd*>(view_->GetParentFrame());
  ASSERT_NE(child, nullptr);
  child->MDIActivate();
  Pump();
  EXPECT_EQ(mixer_->ActiveView(), view_);
  EXPECT_EQ(mixer_->StripCount(), 1);
  // The view that goes lets go of the mixer only when the mixer shows it.
  other->m_bModified = FALSE;
  other->OnCloseDocument();
  Pump();
  EXPECT_EQ(mixer_->ActiveView(), view_);
}

// The ASIO strips over the layer's JACK driver, against a dummy server of the test's own with seven
// playback ports (the driver's seven outputs): the output menu, the meters, and playback through it.
TEST_F(MixerWindowTest, AsioStripsListTheJackOutputsAndMeterPlayback) {
  // The process id keeps test runs at the same time from sharing one server.
  const std::string server = "vs_mixer_asio_" + std::to_string(getpid());
  // At the document's rate, which the driver must run at.
  vs::audio::testing::JackServer jack(server, 256, 7, 44100);
  jack_client_t* patch = jack.Connect();
  ASSERT_NE(patch, nullptr) << "jackd did not start";
  // The variable has to be set before the engine starts again and the driver is chosen, so that
  // the driver finds this server.
  setenv(kJackServerVariable, server.c_str(), 1);
  // The driver's registration function is looked up in the module that contains ASIOInit.
  HMODULE audio = ModuleHandleFromAddress(reinterpret_cast<const void*>(&ASIOInit));
  auto reg = reinterpret_cast<HRESULT (*)()>(GetProcAddress(audio, "DllRegisterServer"));
  ASSERT_TRUE(reg && reg() == S_OK);
  // The engine reads the drivers when it starts.
  VnMtUninitialize();
  ASSERT_EQ(VnMtInitialize(app_->MainFrame()->m_hWnd), S_OK);
  ASSERT_GE(VnAsioGetNumDriver(), 1);
  ASSERT_EQ(VnAsioSetCurrentDriver(kJackAsioDriverName), S_OK);
  // The destructor also runs when a failed ASSERT leaves the test early. It is declared after the
  // server and so is destroyed before it: the driver is removed and the client closed while the
  // server still runs.
  struct Cleanup {
    jack_client_t* patch;
    ~Cleanup() {
      WriteSettingInt(kSettingsSection, "AsioUse", 0);
      VnAsioRemoveCurrentDriver();
      jack_client_close(patch);
      unsetenv(kJackServerVariable);
    }
  } cleanup{patch};
  ASSERT_EQ(AsioOutputNames().size(), 7u);
  WriteSettingInt(kSettingsSection, "AsioUse", 1);
  SetAsioEnabled(true);
  doc_->Header().Set32(ProjectHeader::kChannelMode, 1);
  AddTracks(1, 2);
  AddTracks(1, 6);
  ASSERT_EQ(mixer_->Layout(), MixerLayout::AsioSurround);
  ASSERT_EQ(mixer_->StripCount(), 2);

  // A stereo track: four pairs, the last one naming outputs 7 and 8; choosing it routes the track.
  TrackStrip* stereo = mixer_->Track(0);
  const auto items = stereo->OutputMenuItems();
  // Seven outputs make three full pairs and a last one that is still named 7-8. The menu commands
  // are consecutive, so the fourth pair is the first command plus 3.
  ASSERT_EQ(items.size(), 4u);
  EXPECT_EQ(items.back().second, kOutputCommandFirst + 3);
  const std::string last = items.back().first;
  EXPECT_EQ(last.substr(last.size() - 4), " 7-8") << last;
  stereo->OnOutputCommand(items.back().second);
  // Starts at -1 so that a failed read cannot pass for the expected value.
  LONG mask = -1;
  ComPtr<ITrack> first;
  ASSERT_GE(doc_->GetMultiTrack()->GetTrack(0, first.ReleaseAndGetAddressOf()), 0);
  first->GetOutputMask(&mask);
  EXPECT_EQ(mask, 6);
  EXPECT_EQ(stereo->outputName.Text(), last);

  // A six-channel track: six meters and no output selector.
  TrackStrip* six = mixer_->Track(1);
  EXPECT_EQ(six->MeterCount(), 6);
  EXPECT_TRUE(six->OutputMenuItems().empty());
  EXPECT_FALSE(six->outputName.visible);
  EXPECT_EQ(stereo->MeterCount(), 2);

  // Playback through the driver: the six meters rise.
  std::vector<BYTE> tone(static_cast<size_t>(44100) * 10 * 6 * 2);
  for (size_t i = 0; i < tone.size() / 2; ++i) {
    // Dividing the sample index by 6 gives the frame, so all six channels carry the same sine and
    // no meter stays silent. The peak of 12000 is well inside the 16-bit range, and the two bytes
    // are stored low byte first.
    const auto v = static_cast<int16_t>(12000 * std::sin(static_cast<double>(i / 6) * 0.05));
    tone[2 * i] = static_cast<BYTE>(v & 0xFF);
    tone[2 * i + 1] = static_cast<BYTE>((v >> 8) & 0xFF);
  }
  ComPtr<ITrack> second;
  ASSERT_GE(doc_->GetMultiTrack()->GetTrack(1, second.ReleaseAndGetAddressOf()), 0);
  vs::editortest::UseStoreFolder();
  ComPtr<IStreamInstance> instance = vs::editortest::MakeInstanceOf(tone, 6, 44100, 16);
  ASSERT_GE(second->InsertClip(vs::editortest::ClipOf(instance.Get()).Get(), 0, 0), 0);
  doc_->GetEditTool()->SyncRowCount();
  doc_->GetEditTool()->SelectChannelRows(0, -1, 0);
  doc_->GetEditTool()->SetSelection(0, 0, 1);
  // The hook stays installed until TearDown, after this function's locals are gone, so it shares
  // ownership of the list.
  auto boxes = std::make_shared<std::vector<std::string>>();
  vs::user::SetMessageBoxHook([boxes](const char* text, const char*, UINT) {
    boxes->emplace_back(text ? text : "");
    return IDOK;
  });
  CQnControlView* controller = mixer_->Controller();
  ASSERT_NE(controller, nullptr);
  controller->CreateSoundCtrl(0);
  ControllerHost* host = app_->MainFrame()->GetControlFrame();
  ASSERT_NE(host, nullptr);
  ASSERT_EQ(host->Play(), S_OK);
  ASSERT_TRUE(boxes->empty()) << boxes->front();
  ASSERT_TRUE(controller->IsPlaying());
  EXPECT_TRUE(mixer_->IsMeterTimerRunning()) << "playback starts the meters";
  bool risen = false;
  // Waits up to 500 rounds of 10 ms, a little over five seconds, and stops early once all six
  // meters are above zero in the same round. Pump lets the timer messages through, without which
  // the meters would not move.
  for (int i = 0; i < 500 && !risen; ++i) {
    Pump();
    Sleep(10);
    risen = true;
    for (int c = 0; c < 6; ++c) risen = risen && six->HeldLevel(c) > 0;
  }
  EXPECT_TRUE(risen);
  controller->Stop();
  EXPECT_TRUE(boxes->empty()) << boxes->front();
}

TEST_F(MixerWindowTest, TheMeterTimerRunsAndStopsItself) {
  mixer_->StartMeterTimer();
  EXPECT_TRUE(mixer_->IsMeterTimerRunning());
  // Nothing is playing, so a single tick is enough for the timer to end itself.
  mixer_->OnMeterTick();
  EXPECT_FALSE(mixer_->IsMeterTimerRunning());
}

}  // namespace
