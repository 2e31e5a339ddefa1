/*
 * Deletes the selected range from the selected tracks, or drops it from one document into another,
 * as groups of smaller commands. Each Execute reads the selection into range_, adds children for
 * clips, envelopes and markers track by track, and only then lets Step run them. Redo and Undo go
 * through the same Step, which clears the track selection first and sets the resulting range last.
 * Both need range_ or position_ from Execute or from the record.
 */
#include "editor/document/delete_drop_commands.h"

#include <algorithm>
#include <vector>

#include "com/com_ptr.h"
#include "common/format/audio_format.h"
#include "editor/document/clip_commands.h"
#include "editor/document/envelope_commands.h"
#include "editor/document/marker_commands.h"
#include "editor/document/property_commands.h"
#include "editor/document/track_commands.h"

using vs::com::ComPtr;

std::string DeleteCommand::typeName;
std::string DropCommand::typeName;

namespace {

constexpr LONG kCuePoint = 1;
constexpr LONG kSection = 2;
constexpr LONG kLoop = 4;
constexpr int kAnswerYes = 6;  // IDYES
constexpr UINT kQuestionYesNo = 0x20 | 0x4;  // MB_ICONQUESTION | MB_YESNO

template <typename T, typename... Args>
HRESULT AddNew(EditCommandGroup* group, Args&&... args) {
  // Attach takes over the first reference without adding one, and the local pointer releases it on
  // return, also when Add fails.
  ComPtr<IEditCommand> command;
  command.Attach(new T(std::forward<Args>(args)...));
  return group->Add(command.Get());
}

// Where a section or loop [a, b] goes when [s, e] is deleted: false when it goes with the range.
bool KeepWithMaterial(MarkerRecord& marker, int64_t s, int64_t e) {
  const int64_t length = e - s;
  int64_t& a = marker.start;
  int64_t& b = marker.end;
  // With [100, 200] deleted, [120, 180] goes, [50, 150] becomes [50, 100], [50, 300] becomes [50,
  // 200], [150, 300] becomes [100, 200] and [250, 300] becomes [150, 200]. A marker equal to the
  // range goes too.
  if (a >= s && b <= e) return false;
  if (a < s && b <= e) {
    b = s;
  } else if (a < s) {
    b -= length;
  } else if (a <= e) {
    a = s;
    b -= length;
  } else {
    a -= length;
    b -= length;
  }
  return true;
}

}  // namespace

HRESULT RangeGroupCommand::Step(EditDocument* document, GroupStep step, int64_t start, int64_t end) {
  EditSelection* selection = document ? document->GetSelection() : nullptr;
  if (selection) selection->SelectTrack(-1, 0);
  HRESULT result = S_OK;
  // The calls name EditCommandGroup because a virtual call would reach the derived Execute, Redo
  // or Undo, which call Step again without end. kNone runs no child and leaves only the selection
  // work.
  switch (step) {
    case GroupStep::kExecute: result = EditCommandGroup::Execute(); break;
    case GroupStep::kRedo: result = EditCommandGroup::Redo(); break;
    case GroupStep::kUndo: result = EditCommandGroup::Undo(); break;
    case GroupStep::kNone: break;
  }
  // After a failure the tracks stay deselected and the range selection is not set.
  if (result < 0) return result;
  if (selection) selection->SetSelection(start, end, 0);
  return S_OK;
}

// ---- delete ----

