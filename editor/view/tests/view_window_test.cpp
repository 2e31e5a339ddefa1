// The multitrack view in the program: the application registers its template at start-up, File
// New opens a document in a child frame with the view, and the view draws known signals written
// through the engine's data stream. Pictures are compared with reference images; the rules the
// model computed are probed pixel by pixel.
#include <chrono>
#include <thread>

#include "view_window_fixture.h"
#include "editor/viewmodel/tests/table_view_source.h"
#include "editor/view/waveform_renderer.h"

namespace {

TEST_F(ViewWindowTest, FileNewOpensTheViewWithItsPanesInTheirPlaces) {
  for (UINT id = kPaneTrack; id <= kPaneCorner; ++id) {
    CWnd* pane = view_->PaneWindow(id);
    ASSERT_TRUE(pane && ::IsWindow(pane->m_hWnd)) << id;
    EXPECT_EQ(::GetDlgCtrlID(pane->m_hWnd), static_cast<int>(id));
  }
  RECT client{};
  ::GetClientRect(view_->m_hWnd, &client);
  RECT window{};
  ::GetWindowRect(view_->m_hWnd, &window);
  // The 1-pixel frame.
  EXPECT_EQ(client.right, window.right - window.left - 2);
  const PaneLayout layout =
      RecalcLayout(client.right, client.bottom, doc_->GetViewOption(1010), doc_->GetViewOption(1011), false,
                   view_->Source().SkinImage(kImageViewTopLeft), view_->Source().SkinImage(kImageViewRuler2),
                   view_->Source().SkinImage(kImageNaviBackground));
  for (UINT id = kPaneTrack; id <= kPaneCorner; ++id) {
    RECT r{};
    ::GetWindowRect(view_->PaneWindow(id)->m_hWnd, &r);
    POINT at{r.left, r.top};
    ::ScreenToClient(view_->m_hWnd, &at);
    const ViewRect& expected = layout.Pane(static_cast<int>(id));
    EXPECT_EQ(at.x, expected.left) << id;
    EXPECT_EQ(at.y, expected.top) << id;
    EXPECT_EQ(r.right - r.left, std::max(expected.Width(), 0)) << id;
    EXPECT_EQ(r.bottom - r.top, std::max(expected.Height(), 0)) << id;
  }
  // An empty document fits at one sample per pixel; the zoom status says so.
  EXPECT_EQ(view_->State().rawZoom, 64);
  EXPECT_EQ(view_->StatusText(2), " x1");
}

TEST_F(ViewWindowTest, AClosingViewMakesOnlyTheToolWindowsAttachedToItLetGo) {
  hosts_ = std::make_unique<tool_test::TestHosts>();
  hosts_->Register();
  CMainFrame* main = app_->MainFrame();
  main->CreateToolWindows();
  MainFrameLink* link = main;
  ASSERT_EQ(link->FindToolWindow(ViewToolWindow::Controller), &hosts_->controller);
  // The fade handle windows don't exist: their getters answer none.
  EXPECT_EQ(link->FindToolWindow(ViewToolWindow::FadeInHandle), nullptr);
  // A second document's view, to which the mixer stays attached.
  app_->NewDocument();
  Pump();
  auto documents = app_->m_pDocManager->Templates().front()->Documents();
  ASSERT_EQ(documents.size(), 2u);
  auto* other = dynamic_cast<CQnMultiTrackDoc*>(documents.back() == doc_ ? documents.front() : documents.back());
  ASSERT_NE(other, nullptr);
  MultiTrackViewLink* otherView = other->GetMultiTrackView();
  MultiTrackViewLink* self = view_;
  // The windows this view shows: the program's own where they exist, else the test's.
  std::vector<ToolWindowLink*> attached;
  for (ViewToolWindow which : {ViewToolWindow::Controller, ViewToolWindow::SelectionControl, ViewToolWindow::MarkerList,
                               ViewToolWindow::VideoPreview, ViewToolWindow::EffectLauncher}) {
    ToolWindowLink* tool = link->FindToolWindow(which);
    ASSERT_NE(tool, nullptr);
    tool->AttachView(self);
    ASSERT_EQ(tool->GetAttachedView(), self);
    attached.push_back(tool);
  }
  // The mixer stays with the other view, which it took when that view became active.
  ASSERT_EQ(link->FindToolWindow(ViewToolWindow::Mixer), &hosts_->mixer);
  EXPECT_EQ(hosts_->mixer.view, otherView);
  hosts_->mixer.AttachView(otherView);
  const int mixerAttaches = hosts_->mixer.attaches;
  // A busy view had disabled these two.
  HWND selection = link->FindToolWindow(ViewToolWindow::SelectionControl)->GetToolWindowHandle();
  HWND markers = link->FindToolWindow(ViewToolWindow::MarkerList)->GetToolWindowHandle();
  ::EnableWindow(selection, FALSE);
  ::EnableWindow(markers, FALSE);
  // The views' activations attach the mixer too; the closing view must not touch it.
  doc_->m_bModified = FALSE;
  doc_->OnCloseDocument();
  doc_ = nullptr;
  Pump();
  // Each let go; the Selection Control and the Marker List then take the view activated next.
  for (ToolWindowLink* tool : attached) EXPECT_NE(tool->GetAttachedView(), self);
  EXPECT_TRUE(::IsWindowEnabled(selection));
  EXPECT_TRUE(::IsWindowEnabled(markers));
  EXPECT_EQ(hosts_->mixer.view, otherView);
  EXPECT_EQ(hosts_->mixer.attaches, mixerAttaches) << "the view activated next already had it";
  // The panner shows no view: it was never asked.
  EXPECT_EQ(hosts_->panner.attaches, 0);
  other->m_bModified = FALSE;
}

TEST_F(ViewWindowTest, TheRulerHeaderAndScalePanesTakeTheViewAsTheirHost) {
  ThreeTracks();
  PaneHost* host = view_;
  EXPECT_EQ(view_->Ruler().Host(), host);
  EXPECT_EQ(view_->HeaderPane().Host(), host);
  EXPECT_EQ(view_->ScalePane().Host(), host);
  // The header and scale rows stand beside the track pane's rows of the same track.
  const ViewGeometry g = view_->Geometry();
  for (int track = 0; track < 3; ++track) {
    const ViewRect rows = g.GetTrackRowsRect(track);
    EXPECT_EQ(view_->HeaderPane().GetRowRect(track).top, rows.top) << track;
    EXPECT_EQ(view_->ScalePane().GetRowRect(track).top, rows.top) << track;
  }
  // The ruler's ticks follow the view's zoom and origin.
  ASSERT_TRUE(view_->Ruler().Ticks().valid);
  double first = 0, spacing = 0;
  int64_t index = 0;
  view_->Ruler().GetTickLayout(&first, &index, &spacing);
  view_->OnZoomIn();
  Pump();
  double spacingIn = 0;
  view_->Ruler().GetTickLayout(&first, &index, &spacingIn);
  EXPECT_NE(spacingIn, spacing);
  // The edit cursor a pane sets snaps to a whole pixel's samples.
  view_->State().rawZoom = 64 * 100;
  host->SetEditCursor(1234);
  EXPECT_EQ(view_->State().editCursor, 1200);
  host->SetEditCursor(-1);
  EXPECT_EQ(view_->State().editCursor, -1);
}

TEST_F(ViewWindowTest, AThreeTrackDocumentLooksLikeItsReference) {
  ThreeTrackScene();
  vs::ui::testing::CompareWithReference(Shot(view_->m_hWnd), QString::fromStdString(Dir() + "/view_three_tracks.png"),
                                        "view_three_tracks_actual.png", 0.01);
}

// Under Xvfb with the xcb platform: the test starts a display of its own and runs the child case
// below in a process on it.
TEST(ViewXcb, TheThreeTrackViewShowsUnderXvfb) {
  if (std::system("command -v Xvfb > /dev/null 2>&1") != 0) GTEST_SKIP() << "Xvfb is not installed";
  EXPECT_EQ(vs::ui::testing::RunOnXvfb("ViewXcbChild.*"), 0);
}

class ViewXcbChild : public ViewWindowTest {
 protected:
  void SetUp() override {
    if (!std::getenv("VS_XCB_CHILD")) GTEST_SKIP() << "runs inside TheThreeTrackViewShowsUnderXvfb";
    ViewWindowTest::SetUp();
  }
  void TearDown() override {
    if (app_) ViewWindowTest::TearDown();
  }
};

TEST_F(ViewXcbChild, OnTheDisplay) {
  ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb"));
  QWidget* widget = vs::ui::testing::TopLevelWidget(app_->MainFrame()->m_hWnd);
  ASSERT_NE(widget, nullptr);
  ASSERT_TRUE(QTest::qWaitForWindowExposed(widget));
  // The display's frame borders differ from offscreen: size the view as the reference.
  const QImage reference(QString::fromStdString(Dir() + "/view_three_tracks.png"));
  ASSERT_FALSE(reference.isNull());
  RECT frame{}, view{};
  ::GetWindowRect(child_->m_hWnd, &frame);
  ::GetWindowRect(view_->m_hWnd, &view);
  child_->MoveWindow(0, 0, frame.right - frame.left + reference.width() - (view.right - view.left),
                     frame.bottom - frame.top + reference.height() - (view.bottom - view.top));
  ThreeTrackScene();
  // The offscreen picture, within a tolerance for the display's rendering.
  vs::ui::testing::CompareWithReference(Shot(view_->m_hWnd), QString::fromStdString(Dir() + "/view_three_tracks.png"),
                                        "view_three_tracks_xcb_actual.png", 0.03);
}

TEST_F(ViewWindowTest, ProbesShowTheSelectionTheDataBarAndTheOverview) {
  AddTrack(1, 22050, 0.5, 0);
  AddTrack(1, 44100, 0.5, 0);
  Refresh();
  doc_->GetEditTool()->SelectChannelRows(0, 0, 0);
  doc_->GetEditTool()->SetSelection(5000, 11025, 1);
  const ViewGeometry g = view_->Geometry();
  const ViewRect row = g.GetChannelRect(0, 0);
  const QImage pane = Shot(PaneHwnd());
  const int y = row.top + 3;
  // Background 1 outside the selection, band colour 6 inside it; the unselected row keeps 1.
  EXPECT_EQ(pane.pixel(g.PixelX(8000), y), Skin(6));
  EXPECT_EQ(pane.pixel(g.PixelX(15000), y), Skin(1));
  EXPECT_EQ(pane.pixel(g.PixelX(8000), g.GetChannelRect(1, 0).top + 3), Skin(1));
  // The centre line in skin colour 17 beyond the data.
  const int h = (row.bottom - 2) - (row.top + 2);
  EXPECT_EQ(pane.pixel(g.PixelX(30000), row.top + 2 + h / 2), Skin(17));
  // The top bar: its light top edge, and the data bar framed in 15 and 16 only over the data.
  const ViewRect bar = g.GetTrackTopBarRect(0);
  EXPECT_EQ(pane.pixel(g.PixelX(30000), bar.top), Skin(13));
  EXPECT_EQ(pane.pixel(g.PixelX(10000), bar.top + 1), Skin(15));
  EXPECT_EQ(pane.pixel(g.PixelX(10000), bar.bottom - 4), Skin(16));
  EXPECT_EQ(pane.pixel(g.PixelX(30000), bar.top + 2), Skin(17));
  // The overview's three bars over its inner rectangle.
  const QImage overview = Shot(view_->Overview().m_hWnd);
  const OverviewBars bars = LayoutOverview(ViewRect{0, 0, overview.width(), overview.height()}, g);
  ASSERT_TRUE(bars.shown);
  EXPECT_EQ(overview.pixel(bars.data.right - 2, bars.data.top), Skin(48));
  EXPECT_EQ(overview.pixel(bars.visible.left + 1, bars.visible.top), Skin(49));
  EXPECT_EQ(overview.pixel((bars.selection.left + bars.selection.right) / 2, bars.selection.top), Skin(50));
  // The data bar covers the document's part of document plus one screen.
  EXPECT_NEAR(bars.data.Width(), bars.inner.Width() * 44100.0 / (44100.0 + g.GetVisibleRange(nullptr, nullptr)), 1.0);
}

TEST_F(ViewWindowTest, ScrollingByLessThanTheWidthMovesPixelsAndPaintsOnlyTheStrip) {
  AddTrack(2, 441000, 0.7);
  Refresh();
  // Zoom in until the document scrolls.
  for (int i = 0; i < 6; ++i) view_->SendMessage(WM_COMMAND, kCommandZoomIn);
  Pump();
  ASSERT_GT(view_->State().horizontal.page, 0);
  Shot(PaneHwnd());
  // Forward the strip lies at the right end, back at the left; then forward to the end, where the
  // data bar's end passes the frame's right edge.
  std::vector<int> codes = {kScrollLineDown, kScrollLineUp};
  codes.insert(codes.end(), 40, kScrollLineDown);
  for (size_t step = 0; step < codes.size(); ++step) {
    const int code = codes[step];
    SCOPED_TRACE(testing::Message() << "step " << step << " code " << code);
    const int64_t origin = view_->State().scrollOrigin;
    view_->SendMessage(WM_HSCROLL, MAKEWPARAM(code, 0), reinterpret_cast<LPARAM>(view_->HorzBar().m_hWnd));
    if (step >= 2 && view_->State().scrollOrigin == origin) break;  // at the end
    if (code == kScrollLineDown) {
      ASSERT_GT(view_->State().scrollOrigin, origin);
    } else {
      ASSERT_LT(view_->State().scrollOrigin, origin);
    }
    ::UpdateWindow(PaneHwnd());
    // Only the strip the move uncovered was painted.
    const RECT update = view_->Pane().LastPaint();
    RECT client{};
    ::GetClientRect(PaneHwnd(), &client);
    EXPECT_LT(update.right - update.left, (client.right - client.left) / 4);
    const ViewRect rows = view_->Geometry().GetTrackRowsRect(-1);
    if (code == kScrollLineDown) {
      EXPECT_EQ(update.right, rows.right);
    } else {
      EXPECT_EQ(update.left, rows.left);
    }
    ExpectAsRepainted(PaneHwnd());
    // The overview repainted the columns its bars left and reached.
    ExpectAsRepainted(view_->Overview().m_hWnd);
  }
}

// The ruler moves its pixels with the pane's and paints only the strip when the moved columns show
// what a whole repaint would: its ticks' columns, labels, selection band and the edit cursor. Each
// case scrolls line by line across the document and back at zooms where labels straddle the strip's
// edge; after every step, or every third (moves after strip paints), the ruler equals a repaint.
TEST_F(ViewWindowTest, TheRulerAfterEachLineScrollShowsWhatARepaintShows) {
  AddTrack(2, 441000, 0.7);
  Refresh();
  // Positions in screens from the left of the first screen.
  struct Case {
    const char* name;
    double selectionStart, selectionEnd;  // equal: the edit cursor shows there instead of a band
    bool marker;
    int checkEvery;
  };
  const Case cases[] = {
      {"band", 0.6, 2.5, false, 1},
      {"band, checked every third step", 0.6, 2.5, false, 3},
      {"cursor moved after each step", 0.9, 0.9, false, 1},
      {"cursor, checked every third step", 0.9, 0.9, false, 3},
      {"a marker label", 0.6, 2.5, true, 1},
  };
  // The ruler moves its pixels only by whole tiles of its background's pattern.
  const LONG tile = GetSkinPatternBrush(24) ? GetSkinImageSize(24).cx : 1;
  ASSERT_GT(tile, 0);
  HWND ruler = view_->Ruler().m_hWnd;
  const auto line = [&](int code) {
    view_->SendMessage(WM_HSCROLL, MAKEWPARAM(code, 0), reinterpret_cast<LPARAM>(view_->HorzBar().m_hWnd));
    ::UpdateWindow(PaneHwnd());
  };
  WaveEditTool* tool = doc_->GetEditTool();
  int zoomedIn = 0, moved = 0, straddling = 0;
  for (const int zoomIns : {6, 7, 9}) {
    for (; zoomedIn < zoomIns; ++zoomedIn) view_->SendMessage(WM_COMMAND, kCommandZoomIn);
    Pump();
    ASSERT_GT(view_->State().horizontal.page, 0);
    // Narrow the view until a line is a number of tiles.
    for (int wider = 0;; ++wider) {
      ASSERT_LT(wider, 8 * tile);
      line(kScrollTop);
      line(kScrollLineDown);
      const RECT strip = view_->Pane().LastPaint();
      if ((strip.right - strip.left - 1) % tile == 0) break;
      RECT size{};
      ::GetClientRect(view_->m_hWnd, &size);
      view_->MoveWindow(0, 0, size.right + 1, size.bottom);
      Pump();
    }
    for (const Case& c : cases) {
      SCOPED_TRACE(testing::Message() << "zoomed in " << zoomIns << ", " << c.name);
      line(kScrollTop);
      int64_t first = 0, last = 0;
      view_->Geometry().GetVisibleRange(&first, &last);
      const auto at = [&](double screens) { return first + static_cast<int64_t>(screens * static_cast<double>(last - first)); };
      const int64_t start = at(c.selectionStart);
      tool->SetSelection(start, at(c.selectionEnd), 1);
      tool->InvalidateChangedArea();
      doc_->SetViewOption(kOptionMarkers, c.marker ? TRUE : FALSE);
      doc_->Markers().RemoveAll();
      if (c.marker) {
        MarkerRecord cue{};
        cue.type = kMarkerCue;
        cue.track = -1;
        cue.start = cue.end = at(0.7);
        SetMarkerName(cue, "Intro");
        doc_->Markers().Add(&cue);
      }
      const bool cursor = c.selectionStart == c.selectionEnd;
      int cursorShown = 0;
      if (cursor) {
        view_->Pane().UpdateCursor(TRUE);
        view_->SetEditCursor(start);
        ASSERT_TRUE(view_->IsCursorShown());
      }
      Shot(PaneHwnd());
      Shot(ruler);
      std::vector<int> codes(40, kScrollLineDown);
      codes.insert(codes.end(), 40, kScrollLineUp);
      for (size_t step = 0; step < codes.size(); ++step) {
        SCOPED_TRACE(testing::Message() << "step " << step);
        line(codes[step]);
        RECT client{};
        ::GetClientRect(ruler, &client);
        const RECT painted = view_->Ruler().LastPaint();
        if (painted.right - painted.left < client.right / 4) {
          ++moved;
          // A label left of the strip's inner edge may reach into it.
          const ViewRect rows = view_->Geometry().GetTrackRowsRect(-1);
          const int edge = painted.left > rows.left ? painted.left : painted.right;
          const TimeRuler& r = view_->Ruler();
          const TickLayout& ticks = r.Ticks().layout;
          int64_t index = ticks.firstIndex;
          for (double x = rows.left + ticks.firstOffset; x < rows.right; x += ticks.spacing, ++index) {
            const int column = static_cast<int>(std::floor(x));
            const int width = static_cast<int>(r.FormatLabel(static_cast<double>(index) * r.Ticks().labelStep).size()) *
                              static_cast<int>(r.DigitSize().cx);
            if (index % 10 == 0 && column < edge && column + 1 + width > edge) ++straddling;
          }
        }
        if (cursor) {
          cursorShown += view_->IsCursorShown() ? 1 : 0;
          view_->SetEditCursor(start + static_cast<int64_t>(step) * 997);
        }
        if ((step + 1) % static_cast<size_t>(c.checkEvery) == 0) ExpectAsRepainted(ruler);
        if (HasFailure()) return;
      }
      if (cursor) EXPECT_GE(cursorShown, 8);
    }
  }
  EXPECT_GT(moved, 100) << "the ruler hardly ever moved its pixels";
  EXPECT_GT(straddling, 0) << "no label crossed the strip's edge";
}

// The overview after each change of selection and scroll shows what a whole repaint shows.
TEST_F(ViewWindowTest, TheOverviewAfterEachChangeShowsWhatARepaintShows) {
  AddTrack(2, 441000, 0.7);
  Refresh();
  for (int i = 0; i < 4; ++i) view_->SendMessage(WM_COMMAND, kCommandZoomIn);
  Pump();
  WaveEditTool* tool = doc_->GetEditTool();
  const std::function<void()> changes[] = {
      [&] { tool->SetSelection(40000, 90000, 1); },
      [&] { tool->SetSelection(40000, 200000, 1); },
      [&] { tool->SetSelection(300000, 300000, 1); },
      [&] { view_->SendMessage(WM_HSCROLL, MAKEWPARAM(kScrollLineDown, 0), reinterpret_cast<LPARAM>(view_->HorzBar().m_hWnd)); },
      [&] { view_->SendMessage(WM_HSCROLL, MAKEWPARAM(kScrollPageDown, 0), reinterpret_cast<LPARAM>(view_->HorzBar().m_hWnd)); },
      [&] { tool->SetSelection(0, 441000, 1); },
      [&] { view_->SendMessage(WM_HSCROLL, MAKEWPARAM(kScrollLineUp, 0), reinterpret_cast<LPARAM>(view_->HorzBar().m_hWnd)); },
      [&] { tool->SetSelection(1000, 1000, 1); },
  };
  HWND overview = view_->Overview().m_hWnd;
  Shot(overview);
  for (size_t i = 0; i < std::size(changes); ++i) {
    SCOPED_TRACE(i);
    changes[i]();
    tool->InvalidateChangedArea();
    Pump();
    ExpectAsRepainted(overview);
  }
}

TEST_F(ViewWindowTest, AFreezeKeepsThePictureWithoutTheCursorLine) {
  AddTrack(1, 44100);
  Refresh();
  doc_->GetEditTool()->SetSelection(1000, 1000, 1);
  view_->Pane().UpdateCursor(TRUE);
  ASSERT_TRUE(view_->Pane().CursorLineShown());
  view_->FreezeDisplay(TRUE);
  EXPECT_FALSE(view_->Pane().CursorLineDrawn());
  const QImage frozen = Shot(PaneHwnd());
  view_->SendMessage(WM_COMMAND, kCommandZoomIn);
  doc_->GetEditTool()->SetSelection(0, 30000, 1);
  const QImage later = Shot(PaneHwnd());
  EXPECT_EQ(vs::ui::testing::Difference(frozen, later, 0), 0.0);
  view_->FreezeDisplay(FALSE);
  EXPECT_NE(vs::ui::testing::Difference(frozen, Shot(PaneHwnd()), 0), 0.0);
}

TEST_F(ViewWindowTest, TheFrameTimerBlinksTheCursorLineOnlyWhileItMay) {
  AddTrack(1, 44100);
  Refresh();
  TrackPane& pane = view_->Pane();
  doc_->GetEditTool()->SetSelection(2000, 2000, 1);
  pane.UpdateCursor(TRUE);
  ASSERT_TRUE(pane.CursorLineShown());
  const int x = pane.CursorLineX();
  const int y = view_->Geometry().GetChannelRect(0, 0).top + 4;
  auto pixel = [&](int px) {
    HDC dc = ::GetDC(PaneHwnd());
    const COLORREF c = GetPixel(dc, px, y);
    ::ReleaseDC(PaneHwnd(), dc);
    return c;
  };
  Pump();
  const bool drawn = pane.CursorLineDrawn();
  const COLORREF before = pixel(x), beside = pixel(x + 2);
  app_->MainFrame()->SendMessage(WM_TIMER, kFrameTimer);
  EXPECT_NE(pane.CursorLineDrawn(), drawn);
  // One inverted column.
  EXPECT_EQ(pixel(x), before ^ 0x00FFFFFFu);
  EXPECT_EQ(pixel(x + 2), beside);
  app_->MainFrame()->SendMessage(WM_TIMER, kFrameTimer);
  EXPECT_EQ(pane.CursorLineDrawn(), drawn);
  EXPECT_EQ(pixel(x), before);
  // A range hides it; so does an edit mode, and it then stays as it is.
  doc_->GetEditTool()->SetSelection(2000, 9000, 1);
  pane.UpdateCursor(TRUE);
  EXPECT_FALSE(pane.CursorLineShown());
  doc_->GetEditTool()->SetSelection(2000, 2000, 1);
  view_->SetEditMode(2);
  pane.UpdateCursor(TRUE);
  EXPECT_FALSE(pane.CursorLineShown());
  view_->SetEditMode(0);
  // While playback runs it stays off.
  pane.UpdateCursor(TRUE);
  ASSERT_TRUE(pane.CursorLineShown());
  view_->State().playbackEnded = false;
  const bool stays = pane.CursorLineDrawn();
  pane.DrawPlayCursor();
  EXPECT_EQ(pane.CursorLineDrawn(), stays);
  view_->State().playbackEnded = true;
}

// Two document windows that overlap, the front one with a blinking cursor line: each blink paints
// the windows under the line once, and between blinks nothing paints. A window whose paint draws
// its frame again as it was must not ask the windows it overlaps to paint, whose paint does the
// same for it.
TEST_F(ViewWindowTest, TwoOverlappingDocumentsAtRestPaintOnlyTheBlinks) {
  AddTrack(2, 44100);
  Refresh();
  app_->NewDocument();
  Pump();
  auto* front = dynamic_cast<CQnMultiTrackDoc*>(app_->GetActiveMultiTrackDoc());
  ASSERT_NE(front, nullptr);
  ASSERT_NE(front, doc_);
  app_->MainFrame()->MDICascade();
  Pump();
  auto* view = dynamic_cast<CQnMultiTrackView*>(front->GetMultiTrackView());
  ASSERT_NE(view, nullptr);
  front->GetEditTool()->SelectChannelRows(0, -1, 0);
  front->GetEditTool()->SetSelection(100, 100, 1);
  view->Pane().UpdateCursor(TRUE);
  // The blinks are the test's own.
  app_->MainFrame()->KillTimer(kFrameTimer);
  Pump();
  struct PaintCounter : QObject {
    int paints = 0;
    bool eventFilter(QObject*, QEvent* event) override {
      if (event->type() == QEvent::Paint) ++paints;
      return false;
    }
  } counter;
  const auto rest = [this](int ms) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (std::chrono::steady_clock::now() < until) {
      Pump();
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  };
  qApp->installEventFilter(&counter);
  for (int blink = 0; blink < 4; ++blink) {
    app_->MainFrame()->SendMessage(WM_TIMER, kFrameTimer);
    rest(100);
  }
  const int blinks = counter.paints;
  rest(300);
  qApp->removeEventFilter(&counter);
  // About twenty windows lie under the line; painting over and over counts thousands.
  EXPECT_LE(blinks, 4 * 30) << "paint events of four blinks";
  EXPECT_EQ(counter.paints - blinks, 0) << "paint events at rest";
  front->m_bModified = FALSE;
}

TEST_F(ViewWindowTest, TheBarsReachTheEndOfAnHourAtSixtyFourPixelsPerSample) {
  // A long document at the deepest zoom: about 10^10 pixels. Its data stands at the hour's end.
  const int64_t hour = int64_t{44100} * 3600;
  AddTrack(1, 1000, 0.8, hour - 1000);
  Refresh();
  ASSERT_EQ(doc_->GetTotalLength(), hour);
  // The vertical bar's arrows are disabled while every row fits.
  EXPECT_EQ(view_->State().vertical.maximum, 0);
  EXPECT_FALSE(view_->State().vertical.arrowsEnabled);
  while (view_->State().rawZoom > 1) view_->SendMessage(WM_COMMAND, kCommandZoomIn);
  ASSERT_EQ(view_->State().rawZoom, 1);
  ASSERT_GT(view_->State().horizontal.maximum, int64_t{1} << 32);
  view_->SendMessage(WM_HSCROLL, MAKEWPARAM(kScrollBottom, 0), reinterpret_cast<LPARAM>(view_->HorzBar().m_hWnd));
  const ViewScrollInfo& bar = view_->State().horizontal;
  EXPECT_EQ(bar.position, view_->Geometry().SamplesToPixelsByTime(view_->State().scrollOrigin));
  EXPECT_GT(view_->State().scrollOrigin, hour - 100);
  view_->SendMessage(WM_HSCROLL, MAKEWPARAM(kScrollTop, 0), reinterpret_cast<LPARAM>(view_->HorzBar().m_hWnd));
  EXPECT_EQ(view_->State().scrollOrigin, 0);
  EXPECT_EQ(bar.position, 0);
}

// Select All scrolls to the right end of the bar, where the end of the audio stays in the view,
// not to where the audio's end is the view's left edge.
TEST_F(ViewWindowTest, SelectAllScrollsToTheRightEndWithTheEndOfTheAudioInTheView) {
  AddTrack(2, 441000);
  Refresh();
  for (int step = 0; step < 6; ++step) view_->SendMessage(WM_COMMAND, kCommandZoomIn);
  const ViewScrollInfo& bar = view_->State().horizontal;
  ASSERT_GT(bar.maximum, bar.page * 4);
  view_->SendMessage(WM_COMMAND, kCommandSelectAll);
  int64_t start = -1, end = -1;
  doc_->GetEditTool()->GetOrderedSelection(&start, &end);
  EXPECT_EQ(start, 0);
  EXPECT_EQ(end, 441000);
  EXPECT_EQ(bar.position, bar.maximum - bar.page);
  const int64_t endPixel = view_->Geometry().SamplesToPixelsByTime(441000) - bar.position;
  EXPECT_GT(endPixel, 0);
  EXPECT_LT(endPixel, bar.page);
}

// 1023 samples a column, the widest zoom folded from the samples rather than the peak files. The
// loudness grows along the track, so no two columns look alike, and single-sample clicks on the
// first and on the last sample of some columns show a fold that leaves out a column's edge.
TEST_F(ViewWindowTest, AtTheWidestZoomOfTheSamplesTheWaveLooksAsInTheReference) {
  constexpr int64_t kColumn = 1023, kFrames = kColumn * 1200;
  std::vector<BYTE> data(static_cast<size_t>(kFrames) * 4);
  for (int64_t i = 0; i < kFrames; ++i) {
    for (int c = 0; c < 2; ++c) {
      const double level = 0.05 + 0.6 * static_cast<double>(i) / kFrames;
      auto v = static_cast<int16_t>(std::lround(32767.0 * level * std::sin(2 * M_PI * static_cast<double>(i) / (400.0 + 150.0 * c))));
      const int64_t column = i / kColumn, at = i % kColumn;
      if ((column % 7 == 3 && at == 0) || (column % 7 == 5 && at == kColumn - 1)) v = c ? -30000 : 30000;
      std::memcpy(&data[static_cast<size_t>(i * 2 + c) * 2], &v, 2);
    }
  }
  ComPtr<ITrack> track;
  ASSERT_GE(doc_->GetMultiTrack()->CreateTrack(nullptr, 2, track.ReleaseAndGetAddressOf(), -1), 0);
  vs::editortest::UseStoreFolder();
  ComPtr<IStreamInstance> instance = vs::editortest::MakeInstanceOf(data, 2, 44100, 16);
  ASSERT_TRUE(instance);
  ASSERT_GE(track->InsertClip(vs::editortest::ClipOf(instance.Get()).Get(), 0, 0), 0);
  Refresh();
  view_->State().rawZoom = 64 * kColumn;
  view_->Navigator().SetScrollOrigin(0);
  view_->UpdateHorzScrollBar();
  ASSERT_EQ(view_->Geometry().GetZoom(), kColumn);
  vs::ui::testing::CompareWithReference(Shot(PaneHwnd()), QString::fromStdString(Dir() + "/view_zoom_1023.png"),
                                        "view_zoom_1023_actual.png", 0.0);
}

TEST_F(ViewWindowTest, AnAmplitudeStepRepaintsTheRowsWithTheirNewHeight) {
  AddTrack(2, 44100);
  Refresh();
  const int before = view_->Geometry().GetRowHeight(0);
  view_->SendMessage(WM_COMMAND, kCommandZoomInAmplitude);
  EXPECT_EQ(view_->Geometry().GetRowHeight(0), before + 32);
  RECT update{};
  EXPECT_TRUE(::GetUpdateRect(PaneHwnd(), &update, FALSE));
}

TEST_F(ViewWindowTest, AtSampleLevelZoomTheSamplesArePointsAsInTheReference) {
  AddTrack(2, 4000, 0.6);
  Refresh();
  doc_->GetEditTool()->SetSelection(40, 60, 1);
  view_->State().rawZoom = 8;  // 8 pixels per sample
  view_->UpdateHorzScrollBar();
  ASSERT_TRUE(view_->State().sampleLevelZoom);
  vs::ui::testing::CompareWithReference(Shot(PaneHwnd()), QString::fromStdString(Dir() + "/view_sample_zoom.png"),
                                        "view_sample_zoom_actual.png", 0.01);
}

TEST_F(ViewWindowTest, ContextMenusFollowWhatLiesUnderThePointer) {
  AddTrack(2, 44100);
  doc_->SetViewOption(kOptionMarkers, TRUE);
  doc_->SetViewOption(kOptionVolumeEnvelope, TRUE);
  doc_->SetViewOption(kOptionPanLeftRight, TRUE);
  doc_->SetViewOption(kOptionPanFrontRear, TRUE);
  doc_->GetMultiTrack()->SetReadAutomation(1);
  doc_->SetEnvelopeValue(0, kEnvelopeVolume, 20000, 0.5f);
  doc_->SetEnvelopeValue(0, kEnvelopePanLeftRight, 30000, 0.5f);
  doc_->SetEnvelopeValue(0, kEnvelopePanFrontRear, 10000, 0.5f);
  MarkerRecord cue{};
  cue.type = kMarkerCue;
  cue.track = doc_->GetTrackId(0);
  cue.start = cue.end = 5000;
  SetMarkerName(cue, "Here");
  doc_->Markers().Add(&cue);
  Refresh();
  const ViewGeometry g = view_->Geometry();
  auto pointOf = [&](int type, int64_t position, float value) {
    EnvelopeEditorModel envelope(g, 0, type);
    int32_t x = 0, y = 0;
    envelope.PointsToXY(position, type == kEnvelopePanFrontRear ? -value : value, &x, &y);
    return POINT{x, y};
  };
  const POINT volume = pointOf(kEnvelopeVolume, 20000, 0.5f);
  EXPECT_EQ(view_->Pane().HitTest(volume.x, volume.y), kHitVolumePoint);
  EXPECT_EQ(ContextMenuAt(volume), "Delete Point");
  // A stereo document neither draws nor hits the front-rear envelope.
  const POINT frontRear = pointOf(kEnvelopePanFrontRear, 10000, 0.5f);
  EXPECT_NE(view_->Pane().HitTest(frontRear.x, frontRear.y), kHitFrontRearPoint);
  // The marker's flag in the lane.
  const ViewRect lane = g.GetMarkerLaneRect(0);
  const POINT marker{g.PixelX(5000), lane.bottom - 4};
  EXPECT_EQ(ContextMenuAt(marker), "Edit Marker");
  // Delete All Points of the pan envelope: no points, pan 0; of the volume envelope: volume 1.
  const POINT pan = pointOf(kEnvelopePanLeftRight, 30000, 0.5f);
  ASSERT_EQ(view_->Pane().HitTest(pan.x, pan.y), kHitPanPoint);
  ContextMenuAt(pan);
  ::SendMessage(PaneHwnd(), WM_COMMAND, kCommandDeleteAllPoints, 0);
  EXPECT_FLOAT_EQ(doc_->GetEnvelopeValue(0, kEnvelopePanLeftRight, 30000), 0.0f);
  ContextMenuAt(volume);
  ::SendMessage(PaneHwnd(), WM_COMMAND, kCommandDeleteAllPoints, 0);
  EXPECT_FLOAT_EQ(doc_->GetEnvelopeValue(0, kEnvelopeVolume, 20000), 1.0f);
  EXPECT_NE(view_->Pane().HitTest(volume.x, volume.y), kHitVolumePoint);
  // Each is one undoable step.
  doc_->GetHistory()->Undo();
  EXPECT_FLOAT_EQ(doc_->GetEnvelopeValue(0, kEnvelopeVolume, 20000), 0.5f);
}

class EnvelopeDragTest : public ViewWindowTest {
 protected:
  void SetUp() override {
    ViewWindowTest::SetUp();
    AddTrack(2, 44100);
    doc_->SetViewOption(kOptionVolumeEnvelope, TRUE);
    doc_->GetMultiTrack()->SetReadAutomation(1);
    Refresh();
  }
  // Where the volume line stands at a position: the default 1.0 without points.
  POINT VolumeAt(int64_t position, float value = 1.0f) {
    const ViewGeometry g = view_->Geometry();  // the model keeps a reference
    EnvelopeEditorModel envelope(g, 0, kEnvelopeVolume);
    int32_t x = 0, y = 0;
    envelope.PointsToXY(position, value, &x, &y);
    return POINT{x, y};
  }
  // The points of the volume envelope over the track.
  std::vector<EnvelopePoint> Points() {
    const ViewGeometry g = view_->Geometry();
    EnvelopeEditorModel envelope(g, 0, kEnvelopeVolume);
    envelope.LoadFromTrack(0, 44100);
    return envelope.points;
  }
};

TEST_F(EnvelopeDragTest, ADragAboveTheRowsClampsAtOneAndAHalf) {
  const POINT at = VolumeAt(22050);
  const int code = view_->Pane().HitTest(at.x, at.y);
  ASSERT_EQ(code, kHitVolumeSegment);
  vs::ui::testing::ScriptedInput input(PaneHwnd());
  input.Move(at.x, at.y - 5).Move(at.x, -40).Move(at.x, -60).Release(at.x, -60);
  ASSERT_TRUE(EnvelopeClickHandler(view_, code, at.x, at.y));
  EXPECT_TRUE(input.Done());
  const std::vector<EnvelopePoint> points = Points();
  ASSERT_EQ(points.size(), 1u);
  EXPECT_FLOAT_EQ(points[0].value, 1.5f);
  EXPECT_EQ(UndoSteps(), std::vector<std::string>{"Envelope"});
  // One step takes the inserted point and its move back.
  doc_->GetHistory()->Undo();
  EXPECT_TRUE(Points().empty());
}

TEST_F(EnvelopeDragTest, EscapeRestoresAndAJustInsertedPointGoesAgain) {
  doc_->SetEnvelopeValue(0, kEnvelopeVolume, 10000, 0.5f);
  const POINT point = VolumeAt(10000, 0.5f);
  ASSERT_EQ(view_->Pane().HitTest(point.x, point.y), kHitVolumePoint);
  {
    vs::ui::testing::ScriptedInput input(PaneHwnd());
    input.Move(point.x + 20, point.y - 20).Move(point.x + 30, point.y - 30).Key(Qt::Key_Escape);
    ASSERT_TRUE(EnvelopeClickHandler(view_, kHitVolumePoint, point.x, point.y));
  }
  ASSERT_EQ(Points().size(), 1u);
  EXPECT_EQ(Points()[0].position, 10000);
  EXPECT_FLOAT_EQ(Points()[0].value, 0.5f);
  // On a segment: the inserted point goes with Esc, and nothing enters the history.
  const POINT line = VolumeAt(30000, 0.5f);
  const int code = view_->Pane().HitTest(line.x, line.y);
  ASSERT_EQ(code, kHitVolumeSegment);
  {
    vs::ui::testing::ScriptedInput input(PaneHwnd());
    input.Move(line.x + 10, line.y - 10).Key(Qt::Key_Escape);
    ASSERT_TRUE(EnvelopeClickHandler(view_, code, line.x, line.y));
  }
  EXPECT_EQ(Points().size(), 1u);
  EXPECT_TRUE(UndoSteps().empty());
  // Taking the capture away cancels as Esc does.
  {
    vs::ui::testing::ScriptedInput input(PaneHwnd());
    input.Move(point.x + 20, point.y - 20).Do([] { ReleaseCapture(); }).Move(point.x + 40, point.y - 40);
    ASSERT_TRUE(EnvelopeClickHandler(view_, kHitVolumePoint, point.x, point.y));
  }
  EXPECT_EQ(Points()[0].position, 10000);
  EXPECT_TRUE(UndoSteps().empty());
}

TEST_F(EnvelopeDragTest, ASegmentClickWithoutAMoveGivesOneStepAndAStillPointNone) {
  const POINT at = VolumeAt(15000);
  {
    vs::ui::testing::ScriptedInput input(PaneHwnd());
    input.Release(at.x, at.y);
    ASSERT_TRUE(EnvelopeClickHandler(view_, kHitVolumeSegment, at.x, at.y));
  }
  ASSERT_EQ(Points().size(), 1u);
  EXPECT_EQ(UndoSteps(), std::vector<std::string>{"Envelope"});
  const POINT point = VolumeAt(Points()[0].position, Points()[0].value);
  {
    vs::ui::testing::ScriptedInput input(PaneHwnd());
    input.Release(point.x, point.y);
    ASSERT_TRUE(EnvelopeClickHandler(view_, kHitVolumePoint, point.x, point.y));
  }
  EXPECT_EQ(UndoSteps().size(), 1u);
}

class MarkerDragTest : public ViewWindowTest {
 protected:
  void SetUp() override {
    ViewWindowTest::SetUp();
    AddTrack(2, 44100);
    doc_->SetViewOption(kOptionMarkers, TRUE);
    cue_.type = kMarkerCue;
    cue_.track = -1;
    cue_.start = cue_.end = 12000;
    SetMarkerName(cue_, "Verse");
    doc_->Markers().Add(&cue_);
    Refresh();
    const ViewGeometry g = view_->Geometry();
    const ViewRect flag = MarkerLayout(g, view_->RulerHeight()).FlagRect(cue_, -1);
    press_ = POINT{g.PixelX(12000), (flag.top + flag.bottom) / 2};
    pixel_ = g.GetZoom();
  }
  int64_t Start() {
    MarkerRecord now{};
    doc_->Markers().GetById(cue_.id, &now);
    return now.start;
  }
  HWND Ruler() { return view_->Ruler().m_hWnd; }

