// The multitrack document's view: it creates and places its fifteen panes, owns the state they
// share (zooms, scroll origin, first visible row, edit cursor, play position), keeps both scroll
// bars, handles the zoom commands, and is the document's view link.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "editor/document/document_links.h"
#include "editor/kit/pane_host.h"
#include "editor/kit/scroll_bar64.h"
#include "editor/kit/zoom_button.h"
#include "editor/document/handle_mode.h"
#include "editor/view/document_view_source.h"
#include "editor/viewmodel/view_command_rules.h"
#include "editor/viewmodel/view_navigator.h"
#include "editor/view/small_pane_windows.h"
#include "editor/view/time_ruler.h"
#include "editor/view/track_header_pane.h"
#include "editor/view/track_pane.h"
#include "editor/view/track_scale_pane.h"
#include "editor/view/video_track_strip.h"
#include "ui/framework/view.h"

class CQnMultiTrackDoc;
class ControllerHost;
class MixerHost;
class WaveEditTool;

// Control ids of the panes.
inline constexpr UINT kPaneTrack = 101;
inline constexpr UINT kPaneVideo = 102;
inline constexpr UINT kPaneTrackHeader = 103;
inline constexpr UINT kPaneTimeRuler = 104;
inline constexpr UINT kPaneTrackScale = 105;
inline constexpr UINT kPaneResizeBar = 106;
inline constexpr UINT kPaneOverview = 107;
inline constexpr UINT kPaneAmplitudeZoom = 108;
inline constexpr UINT kPaneTimeZoom = 109;
inline constexpr UINT kPaneVertScroll = 110;
inline constexpr UINT kPaneHorzScroll = 111;
inline constexpr UINT kPaneSizeGrip = 112;
inline constexpr UINT kPaneGroupBox = 113;
inline constexpr UINT kPaneRulerGap = 114;
inline constexpr UINT kPaneCorner = 115;

// The play display's timer: the view follows the Controller's position at this period.
inline constexpr UINT_PTR kPlayDisplayTimer = 450;
inline constexpr UINT kPlayDisplayMs = 66;

// Posted by the marker label editor when it closes itself: the application then lets it go.
inline constexpr UINT kMessageCloseLabelEdit = WM_APP + 0x145;
// Posted by PostSelectionRefresh.
inline constexpr UINT kMessageSelectionChanged = WM_APP + 0x146;

inline constexpr UINT kCommandZoomIn = 1005;
inline constexpr UINT kCommandZoomInAmplitude = 1006;
inline constexpr UINT kCommandZoomOut = 1007;
inline constexpr UINT kCommandZoomOutAmplitude = 1008;
inline constexpr UINT kCommandFitToWindow = 1009;
inline constexpr UINT kCommandProperties = 1021;
inline constexpr UINT kCommandGoToSelection = 1038;
inline constexpr UINT kCommandPlayStop = 1049;
inline constexpr UINT kCommandRecord = 1050;
inline constexpr UINT kCommandPause = 1051;
inline constexpr UINT kCommandLoop = 1052;
inline constexpr UINT kCommandRecordWhilePlaying = 1053;
inline constexpr UINT kCommandGoToPlayStart = 1055;
inline constexpr UINT kCommandReadAutomation = 1056;
inline constexpr UINT kCommandWriteAutomation = 1057;
inline constexpr UINT kCommandRecordingTimer = 1058;
inline constexpr UINT kCommandPreviousMarker = 1120;
inline constexpr UINT kCommandNextMarker = 1121;
inline constexpr UINT kStringGoToSelection = 20367;

// "QnTracksStopPlay": stops playback; a negative wParam is reported.
extern const UINT kMessageStopPlay;

class CQnMultiTrackView : public CView, public MultiTrackViewLink, public PaneHost {
  DECLARE_DYNCREATE(CQnMultiTrackView)
 public:
  CQnMultiTrackView();
  ~CQnMultiTrackView() override;

  CQnMultiTrackDoc* Document() const;
  ViewState& State() { return state_; }
  const ViewState& State() const { return state_; }
  const DocumentViewSource& Source() const;
  // The geometry and the navigator over the track pane's client size.
  ViewGeometry Geometry() const;
  ViewNavigator Navigator();
  TrackPane& Pane() { return trackPane_; }
  OverviewPane& Overview() { return overview_; }
  VideoTrackStrip& VideoStrip() { return videoStrip_; }
  CScrollBar64& HorzBar() { return horzBar_; }
  HWND VertBar() const { return vertBar_.m_hWnd; }
  CWnd* PaneWindow(UINT id);
  // The time ruler's client height (0 without one).
  int32_t RulerHeight() const;
  // Delete Point (all false) or Delete All Points of the envelope under a point of the track pane.
  void DeleteEnvelopePointsAt(POINT point, bool all);

