/*
 * Lets the user reorder six channels on two property pages, one with presets and one for a file's
 * channel positions. On the first, Load fills the user's slot from the registry key, MoveRow
 * rewrites that slot from the list box, and Save publishes and stores the chosen order. On the
 * second, the list rows carry the channel numbers while the dialog is open, and OnOK copies them
 * to the edited bytes that Changed and Save work on. Both pages need Load before OnInitDialog if
 * the dialog is to show stored values.
 */
#include "editor/shell/env_channel_pages.h"

#include <cstdio>
#include <cstring>
#include <utility>

#include "common/registry/registry_key.h"
#include "common/settings/settings_values.h"
#include "editor/kit/app_settings.h"
#include "editor/kit/resource_text.h"
#include "editor/shell/qn_app.h"
#include "editor/shell/settings_resource.h"
#include "kernel/byte_reader.h"

namespace {

constexpr char kPresetValue[] = "MultiChannelViewPreset";
constexpr char kUserOrderValue[] = "MultiChannelViewUserDef";
constexpr char kAiffValue[] = "AiffChannelAssign";
constexpr UINT kPresetNames[4] = {IDS_ENV_PRESET_0, IDS_ENV_PRESET_1, IDS_ENV_PRESET_2, IDS_ENV_PRESET_USER};

}  // namespace

const char* ChannelName(int channel) {
  static const char* const kNames[6] = {"Left", "Right", "Center", "Low Frequency Enhancement", "Surround Left",
                                        "Surround Right"};
  return channel >= 0 && channel < 6 ? kNames[channel] : "";
}

// ---- Multichannel ----

IMPLEMENT_DYNCREATE(CQnEnvMultiChannelPage, CPropertyPage)
BEGIN_MESSAGE_MAP(CQnEnvMultiChannelPage, CPropertyPage)
  ON_CBN_SELCHANGE(IDC_ENV_PRESET, OnPresetChange)
  ON_LBN_SELCHANGE(IDC_ENV_ORDER, OnOrderChange)
  ON_BN_CLICKED(IDC_ENV_MOVE_UP, OnMoveUp)
  ON_BN_CLICKED(IDC_ENV_MOVE_DOWN, OnMoveDown)
END_MESSAGE_MAP()

CQnEnvMultiChannelPage::CQnEnvMultiChannelPage() : CPropertyPage(IDD_ENV_MULTICHANNEL) {
  m_psp.dwFlags |= PSP_HASHELP;
  // Slots 0 to 2 are the built-in orders. The user's slot starts as a copy of slot 0, so it holds
  // a usable order even if Load is not called.
  for (int preset = 0; preset < 3; ++preset) GetChannelDisplayOrder(preset, presets_[preset]);
  std::memcpy(presets_[kUserPreset], presets_[0], sizeof(presets_[0]));
}

void CQnEnvMultiChannelPage::Load(RegistryKey& key) {
  DWORD preset = 0;
  // The range test is made on the unsigned value, so 0xFFFFFFFF fails it and gives 0 instead of
  // becoming index -1. A failed query leaves currentPreset as it was.
  if (key.QueryDword(kPresetValue, &preset) == ERROR_SUCCESS) currentPreset = preset <= 3 ? static_cast<int>(preset) : 0;
  BYTE bytes[24];
  DWORD size = sizeof(bytes);
  int order[6];
  // The size must match exactly: six 32-bit words make 24 bytes. The order array is filled only
  // when this holds, and it is used below only if it also passes IsDisplayOrder.
  bool valid = key.QueryBinary(kUserOrderValue, bytes, &size) == ERROR_SUCCESS && size == sizeof(bytes);
  if (valid) {
    const vs::kernel::ByteReader words(bytes);
    for (int i = 0; i < 6; ++i) order[i] = words.I32At(4 * i);
    valid = IsDisplayOrder(order);
  }
  std::memcpy(presets_[kUserPreset], valid ? order : presets_[0], sizeof(order));
}

bool CQnEnvMultiChannelPage::Save(RegistryKey& key, LSTATUS* failure) {
  // The application's order is set before anything is written, so the choice takes effect in the
  // running program even when a registry write fails.
  std::memcpy(QnApp()->Defaults().channelOrder, presets_[currentPreset], sizeof(presets_[0]));
  LSTATUS status = key.SetDword(kPresetValue, static_cast<DWORD>(currentPreset));
  // The user's order is written only after the preset number succeeded, so the status reported is
  // that of the first write that failed.
  if (status == ERROR_SUCCESS && currentPreset == kUserPreset) {
    BYTE bytes[24];
    vs::kernel::ByteWriter words(bytes);
    for (int i = 0; i < 6; ++i) words.U32At(4 * i, static_cast<uint32_t>(presets_[kUserPreset][i]));
    status = key.SetBinary(kUserOrderValue, bytes, sizeof(bytes));
  }
  if (status != ERROR_SUCCESS && failure) *failure = status;
  return status == ERROR_SUCCESS;
}

