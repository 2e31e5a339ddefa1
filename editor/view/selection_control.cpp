/*
 * Shows a view's selection as start, end and length in a chosen time format, and writes typed
 * values back to the document's edit tool. Refresh turns the selection into texts through fields_,
 * which works on the edits by way of the control methods near the end. When an edited field loses
 * the focus, the values are committed and Apply parses all three texts and sets the new selection.
 * ReadFormat comes before each conversion, because it gives fields_ the document's current rates.
 * The last function registers the factories for the hosted tool windows.
 */
#include "editor/view/selection_control.h"

#include <algorithm>

#include "editor/document/qn_multitrack_doc.h"
#include "editor/kit/time_text.h"
#include "editor/document/dialog_ids.h"
#include "editor/document/wave_edit_tool.h"
#include "editor/view/marker_list_wnd.h"
#include "editor/view/multitrack_view.h"
#include "ui/framework/cstring.h"

namespace {

// Indexed by kFieldStart, kFieldEnd and kFieldLength, so the order must match those constants.
constexpr UINT kFieldIds[3] = {IDC_SEL_START, IDC_SEL_END, IDC_SEL_LENGTH};

}  // namespace

BEGIN_MESSAGE_MAP(SelectionControl, CDialog)
ON_CBN_SELCHANGE(IDC_SEL_MODE, OnModeChange)
ON_CBN_SELCHANGE(IDC_SEL_FORMAT, OnFormatChange)
ON_EN_KILLFOCUS(IDC_SEL_START, OnStartKillFocus)
ON_EN_KILLFOCUS(IDC_SEL_END, OnEndKillFocus)
ON_EN_KILLFOCUS(IDC_SEL_LENGTH, OnLengthKillFocus)
END_MESSAGE_MAP()

SelectionControl* SelectionControl::CreateIn(CFrameWnd* frame) {
  auto* control = new SelectionControl;
  if (!control->Create(kTemplate, frame)) {
    delete control;
    return nullptr;
  }
  // Set only after Create has succeeded. If Create fails after its window existed, PostNcDestroy
  // must not delete the object, because the delete above does.
  control->owned_ = true;
  return control;
}

void SelectionControl::PostNcDestroy() {
  // Only objects made by CreateIn free themselves. No member may be touched after this.
  if (owned_) delete this;
}

MultiTrackViewLink* SelectionControl::GetAttachedView() { return view_; }

// A link that is not a multitrack view becomes null here.
void SelectionControl::AttachView(MultiTrackViewLink* view) { SetView(dynamic_cast<CQnMultiTrackView*>(view)); }

void SelectionControl::SetView(CQnMultiTrackView* view) {
  view_ = view;
  // With a null view, Refresh binds the active multitrack view if there is one, so the control
  // does not necessarily stay unbound.
  Refresh();
}

CQnMultiTrackDoc* SelectionControl::Doc() const { return view_ ? view_->Document() : nullptr; }

CDocument* SelectionControl::BoundDocument() { return Doc(); }

BOOL SelectionControl::OnInitDialog() {
  CDialog::OnInitDialog();
  fields_.Forget();
  Refresh();
  HWND modes = GetDlgItemHwnd(IDC_SEL_MODE);
  // The string ids must be consecutive and in this order, because the index in the combo is the
  // mode number that OnModeChange interprets.
  for (UINT id = IDS_SEL_MODE_START_END; id <= IDS_SEL_MODE_END_LENGTH; ++id) {
    CString text;
    text.LoadString(id);
    ::SendMessage(modes, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text.GetString()));
  }
  ::SendMessage(modes, CB_SETCURSEL, 0, 0);
  // Windows sends no selection-change notice for CB_SETCURSEL, so the read-only state has to be
  // set by hand.
  OnModeChange();
  FillUnitCombo(GetDlgItemHwnd(IDC_SEL_FORMAT), kTimeUnitHms);
  return TRUE;
}

// On false the unit is left as it was and the rates in fields_ are not updated.
bool SelectionControl::ReadFormat(UINT* unit) {
  CQnMultiTrackDoc* document = Doc();
  IMultiTrack* multiTrack = document ? document->GetMultiTrack() : nullptr;
  if (!multiTrack) return false;
  DWORD rate = 0;
  multiTrack->GetSampleRate(&rate);
  fields_.sampleRate = rate;
  fields_.frameRate = document->Header().GetDouble(ProjectHeader::kFramesPerSecond);
  *unit = fields_.GetUnitFlags(*this, document->Header().Get32(ProjectHeader::kTimeUnit));
  return true;
}

