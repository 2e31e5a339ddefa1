/*
 * Shows the current frame of a bound strip's video and sizes the window from a zoom menu. The
 * video and the picture rectangle belong to the strip; preview and strip hold plain pointers to
 * each other, which SetStrip sets and clears as a pair. OnSize fixes the picture area and has the
 * strip lay the picture out inside it. OnPaint writes the status line and then passes its DC to
 * the strip, which draws the picture and calls back for the frame number. A zoom command resizes
 * the parent frame, so the new picture size comes back through OnSize.
 */
#include "editor/view/video_preview_wnd.h"

#include <cstdio>
#include <cstring>

#include "editor/kit/shared_fonts.h"
#include "editor/view/multitrack_view.h"
#include "editor/view/video_track_strip.h"
#include "ui/framework/app.h"
#include "ui/framework/frames.h"
#include "ui/menus.h"
#include "ui/monitors.h"

namespace {

void Fill(HDC dc, const RECT& r, COLORREF color) {
  // An empty or inverted rectangle is skipped before a brush is made, as when a very low window
  // leaves no picture area.
  if (r.right <= r.left || r.bottom <= r.top) return;
  HBRUSH brush = CreateSolidBrush(color);
  FillRect(dc, &r, brush);
  DeleteObject(brush);
}

void Text(HDC dc, int font, int x, int y, const char* text) {
  CFont* f = GetStaticGdiObject(font);
  HGDIOBJ previous = f ? SelectObject(dc, static_cast<HFONT>(*f)) : nullptr;
  TextOut(dc, x, y, text, static_cast<int>(strlen(text)));
  if (previous) SelectObject(dc, previous);
}

double ZoomOf(UINT id) {
  static const double zooms[] = {0.25, 0.5, 1, 2, 4};
  // The id must lie in the range of the message map, 1087 to 1091: 1089 gives index 2, a factor of
  // 1.
  return zooms[id - kCommandPreviewZoom25];
}

}  // namespace

BEGIN_MESSAGE_MAP(VideoPreviewWnd, CWnd)
ON_WM_CREATE()
ON_WM_SIZE()
ON_WM_PAINT()
ON_WM_ERASEBKGND()
ON_WM_CONTEXTMENU()
ON_COMMAND_RANGE(kCommandPreviewZoom25, kCommandPreviewZoom400, OnZoom)
ON_UPDATE_COMMAND_UI_RANGE(kCommandPreviewZoom25, kCommandPreviewZoom400, OnUpdateZoom)
END_MESSAGE_MAP()

VideoPreviewWnd::~VideoPreviewWnd() {
  // After PostNcDestroy the pointer is already null, so this unbinds only when the object goes
  // without that call. The strip would otherwise keep a pointer to a deleted preview.
  if (strip_) strip_->BindPreview(nullptr);
}

void VideoPreviewWnd::PostNcDestroy() {
  if (strip_) strip_->BindPreview(nullptr);
  strip_ = nullptr;
  view_ = nullptr;
  // Only a preview made through the creation hook deletes itself; no member may be touched after
  // this.
  if (ownsSelf_) delete this;
}

// The redraw styles repaint the whole client area on a size change, which a scaled and centred
// picture needs. No background brush is given, so pixels that are not drawn keep their old
// content.
BOOL VideoPreviewWnd::PreCreateWindow(CREATESTRUCT& cs) {
  // Its own context changes nothing here: no context is kept between draws.
  cs.lpszClass = CWnd::RegisterClassOnce(CS_OWNDC | CS_DBLCLKS | CS_HREDRAW | CS_VREDRAW, LoadCursor(nullptr, IDC_ARROW),
                                         nullptr, nullptr);
  cs.dwExStyle |= WS_EX_CLIENTEDGE;
  return TRUE;
}

int VideoPreviewWnd::OnCreate(LPCREATESTRUCT) {
  Default();
  return 0;
}

CDocument* VideoPreviewWnd::BoundDocument() {
  // SetStrip accepts a plain window, so the cast may fail; the document is then null, as it is
  // with nothing bound.
  auto* view = dynamic_cast<CView*>(view_);
  return view ? view->GetDocument() : nullptr;
}

MultiTrackViewLink* VideoPreviewWnd::GetAttachedView() { return dynamic_cast<CQnMultiTrackView*>(view_); }

// A link of another class casts to null, which unbinds the preview instead of keeping the old
// view.
void VideoPreviewWnd::AttachView(MultiTrackViewLink* view) { SetView(dynamic_cast<CQnMultiTrackView*>(view)); }

