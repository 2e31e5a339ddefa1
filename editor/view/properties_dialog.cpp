/*
 * Edits track and document properties through a session that holds the values between the controls
 * and the document. OnInitDialog opens the session, ShowValues writes its values into the
 * controls, ReadBackFields takes typed text back, and ApplyChanges hands the result to the
 * document and has the target refresh the views. The base class carries this path for both
 * dialogs; the full one adds a track list, an Apply button and video browsing. Fields belong to
 * the track in track_, so they must be read back before track_ changes. A null session_ means that
 * opening failed, and the handlers then do nothing or just close.
 */
#include "editor/view/properties_dialog.h"

#include <algorithm>
#include <cstdio>
#include <vector>

#include "common/fileio/file_helper_interface.h"
#include "editor/document/document_links.h"
#include "editor/document/qn_multitrack_doc.h"
#include "editor/kit/help_launcher.h"
#include "editor/kit/time_text.h"
#include "editor/document/dialog_ids.h"
#include "editor/document/wave_edit_tool.h"
#include "editor/view/multitrack_view.h"
#include "ui/controls.h"
#include "ui/file_dialog.h"
#include "ui/framework/cstring.h"

namespace {

constexpr UINT kStringTrackCaption = 27274;  // "Properties of Track %d"
constexpr UINT kStringPropertiesCaption = 21026;
constexpr UINT kStringUndecided = 61229;
constexpr UINT kStringInvalidValue = 20272;
constexpr UINT kStringInvalidVideo = 20391;
constexpr UINT kStringMissingCodec = 20397;
constexpr UINT kStringPathTooLong = 20400;
constexpr UINT kStringVideoFilter = 20392;
constexpr UINT kStringOpenVideoTitle = 20393;
constexpr UINT kStringVideoExtension = 20398;
constexpr UINT kStringMonoWord = 20211;
constexpr UINT kStringStereoWord = 20212;
constexpr UINT kStringSurroundWord = 20213;
constexpr UINT kColourItemHeight = 17;
constexpr size_t kMaxVideoPath = 260;

std::string ResText(UINT id) {
  CString text;
  text.LoadString(id);
  return text.GetString();
}

// Puts the argument in place of the first "%s" by plain text replacement, so percent signs inside
// a path or codec name are not taken as format codes. A text without "%s" comes back unchanged and
// the argument is dropped.
std::string Formatted(UINT id, const std::string& argument) {
  std::string text = ResText(id);
  const size_t at = text.find("%s");
  if (at != std::string::npos) text.replace(at, 2, argument);
  return text;
}

// Answers the dialogs' questions from the view and its document. It borrows the view, which must
// outlive it. A null view or document gives a null document, an empty path, a default info record
// and seconds as the unit, so the queries need no check beforehand.
class ViewTarget final : public PropertiesTarget {
 public:
  explicit ViewTarget(CQnMultiTrackView* view) : view_(view) {}
  EditDocument* Document() override { return view_ ? view_->Document() : nullptr; }
  std::string DocumentPath() override {
    CQnMultiTrackDoc* document = view_ ? view_->Document() : nullptr;
    return document ? document->GetPathName().GetString() : std::string();
  }
  std::string FormatName() override { return Info().formatText; }
  std::string AttributeText() override { return Info().propertiesText; }
  UINT TimeUnit() override {
    CQnMultiTrackDoc* document = view_ ? view_->Document() : nullptr;
    return document ? document->Header().Get32(ProjectHeader::kTimeUnit) : kTimeUnitSeconds;
  }
  // Runs after a successful apply. The selection is read and set again unchanged, then the scroll
  // bar is updated ahead of the repaint. The mixer is refreshed each time a main frame exists, the
  // analysis window just when changeFlag is not zero.
  void AfterApply(LONG changeFlag) override {
    CQnMultiTrackDoc* document = view_ ? view_->Document() : nullptr;
    if (!document) return;
    if (WaveEditTool* tool = document->GetEditTool()) {
      int64_t start = 0, end = 0;
      tool->GetSelection(&start, &end);
      tool->SetSelection(start, end, 1);
    }
    view_->UpdateHorzScrollBar();
    view_->RefreshAll();
    view_->UpdateWindow();
    DocumentAppLink* app = GetDocumentAppLink();
    if (MainFrameLink* frame = app ? app->GetMainFrame() : nullptr) frame->MixerRefresh();
    if (app && changeFlag) app->RefreshAnalysisWnd(1);
  }

