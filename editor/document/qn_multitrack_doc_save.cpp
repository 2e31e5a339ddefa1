// Saving and exporting: File > Save, Save As and Export, the save dialog road, the write of a chosen
// sound format, and the file helper's write, which for the document's own file goes through the
// save protocol so that a failed or killed save leaves the earlier file whole.
#include <cstring>
#include <filesystem>

#include "common/format/temp_leftovers.h"
#include "editor/document/document_resource.h"
#include "editor/document/document_command_factory.h"
#include "common/stream/stream_attributes.h"
#include "editor/document/qn_multitrack_doc.h"
#include "editor/document/saved_file_mode.h"
#include "kernel/byte_reader.h"
#include "kernel/files.h"
#include "kernel/paths.h"
#include "kernel/tempfiles.h"
#include "ui/file_dialog.h"
#include "ui/framework/app.h"

namespace {

constexpr UINT kStringEmptyDocument = 20253;
constexpr UINT kStringEnvelopesNotSaved = 61290;
constexpr UINT kStringMarkersOutside = 61281;
constexpr UINT kStringSameFormat = 20248;
constexpr UINT kStringMixdownQuestion = 20247;
constexpr UINT kStringMustMixDown = 20306;
constexpr UINT kStringOpenSavedFile = 20246;
constexpr UINT kStringTooManyTracks = 20245;
constexpr char kCaptionSaveAs[] = "Save As";
// 0x3F sets six bits, one for each of the six channels RunHelperWrite asks for when a surround
// document is mixed down.
constexpr DWORD kSurroundMask = 0x3F;
constexpr LONG kKindMixedVideo = 10;
constexpr LONG kKindCd = 11;
constexpr LONG kKindNoDialog = 23;

// A wave format's tag with the extensible form resolved by its sub-format.
WORD PlainTag(const FileInfoRecord& info) {
  const WORD tag = info.FormatTag();
  if (tag != 0xFFFE) return tag;
  // In the extensible layout the sub-format GUID starts at byte 24 and its first two bytes carry
  // the plain tag, so extensible PCM comes out as 1 and extensible float as 3.
  return vs::kernel::ByteReader(info.waveFormat).U16At(24);
}

// The format tag of the "Wave_Format" a save's writer settings hold; 1 (PCM) when they hold none.
WORD SavedWaveTag(ISaveDescription* description) {
  IStreamObject* settings = nullptr;
  if (!description || description->GetAttributes(&settings) < 0 || !settings) return 1;
  WORD tag = 1;
  IStreamAttributes* attributes = nullptr;
  if (settings->QueryInterface(kInterfaceAttributes.lo, kInterfaceAttributes.hi, reinterpret_cast<void**>(&attributes)) >= 0 &&
      attributes) {
    BYTE format[64] = {};
    LONG size = sizeof(format);
    // The tag is taken only when the call succeeds and at least the two bytes of a 16-bit tag are
    // there; otherwise the 1 set above stands.
    if (attributes->GetAttribute("Wave_Format", kAttributeBytes, format, &size) >= 0 && size >= 2)
      tag = vs::kernel::ByteReader(format).U16At(0);
    attributes->Release();
  }
  // Both interfaces are raw pointers here, so each is released by hand; a return added in between
  // would leak them.
  settings->Release();
  return tag;
}

// "/a/b.wav" gives "/a", "/b.wav" gives "/" and "b.wav" gives ".", so the result is never empty
// and can go straight to calls that want a folder.
std::string FolderOf(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? std::string(".") : (slash == 0 ? std::string("/") : path.substr(0, slash));
}

bool FolderExists(const std::string& folder) {
  const DWORD attributes = GetFileAttributesA(folder.c_str());
  // The invalid value has all bits set, the directory bit among them, so it has to be ruled out
  // first or a missing path would pass as a folder.
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

// The same file under another spelling too: a save over it replaces what the document stands on.
bool SameFile(const std::string& a, const std::string& b) {
  // A document without a file has an empty path and must match no target.
  if (a.empty() || b.empty()) return false;
  if (a == b) return true;
  // The overload with an error code does not throw. When the two cannot be compared, for instance
  // because one does not exist, the answer is false.
  std::error_code ec;
  return std::filesystem::equivalent(a, b, ec) && !ec;
}

// A path with no file is not read-only, so a save to a new name passes this test.
bool IsReadOnlyFile(const std::string& path) {
  const DWORD attributes = GetFileAttributesA(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY);
}

// A function-local static exists from its first use, whichever of the setter and the steps comes
// first. One hook serves all documents.
SaveProtocolHook& ProtocolHook() {
  static SaveProtocolHook hook;
  return hook;
}

// WriteWithHelper reports "named", "marked" and "written", then "flushed" only for a file it keeps
// and "renamed" only once the target is replaced. With an empty hook a step does nothing.
void ProtocolStep(const char* step) {
  if (ProtocolHook()) ProtocolHook()(step);
}

}  // namespace

void SetSaveProtocolHook(SaveProtocolHook hook) { ProtocolHook() = std::move(hook); }

IFileHelper* CQnMultiTrackDoc::Helper() {
  DocumentAppLink* app = App();
  return app ? app->GetFileHelper() : nullptr;
}

// Returns 0 without showing anything when there is no application link, so a caller has to signal
// the failure by its own return value too.
int CQnMultiTrackDoc::ReportFileError(HRESULT code, const char* caption) {
  if (DocumentAppLink* app = App()) return app->ReportError(code, caption, MB_OK | MB_ICONWARNING);
  return 0;
}

void CQnMultiTrackDoc::OnFileSave() { DoFileSave(); }

void CQnMultiTrackDoc::OnFileSaveAs() { RunSaveDialog(1); }

void CQnMultiTrackDoc::OnFileExport() { RunSaveDialog(0); }

// Call this only when the file at path already holds the document: the undo history and the
// modified flag are gone afterwards, and a close no longer has a reason to ask.
void CQnMultiTrackDoc::AfterOwnSave(const char* path) {
  if (history_) history_->Clear();
  SetModifiedFlag(FALSE);
  // The saved file holds every edit so far: a journal of the old history would replay them onto
  // it at a restore.
  DocumentAppLink* app = App();
  if (app && app->GetCommandLogging()) StartEditJournal(path);
}

// TRUE means the save may go on. The question appears only when a volume or pan envelope differs
// from neutral, and anything but Yes stops the save before a file is touched.
BOOL CQnMultiTrackDoc::AskEnvelopeQuestion() {
  if (AreEnvelopesNeutral(kParamVolume) && AreEnvelopesNeutral(kParamPan)) return TRUE;
  return AfxMessageBox(kStringEnvelopesNotSaved, MB_YESNO | MB_ICONQUESTION) == IDYES;
}

BOOL CQnMultiTrackDoc::DoFileSave() {
  if (!CanEditNow()) return FALSE;
  if (IsEmpty()) {
    AfxMessageBox(kStringEmptyDocument, MB_OK);
    return FALSE;
  }
  const std::string path = GetPathName().GetString();
  IFileHelper* helper = Helper();
  if (helper) helper->SetCurrentPath(path.c_str());
  // The command is executed directly and released when the lambda ends. A failure in making or
  // running it stops the save, so callers test the result before writing.
  auto refreshPeaks = [&] {
    vs::com::ComPtr<IEditCommand> refresh;
    return doccmd::RefreshPeak(this, refresh.ReleaseAndGetAddressOf()) >= 0 && refresh->Execute() >= 0;
  };
  // Without a path, or with a read-only document, there is nothing to write in place, so the save
  // turns into a Save As among the project kinds.
  if (path.empty() || readOnly_) {
    if (!refreshPeaks()) return FALSE;
    return RunSaveDialog(1);
  }
  const LONG kind = GetDocumentKind();
  // A sound kind needs the save object that describes its writer. Without one the user has to
  // choose a format, except for the project kinds and the two recorder kinds, which go on without
  // it.
  if (kind == kKindNoDialog || (!saveObject_ && !IsProjectKind(kind) && kind != kFileKindDss && kind != kFileKindIcRecorder))
    return RunSaveDialog(2);
  if ((kind == kFileKindProject1 || kind == kFileKindProject2) && !AskEnvelopeQuestion()) return FALSE;
  if (!refreshPeaks()) return FALSE;
  // The folder can have vanished since the file was opened. WriteWithHelper puts its temporary
  // file there as well, so another place has to be chosen.
  if (!FolderExists(FolderOf(path))) {
    AfxMessageBox(IDS_NO_FOLDER_PERMISSION, MB_OK | MB_ICONWARNING);
    return RunSaveDialog(1);
  }
  return OnSaveDocument(path.c_str());
}

// Project kinds go through SaveProject; the others are checked against the format of the existing
// file and then written by WriteWithHelper. When the document no longer fits that format the
// dialog takes over, and its result is returned instead.
BOOL CQnMultiTrackDoc::OnSaveDocument(const char* path) {
  DisplayFreezeGuard freeze(this);
  const LONG kind = GetDocumentKind();
  auto markersConfirmed = [&] {
    // Scope 1 looks at the markers of all tracks, and only a Cancel refuses the save.
    return AreMarkersInsideLength(1) || AfxMessageBox(kStringMarkersOutside, MB_OKCANCEL | MB_ICONQUESTION) != IDCANCEL;
  };
  if (IsProjectKind(kind)) {
    // A cancel saved nothing: the answer must not let a close discard the work.
    if (!markersConfirmed()) return FALSE;
    if (doccmd::SaveProject(kind, this, path, true) != 1) return FALSE;
    AfterOwnSave(path);
    return TRUE;
  }
  if (kind == kKindMixedVideo || kind == kKindCd) {
    AfxMessageBox(kStringSameFormat, MB_OK | MB_ICONWARNING);
    return FALSE;
  }
  if ((kind == kFileKindWave || kind == kFileKindAiff || kind == kFileKindDss || kind == kFileKindIcRecorder) &&
      !markersConfirmed())
    return FALSE;
  FileInfoRecord info = FileInfoRecord::Read(fileInfo_);
  // The record describes the file's format. If the document now runs at 48000 while the record
  // says 44100, the file cannot be written again in the same format and the export dialog opens.
  if (GetSampleRate() != info.FormatRate() || GetBitsPerSample() != info.FormatBits()) return RunSaveDialog(0);
  LONG mixdown = 0;
  const bool surround = GetChannelMode() == 1;
  if (surround) {
    // A surround mix has six channels and cannot go into a mono or stereo format.
    if (info.Channels() <= 2) return RunSaveDialog(0);
    mixdown = 1;
    // The mask is written back into fileInfo_ because RunHelperWrite reads it from those bytes,
    // not from this local copy.
    if (info.channelMask == 0) {
      info.channelMask = kSurroundMask;
      info.Write(fileInfo_);
    }
  } else {
    if (NeedsMixdown(kind) && AfxMessageBox(kStringMixdownQuestion, MB_YESNO | MB_ICONQUESTION) == IDYES) {
      mixdown = 1;
      // The mix must have as many channels as the file's format. A mix that needs two channels for
      // a mono file leads to the export dialog instead.
      if (ChooseMixdownChannels(1) != info.Channels()) return RunSaveDialog(0);
    } else if (GetTotalChannelCount() > (surround ? 6 : 2) && kind != kFileKindAiff) {
      // Also reached after a No to the question above. More than two channels cannot be written
      // unmixed in this branch, so three mono tracks either get mixed or the save ends here; AIFF
      // is exempt.
      if (AfxMessageBox(kStringMustMixDown, MB_YESNO | MB_ICONQUESTION) != IDYES) return FALSE;
      mixdown = 1;
    }
  }
  if (IFileHelper* helper = Helper()) helper->SetVideoPath(videoPath_.c_str());
  const HRESULT result = WriteWithHelper(path, fileInfo_, saveObject_.Get(), mixdown, 0);
  if (result < 0) {
    // The size limit too: the document's file was left as it was.
    ReportFileError(result, kCaptionSaveAs);
    return FALSE;
  }
  if (!mixdown) {
    // The written file is examined again so that fileInfo_ describes what is now on disk. After a
    // mixdown this is left out, as the document still holds its separate tracks.
    if (IFileHelper* helper = Helper()) {
      CWnd* main = AfxGetMainWnd();
      helper->GetFileFormat(main ? main->m_hWnd : nullptr, path, kind, 0, fileInfo_);
    }
    AfterOwnSave(path);
    return TRUE;
  }
  AfterOwnSave(path);
  if (AfxMessageBox(kStringOpenSavedFile, MB_YESNO | MB_ICONQUESTION) != IDYES) return TRUE;
  if (DocumentAppLink* app = App()) {
    ProgramFileValues& values = app->FileValues();
    // Cleared first, so that without a save object the reopen does not pick up a file object left
    // from an earlier save.
    values.pendingFileObject.Reset();
    if (saveObject_) saveObject_->CreateFileObject(values.pendingFileObject.ReleaseAndGetAddressOf());
    app->RequestReopenDocument(this);
  }
  // This FALSE follows a write that succeeded and a cleared history, so it does not mean that the
  // file is unsaved.
  return FALSE;
}

// The target is replaced only by the final rename. On failure after the temporary is made, it is
// deleted and the target keeps its former content. One negative result is different: a file cut at
// the size limit is still renamed into place when the target is not the document's own, and the
// size limit code is returned. The bytes at fileInfo can be changed even when the write fails.
HRESULT CQnMultiTrackDoc::WriteWithHelper(const char* path, BYTE* fileInfo, ISaveObject* saveObject, LONG mixdown,
                                          LONG mode) {
  if (!path || !*path) return E_INVALIDARG;
  const std::string target = path;
  const bool ownFile = SameFile(target, GetPathName().GetString());
  // Written beside the target and renamed over it: a failure never leaves a half file there.
  char temporary[MAX_PATH * 4] = {};
  // With a unique number of 0 the call also creates the file, which reserves the name. Staying in
  // the target's folder keeps the later move on one volume, which it needs because no copying is
  // allowed in its flags.
  if (GetTempFileNameA(FolderOf(target).c_str(), "QN", 0, temporary) == 0) return HRESULT_FROM_WIN32(GetLastError());
  // A start after a kill finds the file by the note and removes it.
  const TemporaryNote note(temporary);
  ProtocolStep("named");
  vs::com::ComPtr<IEditSaveMark> marks;
  bool marked = false;
  // The mark names both files and is set before the write begins. It concerns only the document's
  // own file, whose history would otherwise not match the new content; only S_OK counts as marked,
  // so only then is there a mark to cancel.
  if (ownFile && history_ && history_.As(&marks) >= 0) marked = marks->MarkSave(temporary, path) == S_OK;
  ProtocolStep("marked");
  HRESULT result = RunHelperWrite(temporary, fileInfo, saveObject, mixdown, mode);
  ProtocolStep("written");
  // A file cut at the size limit was reported; it may replace another file, never the document's.
  const bool keep = result >= 0 || (result == VS_E_FILE_SIZE_LIMIT && !ownFile);
  if (keep) {
    // The data is forced to disk before the rename. Otherwise a power loss could leave the
    // target's name on content that was never fully stored.
    HANDLE file = CreateFileA(temporary, GENERIC_WRITE, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    const bool flushed = file != INVALID_HANDLE_VALUE && FlushFileBuffers(file);
    if (file != INVALID_HANDLE_VALUE) CloseHandle(file);
    ProtocolStep("flushed");
    // The order matters: the mode is set while the earlier file still stands at path, and the move
    // comes last because it is the step that replaces it. Any failure skips the steps after it.
    if (!flushed || !GiveSavedFileMode(temporary, path) || !MoveFileExA(temporary, path, MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
      if (result >= 0) result = HRESULT_FROM_WIN32(GetLastError());
      // A last error of 0 converts to S_OK, which would report a failed replacement as a success.
      if (result >= 0) result = E_FAIL;
    } else {
      ProtocolStep("renamed");
      return result;
    }
  }
  // The target was not replaced, so the history must not go on expecting the new file.
  if (marked) marks->CancelSaveMark();
  DeleteFileA(temporary);
  return result;
}

// Gathers the markers and the loop that fit the document, hands them to the helper with the tracks
// and the format record, and waits for the job. It writes straight to path, so replacing the old
// file is left to WriteWithHelper.
HRESULT CQnMultiTrackDoc::RunHelperWrite(const char* path, BYTE* fileInfo, ISaveObject* saveObject, LONG mixdown,
                                         LONG mode) {
  IFileHelper* helper = Helper();
  if (!helper || !multiTrack_) return E_POINTER;
  DisplayFreezeGuard freeze(this);
  const int64_t length = GetTotalLength();
  auto inside = [length](int64_t position) { return position <= length; };
  // A position at the very end is moved onto the last sample: with a length of 1000, 1000 becomes
  // 999 while 999 stays. The test for above 0 keeps an empty document from yielding -1.
  auto pullBack = [length](int64_t position) { return position == length && position > 0 ? position - 1 : position; };
  std::vector<BYTE> markers;
  LONG markerCount = 0;
  BYTE loop[kLoopRecordSize] = {};
  bool hasLoop = false;
  MarkerRecord record;
  for (LONG i = 0; markers_.GetAt(i, &record); ++i) {
    if (record.id <= 0 || (record.type & 0x100)) continue;
    const LONG type = record.type & 0xFF;
    if (type == kFileMarkerLoop) {
      // One loop is handed over: the first that lies inside the length. Later ones are dropped.
      if (hasLoop || !inside(record.start) || !inside(record.end)) continue;
      // Each of the fifteen values takes four bytes, at offsets 0 to 56. In a document of 1000
      // samples a loop from 200 to 1000 is stored as 200 and 999.
      const uint32_t fields[15] = {0, 0, GetSampleRate(), 60, 0, 0, 0, 1, 0, 0, 0,
                                   static_cast<uint32_t>(record.start), static_cast<uint32_t>(pullBack(record.end)), 0, 0};
      vs::kernel::ByteWriter out(loop);
      for (int f = 0; f < 15; ++f) out.U32At(4 * f, fields[f]);
      hasLoop = true;
      continue;
    }
    // A cue needs both positions inside the length, a section only its end, and other types are
    // left out.
    if (type == kFileMarkerCue ? !(inside(record.start) && inside(record.end))
                               : (type != kFileMarkerSection || !inside(record.end)))
      continue;
    record.start = pullBack(record.start);
    record.end = pullBack(record.end);
    record.track = -1;
    // The vector grows by one record and the record is written into its tail. Growing can move the
    // storage, so the data pointer is taken only after the loop.
    markers.resize(markers.size() + kFileMarkerRecordSize);
    records::WriteMarker(record, std::span<BYTE>(markers).last(kFileMarkerRecordSize));
    ++markerCount;
  }
  DocumentAppLink* app = App();
  if (app) app->ResetProgressWait();
  MultiTrackViewLink* view = GetMultiTrackView();
  const bool reopenVideo = videoOpen_ && view;
  // The video stays closed during the write and is opened again below whether or not the write
  // succeeded. A return added in between would leave it closed.
  if (reopenVideo) view->VideoClose();
  FileInfoRecord info = FileInfoRecord::Read(fileInfo);
  // This goes into the caller's own buffer, so callers that keep a copy of the record have to read
  // it again after the save.
  info.sourceKind = GetDocumentKind();
  info.Write(fileInfo);
  helper->SetMultiTrack(multiTrack_.Get());
  // A mixdown of 0 makes the channel count 0, which leaves the tracks unmixed; a mixdown of 1
  // gives 6 for surround and 2 otherwise.
  helper->SetMixdown((GetChannelMode() == 1 ? 6 : 2) * mixdown, info.channelMask);
  HWND owner = app ? app->GetProgressOwner() : nullptr;
  HRESULT result = helper->StartSave(owner, path, videoPath_.c_str(), fileInfo, saveObject, markerCount,
                                     markers.empty() ? nullptr : markers.data(), mode, extraWord_, extraBlock1_,
                                     hasLoop ? loop : nullptr);
  if (result >= 0) {
    // StartSave tells only whether the job started. The outcome is fetched after the progress
    // window closes, and until then this call keeps the marker and loop buffers alive.
    if (app) app->PumpUntilProgressClosed();
    result = helper->GetJobResult();
  }
  if (reopenVideo) view->VideoOpen(videoPath_.c_str());
  return result;
}

// Mode 1 offers the project kinds, modes 0 and 2 the others, and mode 2 also leaves the remembered
// folder alone. A project is written here; another kind goes to SaveInChosenFormat, which also
// decides whether the document moves to the new file.
BOOL CQnMultiTrackDoc::RunSaveDialog(LONG mode) {
  if (!CanEditNow()) return FALSE;
  if (IsEmpty()) {
    AfxMessageBox(kStringEmptyDocument, MB_OK);
    return FALSE;
  }
  IFileHelper* helper = Helper();
  DocumentAppLink* app = App();
  if (!helper || !app) return FALSE;
  DisplayFreezeGuard freeze(this);
  helper->SetMultiTrack(multiTrack_.Get());
  helper->SetVideoPath(videoPath_.c_str());
  const bool surround = GetChannelMode() == 1;
  LONG count = 0;
  BYTE* records = nullptr;
  if (helper->GetSaveFormats(&count, &records, surround ? 1 : 0) < 0 || count <= 0 || !records) return FALSE;
  // The request holds pointers into the helper's records, so they are freed only when this method
  // ends, by whichever return.
  struct FormatsHeld {
    IFileHelper* helper;
    ~FormatsHeld() { helper->FreeSaveFormats(); }
  } held{helper};

  SaveDialogRequest request;
  request.mode = mode;
  request.document = this;
  const LONG kind = GetDocumentKind();
  LONG defaultIndex = -1;
  for (LONG i = 0; i < count; ++i) {
    const BYTE* entry = records + static_cast<size_t>(i) * kFileTypeRecordSize;
    const FileTypeRecord type = FileTypeRecord::Read(entry);
    const bool project = IsProjectKind(type.code);
    // Project kinds appear only in mode 1, and a surround document has just one of them to choose
    // from.
    if (project ? mode != 1 || (surround && type.code != kFileKindProject4) : mode == 1) continue;
    std::string patterns;
    // "wav;aif" becomes "*.wav;*.aif". An empty part between two semicolons is skipped.
    for (size_t at = 0; at <= type.extensions.size();) {
      const size_t end = std::min(type.extensions.find(';', at), type.extensions.size());
      if (end > at) patterns += (patterns.empty() ? "*." : ";*.") + type.extensions.substr(at, end - at);
      at = end + 1;
    }
    request.filter += type.description + "|" + patterns + "|";
    // The size before the push is the index this entry is about to get. It can differ from i: if
    // records 0 and 1 were skipped, record 2 becomes format 0.
    if (type.code == kind || (surround && kind == 14 && type.code == 5)) defaultIndex = static_cast<LONG>(request.formats.size());
    request.formats.push_back(entry);
  }
  if (request.formats.empty()) return FALSE;
  request.defaultIndex = defaultIndex < 0 ? 0 : defaultIndex;

  helper->SetCurrentPath(GetPathName().GetString());
  std::string name = GetTitle().GetString();
  // The modified mark is cut off with the space before it, so "Song *" becomes "Song"; a lone "*"
  // leaves nothing.
  if (!name.empty() && name.back() == '*') name.resize(name.size() >= 2 ? name.size() - 2 : 0);
  const FileTypeRecord chosen = FileTypeRecord::Read(request.formats[static_cast<size_t>(request.defaultIndex)]);
  const std::string extension = chosen.extensions.substr(0, chosen.extensions.find(';'));
  const size_t dot = name.rfind('.');
  // Only the part after the last dot is replaced, so "take.one.wav" keeps "take.one".
  name = (dot == std::string::npos ? name : name.substr(0, dot)) + "." + extension;
  CWinApp* winApp = AfxGetApp();
  // A document of a file starts in that file's folder, where a save over it or beside it goes;
  // one without a file in the folder last saved into.
  const std::string own = GetPathName().GetString();
  const std::string lastFolder = !own.empty() && FolderExists(FolderOf(own))
                                     ? FolderOf(own)
                                     : winApp ? winApp->GetProfileString("Settings", "LastSaveDir", "").GetString() : "";
  if (!lastFolder.empty()) name = lastFolder + "/" + name;
  request.defaultName = name;
  request.flags = OFN_HIDEREADONLY | OFN_OVERWRITEPROMPT;
  request.helper = helper;
  request.multiTrack = multiTrack_.Get();
  request.extraWord = extraWord_;
  request.extraBlock1 = extraBlock1_;
  // These are the addresses of the document's own members, so a change made through them is what
  // RunHelperWrite later passes on.
  request.infoCount = &extraWord_;
  request.infoItems = &extraBlock1_;
  request.saveObject = saveObject_.Get();
  request.bitsPerSample = FileInfoRecord::Read(fileInfo_).readBits;
  request.channelMask = surround ? kSurroundMask : 0;
  if (app->RunSaveDialog(request) != IDOK) return FALSE;
  // The index comes back from the dialog and is checked before it is used on the formats.
  if (request.filterIndex < 0 || request.filterIndex >= static_cast<LONG>(request.formats.size())) return FALSE;
  const LONG chosenKind = FileTypeRecord::Read(request.formats[static_cast<size_t>(request.filterIndex)]).code;
  request.kind = chosenKind;
  // Unmixed tracks must fit into two channels, or six for surround. AIFF and the project kinds are
  // exempt.
  if (!request.mixdown && !IsProjectKind(chosenKind) && chosenKind != kFileKindAiff &&
      GetTotalChannelCount() > (surround ? 6 : 2)) {
    AfxMessageBox(kStringTooManyTracks, MB_OK | MB_ICONWARNING);
    return FALSE;
  }
  const std::string path = request.path;
  if (path.empty()) return FALSE;
  // The folder is remembered before the write is tried, so it stays even if the write fails.
  if (mode != 2 && winApp) winApp->WriteProfileString("Settings", "LastSaveDir", FolderOf(path).c_str());
  if (IsReadOnlyFile(path)) {
    app->ReportError(VS_E_READ_ONLY_TARGET, nullptr, MB_OK | MB_ICONWARNING);
    return FALSE;
  }
  if (!IsProjectKind(chosenKind)) {
    LONG keep = 0, written = 0;
    LONG savedKind = chosenKind;
    written = SaveInChosenFormat(request, &savedKind, &keep);
    // Only a document that moved to the new file loses its read-only state; otherwise it still
    // stands on the old one.
    if (written && keep) SetReadOnly(0);
    return written ? TRUE : FALSE;
  }
  if ((chosenKind == kFileKindProject1 || chosenKind == kFileKindProject2) && !AskEnvelopeQuestion()) return FALSE;
  // The kind chooses the writer; a failed write leaves the document's description as it was.
  BYTE before[kFileInfoRecordSize];
  std::memcpy(before, fileInfo_, sizeof(before));
  FileInfoRecord info = FileInfoRecord::Read(fileInfo_);
  info.kind = chosenKind;
  info.Write(fileInfo_);
  if (doccmd::SaveProject(chosenKind, this, path.c_str(), true) != 1) {
    std::memcpy(fileInfo_, before, sizeof(before));
    return FALSE;
  }
  SetPathName(path.c_str());
  helper->GetFileFormat(nullptr, nullptr, chosenKind, 0, fileInfo_);
  // Two stereo tracks count 4 channels against 2 tracks and lead to a reopen from the saved file,
  // with the hint naming its kind; two mono tracks do not.
  if ((chosenKind == kFileKindProject1 || chosenKind == kFileKindProject2) && GetTotalChannelCount() != GetTrackCount()) {
    app->FileValues().fileTypeHint = chosenKind;
    app->RequestReopenDocument(this);
  }
  AfterOwnSave(path.c_str());
  SetReadOnly(0);
  return TRUE;
}

// Returns 1 once the file is written. keepOut then tells whether this document goes on as the
// saved file, or stays as it was because another document, a reopen or nothing took the file up.
// The format is prepared in a copy, so a failed write leaves fileInfo_ alone.
LONG CQnMultiTrackDoc::SaveInChosenFormat(SaveDialogRequest& request, LONG* kindOut, LONG* keepOut) {
  DocumentAppLink* app = App();
  IFileHelper* helper = Helper();
  if (!app || !helper) return 0;
  ProgramFileValues& values = app->FileValues();
  const LONG kind = request.kind;
  // These values are shared by the whole program, so each way out has to set the hint back to -1
  // or a later open would follow it.
  values.fileTypeHint = kind;
  values.lastSaveType = kind;
  if (kindOut) *kindOut = kind;
  FileInfoRecord copy = FileInfoRecord::Read(fileInfo_);
  copy.kind = kind;
  copy.formatText = request.formatText;
  copy.propertiesText = request.propertiesText;
  copy.saveValue = request.value;
  const WORD chosenTag = vs::kernel::ByteReader(request.waveFormat).U16At(0);
  // A tag of 0 means the dialog chose no wave format; the two tag bytes are then cleared so that
  // the old format is not taken for the chosen one.
  if (chosenTag != 0) {
    copy.waveFormat = request.waveFormat;
    const WORD plain = PlainTag(copy);
    // PCM and float state their true rate and depth in the format itself. For coded formats the
    // earlier read values stay.
    if (plain == 1 || plain == 3) {
      copy.readRate = copy.FormatRate();
      copy.readBits = copy.FormatBits();
    }
  } else {
    copy.waveFormat[0] = copy.waveFormat[1] = 0;
  }
  copy.channelMask = request.chosenMask;
  BYTE bytes[kFileInfoRecordSize];
  copy.Write(bytes);
  vs::com::ComPtr<ISaveObject> writer = request.writer;
  const std::string path = request.path;
  const HRESULT result = WriteWithHelper(path.c_str(), bytes, writer.Get(), request.mixdown, 1);
  // A file cut at the size limit ends here as well: it is reported, and the document keeps its own
  // path and format.
  if (result < 0) {
    values.fileTypeHint = -1;
    if (kind == 8 || kind == 12 || kind == 16) values.lastSaveType = -1;
    ReportFileError(result, kCaptionSaveAs);
    return 0;
  }
  // The write changed the bytes, at least the source kind, so the copy is read again before more
  // is added to it.
  copy = FileInfoRecord::Read(bytes);
  BYTE examined[kFileInfoRecordSize] = {};
  if (helper->GetFileFormat(nullptr, path.c_str(), kind, 0, examined) >= 0) {
    const FileInfoRecord fresh = FileInfoRecord::Read(examined);
    copy.formatText = fresh.formatText;
    copy.propertiesText = fresh.propertiesText;
  }
  copy.Write(bytes);
  std::memcpy(values.lastSaveInfo.data(), bytes, kFileInfoRecordSize);

  const FileInfoRecord document = FileInfoRecord::Read(fileInfo_);
  bool different = false;
  if (!IsProjectKind(kind)) {
    const WORD plain = PlainTag(copy);
    // Any one of these is enough to offer opening the saved file. A PCM or float file always
    // counts as different, even with the same kind, rate and channels.
    different = request.mixdown || kind != document.kind || (kind != kFileKindAiff && GetTrackCount() > 1) ||
                GetTotalChannelCount() != copy.Channels() || GetSampleRate() != copy.readRate ||
                plain == 1 || plain == 3 || document.hasVideo;
    if (!different && writer) {
      vs::com::ComPtr<ISaveDescription> mine, theirs;
      writer->GetDescription(theirs.ReleaseAndGetAddressOf());
      // With no save object of its own the document has nothing to compare. Otherwise a Compare
      // result of 0 counts as different.
      if (!saveObject_) different = true;
      else if (saveObject_->GetDescription(mine.ReleaseAndGetAddressOf()) >= 0 && mine && theirs)
        different = mine->Compare(theirs.Get()) == 0;
      // A coded wave format in another kind's file is not what the document holds either.
      if (!different && kind != kFileKindAiff) different = SavedWaveTag(theirs.Get()) != 1;
    }
  }
  LONG keep = 1;
  // Taken now, because SetPathName below would make the two paths equal in any case.
  const bool samePath = SameFile(path, GetPathName().GetString());
  // The file the history and the journal start from was replaced: whatever the answer below, the
  // edits so far are in it and a journal of them would replay them onto it at a restore.
  if (samePath) AfterOwnSave(GetPathName().GetString());
  // The hint is for an open of the saved file, which only the Yes below makes.
  values.fileTypeHint = -1;
  if (kind == 8) {
    values.lastSaveType = -1;
  } else if (!different) {
    values.lastSaveType = -1;
  } else if (AfxMessageBox(kStringOpenSavedFile, MB_YESNO | MB_ICONQUESTION) == IDYES) {
    values.lastSaveInfo[68] = values.lastSaveInfo[69] = values.lastSaveInfo[70] = values.lastSaveInfo[71] = 0;
    values.pendingFileObject.Reset();
    if (writer) writer->CreateFileObject(values.pendingFileObject.ReleaseAndGetAddressOf());
    EditHost* host = GetHost();
    const LONG split = host ? host->GetChannelSplitMode() : 0;
    // Channel splitting is switched off for the open and put back afterwards on both roads, so the
    // user's setting survives.
    if (host) host->SetChannelSplitMode(0);
    if (samePath) {
      app->RequestReopenDocument(this);
      if (host) host->SetChannelSplitMode(split);
      // The method leaves here because this document is about to be reopened; the steps below
      // would still change its path and format.
      if (keepOut) *keepOut = 0;
      return 1;
    }
    values.fileTypeHint = kind;
    if (host) host->SetNewSurroundMode(GetChannelMode());
    if (CWinApp* winApp = AfxGetApp()) winApp->OpenDocumentFile(path.c_str());
    values.fileTypeHint = -1;
    // The saved file now has a document of its own, so this one keeps its path and format.
    keep = 0;
    if (host) host->SetChannelSplitMode(split);
  } else {
    values.lastSaveType = -1;
    // After a No the document keeps its former path and format, and only the file on disk is new.
    keep = 0;
  }
  // After a save over the document's own file the next plain Save must use the format just
  // written, so the save object is renewed from the new file. If that fails the old one stays.
  if (samePath && writer) {
    vs::com::ComPtr<IFileObject> file;
    if (writer->CreateFileObject(file.ReleaseAndGetAddressOf()) >= 0 && file) {
      vs::com::ComPtr<ISaveObject> own;
      if (file->GetSaveObject(own.ReleaseAndGetAddressOf()) >= 0 && own) saveObject_ = own;
    }
  }
  if (kind != 8 && keep) {
    SetPathName(path.c_str());
    std::memcpy(fileInfo_, bytes, kFileInfoRecordSize);
    // A save onto the same path did this above already; doing it twice would restart the journal
    // again.
    if (!different && !samePath) AfterOwnSave(path.c_str());
  }
  if (MultiTrackViewLink* view = GetMultiTrackView()) {
    // fileInfo_ may have been replaced just above, so the value column is set from its present
    // sample format before the repaint.
    view->TrackValueColumnSetFormat(header_.Get32(ProjectHeader::kTimeUnit),
                                    FileInfoRecord::Read(fileInfo_).signedSamples ? -1 : 1);
    view->RepaintTrackPanes();
  }
  if (keepOut) *keepOut = keep;
  return 1;
}
