/*
 * Draws a window's caption and borders from pieces of one picture and handles the mouse on them.
 * Attach cuts the picture, and the sizes of the edge pieces become the margins that OnNcCalcSize
 * takes from the client area and that hit testing and painting measure by. A hit test leaves the
 * part under the pointer in hot_; BeginTrack copies it to pressed_, Track moves, sizes or redraws,
 * and EndTrack acts on a button when the two still agree. PreTranslateMessage drives these three
 * from the owner's messages. Painting and hit testing share LayoutButtons, so a button is hit
 * where it is drawn.
 */
#include "editor/kit/caption_skin.h"

#include <algorithm>

#include "editor/kit/offscreen_dc.h"
#include "editor/kit/shared_fonts.h"
#include "editor/kit/skin_images.h"
#include "ui/gdi.h"
#include "ui/monitors.h"

namespace {

// Inclusive rectangles of the parts in the frame picture; parts 15 to 18 are not cut.
struct PartRect {
  int part, x1, y1, x2, y2;
};
// Parts may share picture area: 11 and 19 are cut from the same rectangle. The parts from 8 on are
// 28 pixels wide, two 14-pixel states side by side.
constexpr PartRect kPartRects[] = {
    {0, 0, 0, 3, 23},    {1, 57, 0, 60, 23},  {2, 57, 57, 60, 60}, {3, 0, 57, 3, 60},
    {4, 10, 0, 20, 23},  {5, 57, 25, 60, 49}, {6, 10, 57, 20, 60}, {7, 0, 25, 3, 50},
    {8, 70, 21, 97, 33}, {9, 70, 5, 97, 17},  {10, 70, 21, 97, 34}, {11, 70, 37, 97, 50},
    {12, 70, 53, 97, 65}, {13, 1, 64, 28, 76}, {14, 32, 64, 59, 76}, {19, 70, 37, 97, 50},
};

// The coordinates are signed: on a monitor left of the primary one x may be -10, which an unsigned
// word would turn into 65526.
POINT PointOf(LPARAM lParam) { return POINT{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)}; }

// The right and bottom edges lie outside, so two rectangles that touch never both hold a point.
bool Inside(const RECT& r, POINT p) { return p.x >= r.left && p.x < r.right && p.y >= r.top && p.y < r.bottom; }

bool SameRect(const RECT& a, const RECT& b) {
  return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

// Keeps `size` within [low, high] (high below low counts as low).
int Clamp(int size, int low, int high) { return std::clamp(size, low, std::max(low, high)); }

}  // namespace

// The system's sizes serve as margins until LoadImages replaces them with those of the picture.
CaptionSkin::CaptionSkin()
    : caption_(GetSystemMetrics(SM_CYCAPTION)),
      bottom_(GetSystemMetrics(SM_CXBORDER)),
      left_(GetSystemMetrics(SM_CXBORDER)),
      right_(GetSystemMetrics(SM_CXBORDER)) {}

CaptionSkin::~CaptionSkin() = default;

// SetClient sizes the owner by the margins that are set here, so Attach has to come first.
void CaptionSkin::Attach(const char* pictureName, UINT flags) {
  flags_ = flags;
  LoadImages(SkinImagesFolder() + (pictureName ? pictureName : ""));
  font_ = GetStaticGdiObject(0);
}

void CaptionSkin::LoadImages(const std::string& pathWithoutExtension) {
  // The old parts go first: if the new picture does not load, no part is left and the margins
  // below become 0.
  for (auto& part : parts_) part.reset();
  {
    const SkinImage picture(pathWithoutExtension);
    if (picture.IsLoaded()) {
      // The table's far edges belong to the part, hence the added one: 0 to 3 by 0 to 23 is cut as
      // 4 by 24 pixels.
      for (const PartRect& r : kPartRects) parts_[r.part] = picture.CloneArea(RECT{r.x1, r.y1, r.x2 + 1, r.y2 + 1});
    }
  }
  caption_ = PartHeight(kTopEdge);
  right_ = PartWidth(kRightEdge);
  bottom_ = PartHeight(kBottomEdge);
  left_ = PartWidth(kLeftEdge);
}

