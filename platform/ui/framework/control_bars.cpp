/*
 * Puts three kinds of frame bar over Windows controls: a tool bar, a status bar and a bar made
 * from a dialog template. Creating a bar makes its window, records alignment and height, and docks
 * it when the parent is a frame; CalcFixedLayout then reports the size from those stored values.
 * To refresh state, OnUpdateCmdUI walks a bar's items and calls DoUpdate for each command id
 * through a small CCmdUI subclass, which turns the handler's answer into control messages or pane
 * styles. The tool bar keeps its buttons in the control alone, while the status bar holds its
 * panes in panes_ and sends them to the control.
 */
#include "ui/framework/control_bars.h"

#include <span>

#include "kernel/byte_reader.h"
#include "kernel/resources.h"
#include "ui/dialogs.h"
#include "ui/framework/app.h"

namespace {

// Tool-bar buttons take the state the handlers give.
class ToolCmdUI : public CCmdUI {
 public:
  // The control finds the button by command id and not by position, so m_nID must be set before
  // DoUpdate runs.
  void Enable(BOOL on) override {
    m_bEnableChanged = TRUE;
    m_pOther->SendMessage(TB_ENABLEBUTTON, m_nID, MAKELPARAM(on ? 1 : 0, 0));
  }
  // A non-zero check counts as checked, so an indeterminate 2 is sent as 1.
  void SetCheck(int check) override { m_pOther->SendMessage(TB_CHECKBUTTON, m_nID, MAKELPARAM(check ? 1 : 0, 0)); }
  void SetText(const char*) override {}
};

// Works by pane position, m_nIndex, since the status control knows its parts by index and not by
// command id. m_pOther must be a CStatusBar, because the casts are unchecked.
class StatusCmdUI : public CCmdUI {
 public:
  void Enable(BOOL on) override {
    m_bEnableChanged = TRUE;
    auto* bar = static_cast<CStatusBar*>(m_pOther);
    UINT style = bar->GetPaneStyle(static_cast<int>(m_nIndex));
    const UINT changed = on ? (style & ~SBPS_DISABLED) : (style | SBPS_DISABLED);
    // Update handlers run again and again, so the panes are laid out only on a real change. The
    // style is stored first: UpdatePanes sends the texts again, and SetPaneText sends an empty one
    // for a disabled pane.
    if (changed != style) {
      bar->SetPaneStyle(static_cast<int>(m_nIndex), changed);
      bar->UpdatePanes();
    }
  }
  void SetCheck(int check) override {
    auto* bar = static_cast<CStatusBar*>(m_pOther);
    const UINT style = bar->GetPaneStyle(static_cast<int>(m_nIndex));
    bar->SetPaneStyle(static_cast<int>(m_nIndex), check ? (style | SBPS_POPOUT) : (style & ~SBPS_POPOUT));
  }
  void SetText(const char* text) override {
    static_cast<CStatusBar*>(m_pOther)->SetPaneText(static_cast<int>(m_nIndex), text);
  }
};

// The key indicators' texts for a program whose string table lacks them.
const char* StandardIndicatorText(UINT id) {
  // An id without a case gives an empty text, so its pane gets width 0 and takes up just the gap.
  switch (id) {
    case ID_INDICATOR_CAPS: return "CAP";
    case ID_INDICATOR_NUM: return "NUM";
    case ID_INDICATOR_SCRL: return "SCRL";
    case ID_INDICATOR_KANA: return "KANA";
    default: return "";
  }
}

}  // namespace

// ---- CToolBar ----

IMPLEMENT_DYNAMIC(CToolBar, CControlBar)

BOOL CToolBar::Create(CWnd* parent, DWORD style, UINT id) {
  return CreateEx(parent, TBSTYLE_FLAT, style | CBRS_TOOLTIPS, CRect(0, 0, 0, 0), id);
}