 private:
  // Reads the record afresh for each call, so nothing is cached between the format name and the
  // attribute text.
  FileInfoRecord Info() {
    CQnMultiTrackDoc* document = view_ ? view_->Document() : nullptr;
    return document && document->GetFileInfo() ? FileInfoRecord::Read(document->GetFileInfo()) : FileInfoRecord{};
  }
  CQnMultiTrackView* view_;
};

}  // namespace

std::unique_ptr<PropertiesTarget> MakeViewPropertiesTarget(CQnMultiTrackView* view) {
  return std::make_unique<ViewTarget>(view);
}

// ---- shared ----

BEGIN_MESSAGE_MAP(PropertiesDialogBase, CDialog)
ON_NOTIFY_RANGE(UDN_DELTAPOS, IDC_PROP_FIRST, IDC_PROP_LAST, OnSpinDelta)
ON_CONTROL_RANGE(EN_CHANGE, IDC_PROP_FIRST, IDC_PROP_LAST, OnValueChange)
ON_CBN_SELCHANGE(IDC_PROP_OFFSET_UNIT, OnUnitChange)
ON_BN_CLICKED(IDC_PROP_LFE_ON, OnLfeClicked)
ON_WM_DESTROY()
END_MESSAGE_MAP()

PropertiesDialogBase::PropertiesDialogBase(UINT dialog, CWnd* parent) : CDialog(dialog, parent), dialog_(dialog) {}

PropertiesDialogBase::~PropertiesDialogBase() = default;

// The dialog owns the target made here, while target_ is a plain pointer to it. A second call
// destroys the former target and points target_ at the new one.
void PropertiesDialogBase::SetView(CQnMultiTrackView* view, LONG track) {
  ownTarget_ = MakeViewPropertiesTarget(view);
  SetTarget(ownTarget_.get(), track);
}

// The target is borrowed and must live as long as the dialog uses it. A negative track becomes 0
// here; the upper bound has to wait for OnInitDialog, where the session knows the track count.
void PropertiesDialogBase::SetTarget(PropertiesTarget* target, LONG track) {
  target_ = target;
  track_ = track < 0 ? 0 : track;
}

// Text beyond 1023 characters is cut off. A control that this template lacks gives an empty
// string, because the buffer starts zeroed.
std::string PropertiesDialogBase::Text(UINT id) {
  char text[1024] = {};
  ::GetWindowText(GetDlgItemHwnd(id), text, sizeof(text));
  return text;
}

// Writing equal text again would raise another EN_CHANGE and reset the caret, so the control is
// touched only when its text differs. Ids without a control in this template are skipped, which
// lets both dialogs share the same calls.
void PropertiesDialogBase::SetText(UINT id, const std::string& text) {
  HWND item = GetDlgItemHwnd(id);
  if (item && Text(id) != text) ::SetWindowText(item, text.c_str());
}

int PropertiesDialogBase::Check(UINT id) {
  return ::SendMessage(GetDlgItemHwnd(id), BM_GETCHECK, 0, 0) == BST_CHECKED ? 1 : 0;
}

void PropertiesDialogBase::SetCheck(UINT id, int on) {
  ::SendMessage(GetDlgItemHwnd(id), BM_SETCHECK, on ? BST_CHECKED : BST_UNCHECKED, 0);
}

// The unit travels as the item data of the list entry, not as its index. Zero data falls back to
// seconds.
UINT PropertiesDialogBase::OffsetUnit() {
  const UINT unit = GetComboItemData(GetDlgItemHwnd(IDC_PROP_OFFSET_UNIT));
  return unit ? unit : kTimeUnitSeconds;
}

