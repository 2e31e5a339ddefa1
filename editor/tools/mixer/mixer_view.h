// The mixer window's view: one strip per track of the active multitrack document beside the master
// strip and, without ASIO, the input strip. It builds and lays the strips out, scrolls the track
// strips by whole strips, routes mouse, wheel and keys to them, keeps the keyboard focus on one part
// of one strip, paints through an off-screen bitmap and runs the meter timer, which also drives the
// controller's position display and counter during a take.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "editor/kit/skin_scroll_wnd.h"
#include "editor/kit/tool_window_hooks.h"
#include "editor/tools/transport/transport_links.h"
#include "ui/framework/view.h"

class CQnControlView;
class CQnMultiTrackDoc;
class CQnMultiTrackView;
class ControlEditSession;
class InputStrip;
class MasterStrip;
class MixerStrip;
class TrackStrip;

inline constexpr UINT_PTR kMeterTimer = 100;
inline constexpr UINT kMeterTimerMs = 33;
inline constexpr UINT kMixerScrollBarId = 100;
inline constexpr UINT kOutputCommandFirst = 3000;
inline constexpr UINT kOutputCommandLast = 3020;

// The kinds of strips the document's channel mode and the ASIO switch call for.
enum class MixerLayout { Stereo, Surround, AsioStereo, AsioSurround };

class MixerView : public CView, public MixerHost, public TransportMixer {
 public:
  MixerView();
  ~MixerView() override;

  // A child of the frame, as its pane.
  BOOL Create(CFrameWnd* frame);

  // ---- what the program calls ----
  void SetActiveView(CQnMultiTrackView* view);
  CQnMultiTrackView* ActiveView() const { return activeView_; }
  HRESULT Rebuild() override;
  void Refresh() override;
  void RefreshStrip(LONG index) override;
  void WriteStripValue(int envelope, int index);
  void SetStripPosition(int index);
  void SetStripPositionFrom(LONG index, int64_t position, void* sender) override;
  void RedrawMaster() override;
  void StartMeterTimer() override;
  void SetInputLevel(int level) override;
  void UpdateInputStrip() override;

  // ---- the tool window's answers ----
  CWnd* Window() override { return this; }
  CDocument* BoundDocument() override;
  MultiTrackViewLink* GetAttachedView() override;
  void AttachView(MultiTrackViewLink* view) override;
  int StripCount() override { return static_cast<int>(tracks_.size()); }
  void SetStripFader(int strip, float gain) override;
  void SetMasterFader(LONG level) override;
  void UpdateControllerPos(LONG level) override;

  // ---- what the strips use ----
  CQnMultiTrackDoc* Document() const;
  ControlEditSession* Session() const;
  // The controller window's view; none while there is no controller.
  CQnControlView* Controller() const;
  MixerLayout Layout() const { return layout_; }
  POINT GetStripOrigin(int index) const;
  bool IsStripVisible(int index) const;
  void MoveFocus(bool backward);
  void ToggleTrackCollapsed(int track);
  void ShowFocus();
  void HideFocus();
  void ClearToolTips();
  void AddToolTip(const RECT& rect, UINT stringId);
  void SetMenuStrip(int index) { menuStrip_ = index; }
  int MenuStrip() const { return menuStrip_; }
  int ScrollPosition() const;
  // Points the surround panner at a track of this document and shows it, with the focus.
  void ShowPanner(int track, bool recordShown);

  // ---- state, for the strips and the tests ----
  MixerStrip* Strip(int index) const;
  TrackStrip* Track(int index) const;
  MasterStrip* Master() const { return master_.get(); }
  InputStrip* Input() const { return input_.get(); }
  int FocusStrip() const { return focusStrip_; }
  int HotStrip() const { return hotStrip_; }
  // 1 while the left button is held, 2 the right one, 0 neither.
  int CaptureButton() const { return captureButton_; }
  bool IsReady() const { return ready_; }
  bool IsMeterTimerRunning() const { return meterTimer_ != 0; }
  int TickCount() const { return tickCount_; }
  SkinScrollWnd& ScrollBar() { return scrollBar_; }
  int StripFromPoint(int x, int y) const;
  int InputWidth() const { return inputWidth_; }
  int MasterWidth() const { return masterWidth_; }
  // One meter tick: every strip's meters; the controller's displays during a take.
  void OnMeterTick();
  // The strips' meters and peak texts only, on `dc`.
  bool DrawMeters(HDC dc, CQnControlView* controller);

  BOOL PreTranslateMessage(MSG* msg) override;
  BOOL OnCmdMsg(UINT id, int code, void* extra, AFX_CMDHANDLERINFO* handlerInfo) override;
  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
  void OnDraw(CDC*) override {}

 private:
  void BuildStrips(CQnMultiTrackView* view);
  void DeleteStrips();
  void LayoutStrips();
  void UpdateScrollBar();
  void PlaceScrollBar();
  void SizeFrame();
  void SendMidiLights();
  void PointPanner(CQnMultiTrackDoc* document, int track, bool force);
  // The panner reloads its own document and track.
  void ReloadPanner();
  int OnCreate();
  void OnSize();
  void OnPaint();
  void OnHScroll(UINT code, int position);
  void OnMouse(UINT message, WPARAM wParam, LPARAM lParam);
  BOOL OnMouseWheel(WPARAM wParam, LPARAM lParam);
  void OnKillFocus(HWND next);
  bool ScrollBarContains(POINT screen) const;

  HWND toolTip_ = nullptr;
  std::string tipText_;
  std::vector<std::unique_ptr<TrackStrip>> tracks_;
  // Strips of an earlier build, kept until the handler that rebuilt has returned.
  std::vector<std::unique_ptr<MixerStrip>> retired_;
  int depth_ = 0;
  int scrollPos_ = 0;
  std::unique_ptr<MasterStrip> master_;
  std::unique_ptr<InputStrip> input_;
  bool ready_ = false;
  int menuStrip_ = -1;
  CQnMultiTrackView* activeView_ = nullptr;
  int trackCount_ = 0;
  int focusStrip_ = -100;
  int hotStrip_ = -100;
  int leadTrack_ = 0;
  int captureButton_ = 0;
  SkinScrollWnd scrollBar_;
  UINT_PTR meterTimer_ = 0;
  int tickCount_ = 0;
  MixerLayout layout_ = MixerLayout::Stereo;
  int inputWidth_ = 0;
  int masterWidth_ = 0;
  int masterHeight_ = 0;
};

// Registers the mixer window's creation hook with the main frame's tool windows.
void InstallMixerWindow();
