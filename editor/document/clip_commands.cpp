/*
 * Edits one track so that the change can be undone, redone, saved to a journal and replayed from
 * it. Execute first copies the track and then applies the change; Undo and Redo exchange the
 * track's whole content instead of repeating the edit, each keeping what it took out for the
 * other. For the journal, a command lays its fields at fixed offsets in a record. Audio is not in
 * the record itself: an insertion names a clip file and an instance command stores a key, and
 * LoadRecord must rebuild the object from these before a replay.
 */
#include "editor/document/clip_commands.h"

#include <filesystem>

#include "common/format/temp_files.h"
#include "common/stream/stream_exception.h"
#include "editor/document/journal_chunks.h"
#include "editor/document/journal_files.h"
#include "engine/core/engine_exports.h"
#include "engine/core/instance_interfaces.h"
#include "kernel/files.h"

using vs::com::ComPtr;

std::string InsertClipCommand::typeName;
std::string DeleteClipCommand::typeName;
std::string TrimClipCommand::typeName;
std::string CreateClipCommand::typeName;
std::string MergeClipCommand::typeName;

namespace {

constexpr HRESULT kTrackOutOfRange = static_cast<HRESULT>(0x83E80001u);
constexpr DWORD kRenderFlags = 8;

}  // namespace

// Accepts a file directly inside the program's temporary folder whose name starts with "QN" and
// which passes CheckOwnRegularFile. InsertClipCommand relies on this, since it later deletes the
// file whose name was accepted.
bool IsOwnTemporaryFile(const std::string& path) {
  PathPair pair;
  const std::string folder = GetProgramTempFolder(pair);
  if (folder.empty() || CheckOwnRegularFile(path) <= 0) return false;
  const std::filesystem::path given(path);
  std::error_code ec;
  // Both folders are resolved before comparing, so relative parts or links do not make the same
  // folder look different. A file in a subfolder is refused.
  const auto parent = std::filesystem::canonical(given.parent_path(), ec);
  if (ec) return false;
  const auto ours = std::filesystem::canonical(folder, ec);
  if (ec || parent != ours) return false;
  // Searching backwards from position 0 can match only at the start, which makes this a prefix
  // test.
  return given.filename().string().rfind("QN", 0) == 0;
}

// ---- ClipCommandBase ----

ClipCommandBase::ClipCommandBase(const char* caption, EditDocument* document, LONG track, int64_t start, int64_t length)
    : EditCommand(caption), document_(document), track_(track) {
  // The range holds an end rather than a length: start 100 and length 50 give the end 150.
  range_.start = start;
  range_.end = start + length;
  range_.Normalize();
}

HRESULT ClipCommandBase::GetTrack(ITrack** out) const {
  IMultiTrack* multiTrack = document_ ? document_->GetMultiTrack() : nullptr;
  // A negative number is refused before the cast to DWORD below, where -1 would become a huge
  // index.
  if (!multiTrack || track_ < 0) return kTrackOutOfRange;
  LONG count = 0;
  if (multiTrack->GetTrackCount(&count) < 0 || track_ >= count) return kTrackOutOfRange;
  return multiTrack->GetTrack(static_cast<DWORD>(track_), out);
}

HRESULT ClipCommandBase::SelectTrack() const {
  // A missing selection is no error, because the edit itself has already been done by then.
  if (EditSelection* selection = document_ ? document_->GetSelection() : nullptr) selection->SelectTrack(track_, 1);
  return S_OK;
}

// Must run before the track is changed, as the copy is what the first Undo puts back. The track's
// start is stored as the lead of the copy, which is taken from that start on.
HRESULT ClipCommandBase::SnapshotTrack(ITrack* track) {
  int64_t start = 0;
  HRESULT result = track->GetStart(&start);
  if (result < 0) return result;
  ComPtr<IClip> copy;
  result = track->CopyRange(copy.ReleaseAndGetAddressOf(), start, -1);
  if (result < 0) return result;
  result = copy->SetLead(start);
  if (result < 0) return result;
  // Assigned only after every step has worked, so a failure keeps the earlier snapshot.
  kept_ = copy;
  return S_OK;
}

