/*
 * Carries out whole-document edits as commands that can be undone. Refreshpeak and trim first
 * collect child commands as a plan, then pass it to EditCommandGroup::Execute, so an error while
 * planning comes before any child has run. The format change has no children: it calls the
 * multitrack directly and is reversed by swapping the old and new values. Execute captures the old
 * format or the selected range that later Undo and Redo calls use, and trim's range also travels
 * through its record in WalkFields.
 */
#include "editor/document/document_commands.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "common/stream/stream_exception.h"
#include "common/wave/wave_format.h"
#include "editor/document/clip_commands.h"
#include "editor/document/command_steps.h"
#include "editor/document/envelope_commands.h"
#include "editor/document/file_commands.h"
#include "engine/core/engine_exports.h"
#include "engine/core/stream_interfaces.h"
#include "kernel/files.h"

using vs::com::ComPtr;

std::string TransactionCommand::typeName;
std::string ResampleCommand::typeName;
std::string RefreshPeakCommand::typeName;
std::string TrimCommand::typeName;

// ---- resample ----

STDMETHODIMP ResampleCommand::Execute() {
  // The old bits and rate must be read before Redo applies the new ones, because Undo has no other
  // source for them. They are not in the record either, so Replay runs Execute and captures them
  // afresh.
  if (!document_) return E_UNEXPECTED;
  document_->GetDeclaredFormat(&oldBits_, nullptr);
  oldRate_ = document_->GetSampleRate();
  return Redo();
}

HRESULT ResampleCommand::Apply(WORD bits, DWORD rate, DWORD fromRate) {
  IMultiTrack* multiTrack = document_ ? document_->GetMultiTrack() : nullptr;
  if (!multiTrack) return E_UNEXPECTED;
  // The multitrack goes first because it can refuse the format. On failure the declared format and
  // the markers still hold their earlier values.
  const HRESULT result = multiTrack->ApplyFormat(bits, rate);
  if (result < 0) return result;
  document_->SetDeclaredFormat(bits, rate);
  document_->RescaleMarkers(fromRate, rate);
  // The flags compare the stored pair, not the arguments, so Undo and Redo report the same change.
  // Going from 44100 to 48000 at unchanged bits gives kFormatChangedRate alone in both directions.
  const LONG flags = (newRate_ != oldRate_ ? kFormatChangedRate : 0) | (newBits_ != oldBits_ ? kFormatChangedBits : 0);
  document_->OnFormatChanged(rate, bits, flags);
  return result;
}

// The new format as an 18-byte wave format record of which only the rate and the bits count.
void ResampleCommand::WalkFields(RecordFields& fields) {
  // The wave format begins at 258: the rate lies 4 bytes in (262), the bits 14 bytes in (272), and
  // its 18 bytes end at the record size of 276.
  fields.Int(262, newRate_);
  fields.Word(272, newBits_);
}

// ---- refreshpeak ----

