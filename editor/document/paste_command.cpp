/*
 * Pastes copied clips by planning first and acting afterwards. PasteBlock resolves the clipboard
 * block, queues child commands for each item (envelope, markers, a new track where needed,
 * properties, clip) and runs them as one group after its checks, so a refusal there leaves the
 * document as it was. The range and the pasted length outlive the call, because Redo, Undo and
 * Replay set the selection from them.
 */
#include "editor/document/paste_command.h"

#include <algorithm>
#include <new>
#include <vector>

#include "common/format/audio_format.h"
#include "editor/document/clip_commands.h"
#include "editor/document/command_clipboard.h"
#include "editor/document/command_steps.h"
#include "editor/document/delete_drop_commands.h"
#include "editor/document/envelope_commands.h"
#include "editor/document/marker_commands.h"
#include "editor/document/property_commands.h"
#include "editor/document/track_commands.h"
#include "ui/clipboard.h"

using vs::com::ComPtr;

std::string PasteCommand::typeName;

namespace {

constexpr LONG kCuePoint = 1;
constexpr LONG kSection = 2;
constexpr int kAnswerYes = 6;                 // IDYES
constexpr UINT kQuestionYesNo = 0x20 | 0x4;  // MB_ICONQUESTION | MB_YESNO

// `samples` at `from`'s rate in samples at `to`'s, through time as the selection's length goes.
int64_t ToRate(int64_t samples, DWORD from, DWORD to) {
  // Equal rates skip the trip through time and any rounding in it. Otherwise 44100 samples at
  // 44100 are one second, and so 48000 at 48000.
  if (from == to) return samples;
  return AudioFormat(to, 16, 1).TimeToSamples(AudioFormat(from, 16, 1).SamplesToTime(samples));
}

}  // namespace

STDMETHODIMP PasteCommand::Execute() {
  if (!document_) return E_UNEXPECTED;
  const UINT format = GetCopyClipboardFormat();
  if (!IsClipboardFormatAvailable(format)) return E_FAIL;
  EditHost* host = document_->GetHost();
  if (!OpenClipboard(host ? host->GetMainWindow() : nullptr)) return LastWindowsError();
  HRESULT result = E_FAIL;
  if (HANDLE data = GetClipboardData(format)) {
    // The block may be read only until GlobalUnlock, so the whole paste runs in between. If the
    // data or the lock is missing, E_FAIL stands and the clipboard is still closed.
    if (const auto* block = static_cast<const BYTE*>(GlobalLock(data))) {
      result = PasteBlock(block, GlobalSize(data));
      GlobalUnlock(data);
    }
  }
  CloseClipboard();
  return result;
}