  // ---- the framework ----
  void OnDraw(CDC*) override {}
  void OnInitialUpdate() override;
  // The activated view becomes the analysis window's.
  void OnActivateView(BOOL activate, CView* activated, CView* deactivated) override;
  BOOL PreCreateWindow(CREATESTRUCT& cs) override;
  BOOL OnCmdMsg(UINT id, int code, void* extra, AFX_CMDHANDLERINFO* handlerInfo) override;
  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

  // ---- layout, repaints and scrolling ----
  void RecalcLayout() override;
  void InvalidateAllPanes();
  // The changed span of rows [first, last] (-1 the last) in the ruler and the track pane.
  void InvalidateRange(int64_t start, int64_t end, int firstRow, int lastRow);
  void InvalidateSelection(int track);
  void UpdateHorzScrollBar();
  void UpdateVertScrollBar() override;
  void ClampScrollToLength();
  // Moves the panes' pixels by the scroll, or repaints them whole.
  void ScrollToPixel(int64_t position);
  void ZoomToFit(int mode, bool computeOnly);

  // ---- the project file's accessors: 0 read from a file asks for Fit ----
  int32_t GetRawZoom32() const { return static_cast<int32_t>(state_.rawZoom); }
  void SetRawZoom32(int32_t zoom);
  int GetAmplitudeZoomValue() const { return state_.amplitudeZoom; }
  void SetAmplitudeZoomValue(int zoom);

  // ---- the status bar ----
  void SetStatusText(int pane, const std::string& text);
  std::string StatusText(int pane) const;

  // ---- the document's view link ----
  int GetEditMode() override { return state_.editMode; }
  void SetEditMode(int mode) { state_.editMode = mode; }
  int64_t GetPlayCursorPosition() override { return state_.playPosition; }
  int64_t GetSelectionEndPosition() override;
  void TimeCounterSetUnitAndRate(DWORD unit, double framesPerSecond) override;
  void TrackValueColumnSetFormat(DWORD unit, int signedMode) override;
  void RepaintTrackPanes() override;
  void RepaintTrackRows(LONG track) override;
  void RefreshAll() override;
  void FreezeDisplay(BOOL freeze) override;
  void UpdatePlaySelectionState() override;
  void OverviewRefresh() override;
  void PlayCursorRebuildRows() override;
  void InvalidateSelectionArea(int firstRow, int lastRow, int64_t firstSample, int64_t lastSample) override;
  void UpdateZoomStatus() override;
  void ZoomToFit() override { ZoomToFit(0, false); }
  void UpdateScrollBars(BOOL horizontal, BOOL vertical) override;
  void EnsureVisible(int64_t position) override;
  void ScrollToPosition(int64_t position) override;
  void ScrollToRightEnd() override;
  void ScrollToLastRow() override;
  void ClampScrolling() override { ClampScrollToLength(); }
  void SetEditCursor(int64_t position) override;
  void ShowCursorLine(BOOL show) override { trackPane_.UpdateCursor(show); }
  void PostKey(UINT key) override;
  void PostSelectionRefresh() override;
  void SendCommand(UINT id) override;
  void BlinkCursorLine() override { trackPane_.DrawPlayCursor(); }
  // The video strip's side of the link (view_video.cpp).
  HRESULT VideoOpen(const char* path) override;
  void VideoClose() override;
  std::string VideoMissingCodec() override;

