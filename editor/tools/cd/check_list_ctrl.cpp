/*
 * Reads, toggles and paints the check boxes of a report list by sending messages to the list
 * control. The check state has no copy in the object: it lives in the state image bits of each
 * row, which IsChecked, SetCheck, OnClick and DrawItem all go through. OnClick and DrawItem also
 * share StateImageWidth, so the area that reacts to a click is the one left free for the box.
 * DrawItem paints one row, cell by cell, with FitText shortening what is too wide.
 */
#include "editor/tools/cd/check_list_ctrl.h"

#include <algorithm>
#include <vector>

#include "editor/kit/resource_text.h"
#include "ui/image_list.h"
#include "ui/list_view_images.h"
#include "ui/window_functions.h"

namespace {

int TextWidth(HDC dc, const std::string& text) {
  SIZE size{};
  GetTextExtentPoint32(dc, text.c_str(), static_cast<int>(text.size()), &size);
  return size.cx;
}

// UTF-8: the length of `text` without its last whole character.
size_t WithoutLastCharacter(const std::string& text) {
  // Continuation bytes have the form 10xxxxxx and are stepped over to reach the lead byte. For the
  // bytes 61 C3 A9, `at` goes from 3 to 2 and the result is 1, which leaves the first letter;
  // empty text gives 0.
  size_t at = text.size();
  while (at > 0 && (static_cast<unsigned char>(text[at - 1]) & 0xC0) == 0x80) --at;
  return at > 0 ? at - 1 : 0;
}

}  // namespace

void InsertListColumns(HWND list, const std::vector<ListColumn>& columns) {
  for (size_t i = 0; i < columns.size(); ++i) {
    // pszText is not const, so the title is a string of its own that lives until the message has
    // been handled.
    std::string title = ResourceText().Load(columns[i].text);
    LVCOLUMN column{};
    column.mask = LVCF_TEXT | LVCF_WIDTH | LVCF_FMT;
    column.fmt = columns[i].format;
    column.cx = columns[i].width;
    column.pszText = title.data();
    ::SendMessage(list, LVM_INSERTCOLUMN, i, reinterpret_cast<LPARAM>(&column));
  }
}

BEGIN_MESSAGE_MAP(CheckListCtrl, CWnd)
ON_MESSAGE(WM_SETFOCUS, OnFocusChange)
ON_MESSAGE(WM_KILLFOCUS, OnFocusChange)
END_MESSAGE_MAP()

// The focus rectangle, and without LVS_SHOWSELALWAYS the highlight, follow the list's focus; a
// move to or from one of the list's own children changes neither.
LRESULT CheckListCtrl::OnFocusChange(WPARAM other, LPARAM) {
  // The control handles the focus change first, so the rows are redrawn in its new state. `other`
  // is the window losing the focus for WM_SETFOCUS and the one gaining it for WM_KILLFOCUS.
  const LRESULT result = Default();
  if (!m_hWnd || (other && ::IsChild(m_hWnd, reinterpret_cast<HWND>(other)))) return result;
  auto redraw = [this](int row) { ::SendMessage(m_hWnd, LVM_REDRAWITEMS, static_cast<WPARAM>(row), row); };
  const int focused = static_cast<int>(::SendMessage(m_hWnd, LVM_GETNEXTITEM, static_cast<WPARAM>(-1), LVNI_FOCUSED));
  if (focused >= 0) redraw(focused);
  if (!(GetStyle() & LVS_SHOWSELALWAYS)) {
    // Each search starts after the row found before, -1 meaning from the top, and ends when no
    // selected row is left.
    for (int row = -1; (row = static_cast<int>(::SendMessage(m_hWnd, LVM_GETNEXTITEM, static_cast<WPARAM>(row),
                                                             LVNI_SELECTED))) >= 0;)
      redraw(row);
  }
  UpdateWindow();
  return result;
}

int CheckListCtrl::GetItemCount() const { return m_hWnd ? static_cast<int>(::SendMessage(m_hWnd, LVM_GETITEMCOUNT, 0, 0)) : 0; }

