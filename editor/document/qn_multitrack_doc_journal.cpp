// The document's edit journal, its close-time questions and the whole-track guards.
#include <cstring>

#include "editor/document/journal_record.h"
#include "editor/document/qn_multitrack_doc.h"
#include "editor/document/journal_files.h"
#include "editor/kit/resource_text.h"
#include "kernel/files.h"

namespace {

constexpr UINT kStringJournalCut = 23901;
constexpr UINT kStringEditNotRestored = 23902;

// Null when there is no history or it offers no journal, so callers test it.
vs::com::ComPtr<IEditJournal> JournalOf(IEditHistory* history) {
  vs::com::ComPtr<IEditJournal> journal;
  if (history) history->QueryInterface(IID_IEditJournal, journal.ReleaseAndGetVoidAddressOf());
  return journal;
}

std::string PathOf(IEditJournal* journal) {
  // The zeroed buffer and the size passed one short keep the path terminated.
  char path[MAX_PATH * 4] = {};
  journal->GetJournalPath(path, sizeof(path) - 1);
  return path;
}

}  // namespace

// Does nothing unless command logging is on and a history exists. An earlier journal is closed,
// and its file deleted if owned, before the new one starts.
void CQnMultiTrackDoc::StartEditJournal(const char* path) {
  DocumentAppLink* app = App();
  if (!app || !app->GetCommandLogging() || !history_) return;
  StopEditJournal();
  // The record writer names the file, opens it through the history and reports a failure.
  const std::string title = GetTitle().GetString();
  const HRESULT result = ::StartEditJournal(this, history_.Get(), path ? path : "", title.c_str());
  vs::com::ComPtr<IEditJournal> journal = JournalOf(history_.Get());
  if (result >= 0 && journal) {
    journalPath_ = PathOf(journal.Get());
    // Ownership is what later allows StopEditJournal to delete the file, so it is recorded only
    // after a successful start.
    ownJournal_ = journalPath_;
  }
}

void CQnMultiTrackDoc::StopEditJournal() {
  vs::com::ComPtr<IEditJournal> journal = JournalOf(history_.Get());
  if (!journal) return;
  // The close comes first because Windows normally refuses to delete a file that is still held
  // open. The path is asked for afterwards, so the journal must still name its file once closed.
  journal->CloseJournal();
  const std::string path = PathOf(journal.Get());
  // Only the file this document started or resumed: a journal path it never owned stays.
  if (!path.empty() && path == ownJournal_ && CheckOwnRegularFile(path.c_str()) > 0 && !DeleteFileA(path.c_str())) {
    if (EditHost* host = GetHost()) host->ReportError(HRESULT_FROM_WIN32(GetLastError()), MB_ICONWARNING);
  }
  ownJournal_.clear();
}

// Opens an existing journal in place of the current one and reports how far its edits were
// replayed.
HRESULT CQnMultiTrackDoc::ResumeEditJournal(const char* path) {
  StopEditJournal();
  journalPath_ = path ? path : "";
  vs::com::ComPtr<IEditJournal> journal = JournalOf(history_.Get());
  HRESULT result = journal ? journal->OpenJournal(journalPath_.c_str()) : E_POINTER;
  EditJournalReplayOutcome outcome;
  vs::com::ComPtr<IEditJournalReplay> replay;
  // Asked for even when OpenJournal failed, since only the outcome tells whether the journal
  // stayed open after a partial replay.
  if (history_ && history_.As(&replay) >= 0) replay->GetReplayOutcome(&outcome);
  // A replay that stopped early still leaves the journal open, and the document's from then on.
  if (result >= 0 || outcome.open) ownJournal_ = journalPath_;
  // At most one message appears: the detailed one for an open journal that was torn or hit a
  // failing command, otherwise the plain error if opening failed.
  if (outcome.open && (outcome.torn || outcome.failure < 0)) ReportPartialRestore(outcome);
  else if (result < 0)
    if (EditHost* host = GetHost()) host->ReportError(result, MB_ICONWARNING);
  SetModifiedFlag(TRUE);
  return result;
}