BOOL CToolBar::CreateEx(CWnd* parent, DWORD ctrlStyle, DWORD style, CRect, UINT id) {
  // The CBRS_ bits belong to the bar object and the others to the window. They are split here and
  // stripped from the window style below, where the control could read them as styles of its own.
  m_dwStyle = style & CBRS_ALL;
  if (!(m_dwStyle & CBRS_ALIGN_ANY)) m_dwStyle |= CBRS_ALIGN_TOP;
  m_nHeight = 28;
  CRect r;
  parent->GetClientRect(&r);
  DWORD window = (style & ~static_cast<DWORD>(CBRS_ALL)) | WS_CHILD | ctrlStyle;
  if (style & CBRS_TOOLTIPS) window |= TBSTYLE_TOOLTIPS;
  if (!CWnd::CreateEx(0, TOOLBARCLASSNAME, nullptr, window, 0, 0, r.Width(), m_nHeight, parent->m_hWnd,
                      reinterpret_cast<HMENU>(static_cast<UINT_PTR>(id)))) {
    return FALSE;
  }
  // The control must know the size of TBBUTTON before the first button is added.
  SendMessage(TB_BUTTONSTRUCTSIZE, sizeof(TBBUTTON), 0);
  // The gripper's room is the bar's non-client area, which this object sizes.
  if (m_dwStyle & CBRS_GRIPPER) ::SetWindowPos(m_hWnd, nullptr, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE | SWP_FRAMECHANGED);
  // Docking comes last, when the window and its height exist. Under a parent that is not a frame
  // the bar stays a plain child.
  if (auto* frame = dynamic_cast<CFrameWnd*>(parent)) frame->DockControlBar(this);
  return TRUE;
}

namespace {

// Pixels taken from the left edge in WM_NCCALCSIZE and painted in WM_NCPAINT. Both must use the
// same width, or the strip would cover the buttons or leave a part unpainted.
constexpr int kGripperWidth = 8;
// The bar's edge around its buttons.
constexpr int kBarBorder = 6;

}  // namespace

LRESULT CToolBar::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_NCCALCSIZE) {
    const LRESULT result = CControlBar::WindowProc(message, wParam, lParam);
    // The base class settles the client area first, then its left edge moves in. lParam points at
    // a RECT or at NCCALCSIZE_PARAMS, which begins with that rectangle, so one cast serves both.
    // The minimum keeps a narrow bar from a negative width: with left 0 and right 5, the left edge
    // becomes 5, not 8.
    if ((m_dwStyle & CBRS_GRIPPER) && !floating_ && lParam) {
      auto* rect = reinterpret_cast<RECT*>(lParam);
      rect->left = std::min(rect->right, rect->left + kGripperWidth);
    }
    return result;
  }
  if (message == WM_NCPAINT) {
    const LRESULT result = CControlBar::WindowProc(message, wParam, lParam);
    if ((m_dwStyle & CBRS_GRIPPER) && !floating_) {
      CRect window;
      GetWindowRect(&window);
      // The strip lies outside the client area, so a window DC is needed. Its origin is the
      // window's corner, which is why the rectangles start near 0 and use the window's height.
      CWindowDC dc(this);
      if (dc.GetSafeHdc()) {
        CRect band(0, 0, kGripperWidth, window.Height());
        dc.FillSolidRect(&band, ::GetSysColor(COLOR_BTNFACE));
        CRect grip(2, 3, 5, window.Height() - 3);
        dc.DrawEdge(&grip, BDR_RAISEDINNER, BF_RECT);
      }
    }
    return result;
  }
  return CControlBar::WindowProc(message, wParam, lParam);
}

BOOL CToolBar::LoadToolBar(const char* name) {
  std::span<const BYTE> data;
  if (!vs::kernel::FindResourceData(AfxGetInstanceHandle(), RT_TOOLBAR, name, 0, data)) return FALSE;
  const vs::kernel::ByteReader words(data);
  auto word = [&](size_t i) { return static_cast<UINT>(words.U16At(2 * i)); };
  // The resource is a row of 16-bit words: a version that must be 1, image width, image height,
  // item count, then one id per item. The size is tested first, so word(0) is read only when the 8
  // header bytes are there.
  if (data.size() < 8 || word(0) != 1) return FALSE;
  const UINT width = word(1), height = word(2), count = word(3);
  // Three items need 8 + 6 = 14 bytes. A shorter resource is refused before its ids are read and
  // before the old buttons are removed.
  if (data.size() < 8 + 2 * static_cast<size_t>(count)) return FALSE;
  std::vector<UINT> ids;
  for (UINT i = 0; i < count; ++i) ids.push_back(word(4 + i));
  if (!SetButtons(ids.data(), static_cast<int>(ids.size()))) return FALSE;
  // Each button is 7 pixels larger than its image both ways: 16 by 15 images give 23 by 22
  // buttons. The image size has to reach the control before the bitmap is added.
  SetSizes(CSize(static_cast<int>(width) + 7, static_cast<int>(height) + 7), CSize(static_cast<int>(width), static_cast<int>(height)));
  // The images come from a bitmap of the same name when there is one, else from image lists set later.
  if (HBITMAP bitmap = ::LoadBitmap(AfxGetInstanceHandle(), name)) {
    SetBitmap(bitmap, CSize(static_cast<int>(width), static_cast<int>(height)));
    ::DeleteObject(bitmap);
  }
  return TRUE;
}

