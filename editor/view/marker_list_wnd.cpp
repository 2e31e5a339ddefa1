/*
 * Keeps a report list of a document's markers in step with the document and turns button, key and
 * mouse input into marker edits. Data flows from Collect through SortMarkers and Fill into the
 * control, while rows_ holds the marker id behind each control row; the two must change together,
 * since edits look a marker up by its row number. Edits go the other way, as commands given to the
 * document's edit history or sent through the view, after which RefreshList brings the rows up to
 * date. filling_ is raised around refills so that they don't count as user selections.
 */
#include "editor/view/marker_list_wnd.h"

#include <algorithm>
#include <cstring>

#include "common/registry/settings_store.h"
#include "editor/document/document_commands.h"
#include "editor/document/document_links.h"
#include "editor/document/edit_interfaces.h"
#include "editor/document/marker_commands.h"
#include "editor/document/qn_multitrack_doc.h"
#include "editor/kit/app_settings.h"
#include "editor/kit/help_launcher.h"
#include "editor/kit/time_text.h"
#include "editor/document/dialog_ids.h"
#include "editor/document/wave_edit_tool.h"
#include "editor/view/edit_markers_dialog.h"
#include "editor/view/marker_interaction.h"
#include "editor/view/multitrack_view.h"
#include "editor/view/selection_control.h"
#include "shell/known_folders.h"
#include "ui/controls.h"
#include "ui/file_dialog.h"
#include "ui/framework/cstring.h"

using vs::com::ComPtr;

namespace {

// The room a list cell keeps beside its text.
constexpr int kCellPadding = 16;

// UpdateButtons pairs this array by position with its array of states, so both must keep the same
// order. Layout moves the same controls to the bottom row, the unit combo included.
constexpr UINT kButtons[] = {IDC_MARKER_ADD, IDC_MARKER_EDIT, IDC_MARKER_DELETE, IDC_MARKER_ALL_TRACKS, IDC_MARKER_EXPORT,
                             IDC_MARKER_HELP, IDC_MARKER_UNIT};

std::string LoadText(UINT id) {
  CString text;
  text.LoadString(id);
  return text.GetString();
}

std::array<std::string, kMarkerListColumns> ColumnTitles() {
  std::array<std::string, kMarkerListColumns> titles;
  // The title ids must run on from IDS_MARKER_COLUMN_NAME in column order: column 2 loads
  // IDS_MARKER_COLUMN_NAME + 2.
  for (int column = 0; column < kMarkerListColumns; ++column) titles[column] = LoadText(IDS_MARKER_COLUMN_NAME + column);
  return titles;
}

// Attach takes over the reference a newly made command starts with, so the command is also
// released when the caller returns early.
ComPtr<IEditCommand> Held(IEditCommand* command) {
  ComPtr<IEditCommand> held;
  held.Attach(command);
  return held;
}

// Does nothing without an application link or edit host, so callers needn't test for them.
void ReportFailure(HRESULT result) {
  if (EditHost* host = GetDocumentAppLink() ? GetDocumentAppLink()->GetEditHost() : nullptr) host->ReportError(result, MB_ICONWARNING);
}

void CloseLabelPopup() {
  if (DocumentAppLink* app = GetDocumentAppLink()) app->CloseInPlaceEdit();
}

}  // namespace

BEGIN_MESSAGE_MAP(MarkerListWnd, CDialog)
ON_WM_DESTROY()
ON_WM_SIZE()
ON_BN_CLICKED(IDC_MARKER_ADD, OnAdd)
ON_BN_CLICKED(IDC_MARKER_EDIT, OnEdit)
ON_BN_CLICKED(IDC_MARKER_DELETE, OnDelete)
ON_BN_CLICKED(IDC_MARKER_ALL_TRACKS, OnToAllTracks)
ON_BN_CLICKED(IDC_MARKER_EXPORT, OnExport)
ON_COMMAND(IDC_MARKER_HELP, OnHelp)
ON_CBN_SELCHANGE(IDC_MARKER_UNIT, OnUnitChange)
ON_NOTIFY(NM_CLICK, IDC_MARKER_LIST, OnListClick)
ON_NOTIFY(NM_DBLCLK, IDC_MARKER_LIST, OnListDoubleClick)
ON_NOTIFY(LVN_COLUMNCLICK, IDC_MARKER_LIST, OnColumnClick)
ON_NOTIFY(LVN_ITEMCHANGED, IDC_MARKER_LIST, OnItemChanged)
END_MESSAGE_MAP()

