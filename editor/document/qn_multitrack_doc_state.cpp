// The state tests the commands, the effect host and the view ask before they act, the enabling of
// Save, Save As and Export, File > Send, and the selection handed to the effect host.
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "com/global_memory.h"
#include "editor/document/qn_multitrack_doc.h"
#include "editor/document/marker_kinds.h"
#include "engine/core/engine_exports.h"
#include "kernel/files.h"
#include "ui/framework/doc_template.h"

namespace {

// 0x100000 is 1048576 bytes, one megabyte; a file of exactly that size already brings up the
// question.
constexpr int64_t kMailAskBytes = 0x100000;

}  // namespace

// The id stands for as long as the guard lives, early returns included. The destructor sets 0, not
// the id found at the start, so an inner guard also ends the outer one's id.
RunningCommandGuard::RunningCommandGuard(CQnMultiTrackDoc* document, LONG id) : document_(document) {
  if (document_) document_->SetRunningCommand(id);
}

RunningCommandGuard::~RunningCommandGuard() {
  if (document_) document_->SetRunningCommand(0);
}

// Guards can overlap: OnSaveDocument holds one while RunHelperWrite takes another, so the views
// get TRUE twice and then FALSE twice.
DisplayFreezeGuard::DisplayFreezeGuard(CQnMultiTrackDoc* document) : document_(document) {
  if (document_) document_->FreezeAllDisplays(TRUE);
}

DisplayFreezeGuard::~DisplayFreezeGuard() {
  if (document_) document_->FreezeAllDisplays(FALSE);
}

// A document without tracks storage counts as busy, which makes the callers refuse. Without a main
// frame there is no controller to wait for, so the answer is FALSE.
BOOL CQnMultiTrackDoc::IsBusy() {
  if (!multiTrack_) return TRUE;
  MainFrameLink* frame = MainFrame();
  return frame && (frame->QueryControllerState() || frame->IsControllerRecording()) ? TRUE : FALSE;
}

// Unlike IsBusy this leaves out recording, which IsControllerBusy tests alone.
BOOL CQnMultiTrackDoc::IsTransportRunning() {
  if (!multiTrack_) return TRUE;
  MainFrameLink* frame = MainFrame();
  return frame && frame->QueryControllerState() ? TRUE : FALSE;
}

BOOL CQnMultiTrackDoc::IsControllerBusy() {
  if (!multiTrack_) return TRUE;
  MainFrameLink* frame = MainFrame();
  return frame && frame->IsControllerRecording() ? TRUE : FALSE;
}

BOOL CQnMultiTrackDoc::CanEditNow() {
  if (IsBusy()) return FALSE;
  MultiTrackViewLink* view = GetMultiTrackView();
  // An edit mode other than 0 blocks editing; a missing view does not.
  return view && view->GetEditMode() != 0 ? FALSE : TRUE;
}

BOOL CQnMultiTrackDoc::IsEmpty() {
  if (!multiTrack_) return TRUE;
  LONG count = 0;
  if (multiTrack_->GetTrackCount(&count) < 0) return TRUE;
  for (LONG t = 0; t < count; ++t) {
    vs::com::ComPtr<ITrack> track = Track(t);
    int64_t length = 0;
    // A track that cannot be read ends the test as empty, so the save roads refuse instead of
    // writing something incomplete.
    if (!track || track->GetLength(&length) < 0) return TRUE;
    if (length > 0) return FALSE;
  }
  return TRUE;
}

BOOL CQnMultiTrackDoc::CanEditSelection(UINT id) {
  const LONG count = GetTrackCount();
  if (count < 1 || GetTotalLength() <= 0 || !CanEditNow()) return FALSE;
  int64_t start = 0;
  const int64_t length = tool_->GetSelectionLength(&start);
  const int64_t end = start + length;
  // Without a selected range only Delete goes on to the track tests.
  if (length == 0 && id != kCommandDelete) return FALSE;
  for (LONG t = 0; t < count; ++t) {
    if (!tool_->IsTrackSelected(t)) continue;
    int64_t trackStart = 0, trackEnd = 0;
    if (GetTrackSpan(t, &trackStart, &trackEnd) <= 0) continue;
    // Trim needs a real overlap. A selection from 100 to 200 and a track from 200 to 300 only
    // touch: 200 is not below 200, so the track is passed over.
    if (id == kCommandTrim && std::max(start, trackStart) >= std::min(end, trackEnd)) continue;
    if (id == kCommandCopy) {
      // A selection that ends exactly at the track's start still counts here, while one that
      // starts at its end does not.
      if (end < trackStart || start >= trackEnd) continue;
      return TRUE;
    }
    if (id == kCommandCut || id == kCommandDelete || id == kCommandTrim) {
      // Starting before the track's end is enough. For Cut and Delete a selection from 0 to 100
      // counts even when the track begins at 500.
      if (start < trackEnd) return TRUE;
      continue;
    }
    // For the remaining commands a selected track that is not empty is enough, wherever the
    // selection lies.
    return TRUE;
  }
  return FALSE;
}