void CToolBar::SetSizes(SIZE button, SIZE image) {
  SendMessage(TB_SETBITMAPSIZE, 0, MAKELPARAM(image.cx, image.cy));
  SendMessage(TB_SETBUTTONSIZE, 0, MAKELPARAM(button.cx, button.cy));
  // The bar's height follows its buttons: 22 + 6 = 28. A docked bar has its site lay out again,
  // because CalcFixedLayout now answers with the new height.
  m_nHeight = button.cy + kBarBorder;
  if (m_pDockSite) m_pDockSite->RecalcLayout();
}

// Packs style and state into one value: style 0x02 with state 0x05 gives 0x00050002. An index the
// control rejects gives 0.
UINT CToolBar::GetButtonStyle(int index) const {
  TBBUTTON b{};
  if (!SendMessage(TB_GETBUTTON, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(&b))) return 0;
  return b.fsStyle | (static_cast<UINT>(b.fsState) << 16);
}

// Takes the packed form that GetButtonStyle returns, so a value read there can be altered and
// written back. As zero upper bits mean that the state is kept, a state of 0 cannot be set this
// way.
void CToolBar::SetButtonStyle(int index, UINT style) {
  TBBUTTONINFO info{};
  info.cbSize = sizeof(info);
  info.dwMask = TBIF_BYINDEX | TBIF_STYLE | TBIF_STATE;
  info.fsStyle = static_cast<BYTE>(style & 0xFF);
  info.fsState = static_cast<BYTE>((style >> 16) & 0xFF);
  if (!(style >> 16)) {
    // A style without a state keeps the button's state.
    info.fsState = static_cast<BYTE>(GetButtonStyle(index) >> 16);
  }
  SendMessage(TB_SETBUTTONINFO, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(&info));
}

void CToolBar::SetButtonInfo(int index, UINT id, UINT style, int image) {
  TBBUTTONINFO info{};
  info.cbSize = sizeof(info);
  // TBIF_BYINDEX makes the message read its first argument as a position and not as a command id.
  // The state is not in the mask, so a checked or disabled button stays so, and style bits above
  // the low byte are dropped.
  info.dwMask = TBIF_BYINDEX | TBIF_COMMAND | TBIF_STYLE | TBIF_IMAGE;
  info.idCommand = static_cast<int>(id);
  info.fsStyle = static_cast<BYTE>(style & 0xFF);
  info.iImage = image;
  SendMessage(TB_SETBUTTONINFO, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(&info));
}

void CToolBar::GetButtonInfo(int index, UINT& id, UINT& style, int& image) const {
  TBBUTTON b{};
  if (!SendMessage(TB_GETBUTTON, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(&b))) {
    // A failed read still fills all three results, with -1 for no image.
    id = 0;
    style = 0;
    image = -1;
    return;
  }
  id = b.fsStyle & TBSTYLE_SEP ? ID_SEPARATOR : static_cast<UINT>(b.idCommand);
  style = b.fsStyle | (static_cast<UINT>(b.fsState) << 16);
  image = b.iBitmap;
}

CToolBarCtrl& CToolBar::GetToolBarCtrl() const {
  // The handle is copied at each call, since the window may have been made or destroyed since the
  // last one. Callers share the one ctrl_ object.
  ctrl_.m_hWnd = m_hWnd;
  return ctrl_;
}

// ---- CToolBarCtrl ----

CImageList* CToolBarCtrl::SetImageList(CImageList* list) {
  return CImageList::FromHandle(reinterpret_cast<HIMAGELIST>(SendMessage(TB_SETIMAGELIST, 0, reinterpret_cast<LPARAM>(list->GetSafeHandle()))));
}

CImageList* CToolBarCtrl::GetImageList() const {
  return CImageList::FromHandle(reinterpret_cast<HIMAGELIST>(SendMessage(TB_GETIMAGELIST)));
}

