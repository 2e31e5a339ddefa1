// The main frame's eight tool windows: what each hosted object answers, and the creation hooks that
// the hosted windows register. A getter whose hook is missing or fails answers none.
#pragma once

#include <cstdint>
#include <functional>

#include "editor/kit/tool_window_link.h"
#include "ui/framework/frames.h"

class CDocument;
class CMainFrame;
class CQnMiniFrame;
class CView;

// Every hosted object: its window and the document it is bound to (none for most).
class ToolWindowHost : public ToolWindowLink {
 public:
  virtual ~ToolWindowHost() = default;
  virtual CWnd* Window() = 0;
  virtual CDocument* BoundDocument() { return nullptr; }
  HWND GetToolWindowHandle() override {
    CWnd* window = Window();
    return window ? window->m_hWnd : nullptr;
  }
};

class VideoPreviewHost : public ToolWindowHost {};

class ControllerHost : public ToolWindowHost, public ControllerLink {
 public:
  // The controller's layout mode (0 to 15), which its frame saves with the position.
  virtual int DisplayMode() { return 0; }
  virtual HRESULT Stop() { return S_OK; }
  virtual HRESULT UpdateDisplay() { return S_OK; }
  virtual void CheckRecordFormat() {}
  virtual void RestartMonitoring() {}
  virtual HRESULT UpdateMonitoring() { return S_OK; }
  virtual BOOL IsMonitoring() { return FALSE; }
  virtual void SetMixerView(class MixerHost* mixer) { (void)mixer; }
  // The device settings changed: the controller makes its sound controller again.
  virtual void OnDeviceSettingsChanged() {}
  // The control surface's transport buttons.
  virtual void WindWhileHeld(int direction, int pressed) { (void)direction, (void)pressed; }
  virtual HRESULT TogglePause() { return S_OK; }
  virtual HRESULT Play() { return S_OK; }
  virtual HRESULT StartRecording() { return S_OK; }

  // ---- what the multitrack view asks and sends; the view attaches itself on activation ----
  // The engine's play position; E_POINTER without a sound controller.
  virtual HRESULT GetPlayPosition(int64_t* position) { (void)position; return E_POINTER; }
  virtual bool IsPlaying() { return false; }
  virtual bool IsRecordWhilePlaying() { return false; }
  // Playing, recording or paused.
  virtual bool IsTransportBusy() { return false; }
  // Its busy mark, set while it changes the transport.
  virtual bool IsMarkedBusy() { return false; }
  virtual bool CanPlayStop() { return false; }
  virtual bool CanPause() { return false; }
  virtual bool CanRecord() { return false; }
  virtual bool CanLoop() { return false; }
  virtual bool CanSetAutomation() { return false; }
  virtual bool CanRecordWhilePlaying() { return false; }
  virtual bool CanEdit() { return false; }
  // The play display's position for the time display, and its redraw.
  virtual void SetDisplayPosition(int64_t position) { (void)position; }
  virtual void DrawTime() {}
  virtual void ToggleLoop() {}
  virtual void ToggleRecordWhilePlaying() {}
  virtual void ToggleReadAutomation() {}
  virtual void ToggleWriteAutomation() {}
  virtual void GoToPreviousMarker() {}
  virtual void GoToNextMarker() {}
  virtual void SeekBackward() {}
  virtual void SeekForward() {}
  // The view's J (backward) and K keys.
  virtual void OnChar(bool backward) { (void)backward; }
  // The timer that repeats a held seek.
  virtual bool IsDisplayTimerRunning() { return false; }
  virtual void KillDisplayTimer() {}
};

class SelectionHost : public ToolWindowHost {
 public:
  virtual void Refresh() {}
};

class MarkerListHost : public ToolWindowHost {
 public:
  virtual void RefreshList() {}
  // Selects a row; the selection's result, -1 when none.
  virtual int SelectItem(int row) { (void)row; return -1; }
  // Lists in this time unit (the document's unit word).
  virtual void SetTypeFilter(UINT unit) { (void)unit; }
  // Control 194's right and bottom in the dialog's client coordinates: the minimum track size.
  virtual SIZE MinimumClientSize() { return SIZE{0, 0}; }
};

