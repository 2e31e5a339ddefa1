/*
 * Carries the multitrack view through creation, layout, scrolling, zooming and repainting. A
 * scroll or zoom request goes to a ViewNavigator built on the spot over the shared ViewState. Its
 * result is then copied to the scroll bars, and the panes that depend on it are invalidated, or
 * have their pixels moved by ApplyScroll. Geometry and navigator are made anew from the track
 * pane's client size, so layout has to come before any scroll or zoom computation. Invalidation
 * and immediate painting are separate steps: the range and selection repaints stop after
 * invalidating while deferredUpdate is set.
 */
#include "editor/view/multitrack_view.h"

#include <algorithm>

#include "editor/document/qn_multitrack_doc.h"
#include "editor/kit/controls_resource.h"
#include "editor/kit/document_template.h"
#include "editor/kit/pane_links.h"
#include "editor/kit/resource.h"
#include "editor/kit/skin_images.h"
#include "editor/viewmodel/small_panes.h"
#include "editor/view/properties_dialog.h"
#include "editor/view/selection_control.h"
#include "editor/view/video_preview_wnd.h"
#include "ui/controls.h"
#include "ui/drop_files.h"
#include "ui/framework/doc_template.h"
#include "ui/gdi.h"
#include "ui/paint.h"

// The template set up in InstallMultiTrackView makes the view through this run-time class. In the
// map below, a range with the same id at both ends is deliberate: ON_COMMAND_RANGE hands the id to
// its handler, which OnTogglePane and OnToggleEnvelopes take, while ON_COMMAND passes nothing.
IMPLEMENT_DYNCREATE(CQnMultiTrackView, CView)

BEGIN_MESSAGE_MAP(CQnMultiTrackView, CView)
ON_WM_CREATE()
ON_WM_SIZE()
ON_WM_HSCROLL()
ON_WM_VSCROLL()
ON_COMMAND(kCommandZoomIn, OnZoomIn)
ON_COMMAND(kCommandZoomOut, OnZoomOut)
ON_COMMAND(kCommandFitToWindow, OnFitToWindow)
ON_COMMAND(kCommandZoomInAmplitude, OnZoomInAmplitude)
ON_COMMAND(kCommandZoomOutAmplitude, OnZoomOutAmplitude)
ON_COMMAND(ID_GO_TO_ZERO_CROSSING, OnGoToZeroCrossing)
ON_COMMAND(ID_GO_TO_MAXIMUM_POINT, OnGoToMaximumPoint)
ON_UPDATE_COMMAND_UI(ID_GO_TO_ZERO_CROSSING, OnUpdateSampleSearch)
ON_UPDATE_COMMAND_UI(ID_GO_TO_MAXIMUM_POINT, OnUpdateSampleSearch)
ON_WM_TIMER()
ON_WM_DESTROY()
ON_WM_SETFOCUS()
ON_WM_KILLFOCUS()
ON_WM_KEYDOWN()
ON_WM_KEYUP()
ON_WM_CHAR()
ON_WM_MOUSEWHEEL()
ON_WM_CONTEXTMENU()
ON_MESSAGE(WM_DROPFILES, OnDropFiles)
ON_REGISTERED_MESSAGE(kMessageStopPlay, OnStopPlay)
ON_MESSAGE(kMessageSelectionChanged, OnSelectionChanged)
ON_COMMAND_RANGE(kOptionTimeRuler, kOptionTimeRuler, OnTogglePane)
ON_COMMAND_RANGE(kOptionMarkers, kOptionMarkers, OnTogglePane)
ON_COMMAND_RANGE(kOptionVideoTrack, kOptionSpectrum, OnTogglePane)
ON_COMMAND_RANGE(kOptionVolumeEnvelope, kOptionVolumeEnvelope, OnToggleEnvelopes)
ON_COMMAND_RANGE(kOptionPanLeftRight, kOptionPanFrontRear, OnToggleEnvelopes)
ON_COMMAND(kCommandProperties, OnProperties)
ON_COMMAND(kCommandDeleteMarker, OnDeleteMarker)
ON_COMMAND(kCommandEditMarker, OnEditMarker)
ON_COMMAND(kCommandGoToSelection, OnGoToSelection)
ON_COMMAND(kCommandPlayStop, OnPlayStop)
ON_COMMAND(kCommandRecord, OnRecord)
ON_COMMAND(kCommandPause, OnPause)
ON_COMMAND(kCommandLoop, OnLoop)
ON_COMMAND(kCommandRecordWhilePlaying, OnRecordWhilePlaying)
ON_COMMAND(kCommandGoToPlayStart, OnGoToPlayStart)
ON_COMMAND(kCommandReadAutomation, OnReadAutomation)
ON_COMMAND(kCommandWriteAutomation, OnWriteAutomation)
ON_COMMAND(kCommandRecordingTimer, OnRecordingTimer)
ON_COMMAND_RANGE(kCommandPreviousMarker, kCommandNextMarker, OnMarkerStep)
ON_COMMAND_RANGE(kCommandHandleExecute, kCommandHandleCancel, OnHandleEnd)
ON_COMMAND(kCommandHandlePreview, OnHandlePreview)
ON_COMMAND_RANGE(kCommandHandleReset, kCommandHandleReset, OnHandleShape)
ON_COMMAND_RANGE(kCommandHandleFadeIn, kCommandHandleLinear, OnHandleShape)
ON_UPDATE_COMMAND_UI_RANGE(kCommandZoomIn, kOptionTimeRuler, OnUpdateViewCommand)
ON_UPDATE_COMMAND_UI(kOptionMarkers, OnUpdateViewCommand)
ON_UPDATE_COMMAND_UI_RANGE(kOptionVideoTrack, kOptionSpectrum, OnUpdateViewCommand)
ON_UPDATE_COMMAND_UI(kCommandProperties, OnUpdateViewCommand)
ON_UPDATE_COMMAND_UI(kOptionVolumeEnvelope, OnUpdateViewCommand)
ON_UPDATE_COMMAND_UI_RANGE(kCommandDeleteMarker, kCommandGoToSelection, OnUpdateViewCommand)
ON_UPDATE_COMMAND_UI_RANGE(kCommandPlayStop, kCommandRecordingTimer, OnUpdateViewCommand)
ON_UPDATE_COMMAND_UI_RANGE(kOptionPanLeftRight, kOptionPanFrontRear, OnUpdateViewCommand)
ON_UPDATE_COMMAND_UI_RANGE(kCommandPreviousMarker, kCommandNextMarker, OnUpdateViewCommand)
ON_UPDATE_COMMAND_UI_RANGE(kCommandHandleExecute, kCommandHandleLinear, OnUpdateViewCommand)
ON_UPDATE_COMMAND_UI(ID_FILE_NEW, OnUpdateViewCommand)
ON_UPDATE_COMMAND_UI(ID_FILE_OPEN, OnUpdateViewCommand)
END_MESSAGE_MAP()