// Null for a number out of range, a part that was not cut or an image that is not loaded.
// PartWidth and PartHeight turn that into 0, so a missing piece takes no room in the layout.
const SkinImage* CaptionSkin::PartImage(int part) const {
  if (part < 0 || part >= kPartCount) return nullptr;
  const SkinImage* image = parts_[static_cast<size_t>(part)].get();
  return image && image->IsLoaded() ? image : nullptr;
}

int CaptionSkin::PartWidth(int part) const {
  const SkinImage* image = PartImage(part);
  return image ? image->GetSize().cx : 0;
}

int CaptionSkin::PartHeight(int part) const {
  const SkinImage* image = PartImage(part);
  return image ? image->GetSize().cy : 0;
}

void CaptionSkin::SetClient(CWnd* client) {
  client_ = client;
  if (!client || !client->m_hWnd || !owner_ || !owner_->m_hWnd) return;
  CRect r;
  client->GetWindowRect(&r);
  // The owner grows around the client: a client of 300 by 200 with side margins of 4, a caption of
  // 24 and a bottom of 4 needs 308 by 228.
  owner_->SetWindowPos(nullptr, 0, 0, r.Width() + left_ + right_, r.Height() + caption_ + bottom_,
                       SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
}

// A negative maximum stands for the work area, and a minimum equal to the maximum fixes that
// direction; see MaximumSize and Sizable.
void CaptionSkin::SetTrackSizes(int minWidth, int minHeight, int maxWidth, int maxHeight) {
  minWidth_ = minWidth;
  minHeight_ = minHeight;
  maxWidth_ = maxWidth;
  maxHeight_ = maxHeight;
}

void CaptionSkin::GetTrackSizes(SIZE* minimum, SIZE* maximum) const {
  if (minimum) *minimum = SIZE{minWidth_, minHeight_};
  if (maximum) *maximum = SIZE{maxWidth_, maxHeight_};
}

SIZE CaptionSkin::WorkArea() const {
  // Stays in force when the system call fails.
  RECT area{0, 0, 1024, 768};
  SystemParametersInfo(SPI_GETWORKAREA, 0, &area, 0);
  return SIZE{area.right - area.left, area.bottom - area.top};
}

SIZE CaptionSkin::MaximumSize(SIZE workArea) const {
  return SIZE{maxWidth_ < 0 ? workArea.cx : maxWidth_, maxHeight_ < 0 ? workArea.cy : maxHeight_};
}

bool CaptionSkin::Sizable(SIZE workArea, bool horizontal) const {
  const SIZE maximum = MaximumSize(workArea);
  // Minimum 300 and maximum 300 cannot be sized; -1 and -1 can, because the maximum becomes the
  // work area's size while the minimum stays -1.
  return horizontal ? minWidth_ != maximum.cx : minHeight_ != maximum.cy;
}

bool CaptionSkin::OwnerIconic() const { return owner_ && owner_->m_hWnd && owner_->IsIconic(); }

bool CaptionSkin::OwnerMaximized() const { return owner_ && owner_->m_hWnd && owner_->IsZoomed(); }

// ---- layout ----

std::vector<CaptionSkin::ButtonCell> CaptionSkin::LayoutButtons(int width, bool iconic, bool maximized) const {
  struct Candidate {
    UINT flag;
    int part;
    int image;
  };
  // Listed from right to left. `part` is what a press reports and `image` what is drawn: a
  // maximized window shows the restore picture on a button that still acts as maximize.
  std::vector<Candidate> order = {{kCloseButton, kClosePart, kClosePart},
                                  {kCancelButton, kCancelPart, kCancelPart},
                                  {kMaximizeButton, kMaximizePart, maximized ? kRestorePart : kMaximizePart},
                                  {kMinimizeButton, kMinimizePart, iconic ? kRestorePart : kMinimizePart}};
  if (!iconic) {
    order.push_back({kHelpButton, kHelpPart, kHelpPart});
    order.push_back({kRollUpButton, kRollUpPart, kRollUpPart});
    if (!rolledUp_) {
      order.push_back({kModeAButton, kModeAPart, kModeAPart});
      order.push_back({kModeBButton, kModeBPart, kModeBPart});
    }
  }
  std::vector<ButtonCell> cells;
  int x = width - PartWidth(kTopRight);
  for (const Candidate& c : order) {
    // A button takes room when its flag is set and its picture exists, so DrawButtons can use the
    // image of a cell without testing it.
    const SkinImage* image = (flags_ & c.flag) ? PartImage(c.image) : nullptr;
    if (!image) continue;
    const SIZE size = image->GetSize();
    const int cell = size.cx / 2;
    // Half the picture is one state, plus a gap of 4. At width 300 with a corner of 4 and 14-pixel
    // cells, the first button starts at 278 and the second at 260.
    x -= cell + 4;
    cells.push_back({c.part, c.image, x, cell, size.cy});
  }
  return cells;
}

RECT CaptionSkin::TitleRect(int width) const {
  RECT r{PartWidth(kTopLeft) + 1, 2, width - PartWidth(kTopRight) / 2 - 4, PartHeight(kTopLeft)};
  const std::pair<UINT, int> shrinking[] = {
      {kCloseButton, kClosePart}, {kCancelButton, kCancelPart}, {kHelpButton, kHelpPart}, {kRollUpButton, kRollUpPart}};
  for (const auto& [flag, part] : shrinking) {
    // Gives up the same cell and gap that LayoutButtons uses. At width 300 with corners of 4, a
    // close button 28 pixels wide in the picture moves the right end from 294 to 276.
    if ((flags_ & flag) && PartImage(part)) r.right -= PartWidth(part) / 2 + 4;
  }
  return r;
}

// ---- hit testing ----

LRESULT CaptionSkin::HitTestPartIn(const RECT& window, POINT p, bool iconic) {
  // Cleared first, so a point that hits nothing does not keep the part of an earlier test.
  hot_ = kNoPart;
  const std::vector<ButtonCell> buttons = LayoutButtons(window.right - window.left, iconic, OwnerMaximized());
  if (!buttons.empty()) {
    // The list runs from right to left, so its last button bounds the strip on the left.
    const RECT strip{window.left + buttons.back().left, window.top, window.right - PartWidth(kTopRight),
                     window.top + caption_};
    if (Inside(strip, p)) {
      int previous = strip.right;
      for (const ButtonCell& b : buttons) {
        const int left = window.left + b.left;
        const int top = window.top + (PartHeight(kTopEdge) - b.height + 1) / 2;
        // A button reaches to the left edge of its right neighbour, so the 4-pixel gap on its
        // right belongs to it. In the layout above, 292 to 295 still hit the button that starts at
        // 278.
        if (p.x >= left && p.x < previous && p.y >= top && p.y < top + b.height) {
          hot_ = b.part;
          switch (b.part) {
            case kClosePart:
            case kCancelPart: return HTCLOSE;
            case kMaximizePart: return HTMAXBUTTON;
            case kMinimizePart: return HTMINBUTTON;
            case kHelpPart: return HTHELP;
            default: return b.part;  // roll-up 12, mode buttons 13 and 14
          }
        }
        previous = left;
      }
      // Above and below the buttons the strip hits nothing, which keeps the sizing borders from
      // reaching in between them.
      return HTNOWHERE;
    }
  }
  // During a caption drag the pointer may run ahead of the window, and the answer must not change
  // to a border or to nowhere.
  if (tracking_ && trackKind_ == HTCAPTION) return HTCAPTION;
  auto Hit = [this](int part, LRESULT code) {
    hot_ = part;
    return code;
  };
  if (!Inside(window, p)) return HTNOWHERE;
  const SIZE area = WorkArea();
  const bool wide = Sizable(area, true), high = Sizable(area, false);
  const int x = p.x, y = p.y;
  if (wide && high) {
    const bool leftBox = x < window.left + std::max(left_, 4), rightBox = x >= window.right - std::max(right_, 4);
    const bool topBox = y < window.top + std::max(caption_, 4), bottomBox = y >= window.bottom - std::max(bottom_, 4);
    const bool nearLeft = x < window.left + 4, nearRight = x >= window.right - 5;
    const bool nearTop = y < window.top + 4, nearBottom = y >= window.bottom - 5;
    // A corner takes a point inside its box that is also close to one of the two outer edges. With
    // a left margin of 4 and a caption of 24, the point 2 across and 20 down is the top left
    // corner, while 2 across and 30 down is the left edge.
    if (leftBox && topBox && (nearLeft || nearTop)) return Hit(kTopLeft, HTTOPLEFT);
    if (rightBox && topBox && (nearRight || nearTop)) return Hit(kTopRight, HTTOPRIGHT);
    if (leftBox && bottomBox && (nearLeft || nearBottom)) return Hit(kBottomLeft, HTBOTTOMLEFT);
    if (rightBox && bottomBox && (nearRight || nearBottom)) return Hit(kBottomRight, HTBOTTOMRIGHT);
  }
  if (high) {
    if (y < window.top + 4) return Hit(kTopEdge, HTTOP);
    if (y >= window.bottom - 5) return Hit(kBottomEdge, HTBOTTOM);
  }
  if (wide) {
    if (x < window.left + 4) return Hit(kLeftEdge, HTLEFT);
    if (x >= window.right - 5) return Hit(kRightEdge, HTRIGHT);
  }
  if (y < window.top + caption_) {
    // The square at the left end, as wide as the caption is high, stands for the system menu and
    // leaves no part hot.
    if (x < window.left + caption_) return Hit(kNoPart, HTSYSMENU);
    return Hit(kCaptionPart, HTCAPTION);
  }
  return HTCLIENT;
}

LRESULT CaptionSkin::HitTestPart(POINT screen) {
  RECT window{};
  if (owner_ && owner_->m_hWnd) ::GetWindowRect(owner_->m_hWnd, &window);
  return HitTestPartIn(window, screen, OwnerIconic());
}

LRESULT CaptionSkin::OnNcHitTest(POINT screen) {
  if (!owner_ || !owner_->m_hWnd) return HTCAPTION;
  // Called for the part it leaves in hot_; the returned code is not used here.
  HitTestPart(screen);
  switch (hot_) {
    case kMaximizePart: return HTMAXBUTTON;
    case kMinimizePart: return HTMINBUTTON;
    case kClosePart: return HTCLOSE;
    case kHelpPart: return HTHELP;
    case kCancelPart: return kHitCancel;
    // The roll-up and mode buttons have no hit code here and go through the tests below like bare
    // caption; BeginTrack recognises them by hot_.
    default: break;
  }
  if (OwnerIconic()) return HTCAPTION;
  RECT r{};
  ::GetWindowRect(owner_->m_hWnd, &r);
  const LONG style = static_cast<LONG>(owner_->GetStyle());
  const int x = screen.x, y = screen.y;
  if ((style & WS_SYSMENU) && x >= r.left + 6 && x < r.left + 32 && y >= r.top + 6 && y < r.top + 23) return HTSYSMENU;
  // A rolled-up frame must keep the caption's height, so its borders do not size it.
  if ((style & WS_THICKFRAME) && !rolledUp_ && Inside(r, screen)) {
    const int cx = GetSystemMetrics(SM_CXFRAME), cy = GetSystemMetrics(SM_CYFRAME);
    const SIZE area = WorkArea();
    const bool wide = Sizable(area, true), high = Sizable(area, false);
    if (wide && high) {
      const bool top = y < r.top + std::max(cy, caption_), bottom = y >= r.bottom - cy;
      if (top && x < r.left + std::max(cx, left_)) return HTTOPLEFT;
      if (top && x >= r.right - std::max(cx, right_)) return HTTOPRIGHT;
      if (bottom && x >= r.right - cx) return HTBOTTOMRIGHT;
      if (bottom && x < r.left + cx) return HTBOTTOMLEFT;
    }
    if (high) {
      // A negative minimum turns off sizing by the top border, and below by the left one, but not
      // by the opposite borders.
      if (y < r.top + cy) return minHeight_ < 0 ? HTCLIENT : HTTOP;
      if (y >= r.bottom - cy) return HTBOTTOM;
    }
    if (wide) {
      if (x < r.left + cx) return minWidth_ < 0 ? HTCLIENT : HTLEFT;
      if (x >= r.right - cx) return HTRIGHT;
    }
  }
  if (Inside(r, screen) && (y < r.top + caption_ || x < r.left + left_ || x >= r.right - right_ || y >= r.bottom - bottom_)) {
    return HTCAPTION;
  }
  // Past the border strips a point still counts as caption, so a press there can drag the window.
  // With a disabled client it is HTCLIENT, and no non-client press arrives to start a drag.
  return client_ && client_->m_hWnd && !client_->IsWindowEnabled() ? HTCLIENT : HTCAPTION;
}

// ---- painting ----

void CaptionSkin::DrawFrame(HDC dc, int width, int height) const {
  auto tile = [&](int part, int l, int t, int r, int b) {
    if (const SkinImage* image = PartImage(part)) image->DrawTiled(dc, l, t, r, b);
  };
  tile(kTopEdge, PartWidth(kTopLeft), 0, width - right_, caption_);
  tile(kLeftEdge, 0, caption_, left_, height - bottom_);
  tile(kRightEdge, width - right_, caption_, width, height - bottom_);
  tile(kBottomEdge, left_, height - bottom_, width - right_, height);
  // Corners go over the ends of the tiled edges. Paint adds the other three after the title, so
  // they lie on top of it.
  if (const SkinImage* image = PartImage(kTopLeft)) image->Draw(dc, 0, 0);
}

void CaptionSkin::DrawTitle(HDC dc, int width) const {
  if (!owner_ || !owner_->m_hWnd) return;
  CString text;
  owner_->GetWindowText(text);
  RECT r = TitleRect(width);
  if (r.right <= r.left || text.IsEmpty()) return;
  HGDIOBJ old = font_ && font_->GetSafeHandle() ? SelectObject(dc, font_->GetSafeHandle()) : nullptr;
  SetBkMode(dc, TRANSPARENT);
  SetTextColor(dc, GetSkinColor(active_ ? 52 : 53));
  DrawText(dc, text, -1, &r, DT_LEFT | DT_VCENTER | DT_SINGLELINE | DT_END_ELLIPSIS | DT_NOPREFIX);
  // The font is shared and must not stay selected in a context that is about to go away.
  if (old) SelectObject(dc, old);
}

void CaptionSkin::DrawButtons(HDC dc, int width, int shownPressed) const {
  for (const ButtonCell& b : LayoutButtons(width, OwnerIconic(), OwnerMaximized())) {
    const SkinImage* image = PartImage(b.imagePart);
    // Must stay the same formula as in HitTestPartIn. A button 13 high in a caption of 24 starts
    // at (24 - 13 + 1) / 2 = 6.
    const int y = (PartHeight(kTopEdge) - b.height + 1) / 2;
    // The pressed state is the right half of the picture: with a 14-pixel cell the source starts
    // at 14 instead of 0.
    image->DrawRegion(dc, b.left, y, b.part == shownPressed ? b.width : 0, 0, b.width - 1, b.height - 1);
  }
}

// Callers pass 0 when no button is to look pressed. The frame is put together off screen and then
// copied, so the window does not show it half drawn.
void CaptionSkin::Paint(int shownPressed) {
  if (!owner_ || !owner_->m_hWnd || !owner_->IsWindowVisible()) return;
  CRect window;
  owner_->GetWindowRect(&window);
  const int w = window.Width(), h = window.Height();
  HDC target = ::GetWindowDC(owner_->m_hWnd);
  if (!target) return;
  OffscreenDC offscreen;
  HDC dc = offscreen.Create(target, RECT{0, 0, w, h});
  if (dc) {
    RECT all{0, 0, w, h};
    // Where a part is missing this colour shows, not whatever the new bitmap happens to hold.
    FillRect(dc, &all, GetSysColorBrush(COLOR_BTNFACE));
    DrawFrame(dc, w, h);
    DrawTitle(dc, w);
    if (const SkinImage* image = PartImage(kTopRight)) image->Draw(dc, w - PartWidth(kTopRight), 0);
    if (const SkinImage* image = PartImage(kBottomRight)) {
      image->Draw(dc, w - PartWidth(kBottomRight), h - PartHeight(kBottomRight));
    }
    if (const SkinImage* image = PartImage(kBottomLeft)) image->Draw(dc, 0, h - PartHeight(kBottomLeft));
    DrawButtons(dc, w, shownPressed);
    if (!rolledUp_ && !OwnerIconic()) {
      // Only the border strips: the client covers the rest.
      const int top = PartHeight(kTopEdge), left = PartWidth(kLeftEdge), right = PartWidth(kRightEdge),
                bottom = PartHeight(kBottomEdge);
      if (top > 0) BitBlt(target, 0, 0, w, top, dc, 0, 0, SRCCOPY);
      if (left > 0) BitBlt(target, 0, 0, left, h, dc, 0, 0, SRCCOPY);
      if (right > 0) BitBlt(target, w - right, 0, right, h, dc, w - right, 0, SRCCOPY);
      if (bottom > 0) BitBlt(target, 0, h - bottom, w, bottom, dc, 0, h - bottom, SRCCOPY);
    } else {
      // Rolled up or iconic, no client covers the middle, so the whole picture is copied.
      BitBlt(target, 0, 0, w, h, dc, 0, 0, SRCCOPY);
    }
  }
  ::ReleaseDC(owner_->m_hWnd, target);
}

BOOL CaptionSkin::OnNcCalcSize(BOOL calcValid, NCCALCSIZE_PARAMS* params) {
  if (!params) return FALSE;
  RECT& r = params->rgrc[0];
  r.left += left_;
  r.top += caption_;
  // Keeps the client area from turning inside out in a window smaller than its margins: 6 wide
  // with margins of 4 and 4 gives a width of 0, not -2.
  r.right = std::max(r.left, r.right - right_);
  r.bottom = std::max(r.top, r.bottom - bottom_);
  if (calcValid) params->rgrc[1] = params->rgrc[2] = r;
  return TRUE;
}

BOOL CaptionSkin::OnNcActivate(BOOL active) {
  // Has to be set before painting, because DrawTitle picks the text colour by it.
  active_ = active;
  Paint(0);
  return TRUE;
}

// ---- rolling up ----

void CaptionSkin::OnNcLButtonDblClk() {
  // An iconic window is restored by the double click and its rolled state stays as it was.
  if (OwnerIconic()) {
    owner_->ShowWindow(SW_RESTORE);
    return;
  }
  ToggleRollUp();
}

void CaptionSkin::ToggleRollUp() {
  if (flags_ & kRollUpButton) SetRolledUp(!rolledUp_);
}

void CaptionSkin::SetRolledUp(bool on) {
  if (!owner_ || !owner_->m_hWnd) {
    // Without a window just the state is noted and unrolled_ stays unset, a case that unrolling
    // allows for below.
    rolledUp_ = on;
    return;
  }
  CRect now;
  owner_->GetWindowRect(&now);
  if (on) {
    // Rolling up twice keeps the height it had before the first time.
    if (rolledUp_) return;
    // Must be taken before the resize. Unrolling uses its size but not its position, so a frame
    // moved while rolled up stays where it is.
    unrolled_ = now;
    rolledUp_ = true;
    if (client_ && client_->m_hWnd) client_->ShowWindow(SW_HIDE);
    owner_->SetWindowPos(nullptr, 0, 0, now.Width(), caption_, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
  } else {
    // A frame that is not rolled up keeps its size: the saved rectangle may be stale.
    if (!rolledUp_) {
      if (client_ && client_->m_hWnd) client_->ShowWindow(SW_SHOW);
      return;
    }
    // An empty rectangle means that rolling up was noted before the window existed; the present
    // size is then kept.
    if (unrolled_.right == unrolled_.left || unrolled_.bottom == unrolled_.top) unrolled_ = now;
    rolledUp_ = false;
    owner_->SetWindowPos(nullptr, 0, 0, unrolled_.right - unrolled_.left, unrolled_.bottom - unrolled_.top,
                         SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    if (client_ && client_->m_hWnd) client_->ShowWindow(SW_SHOW);
  }
  Paint(0);
}

// ---- tracking ----

void CaptionSkin::FocusClient() {
  if (!client_ || !client_->m_hWnd || !client_->IsWindowEnabled()) return;
  HWND focus = ::GetFocus();
  // Focus that is already in the client or one of its children stays there, so a click on the
  // frame does not take it from the field being edited.
  if (focus != client_->m_hWnd && !::IsChild(client_->m_hWnd, focus)) client_->SetFocus();
}

void CaptionSkin::BeginTrack(LRESULT hit, POINT screen) {
  // With tracking_ left false, PreTranslateMessage lets the system menu's press through to
  // Windows.
  if (hit == HTSYSMENU || !owner_ || !owner_->m_hWnd) return;
  trackStart_ = screen;
  ::GetWindowRect(owner_->m_hWnd, &trackRect_);
  ::SetCapture(owner_->m_hWnd);
  trackKind_ = hit;
  tracking_ = true;
  // Relies on a hit test having just set hot_ for this point; Windows asks for one before it
  // reports a non-client press.
  pressed_ = hot_;
  // A press that the hit test calls a drag moves the frame, whatever border it lies on: a frame
  // that cannot be sized is dragged by its borders.
  if (hit == HTCAPTION && (pressed_ < kMaximizePart || pressed_ == kNoPart)) pressed_ = kCaptionPart;
  Paint(hot_);
  // The grip point inside the window: pressed at 150 with the left edge at 100 gives 50, so a
  // pointer at 170 puts the edge at 120.
  if (hit == HTCAPTION) moveOffset_ = POINT{screen.x - trackRect_.left, screen.y - trackRect_.top};
}

RECT CaptionSkin::TrackedRect(const RECT& start, POINT delta, int part, SIZE workArea) const {
  RECT r = start;
  const bool left = part == kTopLeft || part == kBottomLeft || part == kLeftEdge;
  const bool right = part == kTopRight || part == kBottomRight || part == kRightEdge;
  const bool bottom = part == kBottomRight || part == kBottomLeft || part == kBottomEdge;
  const bool top = part == kTopLeft || part == kTopRight || part == kTopEdge;
  const SIZE maximum = MaximumSize(workArea);
  if (left || right) {
    // The frame never gets narrower than its two side margins, even with a zero or negative
    // minimum.
    const int low = std::max(minWidth_ > 0 ? minWidth_ : 0, left_ + right_);
    // The right edge stays fixed and the width is limited. With a frame from 100 to 400 and a
    // minimum of 200, dragging the left edge by 150 asks for 150, gets 200 and puts the edge at
    // 200.
    if (left) r.left = r.right - Clamp(start.right - (start.left + delta.x), low, maximum.cx);
    else r.right = r.left + Clamp(start.right + delta.x - start.left, low, maximum.cx);
  }
  if (top || bottom) {
    const int low = std::max(minHeight_ > 0 ? minHeight_ : 0, caption_ + bottom_);
    if (top) r.top = r.bottom - Clamp(start.bottom - (start.top + delta.y), low, maximum.cy);
    else r.bottom = r.top + Clamp(start.bottom + delta.y - start.top, low, maximum.cy);
  }
  return r;
}

void CaptionSkin::Track(LRESULT hit, POINT screen) {
  if (!owner_ || !owner_->m_hWnd) return;
  if (pressed_ == kCaptionPart) {
    owner_->SetWindowPos(nullptr, screen.x - moveOffset_.x, screen.y - moveOffset_.y, 0, 0,
                         SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    owner_->RedrawWindow(nullptr, nullptr, RDW_INVALIDATE | RDW_FRAME | RDW_UPDATENOW | RDW_ALLCHILDREN);
    return;
  }
  if (!rolledUp_) {
    // Measured from the press and not from the last move, so the edge meets the pointer again
    // after a stretch beyond the size limits.
    const RECT r = TrackedRect(trackRect_, POINT{screen.x - trackStart_.x, screen.y - trackStart_.y}, pressed_, WorkArea());
    // A pressed button is no border part, so its rectangle comes back unchanged and control goes
    // on to the button's drawing below.
    if (!SameRect(r, trackRect_)) {
      HWND parent = ::GetParent(owner_->m_hWnd);
      RECT placed = r;
      // A child window is placed in its parent's coordinates, so both corners are converted, each
      // read in place as a POINT.
      if (parent && (owner_->GetStyle() & WS_CHILD)) {
        ::ScreenToClient(parent, reinterpret_cast<POINT*>(&placed.left));
        ::ScreenToClient(parent, reinterpret_cast<POINT*>(&placed.right));
      }
      // SWP_NOSENDCHANGING keeps out the default handling, which could apply the system's own size
      // limits over those set here.
      owner_->SetWindowPos(nullptr, placed.left, placed.top, placed.right - placed.left, placed.bottom - placed.top,
                           SWP_NOZORDER | SWP_NOACTIVATE | SWP_NOSENDCHANGING);
      return;
    }
  }
  trackKind_ = hit;
  // The button looks pressed while the pointer is on it; sliding off shows it plain, and coming
  // back presses it again.
  Paint(hot_ == pressed_ ? pressed_ : 0);
}

bool CaptionSkin::EndTrack() {
  if (owner_ && ::GetCapture() == owner_->m_hWnd) ::ReleaseCapture();
  tracking_ = false;
  const int pressed = pressed_;
  pressed_ = kNoPart;
  // Sliding off before the release cancels the click; hot_ dates from the last move, or from the
  // press if there was none. The range test relies on the numbers of the button parts lying
  // between these two.
  if (owner_ && owner_->m_hWnd && hot_ == pressed && pressed >= kMaximizePart && pressed <= kCancelPart) {
    HWND hwnd = owner_->m_hWnd;
    switch (pressed) {
      case kMaximizePart: owner_->ShowWindow(owner_->IsZoomed() ? SW_RESTORE : SW_MAXIMIZE); break;
      case kMinimizePart: owner_->ShowWindow(owner_->IsIconic() ? SW_RESTORE : SW_MINIMIZE); break;
      // Posted, so that the window closes after this method is done with it and not in the middle
      // of the call.
      case kClosePart: ::PostMessage(hwnd, WM_CLOSE, 0, 0); break;
      case kRollUpPart: ToggleRollUp(); break;
      case kCancelPart: ::PostMessage(hwnd, WM_COMMAND, IDCANCEL, 0); break;
      case kModeAPart:
      case kModeBPart:
      // No action here: false makes PreTranslateMessage pass the release on, and the closing Paint
      // is skipped.
      case kHelpPart: return false;
      default: break;
    }
  }
  Paint(0);
  return true;
}

BOOL CaptionSkin::PreTranslateMessage(MSG* msg) {
  // Messages for the client or its children are left alone.
  if (!msg || !owner_ || !owner_->m_hWnd || msg->hwnd != owner_->m_hWnd) return FALSE;
  switch (msg->message) {
    case WM_NCLBUTTONDOWN:
      FocusClient();
      BeginTrack(static_cast<LRESULT>(msg->wParam), PointOf(msg->lParam));
      // Presses on borders and buttons are swallowed, or Windows would start its own sizing or
      // button loop; a caption press goes on to it as well.
      return tracking_ && pressed_ != kCaptionPart;
    case WM_MOUSEMOVE: {
      if (!tracking_) return FALSE;
      // This message carries client coordinates, while the hit tests and the drag work in screen
      // ones.
      POINT p = PointOf(msg->lParam);
      ::ClientToScreen(owner_->m_hWnd, &p);
      Track(HitTestPart(p), p);
      return TRUE;
    }
    case WM_LBUTTONUP:
      if (!tracking_) return FALSE;
      FocusClient();
      return EndTrack();
    default: return FALSE;
  }
}