  // ---- the panes' host ----
  CQnMultiTrackDoc* GetDocument() override { return Document(); }
  double GetZoom(BOOL raw = FALSE) override;
  double SampleToPixel(int64_t offset) override { return Geometry().SampleToPixel(offset); }
  int64_t PixelToSample(double pixels) override { return Geometry().PixelToSample(pixels); }
  double SamplesToTime(int64_t samples) override { return Geometry().SamplesToTime(samples); }
  double TimeToPixel(double time) override { return Geometry().TimeToPixel(time); }
  int64_t XToSample(int x) override { return Geometry().XToSample(x); }
  int64_t GetScrollOrigin() override { return state_.scrollOrigin; }
  int64_t GetPlayPosition() override { return state_.playPosition; }
  int64_t GetEditCursor() override { return state_.editCursor; }
  BOOL IsBusy() override;
  BOOL IsCursorShown() override { return trackPane_.CursorLineShown() ? TRUE : FALSE; }
  int64_t GetSelectionEnd() override;
  RECT GetTrackRowsRect(int track) override { return ToRect(Geometry().GetTrackRowsRect(track)); }
  RECT GetChannelRect(int track, int channel) override { return ToRect(Geometry().GetChannelRect(track, channel)); }
  int TrackFromY(int y, BOOL strict) override { return Geometry().TrackFromY(y, strict != FALSE); }
  int GetFirstVisibleRow() override { return Geometry().FirstVisibleRow(); }
  // No play display runs, and no Controller or one that neither plays, records nor is paused.
  BOOL IsTransportIdle() override;
  // The Controller reports paused (3), respectively running (2).
  BOOL IsControllerPaused() override;
  BOOL IsControllerPlaying();
  // The play-position update's call to the windows that follow playback.
  void FollowPlayPosition(int64_t position);
  void ShowTrackLabelTip(int track) override;
  void OnTrackLButtonDown(int x, int y) override;
  BOOL IsOverMarkerEdge() override;
  void RefreshMixerMeters() override;
  void OnSelectionLButtonDown(CWnd* window, int x, int y, UINT flags) override;
  void UpdateCursor(BOOL show) override { trackPane_.UpdateCursor(show); }
  void ShowPlayCursor(BOOL show) override { trackPane_.ShowPlayCursor(show); }
  void PaintBuffered(const RECT& rect) override { trackPane_.PaintBuffered(rect); }
  LONG GetChannelValue(int row, int64_t position) override;
  std::unique_ptr<PaneEnvelopeEditor> CreateEnvelopeEditor() override;
  LONG MarkerHitTest(int row, int x, int y) override;
  void DrawMarkerLabels(HDC dc, int row) override;
  int MarkerLabelCount(int row) override;
  void TrackMarkerDrag(int x, int y) override;
  void OnMarkerTrackClick(CWnd* window, LONG markerId, int x, int y, UINT flags) override;
  LONG GetHotMarker() override;
  // The header's information button: the one-track Properties dialog.
  void RunTrackPropertiesDialog(int track) override;
  TimeRuler& Ruler() { return timeRuler_; }
  TrackHeaderPane& HeaderPane() { return headerColumn_; }
  TrackScalePane& ScalePane() { return scaleColumn_; }

  // ---- commands ----
  void OnZoomIn();
  void OnZoomOut();
  void OnFitToWindow();
  void OnZoomInAmplitude();
  void OnZoomOutAmplitude();
  void OnGoToZeroCrossing();
  void OnGoToMaximumPoint();
  void OnUpdateSampleSearch(CCmdUI* ui);
  // The searches' enabling rule: no capture inside the view, not busy, edit mode 0, a document
  // with tracks and length, and a selection of a single row.
  bool CanSearchSamples();

  // ---- the tool windows and the transport ----
  // The main frame's link; none while the main window is no main frame.
  static MainFrameLink* MainFrame();
  // The Controller and the Mixer; `create` makes them on first use.
  ControllerHost* GetControllerView(bool create = true);
  MixerHost* GetMixerView(bool create = true);
  // The Controller's state, -1 without one or when its query fails.
  static LONG ControllerState(ControllerHost* controller);
  WaveEditTool* Tool() const;
  bool CanPlaySelection();
  // The data starts, ends, or both (start then end) of the selected tracks, appended; the length.
  int GetSelectedTrackStarts(std::vector<int64_t>* list);
  int GetSelectedTrackEnds(std::vector<int64_t>* list);
  int GetSelectedTrackRanges(std::vector<int64_t>* list);
  ViewFacts Facts();
  ControllerFacts TransportFacts();
  uint32_t& TransportWord() { return state_.transportState; }
  // The Controller started or resumed: timer 450 follows its position every 66 ms.
  void StartPlayDisplay();
  bool IsPlayTimerRunning() const;
  void KillPlayTimer();
  void OnControllerStateChanged(int noMeterRefresh) override;
  // Stores the play position; the windows that follow it hear of a new pixel column, the
  // Controller's clock of every move.
  int64_t SetPlayPosition(int64_t position);
  void NotifyPositionChanged(int64_t position);
  // The attached Controller's clock, at the play position (playing) or the cursor (stopped).
  void UpdateControllerClock(int64_t position);
  // The end of a take: the cursors go to the position (the selection's start for -1).
  void SetPlayCursor(int64_t position);
  void RefreshCursorIfPlaying();
  void SetEngineLoop(bool on);
  // The edit mode; files are dropped only in mode 0. Returns the old mode.
  int EnableFileDrop(int mode);
  void UpdateMenuForBusyState();
  // The document's handle editing while it is in a mode; none outside.
  void SetHandleModeOperations(HandleModeOperations* operations) override { handleMode_ = operations; }
  void GetHandleCommands(UINT* first, UINT* second);
  bool IsEnvelopePreviewRunning();
  // The jog wheel: Right (forward) or Left, `count` times, as a key press.
  void ExtendSelectionByKey(int forward, int count) override;
  // The Controller and the Mixer attach to this view; `refresh` redraws them when they already are.
  void SyncToolWindows(bool refresh);
  void SyncToolWindows() override { SyncToolWindows(true); }
  // The context menu last opened (413 or 409).
  UINT LastContextMenu() const { return lastContextMenu_; }