  MarkerRecord cue_{};
  POINT press_{};
  double pixel_ = 0;
};

TEST_F(MarkerDragTest, ADragFromTheRulerMovesTheMarkerAsOneUndoableStep) {
  ASSERT_EQ(view_->MarkerHitTest(-1, press_.x, press_.y), 1);
  {
    vs::ui::testing::ScriptedInput input(Ruler());
    input.Move(press_.x + 20, press_.y).Move(press_.x + 40, press_.y).Release(press_.x + 40, press_.y);
    view_->TrackMarkerDrag(press_.x, press_.y);
    EXPECT_TRUE(input.Done());
  }
  // Forty pixels to the right, within a pixel's samples.
  EXPECT_NEAR(static_cast<double>(Start()), 12000 + 40 * pixel_, pixel_);
  EXPECT_EQ(UndoSteps(), std::vector<std::string>{"Cue"});
  doc_->GetHistory()->Undo();
  EXPECT_EQ(Start(), 12000);
}

TEST_F(MarkerDragTest, EscapeOrTheLossOfTheCapturePutsTheMarkerBack) {
  ASSERT_EQ(view_->MarkerHitTest(-1, press_.x, press_.y), 1);
  {
    vs::ui::testing::ScriptedInput input(Ruler());
    input.Move(press_.x + 30, press_.y).Key(Qt::Key_Escape);
    view_->TrackMarkerDrag(press_.x, press_.y);
  }
  EXPECT_EQ(Start(), 12000);
  ASSERT_EQ(view_->MarkerHitTest(-1, press_.x, press_.y), 1);
  {
    vs::ui::testing::ScriptedInput input(Ruler());
    input.Move(press_.x + 30, press_.y).Do([] { ReleaseCapture(); }).Move(press_.x + 50, press_.y);
    view_->TrackMarkerDrag(press_.x, press_.y);
  }
  EXPECT_EQ(Start(), 12000);
  EXPECT_TRUE(UndoSteps().empty());
}


TEST_F(MarkerDragTest, APressWithoutAMoveOpensTheReadOnlyLabel) {
  ASSERT_EQ(view_->MarkerHitTest(-1, press_.x, press_.y), 1);
  {
    vs::ui::testing::ScriptedInput input(Ruler());
    input.Release(press_.x, press_.y);
    view_->TrackMarkerDrag(press_.x, press_.y);
  }
  InPlaceLabelEditor* editor = app_->InPlaceEdit();
  ASSERT_NE(editor, nullptr);
  EXPECT_TRUE(editor->IsReadOnly());
  ASSERT_TRUE(editor->Window());
  EXPECT_EQ(::GetParent(editor->Window()), view_->m_hWnd);
  EXPECT_EQ(::GetDlgCtrlID(editor->Window()), static_cast<int>(kLabelEditId));
  char text[64] = {};
  ::GetWindowText(editor->Window(), text, sizeof(text));
  EXPECT_STREQ(text, "Verse");
  EXPECT_TRUE(UndoSteps().empty());
  // On the tip colour, which the edit answers itself through its parent.
  const QImage shot = Screen(editor->Window());
  const COLORREF tip = GetSysColor(COLOR_INFOBK);
  EXPECT_EQ(shot.pixel(shot.width() - 4, shot.height() / 2), qRgb(GetRValue(tip), GetGValue(tip), GetBValue(tip)));
  app_->CloseInPlaceEdit();
}

TEST_F(MarkerDragTest, EnterKeepsAnUnchangedNameAndDeletesABlankOneUndoably) {
  BYTE bytes[kMarkerRecordBytes] = {};
  MarkerRecord now{};
  doc_->Markers().GetById(cue_.id, &now);
  WriteMarkerRecord(now, bytes);
  auto open = [&] {
    app_->ShowInPlaceEdit(&doc_->Markers(), bytes, 1);
    InPlaceLabelEditor* editor = app_->InPlaceEdit();
    EXPECT_TRUE(editor && !editor->IsReadOnly());
    return static_cast<MarkerLabelEditor*>(editor);
  };
  MarkerLabelEditor* editor = open();
  ASSERT_TRUE(editor && editor->Edit());
  editor->Edit()->Commit();
  EXPECT_TRUE(UndoSteps().empty());
  app_->CloseInPlaceEdit();
  editor = open();
  ASSERT_TRUE(editor && editor->Edit());
  ::SetWindowText(editor->Window(), "   ");
  ::SendMessage(editor->Window(), WM_KEYDOWN, VK_RETURN, 0);
  Pump();
  EXPECT_EQ(app_->InPlaceEdit(), nullptr);
  // Deleted: its place holds the record under a negative id.
  ASSERT_GT(doc_->Markers().GetById(cue_.id, &now), 0);
  EXPECT_LT(now.id, 0);
  EXPECT_EQ(UndoSteps(), std::vector<std::string>{"Cue"});
  doc_->GetHistory()->Undo();
  ASSERT_GT(doc_->Markers().GetById(cue_.id, &now), 0);
  EXPECT_GT(now.id, 0);
  EXPECT_STREQ(now.name, "Verse");
  // A new name is one step too.
  editor = open();
  ASSERT_TRUE(editor && editor->Edit());
  ::SetWindowText(editor->Window(), "Chorus");
  ::SendMessage(editor->Window(), WM_KEYDOWN, VK_RETURN, 0);
  Pump();
  doc_->Markers().GetById(cue_.id, &now);
  EXPECT_STREQ(now.name, "Chorus");
}

// A track whose peaks cannot be read, as when another program cuts its data file short under the
// scan: the user is told once with the code's text, not on every paint, and again only after the
// track has read; a failure without a text of the program's stays quiet, as it did.
TEST_F(ViewWindowTest, APeakReadThatFailsIsToldOnceAcrossRepaints) {
  const struct {
    const char* name;
    HRESULT failure;
    std::vector<std::string> told;
  } cases[] = {
      {"cut short", static_cast<HRESULT>(0x83E800D5u), {"The end of file was reached."}},
      {"no text", E_FAIL, {}},
  };
  for (const auto& c : cases) {
    TableViewSource source;
    TableTrack row;
    row.data = {0, 4000};
    row.sample = [](int64_t p, int) { return static_cast<int32_t>(p); };
    source.tracks = {row};
    source.length = 4000;
    source.peakLimit = -1;
    source.peakFailure = c.failure;
    ViewState state;
    state.rawZoom = 64 * 4;
    const ViewGeometry g(source, state, 400, 200);
    HDC dc = CreateCompatibleDC(nullptr);
    HBITMAP bitmap = CreateCompatibleBitmap(dc, 400, 200);
    HGDIOBJ old = SelectObject(dc, bitmap);
    WaveformRenderer renderer;
    std::vector<std::string> told;
    auto paint = [&](int times) {
      BoxRecorder boxes;
      for (int i = 0; i < times; ++i) renderer.DrawTrack(dc, g, 0, {0, 0, 400, 200});
      // The box's text, without the blank the report puts after it.
      for (const auto& box : boxes.boxes) told.push_back(box.text.substr(0, box.text.find_last_not_of(' ') + 1));
    };
    paint(3);
    EXPECT_EQ(told, c.told) << c.name;
    // The track reads again, then fails again: told again.
    source.peakLimit = 1 << 30;
    paint(1);
    source.peakLimit = -1;
    paint(2);
    std::vector<std::string> twice = c.told;
    twice.insert(twice.end(), c.told.begin(), c.told.end());
    EXPECT_EQ(told, twice) << c.name;
    SelectObject(dc, old);
    DeleteObject(bitmap);
    DeleteDC(dc);
  }
}

}  // namespace