BOOL CQnMultiTrackDoc::FreezeAllDisplays(BOOL freeze) {
  CWinApp* app = AfxGetApp();
  if (!app || !app->m_pDocManager || app->m_pDocManager->Templates().empty()) return FALSE;
  // The freeze covers every multitrack document of the first template, not just the one it is
  // called on; documents of another class are skipped.
  for (CDocument* document : app->m_pDocManager->Templates().front()->Documents()) {
    auto* multiTrack = dynamic_cast<CQnMultiTrackDoc*>(document);
    if (!multiTrack) continue;
    if (MultiTrackViewLink* view = multiTrack->GetMultiTrackView()) view->FreezeDisplay(freeze);
  }
  return TRUE;
}

BOOL CQnMultiTrackDoc::EnsureMultiTrack(WORD bits, DWORD rate) {
  if (multiTrack_) return TRUE;
  if (VnCreateMultiTrack(multiTrack_.ReleaseAndGetAddressOf()) < 0 || !multiTrack_) return FALSE;
  // Depths above 16 are held as 32 bits, so 24 becomes 32 and 16 stays 16. A document that already
  // has its tracks keeps their format, as the first line returns before this.
  return multiTrack_->SetFormat(bits > 16 ? 32 : bits, rate) < 0 ? FALSE : TRUE;
}

int64_t CQnMultiTrackDoc::GetCursorPosition() {
  MultiTrackViewLink* view = GetMultiTrackView();
  if (!view) return 0;
  int64_t position = view->GetPlayCursorPosition();
  // A negative play position means there is none to use; the selection's end is tried next, and 0
  // is the last resort.
  if (position < 0) position = view->GetSelectionEndPosition();
  return position < 0 ? 0 : position;
}

BOOL CQnMultiTrackDoc::GetTrailingEmptyTracks(std::vector<vs::com::ComPtr<ITrack>>* out) {
  if (!out) return TRUE;
  out->clear();
  for (LONG t = GetTrackCount() - 1; t >= 0; --t) {
    vs::com::ComPtr<ITrack> track = Track(t);
    int64_t length = 0;
    // The walk goes from the last track back and stops at the first one with content: lengths 5,
    // 0, 7, 0, 0 give the last two tracks only. A track whose length cannot be read counts as
    // empty.
    if (!track || (track->GetLength(&length) >= 0 && length > 0)) break;
    // Inserting at the front keeps the tracks in document order although they are found backwards.
    out->insert(out->begin(), track);
  }
  return TRUE;
}

BOOL CQnMultiTrackDoc::AreMarkersInsideLength(LONG scope) {
  const int64_t total = GetTotalLength();
  MarkerRecord record;
  for (LONG i = 0; markers_.GetAt(i, &record); ++i) {
    if (record.id < 0 || (record.type & kMarkerExcluded)) continue;
    const LONG kind = MarkerKind(record);
    if (kind != kMarkerCue && kind != kMarkerSection && kind != kMarkerLoop) continue;
    // Scope -1 narrows the test to markers that belong to no single track; other scopes take them
    // all.
    if (scope == -1 && record.track != -1) continue;
    // A marker that ends exactly at the total length is still inside.
    if (total < record.end) return FALSE;
  }
  return TRUE;
}

BOOL CQnMultiTrackDoc::CanSaveAs() {
  MultiTrackViewLink* view = GetMultiTrackView();
  return GetTrackCount() >= 1 && !IsEmpty() && !IsBusy() && !(view && view->GetEditMode() != 0);
}