void SelectionControl::Refresh() {
  // Until a view binds itself, the active one is shown.
  if (!view_) view_ = ActiveMultiTrackView();
  if (!m_hWnd || !view_ || !IsWindowVisible()) return;
  UINT unit = 0;
  if (!ReadFormat(&unit)) {
    for (int field = 0; field < 3; ++field) {
      // Fields that are already empty are not written again.
      if (!Text(field).empty()) SetText(field, "");
      fields_.SetShown(field, 0);
    }
    return;
  }
  int64_t start = 0;
  const int64_t length = Doc()->GetEditTool()->GetSelectionLength(&start);
  fields_.ShowValue(*this, kFieldStart, unit, start);
  // The end is start plus length: a selection of 500 samples from 1000 shows 1500.
  fields_.ShowValue(*this, kFieldEnd, unit, start + length);
  fields_.ShowValue(*this, kFieldLength, unit, length);
}

void SelectionControl::OnModeChange() {
  const int mode = Mode();
  // The field that the mode does not name is derived from the other two and is therefore
  // read-only: length in mode 0, end in mode 1, start otherwise.
  const int readOnly = mode == 0 ? kFieldLength : mode == 1 ? kFieldEnd : kFieldStart;
  for (int field = 0; field < 3; ++field) {
    ::SendMessage(GetDlgItemHwnd(kFieldIds[field]), EM_SETREADONLY, field == readOnly ? TRUE : FALSE, 0);
  }
}

void SelectionControl::OnFormatChange() {
  if (!view_ || !IsWindowVisible()) return;
  UINT unit = 0;
  if (!ReadFormat(&unit)) {
    for (int field = 0; field < 3; ++field) SetText(field, "");
    return;
  }
  // The values as last shown, in the chosen format.
  for (int field = 0; field < 3; ++field) fields_.ShowValue(*this, field, unit, fields_.Shown(field));
}

void SelectionControl::OnFieldKillFocus(int field) {
  UINT unit = 0;
  // Passing through a field without typing leaves the selection alone.
  if (!ReadFormat(&unit) || !Modified(field)) return;
  const int64_t total = Doc()->GetTotalLength();
  int64_t start = 0, end = 0;
  // The start and end filled in here are not used further; Apply reads the texts again.
  if (fields_.CommitField(*this, unit, field, total, &start, &end)) Apply();
}

bool SelectionControl::Apply() {
  CQnMultiTrackDoc* document = Doc();
  if (!document || !document->GetMultiTrack()) return false;
  WaveEditTool* tool = document->GetEditTool();
  int64_t start = 0;
  const int64_t length = tool->GetSelectionLength(&start);
  UINT unit = 0;
  ReadFormat(&unit);
  const int64_t typedStart = fields_.ParseField(*this, kFieldStart, unit);
  const int64_t typedEnd = fields_.ParseField(*this, kFieldEnd, unit);
  const int64_t typedLength = fields_.ParseField(*this, kFieldLength, unit);
  const int64_t typed[3] = {typedStart, typedEnd, typedLength};
  for (int field = 0; field < 3; ++field) {
    // A negative value marks a text that cannot be used. The first such field is selected for
    // correction and the selection stays as it is.
    if (typed[field] < 0) {
      SelectAllText(field);
      Beep();
      return false;
    }
  }
  int64_t newStart = typedStart;
  int64_t newEnd = start + length;
  if (typedEnd != start + length) newEnd = typedEnd;
  // A changed length wins over the end. With 1000 to 1500 selected, typing 800 as the length gives
  // 1000 + 800 = 1800 as the new end.
  if (typedLength != length) newEnd = std::max<int64_t>(newStart + typedLength, 0);
  if (newStart == start && newEnd == start + length) return true;
  tool->SetSelection(newStart, newEnd, 0);
  view_->ShowCursorLine(FALSE);
  view_->ShowCursorLine(TRUE);
  view_->Invalidate();
  return true;
}