// The one-track dialog never edits the video, whatever the document kind. The full dialog allows
// it for kinds 0, 1 and 20.
bool PropertiesDialogBase::VideoEditable() {
  EditDocument* document = target_ ? target_->Document() : nullptr;
  if (dialog_ != kPropertiesDialogAll || !document) return false;
  const LONG kind = document->GetDocumentKind();
  return kind == 0 || kind == 1 || kind == 20;
}

BOOL PropertiesDialogBase::OnInitDialog() {
  CDialog::OnInitDialog();
  EditDocument* document = target_ ? target_->Document() : nullptr;
  session_ = document ? std::make_unique<PropertiesSession>(document, dialog_) : nullptr;
  // Without an open session and at least one track there is nothing to show. The session is
  // dropped before EndDialog so that handlers still called while the window closes find session_
  // null and leave the document alone.
  if (!session_ || session_->Open(ResText(kStringPropertiesCaption).c_str()) < 0 || session_->TrackCount() == 0) {
    session_.reset();
    EndDialog(0);
    return TRUE;
  }
  // The caller's track may be past the end: index 5 in a document of three tracks starts at index
  // 0 instead.
  if (track_ >= session_->TrackCount()) track_ = 0;
  rate_ = document->GetSampleRate();
  surround_ = document->GetSurroundFlag() != 0;

  // Ranges must be set before ShowValues, since a spin control limits each position it is given to
  // its current range. Fields whose spin is not in this template are skipped. Surround fields stay
  // visible in other documents but are locked, both the spin and the edit box.
  for (const PropertyField& field : PropertyFields()) {
    HWND spin = GetDlgItemHwnd(field.spin);
    if (!spin) continue;
    ::SendMessage(spin, UDM_SETRANGE32, static_cast<WPARAM>(field.low), field.high);
    if (field.surroundOnly && !surround_) {
      ::EnableWindow(spin, FALSE);
      ::SendMessage(GetDlgItemHwnd(field.edit), EM_SETREADONLY, TRUE, 0);
    }
  }
  if (!surround_) ::EnableWindow(GetDlgItemHwnd(IDC_PROP_LFE_ON), FALSE);

  // The offset's units: milliseconds and samples stay, every other unit shows seconds.
  HWND units = GetDlgItemHwnd(IDC_PROP_OFFSET_UNIT);
  const UINT unit = OffsetUnitFor(target_->TimeUnit());
  for (UINT code : {kTimeUnitSeconds, kTimeUnitMilliseconds, kTimeUnitSamples}) {
    const std::string name = ResText(code == kTimeUnitSeconds ? 10005u : code == kTimeUnitMilliseconds ? 10006u : 10007u);
    // The unit code is attached at the index the list returns, so a list that sorts its entries
    // still pairs name and code correctly. The selection must be made before ShowValues, which
    // asks OffsetUnit for it.
    const LRESULT at = ::SendMessage(units, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(name.c_str()));
    ::SendMessage(units, CB_SETITEMDATA, static_cast<WPARAM>(at), code);
    if (code == unit) ::SendMessage(units, CB_SETCURSEL, static_cast<WPARAM>(at), 0);
  }

  // What does not change with the track.
  const std::string path = target_->DocumentPath();
  const std::string undecided = ResText(kStringUndecided);
  SetText(IDC_PROP_FILENAME, path.empty() ? undecided : PathFileName(path));
  SetText(IDC_PROP_FOLDER, path.empty() ? undecided : PathFolder(path));
  SetText(IDC_PROP_FORMAT, target_->FormatName());
  WORD channels = 0;
  if (IMultiTrack* multiTrack = document->GetMultiTrack()) multiTrack->GetOutputChannels(&channels);
  // Counts other than 1 and 2 take the surround word: 6 does, and so does the 0 that remains when
  // there is no multitrack object.
  const UINT word = channels == 1 ? kStringMonoWord : channels == 2 ? kStringStereoWord : kStringSurroundWord;
  SetText(IDC_PROP_ATTRIBUTES, CutAttributeText(target_->AttributeText(), ResText(word)));
  SetText(IDC_PROP_TRACKS, std::to_string(document->GetTrackCount()));
  SetText(IDC_PROP_LENGTH, FormatDocumentLength(document->GetTotalLength(), rate_));
  SetupTrackIndependent();
  ShowValues();
  return TRUE;
}

