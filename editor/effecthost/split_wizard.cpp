/*
 * Leads the user from choosing a basis for splitting a song to either new cue points or a set of
 * files. The flow loops: the first page stores the basis in the settings, the flow reads it back
 * from there and opens the page for it, and a result of 3 starts the loop again. An accepted
 * interval or silence page ends in cue points or in the split dialog, which takes its settings
 * from the page, while the cue basis goes straight to the split dialog. The last choices live in
 * the "Settings" section, so each page opens with what was accepted before.
 */
#include "editor/effecthost/split_wizard.h"

#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <new>
#include <string>

#include "common/registry/settings_store.h"
#include "editor/document/document_commands.h"
#include "editor/document/marker_commands.h"
#include "editor/document/qn_multitrack_doc.h"
#include "editor/effecthost/cue_transaction.h"
#include "editor/effecthost/processing_tools_ids.h"
#include "editor/effecthost/silence_settings_dialog.h"
#include "editor/effecthost/split_wave_dialog.h"
#include "ui/framework/app.h"

using vs::com::ComPtr;

namespace {

constexpr const char* kSection = "Settings";
// Must equal the value IntervalSettingsDialog::OnBack passes to EndDialog. It differs from IDOK
// (1) and IDCANCEL (2), so the flow can tell Back from both.
constexpr INT_PTR kBack = 3;

// Without a document the host comes from the application link. The result can be null, so callers
// check it before use.
EditHost* HostOf(CQnMultiTrackDoc* document) {
  if (document) return document->GetHost();
  DocumentAppLink* app = GetDocumentAppLink();
  return app ? app->GetEditHost() : nullptr;
}

// The fallback topic is tried only when the host refuses the first one; a fallback of 0 means
// there is none.
void ShowHelp(UINT topic, UINT fallback) {
  DocumentAppLink* app = GetDocumentAppLink();
  EditHost* host = app ? app->GetEditHost() : nullptr;
  if (host && !host->ShowHelpTopic(topic) && fallback) host->ShowHelpTopic(fallback);
}

// The channel mask a 5.1 document's split uses: the document keeps no mask of its own, so all six
// channels.
DWORD SplitChannelMask(CQnMultiTrackDoc* document) { return document->GetSurroundFlag() ? 63 : 0x80000000u; }

// Records with a negative id are passed over, and only the low byte of the type decides whether a
// record is a cue point.
bool HasCuePoint(CQnMultiTrackDoc* document) {
  MarkerCollection& markers = document->Markers();
  for (LONG i = 0; i < markers.Size(); ++i) {
    MarkerRecord record{};
    if (markers.GetAt(i, &record) && record.id >= 0 && (record.type & 0xFF) == kMarkerCue) return true;
  }
  return false;
}

}  // namespace

void RunSplitWaveform(CQnMultiTrackDoc* document) {
  if (document) SplitWaveformFlow(document).Run();
}

// Leaves the loop on anything but Back, so an accepted page ends the command even if the split
// dialog after it is cancelled.
void SplitWaveformFlow::Run() {
  for (;;) {
    if (RunWizard() != IDOK) return;
    // Read from the settings, not from the wizard object: SplitWizard::OnOK has written the choice
    // before RunWizard returns.
    const LONG basis = SplitWizard::StoredBasis();
    if (basis == 0) {
      const DWORD rate = document_->GetSampleRate();
      // Stays -1 when the sample rate is 0, which the interval page takes as no upper limit.
      int64_t maximum = -1;
      if (rate != 0) {
        // Samples to whole milliseconds, rounded down. At 44100 Hz, 45 samples give 45000 / 44100
        // = 1, but 30 samples give 0, and such a song is refused because no interval would fit
        // into it.
        maximum = document_->GetTotalLength() * 1000 / rate;
        if (maximum == 0) {
          AfxMessageBox(IDS_SONG_TOO_SHORT, MB_ICONWARNING);
          return;
        }
      }
      if (RunIntervalSplit(maximum, SplitChannelMask(document_)) != kBack) return;
    } else if (basis == 1) {
      if (RunSilenceSplit(SplitChannelMask(document_)) != kBack) return;
    } else {
      if (HasCuePoint(document_)) {
        RunCueSplit(SplitChannelMask(document_));
        return;
      }
      // No return here: after the message the loop shows the wizard again, with the cue basis
      // still selected because it is the stored one.
      AfxMessageBox(IDS_PLACE_CUE_POINTS, MB_ICONWARNING);
    }
  }
}