namespace {

// Negative sizes from a very small window become 0. The z-order is left alone, so the creation
// order from OnCreate stays in force.
void MoveChild(CWnd& wnd, const ViewRect& r) {
  if (!wnd.m_hWnd) return;
  SetWindowPos(wnd.m_hWnd, nullptr, r.left, r.top, std::max(r.Width(), 0), std::max(r.Height(), 0),
               SWP_NOZORDER | SWP_NOACTIVATE);
}

// Tolerates a null pointer and a pane without a window, so the repaint methods can run before
// OnCreate has made the panes.
void InvalidateWnd(CWnd* wnd, BOOL erase) {
  if (wnd && wnd->m_hWnd) wnd->Invalidate(erase);
}

}  // namespace

CQnMultiTrackView::CQnMultiTrackView() { source_.SetRuler(&timeRuler_); }

// The tool windows let go first, then the main frame hears that this view is gone. Without an
// application link or main frame both steps are skipped.
CQnMultiTrackView::~CQnMultiTrackView() {
  ReleaseToolWindows();
  DocumentAppLink* app = GetDocumentAppLink();
  if (MainFrameLink* frame = app ? app->GetMainFrame() : nullptr) frame->AnalysisViewGone(this);
}

void CQnMultiTrackView::ReleaseToolWindows() {
  DocumentAppLink* app = GetDocumentAppLink();
  MainFrameLink* main = app ? app->GetMainFrame() : nullptr;
  if (!main) return;
  const bool visible = main->IsMainWindowVisible() != FALSE;
  // The attached view is compared as its link base: with several base classes, the address of that
  // base can differ from the address of the whole object.
  MultiTrackViewLink* self = this;
  for (ViewToolWindow which : kViewToolWindows) {
    ToolWindowLink* tool = main->FindToolWindow(which);
    if (!tool || tool->GetAttachedView() != self) continue;
    // Detaching comes before the window check, so a tool window whose handle is already gone still
    // drops its pointer to this view.
    tool->AttachView(nullptr);
    HWND window = tool->GetToolWindowHandle();
    if (!window || !::IsWindow(window)) continue;
    // A busy view disables these two; without a view they must not stay disabled.
    if (which == ViewToolWindow::SelectionControl || which == ViewToolWindow::MarkerList) ::EnableWindow(window, TRUE);
    // The immediate repaint is skipped while the main window is hidden.
    if (visible) {
      ::InvalidateRect(window, nullptr, TRUE);
      ::UpdateWindow(window);
    }
  }
}

// Positions are passed on only while the transport is in use; an idle transport leaves the
// analysis window where it is.
void CQnMultiTrackView::FollowPlayPosition(int64_t position) {
  if (IsTransportIdle()) return;
  DocumentAppLink* app = GetDocumentAppLink();
  if (MainFrameLink* frame = app ? app->GetMainFrame() : nullptr) frame->AnalysisFollow(this, position);
}

CQnMultiTrackDoc* CQnMultiTrackView::Document() const { return dynamic_cast<CQnMultiTrackDoc*>(m_pDocument); }

// The document is set again on every call, so the source follows m_pDocument, including when that
// is null. This const method can do it because source_ is mutable.
const DocumentViewSource& CQnMultiTrackView::Source() const {
  source_.SetDocument(Document());
  return source_;
}

// A client rectangle starts at 0,0, so right and bottom are the width and height. Before the pane
// has a window the size is 0 by 0.
POINT CQnMultiTrackView::PaneSize() const {
  RECT r{};
  if (trackPane_.m_hWnd) ::GetClientRect(trackPane_.m_hWnd, &r);
  return POINT{r.right, r.bottom};
}

// The result holds the pane size of this moment; take a new one after a layout.
ViewGeometry CQnMultiTrackView::Geometry() const {
  const POINT size = PaneSize();
  return ViewGeometry(Source(), state_, size.x, size.y);
}

// The navigator works on state_ itself. After a call that changes it, the caller still has to
// write the scroll bars and invalidate the panes concerned.
ViewNavigator CQnMultiTrackView::Navigator() {
  const POINT size = PaneSize();
  return ViewNavigator(Source(), state_, size.x, size.y);
}