BOOL CQnEnvMultiChannelPage::OnInitDialog() {
  CPropertyPage::OnInitDialog();
  HWND presets = GetDlgItemHwnd(IDC_ENV_PRESET);
  for (UINT id : kPresetNames) ::SendMessage(presets, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(ResourceText().Load(id)));
  ::SendMessage(presets, CB_SETCURSEL, static_cast<WPARAM>(currentPreset), 0);
  FillOrder();
  return TRUE;
}

// Each row carries its channel number as item data, which MoveRow later reads back; the text is
// only for display. Resetting the list drops its selection, so both move buttons end up disabled
// until a row is picked.
void CQnEnvMultiChannelPage::FillOrder() {
  HWND list = GetDlgItemHwnd(IDC_ENV_ORDER);
  ::SendMessage(list, LB_RESETCONTENT, 0, 0);
  for (int channel : presets_[currentPreset]) {
    const auto row = ::SendMessage(list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(ChannelName(channel)));
    ::SendMessage(list, LB_SETITEMDATA, static_cast<WPARAM>(row), channel);
  }
  UpdateButtons();
}

// With no selection the row is -1 and both buttons go off. Row 0 can only move down and row 5 can
// only move up.
void CQnEnvMultiChannelPage::UpdateButtons() {
  const auto row = static_cast<int>(SendDlgItemMessage(m_hWnd, IDC_ENV_ORDER, LB_GETCURSEL, 0, 0));
  ::EnableWindow(GetDlgItemHwnd(IDC_ENV_MOVE_UP), row > 0);
  ::EnableWindow(GetDlgItemHwnd(IDC_ENV_MOVE_DOWN), row >= 0 && row < 5);
}

void CQnEnvMultiChannelPage::OnPresetChange() {
  const auto selected = static_cast<int>(SendDlgItemMessage(m_hWnd, IDC_ENV_PRESET, CB_GETCURSEL, 0, 0));
  if (selected < 0 || selected > 3) return;
  currentPreset = selected;
  FillOrder();
}

void CQnEnvMultiChannelPage::OnOrderChange() { UpdateButtons(); }

// Moves the row by deleting it and inserting it again at the target index, which works in both
// directions. Moving row 2 down deletes it, the old row 3 becomes row 2, and the insert at 3 lands
// just after it.
void CQnEnvMultiChannelPage::MoveRow(bool up) {
  HWND list = GetDlgItemHwnd(IDC_ENV_ORDER);
  const auto row = static_cast<int>(::SendMessage(list, LB_GETCURSEL, 0, 0));
  if (row < 0) return;
  const int target = up ? row - 1 : row + 1;
  if (target < 0 || target > 5) return;
  const auto channel = static_cast<int>(::SendMessage(list, LB_GETITEMDATA, static_cast<WPARAM>(row), 0));
  ::SendMessage(list, LB_DELETESTRING, static_cast<WPARAM>(row), 0);
  ::SendMessage(list, LB_INSERTSTRING, static_cast<WPARAM>(target), reinterpret_cast<LPARAM>(ChannelName(channel)));
  ::SendMessage(list, LB_SETITEMDATA, static_cast<WPARAM>(target), channel);
  ::SendMessage(list, LB_SETCURSEL, static_cast<WPARAM>(target), 0);
  // The whole list is copied to the user's slot, so moving a row while a built-in preset is shown
  // replaces the earlier user order with the edited copy. The built-in slots stay unchanged.
  for (int i = 0; i < 6; ++i)
    presets_[kUserPreset][i] = static_cast<int>(::SendMessage(list, LB_GETITEMDATA, static_cast<WPARAM>(i), 0));
  UpdateButtons();
  currentPreset = kUserPreset;
  // Setting the selection by message sends no CBN_SELCHANGE, so OnPresetChange does not run and
  // the list keeps its selected row for the next move.
  SendDlgItemMessage(m_hWnd, IDC_ENV_PRESET, CB_SETCURSEL, kUserPreset, 0);
}

// ---- AIFF Settings ----

IMPLEMENT_DYNCREATE(CQnEnvAiffPage, CPropertyPage)
BEGIN_MESSAGE_MAP(CQnEnvAiffPage, CPropertyPage)
  ON_BN_CLICKED(IDC_ENV_MOVE_UP, OnMoveUp)
  ON_BN_CLICKED(IDC_ENV_MOVE_DOWN, OnMoveDown)
  ON_NOTIFY(NM_CLICK, IDC_ENV_ASSIGN, OnListClick)
  ON_NOTIFY(LVN_ITEMCHANGED, IDC_ENV_ASSIGN, OnListChanged)
  ON_NOTIFY(NM_CUSTOMDRAW, IDC_ENV_ASSIGN, OnListDraw)
