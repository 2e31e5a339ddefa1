/*
 * Draws a row of video thumbnails along the host's time axis, follows playback and paints the
 * preview's picture. Two sources are opened on the same file: one for the row, the other for the
 * frame at the play position and for the preview. Layout turns the client height and the host's
 * scale into a thumbnail size and a frame step, from which painting walks the slots.
 * NotifyPlayStarted hands a controller to a worker thread, which polls it and posts positions to
 * the window, so drawing stays on the window's thread. What the two threads share is guarded by
 * lock_, apart from an atomic count of posted positions.
 */
#include "editor/view/video_track_strip.h"

#include <algorithm>
#include <chrono>
#include <cmath>

#include "common/registry/settings_store.h"
#include "editor/document/document_links.h"
#include "editor/kit/app_settings.h"
#include "editor/kit/offscreen_dc.h"
#include "editor/kit/shared_fonts.h"
#include "editor/kit/skin_images.h"
#include "editor/view/video_preview_wnd.h"
#include "engine/devices/sound_ctrl_interfaces.h"
#include "ui/framework/app.h"
#include "ui/menus.h"
#include "user/messages.h"

namespace {

// Counted with the thumbnail's width when the frame step is worked out; the box edges take two of
// these pixels.
constexpr int kGap = 6;

void Fill(HDC dc, const RECT& r, COLORREF color) {
  // DrawPreview passes bands that are empty where the picture reaches the edge of its area.
  if (r.right <= r.left || r.bottom <= r.top) return;
  HBRUSH brush = CreateSolidBrush(color);
  FillRect(dc, &r, brush);
  DeleteObject(brush);
}

// Right and bottom edges are exclusive, so rectangles that merely share an edge do not touch.
bool Touches(const RECT& a, const RECT& b) {
  return a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom;
}

HWND TopLevelOf(HWND hwnd) {
  while (hwnd && (GetWindowLongPtr(hwnd, GWL_STYLE) & WS_CHILD)) hwnd = GetParent(hwnd);
  return hwnd;
}

bool PreviewShown(VideoPreviewWnd* preview) { return preview && preview->m_hWnd && IsWindowVisible(preview->m_hWnd); }

}  // namespace

int RoundByMode(double x, int mode) {
  const double magnitude = std::fabs(x);
  double whole = 0;
  switch (mode) {
    case 0: whole = std::floor(magnitude + 0.5); break;
    // Adding a little less than 1 leaves whole numbers alone: 3.0 becomes 3.99999 and gives 3,
    // while 3.2 gives 4. A fraction under 0.00001 is dropped.
    case 2: whole = std::trunc(magnitude + 0.99999); break;
    default: whole = std::trunc(magnitude); break;
  }
  return static_cast<int>(x < 0 ? -whole : whole);
}

int VideoSlots::SlotFrame(double t) const {
  const int frame = FrameAt(t);
  if (frameStep <= 1) return frame;
  // Down to a multiple of the step, also for frames before the start.
  const int q = frame / frameStep - (frame % frameStep < 0 ? 1 : 0);
  return q * frameStep;
}

// Rounds up so that a slot has room for a thumbnail and its gap: 1000 units at 400 a frame is 2.5,
// so the step is 3. The result is at least 1, also without a duration.
int VideoSlots::StepFor(double timeOfWidthAndGap, double frameDuration) {
  if (frameDuration <= 0) return 1;
  const double e = timeOfWidthAndGap / frameDuration;
  return e > 1 ? RoundByMode(e, 2) : 1;
}

BEGIN_MESSAGE_MAP(VideoTrackStrip, CWnd)
ON_WM_CREATE()
ON_WM_PAINT()
ON_WM_ERASEBKGND()
ON_WM_SIZE()
ON_WM_CONTEXTMENU()
ON_MESSAGE(WM_USER, OnPlayPosition)
ON_COMMAND(kCommandFrameNumbers, OnFrameNumbers)
ON_COMMAND(kCommandFrameAnimation, OnFrameAnimation)
ON_UPDATE_COMMAND_UI(kCommandFrameNumbers, OnUpdateVideoCommand)
ON_UPDATE_COMMAND_UI(kCommandFrameAnimation, OnUpdateVideoCommand)
END_MESSAGE_MAP()

