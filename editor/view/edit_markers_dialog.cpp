/*
 * Lets a marker's position be typed as two of start, end and length, and plays the marked range as
 * a preview. MarkerRangeFields holds the rules and reaches the controls only through
 * MarkerRangeWindow, which the dialog implements over its edit boxes. A field is checked when it
 * loses the focus and again before OK and preview; accepted values go into fields_.record, which
 * OnOK copies to the public record. The preview borrows the engine's loop mode, track selection
 * and range. StopPreview gives the selection and range back, while the loop mode returns when the
 * dialog closes.
 */
#include "editor/view/edit_markers_dialog.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "editor/document/document_links.h"
#include "editor/document/qn_multitrack_doc.h"
#include "editor/kit/help_launcher.h"
#include "editor/kit/time_text.h"
#include "editor/document/dialog_ids.h"
#include "editor/view/multitrack_view.h"
#include "engine/core/track_interfaces.h"
#include "engine/devices/device_exports.h"
#include "engine/devices/device_interfaces.h"
#include "engine/devices/sound_ctrl_interfaces.h"
#include "ui/framework/cstring.h"

namespace {

// Indexed by MarkerRangeField, so the order must stay start, end, length.
constexpr UINT kFieldIds[3] = {IDC_EDIT_MARKER_START, IDC_EDIT_MARKER_END, IDC_EDIT_MARKER_LENGTH};
constexpr UINT kStringNoName = 20305;
constexpr UINT kStringAll = 20274;
constexpr UINT kHelpTopic = 301;
constexpr UINT kHelpFallbackTopic = 300;
constexpr const char* kPreviewText = "&Preview";
constexpr const char* kStopText = "Sto&p";

std::string Trimmed(const std::string& text) {
  const size_t first = text.find_first_not_of(" \t");
  if (first == std::string::npos) return {};
  // For " 12 " first is 1 and the last kept character is at 2, so two characters are taken.
  return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

// The highest value accepted is 4294967295, one below kRangeLimit. The -1 that Parse gives for
// unreadable text fails here too.
bool InRange(int64_t value) { return value >= 0 && value < kRangeLimit; }

}  // namespace

// ---- the field rules ----

int64_t MarkerRangeFields::Current(int field) const {
  // The length is derived from the two ends each time and never stored, so it cannot disagree with
  // them.
  return field == kRangeStart ? record.start : field == kRangeEnd ? record.end : record.end - record.start;
}

// Blank text means no change and returns the current value; every negative parse result becomes
// -1.
int64_t MarkerRangeFields::Parse(const std::string& text, int64_t current) {
  std::string shown;
  FormatTimeValue(shown, sampleRate, unit, frameRate, current);
  const std::string typed = Trimmed(text);
  if (typed.empty()) return current;
  const int64_t parsed = ParseTimeByUnit(typed.c_str(), sampleRate, unit, frameRate, current);
  if (parsed < 0) return -1;
  // A text that shows as the current value keeps it: retyping never moves a marker by rounding.
  std::string again;
  FormatTimeValue(again, sampleRate, unit, frameRate, parsed);
  // If positions 88 and 100 show as the same text, typing that text over 100 gives 100 back even
  // when it parses as 88.
  return again == shown ? current : parsed;
}

void MarkerRangeFields::ShowValues(MarkerRangeWindow& window) {
  std::string text;
  FormatTimeValue(text, sampleRate, unit, frameRate, record.start);
  window.SetText(kRangeStart, text);
  // Validate passes an unmodified field that still gives the current value, so the flag must be
  // down after each rewrite.
  window.SetModified(kRangeStart, false);
  if (IsCue()) return;
  FormatTimeValue(text, sampleRate, unit, frameRate, record.end);
  window.SetText(kRangeEnd, text);
  FormatTimeValue(text, sampleRate, unit, frameRate, record.end - record.start);
  window.SetText(kRangeLength, text);
  window.SetModified(kRangeEnd, false);
  window.SetModified(kRangeLength, false);
}

void MarkerRangeFields::Refuse(MarkerRangeWindow& window, int field) {
  window.Beep();
  const int focus = window.Focus();
  // The focus is pulled back only from the dialog's other controls. A user who went to another
  // window, Cancel or Help is left there.
  if (focus != kRangeFocusOutside && focus != kRangeFocusCancelOrHelp) window.FocusField(field);
  // The raised flag keeps the refused field from taking Validate's shortcut for untouched fields
  // next time.
  window.SetModified(field, true);
}

// Reads the two fields the mode makes editable and derives the third position from them. The
// outputs are written only when the result is 1; the comma expressions refuse first and then
// return 0.
int MarkerRangeFields::CheckRange(MarkerRangeWindow& window, int field, int64_t* startOut, int64_t* endOut) {
  const int focus = window.Focus();
  auto read = [&](int which, int64_t* value) {
    *value = Parse(window.Text(which), Current(which));
    return InRange(*value);
  };
  int64_t start = record.start, end = record.end, length = 0;
  if (mode == 0) {
    if (!read(kRangeStart, &start)) return Refuse(window, kRangeStart), 0;
    if (!read(kRangeEnd, &end)) return Refuse(window, kRangeEnd), 0;
    if (end < start) {
      // The user is still typing one end of the pair.
      if (focus == kRangeStart || focus == kRangeEnd) {
        window.SetModified(focus, true);
        return -1;
      }
      // Ends typed in reverse are put in order once neither field has the focus: 900 and 300
      // become 300 to 900.
      std::swap(start, end);
    }
    // An empty range is refused for a real field. The blame falls on the start only when the start
    // is being checked, otherwise on the end.
    if (end == start && field != kRangeNone) return Refuse(window, field == kRangeStart ? kRangeStart : kRangeEnd), 0;
  } else if (mode == 1) {
    if (!read(kRangeStart, &start)) return Refuse(window, kRangeStart), 0;
    if (!read(kRangeLength, &length) || length <= 0) return Refuse(window, kRangeLength), 0;
    end = start + length;
    // Both parts can be in range while their sum is not: 4294967000 plus 500 is 4294967500, past
    // the limit. While one of the two fields has the focus this stops quietly, otherwise the
    // length is refused.
    if (end >= kRangeLimit) {
      if (focus == kRangeStart || focus == kRangeLength) {
        window.SetModified(focus, true);
        return -1;
      }
      return Refuse(window, kRangeLength), 0;
    }
  } else {
    if (!read(kRangeEnd, &end)) return Refuse(window, kRangeEnd), 0;
    if (!read(kRangeLength, &length) || length <= 0) return Refuse(window, kRangeLength), 0;
    start = end - length;
    // An end of 300 with a length of 500 would start at -200, so it is turned down in the same way
    // as an end past the limit.
    if (!InRange(start)) {
      if (focus == kRangeEnd || focus == kRangeLength) {
        window.SetModified(focus, true);
        return -1;
      }
      return Refuse(window, kRangeLength), 0;
    }
  }
  *startOut = start;
  *endOut = end;
  return 1;
}

// Checks one field and, if its value is accepted, commits it to the record and rewrites the fields
// shown. A false result leaves the record as it was.
bool MarkerRangeFields::Validate(MarkerRangeWindow& window, int field) {
  std::string shown;
  // On the way to Cancel or Help the typed text is dropped for the current value, so a bad entry
  // neither beeps nor takes the focus back.
  if (window.Focus() == kRangeFocusCancelOrHelp) {
    FormatTimeValue(shown, sampleRate, unit, frameRate, Current(field));
    window.SetText(field, shown);
    return true;
  }
  const int64_t value = Parse(window.Text(field), Current(field));
  if (value < 0) {
    Refuse(window, field);
    return false;
  }
  if (!window.Modified(field) && value == Current(field)) return true;
  if (IsCue()) {
    // A cue has only a start to edit, so its other fields pass unchecked.
    if (field != kRangeStart) return true;
    if (value >= kRangeLimit) {
      Refuse(window, field);
      return false;
    }
    // Both ends move together, which keeps a cue at zero length.
    record.start = record.end = value;
    ShowValues(window);
    return true;
  }
  int64_t start = 0, end = 0;
  const int checked = CheckRange(window, field, &start, &end);
  // A quiet stop and a refusal both end in false; CheckRange has already done all the telling
  // there is.
  if (checked < 0) return false;
  if (checked == 0) return false;
  if (end - start <= 0) {
    Refuse(window, field);
    return false;
  }
  record.start = start;
  record.end = end;
  // Rewriting the fields also brings the disabled third one into line with the new range.
  ShowValues(window);
  return true;
}

// ---- the dialog ----

BEGIN_MESSAGE_MAP(EditMarkersDialog, CDialog)
ON_CBN_SELCHANGE(IDC_EDIT_MARKER_MODE, OnModeChange)
ON_CBN_SELCHANGE(IDC_EDIT_MARKER_UNIT, OnUnitChange)
ON_EN_KILLFOCUS(IDC_EDIT_MARKER_START, OnStartKillFocus)
ON_EN_KILLFOCUS(IDC_EDIT_MARKER_END, OnEndKillFocus)
ON_EN_KILLFOCUS(IDC_EDIT_MARKER_LENGTH, OnLengthKillFocus)
ON_COMMAND(IDC_EDIT_MARKER_HELP, OnHelp)
ON_BN_CLICKED(IDC_EDIT_MARKER_PREVIEW, OnPreview)
ON_MESSAGE(EditMarkersDialog::kPreviewMessage, OnPreviewMessage)
ON_WM_DESTROY()
END_MESSAGE_MAP()

EditMarkersDialog::~EditMarkersDialog() { preview_.Stop(); }

BOOL EditMarkersDialog::OnInitDialog() {
  CDialog::OnInitDialog();
  // Read before a preview can change it. If the read fails, the flag stays false and
  // RestoreLoopMode writes nothing.
  if (IMultiTrack* multitrack = MultiTrack()) loopModeRead_ = multitrack->GetLoopMode(&savedLoopMode_) >= 0;
  fields_.record = record;
  fields_.sampleRate = sampleRate;
  fields_.unit = TimeUnitOf(unit) ? TimeUnitOf(unit) : kTimeUnitSamples;
  fields_.frameRate = frameRate;
  fields_.mode = 0;

  // The length is bounded by the array, since a name may fill it without a terminator.
  std::string name(record.name, strnlen(record.name, sizeof(record.name)));
  // Trailing spaces go. For a name of spaces only, npos + 1 wraps to 0 and the whole name is
  // erased.
  name.erase(name.find_last_not_of(' ') + 1);
  ::SetWindowText(GetDlgItemHwnd(IDC_EDIT_MARKER_NAME), name.c_str());
  ::SendMessage(GetDlgItemHwnd(IDC_EDIT_MARKER_NAME), EM_LIMITTEXT, sizeof(record.name) - 1, 0);
  LONG number = trackNumber;
  // The document turns the track id into an index, shown from 1: index 2 shows as 3, and 0 stands
  // for all tracks. The caller's trackNumber counts only when there is no document.
  if (view && view->Document()) number = record.track == -1 ? 0 : view->Document()->Markers().TrackIdToIndex(record.track) + 1;
  else if (number < 0) number = record.track == -1 ? 0 : record.track + 1;
  char track[64] = {};
  if (number == 0) {
    CString all;
    all.LoadString(kStringAll);
    std::snprintf(track, sizeof(track), " %s", all.GetString());
  } else {
    std::snprintf(track, sizeof(track), " %d", static_cast<int>(number));
  }
  ::SetWindowText(GetDlgItemHwnd(IDC_EDIT_MARKER_TRACK), track);

  HWND modes = GetDlgItemHwnd(IDC_EDIT_MARKER_MODE);
  // The entries must be added in mode order, because OnModeChange takes the selected index as the
  // mode.
  for (UINT id = IDS_SEL_MODE_START_END; id <= IDS_SEL_MODE_END_LENGTH; ++id) {
    CString text;
    text.LoadString(id);
    ::SendMessage(modes, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text.GetString()));
  }
  ::SendMessage(modes, CB_SETCURSEL, 0, 0);
  fields_.ShowValues(*this);
  ApplyMode();
  FillUnitCombo(GetDlgItemHwnd(IDC_EDIT_MARKER_UNIT), fields_.unit);
  // Without a document there is nothing to play.
  if (!MultiTrack()) ::EnableWindow(GetDlgItemHwnd(IDC_EDIT_MARKER_PREVIEW), FALSE);
  // Centred on the parent.
  if (HWND parent = ::GetParent(m_hWnd)) {
    RECT outer{}, own{};
    ::GetWindowRect(parent, &outer);
    ::GetWindowRect(m_hWnd, &own);
    // Half of the summed edges less the own size: a parent from 100 to 900 and a width of 300 give
    // a left edge of (1000 - 300) / 2 = 350.
    const int width = own.right - own.left, height = own.bottom - own.top;
    ::SetWindowPos(m_hWnd, nullptr, (outer.left + outer.right - width) / 2, (outer.top + outer.bottom - height) / 2, 0, 0,
                   SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
  }
  return TRUE;
}

// Leaves editable the two fields that CheckRange reads in this mode and disables the derived one.
// A cue keeps only its start, and a record whose low type byte is 4 has its name locked.
void EditMarkersDialog::ApplyMode() {
  const bool cue = fields_.IsCue();
  const int mode = fields_.mode;
  const bool loop = (record.type & 0xFF) == 4;
  ::EnableWindow(GetDlgItemHwnd(IDC_EDIT_MARKER_NAME), loop ? FALSE : TRUE);
  ::EnableWindow(GetDlgItemHwnd(IDC_EDIT_MARKER_MODE), cue ? FALSE : TRUE);
  ::EnableWindow(GetDlgItemHwnd(IDC_EDIT_MARKER_START), cue || mode != 2 ? TRUE : FALSE);
  ::EnableWindow(GetDlgItemHwnd(IDC_EDIT_MARKER_END), !cue && mode != 1 ? TRUE : FALSE);
  ::EnableWindow(GetDlgItemHwnd(IDC_EDIT_MARKER_LENGTH), !cue && mode != 0 ? TRUE : FALSE);
}

void EditMarkersDialog::OnModeChange() {
  const LRESULT mode = ::SendMessage(GetDlgItemHwnd(IDC_EDIT_MARKER_MODE), CB_GETCURSEL, 0, 0);
  // CB_GETCURSEL gives -1 when nothing is selected, which falls back to start and end.
  fields_.mode = mode < 0 ? 0 : static_cast<int>(mode);
  ApplyMode();
}

void EditMarkersDialog::OnUnitChange() {
  const UINT chosen = GetComboItemData(GetDlgItemHwnd(IDC_EDIT_MARKER_UNIT));
  if (!chosen) return;
  fields_.unit = chosen;
  // The texts are made anew from the sample positions in the record, so switching units back and
  // forth adds no rounding.
  fields_.ShowValues(*this);
}

// The focus goes to OK first, so the field being edited gets its focus-loss check and CheckRange
// no longer takes the user to be typing. Any failed check returns with the dialog still open.
void EditMarkersDialog::OnOK() {
  ::SetFocus(GetDlgItemHwnd(IDOK));
  if (!fields_.Validate(*this, kRangeStart)) return;
  if (!fields_.IsCue() && (!fields_.Validate(*this, kRangeEnd) || !fields_.Validate(*this, kRangeLength))) return;
  char text[512] = {};
  ::GetWindowText(GetDlgItemHwnd(IDC_EDIT_MARKER_NAME), text, sizeof(text));
  const std::string name = Trimmed(text);
  if (name.empty()) {
    AfxMessageBox(kStringNoName, MB_OK);
    ::SetFocus(GetDlgItemHwnd(IDC_EDIT_MARKER_NAME));
    return;
  }
  // This copy brings the old name along, so the typed name has to be written after it.
  record = fields_.record;
  std::memset(record.name, 0, sizeof(record.name));
  // At most one byte less than the array is copied over the zeros, so the name always ends in a
  // terminator.
  std::memcpy(record.name, name.data(), std::min(name.size(), sizeof(record.name) - 1));
  StopPreview();
  RestoreLoopMode();
  EndDialog(IDOK);
}

void EditMarkersDialog::OnCancel() {
  StopPreview();
  RestoreLoopMode();
  CDialog::OnCancel();
}

// Covers a window destroyed without OK or Cancel. After either of them StopPreview finds nothing
// to do and the same loop mode is written once more.
void EditMarkersDialog::OnDestroy() {
  StopPreview();
  RestoreLoopMode();
  CDialog::OnDestroy();
}

IMultiTrack* EditMarkersDialog::MultiTrack() const {
  CQnMultiTrackDoc* document = view ? view->Document() : nullptr;
  return document ? document->GetMultiTrack() : nullptr;
}

void EditMarkersDialog::RestoreLoopMode() {
  if (!loopModeRead_) return;
  if (IMultiTrack* multitrack = MultiTrack()) multitrack->SetLoopMode(savedLoopMode_);
}

// Records each track's selected flag by index, and the range. The saved flag is set last, so a
// read that fails early leaves nothing for RestoreEngineSelection to apply.
void EditMarkersDialog::SaveEngineSelection() {
  before_ = {};
  vs::com::ComPtr<IMultiTrackSelection> selection;
  IMultiTrack* multitrack = MultiTrack();
  LONG count = 0;
  if (!multitrack || multitrack->QueryInterface(IID_IMultiTrackSelection, selection.ReleaseAndGetVoidAddressOf()) < 0) return;
  if (multitrack->GetTrackCount(&count) < 0 || selection->GetSelection(&before_.start, &before_.end) < 0) return;
  for (LONG index = 0; index < count; ++index) {
    LONG selected = 0;
    selection->IsSelected(index, &selected);
    before_.tracks.push_back(selected);
  }
  before_.saved = true;
}

void EditMarkersDialog::RestoreEngineSelection() {
  if (!before_.saved) return;
  // Cleared first, so one saved state is applied at most once.
  before_.saved = false;
  vs::com::ComPtr<IMultiTrackSelection> selection;
  IMultiTrack* multitrack = MultiTrack();
  if (!multitrack || multitrack->QueryInterface(IID_IMultiTrackSelection, selection.ReleaseAndGetVoidAddressOf()) < 0) return;
  LONG count = 0;
  multitrack->GetTrackCount(&count);
  // Bounded by both counts: with five flags saved and three tracks left, three are restored, and
  // tracks beyond the saved flags are not touched.
  for (LONG index = 0; index < count && static_cast<size_t>(index) < before_.tracks.size(); ++index) {
    selection->SetSelected(index, before_.tracks[static_cast<size_t>(index)]);
  }
  selection->SetSelection(before_.start, before_.end);
}

HRESULT EditMarkersDialog::StopPreview() {
  if (!previewing_ && !preview_.Active()) return S_OK;
  // Playback is stopped before the selection is given back, so the range does not change under a
  // running preview.
  const HRESULT result = preview_.Stop();
  previewing_ = false;
  ::SetWindowText(GetDlgItemHwnd(IDC_EDIT_MARKER_PREVIEW), kPreviewText);
  // The preview borrowed the engine's track selection and range: they go back to what they were.
  RestoreEngineSelection();
  return result;
}

// One button starts and stops. Each engine step runs only if those before it succeeded, so the
// first failure is the one reported at the end.
void EditMarkersDialog::OnPreview() {
  if (!fields_.Validate(*this, kRangeStart)) return;
  if (!fields_.IsCue() && (!fields_.Validate(*this, kRangeEnd) || !fields_.Validate(*this, kRangeLength))) return;
  IMultiTrack* multitrack = MultiTrack();
  if (!multitrack) return;
  // Stays in force after the preview stops; RestoreLoopMode puts the old mode back when the dialog
  // closes.
  multitrack->SetLoopMode(1);
  if (previewing_) {
    StopPreview();
    return;
  }
  const MarkerRecord& marker = fields_.record;
  HRESULT result = S_OK;
  int64_t playable = 0;
  LONG trackIndex = -1;
  if (marker.track == -1) {
    playable = view->Document()->GetTotalLength();
  } else {
    vs::com::ComPtr<ITrack> track;
    int64_t start = 0, length = 0;
    result = multitrack->FindTrackById(marker.track, track.ReleaseAndGetAddressOf());
    if (result >= 0) result = track->GetStart(&start);
    if (result >= 0) result = track->GetLength(&length);
    if (result >= 0) result = multitrack->IndexOfTrackById(marker.track, &trackIndex);
    // The track's end on the timeline: a start of 1000 and a length of 500 give 1500, and a marker
    // starting at 1500 or later is not played.
    playable = start + length;
  }
  if (result >= 0 && marker.start >= playable) return;

  vs::com::ComPtr<IMultiTrackSelection> selection;
  if (result >= 0) result = multitrack->QueryInterface(IID_IMultiTrackSelection, selection.ReleaseAndGetVoidAddressOf());
  if (result >= 0) {
    // Must come before SelectAll, which overwrites the state being saved.
    SaveEngineSelection();
    if (marker.track == -1) {
      result = selection->SelectAll(1);
    } else {
      // Everything is deselected first, so the marker's own track is the only one selected.
      result = selection->SelectAll(0);
      if (result >= 0) result = selection->SetSelected(trackIndex, 1);
    }
    if (result >= 0) result = selection->SetSelection(marker.start, fields_.IsCue() ? marker.start : marker.end);
  }
  if (result >= 0) result = preview_.Start(multitrack, m_hWnd, kPreviewMessage);
  if (result < 0) {
    // Undoes a selection that was only partly made. If the failure came before the save, this does
    // nothing.
    RestoreEngineSelection();
    DocumentAppLink* app = GetDocumentAppLink();
    if (EditHost* host = app ? app->GetEditHost() : nullptr) host->ReportError(result, MB_ICONWARNING);
    return;
  }
  previewing_ = true;
  ::SetWindowText(GetDlgItemHwnd(IDC_EDIT_MARKER_PREVIEW), kStopText);
}

LRESULT EditMarkersDialog::OnPreviewMessage(WPARAM code, LPARAM cookie) {
  // Only the end of data from this dialog's own running preview counts. A message that arrives
  // after a stop finds previewing_ false and is dropped.
  if (!previewing_ || cookie != preview_.Cookie() || static_cast<LONG>(code) != kNotifyEndOfData) return 0;
  return static_cast<LRESULT>(StopPreview());
}

void EditMarkersDialog::OnHelp() {
  HelpLauncher help;
  if (!help.OpenHelpTopic(kHelpTopic)) help.OpenHelpTopic(kHelpFallbackTopic);
}

std::string EditMarkersDialog::Text(int field) {
  // Text beyond 127 characters is cut off, which leaves room for the terminator.
  char text[128] = {};
  ::GetWindowText(GetDlgItemHwnd(kFieldIds[field]), text, sizeof(text));
  return text;
}

void EditMarkersDialog::SetText(int field, const std::string& text) { ::SetWindowText(GetDlgItemHwnd(kFieldIds[field]), text.c_str()); }

// The edit control raises this flag as the user types and lowers it when its text is set by the
// program.
bool EditMarkersDialog::Modified(int field) { return ::SendMessage(GetDlgItemHwnd(kFieldIds[field]), EM_GETMODIFY, 0, 0) != 0; }

void EditMarkersDialog::SetModified(int field, bool modified) {
  ::SendMessage(GetDlgItemHwnd(kFieldIds[field]), EM_SETMODIFY, modified ? TRUE : FALSE, 0);
}

// Returns the field's own index, 0 to 2, or one of the kRangeFocus values from 3 up.
int EditMarkersDialog::Focus() {
  HWND focus = ::GetFocus();
  for (int field = 0; field < 3; ++field) {
    if (focus == GetDlgItemHwnd(kFieldIds[field])) return field;
  }
  // Tested before the general case, since Cancel and Help are children of the dialog too and would
  // count as its own controls.
  if (focus == GetDlgItemHwnd(IDCANCEL) || focus == GetDlgItemHwnd(IDC_EDIT_MARKER_HELP)) return kRangeFocusCancelOrHelp;
  return focus && (focus == m_hWnd || ::IsChild(m_hWnd, focus)) ? kRangeFocusOwn : kRangeFocusOutside;
}

// A range field that loses the focus through this call sends EN_KILLFOCUS, so Validate can run
// again before it returns.
void EditMarkersDialog::FocusField(int field) { ::SetFocus(GetDlgItemHwnd(kFieldIds[field])); }

void EditMarkersDialog::Beep() { ::MessageBeep(MB_OK); }