  // ---- the message map's handlers ----
  void OnUpdateViewCommand(CCmdUI* ui);
  void OnTogglePane(UINT id);
  void OnToggleEnvelopes(UINT id);
  void OnProperties();
  void OnDeleteMarker();
  void OnEditMarker();
  void OnGoToSelection();
  void OnHandlePreview();
  void OnHandleEnd(UINT id);
  void OnHandleShape(UINT id);
  void OnPlayStop();
  void OnRecord();
  void OnPause();
  void OnLoop();
  void OnRecordWhilePlaying();
  void OnGoToPlayStart();
  void OnReadAutomation();
  void OnWriteAutomation();
  void OnRecordingTimer();
  void OnMarkerStep(UINT id);
  LRESULT OnStopPlay(WPARAM wParam, LPARAM lParam);
  LRESULT OnSelectionChanged(WPARAM wParam, LPARAM lParam);
  void OnTimer(UINT_PTR id);
  void OnDestroy();
  void OnKeyDown(UINT key, UINT repeat, UINT flags);
  void OnKeyUp(UINT key, UINT repeat, UINT flags);
  void OnChar(UINT ch, UINT repeat, UINT flags);
  BOOL OnMouseWheel(UINT flags, short delta, CPoint point);
  void OnContextMenu(CWnd* wnd, CPoint point);
  void OnSetFocus(CWnd* old);
  void OnKillFocus(CWnd* next);
  LRESULT OnDropFiles(WPARAM wParam, LPARAM lParam);
  // The dropped files imported in their order as one undo step "Import"; the first failure stops
  // it and takes back what was imported.
  HRESULT ImportDroppedFiles(const std::vector<std::string>& paths);

  int OnCreate(LPCREATESTRUCT cs);
  void OnSize(UINT type, int cx, int cy);
  void OnHScroll(UINT code, UINT position, HWND bar);
  void OnVScroll(UINT code, UINT position, HWND bar);
  DECLARE_MESSAGE_MAP()

 private:
  void ZoomAmplitude(bool in);
  void AfterZoomStep();
  void WriteHorzBar();
  void WriteVertBar();
  void PaintNonClient();
  void ApplyScroll(const ScrollStep& step);
  void InvertOverlayOnScreen();
  void RefreshRuler();
  // The ruler's ticks for the zoom and origin now.
  void RetickRuler();
  POINT PaneSize() const;
  // Every tool window attached to this view lets go of it.
  void ReleaseToolWindows();
  // The focused row's channel for the searches; false without a single selected row.
  bool SearchChannelOf(struct SearchChannel* channel, int* row);

  int CollectSelectedTrackData(std::vector<int64_t>* list, int part);
  // A key's steps 7 to 9 around its action.
  void RunKeyStep(UINT key, UINT repeat, bool overview);
  void PerformKey(UINT key, UINT repeat);
  RECT GetChannelRowRect(int row);
  bool Guarded();
  void EnableToolWindowsForState();

  ViewState state_;
  HandleModeOperations* handleMode_ = nullptr;
  UINT handleCommands_[2] = {kCommandHandleFadeIn, kCommandHandleLinear};
  UINT lastContextMenu_ = 0;
  mutable DocumentViewSource source_;
  TrackPane trackPane_;
  VideoTrackStrip videoStrip_;
  std::unique_ptr<VideoStripHost> videoStripHost_;
  TrackHeaderPane headerColumn_;
  TimeRuler timeRuler_;
  TrackScalePane scaleColumn_;
  ResizeBarWnd resizeBar_;
  SizeGripWnd sizeGrip_;
  OverviewPane overview_;
  ZoomButton amplitudeZoom_{false};
  ZoomButton timeZoom_{true};
  CWnd vertBar_;
  CScrollBar64 horzBar_;
  GroupButtonBox groupBox_;
  RulerGapBox rulerGap_;
  CornerBox corner_;
  std::string statusTexts_[3];
};

// The video strip's view of the time axis and the track pane of `view` (view_video.cpp).
std::unique_ptr<VideoStripHost> MakeVideoStripHost(CQnMultiTrackView* view);

// Registers the multitrack template (resource 403, the document, the child frame and this view)
// for start-up step 3.
void InstallMultiTrackView();