INT_PTR SplitWaveformFlow::RunWizard() {
  SplitWizard wizard;
  return wizard.DoModal();
}

INT_PTR SplitWaveformFlow::RunIntervalSplit(int64_t maximumMs, DWORD channelMask) {
  return SplitWizard::RunIntervalSplit(document_, maximumMs, channelMask);
}

INT_PTR SplitWaveformFlow::RunSilenceSplit(DWORD channelMask) {
  return SplitWizard::RunSilenceSplit(document_, channelMask);
}

// The cue basis has no settings page. The mask can be passed on unconditionally because
// SplitChannelMask gives a document without surround the same value the split dialog has by
// default.
void SplitWaveformFlow::RunCueSplit(DWORD channelMask) {
  SplitWaveDialog split;
  split.basis = 2;
  split.channelMask = channelMask;
  EditHost* host = HostOf(document_);
  split.Run(document_, host ? host->GetMainWindow() : nullptr);
}

// ---- the wizard ----

BEGIN_MESSAGE_MAP(SplitWizard, CDialog)
ON_BN_CLICKED(IDC_TOOL_HELP, OnHelp)
END_MESSAGE_MAP()

SplitWizard::SplitWizard(CWnd* parent) : CDialog(IDD_SPLIT_WIZARD, parent) {}

// A stored value outside 0 to 2 counts as interval. OnInitDialog relies on this range when it
// indexes its three buttons.
LONG SplitWizard::StoredBasis() {
  const LONG basis = ReadSettingInt(kSection, "DivideBasisType", 0);
  return basis < 0 || basis > 2 ? 0 : basis;
}

BOOL SplitWizard::OnInitDialog() {
  CDialog::OnInitDialog();
  static constexpr int kButtons[] = {IDC_BASIS_INTERVAL, IDC_BASIS_SILENCE, IDC_BASIS_CUES};
  const int button = kButtons[StoredBasis()];
  CheckRadioButton(m_hWnd, IDC_BASIS_INTERVAL, IDC_BASIS_CUES, button);
  ::SetFocus(GetDlgItemHwnd(button));
  // FALSE because the focus was set by hand above; TRUE would let the dialog manager move it to
  // the first control.
  return FALSE;
}

void SplitWizard::OnOK() {
  LONG basis = 2;
  if (IsDlgButtonChecked(m_hWnd, IDC_BASIS_INTERVAL)) basis = 0;
  else if (IsDlgButtonChecked(m_hWnd, IDC_BASIS_SILENCE)) basis = 1;
  // Has to be stored before the dialog ends, as the flow learns the choice only through
  // StoredBasis.
  WriteSettingInt(kSection, "DivideBasisType", basis);
  EndDialog(IDOK);
}

void SplitWizard::OnHelp() { ShowHelp(kHelpTopic, 0); }

// The document must not be null. Returns the page's own result, also after OK, and the outcome of
// the split itself is not reported.
INT_PTR SplitWizard::RunIntervalSplit(CQnMultiTrackDoc* document, int64_t maximumMs, DWORD channelMask) {
  IntervalSettingsDialog page;
  page.maximum = maximumMs;
  page.channelMask = channelMask;
  const INT_PTR result = page.DoModal();
  if (result != IDOK) return result;
  if (page.Result() == 1) {
    SetIntervalCuePoints(document, page.Interval(), page.Remove(), TRUE, TRUE);
  } else {
    SplitWaveDialog split;
    split.basis = 0;
    split.interval = page.Interval();
    if (document->GetSurroundFlag()) split.channelMask = channelMask;
    EditHost* host = HostOf(document);
    split.Run(document, host ? host->GetMainWindow() : nullptr);
  }
  return result;
}

// Works like RunIntervalSplit, except that the page itself places the cue points, with the main
// window as owner.
INT_PTR SplitWizard::RunSilenceSplit(CQnMultiTrackDoc* document, DWORD channelMask) {
  SilenceSettingsDialog page;
  page.channelMask = channelMask;
  const INT_PTR result = page.DoModal();
  if (result != IDOK) return result;
  EditHost* host = HostOf(document);
  HWND main = host ? host->GetMainWindow() : nullptr;
  if (page.Result() == 1) {
    page.FindSilence(document, main);
  } else {
    SplitWaveDialog split;
    split.basis = 1;
    split.silenceDuration = page.Duration();
    split.silenceThreshold = page.Threshold();
    split.silenceLevel = page.LevelLimit();
    if (document->GetSurroundFlag()) split.channelMask = channelMask;
    split.Run(document, main);
  }
  return result;
}