// RecalcLayout walks the ids from kPaneTrack to kPaneCorner through this switch, so a new pane
// needs a case here and an id inside that run. Unknown ids give null.
CWnd* CQnMultiTrackView::PaneWindow(UINT id) {
  switch (id) {
    case kPaneTrack: return &trackPane_;
    case kPaneVideo: return &videoStrip_;
    case kPaneTrackHeader: return &headerColumn_;
    case kPaneTimeRuler: return &timeRuler_;
    case kPaneTrackScale: return &scaleColumn_;
    case kPaneResizeBar: return &resizeBar_;
    case kPaneOverview: return &overview_;
    case kPaneAmplitudeZoom: return &amplitudeZoom_;
    case kPaneTimeZoom: return &timeZoom_;
    case kPaneVertScroll: return &vertBar_;
    case kPaneHorzScroll: return &horzBar_;
    case kPaneSizeGrip: return &sizeGrip_;
    case kPaneGroupBox: return &groupBox_;
    case kPaneRulerGap: return &rulerGap_;
    case kPaneCorner: return &corner_;
    default: return nullptr;
  }
}

int32_t CQnMultiTrackView::RulerHeight() const {
  RECT r{};
  if (timeRuler_.m_hWnd) ::GetClientRect(timeRuler_.m_hWnd, &r);
  return r.bottom;
}

// ---- creation and the frame ----

BOOL CQnMultiTrackView::PreCreateWindow(CREATESTRUCT& cs) {
  if (!CView::PreCreateWindow(cs)) return FALSE;
  // The sunken edge is removed because WindowProc reserves and paints a 1-pixel frame of its own.
  cs.dwExStyle &= ~WS_EX_CLIENTEDGE;
  // CS_DBLCLKS is what makes Windows deliver double clicks. The class has no background brush, so
  // Windows does not fill the client area by itself.
  cs.lpszClass = CWnd::RegisterClassOnce(CS_DBLCLKS, LoadCursor(nullptr, IDC_ARROW), nullptr, nullptr);
  return TRUE;
}

int CQnMultiTrackView::OnCreate(LPCREATESTRUCT cs) {
  if (CView::OnCreate(cs) == -1) return -1;
  const char* cls = CWnd::RegisterClassOnce(CS_DBLCLKS, LoadCursor(nullptr, IDC_ARROW), nullptr, nullptr);
  // The children start with an empty rectangle; RecalcLayout gives them their places.
  const RECT none{0, 0, 0, 0};
  const DWORD style = WS_CHILD | WS_VISIBLE;
  auto make = [&](CWnd& wnd, UINT id) { return wnd.CreateEx(0, cls, "", style, none, this, id) != FALSE; };
  // The Part's creation order, which is also the z-order the layout keeps.
  const bool made = make(headerColumn_, kPaneTrackHeader) && make(timeRuler_, kPaneTimeRuler) &&
                    make(scaleColumn_, kPaneTrackScale) && make(videoStrip_, kPaneVideo) &&
                    make(overview_, kPaneOverview) && make(resizeBar_, kPaneResizeBar) &&
                    make(groupBox_, kPaneGroupBox) && make(corner_, kPaneCorner) && make(rulerGap_, kPaneRulerGap) &&
                    make(amplitudeZoom_, kPaneAmplitudeZoom) &&
                    vertBar_.Create("SCROLLBAR", nullptr, style | SBS_VERT, none, this, kPaneVertScroll) &&
                    make(timeZoom_, kPaneTimeZoom) && horzBar_.Create(style, none, this, kPaneHorzScroll) &&
                    make(sizeGrip_, kPaneSizeGrip) && make(trackPane_, kPaneTrack);
  // The chain above stops at the first child that fails, and -1 makes Windows abandon the creation
  // of the view.
  if (!made) return -1;
  // From here on every pane window exists, so owners and hosts are connected only to a complete
  // set.
  overview_.SetOwner(this);
  groupBox_.SetOwner(this);
  rulerGap_.SetOwner(this);
  corner_.SetOwner(this);
  amplitudeZoom_.SetOwnerView(m_hWnd);
  timeZoom_.SetOwnerView(m_hWnd);
  trackPane_.BindToView(this);
  // The view owns the host object; the strip is handed a plain pointer to it.
  videoStripHost_ = MakeVideoStripHost(this);
  videoStrip_.SetHost(videoStripHost_.get());
  // The ruler, header and scale panes reach the view as their host.
  timeRuler_.Attach(this);
  headerColumn_.Attach(this);
  scaleColumn_.Attach(this);
  ::DragAcceptFiles(m_hWnd, state_.editMode == 0 ? TRUE : FALSE);
  return 0;
}

// Messages caught here never reach the message map. The non-client cases return without calling
// the base class, so the standard frame is neither measured nor drawn.
LRESULT CQnMultiTrackView::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_NCCALCSIZE: {
      // A 1-pixel frame on every side.
      if (auto* rect = reinterpret_cast<RECT*>(lParam)) {
        // When wParam is TRUE, lParam points to NCCALCSIZE_PARAMS, whose first member is this same
        // rectangle, so one cast serves both forms. A span of 0 to 100 becomes 1 to 99. A span of
        // 0 to 1 becomes 1 to 1: the max calls keep a tiny window empty instead of inverted.
        rect->left += 1;
        rect->top += 1;
        rect->right = std::max(rect->left, rect->right - 1);
        rect->bottom = std::max(rect->top, rect->bottom - 1);
      }
      return 0;
    }
    case WM_NCPAINT: PaintNonClient(); return 0;
    case kMessageCloseLabelEdit:
      if (DocumentAppLink* app = GetDocumentAppLink()) app->CloseInPlaceEdit();
      return 0;
    default: break;
  }
  return CView::WindowProc(message, wParam, lParam);
}