// Fills the controls from the session for track_ in the chosen unit, then sets the locks that
// depend on the track. It needs an open session and overwrites whatever text the fields hold.
void PropertiesDialogBase::ShowValues() {
  EditDocument* document = target_->Document();
  // While showing_ is set, OnFieldKillFocus ignores notifications, so half-filled controls are not
  // read back into the session as if the user had typed them.
  showing_ = true;
  session_->Show(*this, track_, OffsetUnit());
  showing_ = false;
  // A track with extent 0 has its offset box made read-only; moving on to a track with content
  // unlocks it again.
  const int64_t length = document->GetTrackExtent(track_, 0);
  ::SendMessage(GetDlgItemHwnd(IDC_PROP_OFFSET), EM_SETREADONLY, length == 0 ? TRUE : FALSE, 0);
  char samples[32] = {};
  std::snprintf(samples, sizeof(samples), "%lld", static_cast<long long>(length));
  SetText(IDC_PROP_SAMPLES, samples);
  // Setting a check box by message sends no BN_CLICKED, so the cutoff's lock has to be brought up
  // to date by hand.
  OnLfeClicked();
}

void PropertiesDialogBase::OnSpinDelta(UINT id, NMHDR* header, LRESULT* result) {
  *result = 1;  // the dialog moves the value itself
  for (const PropertyField& field : PropertyFields()) {
    if (field.spin != id) continue;
    const auto* change = reinterpret_cast<const NMUPDOWN*>(header);
    // The sum is formed in 64 bits so that a position near the 32-bit limit cannot overflow before
    // it is clamped. With a range of 0 to 100, position 99 and a step of 5 give 104, which becomes
    // 100.
    const int64_t wanted = static_cast<int64_t>(change->iPos) + change->iDelta;
    const LONG value = static_cast<LONG>(std::clamp<int64_t>(wanted, field.low, field.high));
    // Changing the text can raise EN_CHANGE, whose handler sets the spin from the parsed text. The
    // position is therefore sent last, so that it ends at exactly the clamped value.
    SetText(field.edit, FieldText(field, value));
    ::SendMessage(GetDlgItemHwnd(field.spin), UDM_SETPOS32, 0, value);
    return;
  }
}

// Keeps the spin in step with typed text, so the next arrow click continues from the number on
// show. Ids that are no property field are ignored, and text that does not parse leaves the old
// position.
void PropertiesDialogBase::OnValueChange(UINT id) {
  const PropertyField* field = FindPropertyField(id);
  if (!field) return;
  LONG shown = 0;
  if (ParseFieldText(*field, Text(id), &shown)) ::SendMessage(GetDlgItemHwnd(field->spin), UDM_SETPOS32, 0, shown);
}

void PropertiesDialogBase::OnUnitChange() {
  if (session_) ShowValues();
}

// The cutoff can be edited only when the box is checked and the document is surround; otherwise
// both its edit box and its spin are locked.
void PropertiesDialogBase::OnLfeClicked() {
  const bool on = Check(IDC_PROP_LFE_ON) != 0;
  ::SendMessage(GetDlgItemHwnd(IDC_PROP_CUTOFF), EM_SETREADONLY, on && surround_ ? FALSE : TRUE, 0);
  ::EnableWindow(GetDlgItemHwnd(IDC_PROP_CUTOFF_SPIN), on && surround_ ? TRUE : FALSE);
}

// Stores the controls' contents in the session under track_. Callers that watch the result take
// true as a reason to enable Apply; an entry that was refused is asked for separately through
// InvalidField.
bool PropertiesDialogBase::ReadBackFields() {
  if (!session_) return false;
  return session_->ReadBack(*this, track_, OffsetUnit(), VideoEditable());
}