VideoTrackStrip::VideoTrackStrip() {
  showFrameNumbers_ = ReadSettingInt(kSettingsSection, "FrameNumber", 1) != 0;
  frameAnimation_ = ReadSettingInt(kSettingsSection, "FrameAnimation", 0) != 0;
  // Started last, when the members the loop waits on exist and the settings are read.
  worker_ = std::thread([this] { WorkerLoop(); });
}

VideoTrackStrip::~VideoTrackStrip() {
  {
    std::lock_guard<std::mutex> l(lock_);
    // Set under the lock so that the worker cannot miss it between testing its condition and going
    // to sleep.
    quit_ = true;
  }
  wake_.notify_all();
  if (worker_.joinable()) worker_.join();
  // The worker takes this reference over when it wakes; one still here was handed over and not
  // picked up. After the join no lock is needed.
  if (follow_) follow_->Release();
  // SetStrip calls back into BindPreview, so this runs while the strip's members are still intact.
  if (preview_ && preview_->Strip() == this) preview_->SetStrip(nullptr, nullptr);
  ReleaseSources();
  if (frozen_) DeleteObject(frozen_);
}

BOOL VideoTrackStrip::PreCreateWindow(CREATESTRUCT& cs) {
  cs.lpszClass = CWnd::RegisterClassOnce(CS_DBLCLKS, LoadCursor(nullptr, IDC_ARROW), nullptr, nullptr);
  return TRUE;
}

int VideoTrackStrip::OnCreate(LPCREATESTRUCT) {
  Default();
  return 0;
}

// ---- the video ----

void VideoTrackStrip::ReleaseSources() {
  main_.reset();
  animation_.reset();
}

// The old sources are released first, so a file that fails to open leaves no video. Only the main
// source is required: without the second one the row still draws, but nothing animates and the
// preview has no picture.
bool VideoTrackStrip::OpenVideo(const char* file) {
  ReleaseSources();
  main_ = CreateVideoFrameSource(file, m_hWnd);
  if (!main_) return false;
  animation_ = CreateVideoFrameSource(file, m_hWnd);
  main_->SetShowFrameNumbers(showFrameNumbers_);
  if (animation_) animation_->SetShowFrameNumbers(showFrameNumbers_);
  // A bound preview takes the new video.
  if (preview_ && preview_->Strip() == this) {
    // Unbinding clears preview_ through BindPreview, hence the copies. Binding again lays the
    // picture out for the new video's proportions.
    VideoPreviewWnd* preview = preview_;
    CWnd* view = preview->View();
    preview->SetStrip(nullptr, nullptr);
    preview->SetStrip(view, this);
  }
  UpdateLayout();
  if (m_hWnd) Invalidate(TRUE);
  return true;
}

void VideoTrackStrip::CloseVideo() {
  ReleaseSources();
  frameStep_ = 0;
  current_ = 0;
  if (m_hWnd) Invalidate(TRUE);
  // The preview stays bound; its next paint finds no video and says so.
  if (PreviewShown(preview_)) preview_->Invalidate(FALSE);
}

// The source made for the test is discarded at once and the open video is left alone.
bool VideoTrackStrip::CanOpenVideo(const char* file) { return CreateVideoFrameSource(file, nullptr) != nullptr; }

BOOL VideoTrackStrip::GetSourceValue() { return main_ && main_->IsUndecodable() ? TRUE : FALSE; }

void VideoTrackStrip::SetSourceValue(std::string* codec) {
  if (main_ && codec) main_->GetCodecName(codec);
}

double VideoTrackStrip::GetFrameDurationSeconds() { return main_ ? main_->GetFrameDuration() * 0.0001 : 0.0; }

// Built on each call, so it follows a new video or step at once. Without video the duration is 0
// and times map to frame 0.
VideoSlots VideoTrackStrip::Slots() const {
  return VideoSlots{main_ ? main_->GetFrameDuration() : 0.0, frameStep_};
}

// Changes the flag without storing it; the menu command is what writes the setting.
BOOL VideoTrackStrip::SetFrameAnimation(BOOL on) {
  const BOOL previous = frameAnimation_;
  frameAnimation_ = on ? TRUE : FALSE;
  return previous;
}

