#include "editor/view/time_ruler.h"

#include <cmath>
#include <cstdarg>
#include <cstdio>

#include "editor/document/qn_multitrack_doc.h"
#include "editor/shell/kit/offscreen_dc.h"
#include "editor/shell/kit/pane_links.h"
#include "editor/shell/kit/shared_fonts.h"
#include "editor/shell/kit/skin_images.h"
#include "editor/view/model/view_geometry.h"
#include "editor/view/model/view_numbers.h"
#include "editor/view/view_app_link.h"
#include "editor/view/waveform_renderer.h"
#include "kernel/modules.h"
#include "ui/framework/app.h"

BEGIN_MESSAGE_MAP(TimeRuler, OwnerDrawWnd)
ON_WM_PAINT()
ON_WM_ERASEBKGND()
ON_WM_MOUSEMOVE()
ON_WM_LBUTTONDOWN()
ON_WM_LBUTTONUP()
ON_WM_SETCURSOR()
ON_MESSAGE(WM_CANCELMODE, OnCancelMode)
ON_WM_CONTEXTMENU()
END_MESSAGE_MAP()

namespace {

// Enough for any step: each one multiplies the candidate by at least 2.
constexpr int kMaxSteps = 200;
constexpr double kDropRate = 29.97;

HFONT SkinFont(int n) {
  CFont* font = GetStaticGdiObject(n);
  return font ? static_cast<HFONT>(font->GetSafeHandle()) : nullptr;
}

std::string Printf(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string Printf(const char* format, ...) {
  char buffer[128];
  va_list args;
  va_start(args, format);
  std::vsnprintf(buffer, sizeof(buffer), format, args);
  va_end(args);
  return buffer;
}

long long Whole(double v) { return static_cast<long long>(TruncToInt64(v)); }

int PixelWidth(PaneHost& host, double time) { return static_cast<int>(ClampPixel(std::trunc(host.TimeToPixel(time)))); }

// The time units' candidate steps: ×10 up to a second, ×6 beyond.
bool TimeStep(PaneHost& host, int w, double* t) {
  double step = 0.01;
  for (int i = 0; PixelWidth(host, step) < w; ++i) {
    if (i >= kMaxSteps || !std::isfinite(step)) return false;
    step *= step < 10000 ? 10 : 6;
  }
  if (host.TimeToPixel(step / 2) >= 10) step /= 2;
  *t = step;
  return true;
}

// Frames: 0.1, 0.2, 0.5, 1, 2, 5 ... frames.
bool FrameStep(PaneHost& host, int w, double frameRate, double* t) {
  if (!(frameRate > 0) || !std::isfinite(frameRate)) return false;
  static constexpr double kFactors[3] = {2, 2.5, 2};
  double step = 1000 / frameRate;
  for (int i = 0; PixelWidth(host, step) < w; ++i) {
    if (i >= kMaxSteps || !std::isfinite(step)) return false;
    step *= kFactors[i % 3];
  }
  *t = step;
  return true;
}

// Samples: 1, 2, 5, 10, 20, 50 ... samples.
bool SampleStep(PaneHost& host, int w, int64_t* c) {
  int64_t count = 1;
  for (int i = 0; ClampPixel(std::trunc(host.SampleToPixel(count))) < w; ++i) {
    if (i >= kMaxSteps || count > (int64_t{1} << 60)) return false;
    switch (i % 3) {
      case 0: count *= 2; break;
      case 1: count = count / 2 * 5; break;
      default: count = count / 5 * 10; break;
    }
  }
  *c = count;
  return true;
}

void Fill(HDC dc, int left, int top, int right, int bottom, COLORREF color) {
  FillSolid(dc, ViewRect{left, top, right, bottom}, color);
}

struct DropFrameTime {
  int64_t hours, minutes, seconds, frame;
};

// The drop-frame numbering of a frame count at 29.97 frames per second.
DropFrameTime DropFrame(double f) {
  const double block = std::trunc(f / 17982);
  const double r = std::fmod(f, 17982.0);
  int64_t minute, second, frame;
  if (r < 1800) {
    minute = 10 * Whole(block);
    second = Whole(r / 30);
    frame = Whole(std::fmod(r, 30));
  } else {
    const double q = std::fmod(r - 1800, 1798.0);
    minute = 10 * Whole(block) + Whole((r - 1800) / 1798) + 1;
    if (q < 28) {
      frame = Whole(q) + 2;
      second = 0;
    } else {
      second = 1 + Whole((q - 28) / 30);
      frame = Whole(std::fmod(q - 28, 30));
    }
  }
  const int64_t total = 60 * minute + second;
  return {total / 3600, (total / 60) % 60, total % 60, frame};
}

}  // namespace

RulerTicks ComputeRulerTicks(PaneHost& host, UINT unit, double frameRate, int digitWidth) {
  RulerTicks out;
  const double zoom = host.GetZoom(FALSE);
  const int w = 2 * digitWidth;
  if (!(zoom > 0) || !std::isfinite(zoom) || w <= 0) return out;
  const UINT which = TimeUnitOf(unit);
  const bool samples = which != kTimeUnitHms && which != kTimeUnitSeconds && which != kTimeUnitMilliseconds &&
                       which != kTimeUnitFrames && which != kTimeUnitTimeCode;
  const int64_t origin = host.GetScrollOrigin();
  double t = 0, spacing = 0;
  int64_t count = 0;
  if (samples) {
    if (!SampleStep(host, w, &count)) return out;
    spacing = host.SampleToPixel(count);
    out.labelStep = static_cast<double>(count);
  } else {
    const bool ok = which == kTimeUnitFrames || which == kTimeUnitTimeCode ? FrameStep(host, w, frameRate, &t)
                                                                            : TimeStep(host, w, &t);
    if (!ok) return out;
    spacing = host.TimeToPixel(t);
    out.labelStep = t;
  }
  if (!(spacing >= 1) || !std::isfinite(spacing)) return out;
  int64_t k = TruncToInt64(host.SampleToPixel(origin) / spacing);
  k -= ((k % 10) + 10) % 10;
  double first;
  if (samples) {
    const __int128 back = static_cast<__int128>(origin) - static_cast<__int128>(k) * count;
    const int64_t offset = back > INT64_MAX ? INT64_MAX : back < INT64_MIN ? INT64_MIN : static_cast<int64_t>(back);
    first = -host.SampleToPixel(offset);
  } else {
    first = -host.TimeToPixel(host.SamplesToTime(origin) - static_cast<double>(k) * t);
  }
  // Far from 0 the doubles lose their last digits: keep the first tick within one decade left of
  // the area, so that painting steps a bounded number of ticks.
  if (!std::isfinite(first)) first = 0;
  const double decade = 10 * spacing;
  if (first <= -decade || first > 0) {
    const double n = std::floor(-first / decade);
    first += n * decade;
    k = SaturatingAdd(k, TruncToInt64(n * 10));
    if (first > 0) first -= decade, k = SaturatingSub(k, 10);
  }
  out.layout = TickLayout{first, k, spacing};
  out.valid = true;
  return out;
}

std::string FormatRulerLabel(UINT unit, double frameRate, double t, double v) {
  switch (TimeUnitOf(unit)) {
    case kTimeUnitHms: {
      const double s = (v + 0.5) * 0.0001;
      const int64_t whole = TruncToInt64(s);
      std::string text = Printf("%02lld:%02lld:%02lld", static_cast<long long>(whole / 3600),
                                static_cast<long long>((whole / 60) % 60), static_cast<long long>(whole % 60));
      const double f = s - static_cast<double>(whole);
      if (t >= 10) return Printf("%s.%02lld", text.c_str(), Whole(f * 100));
      if (t >= 1) return Printf("%s.%03lld", text.c_str(), Whole(f * 1000));
      if (t >= 0.1) return Printf("%s.%04lld", text.c_str(), Whole(f * 10000));
      return Printf("%s.%05lld", text.c_str(), Whole(f * 100000));
    }
    case kTimeUnitSeconds:
      return Printf(t >= 1 ? "%.03f" : t >= 0.1 ? "%.04f" : "%.05f", v * 0.0001);
    case kTimeUnitMilliseconds:
      return Printf(t >= 0.1 ? "%0.1f" : "%0.2f", v * 0.1);
    case kTimeUnitFrames:
      return Printf("%lld", Whole(v * frameRate * 0.0001 + 0.5));
    case kTimeUnitTimeCode: {
      const double frames = v * frameRate * 0.0001;
      int64_t h, m, s, frame;
      if (std::fabs(frameRate - kDropRate) < 1e-9) {
        const DropFrameTime d = DropFrame(frames);
        h = d.hours, m = d.minutes, s = d.seconds, frame = d.frame;
      } else {
        const int64_t whole = TruncToInt64(v * 0.0001);
        h = whole / 3600, m = (whole / 60) % 60, s = whole % 60;
        frame = frameRate > 0 ? Whole(std::fmod(frames, frameRate)) : 0;
      }
      return Printf("%02lld:%02lld:%02lld,%lld", static_cast<long long>(h), static_cast<long long>(m),
                    static_cast<long long>(s), static_cast<long long>(frame));
    }
    default:
      return Printf("%lld", Whole(v));
  }
}

int RulerHitCode(bool overMarker, int selectionStartX, int selectionEndX, int x, int y, int clientHeight) {
  if (overMarker) return kRulerHitMarker;
  if (selectionStartX != -1 && x >= selectionStartX - 4 && x <= selectionStartX + 4) return kRulerHitSelectionStart;
  if (selectionEndX != -1 && x >= selectionEndX - 4 && x <= selectionEndX + 4) return kRulerHitSelectionEnd;
  return y < (clientHeight - 2) / 2 ? kRulerHitUpper : kRulerHitLower;
}

void TimeRuler::Attach(PaneHost* host) {
  host_ = host ? host : dynamic_cast<PaneHost*>(CWnd::FromHandlePermanent(parent_ ? parent_ : ::GetParent(m_hWnd)));
  if (m_hWnd) {
    HDC dc = ::GetDC(m_hWnd);
    HGDIOBJ old = SelectObject(dc, SkinFont(2));
    SIZE size{};
    if (GetTextExtentPoint32(dc, "9", 1, &size) && size.cx > 0) digit_ = size;
    SelectObject(dc, old);
    ::ReleaseDC(m_hWnd, dc);
  }
  SetUnit(0, 0);
}

void TimeRuler::SetUnit(UINT unit, double frameRate) {
  if (unit) unit_ = unit;
  if (frameRate != 0) frameRate_ = frameRate;
  if (host_) ticks_ = ComputeRulerTicks(*host_, unit_, frameRate_, static_cast<int>(digit_.cx));
}

void TimeRuler::GetTickLayout(double* firstOffset, int64_t* firstIndex, double* spacing) const {
  if (firstOffset) *firstOffset = ticks_.layout.firstOffset;
  if (firstIndex) *firstIndex = ticks_.layout.firstIndex;
  if (spacing) *spacing = ticks_.layout.spacing;
}

int64_t TimeRuler::SnapToTick(int64_t position) const {
  if (!host_ || !ticks_.valid) return position;
  const int64_t origin = host_->GetScrollOrigin();
  const double first = ticks_.layout.firstOffset, s = ticks_.layout.spacing;
  auto at = [&](double x) { return SaturatingAdd(origin, host_->PixelToSample(x)); };
  if (position < at(first + s)) return at(first);
  // Jump near the tick, then settle on the last one not beyond the position.
  auto tick = [&](double n) { return at(first + n * s); };
  double n = std::max(1.0, std::floor((host_->SampleToPixel(SaturatingSub(position, origin)) - first) / s));
  for (int i = 0; i < 4 && n > 1 && tick(n) > position; ++i) --n;
  for (int i = 0; i < 4 && tick(n + 1) <= position; ++i) ++n;
  return tick(n);
}

int TimeRuler::HitTest(int x, int y) {
  RECT client{};
  if (m_hWnd) ::GetClientRect(m_hWnd, &client);
  if (!host_) return RulerHitCode(false, -1, -1, x, y, client.bottom);
  const bool marker = host_->MarkerHitTest(-1, x, y) != 0;
  int startX = -1, endX = -1;
  CQnMultiTrackDoc* document = host_->GetDocument();
  WaveEditTool* tool = document ? document->GetEditTool() : nullptr;
  int64_t start = 0, end = 0;
  if (tool && tool->GetSelection(&start, &end)) {
    const int64_t origin = host_->GetScrollOrigin();
    const int left = host_->GetTrackRowsRect(-1).left;
    startX = ClampPixel(std::trunc(host_->SampleToPixel(SaturatingSub(start, origin)))) + left;
    endX = ClampPixel(std::trunc(host_->SampleToPixel(SaturatingSub(end, origin)))) + left;
  }
  return RulerHitCode(marker, startX, endX, x, y, client.bottom);
}

void TimeRuler::DrawEditCursor(HDC dc) {
  if (!host_ || !m_hWnd || !host_->IsCursorShown()) return;
  const int64_t position = host_->GetEditCursor();
  if (position < 0) return;
  RECT client{};
  ::GetClientRect(m_hWnd, &client);
  // From the track area's left, as the track pane draws its own cursor line under it.
  const double x = host_->GetTrackRowsRect(-1).left +
                   std::trunc(host_->SampleToPixel(SaturatingSub(position, host_->GetScrollOrigin())));
  if (!(x >= 0) || x >= client.right) return;
  const int column = static_cast<int>(x);
  RECT r{column, client.top + 7, column + 1, client.bottom - 2};
  HDC target = dc ? dc : ::GetDC(m_hWnd);
  InvertRect(target, &r);
  if (!dc) ::ReleaseDC(m_hWnd, target);
}

void TimeRuler::OnPaint() {
  PAINTSTRUCT paint;
  HDC target = BeginPaint(m_hWnd, &paint);
  RECT client{};
  ::GetClientRect(m_hWnd, &client);
  if (client.right > 0 && client.bottom > 0) {
    if (HDC dc = buffer_.Reuse(target, client)) {
      Paint(dc, client);
      BitBlt(target, 0, 0, client.right, client.bottom, dc, 0, 0, SRCCOPY);
    }
  }
  EndPaint(m_hWnd, &paint);
}

void TimeRuler::Paint(HDC dc, const RECT& client) {
  RECT inner{client.left, client.top, client.right - 1, client.bottom - 1};
  if (HBRUSH pattern = GetSkinPatternBrush(24)) {
    // The pattern covers all but the right column and the bottom row, which take the edge colour.
    FillRect(dc, &inner, pattern);
    Fill(dc, inner.right, client.top, client.right, client.bottom, GetSkinColor(11));
    Fill(dc, client.left, inner.bottom, inner.right, client.bottom, GetSkinColor(11));
  } else {
    Fill(dc, client.left, client.top, client.right, client.bottom, GetSkinColor(11));
  }
  if (!host_) return;
  const RECT area = host_->GetTrackRowsRect(-1);
  HRGN clip = CreateRectRgn(area.left, client.top + 1, area.right, client.bottom - 1);
  SelectClipRgn(dc, clip);

  // The selection band.
  CQnMultiTrackDoc* document = host_->GetDocument();
  WaveEditTool* tool = document ? document->GetEditTool() : nullptr;
  int64_t start = 0, end = 0;
  const bool selection = tool && tool->GetOrderedSelection(&start, &end);
  const int64_t origin = host_->GetScrollOrigin();
  int bandLeft = 0, bandRight = 0;
  if (selection) {
    bandLeft = ClampPixel(std::trunc(host_->SampleToPixel(start < origin ? 0 : SaturatingSub(start, origin)))) + area.left;
    bandRight = ClampPixel(std::trunc(host_->SampleToPixel(SaturatingSub(end, origin)))) + area.left;
    if (end >= origin && bandLeft < area.right && bandRight >= area.left)
      Fill(dc, bandLeft, client.top + 1, std::min<int>(bandRight, area.right), client.bottom - 1, GetSkinColor(37));
  }

  SetUnit(0, 0);
  if (ticks_.valid) {
    HGDIOBJ oldFont = SelectObject(dc, SkinFont(0));
    SetBkMode(dc, TRANSPARENT);
    const double s = ticks_.layout.spacing;
    int64_t index = ticks_.layout.firstIndex;
    // Bounded: the first tick lies within a decade left of the area and the spacing is at least a pixel.
    for (double x = area.left + ticks_.layout.firstOffset; x < area.right; x += s, index = SaturatingAdd(index, 1)) {
      const int column = static_cast<int>(std::floor(x));
      const bool decade = index % 10 == 0;
      const bool inBand = selection && column >= bandLeft && column <= bandRight;
      Fill(dc, column, client.bottom - 2 - (decade ? 8 : 3), column + 1, client.bottom - 2,
           GetSkinColor(inBand ? 15 : 16));
      if (decade) {
        const std::string text = FormatLabel(static_cast<double>(index) * ticks_.labelStep);
        RECT box{column + 1, client.top + 1, area.right, client.top + 16};
        DrawText(dc, text.c_str(), -1, &box, DT_SINGLELINE);
      }
    }
    SelectObject(dc, oldFont);
  }
  host_->DrawMarkerLabels(dc, -1);
  SelectClipRgn(dc, nullptr);
  DeleteObject(clip);
  DrawEditCursor(dc);
}

BOOL TimeRuler::OnEraseBkgnd(CDC*) { return TRUE; }

bool TimeRuler::InPlaceEditOpen() const {
  ViewAppLink* app = GetViewAppLink();
  return app && app->GetInPlaceEdit(nullptr);
}

void TimeRuler::OnMouseMove(UINT flags, CPoint point) {
  if (!host_) return;
  int x = point.x;
  const double zoom = host_->GetZoom(FALSE);
  if (zoom > 0 && zoom < 1) x = static_cast<int>(x + (1 / zoom) / 2 - 3);
  if (InPlaceEditOpen() || host_->IsBusy()) return;
  const int previous = hover_;
  hover_ = HitTest(x, point.y);
  if ((flags & MK_LBUTTON) && pressed_ == kRulerHitMarker && hover_ != previous) return;
  // The ruler shares the track pane's x.
  host_->SetEditCursor(host_->XToSample(x));
}

void TimeRuler::OnLButtonDown(UINT flags, CPoint point) {
  OwnerDrawWnd::OnLButtonDown(flags, point);
  if (!host_ || InPlaceEditOpen() || host_->IsBusy()) return;
  pressed_ = HitTest(point.x, point.y);
  CQnMultiTrackDoc* document = host_->GetDocument();
  if (host_->IsControllerPaused() || !document || document->IsControllerBusy()) return;
  WaveEditTool* tool = document->GetEditTool();
  if (pressed_ == kRulerHitMarker) {
    int64_t start = 0, end = 0;
    if (tool && tool->GetSelection(&start, &end)) {
      tool->SetSelection(end, end, 0);
      tool->InvalidateChangedArea();
    }
    host_->TrackMarkerDrag(point.x, point.y);
    document->SetModifiedFlag(TRUE);
  } else if (host_->IsOverMarkerEdge()) {
    host_->OnMarkerTrackClick(this, host_->GetHotMarker(), point.x, point.y, flags);
    document->SetModifiedFlag(TRUE);
  } else {
    host_->OnSelectionLButtonDown(this, point.x, point.y, flags);
    host_->RefreshMixerMeters();
  }
}

void TimeRuler::OnLButtonUp(UINT, CPoint) {
  if (!host_ || host_->IsBusy() || pressed_ == kRulerHitMarker) return;
  CQnMultiTrackDoc* document = host_->GetDocument();
  WaveEditTool* tool = document ? document->GetEditTool() : nullptr;
  if (!(tool && tool->HasSelection()) && !host_->IsCursorShown()) host_->UpdateCursor(TRUE);
  hover_ = pressed_ = 0;
}

BOOL TimeRuler::OnSetCursor(CWnd* wnd, UINT hitTest, UINT message) {
  if (hitTest == HTCLIENT) {
    if (hover_ == kRulerHitSelectionStart || hover_ == kRulerHitSelectionEnd) {
      ::SetCursor(LoadCursor(nullptr, IDC_SIZEWE));
      return TRUE;
    }
    if (hover_ == kRulerHitMarker && !InPlaceEditOpen()) {
      ::SetCursor(LoadCursor(nullptr, IDC_UPARROW));
      return TRUE;
    }
  }
  return CWnd::OnSetCursor(wnd, hitTest, message);
}

LRESULT TimeRuler::OnCancelMode(WPARAM, LPARAM) {
  if (::GetCapture() == m_hWnd) ReleaseCapture();
  hover_ = pressed_ = 0;
  Invalidate();
  return 0;
}

void TimeRuler::OnContextMenu(CWnd* wnd, CPoint point) {
  if (InPlaceEditLink* app = GetInPlaceEditLink(); app && app->InPlaceEdit()) {
    if (app->InPlaceEdit()->IsReadOnly()) app->CloseInPlaceEdit();
    else FocusParent();
  }
  const bool keyboard = point.x == -1 && point.y == -1;
  POINT at{point.x, point.y};
  if (keyboard) {
    at = POINT{4, 4};
    ::ClientToScreen(m_hWnd, &at);
  }
  POINT inClient = at;
  ::ScreenToClient(m_hWnd, &inClient);
  if (!host_ || !host_->MarkerHitTest(-1, inClient.x, inClient.y)) {
    OwnerDrawWnd::OnContextMenu(wnd, point);
    return;
  }
  HMENU menu = LoadMenu(AfxGetInstanceHandle() ? AfxGetInstanceHandle() : GetModuleHandle(nullptr),
                        MAKEINTRESOURCE(kMarkerMenu));
  if (!menu) return;
  HWND target = m_hWnd;
  while (target && (GetWindowLongPtr(target, GWL_STYLE) & WS_CHILD)) target = ::GetParent(target);
  if (HMENU popup = GetSubMenu(menu, 0)) TrackPopupMenu(popup, TPM_RIGHTBUTTON, at.x, at.y, 0, target, nullptr);
  DestroyMenu(menu);
}