// Draws the frame that WM_NCCALCSIZE left free. A window DC counts from the window's own corner,
// so the rectangles start at 0,0 whatever the screen position. The dark sides come last and
// therefore own the bottom-left and top-right corner pixels.
void CQnMultiTrackView::PaintNonClient() {
  RECT window{};
  ::GetWindowRect(m_hWnd, &window);
  const int w = window.right - window.left, h = window.bottom - window.top;
  if (w <= 0 || h <= 0) return;
  HDC dc = GetWindowDC(m_hWnd);
  if (!dc) return;
  const COLORREF light = GetSkinColor(11), dark = GetSkinColor(15);
  FillSolid(dc, ViewRect{0, 0, w, 1}, light);
  FillSolid(dc, ViewRect{0, 0, 1, h}, light);
  FillSolid(dc, ViewRect{0, h - 1, w, h}, dark);
  FillSolid(dc, ViewRect{w - 1, 0, w, h}, dark);
  ReleaseDC(m_hWnd, dc);
}

BOOL CQnMultiTrackView::OnCmdMsg(UINT id, int code, void* extra, AFX_CMDHANDLERINFO* handlerInfo) {
  // The track pane sees every command first.
  if (trackPane_.m_hWnd && trackPane_.OnCmdMsg(id, code, extra, handlerInfo)) return TRUE;
  // The strip comes second. A command that either pane handles does not reach the view's own map.
  if (videoStrip_.m_hWnd && videoStrip_.OnCmdMsg(id, code, extra, handlerInfo)) return TRUE;
  return CView::OnCmdMsg(id, code, extra, handlerInfo);
}

// ---- layout ----

void CQnMultiTrackView::RecalcLayout() {
  // A layout can be asked for before the window exists; there is nothing to place then.
  if (!m_hWnd) return;
  RECT client{};
  ::GetClientRect(m_hWnd, &client);
  const DocumentViewSource& source = Source();
  // The leading :: picks the free function, which only computes the rectangles; without it the
  // name would mean this method.
  const PaneLayout layout = ::RecalcLayout(client.right, client.bottom, source.Option(kOptionTimeRuler),
                                           source.Option(kOptionTrackHeader), source.Option(kOptionVideoTrack),
                                           source.SkinImage(kImageViewTopLeft), source.SkinImage(kImageViewRuler2),
                                           source.SkinImage(kImageNaviBackground));
  for (UINT id = kPaneTrack; id <= kPaneCorner; ++id) {
    if (CWnd* wnd = PaneWindow(id)) MoveChild(*wnd, layout.Pane(static_cast<int>(id)));
  }
  // The pane is bound again and the ruler's ticks are renewed after the moves, since both have to
  // fit the new sizes.
  trackPane_.BindToView(this);
  RetickRuler();
}

// The layout has to come first: the clamping measures the track pane's new client size.
void CQnMultiTrackView::OnSize(UINT, int, int) {
  RecalcLayout();
  ClampScrollToLength();
}

// Runs once the document is attached. The order is layout, zoom, scroll, selection: the zoom needs
// the pane's width, and the last call writes both scroll bars, which ZoomToFit does not do itself.
void CQnMultiTrackView::OnInitialUpdate() {
  CView::OnInitialUpdate();
  RecalcLayout();
  // A raw zoom of -1 selects mode 0, the mode the document's own ZoomToFit request uses; any other
  // stored zoom passes -1.
  ZoomToFit(state_.rawZoom == -1 ? 0 : -1, false);
  EnsureVisible(0);
  if (CQnMultiTrackDoc* document = Document()) {
    if (WaveEditTool* tool = document->GetEditTool()) {
      tool->SetAllRows(TRUE);
      tool->SelectChannelRows(0, -1, 0);
      tool->SetSelection(0, 0, 0);
    }
  }
  ClampScrollToLength();
}

// ---- repaints ----

void CQnMultiTrackView::RetickRuler() {
  if (timeRuler_.m_hWnd) timeRuler_.SetUnit(0, 0);
}

// Header, scale and overview are left out. A caller that changes those invalidates them itself, as
// OnFitToWindow does for the overview.
void CQnMultiTrackView::InvalidateAllPanes() {
  RetickRuler();
  InvalidateWnd(&timeRuler_, TRUE);
  InvalidateWnd(&videoStrip_, TRUE);
  InvalidateWnd(&trackPane_, FALSE);
  if (DocumentAppLink* app = GetDocumentAppLink()) app->RefreshMarkerList(-1);
}

void CQnMultiTrackView::RefreshRuler() {
  if (!timeRuler_.m_hWnd) return;
  // UpdateWindow paints before it returns, so the flag is off for just this one paint of the ruler
  // and must be set back afterwards.
  state_.rulerCursorMarkAllowed = false;
  timeRuler_.UpdateWindow();
  state_.rulerCursorMarkAllowed = true;
}

// Invalidates the changed area in the pane and the matching columns of the ruler, then paints at
// once unless updates are deferred.
void CQnMultiTrackView::InvalidateRange(int64_t start, int64_t end, int firstRow, int lastRow) {
  if (!trackPane_.m_hWnd) return;
  const ViewGeometry::Repaint repaint = Geometry().InvalidateRange(start, end, firstRow, lastRow);
  const RECT pane = ToRect(repaint.pane);
  if (!repaint.pane.Empty()) ::InvalidateRect(trackPane_.m_hWnd, &pane, TRUE);
  RECT ruler{};
  ::GetClientRect(timeRuler_.m_hWnd, &ruler);
  // The top and bottom pixel lines of the ruler stay out of the repaint. An empty or reversed
  // column span is dropped by the next test.
  ruler = RECT{repaint.rulerLeft, 1, repaint.rulerRight, ruler.bottom - 1};
  if (ruler.right > ruler.left) ::InvalidateRect(timeRuler_.m_hWnd, &ruler, TRUE);
  // While updates are deferred the areas stay invalid and are painted later, so several changes
  // can share one paint.
  if (state_.deferredUpdate) return;
  RefreshRuler();
  trackPane_.UpdateWindow();
  overview_.Refresh();
}

