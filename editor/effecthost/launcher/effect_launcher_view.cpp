/*
 * Shows a two-tab grid of picture buttons and sends the command of a clicked or entered button to
 * the attached multitrack view. OnCreate builds the buttons from kLauncherTable and fixes the
 * frame's width. RecalcLayout places tabs, buttons, tool tips and scroll bar and refreshes which
 * buttons are enabled, so scrolling, tab switches and view changes go through it. Painting and hit
 * testing then read the rectangles it left in the button parts. Mouse and keyboard share current_,
 * focus_ and firstRow_, the top visible row; scrolling moves by whole rows.
 */
#include "editor/effecthost/launcher/effect_launcher_view.h"

#include <algorithm>
#include <filesystem>

#include "editor/document/qn_multitrack_doc.h"
#include "editor/effecthost/launcher/launcher_table.h"
#include "editor/kit/offscreen_dc.h"
#include "editor/kit/qn_mini_frame.h"
#include "editor/kit/resource_text.h"
#include "editor/kit/skin_images.h"
#include "ui/controls.h"
#include "ui/gdi.h"
#include "ui/window_functions.h"

namespace {

constexpr int kTopBand = 22;
constexpr int kTopPicture = 119;
constexpr int kBottomPicture = 120;
constexpr int kCornerPicture = 121;
// The left margin of 12, three 1-pixel gaps and 12 pixels on the right make 27. With 40-pixel
// cells the client is 4 * 40 + 27 + 16 = 203 wide; the fourth button ends at 12 + 3 * 41 + 40 =
// 175 and a fifth would end at 216, so RecalcLayout wraps after four.
constexpr int kExtraWidth = 27;
constexpr int kExtraHeight = 16;
constexpr int kCellPairs = 2;  // four state cells
constexpr UINT kTipDisplayMs = 10000;
constexpr UINT kTipFontText = 27275;  // "MS Sans Serif"
const COLORREF kBackground = RGB(226, 226, 226);
const COLORREF kBand = RGB(203, 203, 203);
const COLORREF kFocus = RGB(0, 169, 157);

// Rounds up, so a partly filled last row counts: 31 buttons give 7 + 1 = 8 rows, 5 give 2, none
// give 0.
int Rows(int buttons) { return buttons / EffectLauncherView::kColumns + (buttons % EffectLauncherView::kColumns ? 1 : 0); }

void Fill(HDC dc, const RECT& rect, COLORREF color) {
  HBRUSH brush = ::CreateSolidBrush(color);
  ::FillRect(dc, &rect, brush);
  ::DeleteObject(brush);
}

void Frame(HDC dc, RECT rect, COLORREF color) {
  HBRUSH brush = ::CreateSolidBrush(color);
  ::FrameRect(dc, &rect, brush);
  ::DeleteObject(brush);
}

std::string ImagesFolder() { return ApplicationImagesFolder(); }

}  // namespace

BEGIN_MESSAGE_MAP(EffectLauncherView, CView)
ON_WM_CREATE()
ON_WM_SIZE()
ON_WM_PAINT()
ON_WM_ERASEBKGND()
ON_WM_LBUTTONDOWN()
ON_WM_LBUTTONUP()
ON_WM_MOUSEMOVE()
ON_WM_KEYDOWN()
ON_WM_VSCROLL()
ON_WM_MOUSEWHEEL()
END_MESSAGE_MAP()

EffectLauncherView::EffectLauncherView() = default;
EffectLauncherView::~EffectLauncherView() = default;

BOOL EffectLauncherView::Create(CWnd* frame, const std::string& imagesFolder) {
  // Set before the window is made, since OnCreate runs inside that call and loads the pictures
  // from this folder.
  imagesFolder_ = imagesFolder.empty() ? ImagesFolder() : imagesFolder;
  const RECT empty{0, 0, 0, 0};
  return CWnd::Create(nullptr, nullptr, WS_CHILD | WS_VISIBLE, empty, frame, AFX_IDW_PANE_FIRST);
}