MarkerListWnd* MarkerListWnd::CreateIn(CFrameWnd* frame) {
  auto* list = new MarkerListWnd;
  if (!list->Create(kTemplate, frame)) {
    delete list;
    return nullptr;
  }
  // Set only once Create has succeeded. If a failed Create reaches PostNcDestroy, the object is
  // left alone there and the delete above stays the only one.
  list->owned_ = true;
  return list;
}

// Runs after the window's last message, so nothing may use the pointer from CreateIn afterwards. A
// list not made by CreateIn stays with its maker.
void MarkerListWnd::PostNcDestroy() {
  if (owned_) delete this;
}

// A document that isn't null proves that view_ isn't null either, which is why handlers that have
// tested the document use view_ untested.
CQnMultiTrackDoc* MarkerListWnd::Doc() const { return view_ ? view_->Document() : nullptr; }

CDocument* MarkerListWnd::BoundDocument() { return Doc(); }

// Takes the minimum from the lower right corner of a control placed in the template, turned from
// screen to client coordinates. Without that control the answer is 0 by 0.
SIZE MarkerListWnd::MinimumClientSize() {
  RECT rect{};
  HWND marker = GetDlgItemHwnd(IDC_MARKER_MIN_SIZE);
  if (!marker) return SIZE{0, 0};
  ::GetWindowRect(marker, &rect);
  POINT corner{rect.right, rect.bottom};
  ::ScreenToClient(m_hWnd, &corner);
  return SIZE{corner.x, corner.y};
}

BOOL MarkerListWnd::OnInitDialog() {
  CDialog::OnInitDialog();
  HWND list = List();
  ::SendMessage(list, LVM_SETEXTENDEDLISTVIEWSTYLE, 0, LVS_EX_FULLROWSELECT | LVS_EX_GRIDLINES);
  std::string stored;
  ReadSettingString(kSettingsSection, "LabelWndHeaderWidth", "", stored);
  ColumnWidths widths = ParseColumnWidths(stored.empty() ? kDefaultColumnWidths : stored);
  if (stored.empty()) {
    // Until the user sizes them, the time columns fit a time of the widest format.
    const int time = static_cast<int>(::SendMessage(list, LVM_GETSTRINGWIDTH, 0, reinterpret_cast<LPARAM>("00 : 00 : 00.000")));
    // The control measures the bare text, so the padding is added: a text of 90 pixels asks for
    // 106, so a default of 80 grows to 106 while one of 120 stays.
    for (int column : {kColumnStart, kColumnEnd, kColumnLength}) widths[column] = std::max(widths[column], time + kCellPadding);
  }
  const auto titles = ColumnTitles();
  for (int column = 0; column < kMarkerListColumns; ++column) {
    LVCOLUMN c{};
    c.mask = LVCF_FMT | LVCF_WIDTH | LVCF_TEXT | LVCF_SUBITEM;
    c.fmt = column == kColumnName ? LVCFMT_LEFT : LVCFMT_RIGHT;
    c.cx = widths[column];
    c.pszText = const_cast<char*>(titles[column].c_str());
    c.iSubItem = column;
    ::SendMessage(list, LVM_INSERTCOLUMN, static_cast<WPARAM>(column), reinterpret_cast<LPARAM>(&c));
  }
  // unit_ is still 0 if no unit was set before the window was made.
  FillUnitCombo(GetDlgItemHwnd(IDC_MARKER_UNIT), unit_ ? unit_ : kTimeUnitHms);
  UpdateButtons();
  return TRUE;
}

void MarkerListWnd::OnDestroy() {
  HWND list = List();
  if (list) {
    // WM_DESTROY reaches a parent before its children are destroyed, so the columns can still be
    // measured here. The stored widths replace the defaults the next time OnInitDialog runs.
    ColumnWidths widths;
    for (int column = 0; column < kMarkerListColumns; ++column)
      widths[column] = static_cast<int>(::SendMessage(list, LVM_GETCOLUMNWIDTH, static_cast<WPARAM>(column), 0));
    WriteSettingString(kSettingsSection, "LabelWndHeaderWidth", FormatColumnWidths(widths).c_str());
  }
  CDialog::OnDestroy();
}