// The envelope edit mode's spans over three mono tracks: each from 5000 to 35000 with points at
// both ends; the first also holds a middle point, the last only one point.
class SpanTest : public ViewWindowTest {
 protected:
  void SetUp() override {
    ViewWindowTest::SetUp();
    for (int t = 0; t < 3; ++t) AddTrack(1, 44100, 0.6);
    doc_->SetViewOption(kOptionVolumeEnvelope, TRUE);
    doc_->GetMultiTrack()->SetReadAutomation(1);
    Refresh();
    std::vector<EnvelopeSpanData>& spans = doc_->EnvelopeSpans();
    spans.assign(3, EnvelopeSpanData{5000, 35000, {{5000, 1.0f}, {20000, 0.5f}, {35000, 1.0f}}});
    spans[1].points = {{5000, 1.0f}, {35000, 1.0f}};
    spans[2].points = {{5000, 0.25f}};
    view_->SetEditMode(2);
    view_->RefreshAll();
    Pump();
  }
  std::vector<EnvelopePoint>& Points(int track) { return doc_->EnvelopeSpans()[static_cast<size_t>(track)].points; }
  POINT At(int track, int64_t position, float gain) {
    const ViewGeometry g = view_->Geometry();
    EnvelopeSpanModel span(g, track);
    int32_t x = 0, y = 0;
    span.PointsToXY(position, gain, &x, &y);
    return POINT{x, y};
  }
  void Drag(int code, POINT from, POINT to, bool escape = false) {
    vs::ui::testing::ScriptedInput input(PaneHwnd());
    input.Move((from.x + to.x) / 2, (from.y + to.y) / 2).Move(to.x, to.y);
    if (escape) {
      input.Key(Qt::Key_Escape);
    } else {
      input.Release(to.x, to.y);
    }
    ASSERT_TRUE(SpanClickHandler(view_, code, from.x, from.y));
    EXPECT_TRUE(input.Done());
  }
};