// Must run again when the host's scale changes, not just on a new size or video, since the step
// depends on all three.
void VideoTrackStrip::UpdateLayout() {
  if (!main_ || !m_hWnd) return;
  RECT client{};
  ::GetClientRect(m_hWnd, &client);
  // Four pixels stay free above and below. A client 68 high gives 60, and a 640x480 video then a
  // width of 640 * 60 / 480 = 80.
  thumbHeight_ = std::max<int>(client.bottom - 8, 0);
  thumbWidth_ = main_->GetHeight() > 0 ? main_->GetWidth() * thumbHeight_ / main_->GetHeight() : 0;
  main_->SetTextOffset(thumbHeight_);
  if (animation_) animation_->SetTextOffset(thumbHeight_);
  const double covered = host_ ? host_->PixelsToTime(thumbWidth_ + kGap) : 0.0;
  frameStep_ = VideoSlots::StepFor(covered, main_->GetFrameDuration());
}

// ---- drawing ----

int VideoTrackStrip::SlotX(int frame, const RECT& track, int64_t origin) const {
  const double x = std::round(host_->TimeToPixel(Slots().TimeOf(frame)));
  return static_cast<int>(std::clamp<double>(x + track.left - static_cast<double>(origin) + 1, INT32_MIN / 2, INT32_MAX / 2));
}

void VideoTrackStrip::DrawStrip(HDC dc, const RECT& area) {
  RECT client{};
  ::GetClientRect(m_hWnd, &client);
  const RECT track = host_ ? host_->TrackPaneInStrip() : client;
  const int64_t s = host_ ? host_->ScrollOriginPixels() : 0;
  SetBrushOrgEx(dc, static_cast<int>(s % 8), 0, nullptr);
  if (!main_ || !host_) {
    Fill(dc, client, kBackground);
    return;
  }
  const VideoSlots axis = Slots();
  const int step = std::max(frameStep_, 1);
  const double t0 = host_->PixelsToTime(s - track.left);
  // When the client's left edge lies before time 0, the walk begins three slots early, at frame
  // -15 for a step of 5.
  int g = t0 < 0 ? -3 * step : axis.SlotFrame(t0);
  int x = SlotX(g, track, s);
  const int m = axis.SlotFrame(current_);
  while (x < client.right) {
    const int next = g + step;
    // A scale that puts the next slot on this one's pixel still moves on by one box.
    const int xn = std::max(SlotX(next, track, s), x + thumbWidth_ + 2);
    const RECT box{x, client.top, x + thumbWidth_ + 2, client.bottom};
    if (Touches(box, area)) {
      // The slot holding the play position shows the exact current frame; the others show the
      // first frame of their slot.
      if (g == m && frameAnimation_ && animation_) {
        DrawThumbnail(dc, animation_.get(), x + 1, 4, axis.FrameAt(current_));
      } else {
        DrawThumbnail(dc, main_.get(), x + 1, 4, g);
      }
      Fill(dc, RECT{x, 0, box.right, 4}, kBackground);
      Fill(dc, RECT{x, client.bottom - 4, box.right, client.bottom}, kBackground);
      RECT edge{x, 3, x + thumbWidth_ + 2, thumbHeight_ + 5};
      DrawEdge(dc, &edge, BDR_SUNKENOUTER, BF_RECT);
      x += 1;
    }
    // Clears from the box's right edge to the next slot. With width 80, a box at 100 ends at 182;
    // x has moved to 101 after drawing, and 101 + 80 + 1 is 182 again.
    Fill(dc, RECT{std::max<int>(x + thumbWidth_ + 1, area.left), client.top, std::min<int>(xn, area.right), client.bottom},
         kBackground);
    x = xn;
    g = next;
  }
}

