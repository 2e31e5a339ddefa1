// The view's panes and the control edit session over a real three-track document (mono, stereo,
// 5.1) on a real engine multitrack, with a stand-in host whose rows and conversions come from the
// view model: gestures through the edit history, the header's buttons and rename, the ruler's
// cursor and menus, the readout, and the panes' pictures beside a test track pane.
#include <QApplication>
#include <QMenu>
#include <QTimer>

#include "controls_test_support.h"
#include "editor/document/tests/doc_fixture.h"
#include "com/apartment.h"
#include "editor/kit/program_dll.h"
#include "editor/kit/shared_fonts.h"
#include "editor/kit/skin_images.h"
#include "editor/shell/tests/test_pane_host.h"
#include "editor/view/time_ruler.h"
#include "editor/view/track_header_pane.h"
#include "editor/view/track_scale_pane.h"
#include "ui/gdiplus.h"
#include "ui/tests/ui_test_support.h"

namespace panes_test {
namespace {

using vs::com::ComPtr;

// The header and scale stand left of the track pane and the ruler runs above it, so the track area
// begins at x = 200, y = 40 in a top window of 720 by 470.
constexpr int kPaneWidth = 520;
constexpr int kPaneHeight = 430;
constexpr int kRulerHeight = 40;
constexpr int kHeaderWidth = 160;
constexpr int kScaleWidth = 40;

// A header whose "Set Track Label" dialog answers from the test.
class ScriptedHeader final : public TrackHeaderPane {
 public:
  // Copied into the name only when ok is true; with ok false the dialog counts as cancelled and
  // the name is left alone.
  std::string answer;
  bool ok = true;
  // Counts every question, including cancelled ones, so a test can tell a dialog that was not
  // raised from one that changed nothing.
  int asked = 0;

 protected:
  bool AskTrackName(std::string& name) override {
    ++asked;
    if (ok) name = answer;
    return ok;
  }
};

// A session whose gesture group cannot be made.
class FailingGroupSession final : public ControlEditSession {
 protected:
  // Only a transaction with a caption fails, which is how the gesture's group is made. Ones
  // without a caption still go to the base class, so the failure is confined to opening the group.
  HRESULT CreateTransaction(const char* caption, IEditCommand** out) override {
    if (caption && *caption) return E_OUTOFMEMORY;
    return ControlEditSession::CreateTransaction(caption, out);
  }
};

// Fixture holding the document, a host over it and, after MakePanes, the real pane windows. The
// session tests need no windows and skip MakePanes, so the window handles may still be null at
// teardown. Changes made through the panes or a session are checked in the engine's mix, the
// document's flags and undo list, and the host's logs.
class PanesTest : public vs::doctest::DocumentTest {
 protected:
  void SetUp() override {
    DocumentTest::SetUp();
    Gdiplus::GdiplusStartupInput input;
    // GDI+ has to be running before any of its objects are made, so it starts ahead of the skin
    // images and fonts.
    ASSERT_EQ(GdiplusStartup(&token_, &input, nullptr), Gdiplus::Ok);
    ASSERT_TRUE(skins_.Load(vs::testing::ProgramDir() + "/../images/"));
    fonts_.CreateSharedFonts();
    InitSkinColors();
    doc_ = NewDocument();
    ASSERT_TRUE(doc_);
    view_ = ViewOf(doc_);
    ASSERT_TRUE(view_);
    doc_->SetOutputChannelMode(1);
    // Linking is off by default so that a change to one track stays there; LinkAll turns it on for
    // the test that needs it.
    doc_->SetLinkTracks(0);
    // The new document's own track is removed, which leaves exactly the three tracks below, with
    // known numbers.
    ASSERT_GE(doc_->GetMultiTrack()->RemoveTrack(0), 0);
    // The arguments are channels and length in samples: one second of mono, two seconds of stereo
    // and an empty 5.1 track. The empty one is what the refused split and mix buttons are tested
    // on.
    AddTrack(doc_, 1, 44100);
    AddTrack(doc_, 2, 88200);
    AddTrack(doc_, 6, 0);
    ASSERT_EQ(doc_->GetTrackCount(), 3);
    Name(0, "Voice");
    Name(1, "Piano");
    Name(2, "Surround");
    doc_->GetEditTool()->SyncRowCount();
    source_ = std::make_unique<DocumentViewSource>(doc_);
    host_ = std::make_unique<TestPaneHost>(*source_, doc_, kPaneWidth, kPaneHeight);
  }
  void TearDown() override {
    header_.reset();
    // Null unless MakePanes ran. The child windows go before top_, because destroying a parent
    // destroys its children and would leave these handles stale.
    if (scale_.m_hWnd) scale_.DestroyWindow();
    if (ruler_.m_hWnd) ruler_.DestroyWindow();
    if (pane_) DestroyWindow(pane_);
    if (top_) DestroyWindow(top_);
    BitmapFont::DeleteSharedFonts();
    skins_.Unload();
    // GDI+ objects must not outlive the shutdown, so fonts and images are released above it.
    GdiplusShutdown(token_);
    DocumentTest::TearDown();
  }

  // Reads the track's label record first and replaces only the name, so the other fields are
  // written back as they were. Clearing the buffer and copying one byte less than its size keeps
  // the name terminated.
  void Name(LONG track, const char* name) {
    MarkerRecord label{};
    doc_->Markers().GetTrackLabel(track, &label);
    std::memset(label.name, 0, sizeof(label.name));
    std::strncpy(label.name, name, sizeof(label.name) - 1);
    doc_->Markers().Set(&label);
  }

