// Opening and importing files: the framework's open, the document's side of the open road whose
// steps FileOpening runs (the file helper's conversion, the file's markers and loop, the
// placement of split channels, the tracks' follow-up), and the project's reference video.
#include <strings.h>

#include <cctype>
#include <cstdio>
#include <cstring>
#include <utility>

#include "com/global_memory.h"
#include "common/wave/riff_facts.h"
#include "editor/document/document_command_factory.h"
#include "editor/document/file_opening.h"
#include "editor/document/marker_commands.h"
#include "editor/document/qn_multitrack_doc.h"
#include "editor/viewmodel/view_inputs.h"
#include "engine/core/engine_exports.h"
#include "kernel/files.h"
#include "ui/file_dialog.h"
#include "ui/framework/app.h"
#include "ui/framework/doc_template.h"

namespace {

constexpr UINT kStringLocateVideo = 20389;
constexpr UINT kStringVideoFilter = 20392;
constexpr UINT kStringOpenVideoTitle = 20393;
constexpr UINT kStringNoVideoTrack = 20394;
constexpr UINT kStringVideoFailed = 20395;
constexpr UINT kStringRemoveVideo = 20396;
constexpr UINT kStringMissingCodec = 20397;
constexpr UINT kStringVideoExtension = 20398;
constexpr UINT kStringFileCutShort = 23903;
// The document kind for which ConvertFileWithHelper does not keep the file object.
constexpr LONG kKindNoFileObject = 5;

// The helper hands out pointers to locked global blocks, so the handle is first recovered from the
// pointer, then unlocked and freed. Null is accepted, and a pointer that GlobalHandle does not
// know is left alone.
void FreeGlobal(void* block) {
  if (!block) return;
  if (HGLOBAL handle = GlobalHandle(block)) {
    GlobalUnlock(handle);
    GlobalFree(handle);
  }
}

// For commands fresh from new: Attach takes over the reference they are born with. Assigning the
// raw pointer would add a second one that nobody releases.
vs::com::ComPtr<IEditCommand> Held(IEditCommand* command) {
  vs::com::ComPtr<IEditCommand> held;
  held.Attach(command);
  return held;
}

bool IsRegularFile(const std::string& path) {
  const DWORD attributes = GetFileAttributesA(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

// The "Open Video File" dialog, starting from the path last tried.
bool AskVideoPath(std::string* path) {
  // The dialog wants its filter as strings separated by NUL with an empty string at the end, while
  // the resource text separates them with '|'. The added NUL and the one c_str() supplies make up
  // the double ending.
  std::string filter = OpenRoadText(kStringVideoFilter);
  for (char& c : filter) {
    if (c == '|') c = '\0';
  }
  filter.push_back('\0');
  const std::string title = OpenRoadText(kStringOpenVideoTitle);
  const std::string extension = OpenRoadText(kStringVideoExtension);
  // This buffer is both the name the dialog starts with and the place where it writes the choice.
  // snprintf cuts a longer path instead of overrunning it.
  std::vector<char> name(MAX_PATH * 4, 0);
  std::snprintf(name.data(), name.size(), "%s", path->c_str());
  OPENFILENAME dialog{};
  dialog.lStructSize = sizeof(dialog);
  CWnd* main = AfxGetMainWnd();
  dialog.hwndOwner = main ? main->m_hWnd : nullptr;
  // The dialog structure only borrows these pointers, which is why the texts live in named locals
  // until the call is over.
  dialog.lpstrFilter = filter.c_str();
  dialog.lpstrFile = name.data();
  dialog.nMaxFile = static_cast<DWORD>(name.size());
  dialog.lpstrTitle = title.c_str();
  dialog.lpstrDefExt = extension.c_str();
  dialog.Flags = OFN_HIDEREADONLY;
  // A cancelled dialog leaves *path as it was.
  if (!GetOpenFileNameA(&dialog)) return false;
  *path = name.data();
  return true;
}

RiffFacts ScanHandleRiffFacts(HANDLE file) {
  LARGE_INTEGER size{};
  if (!GetFileSizeEx(file, &size) || size.QuadPart < 0) return {};
  // The scanner asks for bytes at absolute offsets, so each read seeks first and moves the
  // handle's file position. A failed seek or read returns 0, and a read near the end of the file
  // may return fewer bytes than asked for.
  return ScanRiffFacts(static_cast<uint64_t>(size.QuadPart), [file](uint64_t at, void* into, size_t count) -> size_t {
    LARGE_INTEGER place{};
    place.QuadPart = static_cast<LONGLONG>(at);
    DWORD got = 0;
    if (!SetFilePointerEx(file, place, nullptr, FILE_BEGIN) ||
        !ReadFile(file, into, static_cast<DWORD>(count), &got, nullptr)) {
      return 0;
    }
    return got;
  });
}

// "X:\...cda": a track of the audio CD in drive X, which the CD track reader reads from the disc;
// no file holds it.
bool NamesCdTrack(const char* path) {
  const size_t n = std::strlen(path);
  // The shortest name accepted has eight characters, such as "D:\a.cda". The cast is needed
  // because isalpha is undefined for negative char values, which bytes above 127 can be.
  return n > 7 && std::isalpha(static_cast<unsigned char>(path[0])) && path[1] == ':' &&
         (path[2] == '\\' || path[2] == '/') && strcasecmp(path + n - 4, ".cda") == 0;
}

}  // namespace

// The file is tested before the document is emptied, so an unreadable path leaves the present
// contents alone. After DeleteContents there is no way back: a later failure returns FALSE with
// the old contents gone.
BOOL CQnMultiTrackDoc::OnOpenDocument(const char* path) {
  if (!path) return FALSE;
  // To learn that the file can be read while nobody writes it, and whether a WAV was cut short; a
  // CD track is no file, and opening it reports its own failures.
  bool cutShort = false;
  if (!NamesCdTrack(path)) {
    HANDLE file =
        CreateFileA(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
      ReportSaveLoadException(path, FALSE);
      return FALSE;
    }
    cutShort = ScanHandleRiffFacts(file).dataOverruns;
    CloseHandle(file);
  }
  DeleteContents();
  if (!CreateEngine()) return FALSE;
  LONG status = 0;
  // Cleared first, so that a flag left by an earlier open is not taken for this file's.
  openedCutShort_ = false;
  if (!OpenSoundFile(path, 0, &status, nullptr)) return FALSE;
  // A file of another kind whose header declares more than it holds: its conversion says so.
  cutShort = cutShort || openedCutShort_;
  // Opening is not an undoable edit and leaves the document unmodified. This has to come before
  // OpenReferenceVideo, which sets the modified flag when the video's path changes, and that
  // change must survive.
  history_->Clear();
  SetModifiedFlag(FALSE);
  const DWORD attributes = GetFileAttributesA(path);
  SetReadOnly(attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY) ? TRUE : FALSE);
  OpenReferenceVideo(path);
  SetViewOption(kOptionVideoTrack, videoOpen_ ? TRUE : FALSE);
  MultiTrackViewLink* view = GetMultiTrackView();
  if (view) {
    view->TrackValueColumnSetFormat(header_.Get32(ProjectHeader::kTimeUnit),
                                    FileInfoRecord::Read(fileInfo_).signedSamples ? -1 : 1);
  }
  ReplacePristineDocument();
  if (view) view->UpdateZoomStatus();
  DocumentAppLink* app = App();
  if (app && app->GetCommandLogging()) StartEditJournal(path);
  // The reader keeps the frames a cut-short recording holds; the user learns that the rest is gone.
  if (cutShort) {
    // Without a slash find_last_of gives npos, and npos + 1 wraps to 0, so the whole name is
    // shown. For "/a/b.wav" the slash is at 2 and the text from 3 on is "b.wav".
    const std::string name = path;
    AfxMessageBox(OpenRoadText(kStringFileCutShort, name.substr(name.find_last_of('/') + 1)).c_str(),
                  MB_OK | MB_ICONINFORMATION);
  }
  return TRUE;
}

// Takes one of three ways. With neither a video in the file nor a stored path, the video is
// switched off. A project with a stored path looks for that file and asks the user when it is not
// usable. In any other case the opened file itself is given to the view as the video.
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
    // For a project "/w/song" and the stored path "v.avi" the file tried is "/w/v.avi". A project
    // path without a slash uses "." as its folder.
    const size_t slash = project.find_last_of('/');
    const std::string folder = slash == std::string::npos ? std::string(".") : project.substr(0, slash);
    std::string tried = videoPath_;
    if (!tried.empty() && tried[0] != '/') tried = folder + "/" + tried;
    IFileHelper* helper = Helper();
    bool leave = false;
    // Each turn examines one candidate. A file that is recognised ends the search, either by the
    // return or, without a video track, by a break. Otherwise the user may name another file,
    // which the next turn examines. Every break leads to the question whether to remove the video.
    while (!leave) {
      BYTE examined[kFileInfoRecordSize] = {};
      // Preset so that a missing file, or no helper at all, leads to the same question as a file
      // that is not recognised.
      HRESULT result = VS_E_BAD_FILE;
      if (helper && IsRegularFile(tried)) {
        CWnd* main = AfxGetMainWnd();
        result = helper->GetFileFormat(main ? main->m_hWnd : nullptr, tried.c_str(), -1, 0, examined);
      }
      if (result != VS_E_BAD_FILE && IsRegularFile(tried)) {
        const FileInfoRecord video = FileInfoRecord::Read(examined);
        if (!video.hasVideo) {
          AfxMessageBox(OpenRoadText(kStringNoVideoTrack, tried).c_str(), MB_OK);
          break;
        }
        // A video that is found but will not open only brings a message: the stored path is kept,
        // and the user is not asked to remove it.
        if (view && view->VideoOpen(tried.c_str()) >= 0) {
          info.videoValue = video.videoValue;
          if (tried != videoPath_) {
            videoPath_ = tried;
            SetModifiedFlag(TRUE);
          }
          videoOpen_ = 1;
          opened = true;
        } else {
          AfxMessageBox(OpenRoadText(kStringVideoFailed, tried).c_str(), MB_OK);
          info.videoValue = 0;
        }
        info.Write(fileInfo_);
        if (opened && view) {
          const std::string codec = view->VideoMissingCodec();
          if (!codec.empty()) AfxMessageBox(OpenRoadText(kStringMissingCodec, codec).c_str(), MB_OK);
        }
        return;
      }
      if (AfxMessageBox(OpenRoadText(kStringLocateVideo, tried).c_str(), MB_YESNO | MB_ICONQUESTION) != IDYES) break;
      if (!AskVideoPath(&tried)) break;
    }
    // Reached only through a break. The video is off for this session, but its path is forgotten
    // only if the user agrees, and "No" is the default button, so a hasty Enter keeps it.
    videoOpen_ = 0;
    info.videoValue = 0;
    info.Write(fileInfo_);
    if (AfxMessageBox(OpenRoadText(kStringRemoveVideo, path).c_str(), MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2) == IDYES) {
      videoPath_.clear();
      SetModifiedFlag(TRUE);
    }
    return;
  }
  // Here the video is the opened file itself. A path that is already stored is not overwritten.
  if (view && view->VideoOpen(path) >= 0) {
    videoOpen_ = 1;
    if (videoPath_.empty()) videoPath_ = path;
    const std::string codec = view->VideoMissingCodec();
    if (!codec.empty()) AfxMessageBox(OpenRoadText(kStringMissingCodec, codec).c_str(), MB_OK);
  } else {
    videoOpen_ = 0;
    info.videoValue = 0;
    info.Write(fileInfo_);
  }
}