MultiTrackViewLink* MarkerListWnd::GetAttachedView() { return view_; }

// A view of another class casts to null and so unbinds the list, just as a null view does.
void MarkerListWnd::AttachView(MultiTrackViewLink* view) { SetView(dynamic_cast<CQnMultiTrackView*>(view)); }

void MarkerListWnd::SetView(CQnMultiTrackView* view) {
  // Binding the same view again changes nothing, not even the rows; a caller that wants new
  // contents calls RefreshList.
  if (view == view_) return;
  if (!view) {
    // Cleared before the rows go, so that a notification sent during the deletion finds no
    // document to act on.
    view_ = nullptr;
    if (m_hWnd) {
      ::SendMessage(List(), LVM_DELETEALLITEMS, 0, 0);
      rows_.Clear();
      UpdateButtons();
    }
    return;
  }
  if (m_hWnd) ::SendMessage(List(), LVM_DELETEALLITEMS, 0, 0);
  // With rows_ empty, the next fill sorts the new document's markers instead of matching them
  // against the old rows.
  rows_.Clear();
  view_ = view;
  CQnMultiTrackDoc* document = Doc();
  // SetTypeFilter ends in RefreshList, so either branch fills the list once.
  if (document) SetTypeFilter(document->Header().Get32(ProjectHeader::kTimeUnit));
  else RefreshList();
}

void MarkerListWnd::SetTypeFilter(UINT unit) {
  // TimeUnitOf gives 0 for a value it doesn't know, and kTimeUnitHms then takes its place.
  unit_ = TimeUnitOf(unit) ? TimeUnitOf(unit) : kTimeUnitHms;
  if (m_hWnd) FindComboItemData(GetDlgItemHwnd(IDC_MARKER_UNIT), unit_);
  RefreshList();
}

std::vector<MarkerRecord> MarkerListWnd::Collect() {
  CQnMultiTrackDoc* document = Doc();
  if (!document) return {};
  return CollectMarkers(document->Markers(), document->GetTrackCount());
}

void MarkerListWnd::SetRowTexts(int row, const MarkerRecord& marker) {
  CQnMultiTrackDoc* document = Doc();
  // -1 stands for all tracks and has no index, so it is passed through; another id becomes the
  // track's present position. The document isn't tested, because Fill only gets here with a record
  // that Collect read from it.
  const LONG track = marker.track == -1 ? -1 : document->Markers().TrackIdToIndex(marker.track);
  const auto cells = MarkerCells(marker, track, document->GetSampleRate(), unit_,
                                 document->Header().GetDouble(ProjectHeader::kFramesPerSecond), LoadText(IDS_MARKER_ALL));
  HWND list = List();
  for (int column = 0; column < kMarkerListColumns; ++column) {
    LVITEM item{};
    item.iSubItem = column;
    item.pszText = const_cast<char*>(cells[column].c_str());
    ::SendMessage(list, LVM_SETITEMTEXT, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(&item));
  }
}

// Rewrites the row of a marker already listed and appends the others, so the order of `markers`
// counts only for new rows. Labels get no row.
void MarkerListWnd::Fill(const std::vector<MarkerRecord>& markers) {
  HWND list = List();
  for (const MarkerRecord& marker : markers) {
    if ((marker.type & 0xFF) == kMarkerLabel) continue;
    long row = rows_.RowOf(marker.id);
    if (row < 0) {
      LVITEM item{};
      item.mask = LVIF_PARAM | LVIF_TEXT;
      item.iItem = static_cast<int>(rows_.Count());
      item.lParam = marker.id;
      item.pszText = const_cast<char*>("");
      row = static_cast<long>(::SendMessage(list, LVM_INSERTITEM, 0, reinterpret_cast<LPARAM>(&item)));
      if (row < 0) continue;
      // rows_ grows only after the control has taken the row, so index n in one stays row n in the
      // other. A failed insert leaves both as they were.
      rows_.Append(marker.id);
    }
    SetRowTexts(static_cast<int>(row), marker);
  }
}