bool CheckListCtrl::IsChecked(int row) const {
  // The whole state image index is compared, so a row with no state image at all counts as
  // unchecked.
  return (static_cast<UINT>(::SendMessage(m_hWnd, LVM_GETITEMSTATE, static_cast<WPARAM>(row), LVIS_STATEIMAGEMASK)) &
          LVIS_STATEIMAGEMASK) == kChecked;
}

void CheckListCtrl::SetCheck(int row, bool checked) {
  LVITEM item{};
  // The mask confines the change to the state image; selection and focus of the row stay as they
  // are.
  item.stateMask = LVIS_STATEIMAGEMASK;
  item.state = checked ? kChecked : kUnchecked;
  ::SendMessage(m_hWnd, LVM_SETITEMSTATE, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(&item));
}

void CheckListCtrl::SetAllChecks(bool checked) {
  for (int row = 0, count = GetItemCount(); row < count; ++row) SetCheck(row, checked);
}

LPARAM CheckListCtrl::GetItemData(int row) const {
  LVITEM item{};
  item.mask = LVIF_PARAM;
  item.iItem = row;
  // A failed read gives -1, which a caller cannot tell from a row whose data is -1.
  return ::SendMessage(m_hWnd, LVM_GETITEM, 0, reinterpret_cast<LPARAM>(&item)) ? item.lParam : -1;
}

int CheckListCtrl::GetSelectedRow() const {
  return static_cast<int>(::SendMessage(m_hWnd, LVM_GETNEXTITEM, static_cast<WPARAM>(-1), LVNI_SELECTED));
}

int CheckListCtrl::StateImageWidth() const {
  int cx = 0, cy = 0;
  auto images = reinterpret_cast<HIMAGELIST>(::SendMessage(m_hWnd, LVM_GETIMAGELIST, LVSIL_STATE, 0));
  // Without a state image list the width is 0, and DrawItem then starts the row's highlight at its
  // left edge.
  return images && ImageList_GetIconSize(images, &cx, &cy) ? cx : 0;
}

bool CheckListCtrl::OnClick(POINT point) {
  LVHITTESTINFO hit{point, 0, -1, 0};
  const int row = static_cast<int>(::SendMessage(m_hWnd, LVM_HITTEST, 0, reinterpret_cast<LPARAM>(&hit)));
  if (row < 0) return false;
  // LVHT_ONITEM is the icon, label and state icon bits together, so a hit that reports the whole
  // item fails this equality. The x position decides then: with a 16 pixel image, x = 10 toggles
  // and x = 20 does not.
  bool onBox = hit.flags == LVHT_ONITEMSTATEICON;
  if (!onBox && (GetWindowLong(m_hWnd, GWL_STYLE) & LVS_OWNERDRAWFIXED) && (hit.flags & LVHT_ONITEM) == LVHT_ONITEM)
    onBox = point.x < StateImageWidth();
  if (!onBox) return false;
  SetCheck(row, !IsChecked(row));
  return true;
}

std::string ListViewItemText(HWND list, int row, int column) {
  // The zeroed buffer yields an empty string when the control fills in nothing.
  char text[260] = {};
  LVITEM item{};
  item.iSubItem = column;
  item.pszText = text;
  item.cchTextMax = sizeof text;
  ::SendMessage(list, LVM_GETITEMTEXT, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(&item));
  return text;
}

std::string CheckListCtrl::ItemText(int row, int column) const { return ListViewItemText(m_hWnd, row, column); }

std::string CheckListCtrl::FitText(HDC dc, const std::string& text, int width, int margin) {
  if (TextWidth(dc, text) + margin <= width) return text;
  std::string cut = text;
  // Drops one character per round until the text with its dots fits. At least one byte stays, so
  // in a very narrow column the result can still be wider than `width`.
  while (cut.size() > 1) {
    cut.resize(std::max<size_t>(1, WithoutLastCharacter(cut)));
    if (TextWidth(dc, cut + "...") + margin <= width) break;
  }
  return cut + "...";
}