bool PropertiesDialogBase::ApplyChanges() {
  // Needs an open session whose fields were just read back. A refused entry stops the apply before
  // the document is touched. Focus moves after the message box has closed, as the box takes the
  // focus while open, and the whole entry is selected for retyping.
  if (const UINT invalid = session_->InvalidField()) {
    AfxMessageBox(kStringInvalidValue, MB_OK);
    HWND field = GetDlgItemHwnd(invalid);
    ::SetFocus(field);
    ::SendMessage(field, EM_SETSEL, 0, -1);
    return false;
  }
  BeginWaitCursor();
  const HRESULT result = session_->Apply(track_);
  EndWaitCursor();
  if (result < 0) {
    const std::string codec = target_->MissingVideoCodec();
    // The first matching cause is the one reported: a general failure or a missing video file
    // names the video path, then a missing codec is named, and any other error goes to the
    // document's host. Each case returns false, which keeps the dialog open.
    if (result == E_FAIL || result == VS_E_VIDEO_FILE_MISSING) {
      AfxMessageBox(Formatted(kStringInvalidVideo, session_->Snapshot().videoPath).c_str(), MB_OK | MB_ICONWARNING);
    } else if (!codec.empty()) {
      AfxMessageBox(Formatted(kStringMissingCodec, codec).c_str(), MB_OK | MB_ICONWARNING);
    } else if (EditHost* host = target_->Document()->GetHost()) {
      host->ReportError(result, MB_ICONWARNING);
    }
    return false;
  }
  target_->AfterApply(session_->ChangeFlag());
  AfterApplied();
  return true;
}

bool PropertiesDialogBase::ReadAndApply() {
  // The result can be ignored here because ApplyChanges asks the session itself for an invalid
  // field.
  ReadBackFields();
  return ApplyChanges();
}

void PropertiesDialogBase::OnOK() {
  if (!session_) {
    EndDialog(IDCANCEL);
    return;
  }
  if (ReadAndApply()) EndDialog(IDOK);
}

void PropertiesDialogBase::OnDestroy() {
  // The window is destroyed after OK and Cancel alike, so closing the session here covers both
  // ways out.
  if (session_) session_->Close();
  CDialog::OnDestroy();
}

// ---- every track (137) ----

BEGIN_MESSAGE_MAP(PropertiesDialog, PropertiesDialogBase)
ON_CBN_SELCHANGE(IDC_PROP_TRACK, OnTrackChange)
ON_BN_CLICKED(IDC_PROP_APPLY, OnApply)
ON_BN_CLICKED(IDC_PROP_BROWSE, OnBrowse)
ON_COMMAND(IDC_PROP_HELP, OnHelp)
ON_EN_KILLFOCUS(IDC_PROP_MASTER_VOLUME, OnFieldKillFocus)
ON_EN_KILLFOCUS(IDC_PROP_VOLUME, OnFieldKillFocus)
ON_EN_KILLFOCUS(IDC_PROP_PAN, OnFieldKillFocus)
ON_EN_KILLFOCUS(IDC_PROP_FRONT_REAR, OnFieldKillFocus)
ON_EN_KILLFOCUS(IDC_PROP_CENTER, OnFieldKillFocus)
ON_EN_KILLFOCUS(IDC_PROP_LFE, OnFieldKillFocus)
ON_EN_KILLFOCUS(IDC_PROP_CUTOFF, OnFieldKillFocus)
ON_EN_KILLFOCUS(IDC_PROP_LABEL, OnFieldKillFocus)
ON_EN_KILLFOCUS(IDC_PROP_OFFSET, OnFieldKillFocus)
ON_EN_KILLFOCUS(IDC_PROP_VIDEO, OnFieldKillFocus)
ON_BN_CLICKED(IDC_PROP_MUTE, OnFieldKillFocus)
ON_CONTROL(EN_SETFOCUS, IDC_PROP_MASTER_VOLUME, OnSelectAll)
ON_CONTROL(EN_SETFOCUS, IDC_PROP_VOLUME, OnSelectAll)
ON_CONTROL(EN_SETFOCUS, IDC_PROP_PAN, OnSelectAll)
ON_CONTROL(EN_SETFOCUS, IDC_PROP_OFFSET, OnSelectAll)
ON_MESSAGE(WM_MEASUREITEM, OnMeasureItem)
ON_MESSAGE(WM_DRAWITEM, OnDrawItem)
END_MESSAGE_MAP()

BOOL PropertiesDialog::OnInitDialog() {
  // The caption of the header's dialog aside, both begin alike.
  return PropertiesDialogBase::OnInitDialog();
}