void DeleteCommand::AddMarkerChildren(LONG track) {
  EditMarkers* markers = document_->GetMarkers();
  if (!markers) return;
  std::vector<MarkerRecord> found;
  markers->FindOverlapping(track, &found, range_.start, -1, -1);
  const int64_t length = range_.Length();
  // Each marker is a copy, so moving its positions here changes nothing in the document; the
  // ModMarkCommand carries them.
  for (MarkerRecord marker : found) {
    const LONG type = marker.type & 0xFF;
    bool keep = false;
    if (type == kCuePoint) {
      // A cue point is kept only when it lies wholly behind the range; one exactly at the range's
      // end is deleted. The shifted positions matter only when it is kept.
      keep = !(marker.start <= range_.end || marker.end <= range_.end);
      marker.start -= length;
      marker.end -= length;
    } else if (type == kSection || type == kLoop) {
      keep = KeepWithMaterial(marker, range_.start, range_.end);
    } else {
      continue;
    }
    // A marker command that cannot be added leaves its marker as it is.
    if (keep) {
      AddNew<ModMarkCommand>(this, nullptr, markers, marker);
    } else {
      AddNew<DelMarkCommand>(this, nullptr, markers, marker.id);
    }
  }
}

STDMETHODIMP DeleteCommand::Execute() {
  EditSelection* selection = document_ ? document_->GetSelection() : nullptr;
  if (!selection) return E_POINTER;
  selection->GetOrderedSelection(&range_.start, &range_.end);
  const int64_t length = range_.Length();
  const LONG count = document_->GetTrackCount();
  // Starting from count > 0 keeps a document without tracks from counting as fully selected.
  bool every = count > 0;
  for (LONG i = 0; i < count; ++i) {
    if (!selection->IsTrackSelected(i)) {
      every = false;
      continue;
    }
    HRESULT result = AddNew<DeleteClipCommand>(this, nullptr, document_, i, range_.start, length);
    if (result >= 0) result = AddNew<DeleteEnvelopeRangeCommand>(this, nullptr, document_, i, range_.start, length);
    if (result < 0) return result;
    AddMarkerChildren(i);
  }
  // Markers of all tracks move with the material only when every track loses it.
  if (every) AddMarkerChildren(-1);
  return Step(document_, GroupStep::kExecute, range_.start, range_.start);
}

STDMETHODIMP DeleteCommand::Redo() { return Step(document_, GroupStep::kRedo, range_.start, range_.start); }

// Undo selects the whole restored range, while Execute and Redo leave an empty selection at its
// start.
STDMETHODIMP DeleteCommand::Undo() { return Step(document_, GroupStep::kUndo, range_.start, range_.end); }

// Runs no child and sets only the selection, unlike DropCommand, whose Replay is its Redo.
STDMETHODIMP DeleteCommand::Replay() { return Step(document_, GroupStep::kNone, range_.start, range_.start); }

void DeleteCommand::WalkFields(RecordFields& fields) { fields.Range(264, range_); }

// ---- drop ----