// A read-only document greys out Save but not Save As. DoFileSave tests the flag again, because it
// can be reached without the menu.
BOOL CQnMultiTrackDoc::CanSave() { return !readOnly_ && CanSaveAs(); }

void CQnMultiTrackDoc::OnUpdateFileSave(CCmdUI* ui) { ui->Enable(CanSave()); }
void CQnMultiTrackDoc::OnUpdateFileSaveAs(CCmdUI* ui) { ui->Enable(CanSaveAs()); }
void CQnMultiTrackDoc::OnUpdateExport(CCmdUI* ui) { ui->Enable(CanSaveAs()); }

BOOL CQnMultiTrackDoc::CanSendMail() {
  MultiTrackViewLink* view = GetMultiTrackView();
  if (IsEmpty() || (view && view->GetEditMode() != 0)) return FALSE;
  return !IsBusy();
}

void CQnMultiTrackDoc::OnUpdateFileSendMail(CCmdUI* ui) { ui->Enable(CanSendMail()); }

void CQnMultiTrackDoc::OnFileSendMail() {
  if (!AfxIsMailAvailable()) {
    AfxMessageBox(kStringNoMailer, MB_OK | MB_ICONEXCLAMATION);
    return;
  }
  // The file on disk is what gets sent, so unsaved edits would be missing from it.
  if (IsModified()) {
    AfxMessageBox(kStringSaveBeforeSending, MB_OK | MB_ICONEXCLAMATION);
    return;
  }
  const std::string path = GetPathName().GetString();
  // The file is opened only to learn whether it can be read and how large it is, and it is closed
  // before the mail is made.
  HANDLE file = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    // The error is fetched before any other call can overwrite it.
    const DWORD error = GetLastError();
    if (EditHost* host = GetHost()) host->ReportError(HRESULT_FROM_WIN32(error), MB_ICONWARNING);
    return;
  }
  LARGE_INTEGER size{};
  const BOOL sized = GetFileSizeEx(file, &size);
  CloseHandle(file);
  // An unknown size counts as 0, so the mail goes out without the question.
  const int64_t bytes = sized ? size.QuadPart : 0;
  if (bytes >= kMailAskBytes) {
    char megabytes[32];
    // 1572864 bytes come out as "1.5M".
    std::snprintf(megabytes, sizeof(megabytes), "%.1fM", static_cast<double>(bytes) / 1048576.0);
    CString format;
    format.LoadString(kStringLargeAttachment);
    std::string text = format.GetString();
    const size_t at = text.find("%s");
    // The size is put in by text replacement, so other percent signs in the loaded string do no
    // harm.
    if (at != std::string::npos) text.replace(at, 2, megabytes);
    if (AfxMessageBox(text.c_str(), MB_YESNO | MB_ICONQUESTION) == IDNO) return;
  }
  CDocument::OnFileSendMail();
}

// ---- the effect host's services ----

BOOL CQnMultiTrackDoc::CanRunEffectCommand(UINT id) {
  // While the fade or envelope handles are in use no effect command may start, whatever its id.
  if (runningCommand_ == kCommandFadeHandles || runningCommand_ == kCommandEnvelopeHandles) return FALSE;
  const LONG count = GetTrackCount();
  if (id == kCommandSampleType) return IsBusy() || count < 1 ? FALSE : TRUE;
  MultiTrackViewLink* view = GetMultiTrackView();
  if (!multiTrack_ || count < 1 || IsBusy() || (view && view->GetEditMode() != 0)) return FALSE;
  // Generators make their own sound, so they pass before the tests that ask for existing length
  // and a selection.
  if (id >= kCommandFirstGenerator && id <= kCommandLastGenerator) return TRUE;
  if (GetTotalLength() == 0) return FALSE;
  int64_t start = 0;
  const int64_t length = tool_->GetSelectionLength(&start);
  bool reached = false;
  for (LONG t = 0; t < count && !reached; ++t) {
    if (!tool_->IsTrackSelected(t)) continue;
    int64_t trackStart = 0, trackEnd = 0;
    if (GetTrackSpan(t, &trackStart, &trackEnd) <= 0) continue;
    // With no selected range any selected track with content will do. Otherwise the range must
    // meet the track; ending exactly at its start is enough.
    reached = length == 0 || (trackStart <= start + length && start < trackEnd);
  }
  if (!reached) return FALSE;
  if ((id == kCommandFadeHandles || id == kCommandEnvelopeHandles || id == kCommandMixToNewTrack) && length == 1)
    return FALSE;
  return TRUE;
}

