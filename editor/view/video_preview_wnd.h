// The video preview tool window: the current frame of the active view's video scaled to its
// client area, above a status line.
#pragma once

#include "editor/kit/tool_window_hooks.h"
#include "ui/framework/wnd.h"

class CQnMultiTrackView;
class VideoTrackStrip;

class VideoPreviewWnd : public CWnd, public VideoPreviewHost {
 public:
  static constexpr int kStatusHeight = 16;

  VideoPreviewWnd() = default;
  ~VideoPreviewWnd() override;

  // Binds the view's strip (none: unbinds), repainting.
  void SetView(CQnMultiTrackView* view);
  // The same with a strip given directly, for a view of its own.
  void SetStrip(CWnd* view, VideoTrackStrip* strip);
  CWnd* View() const { return view_; }
  VideoTrackStrip* Strip() const { return strip_; }
  // The client area less the status line.
  const RECT& PictureArea() const { return area_; }
  void DrawFrameNumber(HDC dc, int frame);
  // Menu item checks by the picture's size against the video's: 25 %, 50 %, 100 %, 200 %, 400 %.
  static bool ZoomChecked(int command, int videoWidth, int videoHeight, int pictureWidth, int pictureHeight);

  // ---- the tool-window host ----
  CWnd* Window() override { return this; }
  CDocument* BoundDocument() override;
  MultiTrackViewLink* GetAttachedView() override;
  void AttachView(MultiTrackViewLink* view) override;

  BOOL PreCreateWindow(CREATESTRUCT& cs) override;
  int OnCreate(LPCREATESTRUCT cs);
  void OnSize(UINT type, int cx, int cy);
  void OnPaint();
  BOOL OnEraseBkgnd(CDC*) { return TRUE; }
  void OnContextMenu(CWnd* wnd, CPoint point);
  void OnZoom(UINT id);
  void OnUpdateZoom(CCmdUI* ui);
  DECLARE_MESSAGE_MAP()

 protected:
  void PostNcDestroy() override;

 private:
  bool HasVideo() const;

  CWnd* view_ = nullptr;
  VideoTrackStrip* strip_ = nullptr;
  RECT client_{0, 0, 0, 0};
  RECT area_{0, 0, 0, 0};
  bool ownsSelf_ = false;

  friend void InstallVideoPreview();
};

// Registers the preview's creation hook with the main frame's tool windows.
void InstallVideoPreview();