END_MESSAGE_MAP()

CQnEnvAiffPage::CQnEnvAiffPage() : CPropertyPage(IDD_ENV_AIFF) { m_psp.dwFlags |= PSP_HASHELP; }

void CQnEnvAiffPage::Load() {
  ReadAiffChannelAssign(loaded);
  std::memcpy(edited, loaded, sizeof(edited));
}

// The edited bytes follow the list only when OnOK runs, so moves made in an open dialog do not
// show up here before that.
bool CQnEnvAiffPage::Changed() const { return std::memcmp(edited, loaded, sizeof(edited)) != 0; }

bool CQnEnvAiffPage::Save(LSTATUS* failure) const {
  // The write helper reports only success or failure, so the caller gets a fixed error status. A
  // null failure pointer is allowed.
  if (WriteSettingBinary(kSettingsSection, kAiffValue, edited, sizeof(edited))) return true;
  if (failure) *failure = ERROR_WRITE_FAULT;
  return false;
}

BOOL CQnEnvAiffPage::OnInitDialog() {
  CPropertyPage::OnInitDialog();
  HWND list = GetDlgItemHwnd(IDC_ENV_ASSIGN);
  ::SendMessage(list, LVM_DELETEALLITEMS, 0, 0);
  // Column 0 is deleted until the message returns false, which it does once no column is left.
  while (::SendMessage(list, LVM_DELETECOLUMN, 0, 0)) {
  }
  RECT client{};
  ::GetClientRect(list, &client);
  const int width = client.right - client.left - 4;
  std::string channel = ResourceText().Load(IDS_ENV_CHANNEL), assign = ResourceText().Load(IDS_ENV_ASSIGN);
  LVCOLUMN column{};
  column.mask = LVCF_TEXT | LVCF_WIDTH;
  column.pszText = channel.data();
  column.cx = width / 3;
  ::SendMessage(list, LVM_INSERTCOLUMN, 0, reinterpret_cast<LPARAM>(&column));
  column.pszText = assign.data();
  // The second column takes the remainder, so rounding loses nothing: a width of 200 gives 66 and
  // 134.
  column.cx = width - width / 3;
  ::SendMessage(list, LVM_INSERTCOLUMN, 1, reinterpret_cast<LPARAM>(&column));
  for (int row = 0; row < 6; ++row) {
    char number[16];
    std::snprintf(number, sizeof(number), "%d:", row + 1);
    LVITEM item{};
    item.mask = LVIF_TEXT | LVIF_PARAM;
    item.iItem = row;
    item.pszText = number;
    // The item parameter holds the row's channel, and it is what MoveRow and OnOK read. The name
    // in column 1 has to be kept in step with it.
    item.lParam = loaded[row];
    ::SendMessage(list, LVM_INSERTITEM, 0, reinterpret_cast<LPARAM>(&item));
    LVITEM name{};
    name.iSubItem = 1;
    name.pszText = const_cast<char*>(ChannelName(loaded[row]));
    ::SendMessage(list, LVM_SETITEMTEXT, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(&name));
  }
  ::SendMessage(list, LVM_SETEXTENDEDLISTVIEWSTYLE, LVS_EX_FULLROWSELECT | LVS_EX_GRIDLINES,
              LVS_EX_FULLROWSELECT | LVS_EX_GRIDLINES);
  // A disabled header takes no mouse input, so the user cannot drag the column widths.
  if (HWND header = reinterpret_cast<HWND>(::SendMessage(list, LVM_GETHEADER, 0, 0))) ::EnableWindow(header, FALSE);
  markedRow = 0;
  return TRUE;
}

// Collects the channels from the rows before the base class handles OK. A row that cannot be read
// keeps its previous byte.
void CQnEnvAiffPage::OnOK() {
  HWND list = GetDlgItemHwnd(IDC_ENV_ASSIGN);
  for (int row = 0; row < 6; ++row) {
    LVITEM item{};
    item.mask = LVIF_PARAM;
    item.iItem = row;
    if (::SendMessage(list, LVM_GETITEM, 0, reinterpret_cast<LPARAM>(&item))) edited[row] = static_cast<BYTE>(item.lParam);
  }
  CPropertyPage::OnOK();
}