HRESULT PasteCommand::PasteBlock(const BYTE* block, size_t size) {
  // The block names entries of this process's list; a stale or malformed one reads no item.
  std::vector<CopiedClip> items;
  HRESULT result = CommandClipboard::Resolve(block, size, &items);
  if (result < 0) return result;
  EditSelection* selection = document_->GetSelection();
  EditMarkers* markers = document_->GetMarkers();
  if (!selection) return E_UNEXPECTED;
  Clear();
  selection->GetOrderedSelection(&start_, &end_);
  const int64_t selected = end_ - start_;
  const LONG trackCount = document_->GetTrackCount();
  LONG target = 0;
  while (target < trackCount && !selection->IsTrackSelected(target)) ++target;
  if (target >= trackCount) target = 0;
  const DWORD documentRate = document_->GetSampleRate();
  pasted_ = 0;
  ClipFormat first{};
  // Items go to neighbouring tracks, selected or not: with four tracks and target 2, three items
  // land on 2, 3 and a new track 4.
  for (size_t i = 0; i < items.size(); ++i, ++target) {
    ComPtr<IClip> copy;
    result = items[i].clip->CopyRange(copy.ReleaseAndGetAddressOf(), 0, -1);
    int64_t length = 0;
    ClipFormat itemFormat{};
    if (result >= 0) result = copy->GetLength(&length);
    if (result >= 0) result = copy->GetFormat(&itemFormat);
    if (result < 0) return result;
    if (i == 0) first = itemFormat;
    pasted_ = std::max(pasted_, length);
    if (!document_->GetSurroundFlag() && itemFormat.channels > 2) return VS_E_TOO_MANY_TRACK_CHANNELS;
    // Shifts are in the document's samples, as the inserted clip will be.
    const int64_t shift = ToRate(length, itemFormat.sampleRate, documentRate);
    bool takeProperties = true;
    ComPtr<IEditCommand> child;
    if (target < trackCount) {
      // A track with an extent above 0 must have at least as many channels as the item; an empty
      // one is not held to that.
      if (document_->GetTrackExtent(target, 0) > 0 && document_->GetTrackChannels(target) < itemFormat.channels) {
        return VS_E_TOO_MANY_TRACK_CHANNELS;
      }
      int64_t trackStart = 0, trackEnd = 0;
      takeProperties = document_->GetTrackSpan(target, &trackStart, &trackEnd) == 0;
      // When the paste lies before the track's start, the envelope grows from that start by the
      // gap as well: with a start of 1000, a paste at 400 and a shift of 500, 1100 are inserted at
      // 1000.
      const int64_t at = start_ >= trackStart ? start_ : trackStart;
      child.Attach(new (std::nothrow) InsertEnvelopeRangeCommand(
          nullptr, document_, target, at, start_ >= trackStart ? shift : shift + trackStart - start_));
      if (!child || (result = Add(child.Get())) < 0) return E_OUTOFMEMORY;
      if (selected != 0) {
        child.Attach(new (std::nothrow) DeleteEnvelopeRangeCommand(nullptr, document_, target, at, selected));
        if (!child || (result = Add(child.Get())) < 0) return E_OUTOFMEMORY;
      }
      std::vector<MarkerRecord> found;
      // The end of -1 sets no upper limit. All-tracks markers are not found by a search on one
      // track, so they stay where they are.
      if (markers) markers->FindOverlapping(target, &found, start_, -1, -1);
      for (MarkerRecord marker : found) {
        const LONG type = marker.type & 0xFF;
        if ((type != kCuePoint && type != kSection) || marker.start <= end_ || marker.end <= end_) continue;
        // The net change in length: 500 samples pasted over a selection of 200 move a cue from
        // 1000 to 1300.
        marker.start += shift - selected;
        marker.end += shift - selected;
        child.Attach(new (std::nothrow) ModMarkCommand(nullptr, markers, marker));
        if (!child || (result = Add(child.Get())) < 0) return E_OUTOFMEMORY;
      }
    } else {
      // trackCount dates from before the children run, so each item past it brings its own track,
      // which then takes the copied properties.
      child.Attach(new (std::nothrow) InsertTrackCommand(nullptr, document_, itemFormat.channels, -1));
      if (!child || (result = Add(child.Get())) < 0) return E_OUTOFMEMORY;
    }
    if (takeProperties) {
      ComPtr<TrackPropertyCommand> properties;
      properties.Attach(new (std::nothrow) TrackPropertyCommand(document_));
      if (!properties) return E_OUTOFMEMORY;
      result = properties->SetFromTrack(target, items[i].track.Get());
      if (result >= 0) result = Add(properties.Get());
      if (result < 0) return result;
    }
    child.Attach(new (std::nothrow) InsertClipCommand(nullptr, document_, target, start_, selected, copy.Get()));
    if (!child || (result = Add(child.Get())) < 0) return E_OUTOFMEMORY;
  }
  // Only the first item's format is compared. The question comes before the group runs, so an
  // answer other than yes changes nothing in the document.
  if (first.sampleRate != documentRate || first.bitsPerSample != document_->GetBitsPerSample()) {
    EditHost* host = document_->GetHost();
    if (!host || host->MessageBoxById(kStringConvertQuestion, kQuestionYesNo) != kAnswerYes) return VS_E_CANCELED;
  }
  DeselectAllTracks(document_);
  // Until here the longest item's length in its own samples, from now on in the document's: 88200
  // at 44100 becomes 96000 at 48000.
  pasted_ = ToRate(pasted_, first.sampleRate, documentRate);
  result = EditCommandGroup::Execute();
  if (result < 0) return result;
  SetDocumentSelection(document_, start_, start_ + pasted_);
  return result;
}

STDMETHODIMP PasteCommand::Redo() {
  DeselectAllTracks(document_);
  const HRESULT result = EditCommandGroup::Redo();
  if (result >= 0) SetDocumentSelection(document_, start_, start_ + pasted_);
  return result;
}

STDMETHODIMP PasteCommand::Undo() {
  DeselectAllTracks(document_);
  const HRESULT result = EditCommandGroup::Undo();
  // The range selected before the paste returns, not the pasted one.
  if (result >= 0) SetDocumentSelection(document_, start_, end_);
  return result;
}

STDMETHODIMP PasteCommand::Replay() {
  // The children replay themselves; the selection ends where Execute left it.
  DeselectAllTracks(document_);
  SetDocumentSelection(document_, start_, start_ + pasted_);
  return S_OK;
}

void PasteCommand::WalkFields(RecordFields& fields) {
  // Replay does not run PasteBlock, so it can set the selection only from these stored values.
  fields.Position(264, start_);
  fields.Position(272, end_);
  fields.Position(280, pasted_);
}