void MarkerListWnd::RefreshList() {
  // Until a view binds itself, the active one is listed.
  if (!view_) {
    if (CQnMultiTrackView* active = ActiveMultiTrackView()) {
      // This path doesn't go through SetView, so the unit has to be taken from the document's
      // header here.
      view_ = active;
      if (Doc()) unit_ = TimeUnitOf(Doc()->Header().Get32(ProjectHeader::kTimeUnit)) ? TimeUnitOf(Doc()->Header().Get32(ProjectHeader::kTimeUnit)) : kTimeUnitHms;
      if (m_hWnd) FindComboItemData(GetDlgItemHwnd(IDC_MARKER_UNIT), unit_);
    }
  }
  // A hidden list is left as it is, so its rows may be out of date until a refresh finds it
  // visible.
  if (!m_hWnd || !view_ || !IsWindowVisible()) {
    if (m_hWnd) UpdateButtons();
    return;
  }
  std::vector<MarkerRecord> markers = Collect();
  // Only an empty list is sorted. Otherwise the listed rows keep their places and new markers go
  // to the end; reordering is left to SortBy.
  if (rows_.Count() == 0) SortMarkers(markers, sort_, Doc()->Markers());
  filling_ = true;
  HWND list = List();
  // Each deletion moves the rows below it up, so an index has to be right for the list as the
  // earlier deletions left it. The same index goes to the control and to rows_.
  for (size_t row : rows_.Stale(markers)) {
    ::SendMessage(list, LVM_DELETEITEM, row, 0);
    rows_.Erase(row);
  }
  Fill(markers);
  filling_ = false;
  UpdateButtons();
}

void MarkerListWnd::SortBy(int column) {
  // The click is recorded even without a document, so the chosen order holds for the next fill.
  sort_.Click(column);
  if (!view_ || !Doc()) return;
  std::vector<MarkerRecord> markers = Collect();
  SortMarkers(markers, sort_, Doc()->Markers());
  // The rows are rebuilt from nothing because Fill can't move an existing one. The selection is
  // lost with them.
  filling_ = true;
  ::SendMessage(List(), LVM_DELETEALLITEMS, 0, 0);
  rows_.Clear();
  Fill(markers);
  filling_ = false;
  UpdateButtons();
}

std::string MarkerListWnd::CellText(int row, int column) {
  // Text beyond 511 bytes is cut, as the buffer also holds the terminator. The export reads its
  // cells through here too.
  char text[512] = {};
  LVITEM item{};
  item.iSubItem = column;
  item.pszText = text;
  item.cchTextMax = sizeof(text);
  ::SendMessage(List(), LVM_GETITEMTEXT, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(&item));
  return text;
}

std::vector<int> MarkerListWnd::SelectedRows() {
  std::vector<int> rows;
  HWND list = List();
  // The search starts at -1, before the first row, and goes on after each hit, so the rows come
  // out in ascending order without repeats.
  for (LRESULT row = ::SendMessage(list, LVM_GETNEXTITEM, static_cast<WPARAM>(-1), LVNI_SELECTED); row >= 0;
       row = ::SendMessage(list, LVM_GETNEXTITEM, static_cast<WPARAM>(row), LVNI_SELECTED)) {
    rows.push_back(static_cast<int>(row));
  }
  return rows;
}

int MarkerListWnd::GetSelectedIndex() {
  return static_cast<int>(::SendMessage(List(), LVM_GETNEXTITEM, static_cast<WPARAM>(-1), LVNI_SELECTED));
}

int MarkerListWnd::SelectItem(int row) {
  HWND list = List();
  const int count = static_cast<int>(::SendMessage(list, LVM_GETITEMCOUNT, 0, 0));
  // A mask without state bits clears both flags, and item -1 applies that to all rows.
  // OnItemChanged passes over rows that lose the focus, but the row set below makes it call
  // FollowSelection, so selecting from code also moves the view's selection.
  LVITEM clear{};
  clear.stateMask = LVIS_SELECTED | LVIS_FOCUSED;
  ::SendMessage(list, LVM_SETITEMSTATE, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>(&clear));
  if (count == 0) return -1;
  // An index out of range picks the last row: with 5 rows, both -1 and 9 select row 4.
  if (row < 0 || row >= count) row = count - 1;
  LVITEM set{};
  set.state = set.stateMask = LVIS_SELECTED | LVIS_FOCUSED;
  ::SendMessage(list, LVM_SETITEMSTATE, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(&set));
  ::SendMessage(list, LVM_ENSUREVISIBLE, static_cast<WPARAM>(row), FALSE);
  return row;
}