TEST_F(SpanTest, EndPointsFollowOnlyUpAndDownWhileAMiddlePointMovesBothWays) {
  const POINT first = At(0, 5000, 1.0f);
  ASSERT_EQ(view_->Pane().HitTest(first.x, first.y), kHitSpanPoint);
  Drag(kHitSpanPoint, first, POINT{first.x + 40, first.y + 20});
  EXPECT_EQ(Points(0).front().position, 5000);
  EXPECT_LT(Points(0).front().value, 1.0f);
  const POINT middle = At(0, 20000, 0.5f);
  Drag(kHitSpanPoint, middle, POINT{middle.x + 30, middle.y - 10});
  ASSERT_EQ(Points(0).size(), 3u);
  EXPECT_GT(Points(0)[1].position, 20000);
  EXPECT_GT(Points(0)[1].value, 0.5f);
  // Spans are plain data: nothing enters the history.
  EXPECT_TRUE(UndoSteps().empty());
}

TEST_F(SpanTest, ASegmentPressInsertsAPointThatEscapeTakesBackAgain) {
  const std::vector<EnvelopePoint> before = Points(1);
  const POINT line = At(1, 25000, 1.0f);
  ASSERT_EQ(view_->Pane().HitTest(line.x, line.y), kHitSpanSegment);
  Drag(kHitSpanSegment, line, POINT{line.x + 10, line.y + 15}, true);
  EXPECT_EQ(Points(1), before);
  Drag(kHitSpanSegment, line, POINT{line.x, line.y + 15});
  ASSERT_EQ(Points(1).size(), 3u);
  EXPECT_LT(Points(1)[1].value, 1.0f);
  EXPECT_TRUE(UndoSteps().empty());
}