// Exchanges only the channels and their names; the number in column 0 belongs to the position and
// stays. With the mark on row 2, moving up swaps rows 2 and 1 and leaves the mark on row 1.
void CQnEnvAiffPage::MoveRow(bool up) {
  const int row = markedRow;
  const int other = up ? row - 1 : row + 1;
  if (row < 0 || row > 5 || other < 0 || other > 5) return;
  HWND list = GetDlgItemHwnd(IDC_ENV_ASSIGN);
  LVITEM a{}, b{};
  a.mask = b.mask = LVIF_PARAM;
  a.iItem = row, b.iItem = other;
  ::SendMessage(list, LVM_GETITEM, 0, reinterpret_cast<LPARAM>(&a));
  ::SendMessage(list, LVM_GETITEM, 0, reinterpret_cast<LPARAM>(&b));
  std::swap(a.lParam, b.lParam);
  ::SendMessage(list, LVM_SETITEM, 0, reinterpret_cast<LPARAM>(&a));
  ::SendMessage(list, LVM_SETITEM, 0, reinterpret_cast<LPARAM>(&b));
  // The pair is taken after the swap, so each row gets the name of the channel it now holds.
  for (const LVITEM& item : {a, b}) {
    LVITEM name{};
    name.iSubItem = 1;
    name.pszText = const_cast<char*>(ChannelName(static_cast<int>(item.lParam)));
    ::SendMessage(list, LVM_SETITEMTEXT, static_cast<WPARAM>(item.iItem), reinterpret_cast<LPARAM>(&name));
  }
  markedRow = other;
  ::InvalidateRect(list, nullptr, TRUE);
}

void CQnEnvAiffPage::OnListClick(NMHDR* header, LRESULT* result) {
  const auto* click = reinterpret_cast<const NMITEMACTIVATE*>(header);
  // A click outside the rows arrives with item -1 and leaves the mark alone. A new mark repaints
  // the whole list, since the old and the new row both change.
  if (click->iItem >= 0 && click->iItem < 6 && click->iItem != markedRow) {
    markedRow = click->iItem;
    ::InvalidateRect(header->hwndFrom, nullptr, TRUE);
  }
  *result = 0;
}

void CQnEnvAiffPage::OnListChanged(NMHDR* header, LRESULT* result) {
  // The list's own selection is not shown: the page's mark is the selected row.
  const auto* change = reinterpret_cast<const NMLISTVIEW*>(header);
  // Clearing the state raises this notification again, but then without the selected bit in the
  // new state, so the test stops the recursion.
  if ((change->uChanged & LVIF_STATE) && (change->uNewState & LVIS_SELECTED)) {
    LVITEM clear{};
    clear.stateMask = LVIS_SELECTED | LVIS_FOCUSED;
    ::SendMessage(header->hwndFrom, LVM_SETITEMSTATE, static_cast<WPARAM>(change->iItem), reinterpret_cast<LPARAM>(&clear));
  }
  *result = 0;
}

// The control asks in stages: the answers to the first two request a call per row and then per
// cell, and only the cell stage paints. Returning CDRF_SKIPDEFAULT there keeps the control from
// painting over the result.
void CQnEnvAiffPage::OnListDraw(NMHDR* header, LRESULT* result) {
  auto* draw = reinterpret_cast<NMLVCUSTOMDRAW*>(header);
  switch (draw->nmcd.dwDrawStage) {
    case CDDS_PREPAINT: *result = CDRF_NOTIFYITEMDRAW; return;
    case CDDS_ITEMPREPAINT: *result = CDRF_NOTIFYSUBITEMDRAW; return;
    case CDDS_ITEMPREPAINT | CDDS_SUBITEM: break;
    default: *result = CDRF_DODEFAULT; return;
  }
  // Every cell is drawn here, so that the list's own selection never shows; the marked row's
  // second column carries the mark.
  const int row = static_cast<int>(draw->nmcd.dwItemSpec);
  HDC dc = draw->nmcd.hdc;
  RECT cell = draw->nmcd.rc;
  const bool marked = row == markedRow && draw->iSubItem == 1;
  FillRect(dc, &cell, GetSysColorBrush(marked ? COLOR_HIGHLIGHT : COLOR_WINDOW));
  SetBkMode(dc, TRANSPARENT);
  SetTextColor(dc, GetSysColor(marked ? COLOR_HIGHLIGHTTEXT : COLOR_WINDOWTEXT));
  char text[128] = {};
  LVITEM item{};
  item.iSubItem = draw->iSubItem;
  item.pszText = text;
  item.cchTextMax = sizeof(text);
  ::SendMessage(header->hwndFrom, LVM_GETITEMTEXT, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(&item));
  RECT textArea = cell;
  textArea.left += 4;
  // DT_NOPREFIX shows an ampersand as it is instead of underlining the next letter.
  DrawText(dc, text, -1, &textArea, DT_LEFT | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX);
  *result = CDRF_SKIPDEFAULT;
}