CImageList* CToolBarCtrl::SetDisabledImageList(CImageList* list) {
  return CImageList::FromHandle(
      reinterpret_cast<HIMAGELIST>(SendMessage(TB_SETDISABLEDIMAGELIST, 0, reinterpret_cast<LPARAM>(list->GetSafeHandle()))));
}

CImageList* CToolBarCtrl::GetDisabledImageList() const {
  return CImageList::FromHandle(reinterpret_cast<HIMAGELIST>(SendMessage(TB_GETDISABLEDIMAGELIST)));
}

// Replaces the whole set: the first button is deleted until none is left, then the new ones go in
// with a single message.
BOOL CToolBar::SetButtons(const UINT* ids, int count) {
  while (SendMessage(TB_BUTTONCOUNT) > 0) SendMessage(TB_DELETEBUTTON, 0);
  std::vector<TBBUTTON> buttons;
  int image = 0;
  for (int i = 0; i < count; ++i) {
    TBBUTTON b{};
    b.idCommand = static_cast<int>(ids[i]);
    if (ids[i] == ID_SEPARATOR) {
      b.fsStyle = TBSTYLE_SEP;
      // For a separator iBitmap is its width in pixels, not an image index.
      b.iBitmap = 8;
    } else {
      b.fsStyle = TBSTYLE_BUTTON;
      b.fsState = TBSTATE_ENABLED;
      // Only real buttons use up an image: the ids 101, ID_SEPARATOR, 102 give images 0 and 1 to
      // the two buttons, so the bitmap has no cell for the gap.
      b.iBitmap = image++;
    }
    buttons.push_back(b);
  }
  return SendMessage(TB_ADDBUTTONS, buttons.size(), reinterpret_cast<LPARAM>(buttons.data())) != 0;
}

BOOL CToolBar::SetBitmap(HBITMAP bitmap, SIZE image) {
  SendMessage(TB_SETBITMAPSIZE, 0, MAKELPARAM(image.cx, image.cy));
  BITMAP info{};
  ::GetObject(bitmap, sizeof(info), &info);
  // A null instance tells the control that the second field is a bitmap handle and not a resource
  // id.
  TBADDBITMAP add{nullptr, reinterpret_cast<UINT_PTR>(bitmap)};
  // A strip 64 pixels wide with 16-pixel images holds 4 cells. The test avoids a division by zero,
  // and a bitmap that cannot be read leaves info zeroed, which gives 0 cells as well.
  const int cells = image.cx > 0 ? info.bmWidth / image.cx : 0;
  return SendMessage(TB_ADDBITMAP, static_cast<WPARAM>(cells), reinterpret_cast<LPARAM>(&add)) != -1;
}

int CToolBar::CommandToIndex(UINT id) const { return static_cast<int>(SendMessage(TB_COMMANDTOINDEX, id)); }

UINT CToolBar::GetItemID(int index) const {
  TBBUTTON b{};
  // A failed read answers 0, the same value as ID_SEPARATOR, so OnUpdateCmdUI passes over such an
  // index.
  if (!SendMessage(TB_GETBUTTON, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(&b))) return 0;
  return b.fsStyle & TBSTYLE_SEP ? ID_SEPARATOR : static_cast<UINT>(b.idCommand);
}

int CToolBar::GetCount() const { return static_cast<int>(SendMessage(TB_BUTTONCOUNT)); }
BOOL CToolBar::IsButtonEnabled(UINT id) const { return SendMessage(TB_ISBUTTONENABLED, id) != 0; }
BOOL CToolBar::IsButtonChecked(UINT id) const { return SendMessage(TB_ISBUTTONCHECKED, id) != 0; }

void CToolBar::GetItemRect(int index, LPRECT rect) const {
  SendMessage(TB_GETITEMRECT, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(rect));
}

// The width 32767 asks for the whole row; only the height is the bar's own.
CSize CToolBar::CalcFixedLayout(BOOL, BOOL) { return CSize(32767, m_nHeight); }

void CToolBar::OnUpdateCmdUI(CFrameWnd* target, BOOL disableIfNoHandler) {
  ToolCmdUI state;
  state.m_pOther = this;
  state.m_nIndexMax = static_cast<UINT>(GetCount());
  // The loop counts in the state object itself, so m_nIndex names the current button during each
  // DoUpdate. Separators have no command and are skipped.
  for (state.m_nIndex = 0; state.m_nIndex < state.m_nIndexMax; ++state.m_nIndex) {
    const UINT id = GetItemID(static_cast<int>(state.m_nIndex));
    if (id == ID_SEPARATOR) continue;
    state.m_nID = id;
    state.DoUpdate(target, disableIfNoHandler);
  }
}