// Works like InvalidateRange for the selection of a track, but marks the whole ruler instead of a
// span of columns.
void CQnMultiTrackView::InvalidateSelection(int track) {
  if (!trackPane_.m_hWnd) return;
  const ViewGeometry::Repaint repaint = Geometry().InvalidateSelection(track);
  const RECT pane = ToRect(repaint.pane);
  if (!repaint.pane.Empty()) ::InvalidateRect(trackPane_.m_hWnd, &pane, TRUE);
  InvalidateWnd(&timeRuler_, TRUE);
  if (state_.deferredUpdate) return;
  trackPane_.UpdateWindow();
  RefreshRuler();
  overview_.Refresh();
}

// The link names the rows first and InvalidateRange the samples first. All four are integers, so a
// swapped call would still compile.
void CQnMultiTrackView::InvalidateSelectionArea(int firstRow, int lastRow, int64_t firstSample, int64_t lastSample) {
  InvalidateRange(firstSample, lastSample, firstRow, lastRow);
}

void CQnMultiTrackView::RepaintTrackPanes() {
  InvalidateWnd(&trackPane_, FALSE);
  InvalidateWnd(&headerColumn_, FALSE);
  InvalidateWnd(&scaleColumn_, FALSE);
}

void CQnMultiTrackView::RepaintTrackRows(LONG track) {
  if (!trackPane_.m_hWnd) return;
  const RECT r = ToRect(Geometry().GetVisibleTrackRect(static_cast<int>(track)));
  ::InvalidateRect(trackPane_.m_hWnd, &r, FALSE);
}

void CQnMultiTrackView::RefreshAll() {
  // Under this flag InvalidateRange and InvalidateSelection only mark areas. It has to be cleared
  // again before returning, or later changes would no longer be painted at once.
  state_.deferredUpdate = true;
  UpdateHorzScrollBar();
  UpdateVertScrollBar();
  UpdateZoomStatus();
  state_.deferredUpdate = false;
  UpdateWindow();
  trackPane_.RedrawCursor();
  if (DocumentAppLink* app = GetDocumentAppLink()) app->RefreshMarkerList(-1);
}

void CQnMultiTrackView::FreezeDisplay(BOOL freeze) {
  if (trackPane_.m_hWnd) trackPane_.RebuildBackBuffer(freeze);
  videoStrip_.RenderFrames(freeze);
}

void CQnMultiTrackView::OverviewRefresh() { overview_.Refresh(); }

// Inverts the play cursor directly on the screen, outside WM_PAINT. Callers use it in pairs: one
// call takes the drawn cursor away, a second one puts it back.
void CQnMultiTrackView::InvertOverlayOnScreen() {
  if (!trackPane_.m_hWnd) return;
  RECT client{};
  ::GetClientRect(trackPane_.m_hWnd, &client);
  HDC dc = ::GetDC(trackPane_.m_hWnd);
  trackPane_.InvertOverlay(dc, ViewRect{client.left, client.top, client.right, client.bottom});
  ::ReleaseDC(trackPane_.m_hWnd, dc);
}

// The old cursor must be inverted away while the overlay still holds the old rows; after
// RebuildRows it would be inverted over different rows and leave traces. A negative drawnPosition
// means nothing is on the screen.
void CQnMultiTrackView::PlayCursorRebuildRows() {
  PlayCursorOverlay& overlay = trackPane_.Overlay();
  if (overlay.shown && overlay.drawnPosition >= 0 && !overlay.Rows().empty()) InvertOverlayOnScreen();
  bool erase = false;
  overlay.RebuildRows(Source().Selection(), &erase);
  if (overlay.shown && overlay.drawnPosition >= 0) InvertOverlayOnScreen();
}

// ---- scroll bars and scrolling ----

void CQnMultiTrackView::WriteHorzBar() {
  if (!horzBar_.m_hWnd) return;
  const ViewScrollInfo& bar = state_.horizontal;
  ScrollInfo64 info{};
  info.cbSize = sizeof(info);
  // SIF_DISABLENOSCROLL keeps the bar in place, disabled, when there is nothing to scroll; without
  // it Windows may hide the bar.
  info.fMask = SIF_RANGE | SIF_PAGE | SIF_POS | SIF_DISABLENOSCROLL;
  info.nMin = bar.minimum;
  info.nMax = bar.maximum;
  // The page field is a 32-bit UINT while the state is 64-bit. A page of 5,000,000,000 is written
  // as 2,147,483,647, and a negative one as 0.
  info.nPage = static_cast<UINT>(std::clamp<int64_t>(bar.page, 0, INT32_MAX));
  info.nPos = bar.position;
  horzBar_.SetInfo64(info, TRUE);
  horzBar_.EnableArrows(bar.arrowsEnabled ? ESB_ENABLE_BOTH : ESB_DISABLE_BOTH);
}

void CQnMultiTrackView::WriteVertBar() {
  if (!vertBar_.m_hWnd) return;
  const ViewScrollInfo& bar = state_.vertical;
  // The vertical bar is a standard control with 32-bit fields, so the 64-bit state is narrowed
  // here.
  SCROLLINFO info{};
  info.cbSize = sizeof(info);
  info.fMask = SIF_RANGE | SIF_PAGE | SIF_POS | SIF_DISABLENOSCROLL;
  info.nMin = static_cast<int>(bar.minimum);
  info.nMax = static_cast<int>(bar.maximum);
  info.nPage = static_cast<UINT>(bar.page);
  info.nPos = static_cast<int>(bar.position);
  ::SetScrollInfo(vertBar_.m_hWnd, SB_CTL, &info, TRUE);
  ::EnableScrollBar(vertBar_.m_hWnd, SB_CTL, bar.arrowsEnabled ? ESB_ENABLE_BOTH : ESB_DISABLE_BOTH);
}