void CQnMultiTrackDoc::ReportPartialRestore(const EditJournalReplayOutcome& outcome) {
  ResourceText format;
  // A failed command takes precedence over a torn journal when both are set.
  std::string text = format.Load(outcome.failure < 0 ? kStringEditNotRestored : kStringJournalCut);
  ResourceText error;
  // The title recorded in the outcome wins; the document's own title stands in when that is empty.
  const std::string title = *outcome.title ? outcome.title : GetTitle().GetString();
  const std::pair<const char*, std::string> fields[] = {
      {"%1", title},
      {"%2", std::to_string(outcome.replayed)},
      {"%3", outcome.failedCommand},
      {"%4", outcome.failure < 0 ? error.FormatError(outcome.failure) : ""},
  };
  for (const auto& [mark, value] : fields) {
    // The search goes on behind the inserted value, so a value holding its own mark cannot loop
    // forever. With the title "Take %1" put in at 0, the next search starts at 7.
    for (size_t at = text.find(mark); at != std::string::npos; at = text.find(mark, at + value.size()))
      text.replace(at, 2, value);
  }
  AfxMessageBox(text.c_str(), MB_OK | MB_ICONWARNING);
}

BOOL CQnMultiTrackDoc::SaveModified() {
  // The framework's question; Yes answers the save's own result, so a failed or cancelled save
  // keeps the document open.
  return CDocument::SaveModified();
}

// A running job or an open edit mode keeps the frame open before the framework's own check is
// reached.
BOOL CQnMultiTrackDoc::CanCloseFrame(CFrameWnd* frame) {
  if (IsBusy()) return FALSE;
  MultiTrackViewLink* view = GetMultiTrackView();
  if (view && view->GetEditMode() != 0) return FALSE;
  return CDocument::CanCloseFrame(frame);
}

// True only if at least one track is selected and each selected track has all its channels
// selected. A stereo track with just one channel selected gives FALSE, and so does an empty
// selection.
BOOL CQnMultiTrackDoc::WholeTracksSelected() {
  if (!tool_) return FALSE;
  const LONG count = GetTrackCount();
  bool any = false;
  for (LONG t = 0; t < count; ++t) {
    if (!tool_->IsTrackSelected(t)) continue;
    any = true;
    const int channels = GetTrackChannels(t);
    for (int c = 0; c < channels; ++c) {
      if (!tool_->IsTrackChannelSelected(t, c)) return FALSE;
    }
  }
  return any ? TRUE : FALSE;
}

int CQnMultiTrackDoc::ShowFormattedMessage(UINT formatId, UINT argumentId, UINT type) {
  CString format, argument;
  format.LoadString(formatId);
  argument.LoadString(argumentId);
  std::string text = format.GetString();
  const size_t at = text.find("%s");
  // Puts the argument in by hand at the first %s only; other percent signs in the text stay as
  // they are, which a printf-style call would try to interpret.
  if (at != std::string::npos) text.replace(at, 2, argument.GetString());
  return AfxMessageBox(text.c_str(), type);
}

// Shows the message itself on refusal, so a caller only has to stop when it gets FALSE.
BOOL CQnMultiTrackDoc::CheckWholeTracksForEdit(UINT stringId) {
  if (WholeTracksSelected()) return TRUE;
  ShowFormattedMessage(kStringWholeTracksForEdit, stringId, MB_OK | MB_ICONERROR);
  return FALSE;
}

// The counterpart for effects, with its own text and a warning icon; OnEnvelopeMode relies on it
// before it uses tool_, which is known to be set once this returns TRUE.
BOOL CQnMultiTrackDoc::CheckWholeTracksForEffect(UINT stringId) {
  if (WholeTracksSelected()) return TRUE;
  ShowFormattedMessage(kStringWholeTracksForEffect, stringId, MB_OK | MB_ICONWARNING);
  return FALSE;
}