class AnalysisHost : public ToolWindowHost {
 public:
  virtual LRESULT Refresh(LPARAM value) { (void)value; return 0; }
  // The multitrack view that the window analyses (none: axes only).
  virtual void SetView(CView* view) { (void)view; }
  virtual CView* AttachedView() { return nullptr; }
  // Follows playback at the position; 0 when it declines.
  virtual int Analyze(int64_t position) { (void)position; return 0; }
};

class MixerHost : public ToolWindowHost {
 public:
  virtual void Refresh() {}
  virtual HRESULT Rebuild() { return S_OK; }
  virtual void RedrawMaster() {}
  virtual void SetStripPositionFrom(LONG track, int64_t position, void* source) { (void)track, (void)position, (void)source; }
  // Redraws one track's strip from the track's current mix values.
  virtual void RefreshStrip(LONG track) { (void)track; }
  // The level meters while the transport runs.
  virtual void StartMeterTimer() {}
  // The control surface's faders: the strips shown, a strip's fader part, the master strip's
  // slider (clamped, redrawn when moved) and the recording-level panel.
  virtual int StripCount() { return 0; }
  virtual void SetStripFader(int strip, float gain) { (void)strip, (void)gain; }
  virtual void SetMasterFader(LONG level) { (void)level; }
  virtual void UpdateControllerPos(LONG level) { (void)level; }
};

class EffectLauncherHost : public ToolWindowHost {
 public:
  virtual void RecalcLayout() {}
  virtual LONG GetState() { return 0; }
  // The effect frame's own track sizes.
  virtual void GetTrackSizes(SIZE* minimum, SIZE* maximum) { *minimum = SIZE{128, 128}; *maximum = SIZE{-1, -1}; }
};

class SurroundPannerHost : public ToolWindowHost {
 public:
  virtual void Follow(LONG track, int64_t position, void* source) { (void)track, (void)position, (void)source; }
  // Shows a track of a document (none: no document); unless forced, the same pair changes nothing.
  virtual void SetTrack(CDocument* document, LONG track, BOOL force) { (void)document, (void)track, (void)force; }
  virtual LONG ShownTrack() { return -1; }
  // A pan edit of its own is open.
  virtual bool IsEditing() { return false; }
  // Moves the handle to the shown track's values at the position.
  virtual void MoveTo(int64_t position) { (void)position; }
};

// One tool window's hook: its own frame (the controller, mixer, effect launcher, analysis and
// surround panner frames; none: a plain skinned mini frame) and the hosted object, made as a
// child of the frame.
template <class Host>
struct ToolWindowHook {
  std::function<CFrameWnd*(CFrameWnd* main)> createFrame;
  std::function<Host*(CFrameWnd* frame)> createHosted;
};

struct ToolWindowHooks {
  ToolWindowHook<VideoPreviewHost> videoPreview;
  ToolWindowHook<ControllerHost> controller;
  ToolWindowHook<SelectionHost> selection;
  ToolWindowHook<MarkerListHost> markerList;
  ToolWindowHook<AnalysisHost> analysis;
  ToolWindowHook<MixerHost> mixer;
  ToolWindowHook<EffectLauncherHost> effectLauncher;
  ToolWindowHook<SurroundPannerHost> surroundPanner;
};

// The hooks in place; each hosted window's code fills its own member.
ToolWindowHooks& GetToolWindowHooks();

enum class ToolWindow { VideoPreview, Controller, Selection, MarkerList, Analysis, Mixer, EffectLauncher, SurroundPanner };
inline constexpr int kToolWindowCount = 8;

// What the tool windows ask of the main frame that holds them: one another's frames and hosted
// objects, and whether the surround panner is shown.
class ToolFrameLink {
 public:
  // None while the window does not exist.
  virtual CFrameWnd* ToolFrame(ToolWindow which) const = 0;
  virtual ToolWindowHost* ToolHost(ToolWindow which) const = 0;
  // The surround panner, made when it does not exist yet.
  virtual SurroundPannerHost* GetSurroundPannerWnd() = 0;
  virtual BOOL IsSurroundPannerShown() const = 0;
  virtual void SetSurroundPannerShown(BOOL shown) = 0;

 protected:
  ~ToolFrameLink() = default;
};