// The navigator recomputes the state first, the bar is written from it, and then the panes that
// share the time axis are invalidated.
void CQnMultiTrackView::UpdateHorzScrollBar() {
  Navigator().UpdateHorzScrollBar();
  WriteHorzBar();
  InvalidateWnd(&timeRuler_, TRUE);
  InvalidateWnd(&videoStrip_, TRUE);
  InvalidateWnd(&trackPane_, FALSE);
  InvalidateWnd(&overview_, FALSE);
}

// The vertical counterpart: header, scale and track pane share the rows, while ruler, video strip
// and overview are untouched.
void CQnMultiTrackView::UpdateVertScrollBar() {
  Navigator().UpdateVertScrollBar();
  WriteVertBar();
  InvalidateWnd(&headerColumn_, FALSE);
  InvalidateWnd(&scaleColumn_, FALSE);
  InvalidateWnd(&trackPane_, FALSE);
}

void CQnMultiTrackView::UpdateScrollBars(BOOL horizontal, BOOL vertical) {
  if (horizontal) UpdateHorzScrollBar();
  if (vertical) UpdateVertScrollBar();
}

// Both axes may have moved, so both bars are written and the panes of both axes are invalidated.
void CQnMultiTrackView::ClampScrollToLength() {
  Navigator().ClampScrollToLength();
  WriteHorzBar();
  WriteVertBar();
  InvalidateWnd(&timeRuler_, TRUE);
  InvalidateWnd(&videoStrip_, TRUE);
  InvalidateWnd(&trackPane_, FALSE);
  InvalidateWnd(&overview_, FALSE);
  InvalidateWnd(&headerColumn_, FALSE);
  InvalidateWnd(&scaleColumn_, FALSE);
}

// With computeOnly the video strip and the status text stay as they are. The scroll bars are
// written in neither case; that is left to the caller.
void CQnMultiTrackView::ZoomToFit(int mode, bool computeOnly) {
  const int64_t before = state_.rawZoom;
  Navigator().ZoomToFit(mode, computeOnly);
  if (!computeOnly) videoStrip_.UpdateLayout();
  // The geometry is taken after the navigator has run, so it sees the new zoom. Without any row
  // width the status text is not updated.
  if (Geometry().GetTrackRowsRect(-1).Width() > 0 && !computeOnly) UpdateZoomStatus();
  (void)before;
}

// Puts an already computed scroll on the screen. The navigator has changed state_ before this
// runs, so geometry taken here describes the new position.
void CQnMultiTrackView::ApplyScroll(const ScrollStep& step) {
  if (!step.scrolled) return;
  // The flag is read once, so the inversion before the move and the one after it happen together
  // or not at all; a single one would leave the cursor wrongly drawn.
  const bool overlay = trackPane_.Overlay().shown;
  if (overlay) InvertOverlayOnScreen();
  bool rulerMoved = false;
  if (step.movePixels) {
    const ViewGeometry g = Geometry();
    const ViewRect area = g.GetTrackRowsRect(-1), visible = g.GetVisibleRowsRect();
    // Takes the full width of the rows but only their visible height, so pixels outside the rows
    // do not move.
    const RECT rows{area.left, visible.top, area.right, visible.bottom};
    // The edit cursor's line is hidden while pixels move and shown again afterwards; otherwise the
    // copied pixels would carry it along.
    trackPane_.UpdateCursor(FALSE);
    // The same rectangle limits source and target. With no flags and no update region,
    // ScrollWindowEx does not invalidate what it uncovers, so the strip is invalidated by hand
    // below.
    ScrollWindowEx(trackPane_.m_hWnd, step.h, 0, &rows, &rows, nullptr, nullptr, 0);
    RECT strip{};
    if (videoStrip_.m_hWnd) {
      ::GetClientRect(videoStrip_.m_hWnd, &strip);
      videoStrip_.ScrollStrip(step.h, 0, &strip, &strip);
    }
    trackPane_.UpdateCursor(TRUE);
    const RECT uncovered = ToRect(step.uncovered);
    ::InvalidateRect(trackPane_.m_hWnd, &uncovered, FALSE);
    // The ruler shares the pane's columns: it moves its pixels too and paints the same strip.
    rulerMoved = timeRuler_.m_hWnd && timeRuler_.ScrollTicks(step.h, uncovered.left, uncovered.right);
    // The top bars' frame edges stand still at both ends of the moved area. An edge inside the
    // uncovered strip is left to the strip's paint, which comes after and covers it.
    const RECT edges[] = {{rows.left, rows.top, rows.left + 1, rows.bottom},
                          {rows.right - 2, rows.top, rows.right + 1, rows.bottom}};
    for (const RECT& edge : edges) {
      // If the strip lies at the right end, the right edge falls inside it and is skipped, while
      // the left edge is painted straight away.
      if (edge.left >= uncovered.left && edge.right <= uncovered.right) continue;
      trackPane_.PaintBuffered(edge);
    }
    if (videoStrip_.m_hWnd) {
      // The strip is one pixel wider than the move. In a strip 800 wide, a step of 30 uncovers 0
      // to 31 and a step of -30 uncovers 769 to 800.
      RECT videoUncovered = step.h > 0 ? RECT{strip.left, strip.top, strip.left + step.h + 1, strip.bottom}
                                       : RECT{strip.right + step.h - 1, strip.top, strip.right, strip.bottom};
      ::InvalidateRect(videoStrip_.m_hWnd, &videoUncovered, TRUE);
    }
  } else {
    // No pixels are moved here, so rulerMoved stays false and the whole ruler is invalidated at
    // the end.
    const RECT repaint = ToRect(step.repaint);
    ::InvalidateRect(trackPane_.m_hWnd, &repaint, FALSE);
    InvalidateWnd(&videoStrip_, TRUE);
  }
  if (overlay) InvertOverlayOnScreen();
  WriteHorzBar();
  RetickRuler();
  // A ruler that moved its own pixels must not be invalidated whole, or the saving would be lost.
  if (!rulerMoved) InvalidateWnd(&timeRuler_, FALSE);
}