void PropertiesDialog::ShowValues() {
  PropertiesDialogBase::ShowValues();
  // An empty document has no offset to change.
  EditDocument* document = target_->Document();
  // The search ends at the first track with a nonzero extent, so one filled track is enough to
  // count the document as not empty.
  bool empty = true;
  for (LONG t = 0; t < document->GetTrackCount() && empty; ++t) empty = document->GetTrackExtent(t, 0) == 0;
  if (empty) ::SendMessage(GetDlgItemHwnd(IDC_PROP_OFFSET), EM_SETREADONLY, TRUE, 0);
  HWND tracks = GetDlgItemHwnd(IDC_PROP_TRACK);
  // An empty list marks the first call. ShowValues runs again on each change of track or unit;
  // without this test the numbers would be added again and Apply would be greyed while edits are
  // still waiting.
  if (::SendMessage(tracks, CB_GETCOUNT, 0, 0) == 0) {
    for (LONG t = 0; t < session_->TrackCount(); ++t) {
      const std::string number = std::to_string(t + 1);
      ::SendMessage(tracks, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(number.c_str()));
    }
    const bool video = VideoEditable();
    ::SendMessage(GetDlgItemHwnd(IDC_PROP_VIDEO), EM_SETREADONLY, video ? FALSE : TRUE, 0);
    ::EnableWindow(GetDlgItemHwnd(IDC_PROP_BROWSE), video ? TRUE : FALSE);
    SetText(IDC_PROP_RATE, FormatSampleRateText(rate_));
    SetText(IDC_PROP_BITS, std::to_string(document->GetBitsPerSample()) + "Bit");
    ::EnableWindow(GetDlgItemHwnd(IDC_PROP_APPLY), FALSE);
  }
  ::SendMessage(tracks, CB_SETCURSEL, static_cast<WPARAM>(track_), 0);
}

void PropertiesDialog::AfterApplied() { ::EnableWindow(GetDlgItemHwnd(IDC_PROP_APPLY), FALSE); }

void PropertiesDialog::OnTrackChange() {
  if (!session_) return;
  const LRESULT chosen = ::SendMessage(GetDlgItemHwnd(IDC_PROP_TRACK), CB_GETCURSEL, 0, 0);
  // The old track's fields are stored before track_ moves. Going from track 1 to track 3 saves the
  // controls under index 0, sets track_ to 2 and then shows that track.
  if (ReadBackFields()) ::EnableWindow(GetDlgItemHwnd(IDC_PROP_APPLY), TRUE);
  // A field that cannot be taken keeps its track on show, as typed.
  if (session_->InvalidField() != 0) {
    ::SendMessage(GetDlgItemHwnd(IDC_PROP_TRACK), CB_SETCURSEL, static_cast<WPARAM>(track_), 0);
    return;
  }
  // A missing selection, -1, leaves track_ as it is, and the same track is shown again.
  if (chosen >= 0 && chosen < session_->TrackCount()) track_ = static_cast<LONG>(chosen);
  ShowValues();
}

void PropertiesDialog::OnApply() {
  if (session_) ReadAndApply();
}

void PropertiesDialog::OnFieldKillFocus() {
  // Also serves the mute box's click. Apply is enabled when the read-back returns true, and it is
  // never disabled here, so earlier edits stay ready to apply.
  if (session_ && !showing_ && ReadBackFields()) ::EnableWindow(GetDlgItemHwnd(IDC_PROP_APPLY), TRUE);
}

// One handler serves four edit boxes, so the box to select is found by the focus it has just
// received.
void PropertiesDialog::OnSelectAll() { ::SendMessage(::GetFocus(), EM_SETSEL, 0, -1); }

