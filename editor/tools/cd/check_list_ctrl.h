// A report list whose rows carry check boxes as state images (1 unchecked, 2 checked): a click on
// a row's box toggles it, an owner-drawn list paints its rows here, and the rows whose look depends
// on the focus are painted again when the list gains or loses it.
#pragma once

#include <string>
#include <vector>

#include "ui/controls.h"
#include "ui/framework/wnd.h"
#include "ui/gdi.h"

#ifndef LVS_OWNERDRAWFIXED
#define LVS_OWNERDRAWFIXED 0x0400
#endif
#ifndef ODT_LISTVIEW
#define ODT_LISTVIEW 102
#endif

// A report column: its title from the string table, width in pixels and LVCFMT_ alignment.
struct ListColumn {
  UINT text;
  int width;
  int format;
};
void InsertListColumns(HWND list, const std::vector<ListColumn>& columns);

// The text of a list view cell (at most 259 bytes).
std::string ListViewItemText(HWND list, int row, int column);

class CheckListCtrl : public CWnd {
 public:
  static constexpr UINT kUnchecked = 0x1000;
  static constexpr UINT kChecked = 0x2000;

  // The list's messages pass through this object (SubclassWindow) for its focus changes.
  HWND Handle() const { return m_hWnd; }

  int GetItemCount() const;
  bool IsChecked(int row) const;
  void SetCheck(int row, bool checked);
  void SetAllChecks(bool checked);
  LPARAM GetItemData(int row) const;
  // The first selected row, or -1.
  int GetSelectedRow() const;
  // A click at `point` of the rows' area (as NM_CLICK reports it): the row's check box toggles
  // when the point is on its state image, or, in an owner-drawn list that reports the whole item,
  // left of its icon. True when a box toggled.
  bool OnClick(POINT point);
  void DrawItem(const DRAWITEMSTRUCT& item);

  // The text, or as much of it as fits `width` with "..." and the margin.
  static std::string FitText(HDC dc, const std::string& text, int width, int margin);

 protected:
  LRESULT OnFocusChange(WPARAM other, LPARAM);

 private:
  std::string ItemText(int row, int column) const;
  int StateImageWidth() const;

  DECLARE_MESSAGE_MAP()
};