int EffectLauncherView::OnCreate(LPCREATESTRUCT cs) {
  if (CView::OnCreate(cs) == -1) return -1;
  const RECT none{0, 0, 0, 0};
  if (!scrollBar_.Create(WS_CHILD | WS_VISIBLE | SBS_VERT, none, this, kScrollBarId)) return -1;
  SCROLLINFO info{};
  info.cbSize = sizeof(info);
  scrollBar_.SetScrollInfo(&info, SIF_ALL);
  scrollBar_.EnableWindow(FALSE);
  tips_ = CreateTipsWindow(m_hWnd, 0, 0);
  // Tool tips are optional: without this window the launcher still comes up, so the later uses of
  // tips_ test it first.
  if (tips_) {
    tips_->SetAutoHide(kTipDisplayMs);
    tips_->Enable(TRUE);
  }
  (void)kTipFontText;

  for (int group = 0; group < kLauncherGroups; ++group) {
    const LauncherRow* rows = kLauncherTable[group];
    const std::string first = imagesFolder_ + rows[0].picture;
    // The row with command -1 ends the group. A row without a picture name gets no button, so an
    // index into groups_ matches the table row only while no row is skipped.
    for (const LauncherRow* row = rows; row->command != -1; ++row) {
      if (!row->picture[0]) continue;
      std::string path = imagesFolder_ + row->picture;
      std::error_code error;
      // A missing picture shows as the group's first.
      if (!std::filesystem::exists(path + ".png", error)) path = first;
      Button button;
      button.part = std::make_unique<SkinButtonPart>();
      button.part->LoadImageFile(path, kCellPairs);
      button.picture = path;
      button.command = row->command;
      button.tip = row->tip;
      groups_[group].push_back(std::move(button));
    }
    auto tab = std::make_unique<SkinButtonPart>();
    tab->LoadImageFile(imagesFolder_ + kLauncherTabs[group], kCellPairs);
    tabs_.push_back(std::move(tab));
  }

  // The frame: four buttons wide, five rows high, with the bands, the scroll bar and the borders.
  const SkinButtonPart* sample = groups_[0].empty() ? nullptr : groups_[0].front().part.get();
  const SIZE cell = sample ? sample->CellSize() : SIZE{0, 0};
  const int buttonsWidth = (cell.cx * kColumns) - ((cell.cx * kColumns) % kColumns);
  RECT borders{};
  // Under another kind of parent the borders stay 0 and no window is resized.
  auto* mini = dynamic_cast<CQnMiniFrame*>(CWnd::FromHandlePermanent(::GetParent(m_hWnd)));
  if (mini) borders = mini->GetBorders();
  const int width = buttonsWidth + kExtraWidth + kScrollBarWidth + borders.left + borders.right;
  const int height = kVisibleRows * cell.cy + GetSkinImageSize(kTopPicture).cy + GetSkinImageSize(kBottomPicture).cy +
                     borders.top + borders.bottom + kExtraHeight;
  minimum_ = SIZE{width, height};
  maximum_ = SIZE{width, -1};
  if (mini) {
    // Equal minimum and maximum widths fix the frame's width and keep the grid at four columns.
    // Painting, scrolling and the keys compute with kColumns while RecalcLayout wraps by the
    // client width, so another width would put them at odds.
    mini->SetTrackSizes(width, height, width, -1);
    mini->SetWindowPos(nullptr, 0, 0, width, height, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
  }
  return 0;
}

void EffectLauncherView::GetTrackSizes(SIZE* minimum, SIZE* maximum) {
  *minimum = minimum_;
  *maximum = maximum_;
}

// Refreshes a visible launcher: the enabled flags are computed only in RecalcLayout, so a change
// in what the document can run shows after this call. The result is 0 either way.
LONG EffectLauncherView::GetState() {
  if (m_hWnd && ::IsWindowVisible(m_hWnd)) RecalcLayout();
  return 0;
}

MultiTrackViewLink* EffectLauncherView::ViewLink() const { return dynamic_cast<MultiTrackViewLink*>(view_); }
MultiTrackViewLink* EffectLauncherView::GetAttachedView() { return ViewLink(); }
// Casts across from the link interface to CView; a link that isn't a CView turns into null and
// detaches the current view.
void EffectLauncherView::AttachView(MultiTrackViewLink* view) { SetView(dynamic_cast<CView*>(view)); }

void EffectLauncherView::SetView(CView* view) {
  if (view == view_) return;
  view_ = view;
  RecalcLayout();
}

CQnMultiTrackDoc* EffectLauncherView::Document() const {
  return view_ ? dynamic_cast<CQnMultiTrackDoc*>(view_->GetDocument()) : nullptr;
}

// 0 stands for no running command, also when there is no view or document; FocusFrameShown relies
// on that.
LONG EffectLauncherView::ActiveTool() const {
  CQnMultiTrackDoc* document = Document();
  return document ? document->GetRunningCommand() : 0;
}

int EffectLauncherView::RowCount() const { return Rows(ButtonCount()); }
// The highest value firstRow_ may take: 8 - 5 = 3 for 31 buttons, 0 when all rows fit.
int EffectLauncherView::MaxRow() const { return std::max(0, RowCount() - kVisibleRows); }

// Both RecalcLayout and HitTest ask this, so a button cut off at an edge of the client has no tool
// tip and takes no clicks.
bool EffectLauncherView::InsideClient(const RECT& rect) const {
  RECT client{};
  ::GetClientRect(m_hWnd, &client);
  return rect.left >= client.left && rect.top >= client.top && rect.right <= client.right && rect.bottom <= client.bottom;
}

void EffectLauncherView::UpdateScrollBar() {
  if (!scrollBar_.m_hWnd) return;
  const int rows = RowCount();
  SCROLLINFO info{};
  info.cbSize = sizeof(info);
  // With a page of 1 the thumb can reach nMax itself, so its positions equal firstRow_: 8 rows
  // give 0 to 3. The other branch leaves an empty range and a disabled bar.
  if (rows > kVisibleRows) {
    info.nMin = 0;
    info.nMax = rows - kVisibleRows;
    info.nPage = 1;
    info.nPos = firstRow_;
    scrollBar_.SetScrollInfo(&info, SIF_ALL);
    scrollBar_.EnableWindow(TRUE);
  } else {
    scrollBar_.SetScrollInfo(&info, SIF_ALL);
    scrollBar_.EnableWindow(FALSE);
  }
}

void EffectLauncherView::RecalcLayout() {
  if (!m_hWnd) return;
  RECT client{};
  ::GetClientRect(m_hWnd, &client);
  // Clamped before anything else, because the scroll bar and the button positions below are
  // computed from it and the group may have fewer rows than the last one.
  firstRow_ = std::clamp(firstRow_, 0, MaxRow());
  const int bottomBand = GetSkinImageSize(kCornerPicture).cy;
  scrollBar_.MoveWindow(client.right - kScrollBarWidth, kButtonsTop, kScrollBarWidth,
                        std::max<int>(0, client.bottom - bottomBand - kButtonsTop));
  scrollBar_.ShowWindow(SW_SHOW);
  UpdateScrollBar();

  int x = kTabsLeft;
  for (auto& tab : tabs_) {
    tab->Layout(m_hWnd, 0, 0, x, kTabsTop);
    x += tab->CellSize().cx;
  }

  if (tips_) {
    // The tools of the last layout go first, as their ids are used again: a button's id is its
    // index plus 1, and buttons not wholly inside the client get none.
    for (int id : tipIds_) tips_->RemoveTool(id);
  }
  tipIds_.clear();
  tipTexts_.clear();
  std::vector<Button>& buttons = groups_[current_];
  const SIZE cell = buttons.empty() ? SIZE{0, 0} : buttons.front().part->CellSize();
  x = kButtonsLeft;
  // Scrolled-off rows are still laid out, higher up. With 40-pixel cells and firstRow_ 2, row 0
  // starts at 37 - 2 * 41 = -45 and row 2 at 37.
  int y = kButtonsTop - firstRow_ * (cell.cy + 1);
  ResourceText text;
  for (size_t i = 0; i < buttons.size(); ++i) {
    if (i > 0) {
      x += cell.cx + 1;
      if (x + cell.cx > client.right) {
        x = kButtonsLeft;
        y += cell.cy + 1;
      }
    }
    buttons[i].part->Layout(m_hWnd, 0, 0, x, y);
    RECT rect{};
    buttons[i].part->GetRect(&rect);
    if (!InsideClient(rect)) continue;
    std::string tip = text.Load(buttons[i].tip);
    if (tip.empty()) {
      tip = "\t";
    } else {
      // The search resumes two characters on, past the line feed just written; from one character
      // on it would find that one again without end.
      for (size_t at = tip.find('\n'); at != std::string::npos; at = tip.find('\n', at + 2)) tip.replace(at, 1, "\r\n");
    }
    const int id = static_cast<int>(i) + 1;
    if (tips_) tips_->AddTool(tip.c_str(), rect, id);
    tipIds_.push_back(id);
    tipTexts_.push_back(tip);
  }

  CQnMultiTrackDoc* document = Document();
  // Buttons scrolled off the top keep their old flag; scrolling back lays out again and brings
  // them up to date.
  for (size_t i = static_cast<size_t>(firstRow_) * kColumns; i < buttons.size(); ++i)
    buttons[i].enabled = document && document->CanRunEffectCommand(static_cast<UINT>(buttons[i].command));
  Invalidate(FALSE);
}

std::vector<std::string> EffectLauncherView::TipTexts() const { return tipTexts_; }

void EffectLauncherView::OnSize(UINT type, int cx, int cy) {
  CView::OnSize(type, cx, cy);
  RecalcLayout();
}

// Paint fills the whole client area, so a separate erase would only add flicker.
BOOL EffectLauncherView::OnEraseBkgnd(CDC*) { return TRUE; }

void EffectLauncherView::OnDraw(CDC* dc) {
  if (dc) Paint(dc->GetSafeHdc());
}

void EffectLauncherView::OnPaint() {
  PAINTSTRUCT paint{};
  HDC target = ::BeginPaint(m_hWnd, &paint);
  RECT client{};
  ::GetClientRect(m_hWnd, &client);
  OffscreenDC offscreen;
  // The finished picture is copied in one step; if no memory bitmap can be had, the window is
  // painted directly.
  if (HDC memory = offscreen.Create(target, client)) {
    Paint(memory);
    ::BitBlt(target, 0, 0, client.right, client.bottom, memory, 0, 0, SRCCOPY);
  } else {
    Paint(target);
  }
  ::EndPaint(m_hWnd, &paint);
}

// Cell 0 is the normal look, 2 disabled and 3 pressed. A disabled button is still drawn pressed
// while its own command is running, which keeps the active tool marked. The index must be valid
// for the current group.
int EffectLauncherView::ButtonState(int index) const {
  const Button& button = groups_[current_][static_cast<size_t>(index)];
  if (button.enabled) {
    const bool held = (mouseState_ == kHoldingButton && pressed_ == index && pressedLook_) ||
                      (enterPressed_ && focus_ == index);
    return held ? 3 : 0;
  }
  return button.command == ActiveTool() ? 3 : 2;
}

bool EffectLauncherView::FocusFrameShown() const { return ActiveTool() == 0; }

void EffectLauncherView::Paint(HDC dc) {
  RECT client{};
  ::GetClientRect(m_hWnd, &client);
  Fill(dc, client, kBackground);
  Fill(dc, RECT{0, 0, client.right, kTopBand}, kBand);
  const SIZE top = GetSkinImageSize(kTopPicture);
  const SIZE bottom = GetSkinImageSize(kBottomPicture);
  const SIZE corner = GetSkinImageSize(kCornerPicture);
  DrawSkinImageStretched(dc, kTopPicture, 0, kTabsTop, client.right, kTabsTop + top.cy);
  DrawSkinImageStretched(dc, kBottomPicture, 0, client.bottom - bottom.cy, client.right, client.bottom);
  DrawSkinImage(dc, kCornerPicture, client.right - corner.cx, client.bottom - corner.cy);

  for (size_t i = 0; i < tabs_.size(); ++i) {
    int state = 0;
    if (static_cast<int>(i) == current_) state = 2;
    else if (static_cast<int>(i) == hot_ && mouseState_ == kIdle) state = 3;
    tabs_[i]->DrawState(dc, state);
  }

  const std::vector<Button>& buttons = groups_[current_];
  const bool frame = FocusFrameShown();
  for (size_t i = static_cast<size_t>(firstRow_) * kColumns; i < buttons.size(); ++i) {
    RECT rect{};
    buttons[i].part->GetRect(&rect);
    // Buttons run from top to bottom, so the first one starting below the client ends the loop.
    if (rect.top >= client.bottom) break;
    buttons[i].part->DrawState(dc, ButtonState(static_cast<int>(i)));
    if (static_cast<int>(i) == focus_ && frame) {
      // Two nested one-pixel frames make a two-pixel line inside the cell; for a 40 by 40 cell at
      // 0,0 their rectangles run from 1 to 37 and from 2 to 36.
      RECT r{rect.left, rect.top, rect.right - 2, rect.bottom - 2};
      InflateRect(&r, -1, -1);
      Frame(dc, r, kFocus);
      InflateRect(&r, -1, -1);
      Frame(dc, r, kFocus);
    }
  }
}

// The results are MouseState values, so OnLButtonDown can store one as its state. Tabs are tried
// before buttons.
int EffectLauncherView::HitTest(POINT point, int* index) const {
  for (size_t i = 0; i < tabs_.size(); ++i) {
    RECT rect{};
    tabs_[i]->GetRect(&rect);
    if (PtInRect(&rect, point)) {
      *index = static_cast<int>(i);
      return kHoldingTab;
    }
  }
  const std::vector<Button>& buttons = groups_[current_];
  for (size_t i = 0; i < buttons.size(); ++i) {
    RECT rect{};
    buttons[i].part->GetRect(&rect);
    if (PtInRect(&rect, point) && InsideClient(rect)) {
      *index = static_cast<int>(i);
      return kHoldingButton;
    }
  }
  *index = -1;
  return kIdle;
}

// The capture brings later moves and the release here even when the pointer has left the window.
// No command goes out yet; that is up to OnLButtonUp.
void EffectLauncherView::OnLButtonDown(UINT, CPoint point) {
  ::SetCapture(m_hWnd);
  int index = -1;
  mouseState_ = HitTest(point, &index);
  if (mouseState_ == kHoldingButton) {
    hot_ = focus_ = pressed_ = index;
    pressedLook_ = true;
  } else if (mouseState_ == kHoldingTab) {
    hot_ = index;
  }
  Invalidate(FALSE);
}

void EffectLauncherView::OnMouseMove(UINT, CPoint point) {
  if (mouseState_ != kHoldingButton) return;
  int index = -1;
  const bool over = HitTest(point, &index) == kHoldingButton && index == pressed_;
  if (over != pressedLook_) {
    pressedLook_ = over;
    if (::GetCapture() == m_hWnd) Invalidate(FALSE);
  }
}

void EffectLauncherView::SendCommand(int command) {
  // SendMessage returns once the command has been handled, so OnLButtonUp can then ask which tool
  // is running.
  if (view_ && view_->m_hWnd) ::SendMessage(view_->m_hWnd, WM_COMMAND, static_cast<WPARAM>(command), 0);
}

void EffectLauncherView::OnLButtonUp(UINT, CPoint point) {
  ::ReleaseCapture();
  int index = -1;
  const int hit = HitTest(point, &index);
  if (mouseState_ == kHoldingButton) {
    const int pressed = pressed_;
    pressed_ = -1;
    pressedLook_ = false;
    // Releasing anywhere but on the pressed button cancels the click.
    if (hit == kHoldingButton && index == pressed) {
      const Button& button = groups_[current_][static_cast<size_t>(pressed)];
      if (button.enabled) SendCommand(button.command);
      const LONG tool = ActiveTool();
      // If fade or envelope handles are the running tool after the click, the keyboard focus goes
      // to the view, even when the clicked button was disabled and sent nothing.
      const bool handles =
          tool == static_cast<LONG>(kCommandFadeHandles) || tool == static_cast<LONG>(kCommandEnvelopeHandles);
      if (handles && view_ && view_->m_hWnd) ::SetFocus(view_->m_hWnd);
    }
    Invalidate(FALSE);
  } else if (mouseState_ == kHoldingTab) {
    // The tab under the release counts, not the one pressed.
    if (hit == kHoldingTab && index != current_) {
      current_ = index;
      focus_ = 0;
      firstRow_ = 0;
      mouseState_ = kIdle;
      RecalcLayout();
    }
    Invalidate(FALSE);
  }
  mouseState_ = kIdle;
}

BOOL EffectLauncherView::OnMouseWheel(UINT, short delta, CPoint point) {
  RECT window{};
  ::GetWindowRect(m_hWnd, &window);
  // The wheel position is in screen coordinates, hence the window rectangle. Each message scrolls
  // one row, however large delta is.
  if (!PtInRect(&window, point)) return FALSE;
  SendMessage(WM_VSCROLL, delta > 0 ? SB_LINEUP : SB_LINEDOWN, 0);
  return TRUE;
}

void EffectLauncherView::ScrollTo(int row) {
  row = std::clamp(row, 0, MaxRow());
  // An unchanged row causes no layout and no repaint, so a caller that also moved the focus must
  // invalidate by itself.
  if (row == firstRow_) return;
  firstRow_ = row;
  RecalcLayout();
}

void EffectLauncherView::OnVScroll(UINT code, UINT pos, HWND) {
  switch (code) {
    case SB_LINEUP: ScrollTo(firstRow_ - 1); break;
    case SB_LINEDOWN: ScrollTo(firstRow_ + 1); break;
    case SB_PAGEUP: ScrollTo(firstRow_ - kVisibleRows); break;
    case SB_PAGEDOWN: ScrollTo(firstRow_ + kVisibleRows); break;
    case SB_TOP: ScrollTo(0); break;
    case SB_BOTTOM: ScrollTo(MaxRow()); break;
    case SB_THUMBPOSITION:
    case SB_THUMBTRACK: ScrollTo(static_cast<int>(pos)); break;
    default: break;
  }
}

bool EffectLauncherView::RolledUp() const {
  auto* mini = dynamic_cast<CQnMiniFrame*>(CWnd::FromHandlePermanent(::GetParent(m_hWnd)));
  return mini && mini->IsRolledUp();
}

void EffectLauncherView::EnsureFocusVisible() {
  const int row = focus_ / kColumns;
  // A row above becomes the top one, a row below the last visible one: row 7 gives ScrollTo(7 - 5
  // + 1), so row 3 comes first.
  if (row < firstRow_) ScrollTo(row);
  else if (row >= firstRow_ + kVisibleRows) ScrollTo(row - kVisibleRows + 1);
}

void EffectLauncherView::OnKeyDown(UINT key, UINT, UINT) { HandleKey(key, ::GetKeyState(VK_SHIFT) < 0); }

void EffectLauncherView::HandleKey(UINT key, bool shift) {
  if (RolledUp()) return;
  const int count = ButtonCount();
  if (count == 0) return;
  // The cases below count on a focus that is in range and in view, which these two steps provide.
  focus_ = std::clamp(focus_, 0, count - 1);
  EnsureFocusVisible();
  // A step out of the group is ignored, not clamped: Down from index 28 of 31 buttons would reach
  // 32, so the focus stays.
  const auto move = [&](int to) {
    if (to < 0 || to >= count) return;
    focus_ = to;
    EnsureFocusVisible();
  };
  switch (key) {
    case VK_RETURN:
      if (view_) {
        enterPressed_ = true;
        // Paints the pressed look before the command runs; a plain Invalidate would wait until it
        // is over.
        RedrawWindow();
        const Button& button = groups_[current_][static_cast<size_t>(focus_)];
        if (button.enabled) SendCommand(button.command);
        enterPressed_ = false;
        RedrawWindow();
      }
      return;
    case VK_TAB:
      // Adding one less than the group count steps back without a negative remainder.
      current_ = (current_ + (shift ? kLauncherGroups - 1 : 1)) % kLauncherGroups;
      focus_ = 0;
      firstRow_ = 0;
      RecalcLayout();
      return;
    case VK_ESCAPE: {
      MultiTrackViewLink* link = ViewLink();
      if (link && link->IsExclusiveMode()) SendCommand(kCancelCommand);
      else Invalidate(FALSE);
      return;
    }
    case VK_LEFT: move(focus_ - 1); break;
    case VK_RIGHT: move(focus_ + 1); break;
    case VK_UP: move(focus_ - kColumns); break;
    case VK_DOWN: move(focus_ + kColumns); break;
    case VK_PRIOR: {
      const int column = focus_ % kColumns;
      // The first press goes to the top visible row, the next scrolls a page, both in the same
      // column. With row 3 on top, index 30 goes to 14; then ScrollTo(-2) stops at row 0 and the
      // focus at 2.
      if (focus_ / kColumns != firstRow_) {
        focus_ = firstRow_ * kColumns + column;
      } else {
        ScrollTo(firstRow_ - kVisibleRows);
        focus_ = firstRow_ * kColumns + column;
      }
      break;
    }
    case VK_NEXT: {
      const int column = focus_ % kColumns;
      // With 31 buttons and row 0 on top, index 3 goes to 4 * 4 + 3 = 19. The next press scrolls
      // to row 3 and asks for 7 * 4 + 3 = 31, past the end, so it becomes 27.
      const int bottomRow = std::min(firstRow_ + kVisibleRows, RowCount()) - 1;
      if (focus_ / kColumns != bottomRow) {
        focus_ = bottomRow * kColumns + column;
      } else {
        ScrollTo(firstRow_ + kVisibleRows);
        focus_ = (std::min(firstRow_ + kVisibleRows, RowCount()) - 1) * kColumns + column;
      }
      // One row higher when beyond the last button.
      if (focus_ >= count) focus_ -= kColumns;
      break;
    }
    case VK_HOME:
      focus_ = 0;
      ScrollTo(0);
      break;
    case VK_END:
      focus_ = count - 1;
      ScrollTo(MaxRow());
      break;
    default:
      return;
  }
  Invalidate(FALSE);
}

BOOL EffectLauncherView::PreTranslateMessage(MSG* msg) {
  if (tips_) tips_->FilterMessage(msg->hwnd, msg->message);
  return CView::PreTranslateMessage(msg);
}
