// Opening and importing files: the framework's open, the one routine that brings any supported file
// into the document (as stream instances through "importfile" commands, or through the project
// reader), the file helper's conversion, the file's markers and loop, the placement of split
// channels, and the project's reference video.
#include <strings.h>

#include <cstdio>
#include <cstring>
#include <utility>

#include "com/global_memory.h"
#include "editor/document/document_command_factory.h"
#include "editor/document/marker_commands.h"
#include "editor/document/qn_multitrack_doc.h"
#include "engine/core/engine_exports.h"
#include "kernel/files.h"
#include "ui/file_dialog.h"
#include "ui/framework/app.h"
#include "ui/framework/doc_template.h"

namespace {

constexpr UINT kStringStereoOnly = 20485;
constexpr UINT kStringNoSoundTrack = 20399;
constexpr UINT kStringLocateVideo = 20389;
constexpr UINT kStringVideoFilter = 20392;
constexpr UINT kStringOpenVideoTitle = 20393;
constexpr UINT kStringNoVideoTrack = 20394;
constexpr UINT kStringVideoFailed = 20395;
constexpr UINT kStringRemoveVideo = 20396;
constexpr UINT kStringMissingCodec = 20397;
constexpr UINT kStringVideoExtension = 20398;
constexpr char kCaptionOpen[] = "Open";
constexpr LONG kKindSplitCd = 11;
constexpr LONG kKindNoFileObject = 5;
constexpr UINT kViewOptionVideo = 1017;
constexpr DWORD kErrorFilenameTooLong = 206;
constexpr HRESULT kCancelled = static_cast<HRESULT>(0x83E80005u);

std::string Text(UINT id) {
  CString text;
  text.LoadString(id);
  return text.GetString();
}

std::string Formatted(UINT id, const std::string& argument) {
  std::string text = Text(id);
  const size_t at = text.find("%s");
  if (at != std::string::npos) text.replace(at, 2, argument);
  return text;
}

std::string FileNameOf(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

void FreeGlobal(void* block) {
  if (!block) return;
  if (HGLOBAL handle = GlobalHandle(block)) {
    GlobalUnlock(handle);
    GlobalFree(handle);
  }
}

vs::com::ComPtr<IEditCommand> Held(IEditCommand* command) {
  vs::com::ComPtr<IEditCommand> held;
  held.Attach(command);
  return held;
}

bool IsRegularFile(const std::string& path) {
  const DWORD attributes = GetFileAttributesA(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

// Undoes the open's transaction on every way out that did not succeed.
// The "Open Video File" dialog, starting from the path last tried.
bool AskVideoPath(std::string* path) {
  std::string filter = Text(kStringVideoFilter);
  for (char& c : filter) {
    if (c == '|') c = '\0';
  }
  filter.push_back('\0');
  const std::string title = Text(kStringOpenVideoTitle);
  const std::string extension = Text(kStringVideoExtension);
  std::vector<char> name(MAX_PATH * 4, 0);
  std::snprintf(name.data(), name.size(), "%s", path->c_str());
  OPENFILENAME dialog{};
  dialog.lStructSize = sizeof(dialog);
  CWnd* main = AfxGetMainWnd();
  dialog.hwndOwner = main ? main->m_hWnd : nullptr;
  dialog.lpstrFilter = filter.c_str();
  dialog.lpstrFile = name.data();
  dialog.nMaxFile = static_cast<DWORD>(name.size());
  dialog.lpstrTitle = title.c_str();
  dialog.lpstrDefExt = extension.c_str();
  dialog.Flags = OFN_HIDEREADONLY;
  if (!GetOpenFileNameA(&dialog)) return false;
  *path = name.data();
  return true;
}

class TransactionRollback {
 public:
  explicit TransactionRollback(IEditCommand* transaction) : transaction_(transaction) {}
  ~TransactionRollback() {
    if (transaction_ && !committed_) transaction_->Undo();
  }
  void Commit() { committed_ = true; }

 private:
  IEditCommand* transaction_;
  bool committed_ = false;
};

}  // namespace

BOOL CQnMultiTrackDoc::OnOpenDocument(const char* path) {
  if (!path) return FALSE;
  // Only to learn that the file can be read while nobody writes it.
  HANDLE file = CreateFileA(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    ReportSaveLoadException(path, FALSE);
    return FALSE;
  }
  CloseHandle(file);
  DeleteContents();
  if (!CreateEngine()) return FALSE;
  LONG status = 0;
  if (!OpenSoundFile(path, 0, &status, nullptr)) return FALSE;
  history_->Clear();
  SetModifiedFlag(FALSE);
  const DWORD attributes = GetFileAttributesA(path);
  SetReadOnly(attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY) ? TRUE : FALSE);
  OpenReferenceVideo(path);
  SetViewOption(kViewOptionVideo, videoOpen_ ? TRUE : FALSE);
  MultiTrackViewLink* view = GetMultiTrackView();
  if (view) {
    view->TrackValueColumnSetFormat(header_.Get32(ProjectHeader::kTimeUnit),
                                    FileInfoRecord::Read(fileInfo_).signedSamples ? -1 : 1);
  }
  ReplacePristineDocument();
  if (view) view->UpdateZoomStatus();
  DocumentAppLink* app = App();
  if (app && app->GetCommandLogging()) StartEditJournal(path);
  return TRUE;
}

void CQnMultiTrackDoc::OpenReferenceVideo(const char* path) {
  FileInfoRecord info = FileInfoRecord::Read(fileInfo_);
  MultiTrackViewLink* view = GetMultiTrackView();
  if (!info.hasVideo && videoPath_.empty()) {
    info.videoValue = 0;
    info.Write(fileInfo_);
    videoOpen_ = 0;
    return;
  }
  bool opened = false;
  if (IsProjectKind(info.kind) && !videoPath_.empty()) {
    // A stored relative path is taken against the project's folder, without changing the
    // process's folder, and only a regular file is opened.
    const std::string project = path;
    const size_t slash = project.find_last_of('/');
    const std::string folder = slash == std::string::npos ? std::string(".") : project.substr(0, slash);
    std::string tried = videoPath_;
    if (!tried.empty() && tried[0] != '/') tried = folder + "/" + tried;
    IFileHelper* helper = Helper();
    bool leave = false;
    while (!leave) {
      BYTE examined[kFileInfoRecordSize] = {};
      HRESULT result = VS_E_BAD_FILE;
      if (helper && IsRegularFile(tried)) {
        CWnd* main = AfxGetMainWnd();
        result = helper->GetFileFormat(main ? main->m_hWnd : nullptr, tried.c_str(), -1, 0, examined);
      }
      if (result != VS_E_BAD_FILE && IsRegularFile(tried)) {
        const FileInfoRecord video = FileInfoRecord::Read(examined);
        if (!video.hasVideo) {
          AfxMessageBox(Formatted(kStringNoVideoTrack, tried).c_str(), MB_OK);
          break;
        }
        if (view && view->VideoOpen(tried.c_str()) >= 0) {
          info.videoValue = video.videoValue;
          if (tried != videoPath_) {
            videoPath_ = tried;
            SetModifiedFlag(TRUE);
          }
          videoOpen_ = 1;
          opened = true;
        } else {
          AfxMessageBox(Formatted(kStringVideoFailed, tried).c_str(), MB_OK);
          info.videoValue = 0;
        }
        info.Write(fileInfo_);
        if (opened && view) {
          const std::string codec = view->VideoMissingCodec();
          if (!codec.empty()) AfxMessageBox(Formatted(kStringMissingCodec, codec).c_str(), MB_OK);
        }
        return;
      }
      if (AfxMessageBox(Formatted(kStringLocateVideo, tried).c_str(), MB_YESNO | MB_ICONQUESTION) != IDYES) break;
      if (!AskVideoPath(&tried)) break;
    }
    videoOpen_ = 0;
    info.videoValue = 0;
    info.Write(fileInfo_);
    if (AfxMessageBox(Formatted(kStringRemoveVideo, path).c_str(), MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2) == IDYES) {
      videoPath_.clear();
      SetModifiedFlag(TRUE);
    }
    return;
  }
  if (view && view->VideoOpen(path) >= 0) {
    videoOpen_ = 1;
    if (videoPath_.empty()) videoPath_ = path;
    const std::string codec = view->VideoMissingCodec();
    if (!codec.empty()) AfxMessageBox(Formatted(kStringMissingCodec, codec).c_str(), MB_OK);
  } else {
    videoOpen_ = 0;
    info.videoValue = 0;
    info.Write(fileInfo_);
  }
}

void CQnMultiTrackDoc::ReplacePristineDocument() {
  CDocTemplate* tmpl = GetDocTemplate();
  CWinApp* app = AfxGetApp();
  if (app && app->m_pDocManager && !app->m_pDocManager->Templates().empty())
    tmpl = app->m_pDocManager->Templates().front().get();
  if (!tmpl) return;
  CString name;
  if (!tmpl->GetDocString(name, CDocTemplate::docName) || name.IsEmpty()) name = "Untitled";
  const std::string pristineTitle = std::string(name.GetString()) + "1";
  for (CDocument* other : tmpl->Documents()) {
    auto* document = dynamic_cast<CQnMultiTrackDoc*>(other);
    if (!document || document == this || document->IsModified() || !document->GetMultiTrack()) continue;
    if (document->GetTrackCount() != 1 || document->GetTrackExtent(0, -1) != 0) continue;
    if (strcasecmp(document->GetTitle().GetString(), pristineTitle.c_str()) != 0) continue;
    CFrameWnd* mine = nullptr;
    CFrameWnd* theirs = nullptr;
    if (!Views().empty()) mine = Views().front()->GetParentFrame();
    if (!document->Views().empty()) theirs = document->Views().front()->GetParentFrame();
    if (mine && theirs) {
      WINDOWPLACEMENT placement{};
      placement.length = sizeof(placement);
      if (theirs->GetWindowPlacement(&placement)) mine->SetWindowPlacement(&placement);
    }
    document->OnCloseDocument();
    return;
  }
}

LONG CQnMultiTrackDoc::ImportFile(const char* path, IEditCommand** command) {
  LONG status = 0;
  const LONG result = OpenSoundFile(path, 1, &status, command);
  MultiTrackViewLink* view = GetMultiTrackView();
  if (view) view->ZoomToFit();
  const LONG tracks = GetTrackCount();
  if (tracks > 0) {
    int first = 0;
    for (LONG t = 0; t + 1 < tracks; ++t) first += GetTrackChannels(t);
    tool_->SelectChannelRows(first, GetTotalChannelCount() - 1, 0);
  }
  tool_->SetSelection(0, 0, 1);
  if (view) {
    view->RecalcLayout();
    if (IsEmpty()) {
      view->SendCommand(1009);
    } else {
      view->ClampScrolling();
      view->ScrollToPosition(0);
    }
  }
  RebuildMixer();
  RefreshController();
  return result;
}

HRESULT CQnMultiTrackDoc::SetReferenceVideo(const char* path) {
  if (!IsProjectKind(GetDocumentKind())) return S_OK;
  MultiTrackViewLink* view = GetMultiTrackView();
  const bool withPath = path && *path;
  FileInfoRecord examined;
  if (withPath) {
    IFileHelper* helper = Helper();
    if (!helper) return E_POINTER;
    BYTE bytes[kFileInfoRecordSize] = {};
    const HRESULT result = helper->GetFileFormat(nullptr, path, -1, 0, bytes);
    if (result < 0) return result;
    examined = FileInfoRecord::Read(bytes);
    if (!examined.hasVideo || !view) return E_FAIL;
  }
  const std::string previous = videoPath_;
  if (!previous.empty() && view) view->VideoClose();
  if (withPath) {
    if (view->VideoOpen(path) < 0) {
      if (!previous.empty()) view->VideoOpen(previous.c_str());
      return E_FAIL;
    }
    videoOpen_ = 1;
  } else {
    videoOpen_ = 0;
  }
  FileInfoRecord info = FileInfoRecord::Read(fileInfo_);
  if (videoOpen_) {
    videoPath_ = path;
    if (!GetViewOption(kViewOptionVideo)) SetViewOption(kViewOptionVideo, TRUE);
    info.videoValue = examined.videoValue;
  } else {
    videoPath_.clear();
    SetViewOption(kViewOptionVideo, FALSE);
    info.videoValue = 0;
  }
  info.Write(fileInfo_);
  if (view) {
    view->RecalcLayout();
    view->UpdateScrollBars(FALSE, TRUE);
  }
  return S_OK;
}

void CQnMultiTrackDoc::PlaceSplitChannel(ITrack* track, WORD channels, LONG index, LONG kind) {
  if (!track) return;
  const bool surround = GetChannelMode() == 1;
  // The placements follow the 5.1 order; an AIFF of more channels keeps its tracks centred.
  if (kind == kFileKindAiff && channels > 6) return;
  const bool frontRear = surround && channels > 2;
  switch (index) {
    case 0:
    case 1:
      track->SetPan(index == 0 ? -1.0f : 1.0f);
      if (frontRear) track->SetFrontRear(1.0f);
      break;
    case 2:
      track->SetOutputMask(4);
      track->SetCenter(1.0f);
      break;
    case 3:
      track->SetOutputMask(8);
      track->SetLfe(1.0f);
      break;
    case 4:
    case 5:
      track->SetPan(index == 4 ? -1.0f : 1.0f);
      if (frontRear) track->SetFrontRear(-1.0f);
      break;
    default:
      break;
  }
}

void CQnMultiTrackDoc::FreeExtraBlocks() {
  FreeGlobal(std::exchange(extraBlock1_, nullptr));
  FreeGlobal(std::exchange(extraBlock2_, nullptr));
}

void CQnMultiTrackDoc::TakeFileMarkers(WORD count, BYTE* block, DWORD fileRate) {
  if (extraBlock2_ && markers_.GetCount(kFileMarkerLoop) < 1) {
    const LoopRecord loop = LoopRecord::Read(static_cast<const BYTE*>(extraBlock2_));
    if (loop.loop) {
      MarkerRecord record{};
      record.id = 1;
      record.type = kFileMarkerLoop;
      record.track = -1;
      record.start = static_cast<int32_t>(loop.start);
      record.end = static_cast<int32_t>(loop.end);
      std::snprintf(record.name, sizeof(record.name), "%s", Text(kStringLoopName).c_str());
      markers_.Add(&record);
    }
  }
  const DWORD rate = GetSampleRate();
  for (WORD i = 0; block && i < count; ++i) {
    MarkerRecord record{};
    records::ReadMarker({block + static_cast<size_t>(i) * kFileMarkerRecordSize, kFileMarkerRecordSize}, record);
    if (fileRate && rate && (record.type & 0xFF) != 0) {
      record.start = record.start * static_cast<int64_t>(rate) / static_cast<int64_t>(fileRate);
      record.end = record.end * static_cast<int64_t>(rate) / static_cast<int64_t>(fileRate);
    }
    markers_.Add(&record);
  }
}

HRESULT CQnMultiTrackDoc::LoadFileExtras(const char* path, BYTE* fileInfo) {
  IFileHelper* helper = Helper();
  if (!helper) return E_POINTER;
  FreeExtraBlocks();
  WORD count = 0;
  BYTE* block = nullptr;
  HRESULT result = helper->GetFileExtras(path, fileInfo, &count, &block, &extraWord_, &extraBlock1_, &extraBlock2_);
  if (result < 0) return result;
  fileObject_.Reset();
  result = helper->GetFileObject(path, fileInfo, fileObject_.ReleaseAndGetAddressOf());
  if (result < 0) {
    FreeGlobal(block);
    return result;
  }
  TakeFileMarkers(count, block, FileInfoRecord::Read(fileInfo).FormatRate());
  FreeGlobal(block);
  return result;
}

HRESULT CQnMultiTrackDoc::ConvertFileWithHelper(const char* path, BYTE* fileInfo, std::vector<std::string>* files) {
  IFileHelper* helper = Helper();
  if (!helper || !files) return E_POINTER;
  DocumentAppLink* app = App();
  if (app) app->ResetProgressWait();
  FreeExtraBlocks();
  vs::com::ComPtr<IFileObject> object;
  char** names = nullptr;
  WORD count = 0;
  BYTE* block = nullptr;
  const LONG outputs = GetChannelMode() == 1 ? 6 : 2;
  HRESULT result = helper->StartConvert(app ? app->GetProgressOwner() : nullptr, path, fileInfo,
                                        object.ReleaseAndGetAddressOf(), &names, 0, &count, &block, &extraWord_,
                                        &extraBlock1_, &extraBlock2_, splitChannels_, outputs);
  if (result >= 0) {
    if (app) app->PumpUntilProgressClosed();
    result = helper->GetJobResult();
  }
  const FileInfoRecord info = FileInfoRecord::Read(fileInfo);
  const size_t pairs = result < 0 || !names ? 0 : (splitChannels_ ? std::max<WORD>(1, info.Channels()) : 1);
  for (size_t i = 0; i < 2 * pairs; ++i) files->push_back(names[i] ? names[i] : "");
  FreeGlobal(names);
  if (result < 0) {
    for (const std::string& name : *files) {
      if (!name.empty()) DeleteFileA(name.c_str());
    }
    files->clear();
    FreeGlobal(block);
    return result;
  }
  fileObject_.Reset();
  if (GetDocumentKind() != kKindNoFileObject) fileObject_ = object;
  TakeFileMarkers(count, block, info.FormatRate());
  FreeGlobal(block);
  return result;
}

HRESULT CQnMultiTrackDoc::FollowUpTrack(ITrack* track, IEditCommand* transaction, const std::string& label,
                                        int64_t position, WORD channels, bool split, LONG index, LONG kind) {
  if (!track) return E_POINTER;
  if (position != 0) track->SetStart(position);
  if (channels > 1 && split) PlaceSplitChannel(track, channels, index, kind);
  LONG trackIndex = -1;
  if (multiTrack_->IndexOfTrack(track, &trackIndex) != S_OK) return E_FAIL;
  DocumentAppLink* app = App();
  SetTrackColour(trackIndex, app ? app->GetSkinColor(1) : 0);
  SetTrackGroupId(track, NewTrackGroupId());
  SetCurrentTrack(trackIndex);
  MarkerRecord record;
  const bool live = markers_.GetTrackLabel(trackIndex, &record) != 0;
  std::snprintf(record.name, sizeof(record.name), "%s", label.c_str());
  vs::com::ComPtr<IEditCommand> naming;
  if (live) {
    naming = Held(new ModMarkCommand(nullptr, &markers_, record));
  } else {
    record.track = GetTrackId(trackIndex);
    naming = Held(new AddMarkInfoCommand(nullptr, &markers_, record));
  }
  HRESULT result = naming->Execute();
  if (result >= 0) result = doccmd::Add(transaction, naming.Get());
  return result;
}

LONG CQnMultiTrackDoc::OpenSoundFile(const char* path, LONG insert, LONG* formatStatus, IEditCommand** command) {
  if (command) *command = nullptr;
  DisplayFreezeGuard freeze(this);
  CWaitCursor wait;
  return OpenIntoDocument(path, insert, formatStatus, command);
}

LONG CQnMultiTrackDoc::OpenIntoDocument(const char* path, LONG insert, LONG* formatStatus, IEditCommand** command) {
  IFileHelper* helper = Helper();
  DocumentAppLink* app = App();
  if (!path || !multiTrack_ || !history_) return 0;
  auto report = [&](HRESULT code) {
    if (code == VS_E_HELPER_WRONG_KIND) code = VS_E_SHOWN_WRONG_KIND;
    ReportFileError(code, kCaptionOpen);
  };
  if (!helper || !app) {
    report(E_POINTER);
    return 0;
  }
  const std::string source = path;
  ProgramFileValues& values = app->FileValues();
  BYTE local[kFileInfoRecordSize] = {};
  CWnd* main = AfxGetMainWnd();
  // A hint is the choice of one dialog, for the one open it leads to.
  const LONG hint = values.fileTypeHint;
  values.fileTypeHint = -1;
  HRESULT result = helper->GetFileFormat(main ? main->m_hWnd : nullptr, path, hint, insert, local);
  if (result < 0) {
    // The helper's own codes have no text: a refusal is told apart from a missing file.
    if (result == VS_E_HELPER_NO_READER) result = VS_E_SHOWN_NOT_SOUND;
    else if (result != VS_E_HELPER_WRONG_KIND && (static_cast<uint32_t>(result) & 0xFFFF0000u) == 0x83EA0000u)
      result = VS_E_SHOWN_DAMAGED;
    report(result);
    return 0;
  }
  FileInfoRecord info = FileInfoRecord::Read(local);
  if (IsProjectKind(info.kind)) {
    const LONG generation = doccmd::ProjectGeneration(path);
    if (generation == 1) info.kind = kFileKindProject1;
    else if (generation == 2) info.kind = kFileKindProject2;
    else if (generation == 4) info.kind = kFileKindProject4;
    info.Write(local);
  }
  const LONG kind = info.kind;
  const WORD channels = std::max<WORD>(1, info.Channels());
  auto channelCheck = [&]() -> bool {
    if (GetChannelMode() != 1 && channels > 2 && kind != kFileKindAiff) {
      if (insert) {
        AfxMessageBox(Text(kStringStereoOnly).c_str(), MB_OK);
        return false;
      }
      SetOutputChannelMode(1);
    } else if (insert && !info.hasSound && kind != kFileKindVideo) {
      AfxMessageBox(Formatted(kStringNoSoundTrack, source).c_str(), MB_OK);
      return false;
    }
    return true;
  };
  if (kind != kFileKindVideo && !channelCheck()) return 0;

  vs::com::ComPtr<IEditCommand> transaction;
  result = doccmd::Transaction(nullptr, transaction.ReleaseAndGetAddressOf());
  if (result < 0) {
    report(result);
    return 0;
  }
  TransactionRollback rollback(transaction.Get());
  LONG status = 0;
  auto formatStep = [&]() -> HRESULT {
    WORD bits = 16;
    DWORD rate = 0;
    GetDeclaredFormat(&bits, &rate);
    if (rate == info.readRate && bits == info.readBits) return S_OK;
    if (!IsEmpty()) {
      status = 1;
      return S_OK;
    }
    vs::com::ComPtr<IEditCommand> resample;
    HRESULT step = doccmd::Resample(this, info.readBits, info.readRate, resample.ReleaseAndGetAddressOf());
    if (step >= 0) step = resample->Execute();
    if (step >= 0) step = doccmd::Add(transaction.Get(), resample.Get());
    if (step >= 0) status = 2;
    return step;
  };
  if (kind != kFileKindVideo && (result = formatStep()) < 0) {
    report(result);
    return 0;
  }
  if (formatStatus) *formatStatus = status;
  bool firstFile = false;
  auto takeFileInfo = [&] {
    if (insert || fileInfoTaken_) return;
    info.Write(local);
    std::memcpy(fileInfo_, local, kFileInfoRecordSize);
    fileInfoTaken_ = 1;
    firstFile = true;
  };
  if (kind != kFileKindVideo) takeFileInfo();

  int64_t position = 0;
  if (insert) {
    std::vector<vs::com::ComPtr<ITrack>> trailing;
    GetTrailingEmptyTracks(&trailing);
    const LONG firstEmpty = GetTrackCount() - static_cast<LONG>(trailing.size());
    if (!trailing.empty() && tool_->IsTrackSelected(firstEmpty)) tool_->GetOrderedSelection(&position, nullptr);
  }
  EditHost* host = GetHost();
  const bool split = (host && host->GetChannelSplitMode()) ||
                     (kind == kFileKindAiff && (GetChannelMode() != 1 || channels > 6));
  splitChannels_ = split ? 1 : 0;
  if (!insert) documentSplitChannels_ = splitChannels_;
  const std::string label = FileNameOf(source);

  // The engine's key of the file, or of one of its channels (number 1-based, 0 all).
  auto keyOf = [&](const std::string& file, DWORD rate, WORD bits, WORD number, WORD count, StreamInstanceKey* key) {
    std::memset(key, 0, sizeof(*key));
    // A longer name cannot be held whole: a cut copy would name another file.
    if (file.size() >= sizeof(key->path)) return HRESULT_FROM_WIN32(kErrorFilenameTooLong);
    std::memcpy(key->path, file.c_str(), file.size());
    key->reserved268 = number;
    key->channels = count;
    key->bitsPerSample = bits;
    key->sampleRate = rate;
    const uint32_t stream = info.streamNumber;
    std::memcpy(key->reserved280, &stream, 4);
    key->reserved280[4] = static_cast<BYTE>(info.streamZero);
    key->reserved280[5] = static_cast<BYTE>(info.streamZero >> 8);
    return S_OK;
  };
  auto importInstances = [&](IEnumStreamInstance* list, LONG index) -> HRESULT {
    vs::com::ComPtr<IEditCommand> import;
    HRESULT step = doccmd::ImportFile(this, list, import.ReleaseAndGetAddressOf());
    if (step >= 0) step = import->Execute();
    if (step >= 0) step = doccmd::Add(transaction.Get(), import.Get());
    vs::com::ComPtr<IEditCommandTarget> target;
    vs::com::ComPtr<ITrack> track;
    if (step >= 0) step = import->QueryInterface(IID_IEditCommandTarget, target.ReleaseAndGetVoidAddressOf());
    if (step >= 0) step = target->GetTarget(IID_ITrack, track.ReleaseAndGetVoidAddressOf());
    if (step >= 0) step = FollowUpTrack(track.Get(), transaction.Get(), label, position, channels, split, index, kind);
    return step;
  };
  auto handOut = [&] {
    rollback.Commit();
    if (command) *command = transaction.Detach();
  };

  // A file opened earlier in this run is taken from the stream-instance manager.
  {
    WORD bits = info.readBits;
    DWORD rate = info.readRate;
    if (insert && (status == 1 || kind == kFileKindVideo)) {
      const FileInfoRecord own = FileInfoRecord::Read(fileInfo_);
      bits = own.readBits;
      rate = own.readRate;
    }
    vs::com::ComPtr<IStreamInstanceMgr> manager;
    std::vector<vs::com::ComPtr<IStreamInstance>> found;
    if (!IsProjectKind(kind) && VnGetStreamInstanceMgr(manager.ReleaseAndGetAddressOf()) >= 0 && manager) {
      const WORD lookups = split ? channels : 1;
      for (WORD c = 0; c < lookups; ++c) {
        StreamInstanceKey key;
        result = keyOf(source, rate, bits, split ? static_cast<WORD>(c + 1) : 0, split ? 1 : channels, &key);
        if (result < 0) {
          report(result);
          return 0;
        }
        vs::com::ComPtr<IStreamInstance> instance;
        if (manager->FindInstance(&key, instance.ReleaseAndGetAddressOf(), 1) != S_OK || !instance) {
          found.clear();
          break;
        }
        found.push_back(instance);
      }
    }
    if (!found.empty()) {
      for (size_t i = 0; i < found.size() && result >= 0; ++i) {
        vs::com::ComPtr<IEnumStreamInstance> list;
        result = VnCreateEnumStreamInstance(list.ReleaseAndGetAddressOf());
        if (result >= 0) result = list->Add(found[i].Get(), 0);
        if (result >= 0) result = importInstances(list.Get(), static_cast<LONG>(i));
      }
      if (result >= 0) {
        SetTrackGroup(currentTrack_, 1);
        result = LoadFileExtras(path, local);
        if (result >= 0 && firstFile && fileObject_) fileObject_->GetSaveObject(saveObject_.ReleaseAndGetAddressOf());
      }
      if (result < 0) {
        report(result);
        return 0;
      }
      handOut();
      ApplyMuteSolo();
      return 1;
    }
  }

  if (IsProjectKind(kind)) {
    vs::com::ComPtr<IEditCommand> loaded;
    if (!doccmd::LoadProject(kind, this, path, loaded.ReleaseAndGetAddressOf()) || !loaded) return 0;
    if ((result = doccmd::Add(transaction.Get(), loaded.Get())) < 0) {
      loaded->Undo();
      report(result);
      return 0;
    }
    handOut();
    ApplyMuteSolo();
    return 1;
  }

  std::vector<std::string> files;
  result = ConvertFileWithHelper(path, local, &files);
  auto deleteFiles = [&files] {
    for (const std::string& name : files) {
      if (!name.empty()) DeleteFileA(name.c_str());
    }
  };
  if (result == kCancelled || result == VS_E_CONVERT_DECLINED) {
    deleteFiles();
    return 0;
  }
  if (result < 0) {
    report(result);
    return 0;
  }
  // An empty converted file is a failed conversion, not a silent one.
  bool empty = files.empty();
  for (size_t i = 0; i < files.size() && !empty; i += 2) {
    WIN32_FILE_ATTRIBUTE_DATA data{};
    empty = !GetFileAttributesExA(files[i].c_str(), GetFileExInfoStandard, &data) ||
            (data.nFileSizeHigh == 0 && data.nFileSizeLow == 0);
  }
  if (empty) {
    deleteFiles();
    report(VS_E_BAD_FILE);
    return 0;
  }
  info = FileInfoRecord::Read(local);
  if (kind == kFileKindVideo) {
    if (!channelCheck()) {
      deleteFiles();
      return 0;
    }
    if ((result = formatStep()) < 0) {
      deleteFiles();
      report(result);
      return 0;
    }
    if (formatStatus) *formatStatus = status;
    takeFileInfo();
  }
  if (firstFile && fileObject_) fileObject_->GetSaveObject(saveObject_.ReleaseAndGetAddressOf());
  WORD documentBits = 16;
  DWORD documentRate = 0;
  GetDeclaredFormat(&documentBits, &documentRate);
  for (size_t pair = 0; pair + 1 < files.size(); pair += 2) {
    const LONG index = static_cast<LONG>(pair / 2);
    vs::com::ComPtr<IEnumStreamInstance> list;
    result = VnCreateEnumStreamInstance(list.ReleaseAndGetAddressOf());
    const bool convert =
        status == 1 && (documentRate != info.readRate || info.readBits < 20 || documentBits < 20);
    const bool channelFiles = split && channels > 1;
    const WORD number = channelFiles ? static_cast<WORD>(index + 1) : 0;
    const WORD count = channelFiles ? 1 : channels;
    StreamInstanceKey key;
    if (result >= 0 && convert) {
      // The helper's data in the file's format becomes instances in the document's format.
      const WORD sourceBits = info.readBits >= 20 ? 32 : info.readBits;
      const WORD targetBits = documentBits >= 20 ? 32 : documentBits;
      EditHost* host = GetHost();
      vs::com::ComPtr<IEnumStreamInstance> converted;
      result = VnCreateEnumStreamInstance(converted.ReleaseAndGetAddressOf());
      if (result >= 0) result = keyOf(files[pair], info.readRate, sourceBits, number, count, &key);
      if (result >= 0) result = converted->AddNew(&key, files[pair].c_str(), files[pair + 1].c_str(), 0);
      if (result >= 0 && host) {
        host->ProgressOpen(Text(20346).c_str());  // "Processing..."
        result = host->RenderConversion(converted.Get(), info.readRate, sourceBits, list.Get(), documentRate,
                                        targetBits, host->GetMainWindow());
        host->ProgressClose();
      } else if (result >= 0) {
        result = E_POINTER;
      }
      converted.Reset();
      if (result >= 0) {
        DeleteFileA(files[pair].c_str());
        DeleteFileA(files[pair + 1].c_str());
      }
    } else if (result >= 0) {
      result = keyOf(kind == kKindSplitCd ? files[pair] : source, info.readRate, info.readBits, number, count, &key);
      if (result >= 0) result = list->AddNew(&key, files[pair].c_str(), files[pair + 1].c_str(), 0);
    }
    if (result >= 0) result = importInstances(list.Get(), index);
    if (result < 0) {
      // Files no instance took are deleted; the rest go with the undone commands' instances.
      for (size_t later = pair; later < files.size(); ++later) DeleteFileA(files[later].c_str());
      report(result);
      return 0;
    }
  }
  SetTrackGroup(currentTrack_, 1);
  handOut();
  return 1;
}