  // The three panes and a plain track pane laid out as the view places them.
  void MakePanes() {
    top_ = CreateWindowEx(0, vs::ui::testing::JournalClass(0), "view", WS_POPUP | WS_VISIBLE, 20, 20,
                          kHeaderWidth + kScaleWidth + kPaneWidth, kRulerHeight + kPaneHeight, nullptr, nullptr,
                          nullptr, nullptr);
    // A failed ASSERT returns from this helper only; the calling test would carry on with the
    // panes half made.
    ASSERT_TRUE(top_);
    // CS_DBLCLKS lets the system report a second press as WM_LBUTTONDBLCLK. The rename test sends
    // that message itself.
    const char* cls = CWnd::RegisterClassOnce(CS_DBLCLKS, LoadCursor(nullptr, IDC_ARROW), nullptr, nullptr);
    header_ = std::make_unique<ScriptedHeader>();
    ASSERT_TRUE(ruler_.CreateEx(0, cls, "", WS_CHILD | WS_VISIBLE, kHeaderWidth + kScaleWidth, 0, kPaneWidth,
                                kRulerHeight, top_, nullptr));
    ASSERT_TRUE(header_->CreateEx(0, cls, "", WS_CHILD | WS_VISIBLE, 0, kRulerHeight, kHeaderWidth, kPaneHeight, top_,
                                  nullptr));
    ASSERT_TRUE(scale_.CreateEx(0, cls, "", WS_CHILD | WS_VISIBLE, kHeaderWidth, kRulerHeight, kScaleWidth, kPaneHeight,
                                top_, nullptr));
    // A plain static control fills the track pane's place, so the pictures show the panes beside
    // an empty area.
    pane_ = CreateWindowEx(0, "STATIC", "", WS_CHILD | WS_VISIBLE, kHeaderWidth + kScaleWidth, kRulerHeight, kPaneWidth,
                           kPaneHeight, top_, nullptr, nullptr, nullptr);
    // The panes are attached once all the windows exist, and only then is the display mode set.
    ruler_.Attach(host_.get());
    header_->Attach(host_.get());
    scale_.Attach(host_.get());
    scale_.SetDisplayMode(kReadoutPercent, -1);
    Pump();
  }

  // Delivers the message straight to the window and returns after its handler has run, so results
  // can be checked on the next line. Coordinates are relative to the pane's client area.
  static LRESULT Send(CWnd& wnd, UINT message, UINT flags, int x, int y) {
    return ::SendMessage(wnd.m_hWnd, message, flags, MAKELPARAM(x, y));
  }
  // A point inside a header element of a track's row.
  POINT At(int track, int code) {
    // Element positions are relative to the row, so the row's top is added, and 3 px move the
    // point inside the element. A hidden element has y = -1 and gives a point near the top of the
    // row instead; use this only where the row is tall enough.
    const RECT row = header_->GetRowRect(track);
    const auto layout = header_->GetElementLayout(track);
    const POINT p = layout[static_cast<size_t>(HeaderElementIndex(code))];
    return POINT{p.x + 3, row.top + p.y + 3};
  }
  // The left button flag goes only with the press, as the button is already up when a release
  // arrives. Extra flags such as MK_SHIFT are sent with both.
  void Click(int track, int code, UINT flags = 0) {
    const POINT p = At(track, code);
    Send(*header_, WM_LBUTTONDOWN, MK_LBUTTON | flags, p.x, p.y);
    Send(*header_, WM_LBUTTONUP, flags, p.x, p.y);
  }

  // Reads the value from the engine's track instead of the session, so it shows what was really
  // applied. A result of -99 means the track or its mix interface could not be reached.
  float Mix(LONG track, LONG index) {
    ComPtr<ITrack> t;
    ComPtr<ITrackMixSource> mix;
    float value = -99;
    if (doc_->GetMultiTrack()->GetTrack(static_cast<DWORD>(track), t.ReleaseAndGetAddressOf()) >= 0 && t.As(&mix) >= 0)
      mix->GetParam(index, &value);
    return value;
  }
  // Writes to the engine directly, past the session, to set up a starting value.
  void SetMix(LONG track, LONG index, float value) {
    ComPtr<ITrack> t;
    ComPtr<ITrackMixSource> mix;
    ASSERT_GE(doc_->GetMultiTrack()->GetTrack(static_cast<DWORD>(track), t.ReleaseAndGetAddressOf()), 0);
    ASSERT_GE(t.As(&mix), 0);
    ASSERT_GE(mix->SetParam(index, value), 0);
  }
  // The names of the undo steps, newest first.
  std::vector<std::string> UndoNames() {
    std::vector<std::string> out;
    ComPtr<IEnumEditCommand> list;
    // A failed enumeration also gives an empty list, so an empty result by itself does not prove
    // that the history was read.
    if (doc_->GetHistory()->EnumUndo(list.ReleaseAndGetAddressOf()) < 0) return out;
    ComPtr<IEditCommand> command;
    // ReleaseAndGetAddressOf drops the previous command before the next one is stored, so no
    // reference is left behind.
    while (list->Next(command.ReleaseAndGetAddressOf()) == S_OK && command) {
      char name[128] = {};
      command->GetName(name, sizeof(name) - 1);
      out.emplace_back(name);
    }
    return out;
  }
  // Linking takes both parts: the document's switch and one group id shared by all three tracks.
  void LinkAll() {
    doc_->SetLinkTracks(1);
    for (LONG t = 0; t < 3; ++t) {
      ComPtr<ITrack> track;
      ASSERT_GE(doc_->GetMultiTrack()->GetTrack(static_cast<DWORD>(t), track.ReleaseAndGetAddressOf()), 0);
      doc_->SetTrackGroupId(track.Get(), 7);
    }
  }

