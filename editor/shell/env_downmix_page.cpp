/*
 * Edits the down-mix either through three level lists or through a full grid of gains and sign
 * boxes, depending on the mode. Load takes the stored values into the members, DoDataExchange
 * moves them to and from the controls, and Values packs them for Changed and Save. In the two
 * layout modes the levels are the source and the table is rebuilt from them; in Custom the grid is
 * read straight into the table. OnTypeChange carries values over when the mode switches.
 */
#include "editor/shell/env_downmix_page.h"

#include <cstring>

#include "editor/kit/resource_text.h"
#include "editor/shell/settings_resource.h"

namespace {

constexpr int kLevelLists[3] = {IDC_DMX_CENTER, IDC_DMX_SURROUND, IDC_DMX_LFE};
// These codes show as 0.0, -3.0, -4.4 and -6.0 dB.
constexpr BYTE kLevelCodes[4] = {0, 15, 22, 30};
constexpr int kRows = DownMixTable::kInputs;

// The nine controls of the level choices and the 44 of the grid.
bool IsLevelControl(int id) { return (id >= 1278 && id <= 1280) || (id >= 1310 && id <= 1315); }
bool IsGridControl(int id) { return (id >= 1281 && id <= 1304) || (id >= 1316 && id <= 1335); }

int NegateBox(int output, int row) { return (output ? IDC_DMX_RIGHT_NEGATE : IDC_DMX_LEFT_NEGATE) + row; }
int GainList(int output, int row) { return (output ? IDC_DMX_RIGHT_GAIN : IDC_DMX_LEFT_GAIN) + row; }

// The code travels as item data, so a list need not hold its codes in numeric order or at matching
// positions; None comes first although its code is 255.
void AddCode(HWND list, BYTE code) {
  const std::string text = DownMixTable::LevelText(code);
  const auto at = ::SendMessage(list, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text.c_str()));
  ::SendMessage(list, CB_SETITEMDATA, static_cast<WPARAM>(at), code);
}

}  // namespace

IMPLEMENT_DYNCREATE(CQnEnvDownMixPage, CPropertyPage)
BEGIN_MESSAGE_MAP(CQnEnvDownMixPage, CPropertyPage)
  ON_CBN_SELCHANGE(IDC_DMX_TYPE, OnTypeChange)
  ON_BN_CLICKED(IDC_ENV_CHECK, OnSwitchClick)
END_MESSAGE_MAP()

CQnEnvDownMixPage::CQnEnvDownMixPage() : CPropertyPage(IDD_ENV_DOWNMIX) { m_psp.dwFlags |= PSP_HASHELP; }

void CQnEnvDownMixPage::Load() {
  const DownMixSettings stored = DownMixSettings::Load();
  on = stored.on;
  mode = previousMode = stored.mode;
  std::memcpy(table, stored.table, sizeof(table));
}

DownMixSettings CQnEnvDownMixPage::Values() const {
  DownMixSettings values;
  values.on = on;
  values.mode = mode;
  std::memcpy(values.table, table, sizeof(table));
  return values;
}

// Against the stored values as this page loads them: a missing or non-layout table that the load
// rebuilt is no change of the user's.
bool CQnEnvDownMixPage::Changed() const { return !Values().SameAs(DownMixSettings::Load()); }

bool CQnEnvDownMixPage::Save() const { return Values().Save(); }