// The uncovered areas are left to the next WM_PAINT; unlike OnHScroll, this does not update the
// ruler at once or refresh the overview.
void CQnMultiTrackView::ScrollToPixel(int64_t position) {
  ApplyScroll(Navigator().ScrollToPixel(position));
}

void CQnMultiTrackView::OnHScroll(UINT code, UINT, HWND) {
  // An open label edit is closed before the picture moves beneath it.
  if (DocumentAppLink* app = GetDocumentAppLink()) {
    if (app->IsInPlaceEditOpen()) app->CloseInPlaceEdit();
  }
  ScrollInfo64 info{};
  info.cbSize = sizeof(info);
  // The position that comes with WM_HSCROLL has only 16 bits, so the thumb position is read from
  // the bar in full width.
  horzBar_.GetInfo64(&info, SIF_TRACKPOS);
  const ScrollStep step = Navigator().HorzScroll(static_cast<int>(code), info.nTrackPos);
  if (!step.scrolled) return;
  // The edges painted at once and the strip painted with the ruler read the same tracks.
  const DocumentViewSource::PeakReaderHold held(source_);
  ApplyScroll(step);
  // Painted at once, while the hold is still in scope, so the ruler keeps pace with a dragged
  // thumb.
  RefreshRuler();
  overview_.Refresh();
}

void CQnMultiTrackView::OnVScroll(UINT code, UINT, HWND) {
  if (DocumentAppLink* app = GetDocumentAppLink()) {
    if (app->IsInPlaceEditOpen()) app->CloseInPlaceEdit();
  }
  SCROLLINFO info{};
  info.cbSize = sizeof(info);
  // Only the track position is wanted, since the message itself carries just 16 bits of it.
  info.fMask = SIF_TRACKPOS;
  ::GetScrollInfo(vertBar_.m_hWnd, SB_CTL, &info);
  // No pixels are moved for vertical scrolling: the three panes that show rows are repainted
  // whole.
  if (!Navigator().VertScroll(static_cast<int>(code), info.nTrackPos)) return;
  WriteVertBar();
  InvalidateWnd(&trackPane_, FALSE);
  InvalidateWnd(&headerColumn_, FALSE);
  InvalidateWnd(&scaleColumn_, FALSE);
}

// Scrolls only if the navigator finds it necessary, then brings the play cursor into line with the
// stored play position.
void CQnMultiTrackView::EnsureVisible(int64_t position) {
  const ScrollStep step = Navigator().EnsureVisible(position);
  if (step.scrolled) {
    const DocumentViewSource::PeakReaderHold held(source_);
    ApplyScroll(step);
    RefreshRuler();
    overview_.Refresh();
  }
  PlayCursorOverlay& overlay = trackPane_.Overlay();
  if (overlay.shown && state_.playPosition >= 0) {
    const ViewGeometry g = Geometry();
    // The cursor is redrawn only when it lands in another pixel column, so smaller moves cause no
    // flicker. The order is fixed: invert the old one away, store the new position, invert again
    // to draw it.
    if (PlayCursorOverlay::Column(g, state_.playPosition) != PlayCursorOverlay::Column(g, overlay.drawnPosition)) {
      if (overlay.drawnPosition >= 0) InvertOverlayOnScreen();
      overlay.drawnPosition = state_.playPosition;
      InvertOverlayOnScreen();
    }
  }
}

void CQnMultiTrackView::ScrollToPosition(int64_t position) {
  // Positions before the start count as 0.
  ScrollToPixel(Geometry().SamplesToPixelsByTime(std::max<int64_t>(position, 0)));
}

void CQnMultiTrackView::ScrollToRightEnd() {
  // Uses the scroll bar's own command for its far end; the track position has no part in it, so 0
  // is passed.
  ApplyScroll(Navigator().HorzScroll(kScrollBottom, 0));
}

void CQnMultiTrackView::ScrollToLastRow() {
  // Sets the row directly, without the navigator. A negative maximum gives row 0.
  state_.vertical.position = std::max<int64_t>(state_.vertical.maximum, 0);
  WriteVertBar();
  RepaintTrackPanes();
}

// ---- zoom ----

void CQnMultiTrackView::AfterZoomStep() {
  // Shared ending of the zoom steps. The time axis has changed, so the strip is laid out anew
  // before it is invalidated; the vertical bar is not affected.
  videoStrip_.UpdateLayout();
  WriteHorzBar();
  InvalidateWnd(&timeRuler_, TRUE);
  InvalidateWnd(&videoStrip_, TRUE);
  InvalidateWnd(&trackPane_, FALSE);
  InvalidateWnd(&overview_, FALSE);
  UpdateZoomStatus();
}

void CQnMultiTrackView::OnZoomIn() {
  // If the navigator reports no change, nothing is repainted; OnZoomOut follows the same rule.
  if (Navigator().ZoomIn()) AfterZoomStep();
}

void CQnMultiTrackView::OnZoomOut() {
  if (Navigator().ZoomOut()) AfterZoomStep();
}

// Both bars are written, unlike after a zoom step, and the view is updated before returning.
void CQnMultiTrackView::OnFitToWindow() {
  Navigator().FitToWindow();
  videoStrip_.UpdateLayout();
  WriteHorzBar();
  WriteVertBar();
  InvalidateAllPanes();
  InvalidateWnd(&overview_, FALSE);
  UpdateZoomStatus();
  UpdateWindow();
}