  QImage Shot(HWND hwnd, bool repaint = true) {
    if (repaint) {
      // The redraw flags do not ask for child windows, so a picture of the whole view names each
      // pane as well.
      std::vector<HWND> windows{hwnd};
      if (hwnd == top_) windows = {top_, ruler_.m_hWnd, header_->m_hWnd, scale_.m_hWnd, pane_};
      for (HWND w : windows) RedrawWindow(w, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);
    }
    Pump();
    QWidget* top = vs::ui::testing::TopLevelWidget(top_);
    // Both rectangles are in screen coordinates, and their difference is the window's place in the
    // grabbed widget. The scale pane, for example, comes out at 160, 40.
    RECT r{}, t{};
    GetWindowRect(hwnd, &r);
    GetWindowRect(top_, &t);
    return top->grab(QRect(r.left - t.left, r.top - t.top, r.right - r.left, r.bottom - r.top))
        .toImage()
        .convertToFormat(QImage::Format_RGB32);
  }

  // The window's own pixels, row by row.
  static std::vector<COLORREF> Pixels(HWND hwnd) {
    // Reads what is on the window now without repainting, so drawing laid over the last paint is
    // included. The pixel at x, y has index y * width + x.
    RECT c{};
    GetClientRect(hwnd, &c);
    std::vector<COLORREF> out;
    HDC dc = GetDC(hwnd);
    for (int y = 0; y < c.bottom; ++y)
      for (int x = 0; x < c.right; ++x) out.push_back(GetPixel(dc, x, y));
    ReleaseDC(hwnd, dc);
    return out;
  }

  // The first item of the popup menu a right click raises, empty when none shows.
  std::string ContextMenuAt(int x, int y) {
    // The menu may run its own loop inside SendMessage, so nothing after that call would get to
    // close it. The timer fires within that loop, notes the first item and closes the menu, which
    // lets the call return.
    std::string first;
    QTimer watch;
    watch.setInterval(10);
    QObject::connect(&watch, &QTimer::timeout, [&] {
      if (auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget())) {
        // The ampersand that marks a mnemonic is removed, so the text can be compared as it is
        // read.
        if (!menu->actions().isEmpty()) first = menu->actions().front()->text().remove(QLatin1Char('&')).toStdString();
        menu->close();
      }
    });
    // Must be running before the message is sent, or an open menu would block the test.
    watch.start();
    // WM_CONTEXTMENU carries screen coordinates, unlike the other mouse messages here, hence the
    // conversion.
    POINT screen{x, y};
    ::ClientToScreen(ruler_.m_hWnd, &screen);
    ::SendMessage(ruler_.m_hWnd, WM_CONTEXTMENU, reinterpret_cast<WPARAM>(ruler_.m_hWnd), MAKELPARAM(screen.x, screen.y));
    Pump();
    watch.stop();
    return first;
  }