void CheckListCtrl::DrawItem(const DRAWITEMSTRUCT& draw) {
  const int row = static_cast<int>(draw.itemID);
  HDC dc = draw.hDC;
  const bool focused = ::GetFocus() == m_hWnd;
  const LONG style = GetWindowLong(m_hWnd, GWL_STYLE);
  const UINT state = static_cast<UINT>(::SendMessage(m_hWnd, LVM_GETITEMSTATE, static_cast<WPARAM>(row),
                                                     LVIS_STATEIMAGEMASK | LVIS_SELECTED | LVIS_FOCUSED));
  const bool highlighted = (state & LVIS_SELECTED) && (focused || (style & LVS_SHOWSELALWAYS));
  const int stateWidth = StateImageWidth();
  RECT area = draw.rcItem;
  // The highlight and the focus rectangle start to the right of the check box.
  area.left += stateWidth;
  const COLORREF oldText = GetTextColor(dc), oldBack = GetBkColor(dc);
  FillRect(dc, &area, GetSysColorBrush(highlighted ? COLOR_HIGHLIGHT : COLOR_WINDOW));
  SetTextColor(dc, GetSysColor(highlighted ? COLOR_HIGHLIGHTTEXT : COLOR_WINDOWTEXT));
  SetBkMode(dc, TRANSPARENT);
  // The index sits in bits 12 to 15 and counts from 1: 0x2000 gives 2, hence image 1 of the list.
  // No state image gives -1, and nothing is drawn.
  const int image = static_cast<int>((state & LVIS_STATEIMAGEMASK) >> 12) - 1;
  auto images = reinterpret_cast<HIMAGELIST>(::SendMessage(m_hWnd, LVM_GETIMAGELIST, LVSIL_STATE, 0));
  if (images && image >= 0) ImageList_Draw(images, image, dc, draw.rcItem.left, draw.rcItem.top, ILD_TRANSPARENT);
  // A list without header columns still paints its first cell.
  const int columns = std::max(1, static_cast<int>(::SendMessage(
                                      reinterpret_cast<HWND>(::SendMessage(m_hWnd, LVM_GETHEADER, 0, 0)), HDM_GETITEMCOUNT, 0, 0)));
  int left = draw.rcItem.left;
  for (int column = 0; column < columns; ++column) {
    const int width = static_cast<int>(::SendMessage(m_hWnd, LVM_GETCOLUMNWIDTH, static_cast<WPARAM>(column), 0));
    RECT cell{left, draw.rcItem.top, left + width, draw.rcItem.bottom};
    left += width;
    const int inset = column == 0 ? 2 : 6;
    if (column == 0) cell.left += stateWidth;
    cell.left += inset;
    cell.right -= inset;
    const std::string text = ItemText(row, column);
    // FitText adds the margin to the text, so the same 2 * inset is added to the width and the two
    // cancel out. A second column 100 pixels wide has 88 left between its insets, and text up to
    // 88 wide is shown whole.
    const std::string shown = FitText(dc, text, cell.right - cell.left + 2 * inset, 2 * inset);
    UINT format = DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX;
    // Text that was shortened stays left-aligned whatever the column's format says, and so does
    // the first column.
    if (column > 0 && shown == text) {
      LVCOLUMN info{};
      info.mask = LVCF_FMT;
      ::SendMessage(m_hWnd, LVM_GETCOLUMN, static_cast<WPARAM>(column), reinterpret_cast<LPARAM>(&info));
      if ((info.fmt & LVCFMT_JUSTIFYMASK) == LVCFMT_RIGHT) format |= DT_RIGHT;
      else if ((info.fmt & LVCFMT_JUSTIFYMASK) == LVCFMT_CENTER) format |= DT_CENTER;
    }
    DrawText(dc, shown.c_str(), static_cast<int>(shown.size()), &cell, format);
  }
  SetTextColor(dc, oldText);
  SetBkColor(dc, oldBack);
  if ((state & LVIS_FOCUSED) && focused) {
    RECT focus = area;
    focus.bottom -= 1;
    DrawFocusRect(dc, &focus);
  }
}
