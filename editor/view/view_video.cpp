// The view's side of the video strip: the time axis it lends the strip, and the document's video
// operations that the view passes on to it.
#include <cmath>

#include "editor/view/multitrack_view.h"

namespace {

class ViewStripHost : public VideoStripHost {
 public:
  explicit ViewStripHost(CQnMultiTrackView* view) : view_(view) {}
  double PixelsToTime(int64_t pixels) override { return view_->Geometry().PixelsToTime(pixels); }
  double TimeToPixel(double time) override { return view_->Geometry().TimeToPixel(time); }
  int64_t ScrollOriginPixels() override {
    return std::llround(view_->Geometry().SampleToPixel(view_->State().scrollOrigin));
  }
  RECT TrackPaneInStrip() override {
    RECT r{};
    HWND pane = view_->Pane().m_hWnd, strip = view_->VideoStrip().m_hWnd;
    if (!pane || !strip) return r;
    ::GetClientRect(pane, &r);
    MapWindowPoints(pane, strip, reinterpret_cast<POINT*>(&r), 2);
    return r;
  }
  DWORD SampleRate() override { return view_->Source().SampleRate(); }

 private:
  CQnMultiTrackView* view_;
};

}  // namespace

std::unique_ptr<VideoStripHost> MakeVideoStripHost(CQnMultiTrackView* view) { return std::make_unique<ViewStripHost>(view); }

HRESULT CQnMultiTrackView::VideoOpen(const char* path) { return videoStrip_.OpenVideo(path) ? S_OK : E_FAIL; }

void CQnMultiTrackView::VideoClose() { videoStrip_.CloseVideo(); }

std::string CQnMultiTrackView::VideoMissingCodec() {
  std::string codec;
  if (videoStrip_.GetSourceValue()) videoStrip_.SetSourceValue(&codec);
  return codec;
}