// Closes the blank document that was still waiting unused when this one was opened, and lets this
// one take over its window's place. Only an unmodified document with one track and the default
// title, such as "Untitled1", qualifies, so no work of the user is closed.
void CQnMultiTrackDoc::ReplacePristineDocument() {
  CDocTemplate* tmpl = GetDocTemplate();
  CWinApp* app = AfxGetApp();
  // The application's first template wins over the document's own, which serves only when there is
  // no such list.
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
      // The length must be filled in before the call, as Windows checks it. The placement is also
      // read before the document is closed, since its frame goes with it.
      WINDOWPLACEMENT placement{};
      placement.length = sizeof(placement);
      if (theirs->GetWindowPlacement(&placement)) mine->SetWindowPlacement(&placement);
    }
    // The search ends right after this call, because closing takes the document out of the
    // template's list that the loop is walking.
    document->OnCloseDocument();
    return;
  }
}

// Opens the file into the present document, then selects the rows of the last track. The view,
// mixer and controller are refreshed after a failure too, and the result of the open is handed on
// unchanged.
LONG CQnMultiTrackDoc::ImportFile(const char* path, IEditCommand** command) {
  LONG status = 0;
  const LONG result = OpenSoundFile(path, 1, &status, command);
  MultiTrackViewLink* view = GetMultiTrackView();
  if (view) view->ZoomToFit();
  const LONG tracks = GetTrackCount();
  if (tracks > 0) {
    int first = 0;
    // Adds up the channels of all tracks but the last, which is the first row of the last one.
    // With tracks of 2, 1 and 2 channels this gives 3, and rows 3 to 4 are selected.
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

// A null or empty path removes the video. A new file is examined completely before the old video
// is closed, so a file that is refused here leaves everything as it was. Documents that are not
// projects are left alone, with S_OK.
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
    // The check for a view also guards the VideoOpen call below, which uses the pointer without
    // testing it again.
    if (!examined.hasVideo || !view) return E_FAIL;
  }
  const std::string previous = videoPath_;
  if (!previous.empty() && view) view->VideoClose();
  if (withPath) {
    if (view->VideoOpen(path) < 0) {
      // The old video was closed to make room, so it is opened again. The path, the open flag and
      // the file info have not been changed yet and still describe it.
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
    if (!GetViewOption(kOptionVideoTrack)) SetViewOption(kOptionVideoTrack, TRUE);
    info.videoValue = examined.videoValue;
  } else {
    videoPath_.clear();
    SetViewOption(kOptionVideoTrack, FALSE);
    info.videoValue = 0;
  }
  info.Write(fileInfo_);
  if (view) {
    view->RecalcLayout();
    view->UpdateScrollBars(FALSE, TRUE);
  }
  return S_OK;
}

// Places one channel of a split file by its index: 0 and 1 are left and right, 2 the centre, 3 the
// LFE, 4 and 5 the rear pair. Higher indexes keep the track's settings.
void CQnMultiTrackDoc::PlaceSplitChannel(ITrack* track, WORD channels, LONG index, LONG kind) {
  if (!track) return;
  const bool surround = GetChannelMode() == 1;
  // The placements follow the 5.1 order; an AIFF of more channels keeps its tracks centred.
  if (kind == kFileKindAiff && channels > 6) return;
  // A stereo file in a surround document is only panned left and right. Front and rear are set
  // only when the file itself has more than two channels.
  const bool frontRear = surround && channels > 2;
  switch (index) {
    case 0:
    case 1:
      track->SetPan(index == 0 ? -1.0f : 1.0f);
      if (frontRear) track->SetFrontRear(1.0f);
      break;
    case 2:
      // The mask has the bit of the channel's own index: 1 << 2 is 4 for the centre, and 1 << 3 is
      // 8 for the LFE below.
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

// Each member is set to null as its block is freed, so a second call does nothing and no stale
// pointer stays behind.
void CQnMultiTrackDoc::FreeExtraBlocks() {
  FreeGlobal(std::exchange(extraBlock1_, nullptr));
  FreeGlobal(std::exchange(extraBlock2_, nullptr));
}

// Adds the file's loop and markers to the document. The loop comes from extraBlock2_, so the
// caller must have filled that member first, and it is added only if the document has no loop yet.
// The marker block stays the caller's to free.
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
      std::snprintf(record.name, sizeof(record.name), "%s", OpenRoadText(kStringLoopName).c_str());
      markers_.Add(&record);
    }
  }
  const DWORD rate = GetSampleRate();
  for (WORD i = 0; block && i < count; ++i) {
    MarkerRecord record{};
    records::ReadMarker({block + static_cast<size_t>(i) * kFileMarkerRecordSize, kFileMarkerRecordSize}, record);
    // Positions are converted from the file's rate to the document's: 88200 at 44100 becomes 96000
    // at 48000. When either rate is 0 they are taken as they are, which also avoids a division by
    // zero. Records whose low type byte is 0 are not converted.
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
  // The old blocks must go first, because the helper writes the new pointers into the same members
  // and the old ones would be lost.
  FreeExtraBlocks();
  WORD count = 0;
  BYTE* block = nullptr;
  HRESULT result = helper->GetFileExtras(path, fileInfo, &count, &block, &extraWord_, &extraBlock1_, &extraBlock2_);
  if (result < 0) return result;
  fileObject_.Reset();
  result = helper->GetFileObject(path, fileInfo, fileObject_.ReleaseAndGetAddressOf());
  if (result < 0) {
    // The marker block belongs to this function once the helper has returned it, so it is freed on
    // both ways out. The two extra blocks stay with the document until FreeExtraBlocks.
    FreeGlobal(block);
    return result;
  }
  TakeFileMarkers(count, block, FileInfoRecord::Read(fileInfo).FormatRate());
  FreeGlobal(block);
  return result;
}

// Has the helper convert the file, waits for the job, and collects the names of the files it
// wrote. On success the file object, the extra blocks and the markers go to the document; on
// failure the name list comes back empty.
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
  // A good result from StartConvert only says that the job began. Messages are pumped until the
  // progress display closes, and only then is the job's own result asked for.
  if (result >= 0) {
    if (app) app->PumpUntilProgressClosed();
    result = helper->GetJobResult();
  }
  const FileInfoRecord info = FileInfoRecord::Read(fileInfo);
  // The names come in pairs, one pair for each channel when splitting and a single pair otherwise:
  // six split channels give 12 names, an unsplit stereo file 2. A null name becomes an empty
  // string, so the later ones keep their positions.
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

// Finishes a track that has just been opened: position, placement of a split channel, colour,
// group and label. Only the naming runs as a command and joins the transaction; the other settings
// are applied directly.
HRESULT CQnMultiTrackDoc::FollowUpTrack(ITrack* track, IEditCommand* transaction, const std::string& label,
                                        int64_t position, WORD channels, bool split, LONG index, LONG kind) {
  if (!track) return E_POINTER;
  if (position != 0) track->SetStart(position);
  if (channels > 1 && split) PlaceSplitChannel(track, channels, index, kind);
  LONG trackIndex = -1;
  // Only S_OK will do here. Other success codes count as "not found", because the index is used in
  // every step below.
  if (multiTrack_->IndexOfTrack(track, &trackIndex) != S_OK) return E_FAIL;
  DocumentAppLink* app = App();
  SetTrackColour(trackIndex, app ? app->GetSkinColor(1) : 0);
  SetTrackGroupId(track, NewTrackGroupId());
  SetCurrentTrack(trackIndex);
  MarkerRecord record;
  const bool live = markers_.GetTrackLabel(trackIndex, &record) != 0;
  std::snprintf(record.name, sizeof(record.name), "%s", label.c_str());
  vs::com::ComPtr<IEditCommand> naming;
  // A track that already has a label gets it modified, which keeps the record's identity.
  // Otherwise a new record is added, and it must first be tied to the track by its id.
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

// The common entry for OnOpenDocument, with insert 0, and ImportFile, with insert 1. *command is
// cleared first, so it is null unless the open road sets it.
LONG CQnMultiTrackDoc::OpenSoundFile(const char* path, LONG insert, LONG* formatStatus, IEditCommand** command) {
  if (command) *command = nullptr;
  DisplayFreezeGuard freeze(this);
  CWaitCursor wait;
  return OpenIntoDocument(path, insert, formatStatus, command);
}

LONG CQnMultiTrackDoc::OpenIntoDocument(const char* path, LONG insert, LONG* formatStatus, IEditCommand** command) {
  // The opening object lives only for this call, so it is destroyed before OpenSoundFile's wait
  // cursor and display freeze end.
  FileOpening opening(this, path, insert);
  return opening.Run(formatStatus, command);
}