void VideoPreviewWnd::SetView(CQnMultiTrackView* view) { SetStrip(view, view ? &view->VideoStrip() : nullptr); }

// The old binding is undone before the new one is made, so passing the strip already bound lays
// its picture out afresh; OpenVideo relies on that.
void VideoPreviewWnd::SetStrip(CWnd* view, VideoTrackStrip* strip) {
  if (strip_) strip_->BindPreview(nullptr);
  strip_ = nullptr;
  view_ = nullptr;
  if (m_hWnd) Invalidate(FALSE);
  if (!strip) return;
  view_ = view;
  strip_ = strip;
  strip_->BindPreview(this);
  if (m_hWnd) Invalidate(FALSE);
}

bool VideoPreviewWnd::HasVideo() const { return strip_ && strip_->HasVideo(); }

void VideoPreviewWnd::OnSize(UINT, int, int) {
  ::GetClientRect(m_hWnd, &client_);
  area_ = client_;
  // A client 256 high leaves 240 for the picture; one lower than the status line gives an empty
  // area, not an inverted one.
  area_.bottom = std::max<LONG>(area_.top, area_.bottom - kStatusHeight);
  if (strip_) strip_->LayoutPreview(1);
}

void VideoPreviewWnd::DrawFrameNumber(HDC dc, int frame) {
  char text[16];
  if (frame < 0) std::snprintf(text, sizeof(text), "-----");
  else std::snprintf(text, sizeof(text), "%5d", frame);
  const COLORREF color = SetTextColor(dc, RGB(255, 255, 255));
  const int mode = SetBkMode(dc, TRANSPARENT);
  // Over the five leading places of the status line, which are blank, and the number drawn before.
  CFont* font = GetStaticGdiObject(7);
  HGDIOBJ previous = font ? SelectObject(dc, static_cast<HFONT>(*font)) : nullptr;
  SIZE size{};
  GetTextExtentPoint32(dc, text, static_cast<int>(strlen(text)), &size);
  // Text is drawn transparently, so without this fill the previous digits would show through.
  Fill(dc, RECT{area_.left, area_.bottom + 2, area_.left + size.cx, area_.bottom + 2 + size.cy}, RGB(0, 0, 0));
  TextOut(dc, area_.left, area_.bottom + 2, text, static_cast<int>(strlen(text)));
  if (previous) SelectObject(dc, previous);
  SetBkMode(dc, mode);
  SetTextColor(dc, color);
}

void VideoPreviewWnd::OnPaint() {
  CPaintDC paint(this);
  HDC dc = paint.m_hDC;
  const COLORREF color = SetTextColor(dc, RGB(255, 255, 255));
  const int mode = SetBkMode(dc, TRANSPARENT);
  const RECT status{client_.left, area_.bottom, client_.right, client_.bottom};
  char text[96];
  const bool video = HasVideo();
  if (video) {
    VideoFrameSource* source = strip_->MainSource();
    const RECT& p = strip_->PictureRect();
    Fill(dc, status, RGB(0, 0, 0));
    const double duration = source->GetFrameDuration();
    // The bracketed size is that of the picture as scaled. A duration of 400, in 1/10000 s, gives
    // 1 / 0.04 = 25.00 fps; a zero duration prints 0.00.
    std::snprintf(text, sizeof(text), "     /%5d  %dx%d(%dx%d) %5.2ffps", source->GetFrameCount(), source->GetWidth(),
                  source->GetHeight(), static_cast<int>(p.right - p.left), static_cast<int>(p.bottom - p.top),
                  duration > 0 ? 1.0 / (duration * 0.0001) : 0.0);
  } else {
    Fill(dc, area_, RGB(0, 0, 0));
    Text(dc, 0, 0, 0, "No Video");
    Fill(dc, status, RGB(0, 0, 0));
    std::snprintf(text, sizeof(text), "-----/-----  ---x---(---x---) --.--fps");
  }
  Text(dc, 7, area_.left, area_.bottom + 2, text);
  SetBkMode(dc, mode);
  SetTextColor(dc, color);
  // Comes last because the strip writes the frame number over the start of the status text; the
  // fills above would erase it.
  if (video) strip_->LayoutPreview(2, dc);
}