namespace {

// One track's data read whole into a new data stream; its files, when one was made.
struct RewrittenTrack {
  std::string data;
  std::string peaks;
};

// Copies one track into a new stream and returns a stream instance for it. The file names go out
// through `files` as soon as they are known, so the caller can delete the files even if a later
// step fails or throws.
HRESULT RewriteTrack(EditDocument* document, LONG index, RewrittenTrack& files, ComPtr<IStreamInstance>& instance) {
  IMultiTrack* multiTrack = document->GetMultiTrack();
  EditHost* host = document->GetHost();
  const DWORD rate = document->GetSampleRate();
  WORD bits = 16;
  multiTrack->GetBitsPerSample(&bits);
  const WORD channels = document->GetTrackChannels(index);
  const int64_t start = document->GetTrackExtent(index, -1);
  const int64_t length = document->GetTrackExtent(index, 0);
  ComPtr<ITrack> track;
  HRESULT result = multiTrack->GetTrack(static_cast<DWORD>(index), track.ReleaseAndGetAddressOf());
  ComPtr<ITrackSampleSource> source;
  if (result >= 0) result = track->GetSampleSource(source.ReleaseAndGetAddressOf(), kRewriteSourceKind);
  ComPtr<IDataStream> stream;
  if (result >= 0) result = VnCreateStreamObject(IID_IDataStream, stream.ReleaseAndGetVoidAddressOf());
  WaveFormat format;
  format.SetDefaultForChannels(rate, bits, channels);
  if (result >= 0) result = stream->Create(&format, 1024);
  if (result < 0) return result;
  char name[MAX_PATH] = {};
  stream->GetFileName(name, MAX_PATH - 1);
  files.data = name;
  stream->GetPeakFileName(name, MAX_PATH - 1);
  files.peaks = name;
  const int64_t end = start + length;
  source->SetLoopRange(&start, &end);
  source->Rewind();
  const DWORD frameBytes = format.BlockAlign();
  // One block holds a second of audio. At 44100 Hz, 16-bit stereo that is 176400 bytes, and with
  // 4-byte frames a full read advances `done` by 44100.
  std::vector<BYTE> block(format.AvgBytesPerSec());
  int64_t done = 0;
  while (result >= 0 && done < length) {
    DWORD got = 0;
    result = source->Read(block.data(), static_cast<DWORD>(block.size()), &got);
    if (result < 0 || got == 0) break;
    result = stream->Write(block.data(), got, nullptr);
    done += got / frameBytes;
    if (host) {
      host->ProgressPosition(done, length);
      if (host->ProgressCancelled()) result = VS_E_CANCELED;
    }
    // A partly filled block is taken as the end of the material, even if `done` is still below
    // `length`.
    if (got < block.size()) break;
  }
  // The stream is closed after an error or a cancel too, and the earlier error wins over the
  // result of Close.
  const HRESULT closed = stream->Close();
  if (result >= 0) result = closed;
  if (result < 0) return result;
  ComPtr<IEnumStreamInstance> list;
  result = VnCreateEnumStreamInstance(list.ReleaseAndGetAddressOf());
  StreamInstanceKey key{};
  // std::string::copy writes no terminator; the zeroed key supplies it, which is why one byte is
  // held back.
  files.data.copy(key.path, MAX_PATH - 1);
  key.channels = channels;
  key.bitsPerSample = bits;
  key.sampleRate = rate;
  if (result >= 0) result = list->AddNew(&key, files.data.c_str(), files.peaks.c_str(), 0);
  if (result >= 0) {
    list->Reset();
    // Any answer but S_OK becomes E_FAIL. S_FALSE is not negative and would otherwise pass as
    // success without an instance.
    result = list->Next(instance.ReleaseAndGetAddressOf(), nullptr) == S_OK ? S_OK : E_FAIL;
  }
  return result;
}

}  // namespace

STDMETHODIMP RefreshPeakCommand::Execute() {
  // Rebuilt from a journal it has no document to read.
  if (!document_ || !document_->GetMultiTrack()) return E_UNEXPECTED;
  Clear();
  EditHost* host = document_->GetHost();
  const LONG count = document_->GetTrackCount();
  const std::string label = host ? host->LoadText(kStringProcessing) : std::string();
  std::vector<RewrittenTrack> made;
  HRESULT result = S_OK;
  for (LONG i = 0; i < count && result >= 0; ++i) {
    // Empty tracks are skipped but still counted: with three tracks and the second empty, the
    // captions read (1/3) and (3/3).
    if (document_->GetTrackExtent(i, 0) <= 0) continue;
    char counter[32];
    std::snprintf(counter, sizeof(counter), "   (%d/%d)", static_cast<int>(i + 1), static_cast<int>(count));
    if (host) host->ProgressOpen((label + counter).c_str());
    RewrittenTrack files;
    ComPtr<IStreamInstance> instance;
    // Catching here lets the loop reach ProgressClose and record the file names, whatever
    // RewriteTrack threw.
    try {
      result = RewriteTrack(document_, i, files, instance);
    } catch (const CVsSSException& e) {
      result = e.Code();
    }
    made.push_back(files);
    if (result >= 0) {
      // The child is queued, not run. All tracks are read before the first is replaced, so a
      // failure on the third leaves the first two as they were.
      const ComPtr<IEditCommand> open = NewCommand<OpenFileCommand>(
          nullptr, document_, i, document_->GetTrackExtent(i, -1), document_->GetTrackExtent(i, 0), instance.Get());
      result = open ? Add(open.Get()) : E_OUTOFMEMORY;
    }
    if (host) host->ProgressClose();
  }
  if (result < 0) {
    // Nothing has run yet: the files made so far are this command's to remove.
    Clear();
    for (const RewrittenTrack& files : made) {
      if (!files.data.empty()) DeleteFileA(files.data.c_str());
      if (!files.peaks.empty()) DeleteFileA(files.peaks.c_str());
    }
    return result;
  }
  result = EditCommandGroup::Execute();
  document_->RefreshViews();
  return result;
}

