/*
 * Collects the parameters of a silence search on a dialog page and runs that search over a
 * document. The page keeps its values in the settings; OnOK moves the controls into the members,
 * and FindSilence reads only members, so a caller can fill them with SetSearch and search without
 * showing the page. FindSilence sets up a SinkJob with the find-space filter, changes the
 * selections for the run and restores them, and hands the positions to output or to
 * SetSilenceCuePoints.
 */
#include "editor/effecthost/silence_settings_dialog.h"

#include <cstdio>
#include <new>
#include <string>

#include "common/registry/settings_store.h"
#include "editor/document/document_commands.h"
#include "editor/document/marker_commands.h"
#include "editor/document/qn_multitrack_doc.h"
#include "editor/effecthost/cue_transaction.h"
#include "editor/effecthost/processing_tools_ids.h"
#include "editor/effecthost/sink_job.h"
#include "editor/effecthost/split_wizard.h"
#include "filters/find_space/find_space_interface.h"
#include "ui/framework/app.h"

using vs::com::ComPtr;

namespace {

constexpr const char* kSection = "Settings";

// One radio button of the page and the threshold and level it fills in.
struct SourceType {
  UINT button;
  LONG threshold;
  LONG level;
};
// The index is what BlankTimeType stores, so reordering the rows changes the meaning of saved
// settings. The range check in OnInitDialog and the loop in OnOK both rely on four rows.
constexpr SourceType kSources[] = {
    {5127, 600, 3000},
    {5136, 500, 700},
    {5141, 400, 2000},
    {5296, 200, 3000},
};

EditHost* AppHost() {
  DocumentAppLink* app = GetDocumentAppLink();
  return app ? app->GetEditHost() : nullptr;
}

// Gives an empty string while there is no application link or host, so callers can use c_str()
// without a test.
std::string Text(UINT id) {
  EditHost* host = AppHost();
  return host ? host->LoadText(id) : std::string();
}

void ReportPluginError(HRESULT code) {
  if (DocumentAppLink* app = GetDocumentAppLink()) app->ReportError(code, Text(IDS_PLUGIN).c_str(), MB_ICONWARNING);
}

}  // namespace

BEGIN_MESSAGE_MAP(SilenceSettingsDialog, CDialog)
ON_BN_CLICKED(IDC_SOURCE_ANALOG1, OnAnalog1)
ON_BN_CLICKED(IDC_SOURCE_ANALOG2, OnAnalog2)
ON_BN_CLICKED(IDC_SOURCE_ANALOG3, OnAnalog3)
ON_BN_CLICKED(IDC_SOURCE_CD, OnCd)
ON_EN_KILLFOCUS(IDC_SILENCE_DURATION, OnEditKillFocus)
ON_CBN_SELCHANGE(IDC_SILENCE_UNIT, OnUnitChange)
ON_BN_CLICKED(IDC_RESULT_FILES, OnFiles)
ON_BN_CLICKED(IDC_RESULT_CUES, OnCues)
ON_BN_CLICKED(IDC_TOOL_BACK, OnBack)
ON_BN_CLICKED(IDC_TOOL_HELP, OnHelp)
ON_NOTIFY(UDN_DELTAPOS, IDC_SILENCE_SPIN, OnSpin)
END_MESSAGE_MAP()

SilenceSettingsDialog::SilenceSettingsDialog(CWnd* parent) : CDialog(IDD_SILENCE_SETTINGS, parent) {}

// Stands in for the page: the values go straight into the members FindSilence reads, and no window
// is needed.
void SilenceSettingsDialog::SetSearch(LONG threshold, LONG level, LONG duration, int result, BOOL remove) {
  threshold_ = threshold;
  level_ = level;
  field_.SetValue(duration);
  result_ = result;
  remove_ = remove;
}