TEST_F(SpanTest, InTheEditModeTheSpanIsHitInsteadOfTheVolumeEnvelope) {
  // The volume line at 1.0 and the span's end level share their height: the span answers.
  const POINT line = At(1, 25000, 1.0f);
  EXPECT_EQ(view_->Pane().HitTest(line.x, line.y), kHitSpanSegment);
  view_->SetEditMode(0);
  EXPECT_EQ(view_->Pane().HitTest(line.x, line.y), kHitVolumeSegment);
}

TEST_F(SpanTest, ARightPressDeletesAMiddlePointButNeverAnEndAndOpensNoMenu) {
  int menus = 0;
  QTimer watch;
  watch.setInterval(10);
  QObject::connect(&watch, &QTimer::timeout, [&] {
    if (auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget())) {
      ++menus;
      menu->close();
    }
  });
  watch.start();
  auto rightClick = [&](POINT at) {
    ::SendMessage(PaneHwnd(), WM_RBUTTONDOWN, MK_RBUTTON, MAKELPARAM(at.x, at.y));
    ::SendMessage(PaneHwnd(), WM_RBUTTONUP, 0, MAKELPARAM(at.x, at.y));
    Pump();
  };
  rightClick(At(0, 5000, 1.0f));
  rightClick(At(0, 35000, 1.0f));
  EXPECT_EQ(Points(0).size(), 3u);
  rightClick(At(0, 20000, 0.5f));
  ASSERT_EQ(Points(0).size(), 2u);
  EXPECT_EQ(Points(0)[0].position, 5000);
  EXPECT_EQ(Points(0)[1].position, 35000);
  watch.stop();
  EXPECT_EQ(menus, 0);
}