// Fills the lists before calling the base class, because showing the values can only select codes
// that are already in a list. Each grid list gets None plus codes 0 to 254, 256 entries in all.
BOOL CQnEnvDownMixPage::OnInitDialog() {
  HWND type = GetDlgItemHwnd(IDC_DMX_TYPE);
  for (UINT id : {IDS_DMX_LORO, IDS_DMX_LTRT, IDS_DMX_CUSTOM})
    ::SendMessage(type, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(ResourceText().Load(id)));
  for (int id : kLevelLists) {
    HWND list = GetDlgItemHwnd(id);
    AddCode(list, DownMixTable::kNone);
    for (BYTE code : kLevelCodes) AddCode(list, code);
  }
  for (int output = 0; output < 2; ++output) {
    for (int row = 0; row < kRows; ++row) {
      HWND list = GetDlgItemHwnd(GainList(output, row));
      AddCode(list, DownMixTable::kNone);
      for (int code = 0; code < 255; ++code) AddCode(list, static_cast<BYTE>(code));
    }
  }
  previousMode = mode;
  // Bytes 6, 8 and 12 are the codes of C, Ls and Lfe into the left output. A custom table may
  // differ between outputs, so it does not set the levels.
  if (mode != DownMixTable::kCustom) center = table[6], surround = table[8], lfe = table[12];
  return CPropertyPage::OnInitDialog();
}

void CQnEnvDownMixPage::DoDataExchange(CDataExchange* dx) {
  if (dx->Saving()) {
    on = IsDlgButtonChecked(m_hWnd, IDC_ENV_CHECK) == BST_CHECKED;
    const auto selected = static_cast<LONG>(SendDlgItemMessage(m_hWnd, IDC_DMX_TYPE, CB_GETCURSEL, 0, 0));
    // With no valid selection the mode stays as it was.
    if (selected >= DownMixTable::kLoRo && selected <= DownMixTable::kCustom) mode = selected;
    ReadLevels();
    if (mode == DownMixTable::kCustom) {
      ReadGrid();
    } else {
      // The levels replace gains and signs alike here, so hidden grid controls have no influence
      // on a layout mode.
      DownMixTable::ApplyLayout(table, mode, center, surround, lfe);
    }
    return;
  }
  CheckDlgButton(m_hWnd, IDC_ENV_CHECK, on ? BST_CHECKED : BST_UNCHECKED);
  SendDlgItemMessage(m_hWnd, IDC_DMX_TYPE, CB_SETCURSEL, static_cast<WPARAM>(mode), 0);
  for (int output = 0; output < 2; ++output)
    for (int row = 0; row < kRows; ++row)
      CheckDlgButton(m_hWnd, NegateBox(output, row), (table[output] >> row) & 1 ? BST_CHECKED : BST_UNCHECKED);
  if (mode == DownMixTable::kCustom) {
    ShowMode(true);
    SetGrid();
  } else {
    ShowMode(false);
    table[2] = 0, table[3] = DownMixTable::kNone, table[4] = DownMixTable::kNone, table[5] = 0;
    SelectLevels();
  }
  EnableControls(on != FALSE);
}

void CQnEnvDownMixPage::OnTypeChange() {
  const auto selected = static_cast<LONG>(SendDlgItemMessage(m_hWnd, IDC_DMX_TYPE, CB_GETCURSEL, 0, 0));
  if (selected < DownMixTable::kLoRo || selected > DownMixTable::kCustom) return;
  previousMode = mode;
  mode = selected;
  // Picking the same entry again must not rebuild the table, or edits in the Custom grid would be
  // lost.
  if (mode == previousMode) return;
  if (mode == DownMixTable::kCustom) {
    ShowMode(true);
    // The grid starts from the matrix the levels gave.
    ReadLevels();
    // The layout is built with previousMode, since mode is already Custom and would give the Lo/Ro
    // signs. Coming from Lt/Rt with surround code 15, the left sign byte is 24 and the four
    // surround gains are 15.
    DownMixTable::ApplyLayout(table, previousMode, center, surround, lfe);
    for (int output = 0; output < 2; ++output)
      for (int row = 0; row < kRows; ++row)
        CheckDlgButton(m_hWnd, NegateBox(output, row), (table[output] >> row) & 1 ? BST_CHECKED : BST_UNCHECKED);
    SetGrid();
    return;
  }
  ShowMode(false);
  table[2] = 0, table[3] = DownMixTable::kNone, table[4] = DownMixTable::kNone, table[5] = 0;
  // The level lists are read only when they were the visible controls. On leaving Custom, the
  // levels held from before are selected and the grid's gains are not carried over.
  if (previousMode != DownMixTable::kCustom) ReadLevels();
  SelectLevels();
}