HRESULT SplitWizard::SetIntervalCuePoints(CQnMultiTrackDoc* document, int64_t intervalMs, BOOL remove, BOOL select,
                                          BOOL record) {
  if (!document) return E_POINTER;
  EditHost* host = document->GetHost();
  const std::string caption = host ? host->LoadText(IDS_CUE) : std::string("Cue");
  ComPtr<TransactionCommand> transaction;
  transaction.Attach(new (std::nothrow) TransactionCommand(caption.c_str()));
  if (!transaction) return E_OUTOFMEMORY;
  // Removals and new cue points share one transaction, so they are undone together.
  if (remove) AddCueRemovals(document, transaction.Get());
  // The interval in samples, with the fraction dropped: 500 ms at 44100 Hz is 22050, and 1 ms at
  // 11025 Hz is 11.
  const int64_t step = static_cast<int64_t>(std::trunc(static_cast<double>(document->GetSampleRate()) *
                                                       static_cast<double>(intervalMs) * 0.001));
  const int64_t length = document->GetTotalLength();
  // A step of 0, from an interval of 0 or one shorter than a sample, would never advance the loop.
  // With a step of 22050 and a length of 100000 the points are 22050, 44100, 66150 and 88200;
  // neither the start nor the end of the song gets one.
  if (step > 0 && length > step) {
    for (int64_t p = step; p < length; p += step) {
      ComPtr<IEditCommand> mark;
      mark.Attach(static_cast<IEditCommand*>(new (std::nothrow) AddMarkCommand(nullptr, document->GetMarkers(), -1, p, 0)));
      if (!mark) return E_OUTOFMEMORY;
      transaction->Add(mark.Get());
    }
  }
  // Reached even when no cue point was added, so a requested removal still takes place.
  return FinishCueTransaction(document, transaction.Get(), select, record);
}

// ---- the interval page ----

BEGIN_MESSAGE_MAP(IntervalSettingsDialog, CDialog)
ON_EN_KILLFOCUS(IDC_INTERVAL_EDIT, OnEditKillFocus)
ON_CBN_SELCHANGE(IDC_INTERVAL_UNIT, OnUnitChange)
ON_BN_CLICKED(IDC_RESULT_FILES, OnFiles)
ON_BN_CLICKED(IDC_RESULT_CUES, OnCues)
ON_BN_CLICKED(IDC_TOOL_BACK, OnBack)
ON_BN_CLICKED(IDC_TOOL_HELP, OnHelp)
ON_NOTIFY(UDN_DELTAPOS, IDC_INTERVAL_SPIN, OnSpin)
END_MESSAGE_MAP()

IntervalSettingsDialog::IntervalSettingsDialog(CWnd* parent) : CDialog(IDD_INTERVAL_SETTINGS, parent) {}

BOOL IntervalSettingsDialog::OnInitDialog() {
  CDialog::OnInitDialog();
  // The limit is set before the value, so the field knows it when the stored interval arrives.
  field_.SetMaximum(maximum);
  std::string stored;
  ReadSettingString(kSection, "DivideEquallyInfo", "500:0:0:0", stored);
  long long interval = 500;
  int unit = 0, result = 0, remove = 0;
  // All four numbers or none: a text such as "700:1" has already overwritten two variables when
  // sscanf stops, so every default is put back.
  if (std::sscanf(stored.c_str(), "%lld:%d:%d:%d", &interval, &unit, &result, &remove) != 4) {
    interval = 500, unit = 0, result = 0, remove = 0;
  }
  // An interval kept from a longer song may not fit this one: 600000 ms against a maximum of
  // 120000 falls back to 500. A negative maximum skips the comparison.
  if (interval < 0 || (maximum >= 0 && interval > maximum)) interval = 500;
  if (unit < 0 || unit > 1) unit = 0;
  if (result < 0 || result > 1) result = 0;
  field_.SetValue(interval);
  field_.SetUnit(unit);
  remove_ = remove != 0;
  CheckRadioButton(m_hWnd, IDC_RESULT_FILES, IDC_RESULT_CUES, result == 1 ? IDC_RESULT_CUES : IDC_RESULT_FILES);
  CheckDlgButton(m_hWnd, IDC_REMOVE_CUES, remove_ ? BST_CHECKED : BST_UNCHECKED);
  // Comes after the check box is set, because for files it clears the box again. A stored
  // "500:0:0:1" therefore opens with the removal off.
  ChooseResult(result);
  // The entries are added in the order of the unit numbers, 0 for seconds and 1 for milliseconds,
  // since OnUnitChange uses the list index as the unit.
  HWND combo = GetDlgItemHwnd(IDC_INTERVAL_UNIT);
  EditHost* host = HostOf(nullptr);
  ::SendMessage(combo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(host ? host->LoadText(IDS_UNIT_SECONDS_TEXT).c_str() : "Seconds"));
  ::SendMessage(combo, CB_ADDSTRING, 0,
                reinterpret_cast<LPARAM>(host ? host->LoadText(IDS_UNIT_MILLISECONDS_TEXT).c_str() : "Milliseconds"));
  ::SendMessage(combo, CB_SETCURSEL, static_cast<WPARAM>(field_.Unit()), 0);
  Show();
  ::SendMessage(GetDlgItemHwnd(IDC_INTERVAL_SPIN), UDM_SETRANGE32, 0, 32767);
  ::SendMessage(GetDlgItemHwnd(IDC_INTERVAL_SPIN), UDM_SETPOS32, 0, 0);
  return TRUE;
}