// Each entry carries a reference taken over from the smart pointer, so whoever receives the block
// has to release the tracks and free the memory. On success count holds the entries really filled.
HRESULT CQnMultiTrackDoc::CollectTracks(bool selectedOnly, LONG* count, HGLOBAL* block, bool* allCentred) {
  const LONG tracks = GetTrackCount();
  LONG listed = 0;
  for (LONG t = 0; t < tracks; ++t) {
    if (!selectedOnly || tool_->IsTrackSelected(t)) ++listed;
  }
  // At least one slot is allocated, since a movable block of size 0 has no memory to lock.
  HGLOBAL memory = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, std::max<LONG>(listed, 1) * sizeof(ITrack*));
  if (!memory) return VS_E_OUT_OF_MEMORY;
  auto** entries = static_cast<ITrack**>(GlobalLock(memory));
  LONG filled = 0;
  *allCentred = true;
  for (LONG t = 0; t < tracks && filled < listed; ++t) {
    if (selectedOnly && !tool_->IsTrackSelected(t)) continue;
    vs::com::ComPtr<ITrack> track = Track(t);
    int64_t length = 0;
    // Empty and unreadable tracks are left out, so fewer entries than slots may be filled; the
    // rest stay zero.
    if (!track || track->GetLength(&length) < 0 || length <= 0) continue;
    float pan = 0;
    // The pan is scaled and cut to a whole number: 0.00005 becomes 0 and counts as centred, while
    // 0.001 becomes 10 and does not.
    if (track->GetPan(&pan) >= 0 && static_cast<LONG>(pan * 10000.0f) != 0) *allCentred = false;
    entries[filled++] = track.Detach();
  }
  GlobalUnlock(memory);
  *count = filled;
  *block = memory;
  return S_OK;
}

HRESULT CQnMultiTrackDoc::GetSelectionForEffect(LONG* count, HGLOBAL* block, int64_t* start, int64_t* length,
                                                LONG* centred) {
  if (!count || !block || !start || !length || !centred) return E_POINTER;
  *length = tool_->GetSelectionLength(start);
  if (*length == 0) {
    // The starting values are the wrong way round on purpose: with no selected track first stays
    // above last and the range is left alone. Tracks from 100 to 500 and 300 to 900 give a start
    // of 100 and a length of 800.
    int64_t first = INT64_MAX, last = INT64_MIN;
    for (LONG t = 0; t < GetTrackCount(); ++t) {
      if (!tool_->IsTrackSelected(t)) continue;
      int64_t trackStart = 0, trackEnd = 0;
      GetTrackSpan(t, &trackStart, &trackEnd);
      first = std::min(first, trackStart);
      last = std::max(last, trackEnd);
    }
    if (first <= last) {
      *start = first;
      *length = last - first;
    }
  }
  bool allCentred = true;
  const HRESULT result = CollectTracks(true, count, block, &allCentred);
  *centred = allCentred ? 1 : 0;
  return result;
}

// Rendering takes the whole document and all tracks with content, whatever is selected.
HRESULT CQnMultiTrackDoc::GetSelectionForRender(LONG* count, HGLOBAL* block, int64_t* start, int64_t* length,
                                                LONG* centred) {
  if (!count || !block || !start || !length || !centred) return E_POINTER;
  *start = 0;
  *length = GetTotalLength();
  bool allCentred = true;
  const HRESULT result = CollectTracks(false, count, block, &allCentred);
  if (result < 0) return result;
  LONG channels = 0;
  auto** entries = static_cast<ITrack**>(GlobalLock(*block));
  for (LONG i = 0; i < *count; ++i) {
    WORD k = 0;
    entries[i]->GetChannels(&k);
    channels += k;
  }
  GlobalUnlock(*block);
  *centred = allCentred && channels == *count ? 1 : 0;
  return S_OK;
}

// Returns null for a track outside the list. The pointer leads into the vector and holds only
// until its size changes.
EnvelopeSpanData* CQnMultiTrackDoc::GetEnvelopeSpan(LONG track) {
  if (track < 0 || static_cast<size_t>(track) >= envelopeSpans_.size()) return nullptr;
  return &envelopeSpans_[static_cast<size_t>(track)];
}