// Needs an Undo before it: after Execute alone, `content_` does not hold the edited track. Undo
// puts it there, and from then on the two methods pass whole track contents back and forth.
STDMETHODIMP ClipCommandBase::Redo() {
  ComPtr<ITrack> track;
  HRESULT result = GetTrack(track.ReleaseAndGetAddressOf());
  if (result < 0) return result;
  if (!content_) return E_POINTER;
  // On a failed exchange the track and both fields stay as they were.
  ComPtr<IClip> previous;
  result = track->SetClip(content_.Get(), previous.ReleaseAndGetAddressOf());
  if (result < 0) return result;
  kept_ = previous;
  return SelectTrack();
}

STDMETHODIMP ClipCommandBase::Undo() {
  ComPtr<ITrack> track;
  HRESULT result = GetTrack(track.ReleaseAndGetAddressOf());
  if (result < 0) return result;
  if (!kept_) return E_POINTER;
  ComPtr<IClip> previous;
  result = track->SetClip(kept_.Get(), previous.ReleaseAndGetAddressOf());
  if (result < 0) return result;
  // What comes out of the track here is its edited state, which Redo sets again.
  content_ = previous;
  return SelectTrack();
}

void ClipCommandBase::WalkRange(RecordFields& fields, size_t at) {
  fields.Range(at, range_);
  // The range takes two 64-bit values, so the track number follows 16 bytes later: at 280 for a
  // range at 264, with the next free offset at 284.
  fields.Int(at + 16, track_);
}

// ---- insertclip ----

InsertClipCommand::InsertClipCommand(const char* caption, EditDocument* document, LONG track, int64_t start,
                                     int64_t length, IClip* clip)
    : FixedRecordCommand(caption, document, track, start, length) {
  content_ = ComPtr<IClip>(clip);
}

InsertClipCommand::~InsertClipCommand() {
  // The file is deleted only when SaveRecord made it or LoadRecord accepted it; any other name is
  // left alone.
  if (ownsClipFile_ && !clipFile_.empty()) DeleteFileA(clipFile_.c_str());
}

STDMETHODIMP InsertClipCommand::Execute() {
  ComPtr<ITrack> track;
  HRESULT result = GetTrack(track.ReleaseAndGetAddressOf());
  if (result < 0) return result;
  if (!content_) return E_POINTER;
  // Kept for Replay, which sets this mask on the track before calling Execute, so that the replay
  // inserts with the mask of the first run and not with the track's current one.
  track->GetInsertChannelMask(&trackTag_);
  result = SnapshotTrack(track.Get());
  // Conforming works on a scratch multitrack, so the document's track is still unchanged if it
  // fails.
  if (result >= 0) result = ConformClip();
  if (result >= 0) result = track->InsertClip(content_.Get(), range_.start, range_.Length());
  if (result < 0) return result;
  SelectTrack();
  return result;
}

STDMETHODIMP InsertClipCommand::Replay() {
  ComPtr<ITrack> track;
  const HRESULT result = GetTrack(track.ReleaseAndGetAddressOf());
  if (result < 0) return result;
  track->SetInsertChannelMask(trackTag_);
  return Execute();
}