  ULONG_PTR token_ = 0;
  SkinImageSet skins_;
  BitmapFont fonts_;
  CQnMultiTrackDoc* doc_ = nullptr;
  vs::doctest::CRecordingTrackView* view_ = nullptr;
  // Declared before host_, which is built from it, so it is also destroyed after the host.
  std::unique_ptr<DocumentViewSource> source_;
  std::unique_ptr<TestPaneHost> host_;
  // This handle and pane_ are null until MakePanes creates the windows.
  HWND top_ = nullptr;
  HWND pane_ = nullptr;
  TimeRuler ruler_;
  std::unique_ptr<ScriptedHeader> header_;
  TrackScalePane scale_;
};

// ---- the control edit session ----

TEST_F(PanesTest, ALevelDragIsOneVolumeStepThatOneUndoTakesBack) {
  ControlEditSession session;
  session.Attach(host_.get());
  ASSERT_FLOAT_EQ(Mix(0, kParamVolume), 1.0f);
  // Started at -1 so the checks prove that both limits were written.
  LONG low = -1, high = -1;
  session.BeginValueEdit(0, &low, &high);
  EXPECT_EQ(low, 0);
  // Limits are in ten-thousandths: 15000 is a volume of 1.5, the top of the fader.
  EXPECT_EQ(high, 15000);
  EXPECT_TRUE(host_->Logged("overlay on"));
  // Four changes within one gesture. Each is applied at once, but they share the group opened by
  // BeginValueEdit and so become a single step.
  for (float v : {0.9f, 0.7f, 0.6f, 0.5f}) EXPECT_EQ(session.SetVolume(0, v), 1);
  EXPECT_FLOAT_EQ(Mix(0, kParamVolume), 0.5f);  // heard while dragging
  session.EndValueEdit(0);
  EXPECT_EQ(session.Mode(), 0);
  EXPECT_TRUE(host_->Logged("overlay off"));
  EXPECT_EQ(UndoNames(), std::vector<std::string>{"Volume"});
  ASSERT_EQ(doc_->GetHistory()->Undo(), S_OK);
  EXPECT_FLOAT_EQ(Mix(0, kParamVolume), 1.0f);
  ASSERT_EQ(doc_->GetHistory()->Redo(), S_OK);
  EXPECT_FLOAT_EQ(Mix(0, kParamVolume), 0.5f);
}

TEST_F(PanesTest, LinkedTracksLimitTheFaderAndCancelRestoresThemAll) {
  // A linked drag moves every track by the same amount, so the tracks nearest the ends limit it.
  // From 0.25, 0.75 and 1.25, the lowest can drop 0.25 to reach 0 and the highest can rise 0.25 to
  // reach 1.5. The dragged track may therefore move between 0.5 and 1.0.
  LinkAll();
  SetMix(0, kParamVolume, 0.25f);
  SetMix(1, kParamVolume, 0.75f);
  SetMix(2, kParamVolume, 1.25f);
  ControlEditSession session;
  session.Attach(host_.get());
  LONG low = 0, high = 0;
  session.BeginValueEdit(1, &low, &high);
  EXPECT_EQ(low, 5000);
  EXPECT_EQ(high, 10000);
  ASSERT_EQ(session.SetVolume(1, 1.0f), 1);
  // The drag from 0.75 to 1.0 adds 0.25 to the others too.
  EXPECT_FLOAT_EQ(Mix(0, kParamVolume), 0.5f);
  EXPECT_FLOAT_EQ(Mix(2, kParamVolume), 1.5f);
  session.Cancel();
  // Compared exactly: a cancel has to bring back the very values from before the gesture.
  EXPECT_EQ(Mix(0, kParamVolume), 0.25f);
  EXPECT_EQ(Mix(1, kParamVolume), 0.75f);
  EXPECT_EQ(Mix(2, kParamVolume), 1.25f);
  // A linked drag undoes each track to its own value.
  session.BeginValueEdit(1, &low, &high);
  // This goes to the low limit, which takes the first track down to 0. The undo still has to
  // return each track to its own starting value.
  ASSERT_EQ(session.SetVolume(1, 0.5f), 1);
  session.EndValueEdit(1);
  ASSERT_EQ(doc_->GetHistory()->Undo(), S_OK);
  EXPECT_EQ(Mix(0, kParamVolume), 0.25f);
  EXPECT_EQ(Mix(1, kParamVolume), 0.75f);
  EXPECT_EQ(Mix(2, kParamVolume), 1.25f);
}

TEST_F(PanesTest, AGestureWithoutAChangeLeavesNoStep) {
  ControlEditSession session;
  session.Attach(host_.get());
  // The limits are optional, and null pointers are accepted for both.
  session.BeginValueEdit(0, nullptr, nullptr);
  session.EndValueEdit(0);
  session.BeginPanEdit(1);
  session.EndPanEdit(1);
  // Opening and closing a group without a change adds nothing to the history, for volume and pan
  // alike.
  EXPECT_TRUE(UndoNames().empty());
}

TEST_F(PanesTest, EnvelopeWritingWithoutAPositionStillLeavesAnUndoableStep) {
  doc_->SetTrackFlag(0, kTrackWriteAutomation, 1);
  // With no play position and no selection there is no place for an envelope point. These checks
  // make sure the test really starts from that case.
  ASSERT_EQ(host_->GetPlayPosition(), -1);
  ASSERT_LT(host_->GetSelectionEnd(), 0);
  ControlEditSession session;
  session.Attach(host_.get());
  session.BeginValueEdit(0, nullptr, nullptr);
  ASSERT_EQ(session.SetVolume(0, 0.8f), 1);
  ASSERT_EQ(session.SetVolume(0, 0.4f), 1);
  session.EndValueEdit(0);
  EXPECT_FLOAT_EQ(Mix(0, kParamVolume), 0.4f);
  // The step is named for the envelope because the track is set to write automation, although only
  // the mix value changed.
  EXPECT_EQ(UndoNames(), std::vector<std::string>{"Envelope"});
  // The gesture's editor was opened and closed; no point had a place.
  EXPECT_EQ(host_->envelopeLog.front(), "load 0 0 0..44100");
  // rfind with position 0 looks only at the start of the string, so npos means that the entry is
  // not a commit.
  for (const std::string& call : host_->envelopeLog) EXPECT_EQ(call.rfind("commit", 0), std::string::npos) << call;
  ASSERT_EQ(doc_->GetHistory()->Undo(), S_OK);
  EXPECT_FLOAT_EQ(Mix(0, kParamVolume), 1.0f);
}

TEST_F(PanesTest, WithAPlayPositionEachChangeWritesAPoint) {
  doc_->SetTrackFlag(1, kTrackWriteAutomation, 1);
  // Changes take their point's position from here for as long as no position is passed explicitly.
  host_->state.playPosition = 300;
  ControlEditSession session;
  session.Attach(host_.get());
  session.BeginValueEdit(1, nullptr, nullptr);
  session.SetVolume(1, 0.75f);
  const int64_t at = 500;
  // An explicit position goes its own way: it is logged as points at 500, not at the play position
  // of 300.
  EXPECT_EQ(session.EditEnvelope(1, 0, &at), 1);
  session.EndValueEdit(1);
  // The whole log is compared, so the order counts: the hot mark comes before the commit and is
  // cleared last. A commit entry reads envelope, position, value.
  const std::vector<std::string> expected{"load 1 0 0..88200", "hot 300",  "load 1 0 0..88200",
                                          "commit 0 300 0.75", "points 500", "clear hot"};
  EXPECT_EQ(host_->envelopeLog, expected);
  EXPECT_EQ(UndoNames(), std::vector<std::string>{"Envelope"});
}

TEST_F(PanesTest, AGroupThatCannotBeOpenedAppliesNothing) {
  FailingGroupSession session;
  session.Attach(host_.get());
  session.BeginValueEdit(0, nullptr, nullptr);
  // BeginValueEdit reports nothing itself, so this is how a caller can see that the group was not
  // opened.
  EXPECT_FALSE(session.HasOpenGroup());
  // Without a group there would be nothing to undo a change with, so it is refused with 0 and the
  // mix stays as it was. Cancel and EndValueEdit must still be callable afterwards.
  EXPECT_EQ(session.SetVolume(0, 0.3f), 0);
  EXPECT_EQ(session.SetPan(0, 0.5f), 0);
  session.Cancel();
  session.EndValueEdit(0);
  EXPECT_FLOAT_EQ(Mix(0, kParamVolume), 1.0f);
  EXPECT_FLOAT_EQ(Mix(0, kParamPan), 0.0f);
  EXPECT_TRUE(UndoNames().empty());
}

TEST_F(PanesTest, ASurroundDragNegatesFrontRearInTheMixButNotInTheEnvelope) {
  doc_->SetTrackFlag(2, kTrackWriteAutomation, 1);
  // Here the position comes from the view's play cursor instead of the host state, and the points
  // below are committed at 1000.
  view_->playCursor = 1000;
  ControlEditSession session;
  session.Attach(host_.get());
  session.BeginPanEdit(2);
  ASSERT_EQ(session.SetSurroundPan(2, 0.25f, 0.5f), 1);
  EXPECT_FLOAT_EQ(Mix(2, kParamPan), 0.25f);
  // The mix holds front/rear with the opposite sign: 0.5 is stored as -0.5. The envelope entry
  // below keeps 0.50, so code that moves values between the two must convert.
  EXPECT_FLOAT_EQ(Mix(2, kParamFrontRear), -0.5f);
  // Envelope 1 is the left/right pan and envelope 2 front/rear; volume is 0.
  EXPECT_NE(std::find(host_->envelopeLog.begin(), host_->envelopeLog.end(), "commit 1 1000 0.25"), host_->envelopeLog.end());
  EXPECT_NE(std::find(host_->envelopeLog.begin(), host_->envelopeLog.end(), "commit 2 1000 0.50"), host_->envelopeLog.end());
  session.EndPanEdit(2);
  EXPECT_EQ(UndoNames(), std::vector<std::string>{"Envelope"});
  // Both parameters belong to the same step, so one undo returns both.
  ASSERT_EQ(doc_->GetHistory()->Undo(), S_OK);
  EXPECT_FLOAT_EQ(Mix(2, kParamPan), 0.0f);
  EXPECT_FLOAT_EQ(Mix(2, kParamFrontRear), 0.0f);
}

TEST_F(PanesTest, APanDragWithoutWritingIsOnePanStep) {
  ControlEditSession session;
  session.Attach(host_.get());
  session.BeginPanEdit(1);
  // Pan limits are read from the session as plain values from -1 to 1, not as ten-thousandths like
  // the volume limits.
  EXPECT_FLOAT_EQ(session.Low(), -1);
  EXPECT_FLOAT_EQ(session.High(), 1);
  session.SetPan(1, -0.5f);
  session.SetPan(1, -0.75f);
  session.EndPanEdit(1);
  EXPECT_FLOAT_EQ(Mix(1, kParamPan), -0.75f);
  EXPECT_EQ(UndoNames(), std::vector<std::string>{"Pan"});
  ASSERT_EQ(doc_->GetHistory()->Undo(), S_OK);
  EXPECT_FLOAT_EQ(Mix(1, kParamPan), 0.0f);
}

// ---- the track header ----

TEST_F(PanesTest, MuteActsOnlyWhenReleasedOverThePressedButton) {
  MakePanes();
  const POINT mute = At(1, kHeaderMute);
  Send(*header_, WM_LBUTTONDOWN, MK_LBUTTON, mute.x, mute.y);
  // The value 3 means a button is held and the mouse is over it; 1 means it is still held but the
  // mouse has moved off. After the release it is 0 again.
  EXPECT_EQ(header_->CaptureFlags(), 3);
  Send(*header_, WM_MOUSEMOVE, MK_LBUTTON, mute.x + 40, mute.y);
  EXPECT_EQ(header_->CaptureFlags(), 1);
  // The mouse is 40 px beside the button, so the release drops the press without touching the
  // flag.
  Send(*header_, WM_LBUTTONUP, 0, mute.x + 40, mute.y);
  EXPECT_EQ(doc_->GetTrackFlag(1, kTrackMute), 0);
  // Moving back before the release toggles it.
  Send(*header_, WM_LBUTTONDOWN, MK_LBUTTON, mute.x, mute.y);
  Send(*header_, WM_MOUSEMOVE, MK_LBUTTON, mute.x + 40, mute.y);
  Send(*header_, WM_MOUSEMOVE, MK_LBUTTON, mute.x, mute.y);
  EXPECT_EQ(header_->CaptureFlags(), 3);
  Send(*header_, WM_LBUTTONUP, 0, mute.x, mute.y);
  EXPECT_EQ(doc_->GetTrackFlag(1, kTrackMute), 1);
  EXPECT_EQ(doc_->GetTrackFlag(0, kTrackMute), 0);
  EXPECT_EQ(header_->PressedRow(), -1);
  // Shift sets every track to the clicked one's new state.
  Click(0, kHeaderMute, MK_SHIFT);
  // Track 1 was already muted. Toggling each track separately would have unmuted it, so this shows
  // that the clicked track's new state is copied to all.
  for (LONG t = 0; t < 3; ++t) EXPECT_EQ(doc_->GetTrackFlag(t, kTrackMute), 1) << t;
  Click(2, kHeaderMute, MK_SHIFT);
  for (LONG t = 0; t < 3; ++t) EXPECT_EQ(doc_->GetTrackFlag(t, kTrackMute), 0) << t;
}

TEST_F(PanesTest, ButtonsActOnTheirTrackAndRefusedOnesDoNothing) {
  MakePanes();
  Click(1, kHeaderSolo);
  EXPECT_EQ(doc_->GetTrackFlag(1, kTrackSolo), 1);
  Click(1, kHeaderStretch);
  // The stretch button changes the track's flag and also has the host update its vertical
  // scrolling.
  EXPECT_EQ(doc_->GetTrackFlag(1, kTrackEditorBit), 1);
  EXPECT_TRUE(host_->Logged("vscroll"));
  Click(2, kHeaderInfo);
  EXPECT_TRUE(host_->Logged("properties 2"));
  // The 5.1 track's record button ignores clicks.
  Click(2, kHeaderRecord);
  EXPECT_EQ(doc_->GetTrackFlag(2, kTrackRecordEnabled), 0);
  // A refused button takes no capture, so there is no press left to be finished by the release.
  EXPECT_EQ(header_->CaptureFlags(), 0);
  // CheckElement returns the element's own code when it can be used and kHeaderRefused when it
  // cannot.
  EXPECT_EQ(header_->CheckElement(kHeaderSplit, 2), kHeaderRefused);  // empty track
  EXPECT_EQ(header_->CheckElement(kHeaderSplit, 1), kHeaderSplit);
}

TEST_F(PanesTest, TheMixButtonBouncesItsTrackAsOneUndoStep) {
  // The bounce renders through the program folder's track graph filters.
  CoInitialize(nullptr);
  // The program folder has to be set before the click, because the bounce loads its filters from
  // there while the click is being handled.
  SetProgramDllFolder(vs::testing::ProgramDir());
  vs::editortest::UseStoreFolder();
  // The fixture's document is 5.1: the mix renders frames of 12 bytes.
  MakePanes();
  const LONG count = doc_->GetTrackCount();
  // An index of -1 asks for the track's start, 0 for its end.
  const int64_t start = doc_->GetTrackExtent(1, -1);
  const int64_t end = doc_->GetTrackExtent(1, 0);
  Click(1, kHeaderMix);
  // Comparing with an empty vector makes a failure print the error codes that were reported.
  EXPECT_EQ(app_->host.errors, std::vector<HRESULT>{});
  EXPECT_EQ(UndoNames().size(), 1u);
  // The bounce replaces the material in place: no track is added, and the start and end stay where
  // they were.
  EXPECT_EQ(doc_->GetTrackCount(), count);
  EXPECT_EQ(doc_->GetTrackExtent(1, -1), start);
  EXPECT_EQ(doc_->GetTrackExtent(1, 0), end);
  // The empty track's button is refused.
  Click(2, kHeaderMix);
  EXPECT_EQ(UndoNames().size(), 1u);
  CoUninitialize();
}

TEST_F(PanesTest, ARowTooLowForTheLowButtonsSelectsTheTrackThere) {
  MakePanes();
  const RECT mono = header_->GetRowRect(0);
  // Checks the premise of the test. The low buttons start at y = 42, so a row not tall enough for
  // 42 plus the button's height has to hide them.
  ASSERT_LT(mono.bottom - mono.top, 42 + GetSkinImageSize(14).cy);
  EXPECT_EQ(header_->GetElementLayout(0)[static_cast<size_t>(HeaderElementIndex(kHeaderInfo))].y, -1);
  EXPECT_EQ(header_->GetElementLayout(1)[static_cast<size_t>(HeaderElementIndex(kHeaderInfo))].y, 42);
  // Where the information button stands in a taller row, this one has only its empty space.
  const int x = 155, y = mono.top + 20;
  // An empty spot in the row answers kHeaderNone, and the press is then passed to the host as a
  // click on the track.
  EXPECT_EQ(header_->HitTest(POINT{x, y}, 0, nullptr), kHeaderNone);
  Send(*header_, WM_LBUTTONDOWN, MK_LBUTTON, x, y);
  Send(*header_, WM_LBUTTONUP, 0, x, y);
  EXPECT_TRUE(host_->Logged("track click " + std::to_string(x) + "," + std::to_string(y)));
  EXPECT_TRUE(host_->Logged("cursor -1"));
  EXPECT_FALSE(host_->Logged("properties 0"));
}

TEST_F(PanesTest, RenamingIsOnePropertiesStepAndTheSameTextMakesNone) {
  MakePanes();
  const POINT name = At(1, kHeaderName);
  header_->answer = "Piano";
  // A real double click arrives as a press followed by the double-click message, so both are sent.
  Send(*header_, WM_LBUTTONDOWN, MK_LBUTTON, name.x, name.y);
  Send(*header_, WM_LBUTTONDBLCLK, MK_LBUTTON, name.x, name.y);
  EXPECT_EQ(header_->asked, 1);
  // The dialog was shown and accepted, yet an unchanged name must not add a step.
  EXPECT_TRUE(UndoNames().empty());
  header_->answer = "Grand piano";
  Send(*header_, WM_LBUTTONDOWN, MK_LBUTTON, name.x, name.y);
  Send(*header_, WM_LBUTTONDBLCLK, MK_LBUTTON, name.x, name.y);
  EXPECT_EQ(UndoNames(), std::vector<std::string>{"Properties"});
  MarkerRecord label{};
  doc_->Markers().GetTrackLabel(1, &label);
  EXPECT_STREQ(label.name, "Grand piano");
  // This undo also empties the undo list, which is why the cancelled rename below can be checked
  // against an empty one.
  ASSERT_EQ(doc_->GetHistory()->Undo(), S_OK);
  doc_->Markers().GetTrackLabel(1, &label);
  EXPECT_STREQ(label.name, "Piano");
  // Cancelled: nothing.
  header_->ok = false;
  Send(*header_, WM_LBUTTONDOWN, MK_LBUTTON, name.x, name.y);
  Send(*header_, WM_LBUTTONDBLCLK, MK_LBUTTON, name.x, name.y);
  EXPECT_TRUE(UndoNames().empty());
}

TEST_F(PanesTest, TipsFollowTheElementUnderTheMouse) {
  MakePanes();
  ASSERT_TRUE(header_->Tips());
  const POINT solo = At(1, kHeaderSolo);
  // No button flag is set, so this is plain hovering and not a drag.
  Send(*header_, WM_MOUSEMOVE, 0, solo.x, solo.y);
  EXPECT_EQ(header_->LastTip(), kHeaderSolo);
  EXPECT_EQ(host_->labelTip, 1);
  // The tips window keeps its own first tool; the element's tip follows it.
  ASSERT_EQ(header_->Tips()->ToolCount(), 2);
  Send(*header_, WM_MOUSEMOVE, 0, 155, header_->GetRowRect(1).top + 20);
  EXPECT_EQ(header_->LastTip(), kHeaderNone);
  // Over empty space the element's tool is removed, not just hidden, and the window's own one
  // remains.
  EXPECT_EQ(header_->Tips()->ToolCount(), 1);
}

// ---- the time ruler ----

TEST_F(PanesTest, TheEditCursorDrawnTwiceLeavesNoTrace) {
  MakePanes();
  // Hidden while the ruler paints itself, so the starting picture has no cursor in it. It is
  // switched on afterwards for the direct draws.
  host_->cursorShown = FALSE;
  host_->state.editCursor = 44100;  // 100 px at 441 samples per pixel, right of the area's left edge at 1
  RedrawWindow(ruler_.m_hWnd, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);
  Pump();
  host_->cursorShown = TRUE;
  const auto before = Pixels(ruler_.m_hWnd);
  ruler_.DrawEditCursor(nullptr);
  const auto once = Pixels(ruler_.m_hWnd);
  ruler_.DrawEditCursor(nullptr);
  // The drawing inverts what lies under it, so a second call at the same position takes it away.
  // Calls have to stay paired; an odd number leaves the line standing.
  EXPECT_EQ(Pixels(ruler_.m_hWnd), before);
  int changed = 0;
  for (size_t i = 0; i < before.size(); ++i) changed += once[i] != before[i];
  // 40 - 2 - 7 is 31 pixels. The count also proves that nothing beside the column was touched.
  EXPECT_EQ(changed, kRulerHeight - 2 - 7);  // one column from y = 7 to 2 above the bottom
  // Row 20, column 101: the 100 px for one second plus the area's left edge at 1.
  EXPECT_NE(once[static_cast<size_t>(20 * kPaneWidth + 101)], before[static_cast<size_t>(20 * kPaneWidth + 101)]);
}

TEST_F(PanesTest, RightClickingEmptyRulerSpaceShowsThePaneMenuNotTheMarkerMenu) {
  MakePanes();
  EXPECT_EQ(ContextMenuAt(50, 10), "Zoom In");
  // Row -1 stands for the ruler. The fake marker covers x from 45 to 54, so the same click at 50
  // now lands on it.
  host_->markerAt = [](int row, int x, int) { return row == -1 && x >= 45 && x < 55; };
  EXPECT_EQ(ContextMenuAt(50, 10), "Edit Marker");
}

TEST_F(PanesTest, ThePointerMovesTheEditCursorAndAPressSelectsOrDragsAMarker) {
  MakePanes();
  // No button is down: merely moving over the ruler carries the edit cursor along.
  Send(ruler_, WM_MOUSEMOVE, 0, 100, 10);
  EXPECT_EQ(host_->state.editCursor, host_->XToSample(100));
  EXPECT_EQ(host_->state.editCursor, 99 * 441);  // the track area starts at x = 1
  EXPECT_EQ(ruler_.HoverCode(), kRulerHitUpper);
  Send(ruler_, WM_LBUTTONDOWN, MK_LBUTTON, 100, 30);
  // y = 30 is in the lower half, which begins at 19 for a ruler 40 px high.
  EXPECT_EQ(ruler_.PressedCode(), kRulerHitLower);
  EXPECT_TRUE(host_->Logged("select 100"));
  EXPECT_TRUE(host_->Logged("meters"));
  Send(ruler_, WM_LBUTTONUP, 0, 100, 30);
  EXPECT_EQ(ruler_.PressedCode(), 0);
  host_->markerAt = [](int row, int x, int) { return row == -1 && x >= 45 && x < 55; };
  // The point lies within the fake marker, so the press starts a marker drag instead of a
  // selection.
  Send(ruler_, WM_LBUTTONDOWN, MK_LBUTTON, 50, 10);
  EXPECT_TRUE(host_->Logged("marker drag 50"));
  // Paused transport: no selection, no drag.
  host_->log.clear();
  host_->paused = TRUE;
  Send(ruler_, WM_LBUTTONDOWN, MK_LBUTTON, 200, 10);
  EXPECT_FALSE(host_->Logged("select 200"));
}

// ---- the scale pane ----

TEST_F(PanesTest, TheReadoutShowsTheValueInsideTheMaterialAndIsBlankOutside) {
  MakePanes();
  // A fixed value of half of full scale, 16384 of 32768: 50 percent, or about -6 dB.
  host_->channelValue = [](int, int64_t) { return 16384; };
  host_->state.editCursor = 100;
  const int row = 1;  // the stereo track's first row
  EXPECT_EQ(scale_.ReadoutText(row), "50% ");
  scale_.SetDisplayMode(kReadoutDecibel, 0);
  EXPECT_EQ(scale_.ReadoutText(row), "-6dB ");
  RedrawWindow(scale_.m_hWnd, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);
  Pump();
  // Taken after a fresh paint, which does not include the readout; it is the picture that the
  // blank readout must return to.
  const auto plain = Pixels(scale_.m_hWnd);
  scale_.DrawValueReadout(nullptr, row);
  EXPECT_NE(Pixels(scale_.m_hWnd), plain);
  // The end is exclusive: position 88200 is one past the last sample, so there is no value to
  // show.
  host_->state.editCursor = 88200;  // the track's end
  EXPECT_EQ(scale_.ReadoutText(row), "");
  scale_.DrawValueReadout(nullptr, row);
  // Drawing an empty text still clears the area, otherwise the old value would stay visible.
  EXPECT_EQ(Pixels(scale_.m_hWnd), plain);
  // The play position wins over the edit cursor; rows past the tracks read nothing.
  host_->state.playPosition = 10;
  // The edit cursor is still at the track's end, so text here can only come from the play
  // position.
  EXPECT_EQ(scale_.ReadoutText(row), "-6dB ");
  EXPECT_EQ(scale_.ReadoutText(9), "");
  EXPECT_EQ(scale_.ReadoutText(-1), "");
}

TEST_F(PanesTest, AFloatDocumentSetToDecimalShowsPercent) {
  MakePanes();
  doc_->SetDeclaredFormat(32, 44100);
  ComPtr<IEditCommand> resample;
  // The command is only created here; Perform below runs it. The rate stays at 44100, so just the
  // sample format changes to 32 bits.
  ASSERT_GE(doccmd::Resample(doc_, 32, 44100, resample.ReleaseAndGetAddressOf()), 0);
  ASSERT_GE(doc_->GetHistory()->Perform(resample.Get(), 1), 0);
  ASSERT_EQ(doc_->GetBitsPerSample(), 32);
  scale_.SetDisplayMode(kReadoutDecimal, -1);
  EXPECT_EQ(scale_.Scale().mode, kReadoutPercent);
  LONG half = 0, full = 0;
  EXPECT_TRUE(scale_.GetReadoutScale(&half, &full));
  // Half and full range of the 16-bit scale that replaces decimal for a float document.
  EXPECT_EQ(half, 32768);
  EXPECT_EQ(full, 65535);
  scale_.SetDisplayMode(kReadoutHex, 1);
  // Hexadecimal gives no range here, and null pointers are accepted for both results.
  EXPECT_FALSE(scale_.GetReadoutScale(nullptr, nullptr));
}

TEST_F(PanesTest, APressOnATrackRowSelectsTheTrack) {
  MakePanes();
  const RECT rows = host_->GetTrackRowsRect(1);
  // 5 px below the top of the track's rows, so the press is certain to fall inside them.
  Send(scale_, WM_LBUTTONDOWN, MK_LBUTTON, 10, rows.top + 5);
  EXPECT_TRUE(host_->Logged("cursor -1"));
  EXPECT_TRUE(host_->Logged("track click 10," + std::to_string(rows.top + 5)));
  EXPECT_TRUE(host_->Logged("overlay off"));
  EXPECT_TRUE(host_->Logged("cursor line on"));
  host_->log.clear();
  // The log was cleared just before, so an empty one means that a press below the tracks reached
  // no host call at all.
  Send(scale_, WM_LBUTTONDOWN, MK_LBUTTON, 10, kPaneHeight - 2);  // below the last track
  EXPECT_TRUE(host_->log.empty());
}

TEST_F(PanesTest, PressesOnATrackTheMultitrackNoLongerHasAreIgnored) {
  MakePanes();
  // The host claims track 5 while only 0 to 2 exist, as can happen when a row outlives its track.
  // Each pane has to check the number against the multitrack before using it.
  host_->trackFromY = [](int, BOOL) { return 5; };
  host_->log.clear();
  Send(*header_, WM_LBUTTONDOWN, MK_LBUTTON, 96, 20);
  Send(*header_, WM_LBUTTONUP, 0, 96, 20);
  Send(scale_, WM_LBUTTONDOWN, MK_LBUTTON, 10, 20);
  // The streamed text is evaluated only when the check fails, and the log then has a first entry,
  // so front() is valid.
  EXPECT_TRUE(host_->log.empty()) << host_->log.front();
  EXPECT_EQ(header_->CaptureFlags(), 0);
  // Painting asks for tracks as well, so both panes are redrawn to see that they survive the wrong
  // number.
  RedrawWindow(header_->m_hWnd, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);
  RedrawWindow(scale_.m_hWnd, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);
  Pump();
}

// ---- pictures ----

TEST_F(PanesTest, ThePanesLookLikeTheirReferences) {
  MakePanes();
  // One of each visible state: a selected track, a time selection, a muted track, a soloed one and
  // an edit cursor.
  doc_->GetEditTool()->SelectTrack(1, 1);
  doc_->GetEditTool()->SetSelection(22050, 66150, 1);
  doc_->SetTrackFlag(0, kTrackMute, 1);
  doc_->SetTrackFlag(2, kTrackSolo, 1);
  host_->state.editCursor = 30000;
  const QString dir = VS_SHELL_TEST_DIR;
  vs::ui::testing::CompareWithReference(Shot(top_), dir + "/view_panes.png", "view_panes_actual.png", 0.01);
  // The same scene with the three envelope options on. Shot repaints every pane first, so the new
  // options show without a separate redraw.
  doc_->SetViewOption(kOptionVolumeEnvelope, TRUE);
  doc_->SetViewOption(kOptionPanLeftRight, TRUE);
  doc_->SetViewOption(kOptionPanFrontRear, TRUE);
  vs::ui::testing::CompareWithReference(Shot(top_), dir + "/view_panes_envelopes.png", "view_panes_envelopes_actual.png",
                                        0.01);
}

}  // namespace
}  // namespace panes_test