void PropertiesDialog::OnBrowse() {
  const std::string current = Text(IDC_PROP_VIDEO);
  if (current.size() > kMaxVideoPath) {
    AfxMessageBox(kStringPathTooLong, MB_OK | MB_ICONWARNING);
    return;
  }
  // The file dialog wants its filter as NUL-separated pairs closed by two NULs. "A|*.a" turns into
  // A, NUL, *.a, NUL, and the string's own terminator supplies the second closing NUL.
  std::string filter = ResText(kStringVideoFilter);
  for (char& c : filter) {
    if (c == '|') c = '\0';
  }
  filter.push_back('\0');
  const std::string title = ResText(kStringOpenVideoTitle);
  const std::string extension = ResText(kStringVideoExtension);
  std::vector<char> name(MAX_PATH * 4, 0);
  // The buffer passes the current path in as the suggested file and receives the chosen one.
  std::snprintf(name.data(), name.size(), "%s", current.c_str());
  OPENFILENAME dialog{};
  dialog.lStructSize = sizeof(dialog);
  dialog.hwndOwner = m_hWnd;
  dialog.lpstrFilter = filter.c_str();
  dialog.lpstrFile = name.data();
  dialog.nMaxFile = static_cast<DWORD>(name.size());
  dialog.lpstrTitle = title.c_str();
  dialog.lpstrDefExt = extension.c_str();
  dialog.Flags = OFN_HIDEREADONLY | OFN_FILEMUSTEXIST;
  if (!GetOpenFileNameA(&dialog)) return;
  SetText(IDC_PROP_VIDEO, name.data());
  // Setting the text by program moves no focus, so the read-back that leaving the field would
  // trigger is called directly.
  OnFieldKillFocus();
}

void PropertiesDialog::OnHelp() { HelpLauncher().OpenHelpTopic(kHelpTopic); }

// Windows asks for this height while it creates the owner-drawn control, before OnInitDialog runs,
// so nothing here may depend on the session.
LRESULT PropertiesDialog::OnMeasureItem(WPARAM wParam, LPARAM lParam) {
  auto* item = reinterpret_cast<MEASUREITEMSTRUCT*>(lParam);
  if (wParam != IDC_PROP_COLOUR || !item) return FALSE;
  item->itemHeight = kColourItemHeight;
  return TRUE;
}

LRESULT PropertiesDialog::OnDrawItem(WPARAM wParam, LPARAM lParam) {
  auto* item = reinterpret_cast<DRAWITEMSTRUCT*>(lParam);
  // An itemID of -1 means that no entry is to be drawn, so its item data holds no colour to use.
  if (wParam != IDC_PROP_COLOUR || !item || item->itemID == static_cast<UINT>(-1)) return FALSE;
  // Each entry is a swatch of the colour its item data holds.
  HBRUSH brush = ::CreateSolidBrush(static_cast<COLORREF>(item->itemData));
  // The swatch is inset by 2 pixels on each side: a 100 by 17 entry gets a 96 by 13 swatch. The
  // focus frame uses the full entry rectangle and so stays outside the colour.
  RECT swatch = item->rcItem;
  ::InflateRect(&swatch, -2, -2);
  ::FillRect(item->hDC, &swatch, brush);
  ::DeleteObject(brush);
  if (item->itemState & ODS_FOCUS) ::DrawFocusRect(item->hDC, &item->rcItem);
  return TRUE;
}

// ---- one track (167) ----

BEGIN_MESSAGE_MAP(TrackPropertiesDialog, PropertiesDialogBase)
END_MESSAGE_MAP()

BOOL TrackPropertiesDialog::OnInitDialog() {
  // The base call comes first because it may reset track_ to 0. The caption counts from 1, so
  // index 0 is shown as track 1.
  const BOOL result = PropertiesDialogBase::OnInitDialog();
  char caption[128] = {};
  std::snprintf(caption, sizeof(caption), ResText(kStringTrackCaption).c_str(), static_cast<int>(track_ + 1));
  ::SetWindowText(m_hWnd, caption);
  return result;
}

void TrackPropertiesDialog::OnOK() {
  if (!session_) {
    EndDialog(IDCANCEL);
    return;
  }
  // An invalid entry may leave the session unchanged, so the test below looks at both. Such an
  // entry still goes on to ApplyChanges, which reports it and keeps the dialog open.
  ReadBackFields();
  // Nothing typed: nothing to apply.
  if (!session_->Changed() && session_->InvalidField() == 0) {
    EndDialog(IDOK);
    return;
  }
  if (ApplyChanges()) EndDialog(IDOK);
}