void VideoPreviewWnd::OnContextMenu(CWnd*, CPoint point) {
  POINT screen{point.x, point.y};
  // Windows sends -1, -1 when the menu is opened from the keyboard; it then opens just inside the
  // client corner.
  if (screen.x == -1 && screen.y == -1) {
    screen = POINT{4, 4};
    ::ClientToScreen(m_hWnd, &screen);
  }
  HMENU menu = LoadMenu(AfxGetInstanceHandle(), MAKEINTRESOURCE(kMenuVideoPreview));
  if (!menu) return;
  // The commands go to the top-level ancestor, found by climbing while the window is a child.
  HWND owner = m_hWnd;
  while (owner && (GetWindowLongPtr(owner, GWL_STYLE) & WS_CHILD)) owner = ::GetParent(owner);
  if (HMENU popup = GetSubMenu(menu, 0)) TrackPopupMenu(popup, TPM_RIGHTBUTTON, screen.x, screen.y, 0, owner, nullptr);
  DestroyMenu(menu);
}

void VideoPreviewWnd::OnZoom(UINT id) {
  if (!HasVideo()) return;
  HWND frame = ::GetParent(m_hWnd);
  if (!frame) return;
  VideoFrameSource* source = strip_->MainSource();
  const double z = ZoomOf(id);
  RECT outer{}, inner{};
  ::GetWindowRect(frame, &outer);
  ::GetClientRect(m_hWnd, &inner);
  RECT r = outer;
  // What surrounds the client area is kept and the zoomed video added. A frame 340 wide around a
  // client of 316 has 24 to spare, so a 640 wide video at 0.5 gives 24 + 320 = 344. The height
  // needs the status line as well.
  r.right = outer.left + (outer.right - outer.left - inner.right) + static_cast<int>(source->GetWidth() * z);
  r.bottom = outer.top + (outer.bottom - outer.top - inner.bottom) + static_cast<int>(source->GetHeight() * z) + kStatusHeight;
  RECT work{};
  MONITORINFO info{};
  info.cbSize = sizeof(info);
  HMONITOR monitor = MonitorFromRect(&r, MONITOR_DEFAULTTONEAREST);
  if (monitor && GetMonitorInfo(monitor, &info)) {
    work = info.rcWork;
  } else {
    SystemParametersInfo(SPI_GETWORKAREA, 0, &work, 0);
  }
  // The frame keeps its corner unless it would lie wholly left of or above the work area.
  if (r.right <= work.left) OffsetRect(&r, work.left - r.left, 0);
  if (r.bottom <= work.top) OffsetRect(&r, 0, work.top - r.top);
  ::SetWindowPos(frame, nullptr, r.left, r.top, r.right - r.left, r.bottom - r.top, SWP_NOZORDER | SWP_NOACTIVATE);
}

// The outer two items cover ranges, the middle three need an exact size. For a 640x480 video, a
// 200x150 picture checks 25 %, while 480x360 falls between the items and checks none.
bool VideoPreviewWnd::ZoomChecked(int command, int w, int h, int pw, int ph) {
  switch (command) {
    case kCommandPreviewZoom25: return w / 4 <= pw && pw < w / 2 && h / 4 <= ph && ph < h / 2;
    case kCommandPreviewZoom25 + 1: return pw == w / 2 && ph == h / 2;
    case kCommandPreviewZoom25 + 2: return pw == w && ph == h;
    case kCommandPreviewZoom25 + 3: return pw == 2 * w && ph == 2 * h;
    case kCommandPreviewZoom400: return 2 * w < pw && pw <= 4 * w && 2 * h < ph && ph <= 4 * h;
    default: return false;
  }
}

void VideoPreviewWnd::OnUpdateZoom(CCmdUI* ui) {
  const bool video = HasVideo();
  ui->Enable(video);
  // Without video there is no main source to ask for a size, so this must return before the lines
  // below.
  if (!video) {
    ui->SetCheck(0);
    return;
  }
  VideoFrameSource* source = strip_->MainSource();
  const RECT& p = strip_->PictureRect();
  ui->SetCheck(ZoomChecked(static_cast<int>(ui->m_nID), source->GetWidth(), source->GetHeight(), p.right - p.left,
                           p.bottom - p.top)
                   ? 1
                   : 0);
}

void InstallVideoPreview() {
  // OnZoom resizes the parent frame and counts on the preview, a child in its first pane,
  // following that size.
  GetToolWindowHooks().videoPreview.createHosted = [](CFrameWnd* frame) -> VideoPreviewHost* {
    auto* preview = new VideoPreviewWnd;
    preview->ownsSelf_ = true;
    if (!preview->CreateEx(0, nullptr, "", WS_CHILD | WS_VISIBLE, CRect(0, 0, 320, 256), frame, AFX_IDW_PANE_FIRST)) {
      delete preview;
      return nullptr;
    }
    return preview;
  };
}