BOOL SilenceSettingsDialog::OnInitDialog() {
  CDialog::OnInitDialog();
  LONG type = ReadSettingInt(kSection, "BlankTimeType", 0);
  // A stored index outside the table would read past kSources below, so it falls back to the first
  // row.
  if (type < 0 || type > 3) type = 0;
  ChooseSource(kSources[type].button);
  field_.SetValue(ReadSettingInt(kSection, "BlankTimeLength", 2000));
  field_.Clamp();
  ::SendMessage(GetDlgItemHwnd(IDC_SILENCE_SPIN), UDM_SETRANGE32, 500, 2000);
  ::SendMessage(GetDlgItemHwnd(IDC_SILENCE_SPIN), UDM_SETPOS32, 0, static_cast<LPARAM>(field_.Value()));
  std::string stored;
  ReadSettingString(kSection, "DivideSilenceInfo", "0:0:0", stored);
  int result = 0, remove = 0, unit = 0;
  // The three numbers count together or not at all: "1:1" yields two conversions, and all three
  // become 0.
  if (std::sscanf(stored.c_str(), "%d:%d:%d", &result, &remove, &unit) != 3) result = remove = unit = 0;
  if (result < 0 || result > 1) result = 0;
  if (unit < 0 || unit > 1) unit = 0;
  remove_ = remove != 0;
  field_.SetUnit(unit);
  CheckRadioButton(m_hWnd, IDC_RESULT_FILES, IDC_RESULT_CUES, result == 1 ? IDC_RESULT_CUES : IDC_RESULT_FILES);
  CheckDlgButton(m_hWnd, IDC_REMOVE_CUES, remove_ ? BST_CHECKED : BST_UNCHECKED);
  // Runs after the check box is set, because a result of 0 clears it again: a stored "0:1:0" ends
  // with remove_ FALSE and the box disabled.
  ChooseResult(result);
  HWND combo = GetDlgItemHwnd(IDC_SILENCE_UNIT);
  ::SendMessage(combo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(Text(IDS_UNIT_SECONDS_TEXT).c_str()));
  ::SendMessage(combo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(Text(IDS_UNIT_MILLISECONDS_TEXT).c_str()));
  ::SendMessage(combo, CB_SETCURSEL, static_cast<WPARAM>(field_.Unit()), 0);
  Show();
  return TRUE;
}

// Writes the preset into the edit controls only; threshold_ and level_ follow in OnOK, so the user
// can still change the numbers. An id that is not in the table changes nothing.
void SilenceSettingsDialog::ChooseSource(UINT id) {
  for (const SourceType& source : kSources) {
    if (source.button != id) continue;
    CheckRadioButton(m_hWnd, IDC_SOURCE_ANALOG1, IDC_SOURCE_CD, static_cast<int>(id));
    SetDlgItemInt(m_hWnd, IDC_SILENCE_THRESHOLD, static_cast<UINT>(source.threshold), TRUE);
    SetDlgItemInt(m_hWnd, IDC_SILENCE_LEVEL, static_cast<UINT>(source.level), TRUE);
  }
}

void SilenceSettingsDialog::Show() {
  SetDlgItemText(m_hWnd, IDC_SILENCE_DURATION, field_.Text().c_str());
  ::SendMessage(GetDlgItemHwnd(IDC_SILENCE_SPIN), UDM_SETPOS32, 0, static_cast<LPARAM>(field_.Value()));
}

// Show rewrites the edit from the field after parsing, so the text and the spin position agree
// with the value that is kept.
void SilenceSettingsDialog::CommitEdit() {
  char text[64] = {};
  GetDlgItemText(m_hWnd, IDC_SILENCE_DURATION, text, sizeof(text));
  field_.Parse(text);
  Show();
}

// The typed text is taken over first, so that the step starts from what the edit shows and not
// from an older value.
void SilenceSettingsDialog::Spin(int delta) {
  char text[64] = {};
  GetDlgItemText(m_hWnd, IDC_SILENCE_DURATION, text, sizeof(text));
  field_.Parse(text);
  field_.Spin(delta);
  Show();
}

// A nonzero result stops the up-down control from moving by itself; Show has already set its
// position from the field.
void SilenceSettingsDialog::OnSpin(NMHDR* header, LRESULT* result) {
  Spin(reinterpret_cast<NMUPDOWN*>(header)->iDelta);
  *result = 1;
}

void SilenceSettingsDialog::ChangeUnit(int unit) {
  field_.SetUnit(unit);
  Show();
}

void SilenceSettingsDialog::OnUnitChange() {
  ChangeUnit(static_cast<int>(::SendMessage(GetDlgItemHwnd(IDC_SILENCE_UNIT), CB_GETCURSEL, 0, 0)));
}