// ---- CStatusBar ----

IMPLEMENT_DYNAMIC(CStatusBar, CControlBar)

BOOL CStatusBar::Create(CWnd* parent, DWORD style, UINT id) {
  // Only the alignment bits are kept for the bar, and they are taken out of the window style
  // below. Without any, the bar goes to the bottom.
  m_dwStyle = (style & CBRS_ALIGN_ANY) ? (style & CBRS_ALIGN_ANY) : CBRS_ALIGN_BOTTOM;
  m_nHeight = 20;
  CRect r;
  parent->GetClientRect(&r);
  if (!CreateEx(0, STATUSCLASSNAME, nullptr, (style & ~CBRS_ALIGN_ANY) | WS_CHILD, 0, r.Height() - m_nHeight, r.Width(),
                m_nHeight, parent->m_hWnd, reinterpret_cast<HMENU>(static_cast<UINT_PTR>(id)))) {
    return FALSE;
  }
  if (auto* frame = dynamic_cast<CFrameWnd*>(parent)) frame->DockControlBar(this);
  return TRUE;
}

BOOL CStatusBar::SetIndicators(const UINT* ids, int count) {
  panes_.clear();
  CClientDC dc(this);
  HGDIOBJ oldFont = nullptr;
  // Texts are measured in the bar's own font, because the DC starts with a different one. The
  // previous font is selected back before the DC is released.
  if (HGDIOBJ font = reinterpret_cast<HGDIOBJ>(SendMessage(WM_GETFONT))) oldFont = dc.SelectObject(font);
  for (int i = 0; i < count; ++i) {
    Pane pane{ids[i], SBPS_NORMAL, 0, CString()};
    // A separator keeps an empty text and width 0; anywhere but in first place it is a fixed pane
    // as wide as the gap.
    if (ids[i] != ID_SEPARATOR) {
      // The string table is asked first, so a program's own text wins over the built-in one.
      if (!pane.text.LoadString(ids[i])) pane.text = StandardIndicatorText(ids[i]);
      pane.width = dc.GetTextExtent(pane.text).cx;
    }
    // The first separator stretches: it is where the message line goes.
    if (i == 0 && ids[i] == ID_SEPARATOR) pane.style = SBPS_NOBORDERS | SBPS_STRETCH;
    panes_.push_back(pane);
  }
  if (oldFont) dc.SelectObject(oldFont);
  UpdatePanes();
  return TRUE;
}

// When ids repeat, the first match wins; -1 means that no pane has the id.
int CStatusBar::CommandToIndex(UINT id) const {
  for (size_t i = 0; i < panes_.size(); ++i) {
    if (panes_[i].id == id) return static_cast<int>(i);
  }
  return -1;
}

// A bad index makes at() throw, and a negative one does too, since it becomes a huge size_t.
// SetPaneText and GetPaneText test the range themselves and answer FALSE or an empty string.
UINT CStatusBar::GetItemID(int index) const { return panes_.at(static_cast<size_t>(index)).id; }

void CStatusBar::SetPaneInfo(int index, UINT id, UINT style, int width) {
  auto& p = panes_.at(static_cast<size_t>(index));
  p.id = id;
  p.style = style;
  p.width = width;
  // A pane's width and stretch bit move its neighbours' edges, so the whole row is laid out again.
  UpdatePanes();
}

void CStatusBar::GetPaneInfo(int index, UINT& id, UINT& style, int& width) const {
  const auto& p = panes_.at(static_cast<size_t>(index));
  id = p.id;
  style = p.style;
  width = p.width;
}

UINT CStatusBar::GetPaneStyle(int index) const { return panes_.at(static_cast<size_t>(index)).style; }
// Only stores the bits. The control learns of them at the next UpdatePanes, or at SetPaneText
// where just the text and border are concerned.
void CStatusBar::SetPaneStyle(int index, UINT style) { panes_.at(static_cast<size_t>(index)).style = style; }

