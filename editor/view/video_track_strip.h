// The video track: a row of thumbnails of the document's reference video on the view's time axis,
// a worker that follows playback so that the thumbnail under the play position animates, and the
// binding to the video preview window.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "editor/view/video_frame_source.h"
#include "ui/framework/wnd.h"

struct ISoundCtrl;
class VideoPreviewWnd;

inline constexpr UINT kMenuVideoTrack = 405;
inline constexpr UINT kMenuVideoPreview = 412;
inline constexpr UINT kCommandFrameNumbers = 1076;
inline constexpr UINT kCommandFrameAnimation = 1077;
inline constexpr UINT kCommandPreviewZoom25 = 1087;
inline constexpr UINT kCommandPreviewZoom400 = 1091;

// Whole-number rule: 0 rounds half away from zero, 1 truncates, 2 rounds up; the sign applied after.
int RoundByMode(double x, int mode);

// Frames and thumbnail slots over time in 1/10000 s, for a frame duration f and a frame step.
struct VideoSlots {
  double frameDuration = 0;
  int frameStep = 0;
  int FrameAt(double t) const { return frameDuration > 0 ? static_cast<int>(t / frameDuration) : 0; }
  double TimeOf(int frame) const { return frame * frameDuration; }
  int SlotFrame(double t) const;
  // The step for thumbnails of `width` pixels when `timeOfWidthAndGap` covers one and its gap.
  static int StepFor(double timeOfWidthAndGap, double frameDuration);
};

// What the strip asks of its view: the time axis, the scroll origin and the track area.
class VideoStripHost {
 public:
  virtual ~VideoStripHost() = default;
  virtual double PixelsToTime(int64_t pixels) = 0;
  virtual double TimeToPixel(double time) = 0;
  // The scroll origin in pixels.
  virtual int64_t ScrollOriginPixels() = 0;
  // The track pane's client rectangle in strip coordinates.
  virtual RECT TrackPaneInStrip() = 0;
  virtual DWORD SampleRate() = 0;
};

class VideoTrackStrip : public CWnd {
 public:
  static constexpr COLORREF kBackground = 0x3F3F3F;

  // Reads the two settings and starts the worker.
  VideoTrackStrip();
  // Stops the worker and waits for it, then lets the sources go.
  ~VideoTrackStrip() override;

  void SetHost(VideoStripHost* host) { host_ = host; }
  VideoStripHost* Host() const { return host_; }

  bool OpenVideo(const char* file);
  void CloseVideo();
  bool CanOpenVideo(const char* file);
  bool HasVideo() const { return main_ != nullptr; }
  // The main source cannot decode its video.
  BOOL GetSourceValue();
  void SetSourceValue(std::string* codec);
  double GetFrameDurationSeconds();
  double FrameToTime(int frame) const { return Slots().TimeOf(frame); }
  int TimeToFrame(double time) const { return Slots().FrameAt(time); }
  int SlotFrame(double time) const { return Slots().SlotFrame(time); }
  // Frames per thumbnail slot: the view's frame-wise keys step by it. 0 without video.
  int FrameStep() const { return frameStep_; }
  BOOL SetFrameAnimation(BOOL on);
  BOOL FrameAnimation() const { return frameAnimation_; }
  BOOL ShowFrameNumbers() const { return showFrameNumbers_; }
  int ThumbnailWidth() const { return thumbWidth_; }
  int ThumbnailHeight() const { return thumbHeight_; }
  double CurrentPosition() const { return current_; }
  VideoFrameSource* MainSource() const { return main_.get(); }
  VideoFrameSource* AnimationSource() const { return animation_.get(); }

  void UpdateLayout();
  // 1 freezes the picture as it stands, 0 lets it go and draws the strip anew.
  void RenderFrames(BOOL freeze);
  bool Frozen() const { return frozen_ != nullptr; }
  void DrawStrip(HDC dc, const RECT& area);
  void DrawThumbnail(HDC dc, VideoFrameSource* source, int x, int y, int frame);

  // Playback display started: the worker follows `controller` (with a reference), or the one that
  // the main frame's Controller hands out when none is given.
  void NotifyPlayStarted(ISoundCtrl* controller = nullptr);
  LRESULT OnPlayPosition(WPARAM time, LPARAM);
  void UpdatePlayFrame(double time);
  // Position messages posted by the worker and not yet handled.
  LONG PendingPosts() const { return pending_; }
  void ScrollStrip(int dx, int dy, const RECT* scroll, const RECT* clip);

  void BindPreview(VideoPreviewWnd* preview);
  VideoPreviewWnd* Preview() const { return preview_; }
  // 1 lays the picture out; 2 draws the preview into `dc` unless frozen.
  void LayoutPreview(int mode, HDC dc = nullptr);
  void DrawPreview(HDC dc);
  const RECT& PictureRect() const { return picture_; }

  BOOL PreCreateWindow(CREATESTRUCT& cs) override;
  int OnCreate(LPCREATESTRUCT cs);
  void OnPaint();
  BOOL OnEraseBkgnd(CDC* dc);
  void OnSize(UINT type, int cx, int cy);
  void OnContextMenu(CWnd* wnd, CPoint point);
  void OnFrameNumbers();
  void OnFrameAnimation();
  void OnUpdateVideoCommand(CCmdUI* ui);
  DECLARE_MESSAGE_MAP()

 private:
  VideoSlots Slots() const;
  // The x of a slot's thumbnail box.
  int SlotX(int frame, const RECT& track, int64_t origin) const;
  void ReleaseSources();
  void WorkerLoop();

  VideoStripHost* host_ = nullptr;
  std::unique_ptr<VideoFrameSource> main_, animation_;
  int thumbHeight_ = 0, thumbWidth_ = 0, frameStep_ = 0;
  BOOL showFrameNumbers_ = TRUE, frameAnimation_ = FALSE;
  HBITMAP frozen_ = nullptr;
  double current_ = 0;
  VideoPreviewWnd* preview_ = nullptr;
  RECT picture_{0, 0, 0, 0};

  // The worker's side, under `lock_`.
  std::mutex lock_;
  std::condition_variable wake_;
  bool started_ = false, quit_ = false;
  ISoundCtrl* follow_ = nullptr;  // a reference while playback is followed
  HWND target_ = nullptr;
  int periodMs_ = 0;
  DWORD rate_ = 0;
  std::atomic<LONG> pending_{0};
  std::thread worker_;
};