// Only the enabling changes here; the member follows in the saving pass of DoDataExchange.
void CQnEnvDownMixPage::OnSwitchClick() { EnableControls(IsDlgButtonChecked(m_hWnd, IDC_ENV_CHECK) == BST_CHECKED); }

void CQnEnvDownMixPage::ShowMode(bool custom) {
  for (HWND child = ::GetWindow(m_hWnd, GW_CHILD); child; child = ::GetWindow(child, GW_HWNDNEXT)) {
    const int id = ::GetDlgCtrlID(child);
    if (IsGridControl(id)) ::ShowWindow(child, custom ? SW_SHOW : SW_HIDE);
    if (IsLevelControl(id)) ::ShowWindow(child, custom ? SW_HIDE : SW_SHOW);
  }
}

// The switch itself is not among these ids, so it stays usable when the rest is disabled.
void CQnEnvDownMixPage::EnableControls(bool enable) {
  for (HWND child = ::GetWindow(m_hWnd, GW_CHILD); child; child = ::GetWindow(child, GW_HWNDNEXT)) {
    const int id = ::GetDlgCtrlID(child);
    if (IsGridControl(id) || IsLevelControl(id) || id == IDC_DMX_TYPE || id == IDC_DMX_TYPE_LABEL)
      ::EnableWindow(child, enable);
  }
}

// Searches the item data for the code; without a match the index stays -1, which clears the
// selection.
void CQnEnvDownMixPage::SelectCode(int id, BYTE code) {
  HWND list = GetDlgItemHwnd(id);
  const auto count = static_cast<int>(::SendMessage(list, CB_GETCOUNT, 0, 0));
  int found = -1;
  for (int i = 0; i < count; ++i)
    if (static_cast<BYTE>(::SendMessage(list, CB_GETITEMDATA, static_cast<WPARAM>(i), 0)) == code) found = i;
  ::SendMessage(list, CB_SETCURSEL, static_cast<WPARAM>(found), 0);
}

BYTE CQnEnvDownMixPage::SelectedCode(int id) const {
  HWND list = GetDlgItemHwnd(id);
  const auto at = ::SendMessage(list, CB_GETCURSEL, 0, 0);
  // An empty selection counts as None, so the input is left out of the mix.
  if (at < 0) return DownMixTable::kNone;
  return static_cast<BYTE>(::SendMessage(list, CB_GETITEMDATA, static_cast<WPARAM>(at), 0));
}

void CQnEnvDownMixPage::SelectLevels() {
  SelectCode(IDC_DMX_CENTER, center);
  SelectCode(IDC_DMX_SURROUND, surround);
  SelectCode(IDC_DMX_LFE, lfe);
}

void CQnEnvDownMixPage::ReadLevels() {
  center = SelectedCode(IDC_DMX_CENTER);
  surround = SelectedCode(IDC_DMX_SURROUND);
  lfe = SelectedCode(IDC_DMX_LFE);
}

// Gains are stored in left and right pairs per input: row 3 (Ls) into the right output is byte 2 +
// 6 + 1 = 9.
void CQnEnvDownMixPage::SetGrid() {
  for (int output = 0; output < 2; ++output)
    for (int row = 0; row < kRows; ++row) SelectCode(GainList(output, row), table[2 + 2 * row + output]);
}

void CQnEnvDownMixPage::ReadGrid() {
  for (int output = 0; output < 2; ++output) {
    // The sign byte is built afresh from the boxes: rows 3 and 4 checked give 8 + 16 = 24. The
    // reserved bytes 14..17 are not touched, since the highest index written is 13.
    BYTE signs = 0;
    for (int row = 0; row < kRows; ++row) {
      if (IsDlgButtonChecked(m_hWnd, NegateBox(output, row)) == BST_CHECKED) signs |= static_cast<BYTE>(1u << row);
      table[2 + 2 * row + output] = SelectedCode(GainList(output, row));
    }
    table[output] = signs;
  }
}