BOOL CStatusBar::SetPaneText(int index, const char* text, BOOL) {
  if (index < 0 || index >= GetCount()) return FALSE;
  auto& p = panes_[static_cast<size_t>(index)];
  p.text = text ? text : "";
  // The border flag travels in the same argument as the part's index. SBPS_NOBORDERS wins when
  // both bits are set.
  const UINT border = (p.style & SBPS_NOBORDERS) ? 0x0100u /*SBT_NOBORDERS*/ : ((p.style & SBPS_POPOUT) ? 0x0200u : 0u);
  // p.text keeps the full text while the pane is disabled, so enabling it again brings the text
  // back without a new one from the handler.
  const char* shown = (p.style & SBPS_DISABLED) ? "" : p.text.GetString();
  SendMessage(SB_SETTEXT, static_cast<WPARAM>(index) | border, reinterpret_cast<LPARAM>(shown));
  return TRUE;
}

CString CStatusBar::GetPaneText(int index) const {
  if (index < 0 || index >= GetCount()) return CString();
  return panes_[static_cast<size_t>(index)].text;
}

void CStatusBar::GetItemRect(int index, LPRECT rect) const {
  SendMessage(SB_GETRECT, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(rect));
}

CSize CStatusBar::CalcFixedLayout(BOOL, BOOL) { return CSize(32767, m_nHeight); }

void CStatusBar::UpdatePanes() {
  // WM_SIZE can arrive before SetIndicators has made any pane, and then there is nothing to
  // divide.
  if (!m_hWnd || panes_.empty()) return;
  CRect client;
  GetClientRect(&client);
  const int gap = 6;
  int fixed = 0;
  size_t stretch = 0;
  bool found = false;
  // Adds up the room of the panes that do not stretch. Only the first SBPS_STRETCH pane stretches;
  // a second one counts with its own width.
  for (size_t i = 0; i < panes_.size(); ++i) {
    if ((panes_[i].style & SBPS_STRETCH) && !found) {
      stretch = i;
      found = true;
    } else {
      fixed += panes_[i].width + gap;
    }
  }
  std::vector<int> edges;
  int x = 0;
  for (size_t i = 0; i < panes_.size(); ++i) {
    // Take a bar 400 wide with a stretching pane and two panes of widths 30 and 40: fixed is 36 +
    // 46 = 82, so the edges are 318, 354 and -1. The -1 runs the last pane to the bar's end. In a
    // bar narrower than fixed, the maximum gives the stretching pane width 0 instead of moving its
    // edge backwards.
    x += i == stretch ? std::max(0, client.Width() - fixed) : panes_[i].width + gap;
    edges.push_back(i + 1 == panes_.size() ? -1 : x);
  }
  SendMessage(SB_SETPARTS, edges.size(), reinterpret_cast<LPARAM>(edges.data()));
  // The borders are sent along with the texts, so each text goes out again after the parts are
  // set.
  for (int i = 0; i < GetCount(); ++i) SetPaneText(i, panes_[static_cast<size_t>(i)].text);
}

LRESULT CStatusBar::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
  const LRESULT result = CControlBar::WindowProc(message, wParam, lParam);
  // The base class handles the message first, so that the panes are divided over the control's new
  // width.
  if (message == WM_SIZE) UpdatePanes();
  return result;
}

void CStatusBar::OnUpdateCmdUI(CFrameWnd* target, BOOL disableIfNoHandler) {
  StatusCmdUI state;
  state.m_pOther = this;
  state.m_nIndexMax = static_cast<UINT>(GetCount());
  for (state.m_nIndex = 0; state.m_nIndex < state.m_nIndexMax; ++state.m_nIndex) {
    const UINT id = GetItemID(static_cast<int>(state.m_nIndex));
    // The message pane and the gaps have no command, so no handler touches their text or style
    // here.
    if (id == ID_SEPARATOR) continue;
    state.m_nID = id;
    // Indicators are shown unless a handler says otherwise.
    state.DoUpdate(target, FALSE);
    (void)disableIfNoHandler;
  }
}

// ---- CDialogBar ----

IMPLEMENT_DYNAMIC(CDialogBar, CControlBar)