TEST_F(SpanTest, WithLinkingOnShapingASpanReshapesLinkedSpansOfMoreThanOnePoint) {
  for (LONG t = 0; t < 3; ++t) {
    ComPtr<ITrack> track;
    ASSERT_GE(doc_->GetMultiTrack()->GetTrack(t, track.ReleaseAndGetAddressOf()), 0);
    doc_->SetTrackGroupId(track.Get(), 7);
  }
  doc_->SetLinkTracks(1);
  const POINT middle = At(0, 20000, 0.5f);
  Drag(kHitSpanPoint, middle, POINT{middle.x, middle.y - 12});
  EXPECT_EQ(Points(1), Points(0));
  // A linked span of a single point keeps it.
  ASSERT_EQ(Points(2).size(), 1u);
  EXPECT_FLOAT_EQ(Points(2)[0].value, 0.25f);
  // Unlinked, another track's span is left alone.
  doc_->SetLinkTracks(0);
  const std::vector<EnvelopePoint> linked = Points(1);
  const POINT again = At(0, Points(0)[1].position, Points(0)[1].value);
  Drag(kHitSpanPoint, again, POINT{again.x, again.y + 20});
  EXPECT_EQ(Points(1), linked);
  EXPECT_NE(Points(0), linked);
}

TEST_F(SpanTest, EditModeTwoDrawsTheSpansAsInTheReference) {
  vs::ui::testing::CompareWithReference(Shot(view_->m_hWnd), QString::fromStdString(Dir() + "/view_edit_mode_spans.png"),
                                        "view_edit_mode_spans_actual.png", 0.01);
}