// Removing old cue points goes only with setting new ones, so for split files the box is disabled,
// unchecked and remove_ dropped. The OK button's text follows the choice.
void SilenceSettingsDialog::ChooseResult(int result) {
  result_ = result;
  SetDlgItemText(m_hWnd, IDOK, Text(result == 1 ? IDS_SET_CUE_POINTS : IDS_NEXT).c_str());
  ::EnableWindow(GetDlgItemHwnd(IDC_REMOVE_CUES), result == 1);
  if (result != 1) {
    CheckDlgButton(m_hWnd, IDC_REMOVE_CUES, BST_UNCHECKED);
    remove_ = FALSE;
  }
}

void SilenceSettingsDialog::OnOK() {
  BOOL ok = FALSE;
  threshold_ = static_cast<LONG>(GetDlgItemInt(m_hWnd, IDC_SILENCE_THRESHOLD, &ok, TRUE));
  level_ = static_cast<LONG>(GetDlgItemInt(m_hWnd, IDC_SILENCE_LEVEL, &ok, TRUE));
  result_ = IsDlgButtonChecked(m_hWnd, IDC_RESULT_CUES) ? 1 : 0;
  remove_ = IsDlgButtonChecked(m_hWnd, IDC_REMOVE_CUES) == BST_CHECKED;
  // The typed text counts as it stands, unclamped, so that too short a duration is refused.
  char text[64] = {};
  GetDlgItemText(m_hWnd, IDC_SILENCE_DURATION, text, sizeof(text));
  // This field has no effective limits, unlike field_ with its 500 to 2000. Typed as milliseconds,
  // 400 stays 400 and is refused, while 3000 passes the test and is brought to 2000 by the clamp
  // further down.
  DurationField typed(INT64_MIN, INT64_MAX);
  typed.SetUnit(field_.Unit());
  typed.SetValue(field_.Value());
  typed.Parse(text);
  typed.RoundToHundredths();
  // On refusal the page stays open and nothing is stored, though the members read above already
  // hold the new input.
  if (typed.Value() < 500) {
    AfxMessageBox(IDS_SILENCE_TOO_SHORT, MB_OK);
    return;
  }
  field_.SetValue(typed.Value());
  field_.Clamp();
  LONG type = 0;
  // The first checked button gives the index; with none checked the type stays 0.
  for (LONG i = 0; i < 4; ++i) {
    if (IsDlgButtonChecked(m_hWnd, static_cast<int>(kSources[i].button))) {
      type = i;
      break;
    }
  }
  WriteSettingInt(kSection, "BlankTimeType", type);
  WriteSettingInt(kSection, "BlankTimeLength", static_cast<LONG>(field_.Value()));
  char info[48];
  // Same order as the sscanf in OnInitDialog: "1:1:0" means cue points, old ones removed, duration
  // in seconds.
  std::snprintf(info, sizeof(info), "%d:%d:%d", result_, remove_ ? 1 : 0, field_.Unit());
  WriteSettingString(kSection, "DivideSilenceInfo", info);
  EndDialog(IDOK);
}

void SilenceSettingsDialog::OnHelp() {
  EditHost* host = AppHost();
  // Falls back to the split wizard's topic when the host cannot show the page's own.
  if (host && !host->ShowHelpTopic(kHelpTopic)) host->ShowHelpTopic(SplitWizard::kHelpTopic);
}