void VideoTrackStrip::DrawThumbnail(HDC dc, VideoFrameSource* source, int x, int y, int frame) {
  if (!source) return;
  source->DrawFrame(dc, x, y, thumbWidth_, thumbHeight_, frame, FALSE);
  // Slots before the start or past the end of the video get no number.
  if (!showFrameNumbers_ || frame < 0 || frame >= source->GetFrameCount()) return;
  const std::string text = std::to_string(frame);
  CFont* font = GetStaticGdiObject(2);
  HGDIOBJ previous = font ? SelectObject(dc, static_cast<HFONT>(*font)) : nullptr;
  SIZE size{};
  GetTextExtentPoint32(dc, text.c_str(), static_cast<int>(text.size()), &size);
  const COLORREF text0 = SetTextColor(dc, RGB(255, 255, 255)), back0 = SetBkColor(dc, RGB(0, 0, 0));
  const int mode = SetBkMode(dc, OPAQUE);
  TextOut(dc, x, y + thumbHeight_ - size.cy, text.c_str(), static_cast<int>(text.size()));
  SetBkMode(dc, mode);
  SetBkColor(dc, back0);
  SetTextColor(dc, text0);
  if (previous) SelectObject(dc, previous);
}

void VideoTrackStrip::OnPaint() {
  CPaintDC paint(this);
  RECT client{};
  ::GetClientRect(m_hWnd, &client);
  if (client.right <= 0 || client.bottom <= 0) return;
  OffscreenDC offscreen;
  // The strip is composed off screen and only the invalid part copied over, so the black fill is
  // not seen.
  HDC dc = offscreen.Create(paint.m_hDC, client);
  if (!dc) return;
  const RECT& area = paint.m_ps.rcPaint;
  Fill(dc, client, RGB(0, 0, 0));
  if (frozen_) {
    HDC memory = CreateCompatibleDC(dc);
    HGDIOBJ previous = SelectObject(memory, frozen_);
    BitBlt(dc, 0, 0, client.right, client.bottom, memory, 0, 0, SRCCOPY);
    // The frozen bitmap is taken out before the DC goes, since later paints select it again.
    SelectObject(memory, previous);
    DeleteDC(memory);
  } else {
    DrawStrip(dc, area);
    Fill(dc, RECT{area.left, client.bottom - 1, area.right, client.bottom}, GetSkinColor(11));
  }
  BitBlt(paint.m_hDC, area.left, area.top, area.right - area.left, area.bottom - area.top, dc, area.left, area.top, SRCCOPY);
}

BOOL VideoTrackStrip::OnEraseBkgnd(CDC* dc) {
  FrameRequestQueue* queue = main_ && main_->IsAsynchronous() ? main_->Requests() : nullptr;
  if (queue && dc) {
    RECT box{};
    GetClipBox(dc->m_hDC, &box);
    // Requests still queued for the area being erased are marked to be skipped; the paint that
    // follows asks for its frames anew. The queue is shared, so its lock is held.
    std::lock_guard<std::mutex> l(queue->lock);
    for (DrawRequest& r : queue->requests) {
      if (Touches(RECT{r.x, r.y, r.x + r.width, r.y + r.height}, box)) r.skip = 1;
    }
  }
  return static_cast<BOOL>(Default());
}

void VideoTrackStrip::OnSize(UINT, int, int) {
  Default();
  UpdateLayout();
}

void VideoTrackStrip::RenderFrames(BOOL freeze) {
  if (!m_hWnd) return;
  RECT client{};
  ::GetClientRect(m_hWnd, &client);
  HDC window = ::GetDC(m_hWnd);
  if (!window) return;
  if (freeze) {
    if (frozen_) DeleteObject(frozen_);
    frozen_ = nullptr;
    // With an empty client no bitmap is made, so Frozen() stays false even after a call to freeze.
    if (client.right > 0 && client.bottom > 0) {
      HBITMAP bitmap = CreateCompatibleBitmap(window, client.right, client.bottom);
      HDC memory = CreateCompatibleDC(window);
      HGDIOBJ previous = SelectObject(memory, bitmap);
      Fill(memory, client, RGB(0, 0, 0));
      DrawStrip(memory, client);
      // With the bottom line, so that the frozen picture is the one the strip shows.
      Fill(memory, RECT{0, client.bottom - 1, client.right, client.bottom}, GetSkinColor(11));
      SelectObject(memory, previous);
      DeleteDC(memory);
      // The member owns the bitmap from here; the next call to this method or the destructor
      // deletes it.
      frozen_ = bitmap;
    }
  } else {
    if (frozen_) DeleteObject(frozen_);
    frozen_ = nullptr;
    DrawStrip(window, client);
  }
  ::ReleaseDC(m_hWnd, window);
}