// Brings the clip to the document's sample rate and bit depth, for example from 44100 Hz and 16
// bits to 48000 Hz and 24 bits; a clip that already matches is left alone. The host renders it
// offline and the resulting pieces are joined into the clip that replaces `content_`. The channel
// count stays the clip's.
HRESULT InsertClipCommand::ConformClip() {
  ClipFormat format;
  HRESULT result = content_->GetFormat(&format);
  if (result < 0) return result;
  const DWORD rate = document_->GetSampleRate();
  const WORD bits = document_->GetBitsPerSample();
  if (format.sampleRate == rate && format.bitsPerSample == bits) return S_OK;
  EditHost* host = document_->GetHost();
  if (!host) return E_FAIL;
  ComPtr<IMultiTrack> scratch;
  result = VnCreateMultiTrack(scratch.ReleaseAndGetAddressOf());
  if (result < 0) return result;
  // The scratch multitrack takes the clip's own format; the conversion happens in the render,
  // which is given the document's rate and bits.
  result = scratch->SetFormat(format.bitsPerSample, format.sampleRate);
  ComPtr<ITrack> track;
  if (result >= 0) result = scratch->CreateTrack(nullptr, format.channels, track.ReleaseAndGetAddressOf(), -1);
  if (result >= 0) result = track->InsertClip(content_.Get(), 0, 0);
  if (result < 0) return result;
  content_.Reset();
  ComPtr<IEnumStreamInstance> rendered;
  result = VnCreateEnumStreamInstance(rendered.ReleaseAndGetAddressOf());
  if (result >= 0) result = host->OfflineRender(scratch.Get(), rate, bits, host->GetMainWindow(), 0, kRenderFlags, rendered.Get());
  if (result < 0) return result;
  ComPtr<IClip> clip;
  result = VnCreateClip(clip.ReleaseAndGetAddressOf());
  ClipFormat target{rate, bits, format.channels};
  if (result >= 0) result = clip->SetFormat(&target);
  rendered->Reset();
  for (;;) {
    // Tested at the top, so that a failure in the preparation above and one in the previous piece
    // both leave here.
    if (result < 0) return result;
    ComPtr<IStreamInstance> instance;
    if (rendered->Next(instance.ReleaseAndGetAddressOf(), nullptr) != S_OK) break;
    // The length before the insertion is where the next piece goes: pieces of 1000 and 500 land at
    // 0 and 1000.
    int64_t length = 0;
    clip->GetLength(&length);
    // Each rendered piece is appended whole at the end of the new clip.
    ComPtr<IClip> piece;
    result = VnCreateClip(piece.ReleaseAndGetAddressOf());
    if (result >= 0) result = piece->SetFormat(&target);
    if (result >= 0) result = piece->SetStreamInstance(instance.Get(), 0, -1);
    if (result >= 0) result = clip->InsertClip(piece.Get(), length, 0);
  }
  content_ = clip;
  return S_OK;
}

HRESULT InsertClipCommand::SaveRecord(IEditJournal* journal) {
  // The clip file is written once; a later save finds the name set and writes only the record.
  if (clipFile_.empty()) {
    if (!content_) return E_POINTER;
    PathPair pair;
    char name[MAX_PATH] = {};
    if (!MakeTempFileNameTo(pair, name, sizeof(name))) return E_FAIL;
    ComPtr<IClipItem> item;
    HRESULT result = content_.As(&item);
    ChunkFileRef file(CreateChunkFile());
    if (result >= 0 && !file) result = E_OUTOFMEMORY;
    if (result >= 0) {
      try {
        file->SetFileName(name);
        file->Open(kStreamFileCreate);
        result = item->Save(file.Get());
        // The clip is on the disk before the record that names it.
        if (result >= 0) file->Flush();
        file->Close();
      } catch (const CVsSSException& e) {
        result = e.Code();
      }
    }
    if (result < 0) {
      // Let go before the deletion, which an open file could block.
      file.Reset();
      DeleteFileA(name);
      return result;
    }
    // Set only after a complete write, so a record cannot name a file whose writing failed.
    clipFile_ = name;
    ownsClipFile_ = true;
  }
  return FixedRecordCommand::SaveRecord(journal);
}

void InsertClipCommand::WalkFields(RecordFields& fields) {
  WalkRange(fields, 264);
  fields.Int(284, trackTag_);
  fields.Text(288, MAX_PATH, clipFile_);
}