int MarkerListWnd::SelectByMarkerId(LONG id) {
  HWND list = List();
  LVITEM clear{};
  clear.stateMask = LVIS_SELECTED | LVIS_FOCUSED;
  ::SendMessage(list, LVM_SETITEMSTATE, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>(&clear));
  if (id == -1) return 1;
  const long row = rows_.RowOf(id);
  // The old selection is already gone at this point, even though the marker has no row.
  if (row < 0) return 0;
  LVITEM set{};
  set.state = set.stateMask = LVIS_SELECTED | LVIS_FOCUSED;
  ::SendMessage(list, LVM_SETITEMSTATE, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(&set));
  ::SendMessage(list, LVM_ENSUREVISIBLE, static_cast<WPARAM>(row), FALSE);
  return 1;
}

void MarkerListWnd::UpdateButtons() {
  CQnMultiTrackDoc* document = Doc();
  MarkerListButtonInputs in;
  in.document = document != nullptr;
  in.hasTracks = document && document->GetTrackCount() > 0;
  in.busy = document && document->IsBusy();
  const std::vector<int> selected = SelectedRows();
  in.rowSelected = !selected.empty();
  in.anyRow = ::SendMessage(List(), LVM_GETITEMCOUNT, 0, 0) > 0;
  if (document) {
    // One marker bound to a track is enough to offer To All Tracks; labels and markers already at
    // -1 don't count.
    for (int row : selected) {
      MarkerRecord marker{};
      if (static_cast<size_t>(row) < rows_.Count() && document->Markers().GetById(rows_.IdAt(static_cast<size_t>(row)), &marker) &&
          marker.track != -1 && (marker.type & 0xFF) != kMarkerLabel) {
        in.trackMarkerSelected = true;
      }
    }
  }
  const MarkerListButtonStates s = MarkerListButtons(in);
  const bool states[] = {s.add, s.edit, s.remove, s.toAllTracks, s.exportList, s.help, s.unit};
  for (size_t i = 0; i < std::size(kButtons); ++i) ::EnableWindow(GetDlgItemHwnd(kButtons[i]), states[i] ? TRUE : FALSE);
}

// Enter reaches a dialog as IDOK, and the base handler would end the dialog. Here it only hands
// the focus back to the view.
void MarkerListWnd::OnOK() {
  if (view_) view_->SetFocus();
}

BOOL MarkerListWnd::PreTranslateMessage(MSG* msg) {
  // The keys are caught before the focused control sees them, and they work whether or not the
  // matching button is enabled. That is why OnAdd and OnDelete test the document and its busy
  // state themselves.
  if (msg->message == WM_KEYDOWN && (msg->wParam == VK_DELETE || msg->wParam == VK_INSERT) &&
      (msg->hwnd == m_hWnd || ::IsChild(m_hWnd, msg->hwnd))) {
    if (msg->wParam == VK_DELETE) OnDelete();
    else OnAdd();
    return TRUE;
  }
  return CDialog::PreTranslateMessage(msg);
}

void MarkerListWnd::OnSize(UINT type, int cx, int cy) {
  CDialog::OnSize(type, cx, cy);
  // WM_SIZE can arrive before the controls exist, and Layout has to measure them.
  if (List()) Layout(cx, cy);
}