void CQnMultiTrackView::ZoomAmplitude(bool in) {
  // A negative value means the key is down. With Ctrl neither the vertical bar nor the header is
  // refreshed, only the scale and the tracks.
  const bool ctrl = GetKeyState(VK_CONTROL) < 0;
  Navigator().ZoomAmplitude(in, ctrl);
  if (ctrl) {
    InvalidateWnd(&scaleColumn_, FALSE);
    InvalidateWnd(&trackPane_, FALSE);
    return;
  }
  WriteVertBar();
  InvalidateWnd(&headerColumn_, FALSE);
  InvalidateWnd(&scaleColumn_, FALSE);
  InvalidateWnd(&trackPane_, FALSE);
}

void CQnMultiTrackView::OnZoomInAmplitude() { ZoomAmplitude(true); }

void CQnMultiTrackView::OnZoomOutAmplitude() { ZoomAmplitude(false); }

// A nonzero zoom is only stored; nothing is repainted and no bar is written here.
void CQnMultiTrackView::SetRawZoom32(int32_t zoom) {
  state_.rawZoom = zoom;
  if (zoom == 0) ZoomToFit(0, false);
}

void CQnMultiTrackView::SetAmplitudeZoomValue(int zoom) {
  // A 0 is not stored, so the amplitude zoom keeps whatever the fit leaves in it.
  if (zoom == 0) {
    ZoomToFit(0, false);
    return;
  }
  state_.amplitudeZoom = zoom;
}

// ---- status texts and the rest of the link ----

void CQnMultiTrackView::SetStatusText(int pane, const std::string& text) {
  // The text is kept for panes 0 to 2 even when no status bar exists, so StatusText can still
  // return it.
  if (pane >= 0 && pane < 3) statusTexts_[pane] = text;
  // The status bar is a child of the view's parent, not of the view.
  HWND parent = m_hWnd ? ::GetParent(m_hWnd) : nullptr;
  if (!parent) return;
  if (HWND bar = ::GetDlgItem(parent, kChildStatusBarId)) {
    ::SendMessage(bar, SB_SETTEXT, static_cast<WPARAM>(pane), reinterpret_cast<LPARAM>(text.c_str()));
  }
}

std::string CQnMultiTrackView::StatusText(int pane) const { return pane >= 0 && pane < 3 ? statusTexts_[pane] : std::string(); }

// The zoom text in pane 2 needs no document; the format text in pane 1 does, and keeps its old
// content without one.
void CQnMultiTrackView::UpdateZoomStatus() {
  const ViewGeometry g = Geometry();
  SetStatusText(2, ZoomStatusText(g));
  CQnMultiTrackDoc* document = Document();
  if (!document) return;
  DocumentAppLink* app = GetDocumentAppLink();
  EditHost* host = app ? app->GetEditHost() : nullptr;
  // Channel mode 1 gives the multichannel word, every other mode the stereo word.
  const UINT word = document->GetChannelMode() == 1 ? kStringMultichannel : kStringStereo;
  SetStatusText(1, FormatStatusText(document->GetSampleRate(), document->GetBitsPerSample(),
                                    host ? host->LoadText(word) : std::string()));
}

int64_t CQnMultiTrackView::GetSelectionEndPosition() {
  CQnMultiTrackDoc* document = Document();
  WaveEditTool* tool = document ? document->GetEditTool() : nullptr;
  // -1 stands for no document or no edit tool; a real end position comes from the selection.
  if (!tool) return -1;
  int64_t start = 0, end = 0;
  tool->GetSelection(&start, &end);
  return end;
}

void CQnMultiTrackView::TimeCounterSetUnitAndRate(DWORD unit, double framesPerSecond) {
  if (!timeRuler_.m_hWnd) return;
  timeRuler_.SetUnit(unit, framesPerSecond);
  timeRuler_.Invalidate(FALSE);
}

void CQnMultiTrackView::TrackValueColumnSetFormat(DWORD unit, int signedMode) {
  if (!scaleColumn_.m_hWnd) return;
  scaleColumn_.SetDisplayMode(unit, signedMode);
  scaleColumn_.Invalidate(FALSE);
}

// Posted, not sent: the key is handled after the caller has returned to the message loop.
void CQnMultiTrackView::PostKey(UINT key) {
  if (m_hWnd) PostMessage(WM_KEYDOWN, key, 0);
}

// Refreshes the selection windows later, through OnSelectionChanged, instead of inside the
// caller's change.
void CQnMultiTrackView::PostSelectionRefresh() {
  if (m_hWnd) ::PostMessage(m_hWnd, kMessageSelectionChanged, 0, 0);
}

LRESULT CQnMultiTrackView::OnSelectionChanged(WPARAM, LPARAM) {
  // The document is looked up when the message arrives, since it may have changed after the
  // posting.
  if (WaveEditTool* tool = Document() ? Document()->GetEditTool() : nullptr) tool->RefreshSelectionWindows();
  return 0;
}

// Sent, unlike PostKey, so the command has finished when this returns.
void CQnMultiTrackView::SendCommand(UINT id) {
  if (m_hWnd) SendMessage(WM_COMMAND, id, 0);
}

void InstallMultiTrackView() {
  InstallViewToolWindows();
  InstallVideoPreview();
  // Only a maker is stored here; the template itself is built when the maker is called with a
  // frame class.
  SetDocumentTemplateMaker([](const CRuntimeClass* frameClass) {
    return std::make_unique<CMultiDocTemplate>(IDR_MULTITRACK, RUNTIME_CLASS(CQnMultiTrackDoc), frameClass,
                                               RUNTIME_CLASS(CQnMultiTrackView));
  });
}

// The dialog is modal, so this returns only after it has been closed.
void CQnMultiTrackView::RunTrackPropertiesDialog(int track) {
  TrackPropertiesDialog dialog(this);
  dialog.SetView(this, track);
  dialog.DoModal();
}