TEST_F(ViewWindowTest, GoToZeroCrossingAndMaximumPointMoveTheSelectionOfTheFocusedRow) {
  // A sine of 400 samples per cycle: zero at every 200th sample, peaks of one size at 100 + 200 k.
  AddTrack(1, 44100, 0.8);
  AddTrack(1, 44100, 0.8);
  Refresh();
  WaveEditTool* tool = doc_->GetEditTool();
  auto enabled = [&](UINT id) {
    struct Probe : CCmdUI {
      bool on = false;
      void Enable(BOOL value) override { on = value != FALSE; }
    } probe;
    probe.m_nID = id;
    probe.DoUpdate(view_, FALSE);
    return probe.on;
  };
  // Two rows: the searches need a single one.
  tool->SelectChannelRows(0, 1, 0);
  EXPECT_FALSE(enabled(ID_GO_TO_ZERO_CROSSING));
  EXPECT_FALSE(enabled(ID_GO_TO_MAXIMUM_POINT));
  tool->SelectChannelRows(1, 1, 0);
  tool->SetSelection(150, 150, 1);
  ASSERT_TRUE(enabled(ID_GO_TO_ZERO_CROSSING));
  view_->SendMessage(WM_COMMAND, ID_GO_TO_ZERO_CROSSING);
  int64_t s = 0, e = 0;
  tool->GetOrderedSelection(&s, &e);
  EXPECT_EQ(s, 200);
  EXPECT_EQ(e, 200);
  // A range snaps outward to the crossings around it.
  tool->SetSelection(1050, 1450, 1);
  view_->SendMessage(WM_COMMAND, ID_GO_TO_ZERO_CROSSING);
  tool->GetOrderedSelection(&s, &e);
  EXPECT_EQ(s, 1001);
  EXPECT_EQ(e, 1600);
  // The first of two equal peaks.
  tool->SetSelection(1000, 1400, 1);
  view_->SendMessage(WM_COMMAND, ID_GO_TO_MAXIMUM_POINT);
  tool->GetOrderedSelection(&s, &e);
  EXPECT_EQ(s, 1100);
  EXPECT_EQ(e, 1100);
  // The edit cursor mark stands on the pixel of the point.
  EXPECT_NEAR(static_cast<double>(view_->State().editCursor), 1100.0, std::max(view_->Geometry().GetZoom(), 1.0));
  // In an edit mode neither runs.
  view_->SetEditMode(2);
  EXPECT_FALSE(enabled(ID_GO_TO_MAXIMUM_POINT));
  view_->SetEditMode(0);
  Pump();
}
