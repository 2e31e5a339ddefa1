/*
 * Brings one file into a multitrack document and hands back a single undoable command. Run calls
 * the steps in a fixed order and stops at the first result other than S_OK. Examine fills record_,
 * info_, kind_ and channels_ for the later steps, while status_, split_, position_ and label_
 * carry the format and track decisions into the import. The contents arrive by one of three
 * routes: instances the engine already holds, a project loader, or freshly converted files.
 * Executed commands are added to transaction_, which the destructor undoes unless Run has marked
 * it committed.
 */
#include "editor/document/file_opening.h"

#include <algorithm>
#include <cstring>
#include <strings.h>

#include "editor/document/document_command_factory.h"
#include "editor/document/qn_multitrack_doc.h"
#include "engine/core/engine_exports.h"
#include "kernel/files.h"
#include "kernel/mci.h"
#include "ui/framework/app.h"

using vs::com::ComPtr;

namespace {

constexpr UINT kStringStereoOnly = 20485;
constexpr UINT kStringNoSoundTrack = 20399;
constexpr UINT kStringProcessing = 20346;
constexpr char kCaptionOpen[] = "Open";
constexpr LONG kKindSplitCd = 11;
constexpr DWORD kErrorFilenameTooLong = 206;
constexpr HRESULT kCancelled = static_cast<HRESULT>(0x83E80005u);

// Both separators, as the layer's paths take them: a CD track is named "D:\Track02.cda".
std::string FileNameOf(const std::string& path) {
  // A path without a separator is returned whole, and one that ends in a separator gives an empty
  // name.
  const size_t slash = path.find_last_of("/\\");
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace

std::string OpenRoadText(UINT id) {
  CString text;
  text.LoadString(id);
  return text.GetString();
}

std::string OpenRoadText(UINT id, const std::string& argument) {
  std::string text = OpenRoadText(id);
  // Only the first "%s" is replaced, and the inserted text is not searched again, so a file name
  // that itself contains "%s" comes through unchanged.
  const size_t at = text.find("%s");
  if (at != std::string::npos) text.replace(at, 2, argument);
  return text;
}

// The document is dereferenced here and must not be null, while a null path is accepted and makes
// Run return 0. path_ keeps the caller's pointer, so that string has to outlive this object;
// source_ is a copy.
FileOpening::FileOpening(CQnMultiTrackDoc* document, const char* path, LONG insert)
    : document_(document), helper_(document->Helper()), app_(document->App()), path_(path),
      source_(path ? path : ""), insert_(insert) {}

FileOpening::~FileOpening() {
  // When the caller of Run passed no command pointer, the transaction is still held here after a
  // success, and only committed_ keeps it from being undone.
  if (transaction_ && !committed_) transaction_->Undo();
}

LONG FileOpening::Run(LONG* formatStatus, IEditCommand** command) {
  if (!path_ || !document_->multiTrack_ || !document_->history_) return 0;
  HRESULT result = Examine();
  // A video skips the channel and format steps at this point; Convert runs them after it has read
  // the record again.
  if (result == S_OK && !IsVideo()) result = CheckChannels();
  if (result == S_OK) result = BeginTransaction();
  if (result == S_OK && !IsVideo()) result = MatchFormat();
  if (result == S_OK) {
    if (formatStatus) *formatStatus = status_;
    if (!IsVideo()) AdoptFileInfo();
    PlaceTracks();
  }
  bool reused = false;
  if (result == S_OK) result = ReuseInstances(&reused);
  const bool project = !reused && IsProjectKind(kind_);
  if (result == S_OK && project) result = LoadProject();
  if (result == S_OK && !reused && !project) {
    result = Convert();
    if (result == S_OK && IsVideo()) {
      // Convert may have changed status_ through MatchFormat, so the value stored earlier is
      // replaced. The description is adopted before ImportConverted because that step tests
      // firstFile_.
      if (formatStatus) *formatStatus = status_;
      AdoptFileInfo();
    }
    if (result == S_OK) result = ImportConverted();
  }
  // Nothing is undone at this point: the commands already executed stay in the document until this
  // object is destroyed.
  if (result != S_OK) {
    if (result < 0) Report(result);
    return 0;
  }
  committed_ = true;
  if (command) *command = transaction_.Detach();
  if (reused || project) document_->ApplyMuteSolo();
  return 1;
}

// Opens the drive through MCI and asks first whether a disc is present, then how many tracks it
// has. The first question that fails decides the code.
HRESULT ShownCdReadFailure(const char* path) {
  constexpr HRESULT kTocNotRecognized = static_cast<HRESULT>(0x83E800D7u);
  const size_t length = path ? std::strlen(path) : 0;
  // Six characters is the shortest form that passes, as in "D:.cda"; the length test also keeps
  // the reads of path[1] and of the last four characters inside the string.
  if (length < 6 || path[1] != ':' || strcasecmp(path + length - 4, ".cda") != 0) return VS_E_SHOWN_WRONG_KIND;
  char element[3] = {path[0], ':', 0};
  MCI_OPEN_PARMSA open{};
  open.lpstrDeviceType = "cdaudio";
  open.lpstrElementName = element;
  // MCI calls return 0 on success, so a nonzero value here means the drive could not be opened and
  // there is no device to close.
  if (mciSendCommandA(0, MCI_OPEN, MCI_OPEN_TYPE | MCI_OPEN_ELEMENT | MCI_OPEN_SHAREABLE | MCI_WAIT,
                      reinterpret_cast<DWORD_PTR>(&open)))
    return VS_E_SHOWN_WRONG_KIND;
  const MCIDEVICEID device = open.wDeviceID;
  MCI_STATUS_PARMS present{};
  present.dwItem = MCI_STATUS_MEDIA_PRESENT;
  MCI_STATUS_PARMS tracks{};
  tracks.dwItem = MCI_STATUS_NUMBER_OF_TRACKS;
  // The helper's own code is the starting value and remains when the drive reports both a disc and
  // at least one track.
  HRESULT shown = VS_E_HELPER_WRONG_KIND;
  if (mciSendCommandA(device, MCI_STATUS, MCI_STATUS_ITEM | MCI_WAIT, reinterpret_cast<DWORD_PTR>(&present)) ||
      !present.dwReturn)
    shown = VS_E_SHOWN_WRONG_KIND;
  else if (mciSendCommandA(device, MCI_STATUS, MCI_STATUS_ITEM | MCI_WAIT, reinterpret_cast<DWORD_PTR>(&tracks)) ||
           tracks.dwReturn == 0)
    shown = kTocNotRecognized;
  // Every outcome after a successful open passes through this close; an early return above it
  // would leave the device open.
  mciSendCommandA(device, MCI_CLOSE, MCI_WAIT, 0);
  return shown;
}

void FileOpening::Report(HRESULT code) {
  if (code == VS_E_HELPER_WRONG_KIND) code = ShownCdReadFailure(path_);
  document_->ReportFileError(code, kCaptionOpen);
}

HRESULT FileOpening::Examine() {
  if (!helper_ || !app_) return E_POINTER;
  ProgramFileValues& values = app_->FileValues();
  CWnd* main = AfxGetMainWnd();
  // A hint is the choice of one dialog, for the one open it leads to.
  const LONG hint = values.fileTypeHint;
  // Cleared before the helper is called, so a failed examination uses up the hint as well.
  values.fileTypeHint = -1;
  HRESULT result = helper_->GetFileFormat(main ? main->m_hWnd : nullptr, path_, hint, insert_, record_);
  if (result < 0) {
    // The helper's own codes have no text: a refusal is told apart from a missing file.
    if (result == VS_E_HELPER_NO_READER) result = VS_E_SHOWN_NOT_SOUND;
    else if (result != VS_E_HELPER_WRONG_KIND && (static_cast<uint32_t>(result) & 0xFFFF0000u) == 0x83EA0000u)
      result = VS_E_SHOWN_DAMAGED;
    return result;
  }
  info_ = FileInfoRecord::Read(record_);
  if (IsProjectKind(info_.kind)) {
    // Any generation other than 1, 2 or 4 leaves the kind as the helper gave it.
    const LONG generation = doccmd::ProjectGeneration(path_);
    if (generation == 1) info_.kind = kFileKindProject1;
    else if (generation == 2) info_.kind = kFileKindProject2;
    else if (generation == 4) info_.kind = kFileKindProject4;
    // Conversion and the loading of file extras receive record_, not info_, so the corrected kind
    // has to be written back.
    info_.Write(record_);
  }
  kind_ = info_.kind;
  // At least 1, so that a record without channels still leads to one lookup in ReuseInstances.
  channels_ = std::max<WORD>(1, info_.Channels());
  return S_OK;
}

HRESULT FileOpening::CheckChannels() {
  // With six channels and a mode other than 1, an import is refused, while a document's own file
  // switches the mode to 1. AIFF is exempt because PlaceTracks splits it into separate channels
  // instead. The refusals return S_FALSE since the message box has already told the user.
  if (document_->GetChannelMode() != 1 && channels_ > 2 && kind_ != kFileKindAiff) {
    if (insert_) {
      AfxMessageBox(OpenRoadText(kStringStereoOnly).c_str(), MB_OK);
      return S_FALSE;
    }
    document_->SetOutputChannelMode(1);
  } else if (insert_ && !info_.hasSound && kind_ != kFileKindVideo) {
    AfxMessageBox(OpenRoadText(kStringNoSoundTrack, source_).c_str(), MB_OK);
    return S_FALSE;
  }
  return S_OK;
}

HRESULT FileOpening::BeginTransaction() {
  return doccmd::Transaction(nullptr, transaction_.ReleaseAndGetAddressOf());
}

HRESULT FileOpening::MatchFormat() {
  WORD bits = 16;
  DWORD rate = 0;
  document_->GetDeclaredFormat(&bits, &rate);
  // Equal formats leave status_ at 0. If the document declares 44100 Hz at 16 bits and the file
  // has 48000 Hz at 24, an empty document is changed to the file's values, and one with content
  // only records status 1 for the later conversion.
  if (rate == info_.readRate && bits == info_.readBits) return S_OK;
  if (!document_->IsEmpty()) {
    status_ = 1;
    return S_OK;
  }
  ComPtr<IEditCommand> resample;
  HRESULT step = doccmd::Resample(document_, info_.readBits, info_.readRate, resample.ReleaseAndGetAddressOf());
  if (step >= 0) step = resample->Execute();
  // The format change joins the transaction, so a failure in a later step undoes it along with the
  // tracks.
  if (step >= 0) step = doccmd::Add(transaction_.Get(), resample.Get());
  if (step >= 0) status_ = 2;
  // Other success codes are folded into S_OK, because Run would take them as a reason to stop.
  return step < 0 ? step : S_OK;
}

void FileOpening::AdoptFileInfo() {
  // firstFile_ stays false for an import or when a description was taken before, and the later
  // steps then leave the document's save object alone.
  if (insert_ || document_->fileInfoTaken_) return;
  info_.Write(record_);
  std::memcpy(document_->fileInfo_, record_, kFileInfoRecordSize);
  document_->fileInfoTaken_ = 1;
  firstFile_ = true;
}

void FileOpening::PlaceTracks() {
  position_ = 0;
  if (insert_) {
    std::vector<ComPtr<ITrack>> trailing;
    document_->GetTrailingEmptyTracks(&trailing);
    // With 8 tracks of which the last 3 are empty this gives 5, the first empty one counted from
    // zero. The start comes from the selection only if that track is selected; otherwise it stays
    // 0.
    const LONG firstEmpty = document_->GetTrackCount() - static_cast<LONG>(trailing.size());
    if (!trailing.empty() && document_->tool_->IsTrackSelected(firstEmpty))
      document_->tool_->GetOrderedSelection(&position_, nullptr);
  }
  EditHost* host = document_->GetHost();
  // An eight-channel AIFF is split even in channel mode 1, whereas a six-channel one in that mode
  // stays together unless the host asks for splitting.
  split_ = (host && host->GetChannelSplitMode()) ||
           (kind_ == kFileKindAiff && (document_->GetChannelMode() != 1 || channels_ > 6));
  document_->splitChannels_ = split_ ? 1 : 0;
  // An import changes splitChannels_ alone; the choice made for the document's own file is kept
  // separately.
  if (!insert_) document_->documentSplitChannels_ = document_->splitChannels_;
  label_ = FileNameOf(source_);
}

// A six-channel file kept whole is keyed with number 0 and count 6; split into channels it gets
// numbers 1 to 6, each with count 1.
HRESULT FileOpening::KeyOf(const std::string& file, DWORD rate, WORD bits, WORD number, WORD count,
                           StreamInstanceKey* key) const {
  // A longer name cannot be held whole: a cut copy would name another file.
  if (!MakeInstanceKey(file.c_str(), number, count, bits, rate, key, info_.streamNumber, info_.streamZero))
    return HRESULT_FROM_WIN32(kErrorFilenameTooLong);
  return S_OK;
}

// The track is taken from the import command after it has run, then passed to FollowUpTrack with
// the label, position and split choice. PlaceTracks must therefore have run before.
HRESULT FileOpening::ImportInstances(IEnumStreamInstance* list, LONG index) {
  ComPtr<IEditCommand> import;
  HRESULT step = doccmd::ImportFile(document_, list, import.ReleaseAndGetAddressOf());
  if (step >= 0) step = import->Execute();
  if (step >= 0) step = doccmd::Add(transaction_.Get(), import.Get());
  ComPtr<IEditCommandTarget> target;
  ComPtr<ITrack> track;
  if (step >= 0) step = import->QueryInterface(IID_IEditCommandTarget, target.ReleaseAndGetVoidAddressOf());
  if (step >= 0) step = target->GetTarget(IID_ITrack, track.ReleaseAndGetVoidAddressOf());
  if (step >= 0)
    step = document_->FollowUpTrack(track.Get(), transaction_.Get(), label_, position_, channels_, split_, index, kind_);
  return step;
}

HRESULT FileOpening::ReuseInstances(bool* reused) {
  *reused = false;
  if (IsProjectKind(kind_)) return S_OK;
  // A file opened earlier in this run is taken from the stream-instance manager, in the format
  // its instances were made in.
  WORD bits = info_.readBits;
  DWORD rate = info_.readRate;
  // An import with status 1 is looked up in the document's format: a 44100 Hz file in a 48000 Hz
  // document is sought at 48000. A video is named separately because its status_ is still 0 here.
  if (insert_ && (status_ == 1 || IsVideo())) {
    const FileInfoRecord own = FileInfoRecord::Read(document_->fileInfo_);
    bits = own.readBits;
    rate = own.readRate;
  }
  ComPtr<IStreamInstanceMgr> manager;
  // A missing manager is no error: S_OK with reused still false sends Run on to the conversion.
  if (VnGetStreamInstanceMgr(manager.ReleaseAndGetAddressOf()) < 0 || !manager) return S_OK;
  std::vector<ComPtr<IStreamInstance>> found;
  const WORD lookups = split_ ? channels_ : 1;
  for (WORD c = 0; c < lookups; ++c) {
    StreamInstanceKey key;
    const HRESULT made = KeyOf(source_, rate, bits, split_ ? static_cast<WORD>(c + 1) : 0, split_ ? 1 : channels_, &key);
    if (made < 0) return made;
    ComPtr<IStreamInstance> instance;
    // One missing channel abandons the reuse. All lookups finish before the first import, so the
    // document has not been touched by then.
    if (manager->FindInstance(&key, instance.ReleaseAndGetAddressOf(), 1) != S_OK || !instance) return S_OK;
    found.push_back(instance);
  }
  HRESULT result = S_OK;
  for (size_t i = 0; i < found.size() && result >= 0; ++i) {
    ComPtr<IEnumStreamInstance> list;
    result = VnCreateEnumStreamInstance(list.ReleaseAndGetAddressOf());
    if (result >= 0) result = list->Add(found[i].Get(), 0);
    if (result >= 0) result = ImportInstances(list.Get(), static_cast<LONG>(i));
  }
  if (result >= 0) {
    document_->SetTrackGroup(document_->currentTrack_, 1);
    result = document_->LoadFileExtras(path_, record_);
    if (result >= 0 && firstFile_ && document_->fileObject_)
      document_->fileObject_->GetSaveObject(document_->saveObject_.ReleaseAndGetAddressOf());
  }
  if (result < 0) return result;
  *reused = true;
  return S_OK;
}

HRESULT FileOpening::LoadProject() {
  ComPtr<IEditCommand> loaded;
  // A loader that fails or yields no command ends the open with S_FALSE, which Run does not
  // report.
  if (!doccmd::LoadProject(kind_, document_, path_, loaded.ReleaseAndGetAddressOf()) || !loaded) return S_FALSE;
  const HRESULT result = doccmd::Add(transaction_.Get(), loaded.Get());
  if (result < 0) {
    // The command never reached the transaction, so the destructor could not undo it.
    loaded->Undo();
    return result;
  }
  return S_OK;
}

void FileOpening::DeleteFiles(size_t from) {
  for (size_t i = from; i < files_.size(); ++i) {
    if (!files_[i].empty()) DeleteFileA(files_[i].c_str());
  }
}

HRESULT FileOpening::Convert() {
  HRESULT result = document_->ConvertFileWithHelper(path_, record_, &files_);
  if (result == kCancelled || result == VS_E_CONVERT_DECLINED) {
    DeleteFiles();
    return S_FALSE;
  }
  if (result < 0) return result;
  if (result == VS_S_HELPER_CUT_SHORT) document_->openedCutShort_ = true;
  // An empty converted file is a failed conversion, not a silent one.
  bool empty = files_.empty();
  // Even entries are data files and odd ones their peak files; only the data files are measured,
  // and one that is empty or cannot be queried fails the whole conversion.
  for (size_t i = 0; i < files_.size() && !empty; i += 2) {
    WIN32_FILE_ATTRIBUTE_DATA data{};
    empty = !GetFileAttributesExA(files_[i].c_str(), GetFileExInfoStandard, &data) ||
            (data.nFileSizeHigh == 0 && data.nFileSizeLow == 0);
  }
  if (empty) {
    DeleteFiles();
    return VS_E_BAD_FILE;
  }
  // The helper was given record_ for the conversion, so info_ is read afresh before anything
  // relies on the rate, bits or sound.
  info_ = FileInfoRecord::Read(record_);
  if (IsVideo()) {
    // The video's sound is known only now.
    result = CheckChannels();
    if (result == S_OK) result = MatchFormat();
    if (result != S_OK) {
      DeleteFiles();
      return result;
    }
  }
  return S_OK;
}

HRESULT FileOpening::ImportConverted() {
  if (firstFile_ && document_->fileObject_)
    document_->fileObject_->GetSaveObject(document_->saveObject_.ReleaseAndGetAddressOf());
  WORD documentBits = 16;
  DWORD documentRate = 0;
  document_->GetDeclaredFormat(&documentBits, &documentRate);
  // Two names make one track, so pair 4 has index 2; a last name without a partner is not
  // imported.
  for (size_t pair = 0; pair + 1 < files_.size(); pair += 2) {
    const LONG index = static_cast<LONG>(pair / 2);
    ComPtr<IEnumStreamInstance> list;
    HRESULT result = VnCreateEnumStreamInstance(list.ReleaseAndGetAddressOf());
    // At equal rates, a 24-bit file in a 32-bit document is taken as it is, since both depths
    // reach 20. A 24-bit file in a 16-bit document is rendered, as is any difference in rate.
    const bool convert = status_ == 1 && (documentRate != info_.readRate || info_.readBits < 20 || documentBits < 20);
    const bool channelFiles = split_ && channels_ > 1;
    const WORD number = channelFiles ? static_cast<WORD>(index + 1) : 0;
    const WORD count = channelFiles ? 1 : channels_;
    StreamInstanceKey key;
    if (result >= 0 && convert) {
      // The helper's data in the file's format becomes instances in the document's format.
      const WORD sourceBits = info_.readBits >= 20 ? 32 : info_.readBits;
      // Depths from 20 bits up are rendered as 32, so a 24-bit file for a 16-bit document goes
      // from 32 to 16.
      const WORD targetBits = documentBits >= 20 ? 32 : documentBits;
      EditHost* host = document_->GetHost();
      ComPtr<IEnumStreamInstance> converted;
      result = VnCreateEnumStreamInstance(converted.ReleaseAndGetAddressOf());
      if (result >= 0) result = KeyOf(files_[pair], info_.readRate, sourceBits, number, count, &key);
      if (result >= 0) result = converted->AddNew(&key, files_[pair].c_str(), files_[pair + 1].c_str(), 0);
      if (result >= 0 && host) {
        host->ProgressOpen(OpenRoadText(kStringProcessing).c_str());
        result = host->RenderConversion(converted.Get(), info_.readRate, sourceBits, list.Get(), documentRate,
                                        targetBits, host->GetMainWindow());
        host->ProgressClose();
      } else if (result >= 0) {
        result = E_POINTER;
      }
      // The source instances are released before their files are deleted, because Windows can
      // refuse to delete a file that is still open.
      converted.Reset();
      if (result >= 0) {
        DeleteFileA(files_[pair].c_str());
        DeleteFileA(files_[pair + 1].c_str());
      }
    } else if (result >= 0) {
      // Most kinds are keyed by the source path, the name ReuseInstances searches for; kind 11 is
      // keyed by the converted file's name instead.
      result = KeyOf(kind_ == kKindSplitCd ? files_[pair] : source_, info_.readRate, info_.readBits, number, count, &key);
      if (result >= 0) result = list->AddNew(&key, files_[pair].c_str(), files_[pair + 1].c_str(), 0);
    }
    if (result >= 0) result = ImportInstances(list.Get(), index);
    if (result < 0) {
      // Files no instance took are deleted; the rest go with the undone commands' instances.
      for (size_t later = pair; later < files_.size(); ++later) DeleteFileA(files_[later].c_str());
      return result;
    }
  }
  document_->SetTrackGroup(document_->currentTrack_, 1);
  return S_OK;
}