void IntervalSettingsDialog::Show() { SetDlgItemText(m_hWnd, IDC_INTERVAL_EDIT, field_.Text().c_str()); }

// Writing the text back shows the user what the field made of the input.
void IntervalSettingsDialog::CommitEdit() {
  char text[64] = {};
  GetDlgItemText(m_hWnd, IDC_INTERVAL_EDIT, text, sizeof(text));
  field_.Parse(text);
  Show();
}

// Takes over the typed text first, so the step starts from what the box shows and not from the
// last committed value.
void IntervalSettingsDialog::Spin(int delta) {
  char text[64] = {};
  GetDlgItemText(m_hWnd, IDC_INTERVAL_EDIT, text, sizeof(text));
  field_.Parse(text);
  field_.Spin(delta);
  Show();
}

void IntervalSettingsDialog::OnSpin(NMHDR* header, LRESULT* result) {
  const auto* spin = reinterpret_cast<NMUPDOWN*>(header);
  Spin(spin->iDelta);
  *result = 1;  // the spin's own position stays
}

// The interval itself remains in milliseconds; the unit belongs to the field's text.
void IntervalSettingsDialog::ChangeUnit(int unit) {
  field_.SetUnit(unit);
  Show();
}

void IntervalSettingsDialog::OnUnitChange() {
  ChangeUnit(static_cast<int>(::SendMessage(GetDlgItemHwnd(IDC_INTERVAL_UNIT), CB_GETCURSEL, 0, 0)));
}

// Called on opening and by both radio buttons. For files the OK button leads on to the split
// dialog and reads as Next, and the removal box is cleared as well as disabled so that no hidden
// tick survives.
void IntervalSettingsDialog::ChooseResult(int result) {
  result_ = result;
  EditHost* host = HostOf(nullptr);
  const UINT text = result == 1 ? IDS_SET_CUE_POINTS : IDS_NEXT;
  SetDlgItemText(m_hWnd, IDOK, host ? host->LoadText(text).c_str() : "");
  ::EnableWindow(GetDlgItemHwnd(IDC_REMOVE_CUES), result == 1);
  if (result != 1) {
    CheckDlgButton(m_hWnd, IDC_REMOVE_CUES, BST_UNCHECKED);
    remove_ = FALSE;
  }
}

void IntervalSettingsDialog::OnOK() {
  // Enter can trigger OK while the edit still has the focus, so its text may not have been
  // committed yet.
  CommitEdit();
  result_ = IsDlgButtonChecked(m_hWnd, IDC_RESULT_CUES) ? 1 : 0;
  remove_ = IsDlgButtonChecked(m_hWnd, IDC_REMOVE_CUES) == BST_CHECKED;
  // Rounded before saving, so the stored number and the one Interval() hands to the split are the
  // same.
  field_.RoundToHundredths();
  char stored[96];
  std::snprintf(stored, sizeof(stored), "%" PRId64 ":%d:%d:%d", field_.Value(), field_.Unit(), result_, remove_ ? 1 : 0);
  WriteSettingString(kSection, "DivideEquallyInfo", stored);
  EndDialog(IDOK);
}

void IntervalSettingsDialog::OnHelp() { ShowHelp(kHelpTopic, SplitWizard::kHelpTopic); }