HRESULT InsertClipCommand::LoadRecord(IEditJournal* journal) {
  // The name is the record's until it is known to be a clip file of this program's own.
  ownsClipFile_ = false;
  HRESULT result = FixedRecordCommand::LoadRecord(journal);
  if (result < 0) return result;
  if (!IsOwnTemporaryFile(clipFile_)) {
    // Cleared so that the refused name is not used again by a later save.
    clipFile_.clear();
    return E_FAIL;
  }
  // From here on the destructor deletes the file, even if reading the clip below fails.
  ownsClipFile_ = true;
  ComPtr<IClip> clip;
  result = VnCreateClip(clip.ReleaseAndGetAddressOf());
  ComPtr<IClipItem> item;
  if (result >= 0) result = clip.As(&item);
  ChunkFileRef file(CreateChunkFile());
  if (result >= 0 && !file) result = E_OUTOFMEMORY;
  if (result >= 0) {
    try {
      file->SetFileName(clipFile_.c_str());
      file->Open(kStreamFileRead);
      result = item->Load(file.Get());
      file->Close();
    } catch (const CVsSSException& e) {
      result = e.Code();
    }
  }
  if (result < 0) return result;
  // Replay needs this clip, so the record has to be loaded before it is replayed.
  content_ = clip;
  return S_OK;
}

// ---- deleteclip, trimclip ----

HRESULT RangeClipCommand::ChangeTrack(HRESULT (STDMETHODCALLTYPE ITrack::*change)(int64_t, int64_t)) {
  ComPtr<ITrack> track;
  HRESULT result = GetTrack(track.ReleaseAndGetAddressOf());
  if (result >= 0) result = SnapshotTrack(track.Get());
  // `change` points to the ITrack method to call, so commands that differ only in that call share
  // the snapshot before it and the selection after it.
  if (result >= 0) result = (track.Get()->*change)(range_.start, range_.Length());
  if (result < 0) return result;
  SelectTrack();
  return result;
}

void RangeClipCommand::WalkFields(RecordFields& fields) { WalkRange(fields, 264); }

// ---- createclip, mergeclip ----

InstanceClipCommand::InstanceClipCommand(const char* caption, EditDocument* document, LONG track, int64_t start,
                                         int64_t length, IStreamInstance* instance, LONG merge)
    : FixedRecordCommand(caption, document, track, start, length), instance_(instance), merge_(merge) {}

STDMETHODIMP InstanceClipCommand::Execute() {
  ComPtr<ITrack> track;
  HRESULT result = GetTrack(track.ReleaseAndGetAddressOf());
  // Checked before the snapshot, so a command without an instance does not replace `kept_`.
  if (result >= 0 && !instance_) result = E_POINTER;
  if (result >= 0) result = SnapshotTrack(track.Get());
  if (result >= 0) {
    // A non-zero `merge_` mixes the instance into the range; zero inserts it there.
    result = merge_ ? track->MixStreamInstance(instance_.Get(), range_.start, range_.Length())
                    : track->InsertStreamInstance(instance_.Get(), range_.start, range_.Length());
  }
  if (result < 0) return result;
  SelectTrack();
  return result;
}

HRESULT InstanceClipCommand::SaveRecord(IEditJournal* journal) {
  if (!instance_) return E_POINTER;
  // Fetched at each save, because the key stands in the record for the audio and LoadRecord finds
  // the instance by it.
  const HRESULT result = instance_->GetKey(&key_);
  return result < 0 ? result : FixedRecordCommand::SaveRecord(journal);
}

void InstanceClipCommand::WalkFields(RecordFields& fields) {
  fields.Key(260, key_);
  // The range starts at 552, which puts the track number at 568 and `merge_` right behind it at
  // 572.
  WalkRange(fields, 552);
  fields.Int(572, merge_);
}

HRESULT InstanceClipCommand::LoadRecord(IEditJournal* journal) {
  HRESULT result = FixedRecordCommand::LoadRecord(journal);
  if (result < 0) return result;
  ComPtr<IStreamInstanceMgr> manager;
  result = VnGetStreamInstanceMgr(manager.ReleaseAndGetAddressOf());
  if (result < 0) return result;
  ComPtr<IStreamInstance> instance;
  result = manager->FindInstance(&key_, instance.ReleaseAndGetAddressOf(), 1);
  // Any result but S_OK counts as not found. Another success code becomes E_FAIL, so the caller
  // does not go on to replay without an instance.
  if (result != S_OK) return result < 0 ? result : E_FAIL;
  instance_ = instance;
  return S_OK;
}