void VideoTrackStrip::ScrollStrip(int dx, int dy, const RECT* scroll, const RECT* clip) {
  FrameRequestQueue* queue = main_ && main_->IsAsynchronous() ? main_->Requests() : nullptr;
  if (queue && m_hWnd) {
    RECT client{};
    ::GetClientRect(m_hWnd, &client);
    std::lock_guard<std::mutex> l(queue->lock);
    for (DrawRequest& r : queue->requests) {
      // Queued frames were placed for the old scroll position and must move with the pixels, or
      // they would be drawn beside their slots.
      r.x += dx;
      const bool out = r.x + r.width < client.left || r.x >= client.right;
      // A request marked to be skipped stays so even if scrolled back into sight; visibility is
      // set anew each time.
      r.skip = out ? 1 : r.skip;
      r.visible = out ? 0 : 1;
    }
  }
  if (m_hWnd) ScrollWindowEx(m_hWnd, dx, dy, scroll, clip, nullptr, nullptr, 0);
}

// ---- playback ----

void VideoTrackStrip::NotifyPlayStarted(ISoundCtrl* controller) {
  ISoundCtrl* follow = controller;
  if (follow) {
    // Either way one counted reference is held: the caller's controller is counted here, while the
    // link's must come already counted, as it too is released later.
    follow->AddRef();
  } else if (auto* frame = dynamic_cast<MainFrameLink*>(AfxGetMainWnd())) {
    if (ControllerLink* link = frame->GetControllerView()) follow = link->GetSoundController();
  }
  {
    std::lock_guard<std::mutex> l(lock_);
    // Releases a controller from an earlier start that the worker has not taken yet.
    if (follow_) follow_->Release();
    follow_ = follow;
    target_ = m_hWnd;
    // One poll per frame: a duration of 400 gives 40 ms. The floor of 1 keeps the wait from
    // spinning, and 0 tells the worker there is nothing to animate.
    periodMs_ = animation_ ? std::max(1, static_cast<int>(animation_->GetFrameDuration() * 0.1)) : 0;
    rate_ = host_ ? host_->SampleRate() : 0;
    started_ = true;
  }
  wake_.notify_all();
}

void VideoTrackStrip::WorkerLoop() {
  std::unique_lock<std::mutex> l(lock_);
  ISoundCtrl* controller = nullptr;  // the worker's own reference while it follows
  ISoundCtrlPlayback* playback = nullptr;
  auto let_go = [&] {
    if (playback) playback->Release();
    if (controller) controller->Release();
    playback = nullptr;
    controller = nullptr;
  };
  // The controller handed over by the last start, if any.
  auto take = [&] {
    let_go();
    // The reference moves from follow_ to the worker, and clearing the field keeps it from being
    // released twice. If the playback interface is not supported, the state is still polled but no
    // position is posted.
    controller = follow_;
    follow_ = nullptr;
    if (controller) controller->QueryInterface(IID_ISoundCtrlPlayback, reinterpret_cast<void**>(&playback));
  };
  for (;;) {
    wake_.wait(l, [this] { return quit_ || started_; });
    if (quit_) break;
    started_ = false;
    take();
    // Without video, a controller or a rate there is nothing to follow.
    bool following = controller && periodMs_ > 0 && rate_ != 0;
    while (following) {
      // True means a quit or a new start, false that a frame's time has passed and the controller
      // is due a poll.
      if (wake_.wait_for(l, std::chrono::milliseconds(periodMs_), [this] { return quit_ || started_; })) {
        if (quit_) break;
        started_ = false;
        // A start that brought no controller keeps the one already followed.
        if (follow_) take();
        following = controller != nullptr;
        continue;
      }
      // Copied under the lock, which is then dropped so that a slow controller call cannot hold up
      // the window's thread.
      const HWND target = target_;
      const DWORD rate = rate_;
      l.unlock();
      LONG state = 0;
      if (controller->GetState(&state) < 0) state = kCtrlStopped;
      if (state == kCtrlRunning) {
        int64_t position = 0;
        // No new position is posted while one is unhandled, so a slow window gets no backlog.
        if (playback && playback->GetPosition(&position) >= 0 && pending_.load() == 0) {
          ++pending_;
          // Samples become 1/10000 s: 22050 at a rate of 44100 gives 5000. A failed post has no
          // handler to lower the count, so it is taken back here.
          if (!::PostMessage(target, WM_USER, static_cast<WPARAM>(position * 10000 / rate), 0)) --pending_;
        }
      } else if (state != kCtrlPaused) {
        // A pause keeps the polling going; another state, or a failed query, ends it until the
        // next start.
        following = false;
      }
      l.lock();
    }
    let_go();
    if (quit_) break;
  }
  let_go();
}