STDMETHODIMP DropCommand::Execute() {
  EditSelection* selection = source_ ? source_->GetSelection() : nullptr;
  if (!selection || !target_ || !source_->GetMultiTrack() || !target_->GetMultiTrack()) return E_POINTER;
  selection->GetOrderedSelection(&range_.start, &range_.end);
  // Envelopes and markers make room for what insertclip inserts: the length in the target's rate.
  int64_t length = range_.Length();
  const DWORD sourceRate = source_->GetSampleRate(), targetRate = target_->GetSampleRate();
  if (sourceRate != targetRate && sourceRate && targetRate) {
    // Going through time converts the length: 48000 samples at 48000 Hz last one second and become
    // 44100 at 44100 Hz.
    length = AudioFormat(targetRate, 16, 1).TimeToSamples(AudioFormat(sourceRate, 16, 1).SamplesToTime(length));
  }
  EditMarkers* markers = target_->GetMarkers();
  LONG targetCount = target_->GetTrackCount();
  const LONG sourceCount = source_->GetTrackCount();
  LONG j = firstTrack_;
  bool started = false;
  for (LONG i = 0; i < sourceCount; ++i) {
    // Unselected source tracks after the first selected one also advance the target, which keeps
    // the gaps: with tracks 1 and 3 selected and firstTrack_ 2, the targets are 2 and 4.
    if (started) ++j;
    if (!selection->IsTrackSelected(i)) continue;
    started = true;
    ComPtr<ITrack> track;
    HRESULT result = GetDocumentTrack(source_, i, track.ReleaseAndGetAddressOf());
    if (result < 0) return result;
    const WORD channels = source_->GetTrackChannels(i);
    if (!target_->GetSurroundFlag() && channels > 2) return VS_E_TOO_MANY_TRACK_CHANNELS;
    bool takeProperties = true;
    if (j < targetCount) {
      int64_t start = 0, end = 0;
      const bool holdsData = target_->GetTrackSpan(j, &start, &end) > 0;
      if (holdsData && target_->GetTrackChannels(j) < channels) return VS_E_TOO_MANY_TRACK_CHANNELS;
      // A target track that already holds data keeps its own properties; an empty or new one takes
      // those of the source track.
      if (holdsData) takeProperties = false;
      result = position_ >= start
                   ? AddNew<InsertEnvelopeRangeCommand>(this, nullptr, target_, j, position_, length)
                   : AddNew<InsertEnvelopeRangeCommand>(this, nullptr, target_, j, start, length + (start - position_));
      if (result < 0) return result;
      if (markers) {
        std::vector<MarkerRecord> found;
        markers->FindOverlapping(j, &found, position_, -1, -1);
        for (MarkerRecord marker : found) {
          const LONG type = marker.type & 0xFF;
          // A marker that starts exactly at the drop position stays where it is.
          if ((type != kCuePoint && type != kSection) || marker.start <= position_) continue;
          marker.start += length;
          marker.end += length;
          AddNew<ModMarkCommand>(this, nullptr, markers, marker);
        }
      }
    } else {
      result = AddNew<InsertTrackCommand>(this, nullptr, target_, channels, -1);
      if (result < 0) return result;
      // The new track goes to the end, so a target beyond the end falls back to the next free
      // index: with 3 tracks, 4 becomes 3. Raising the count makes the next source track see it.
      j = targetCount++;
    }
    int64_t dataStart = 0, dataLength = 0;
    if ((result = track->GetStart(&dataStart)) < 0 || (result = track->GetLength(&dataLength)) < 0) return result;
    int64_t copyEnd = range_.end;
    // Where the range overlaps the data, the copy stops at the data's end: for range 100 to 500
    // and data 0 to 300 it takes 200 samples from 100.
    if (dataStart < range_.end && dataStart + dataLength > range_.start) copyEnd = std::min(range_.end, dataStart + dataLength);
    ComPtr<IClip> clip;
    result = track->CopyRange(clip.ReleaseAndGetAddressOf(), range_.start, copyEnd - range_.start);
    if (result < 0) return result;
    if (takeProperties) {
      ComPtr<IEditCommand> properties;
      properties.Attach(new TrackPropertyCommand(target_));
      result = static_cast<TrackPropertyCommand*>(properties.Get())->SetFromTrack(j, track.Get());
      if (result >= 0) result = Add(properties.Get());
      if (result < 0) return result;
    }
    result = AddNew<InsertClipCommand>(this, nullptr, target_, j, position_, 0, clip.Get());
    if (result < 0) return result;
  }
  // The question comes before Step, so a refusal returns while the added children have not been
  // run.
  if (source_->GetBitsPerSample() != target_->GetBitsPerSample() || sourceRate != targetRate) {
    EditHost* host = target_->GetHost();
    if (!host || host->MessageBoxById(kStringConvertQuestion, kQuestionYesNo) != kAnswerYes) return VS_E_CANCELED;
  }
  return Step(target_, GroupStep::kExecute, position_, position_);
}

STDMETHODIMP DropCommand::Redo() { return Step(target_, GroupStep::kRedo, position_, position_); }

STDMETHODIMP DropCommand::Undo() { return Step(target_, GroupStep::kUndo, position_, position_); }

void DropCommand::WalkFields(RecordFields& fields) {
  // The range fills bytes 264 to 279 and the position the last 8 of the 288. The source document
  // and first track are not recorded, so a rebuilt drop relies on its children.
  fields.Range(264, range_);
  fields.Position(280, position_);
}