// Runs in the order selections, worker, filter, parameters, run, results, clean-up. It returns the
// search's result, or that of setting the cue points when that step ran.
HRESULT SilenceSettingsDialog::FindSilence(CQnMultiTrackDoc* document, HWND owner) {
  if (!document || !document->GetMultiTrack()) return E_POINTER;
  IMultiTrack* multitrack = document->GetMultiTrack();
  WaveEditTool* tool = document->GetEditTool();
  int64_t savedStart = 0, savedEnd = 0;
  if (tool) {
    tool->GetSelection(&savedStart, &savedEnd);
    // The edit selection is emptied for the search; its old bounds are kept for restore.
    tool->SetSelection(0, 0, 1);
  }
  TrackSelectionSaver saved(multitrack);
  if (!saved.Selection()) return E_NOINTERFACE;
  HRESULT result = saved.Selection()->SelectAll(1);
  // Undoes the changes to the view: edit selection, track selection and cursor line. Each return
  // below has to call it first, or the document stays with all tracks selected.
  auto restore = [&] {
    if (tool) tool->SetSelection(savedStart, savedEnd, 1);
    saved.Restore();
    if (MultiTrackViewLink* view = document->GetMultiTrackView()) view->ShowCursorLine(TRUE);
  };
  if (result < 0) {
    restore();
    return result;
  }
  SinkJob job;
  result = job.StartWorker();
  if (result < 0) {
    restore();
    return result;
  }
  result = job.CreateFilter("VsFindSpace.dll", CLSID_FindSpace);
  if (result >= 0) result = job.AddFilter(multitrack);
  if (result < 0) {
    job.TearDown();
    AfxMessageBox(IDS_PLUGIN_LOAD_FAILED, MB_ICONERROR);
    restore();
    return result;
  }
  // Worker settings and filter parameters have to be in place before Run starts the graph.
  job.Worker()->SetSourceValue(100);
  // The find-space filter takes 16-bit PCM only.
  job.Worker()->SetSourceOutputBits(16);
  ComPtr<IFindSpace> found;
  result = job.Filter()->QueryInterface(IID_IFindSpace, found.ReleaseAndGetVoidAddressOf());
  if (result < 0) {
    ReportPluginError(VS_E_PLUGIN_NOT_SUPPORTED);
    job.TearDown();
    restore();
    return result;
  }
  found->SetSpaceParameters(threshold_, level_, static_cast<LONG>(field_.Value()));
  if (MultiTrackViewLink* view = document->GetMultiTrackView()) view->ShowCursorLine(FALSE);
  // Run pumps messages while it waits, so the owner is disabled to keep the user from starting
  // something else in it meanwhile.
  if (owner) ::EnableWindow(owner, FALSE);
  result = job.Run(owner);
  if (owner) ::EnableWindow(owner, TRUE);
  if (result >= 0 && found->GetSpaceCount() > 0) {
    // A caller's vector takes precedence over result_, so a split gets its positions without cue
    // points being added to the document.
    if (output) {
      int64_t rangeStart = 0, rangeEnd = 0;
      document->GetMixRange(&rangeStart, &rangeEnd, FALSE);
      output->clear();
      // Positions count from the start of the mix range, in bytes of 16-bit samples. With
      // rangeStart 1000, a position of 88200 is 44100 frames in and gives frame 45100.
      for (LONG i = 0; i < found->GetSpaceCount(); ++i) output->push_back(rangeStart + found->GetSpacePosition(i) / 2);
    } else if (result_ == 1) {
      result = SetSilenceCuePoints(document, found.Get(), remove_, TRUE, TRUE);
    }
    document->SetModifiedFlag(TRUE);
  }
  // The search's own failure is shown as it is; a cancel is not.
  if (result < 0 && result != VS_E_EFFECT_CANCELLED) ReportPluginError(result);
  // The interface belongs to the job's filter, so it is given back before TearDown lets go of the
  // worker and the filter.
  found.Reset();
  job.TearDown();
  restore();
  return result;
}

// Collects removals and new marks in a single transaction and passes it on at the end, so both
// take effect as one command. With remove set, the removals are added first, before any new mark
// exists.
HRESULT SilenceSettingsDialog::SetSilenceCuePoints(CQnMultiTrackDoc* document, IFindSpace* found, BOOL remove,
                                                   BOOL select, BOOL record) {
  if (!document || !found) return E_POINTER;
  EditHost* host = document->GetHost();
  const std::string caption = host ? host->LoadText(IDS_CUE) : std::string("Cue");
  ComPtr<TransactionCommand> transaction;
  // Attach takes over the reference the new object starts with; a plain assignment would add one
  // too many.
  transaction.Attach(new (std::nothrow) TransactionCommand(caption.c_str()));
  if (!transaction) return E_OUTOFMEMORY;
  HRESULT result = remove ? AddCueRemovals(document, transaction.Get()) : S_OK;
  if (result < 0) return result;
  int64_t start = 0, end = 0;
  document->GetMixRange(&start, &end, FALSE);
  // Positions count bytes of one 16-bit channel: twice the frame.
  for (LONG i = 0; i < found->GetSpaceCount(); ++i) {
    ComPtr<IEditCommand> mark;
    mark.Attach(static_cast<IEditCommand*>(
        new (std::nothrow) AddMarkCommand(nullptr, document->GetMarkers(), -1, start + found->GetSpacePosition(i) / 2, 0)));
    // Running out of memory here leaves before FinishCueTransaction, so a partly filled
    // transaction is not handed on.
    if (!mark) return E_OUTOFMEMORY;
    transaction->Add(mark.Get());
  }
  return FinishCueTransaction(document, transaction.Get(), select, record);
}