HRESULT RefreshPeakCommand::LoadRecord(IEditJournal* journal) {
  // Only the header: the children carry the state.
  return EditCommand::LoadRecord(journal);
}

// ---- trim ----

STDMETHODIMP TrimCommand::Execute() {
  EditSelection* selection = document_ ? document_->GetSelection() : nullptr;
  if (!selection) return E_UNEXPECTED;
  Clear();
  selection->GetOrderedSelection(&start_, &end_);
  const LONG count = document_->GetTrackCount();
  for (LONG i = 0; i < count; ++i) {
    if (!selection->IsTrackSelected(i)) continue;
    // A failing track drops the steps of the earlier ones as well, so a trim is never started with
    // part of its plan.
    const HRESULT result = AddTrackSteps(i);
    if (result < 0) {
      Clear();
      return result;
    }
  }
  // The track selection has been turned into steps by now and can be cleared. The sample range is
  // set again afterwards, whether or not the steps succeeded.
  DeselectAllTracks(document_);
  const HRESULT result = EditCommandGroup::Execute();
  SetDocumentSelection(document_, start_, end_);
  return result;
}

// Plans one track. For a track at 1000 to 5000 and a selection of 2000 to 4000, head and tail are
// both true: points go in at 2000 and 3999, the envelope ranges 4000 to 5000 and 1000 to 2000 are
// deleted, and the clip is trimmed to 2000 samples from 2000.
HRESULT TrimCommand::AddTrackSteps(LONG track) {
  const int64_t trackStart = document_->GetTrackExtent(track, -1);
  const int64_t trackEnd = trackStart + document_->GetTrackExtent(track, 0);
  const bool head = start_ > trackStart;
  const bool tail = end_ > trackStart && trackEnd > end_;
  HRESULT result = S_OK;
  // After the first failure, later calls add nothing and the first error is kept.
  auto add = [this, &result](ComPtr<IEditCommand> command) {
    if (result >= 0) result = command ? Add(command.Get()) : E_OUTOFMEMORY;
  };
  // The envelopes keep their values at the new edges.
  for (LONG e = 0; e < kParamCount; ++e) {
    IEnvelope* envelope = document_->GetTrackEnvelope(track, e);
    DWORD points = 0;
    if (!envelope || envelope->GetPointCount(&points) < 0 || points == 0) continue;
    float value = 0;
    // GetValueAt counts from the track start, while the new point takes a document position. The
    // values are read during planning, before any deletion can alter the curve.
    if (head && envelope->GetValueAt(start_ - trackStart, &value) >= 0) {
      add(NewCommand<InsertEnvelopePointCommand>(nullptr, document_, track, e, start_, value));
    }
    // The selection end is exclusive, so the last kept sample is end_ - 1. A point at end_ would
    // fall into the range deleted below.
    if (tail && envelope->GetValueAt(end_ - 1 - trackStart, &value) >= 0) {
      add(NewCommand<InsertEnvelopePointCommand>(nullptr, document_, track, e, end_ - 1, value));
    }
  }
  if (tail) add(NewCommand<DeleteEnvelopeRangeCommand>(nullptr, document_, track, end_, trackEnd - end_));
  if (head) add(NewCommand<DeleteEnvelopeRangeCommand>(nullptr, document_, track, trackStart, start_ - trackStart));
  add(NewCommand<TrimClipCommand>(nullptr, document_, track, start_, std::llabs(end_ - start_)));
  return result;
}

STDMETHODIMP TrimCommand::Redo() {
  return StepAndSelect(document_, start_, end_, [this] { return EditCommandGroup::Redo(); });
}

STDMETHODIMP TrimCommand::Undo() {
  return StepAndSelect(document_, start_, end_, [this] { return EditCommandGroup::Undo(); });
}

STDMETHODIMP TrimCommand::Replay() {
  // The step handed over does nothing and succeeds; this call contributes just the stored range.
  return StepAndSelect(document_, start_, end_, [] { return S_OK; });
}

void TrimCommand::WalkFields(RecordFields& fields) {
  fields.Position(264, start_);
  fields.Position(272, end_);
}