namespace {

// A control of a dialog bar takes its state from the update handler.
class DialogBarCmdUI : public CCmdUI {
 public:
  // The child being updated. It must be set together with m_nID before each DoUpdate, or the
  // answer would go to the previous control.
  HWND control = nullptr;
  void Enable(BOOL on) override {
    m_bEnableChanged = TRUE;
    // The focus must not stay on a control that goes grey: it goes to the frame.
    if (!on && ::GetFocus() == control) ::SetFocus(::GetParent(::GetParent(control)));
    ::EnableWindow(control, on);
  }
  void SetCheck(int check) override {
    // BM_SETCHECK is a button message, so the control is first asked whether it is a button; an
    // edit field or a list is left alone.
    if (::SendMessage(control, WM_GETDLGCODE, 0, 0) & DLGC_BUTTON) ::SendMessage(control, BM_SETCHECK, static_cast<WPARAM>(check), 0);
  }
  void SetText(const char* text) override { ::SetWindowText(control, text ? text : ""); }
};

}  // namespace

INT_PTR CDialogBar::BarProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_INITDIALOG) {
    // lParam is the bar that Create passed in. Attaching sets m_hWnd, which Create checks
    // afterwards, and FALSE keeps the dialog manager from moving the focus into the bar.
    reinterpret_cast<CDialogBar*>(lParam)->Attach(hwnd);
    return FALSE;
  }
  // The controls speak to the frame, as if they were its own.
  if (message == WM_COMMAND || message == WM_NOTIFY) {
    HWND frame = ::GetParent(hwnd);
    if (!frame) return FALSE;
    ::SetWindowLongPtr(hwnd, DWLP_MSGRESULT, ::SendMessage(frame, message, wParam, lParam));
    // A dialog procedure's return value only says that the message was handled; the frame's answer
    // reaches the control through DWLP_MSGRESULT.
    return TRUE;
  }
  if (message == WM_NCDESTROY) {
    // The object lets go of the handle with the window's last message, so m_hWnd does not outlive
    // the window and Create can be called again.
    if (auto* bar = dynamic_cast<CDialogBar*>(FromHandlePermanent(hwnd))) bar->Detach();
  }
  return FALSE;
}

BOOL CDialogBar::Create(CWnd* parent, UINT idTemplate, UINT style, UINT id) {
  if (!parent || !parent->m_hWnd || m_hWnd) return FALSE;
  m_dwStyle = style & CBRS_ALL;
  if (!(m_dwStyle & CBRS_ALIGN_ANY)) m_dwStyle |= CBRS_ALIGN_TOP;
  HWND hwnd = ::CreateDialogParam(AfxGetInstanceHandle(), MAKEINTRESOURCE(idTemplate), parent->m_hWnd, &CDialogBar::BarProc,
                                  reinterpret_cast<LPARAM>(this));
  // BarProc sets m_hWnd during creation. If it does not match, the object never took hold of the
  // window, which is then destroyed and not left behind.
  if (!hwnd || m_hWnd != hwnd) {
    if (hwnd) ::DestroyWindow(hwnd);
    return FALSE;
  }
  ::SetWindowLongPtr(hwnd, GWL_ID, static_cast<LONG_PTR>(id));
  // Templates count in dialog units, so the pixel size is read from the finished window. It must
  // be stored before docking, because CalcFixedLayout answers from it.
  CRect r;
  GetWindowRect(&r);
  size_ = CSize(r.Width(), r.Height());
  m_nHeight = r.Height();
  ::ShowWindow(hwnd, SW_SHOWNOACTIVATE);
  if (auto* frame = dynamic_cast<CFrameWnd*>(parent)) frame->DockControlBar(this);
  return TRUE;
}

CSize CDialogBar::CalcFixedLayout(BOOL stretch, BOOL) { return CSize(stretch ? 32767 : size_.cx, size_.cy); }

void CDialogBar::OnUpdateCmdUI(CFrameWnd* target, BOOL disableIfNoHandler) {
  DialogBarCmdUI state;
  state.m_pOther = this;
  for (HWND child = ::GetWindow(m_hWnd, GW_CHILD); child; child = ::GetWindow(child, GW_HWNDNEXT)) {
    const UINT id = static_cast<UINT>(::GetDlgCtrlID(child));
    // Children with id 0 or 0xFFFF, such as plain labels, have no command to route.
    if (id == 0 || id == 0xFFFF) continue;
    state.control = child;
    state.m_nID = id;
    // Push buttons report one of these two codes. Check boxes, edit fields and lists do not, so a
    // missing handler does not grey them.
    const bool button = (::SendMessage(child, WM_GETDLGCODE, 0, 0) & (DLGC_DEFPUSHBUTTON | DLGC_UNDEFPUSHBUTTON)) != 0;
    state.DoUpdate(target, disableIfNoHandler && button);
  }
}