LRESULT VideoTrackStrip::OnPlayPosition(WPARAM time, LPARAM) {
  // The count drops only after the frame is drawn, which holds the worker's next post back until
  // then.
  UpdatePlayFrame(static_cast<double>(time));
  if (pending_ > 0) --pending_;
  return 0;
}

void VideoTrackStrip::UpdatePlayFrame(double t) {
  if (!animation_ || frozen_ || !m_hWnd) return;
  const VideoSlots axis = Slots();
  // Positions within the same frame need no drawing.
  if (axis.FrameAt(t) == axis.FrameAt(current_)) return;
  // Here the row itself stays as it is and just the preview follows. The position is stored first
  // because DrawPreview reads it.
  if (frameStep_ == 1 || !frameAnimation_ || !host_) {
    current_ = t;
    if (PreviewShown(preview_)) DrawPreview(nullptr);
    return;
  }
  HDC dc = ::GetDC(m_hWnd);
  if (!dc) return;
  const RECT track = host_->TrackPaneInStrip();
  const int64_t s = host_->ScrollOriginPixels();
  SetBrushOrgEx(dc, static_cast<int>(s % 8), 0, nullptr);
  const int oldSlot = axis.SlotFrame(current_), newSlot = axis.SlotFrame(t);
  current_ = t;
  // The slot being left gets its first frame back. With a step of 5, going from frame 9 to 10
  // redraws slot 5 with frame 5 and then shows frame 10 in slot 10.
  if (oldSlot != newSlot) {
    DrawThumbnail(dc, animation_.get(), SlotX(oldSlot, track, s) + 1, 4, oldSlot);
    animation_->CacheFrame(newSlot);
  }
  // A time of -1 stands for no position: the old slot is restored, and the preview goes black for
  // a negative position.
  if (t != -1) DrawThumbnail(dc, animation_.get(), SlotX(newSlot, track, s) + 1, 4, axis.FrameAt(t));
  ::ReleaseDC(m_hWnd, dc);
  if (preview_ && preview_->Strip() == this) DrawPreview(nullptr);
}

// ---- the preview ----

void VideoTrackStrip::BindPreview(VideoPreviewWnd* preview) {
  preview_ = preview;
  if (preview_) LayoutPreview(1);
}

void VideoTrackStrip::LayoutPreview(int mode, HDC dc) {
  if (mode == 2) {
    if (!frozen_) DrawPreview(dc);
    return;
  }
  // Cleared first, so without a video or preview the rectangle is empty rather than out of date.
  picture_ = RECT{0, 0, 0, 0};
  if (!main_ || !preview_ || main_->GetHeight() <= 0 || main_->GetWidth() <= 0) return;
  const RECT a = preview_->PictureArea();
  // The same spot at which DrawFrameNumber writes.
  if (animation_ && !animation_->HasFixedOrigin()) animation_->SetTextOrigin(a.left, a.bottom + 2);
  const int vw = main_->GetWidth(), vh = main_->GetHeight();
  // Fits by height first, then by width if that is too wide. A 640x360 video in a 320x240 area
  // would be 426 wide, so it becomes 320x180, placed 30 down. The area starts at the client's top,
  // so its bottom is its height.
  int height = a.bottom;
  int width = vw * height / vh;
  if (width > a.right - a.left) {
    width = a.right - a.left;
    height = vh * width / vw;
  }
  const int left = a.left + (a.right - a.left - width) / 2, top = a.top + (a.bottom - a.top - height) / 2;
  picture_ = RECT{left, top, left + width, top + height};
  FrameRequestQueue* queue = animation_ && animation_->IsAsynchronous() ? animation_->Requests() : nullptr;
  if (queue) {
    std::lock_guard<std::mutex> l(queue->lock);
    for (DrawRequest& r : queue->requests) {
      // Only requests with this mark take the new rectangle; the same source also draws thumbnails
      // in the row, which keep theirs.
      if (!r.toGivenDc) continue;
      r.x = picture_.left, r.y = picture_.top, r.width = width, r.height = height;
    }
  }
}

