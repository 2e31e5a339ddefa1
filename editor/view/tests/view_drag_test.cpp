// Dragging tracks by their headers and dropping sound files on the view, from scripted input.
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QMimeData>
#include <QUrl>

#include <filesystem>
#include <fstream>

#include "view_window_fixture.h"

#include "editor/kit/controls_resource.h"
#include "editor/kit/set_value_dialog.h"
#include "editor/viewmodel/waveform_strokes.h"
#include "ui/controls.h"

namespace {

// The helpers share one pattern: a test queues pointer steps in a ScriptedInput, then delivers the
// press that uses them, and afterwards reads the result from the document. The steps must be
// queued before the press, because the helper gets no chance to add input while the drag is
// running.
class ViewDragTest : public ViewWindowTest {
 protected:
  void SetUp() override {
    ViewWindowTest::SetUp();
    // The tests count on these tracks having 1, 2 and 6 channels. That makes nine channel rows:
    // row 0 is track 0, rows 1 and 2 are track 1, and rows 3 to 8 are track 2.
    ThreeTracks();
    tool_ = doc_->GetEditTool();
  }
  // The channel counts differ from track to track, so this list shows the track order: {2, 6, 1}
  // means the mono track went last.
  std::vector<int> Channels() {
    std::vector<int> out;
    for (LONG t = 0; t < doc_->GetTrackCount(); ++t) out.push_back(static_cast<int>(doc_->GetTrackChannels(t)));
    return out;
  }
  // A point of the track pane (its y is also the header column's) in the view's client area.
  POINT InView(int x, int paneY) {
    POINT p{x, paneY};
    ::MapWindowPoints(PaneHwnd(), view_->m_hWnd, &p, 1);
    return p;
  }
  // The result is a pane y; pass it through InView before using it in the steps of a header drag.
  int MiddleOf(int track) {
    const ViewRect r = view_->Geometry().GetTrackRect(track);
    return (r.top + r.bottom) / 2;
  }
  // Presses on the header of `track` and runs the drag through `steps` (view client points).
  void DragHeader(int track, const std::function<void(vs::ui::testing::ScriptedInput&, POINT)>& steps) {
    const int y = MiddleOf(track);
    POINT start = InView(2, y);
    // The cursor is moved to the press point in screen coordinates, so that its real position
    // agrees with the coordinates handed to the handler below.
    POINT screen = start;
    ::ClientToScreen(view_->m_hWnd, &screen);
    ::SetCursorPos(screen.x, screen.y);
    vs::ui::testing::ScriptedInput input(view_->m_hWnd);
    steps(input, start);
    // The handler is called directly with header column coordinates, while the steps work in view
    // client points; both describe the same spot.
    view_->OnTrackLButtonDown(2, y);
    Pump();
  }
  // Has sox synthesise 0.3 seconds of a 440 Hz sine at half volume; the arguments set rate, sample
  // size and channels. The old file is removed first, so a failed run cannot leave an earlier one
  // to be taken for the result. Failure gives an empty string, which callers must check. The path
  // is quoted because test names contain spaces.
  static std::string MakeSound(const std::string& name, const std::string& arguments) {
    const std::string path = vs::testing::TestPath(name);
    std::filesystem::remove(path);
    const std::string command = "sox -D -n " + arguments + " \"" + path + "\" synth 0.3 sine 440 vol 0.5";
    return std::system(command.c_str()) == 0 ? path : std::string();
  }
  // Plays a drag from outside by sending the Qt enter event and then the drop to the view's
  // widget. sendEvent returns only after delivery, so the local mime data outlives both events.
  void DropFiles(const std::vector<std::string>& paths) {
    QMimeData mime;
    QList<QUrl> urls;
    for (const std::string& p : paths) urls.push_back(QUrl::fromLocalFile(QString::fromStdString(p)));
    mime.setUrls(urls);
    QWidget* widget = vs::ui::WidgetOfWindow(view_->m_hWnd);
    ASSERT_NE(widget, nullptr);
    const QPoint at(200, 120);
    QDragEnterEvent enter(at, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(widget, &enter);
    QDropEvent dropped(at, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(widget, &dropped);
    Pump();
  }
  WaveEditTool* tool_ = nullptr;
};

TEST_F(ViewDragTest, AClickTogglesTheTrackUnlessTheSelectionsRowsLieInIt) {
  // Row 0 belongs to track 0, so the click on that header must leave it selected, while track 2,
  // which holds no selected row, goes on with one click and off with the next.
  tool_->SelectChannelRows(0, 0, 0);  // the mono track
  auto click = [](auto& input, POINT at) { input.Release(at.x, at.y); };
  DragHeader(0, click);
  EXPECT_TRUE(tool_->IsTrackSelected(0));
  DragHeader(2, click);
  EXPECT_TRUE(tool_->IsTrackSelected(2));
  DragHeader(2, click);
  EXPECT_FALSE(tool_->IsTrackSelected(2));
  EXPECT_EQ(Channels(), (std::vector<int>{1, 2, 6}));
  EXPECT_TRUE(UndoSteps().empty());
}

TEST_F(ViewDragTest, ADropBelowTheLastTrackMovesItLast) {
  // The geometry is read before the drag, while the six channel track is still last; the drop
  // point lies 4 pixels under its bottom edge.
  const ViewRect last = view_->Geometry().GetTrackRect(2);
  const POINT below = InView(40, last.bottom + 4);
  DragHeader(0, [&](auto& input, POINT) {
    const POINT mid = InView(40, MiddleOf(1));
    input.Move(mid.x, mid.y).Move(below.x, below.y).Release(below.x, below.y);
  });
  EXPECT_EQ(Channels(), (std::vector<int>{2, 6, 1}));
  EXPECT_EQ(UndoSteps().size(), 1u);
}

TEST_F(ViewDragTest, ADropOutsideAsksAndYesDeletesNoKeeps) {
  RECT window{};
  ::GetClientRect(view_->m_hWnd, &window);
  const POINT outside{window.right + 60, 30};
  // No has to come first: it leaves all three tracks in place, so the Yes round can start from the
  // same layout and still find a track 2 to move across.
  for (int answer : {IDNO, IDYES}) {
    BoxRecorder boxes(answer);
    DragHeader(1, [&](auto& input, POINT) {
      const POINT mid = InView(40, MiddleOf(2));
      input.Move(mid.x, mid.y).Move(outside.x, outside.y).Release(outside.x, outside.y);
    });
    ASSERT_EQ(boxes.boxes.size(), 1u);
    EXPECT_EQ(boxes.boxes[0].text, "Do you want to delete this track?");
    EXPECT_EQ(Channels(), answer == IDNO ? (std::vector<int>{1, 2, 6}) : (std::vector<int>{1, 6}));
  }
}

TEST_F(ViewDragTest, CtrlCopiesTheTrackAtMostAfterTheLast) {
  const ViewRect last = view_->Geometry().GetTrackRect(2);
  const POINT below = InView(40, last.bottom + 4);
  DragHeader(0, [&](auto& input, POINT) {
    const POINT mid = InView(40, MiddleOf(1));
    // With Ctrl held the same path as a plain move to the end leaves the source in place and adds
    // a second mono track, giving {1, 2, 6, 1}.
    input.Hold(Qt::ControlModifier).Move(mid.x, mid.y).Move(below.x, below.y).Release(below.x, below.y);
  });
  EXPECT_EQ(Channels(), (std::vector<int>{1, 2, 6, 1}));
  // Escape leaves everything as it was.
  DragHeader(0, [&](auto& input, POINT) {
    const POINT mid = InView(40, MiddleOf(2));
    // The button release still arrives after Escape, and it must not complete the cancelled move.
    input.Hold(Qt::NoModifier).Move(mid.x, mid.y).Key(Qt::Key_Escape).Release(mid.x, mid.y);
  });
  EXPECT_EQ(Channels(), (std::vector<int>{1, 2, 6, 1}));
}

TEST_F(ViewDragTest, DroppedFilesAreOneImportStep) {
  const std::string a = MakeSound("drop a.wav", "-r 44100 -b 16 -c 2");
  const std::string b = MakeSound("drop b.wav", "-r 44100 -b 16 -c 1");
  ASSERT_FALSE(a.empty());
  ASSERT_FALSE(b.empty());
  // Two files on top of the three tracks make five, and the single undo below has to take both
  // away again.
  DropFiles({a, b});
  EXPECT_EQ(doc_->GetTrackCount(), 5);
  EXPECT_EQ(UndoSteps(), (std::vector<std::string>{"Import"}));
  EXPECT_TRUE(doc_->IsModified());
  doc_->OnEditUndo();
  EXPECT_EQ(doc_->GetTrackCount(), 3);
}

TEST_F(ViewDragTest, AFailingDroppedFileImportsNoneAndShowsItsError) {
  const std::string good = MakeSound("good.wav", "-r 44100 -b 16 -c 2");
  // This is a well-formed sound file, unlike the text file; it is its 256000 Hz rate that the
  // import is expected to refuse.
  const std::string fast = MakeSound("fast.wav", "-r 256000 -b 16 -c 1");
  const std::string text = vs::testing::TestPath("not sound.wav");
  // The temporary stream closes at the end of this statement, so the text is on disk before the
  // drop reads it.
  std::ofstream(text) << "no sound in here";
  ASSERT_FALSE(good.empty());
  ASSERT_FALSE(fast.empty());
  {
    BoxRecorder boxes;
    // The bad file sits between two good ones, so this shows that neither the file before it nor
    // the one after it is kept, and that one message covers the whole drop.
    DropFiles({good, text, good});
    EXPECT_EQ(doc_->GetTrackCount(), 3);
    EXPECT_EQ(boxes.boxes.size(), 1u);
  }
  {
    BoxRecorder boxes;
    DropFiles({fast});
    EXPECT_EQ(doc_->GetTrackCount(), 3);
    ASSERT_EQ(boxes.boxes.size(), 1u);
  }
  EXPECT_TRUE(UndoSteps().empty());
  // In an edit mode nothing is dropped.
  view_->EnableFileDrop(2);
  {
    BoxRecorder boxes;
    DropFiles({good});
    EXPECT_EQ(doc_->GetTrackCount(), 3);
    // The refusal is silent: a good file adds no track and brings up no message either.
    EXPECT_TRUE(boxes.boxes.empty());
  }
  view_->EnableFileDrop(0);
}

class OffsetDragTest : public ViewDragTest {
 protected:
  // Gives -1 if the track cannot be fetched, a value no expected start has.
  int64_t StartOf(int track) {
    ComPtr<ITrack> t;
    int64_t start = -1;
    if (doc_->GetMultiTrack()->GetTrack(static_cast<DWORD>(track), t.ReleaseAndGetAddressOf()) >= 0) t->GetStart(&start);
    return start;
  }
  // Presses on the top bar of `track` over its data and runs `steps` (pane points).
  void DragBar(int track, const std::function<void(vs::ui::testing::ScriptedInput&, POINT)>& steps) {
    const ViewGeometry g = view_->Geometry();
    const ViewRect bar = g.GetTrackTopBarRect(track);
    // The press lands 30 pixels right of the track's start and 3 below the bar's top. The steps
    // get a point 2 pixels lower, so even a purely horizontal script moves slightly in y. The hit
    // test makes sure the press meets the bar over data and not some other target.
    const POINT at{g.PixelX(StartOf(track)) + 30, bar.top + 3};
    ASSERT_EQ(view_->Pane().HitTest(at.x, at.y), kHitTopBarData);
    vs::ui::testing::ScriptedInput input(PaneHwnd());
    steps(input, POINT{at.x, bar.top + 5});
    ::SendMessage(PaneHwnd(), WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(at.x, at.y));
    Pump();
  }
  // Markers refer to a track by its id, not its index, so the id is looked up first. Add takes the
  // record by address, and the id read from it afterwards is what the tests use to find the marker
  // again.
  LONG AddMarker(LONG kind, int track, int64_t start, int64_t end) {
    MarkerRecord m{};
    m.type = kind;
    ComPtr<ITrack> t;
    doc_->GetMultiTrack()->GetTrack(static_cast<DWORD>(track), t.ReleaseAndGetAddressOf());
    t->GetTrackId(&m.track);
    m.start = start;
    m.end = end;
    SetMarkerName(m, "m");
    doc_->Markers().Add(&m);
    return m.id;
  }
};

TEST_F(OffsetDragTest, ATrackStopsAtZeroAndItsMarkersMoveAlongInOneStep) {
  const LONG cue = AddMarker(kMarkerCue, 1, 9000, 9000);
  const LONG early = AddMarker(kMarkerCue, 1, 2000, 2000);
  const LONG section = AddMarker(kMarkerSection, 1, 10000, 20000);
  // The pointer goes far past the left edge, but track 1 starts at 5000 and stops at 0, so the
  // shift is -5000 samples whatever the distance. The cue goes from 9000 to 4000 and the section
  // from 10000-20000 to 5000-15000; the early marker would land at -3000.
  DragBar(1, [](auto& input, POINT at) { input.Move(at.x - 10, at.y).Move(-400, at.y).Release(-400, at.y); });
  EXPECT_EQ(StartOf(1), 0);
  EXPECT_EQ(UndoSteps(), (std::vector<std::string>{"Track Offset"}));
  MarkerRecord r{};
  ASSERT_GT(doc_->Markers().GetById(cue, &r), 0);
  EXPECT_EQ(r.start, 4000);
  ASSERT_GT(doc_->Markers().GetById(section, &r), 0);
  EXPECT_EQ(r.start, 5000);
  EXPECT_EQ(r.end, 15000);
  // The record still holds the section's values here, so a negative id proves that the lookup
  // reported the marker as gone.
  doc_->Markers().GetById(early, &r);
  EXPECT_LT(r.id, 0) << "a marker that would start before 0 goes in the same step";
  doc_->GetHistory()->Undo();
  EXPECT_EQ(StartOf(1), 5000);
  doc_->Markers().GetById(cue, &r);
  EXPECT_EQ(r.start, 9000);
}

TEST_F(OffsetDragTest, EscapeAndASmallMoveRecordNothing) {
  DragBar(1, [](auto& input, POINT at) { input.Move(at.x + 40, at.y).Key(Qt::Key_Escape).Release(at.x + 40, at.y); });
  EXPECT_EQ(StartOf(1), 5000);
  // One pixel is too little to count as a drag, so even a completed press and release leaves the
  // start at 5000.
  DragBar(1, [](auto& input, POINT at) { input.Move(at.x + 1, at.y).Release(at.x + 1, at.y); });
  EXPECT_EQ(StartOf(1), 5000);
  EXPECT_TRUE(UndoSteps().empty());
  // A real move to the right shifts the track by the pixels' samples.
  DragBar(1, [](auto& input, POINT at) { input.Move(at.x + 20, at.y).Release(at.x + 20, at.y); });
  // Only the direction is checked, since the number of samples in 20 pixels depends on the zoom.
  EXPECT_GT(StartOf(1), 5000);
  EXPECT_EQ(UndoSteps().size(), 1u);
}

TEST_F(ViewDragTest, APaneDragSelectsTheRowsAndTheRangeUnderThePointer) {
  const ViewGeometry g = view_->Geometry();
  // Off the rows' middles, where the pan envelope's line lies.
  const int y0 = g.GetChannelRect(0, 0).top + 4, y2 = g.GetChannelRect(1, 1).top + 4;
  // Sample positions are turned into pixels for the script; the selection is later compared in
  // samples.
  const int x0 = g.PixelX(2000), x1 = g.PixelX(9000);
  ASSERT_EQ(view_->Pane().HitTest(x0, y0), kHitRow);
  vs::ui::testing::ScriptedInput input(PaneHwnd());
  input.Move(x0 + 10, y0).Move(x1, y2).Release(x1, y2);
  ::SendMessage(PaneHwnd(), WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(x0, y0));
  Pump();
  EXPECT_TRUE(input.Done());
  int first = 0, last = 0;
  tool_->GetRowRange(&first, &last);
  EXPECT_EQ(first, 0);
  // Channel 1 of track 1 is row 2, because the mono track takes row 0 and track 1 begins at row 1.
  EXPECT_EQ(last, 2);
  int64_t s = 0, e = 0;
  tool_->GetOrderedSelection(&s, &e);
  // Going from sample to pixel and back loses up to the samples of a pixel. The zoom is in samples
  // per pixel, so the tolerance is two pixels, and never less than two samples when zoomed in.
  EXPECT_NEAR(static_cast<double>(s), 2000.0, 2 * std::max(g.GetZoom(), 1.0));
  EXPECT_NEAR(static_cast<double>(e), 9000.0, 2 * std::max(g.GetZoom(), 1.0));
  // From the ruler every row is taken (off the range's ends, where the ruler resizes it).
  const int xr = g.PixelX(20000);
  // The ruler is a window of its own, so this drag needs a second script bound to it. It runs
  // leftwards from sample 20000 to 9000, and rows 0 to 8 are all taken although the pointer
  // touches none.
  vs::ui::testing::ScriptedInput ruler(view_->Ruler().m_hWnd);
  ruler.Move(xr - 10, 5).Move(x1, 5).Release(x1, 5);
  view_->OnSelectionLButtonDown(&view_->Ruler(), xr, 5, 0);
  tool_->GetRowRange(&first, &last);
  EXPECT_EQ(first, 0);
  EXPECT_EQ(last, 8);
}

TEST_F(OffsetDragTest, ADoubleClickSelectsBetweenMarkersOrTheTracksData) {
  const ViewGeometry g = view_->Geometry();
  const ViewRect row = g.GetChannelRect(1, 0);
  const int y = (row.top + row.bottom) / 2;
  auto doubleClick = [&](int64_t at, UINT flags = 0) {
    const int x = g.PixelX(at);
    ASSERT_EQ(view_->Pane().HitTest(x, y), kHitRow);
    ::SendMessage(PaneHwnd(), WM_LBUTTONDBLCLK, MK_LBUTTON | flags, MAKELPARAM(x, y));
    Pump();
  };
  auto selection = [&] {
    int64_t s = 0, e = 0;
    tool_->GetOrderedSelection(&s, &e);
    return std::make_pair(s, e);
  };
  // Without markers: the track's data.
  doubleClick(20000);
  // The track starts at 5000 and holds 44100 samples, so its data ends at 49100.
  EXPECT_EQ(selection(), std::make_pair(int64_t{5000}, int64_t{49100}));
  AddMarker(kMarkerCue, 1, 12000, 12000);
  AddMarker(kMarkerCue, 1, 30000, 30000);
  doubleClick(20000);
  // The click at 20000 now lies between the two cues, and they bound the selection instead of the
  // track's ends.
  EXPECT_EQ(selection(), std::make_pair(int64_t{12000}, int64_t{30000}));
}

class PencilTest : public ViewWindowTest {
 protected:
  void SetUp() override {
    ViewWindowTest::SetUp();
    AddTrack(1, 4000, 0.6);
    Refresh();
    // Envelope lines take a press before the samples under them.
    for (int option : {kOptionVolumeEnvelope, kOptionPanLeftRight, kOptionPanFrontRear}) doc_->SetViewOption(option, FALSE);
    tool_ = doc_->GetEditTool();
    // An empty selection at sample 100 keeps the cursor away from sample 20, which the tests edit.
    tool_->SetSelection(100, 100, 1);
    view_->State().rawZoom = 8;  // 8 pixels per sample
    view_->UpdateHorzScrollBar();
    ASSERT_TRUE(view_->State().sampleLevelZoom);
  }
  // The pencil point of sample p on row 0: the sample's value in the row less its 2-pixel margins,
  // in the middle of the sample's column.
  POINT PencilPoint(int64_t p) {
    const ViewGeometry g = view_->Geometry();
    const ViewRect row = g.GetChannelRect(0, -1);
    const ViewRect inner{row.left, row.top + 2, row.right, row.bottom - 2};
    const int32_t y = ValueToY(inner, view_->GetChannelValue(0, p), view_->State().magnification, FullScale(16));
    // At 8 pixels per sample the zoom is 0.125 samples per pixel, so half is 0.5 / 0.125 = 4
    // pixels, the middle of the sample's column.
    const int32_t half = static_cast<int32_t>(0.5 / g.GetZoom());
    return POINT{g.PixelX(p) + half, y};
  }
  LONG Value(int64_t p) { return view_->GetChannelValue(0, p); }
  // The hit test comes first, so a point that misses the pencil target fails here rather than as
  // an unchanged value later.
  void Press(POINT at, const std::function<void(vs::ui::testing::ScriptedInput&)>& steps) {
    ASSERT_EQ(view_->Pane().HitTest(at.x, at.y), kHitPencil);
    vs::ui::testing::ScriptedInput input(PaneHwnd());
    steps(input);
    ::SendMessage(PaneHwnd(), WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(at.x, at.y));
    Pump();
  }
  WaveEditTool* tool_ = nullptr;
};

TEST_F(PencilTest, DrawsASampleAsOneGainStepAndIgnoresSmallMovesAndEscape) {
  const int64_t p = 20;
  const LONG before = Value(p);
  const POINT at = PencilPoint(p);
  // Under 3 pixels nothing changes; Esc puts the value back.
  Press(at, [&](auto& input) { input.Move(at.x - 1, at.y + 2).Release(at.x - 1, at.y + 2); });
  EXPECT_EQ(Value(p), before);
  // The pointer stays in the same sample's column, as x is only 1 pixel left of a middle 4 pixels
  // in. The 30 pixel move is well over the threshold, so it is Escape alone that keeps the value.
  Press(at, [&](auto& input) { input.Move(at.x - 1, at.y + 30).Key(Qt::Key_Escape).Release(at.x - 1, at.y + 30); });
  EXPECT_EQ(Value(p), before);
  EXPECT_TRUE(UndoSteps().empty());
  // A move up draws a higher value.
  Press(at, [&](auto& input) { input.Move(at.x - 1, at.y - 10).Move(at.x - 1, at.y - 20).Release(at.x - 1, at.y - 20); });
  EXPECT_GT(Value(p), before);
  // Two moves within one press still make a single step. Pane y grows downwards, which is why the
  // negative offsets above raise the value.
  EXPECT_EQ(UndoSteps(), (std::vector<std::string>{"Gain"}));
  doc_->GetHistory()->Undo();
  EXPECT_EQ(Value(p), before);
}

TEST_F(PencilTest, ADoubleClickOnASamplesPointSetsItsValueThroughSetValue) {
  const int64_t p = 20;
  const LONG before = Value(p);
  const POINT at = PencilPoint(p);
  ASSERT_EQ(view_->Pane().HitTest(at.x, at.y), kHitPencil);
  // The dialog takes the ruler's amplitude unit: decimal sample values here.
  view_->Ruler().SetUnit((view_->Ruler().Unit() & ~0xF00u) | SetValueDialog::kUnitDecimal, 25.0);
  // Answers the dialog once it runs: what it shows, then a new value and the button.
  std::string shown;
  // The double click does not return until the dialog closes, so the reply is scheduled by timer
  // before the message is sent.
  auto answer = [&](const char* typed, int button) {
    shown.clear();
    // The function captures itself by reference in order to rearm, which relies on this call of
    // answer still being on the stack when a timer fires. With 500 tries 20 ms apart it waits
    // about 10 seconds.
    std::function<void(int)> wait = [&, typed, button](int tries) {
      HWND active = ::GetActiveWindow();
      // Any other active window is passed over and polled again, so the button press goes to the
      // set value dialog only.
      if (active && dynamic_cast<SetValueDialog*>(CWnd::FromHandlePermanent(active))) {
        HWND edit = ::GetDlgItem(active, IDC_SET_VALUE_EDIT);
        char text[64] = {};
        ::GetWindowTextA(edit, text, sizeof(text));
        // The text is taken before the typed value replaces it. If the dialog never appears, shown
        // stays empty and the comparison with the old value fails.
        shown = text;
        ::SetWindowTextA(edit, typed);
        ::PostMessage(active, WM_COMMAND, MAKEWPARAM(button, BN_CLICKED), 0);
      } else if (tries > 0) {
        QTimer::singleShot(20, [&wait, tries] { wait(tries - 1); });
      }
    };
    QTimer::singleShot(20, [&wait] { wait(500); });
    ::SendMessage(PaneHwnd(), WM_LBUTTONDBLCLK, MK_LBUTTON, MAKELPARAM(at.x, at.y));
    Pump();
  };
  // Cancel changes nothing.
  answer("1000", IDCANCEL);
  EXPECT_EQ(shown, std::to_string(before));
  EXPECT_EQ(Value(p), before);
  EXPECT_TRUE(UndoSteps().empty());
  // OK stores the typed value as one step.
  answer("1000", IDOK);
  // The typed number is stored exactly, without a detour through pixels as in drawing, so equality
  // can be tested.
  EXPECT_EQ(Value(p), 1000);
  EXPECT_EQ(UndoSteps().size(), 1u);
  doc_->GetHistory()->Undo();
  EXPECT_EQ(Value(p), before);
}

}  // namespace