void SelectionControl::OnApply() {
  const int focus = Focus();
  // The field that still has the focus has not been committed by a kill-focus message, so this is
  // done here before the view scrolls.
  if (focus >= kFieldStart && focus <= kFieldLength) OnFieldKillFocus(focus);
  if (!view_ || !Doc()) return;
  int64_t start = 0, end = 0;
  Doc()->GetEditTool()->GetOrderedSelection(&start, &end);
  view_->EnsureVisible((start + end) / 2);
  view_->ShowCursorLine(FALSE);
  view_->ShowCursorLine(TRUE);
  view_->SetFocus();
}

// ---- the controls ----

std::string SelectionControl::Text(int field) {
  char text[128] = {};
  ::GetWindowText(GetDlgItemHwnd(kFieldIds[field]), text, sizeof(text));
  return text;
}

void SelectionControl::SetText(int field, const std::string& text) {
  ::SetWindowText(GetDlgItemHwnd(kFieldIds[field]), text.c_str());
}

bool SelectionControl::Modified(int field) {
  return ::SendMessage(GetDlgItemHwnd(kFieldIds[field]), EM_GETMODIFY, 0, 0) != 0;
}

void SelectionControl::SetModified(int field, bool modified) {
  ::SendMessage(GetDlgItemHwnd(kFieldIds[field]), EM_SETMODIFY, modified ? TRUE : FALSE, 0);
}

int SelectionControl::FormatIndex() { return static_cast<int>(::SendMessage(GetDlgItemHwnd(IDC_SEL_FORMAT), CB_GETCURSEL, 0, 0)); }

void SelectionControl::SelectFormat(int index) {
  ::SendMessage(GetDlgItemHwnd(IDC_SEL_FORMAT), CB_SETCURSEL, static_cast<WPARAM>(index), 0);
}

int SelectionControl::Mode() {
  const LRESULT mode = ::SendMessage(GetDlgItemHwnd(IDC_SEL_MODE), CB_GETCURSEL, 0, 0);
  // With nothing selected the combo answers CB_ERR, which is -1, and that counts as mode 0.
  return mode < 0 ? 0 : static_cast<int>(mode);
}

int SelectionControl::Focus() {
  HWND focus = ::GetFocus();
  for (int field = 0; field < 3; ++field) {
    if (focus == GetDlgItemHwnd(kFieldIds[field])) return field;
  }
  for (UINT id : {static_cast<UINT>(IDOK), static_cast<UINT>(IDC_SEL_MODE), static_cast<UINT>(IDC_SEL_FORMAT)}) {
    HWND control = GetDlgItemHwnd(id);
    // A combo box can hold the focus in an inner child window, so children count as the control
    // itself.
    if (control && (focus == control || ::IsChild(control, focus))) return kFocusOtherControl;
  }
  return kFocusOutside;
}

void SelectionControl::FocusField(int field) { ::SetFocus(GetDlgItemHwnd(kFieldIds[field])); }

void SelectionControl::SelectAllText(int field) {
  HWND edit = GetDlgItemHwnd(kFieldIds[field]);
  ::SendMessage(edit, EM_SETSEL, 0, -1);
  ::SendMessage(edit, EM_SCROLLCARET, 0, 0);
}

void SelectionControl::Beep() { ::MessageBeep(MB_OK); }

// Null when the main window is no MDI frame, no child is active, or the active view is of another
// class.
CQnMultiTrackView* ActiveMultiTrackView() {
  auto* main = dynamic_cast<CMDIFrameWnd*>(AfxGetMainWnd());
  CMDIChildWnd* child = main ? main->MDIGetActive() : nullptr;
  return child ? dynamic_cast<CQnMultiTrackView*>(child->GetActiveView()) : nullptr;
}

// Has to run before a hosted window is requested through these hooks. The lambdas' explicit return
// types convert the class pointers to the host interfaces.
void InstallViewToolWindows() {
  ToolWindowHooks& hooks = GetToolWindowHooks();
  hooks.selection.createHosted = [](CFrameWnd* frame) -> SelectionHost* { return SelectionControl::CreateIn(frame); };
  hooks.markerList.createHosted = [](CFrameWnd* frame) -> MarkerListHost* { return MarkerListWnd::CreateIn(frame); };
}