void VideoTrackStrip::DrawPreview(HDC given) {
  if (!PreviewShown(preview_) || frozen_) return;
  HDC dc = given ? given : ::GetDC(preview_->m_hWnd);
  if (!dc) return;
  const RECT a = preview_->PictureArea();
  int n = -1;
  if (current_ >= 0 && animation_) {
    n = Slots().FrameAt(current_);
    const RECT& p = picture_;
    animation_->DrawFrame(dc, p.left, p.top, p.right - p.left, p.bottom - p.top, n, TRUE);
    // Blackening the four bands around the picture, not the whole area, avoids wiping the picture
    // at each new frame.
    Fill(dc, RECT{a.left, a.top, a.right, p.top}, RGB(0, 0, 0));
    Fill(dc, RECT{a.left, p.bottom, a.right, a.bottom}, RGB(0, 0, 0));
    Fill(dc, RECT{a.left, p.top, p.left, p.bottom}, RGB(0, 0, 0));
    Fill(dc, RECT{p.right, p.top, a.right, p.bottom}, RGB(0, 0, 0));
  } else {
    Fill(dc, a, RGB(0, 0, 0));
  }
  // Past the last frame the number gives way to dashes, as it does without a position.
  if (n < 0 || !animation_ || n >= animation_->GetFrameCount()) n = -1;
  preview_->DrawFrameNumber(dc, n);
  // A DC passed in belongs to the caller, such as the preview's paint, and is not released here.
  if (!given) ::ReleaseDC(preview_->m_hWnd, dc);
}

// ---- menu ----

void VideoTrackStrip::OnContextMenu(CWnd*, CPoint point) {
  POINT screen{point.x, point.y};
  if (screen.x == -1 && screen.y == -1) {
    screen = POINT{4, 4};
    ::ClientToScreen(m_hWnd, &screen);
  }
  HMENU menu = LoadMenu(AfxGetInstanceHandle(), MAKEINTRESOURCE(kMenuVideoTrack));
  if (!menu) return;
  if (HMENU popup = GetSubMenu(menu, 0)) {
    TrackPopupMenu(popup, TPM_RIGHTBUTTON, screen.x, screen.y, 0, TopLevelOf(m_hWnd), nullptr);
  }
  // Frees the popup along with the menu that holds it.
  DestroyMenu(menu);
}

void VideoTrackStrip::OnFrameNumbers() {
  showFrameNumbers_ = !showFrameNumbers_;
  WriteSettingInt(kSettingsSection, "FrameNumber", showFrameNumbers_);
  // Each source keeps its own copy of the flag, so both are told.
  if (main_) main_->SetShowFrameNumbers(showFrameNumbers_);
  if (animation_) animation_->SetShowFrameNumbers(showFrameNumbers_);
  Invalidate(FALSE);
}

void VideoTrackStrip::OnFrameAnimation() {
  // Nothing is redrawn here; the next paint or play position picks the flag up.
  frameAnimation_ = !frameAnimation_;
  WriteSettingInt(kSettingsSection, "FrameAnimation", frameAnimation_);
}

void VideoTrackStrip::OnUpdateVideoCommand(CCmdUI* ui) {
  ui->Enable(main_ != nullptr);
  // Two commands share this handler, so an id other than the frame numbers' shows the animation
  // flag.
  ui->SetCheck(ui->m_nID == kCommandFrameNumbers ? showFrameNumbers_ : frameAnimation_);
}