// The list's present top left corner serves as the margin, so it must stay where the template put
// it. With the corner at (7, 7), buttons 23 high and a client area of 400 by 300, the list becomes
// 386 by 256 and the buttons go to y 270, leaving 7 above, between and below.
void MarkerListWnd::Layout(int cx, int cy) {
  RECT list{}, button{};
  ::GetWindowRect(List(), &list);
  ::GetWindowRect(GetDlgItemHwnd(IDC_MARKER_ADD), &button);
  POINT origin{list.left, list.top};
  ::ScreenToClient(m_hWnd, &origin);
  const int buttonHeight = button.bottom - button.top;
  const int width = std::max(0, cx - 2 * origin.x);
  const int height = std::max(0, cy - 3 * origin.y - buttonHeight);
  ::SetWindowPos(List(), nullptr, origin.x, origin.y, width, height, SWP_NOZORDER | SWP_NOACTIVATE);
  const int row = cy - buttonHeight - origin.y;
  for (UINT id : kButtons) {
    HWND control = GetDlgItemHwnd(id);
    RECT r{};
    ::GetWindowRect(control, &r);
    POINT at{r.left, r.top};
    ::ScreenToClient(m_hWnd, &at);
    ::SetWindowPos(control, nullptr, at.x, row, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
  }
}

void MarkerListWnd::OnUnitChange() {
  // CBN_SELCHANGE comes only from a choice by the user, so SetTypeFilter does its own refresh. The
  // choice isn't written to the document: binding another view takes the unit from the header
  // again.
  const UINT unit = GetComboItemData(GetDlgItemHwnd(IDC_MARKER_UNIT));
  if (!unit) return;
  unit_ = unit;
  RefreshList();
}

void MarkerListWnd::OnHelp() { HelpLauncher().OpenHelpTopic(kHelpTopic); }

// A click can deselect rows that don't hold the focus, which OnItemChanged passes over, so the
// buttons are worked out again here.
void MarkerListWnd::OnListClick(NMHDR*, LRESULT*) { UpdateButtons(); }

void MarkerListWnd::OnListDoubleClick(NMHDR*, LRESULT*) { OnEdit(); }

void MarkerListWnd::OnColumnClick(NMHDR* header, LRESULT*) {
  const auto* change = reinterpret_cast<const NMLISTVIEW*>(header);
  if (change->iSubItem >= 0 && change->iSubItem < kMarkerListColumns) SortBy(change->iSubItem);
}

void MarkerListWnd::OnItemChanged(NMHDR* header, LRESULT*) {
  if (filling_) return;
  const auto* change = reinterpret_cast<const NMLISTVIEW*>(header);
  const UINT states = LVIS_FOCUSED | LVIS_SELECTED;
  // Moving from row 2 to row 3 reports both rows, but only row 3 passes: its state went from 0 to
  // focused and selected, while row 2 no longer has the focus. One move is thus followed once.
  if (!(change->uChanged & LVIF_STATE) || ((change->uNewState ^ change->uOldState) & states) == 0 ||
      !(change->uNewState & LVIS_FOCUSED)) {
    return;
  }
  FollowSelection();
}

void MarkerListWnd::FollowSelection() {
  CloseLabelPopup();
  CQnMultiTrackDoc* document = Doc();
  const std::vector<int> selected = SelectedRows();
  // Only a single selected row moves the view's selection. With several rows, or none, the
  // document keeps its current marker and just the buttons change.
  if (document && view_ && selected.size() == 1 && !document->IsBusy() && static_cast<size_t>(selected[0]) < rows_.Count()) {
    const LONG id = rows_.IdAt(static_cast<size_t>(selected[0]));
    document->Markers().SetCurrentMarkerId(id);
    MarkerInteraction(view_).SelectMarkerRange(id, true);
    view_->RepaintTrackPanes();
  }
  UpdateButtons();
}

void MarkerListWnd::CollapseSelection() {
  WaveEditTool* tool = Doc() ? Doc()->GetEditTool() : nullptr;
  if (!tool) return;
  int64_t start = 0, end = 0;
  // The range shrinks to its end: 1000 to 5000 becomes 5000 to 5000.
  if (tool->GetOrderedSelection(&start, &end)) tool->SetSelection(end, end, 0);
}

void MarkerListWnd::OnAdd() {
  CQnMultiTrackDoc* document = Doc();
  if (!document || document->GetTrackCount() == 0 || document->IsBusy()) return;
  CloseLabelPopup();
  int64_t start = 0, end = 0;
  const bool range = document->GetEditTool()->GetOrderedSelection(&start, &end) != 0;
  view_->SendCommand(range ? kCommandNewSection : kCommandNewCuePoint);
  // The refresh relies on the command having been carried out by now. In a list that already had
  // rows, the new marker is then the last one, which -1 selects.
  RefreshList();
  SelectItem(-1);
}

void MarkerListWnd::OnEdit() {
  CQnMultiTrackDoc* document = Doc();
  if (!document || document->GetTrackCount() == 0) return;
  CloseLabelPopup();
  const int row = GetSelectedIndex();
  if (row < 0 || document->IsBusy() || static_cast<size_t>(row) >= rows_.Count()) return;
  MarkerRecord marker{};
  if (!document->Markers().GetById(rows_.IdAt(static_cast<size_t>(row)), &marker)) return;
  EditMarkersDialog dialog(this);
  dialog.record = marker;
  dialog.view = view_;
  dialog.sampleRate = document->GetSampleRate();
  dialog.unit = unit_;
  dialog.frameRate = document->Header().GetDouble(ProjectHeader::kFramesPerSecond);
  const INT_PTR answer = dialog.DoModal();
  ::SetFocus(List());
  if (answer != IDOK) return;
  // OK without a change of start, end or name makes no undo step and leaves the document
  // unmodified.
  if (dialog.record.start == marker.start && dialog.record.end == marker.end &&
      std::strncmp(dialog.record.name, marker.name, sizeof(marker.name)) == 0) {
    return;
  }
  const std::string caption = LoadText(kStringCue);
  auto command = Held(new ModMarkCommand(caption.c_str(), &document->Markers(), dialog.record));
  IEditHistory* history = document->GetHistory();
  const HRESULT result = history ? history->Perform(command.Get(), 1) : E_POINTER;
  if (result < 0) {
    ReportFailure(result);
    return;
  }
  document->SetModifiedFlag(TRUE);
  RefreshList();
  view_->RepaintTrackPanes();
  // The edited row was selected all along, so the list sends no notification; this call moves the
  // view's range to the new times.
  FollowSelection();
}

void MarkerListWnd::OnDelete() {
  CloseLabelPopup();
  if (view_) view_->UpdateWindow();
  CQnMultiTrackDoc* document = Doc();
  const std::vector<int> selected = SelectedRows();
  if (!document || selected.empty() || document->IsBusy()) return;
  const std::string caption = LoadText(kStringCue);
  // All removals go into one transaction, so a single undo step covers them. A failed Add returns
  // before Perform, when nothing has been carried out yet.
  auto transaction = Held(new TransactionCommand(caption.c_str()));
  ComPtr<IEditCommandList> list;
  transaction.As(&list);
  for (int row : selected) {
    if (static_cast<size_t>(row) >= rows_.Count()) continue;
    // The commands name markers by id, so row numbers needn't be adjusted as the batch grows.
    auto remove = Held(new DelMarkCommand(caption.c_str(), &document->Markers(), rows_.IdAt(static_cast<size_t>(row))));
    const HRESULT added = list ? list->Add(remove.Get()) : E_NOINTERFACE;
    if (added < 0) {
      ReportFailure(added);
      return;
    }
  }
  IEditHistory* history = document->GetHistory();
  const HRESULT result = history ? history->Perform(transaction.Get(), 1) : E_POINTER;
  if (result < 0) {
    ReportFailure(result);
    return;
  }
  ::SetFocus(List());
  document->SetModifiedFlag(TRUE);
  RefreshList();
  CollapseSelection();
  view_->RepaintTrackPanes();
}

void MarkerListWnd::OnToAllTracks() {
  CQnMultiTrackDoc* document = Doc();
  if (!document || document->IsBusy()) return;
  if (AfxMessageBox(IDS_MARKER_TO_ALL_TRACKS, MB_OKCANCEL | MB_ICONWARNING) != IDOK) return;
  // One undo step, unlike a direct rewrite of the records.
  const std::string caption = LoadText(kStringCue);
  auto transaction = Held(new TransactionCommand(caption.c_str()));
  ComPtr<IEditCommandList> list;
  transaction.As(&list);
  LONG moves = 0;
  for (int row : SelectedRows()) {
    MarkerRecord marker{};
    if (static_cast<size_t>(row) >= rows_.Count() || !document->Markers().GetById(rows_.IdAt(static_cast<size_t>(row)), &marker)) continue;
    const LONG kind = marker.type & 0xFF;
    // Only kinds 1, 2 and 4 that are bound to a track are moved. Unlike in OnDelete, a failed Add
    // drops just that marker: of three rows with one already at -1, `moves` reaches 2.
    if (marker.track == -1 || (kind != 1 && kind != 2 && kind != 4)) continue;
    marker.track = -1;
    auto move = Held(new ModMarkCommand(caption.c_str(), &document->Markers(), marker));
    if (list && list->Add(move.Get()) >= 0) ++moves;
  }
  // With nothing to move, no empty undo step is made and the document isn't marked as changed.
  if (moves > 0) {
    IEditHistory* history = document->GetHistory();
    const HRESULT result = history ? history->Perform(transaction.Get(), 1) : E_POINTER;
    if (result < 0) {
      ReportFailure(result);
      return;
    }
    document->SetModifiedFlag(TRUE);
  }
  CollapseSelection();
  view_->RepaintTrackPanes();
  view_->Ruler().Invalidate();
  RefreshList();
  FollowSelection();
}

int MarkerListWnd::ExportTo(const std::string& path) {
  CQnMultiTrackDoc* document = Doc();
  const std::string title = document ? document->GetTitle().GetString() : std::string();
  char unitText[128] = {};
  HWND units = GetDlgItemHwnd(IDC_MARKER_UNIT);
  const LRESULT at = ::SendMessage(units, CB_GETCURSEL, 0, 0);
  if (at >= 0) ::SendMessage(units, CB_GETLBTEXT, static_cast<WPARAM>(at), reinterpret_cast<LPARAM>(unitText));
  // The cells are read back from the control, not from the records, so the file has the order,
  // unit and wording seen on screen.
  std::vector<std::array<std::string, kMarkerListColumns>> rows(rows_.Count());
  for (size_t row = 0; row < rows_.Count(); ++row) {
    for (int column = 0; column < kMarkerListColumns; ++column) rows[row][column] = CellText(static_cast<int>(row), column);
  }
  return WriteTextFile(path, MarkerCsv(title, unitText, ColumnTitles(), rows));
}

void MarkerListWnd::OnExport() {
  CQnMultiTrackDoc* document = Doc();
  std::string folder;
  ReadSettingString(kSettingsSection, "LastSaveDir", "", folder);
  if (folder.empty()) folder = vs::shell::KnownFolderPath(vs::shell::KnownFolder::Documents);
  std::string filter = LoadText(IDS_MARKER_CSV_FILTER);
  // The dialog wants null-separated pairs closed by an empty string: "A|*.csv" becomes A, null,
  // *.csv, null, and the string's own terminator is the second null at the end.
  for (char& c : filter) {
    if (c == '|') c = '\0';
  }
  filter.push_back('\0');
  const std::string extension = LoadText(IDS_MARKER_CSV_EXTENSION);
  // The buffer works both ways: it offers the proposed name and brings back the chosen path, hence
  // the room beyond the name.
  std::vector<char> name(MAX_PATH * 4, 0);
  const std::string proposed = ProposedCsvName(document ? document->GetTitle().GetString() : "");
  std::snprintf(name.data(), name.size(), "%s", proposed.c_str());
  OPENFILENAME dialog{};
  dialog.lStructSize = sizeof(dialog);
  dialog.hwndOwner = m_hWnd;
  dialog.lpstrFilter = filter.c_str();
  dialog.lpstrFile = name.data();
  dialog.nMaxFile = static_cast<DWORD>(name.size());
  dialog.lpstrDefExt = extension.c_str();
  dialog.lpstrInitialDir = folder.c_str();
  dialog.Flags = OFN_OVERWRITEPROMPT | OFN_HIDEREADONLY;
  // A cancelled dialog also ends here, so nothing is reported.
  if (!GetSaveFileNameA(&dialog)) return;
  const std::string path = name.data();
  if (const int error = ExportTo(path)) {
    AfxMessageBox(std::strerror(error), MB_OK);
    return;
  }
  WriteSettingString(kSettingsSection, "LastSaveDir", path.substr(0, path.find_last_of('/') + 1).c_str());
}
