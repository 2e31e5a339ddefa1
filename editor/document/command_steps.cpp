/*
 * Gives the edit commands shared helpers for stream lengths, system errors, running child commands
 * and moving the track selection. The selection helpers do nothing when there is no document or it
 * has no selection.
 */
#include "editor/document/command_steps.h"

#include "common/stream/stream_exception.h"
#include "editor/document/edit_command_group.h"
#include "editor/document/journal_chunks.h"
#include "engine/core/track_interfaces.h"
#include "kernel/errors.h"

WORD EngineSampleBytes(WORD bits) {
  if (bits <= 8) return 1;
  if (bits <= 16) return 2;
  return 4;
}

int64_t InstanceSamples(IStreamInstance* instance, HRESULT* result) {
  if (result) *result = E_POINTER;
  if (!instance) return 0;
  StreamInstanceKey key{};
  int64_t size = 0;
  HRESULT got = instance->GetKey(&key);
  if (got >= 0) got = instance->GetDataSize(&size);
  if (result) *result = got;
  if (got < 0) return 0;
  // The block uses the engine's sample size: stereo at 24 bits takes 2 x 4 = 8 bytes, so 8000
  // bytes are 1000 samples. A partial block at the end is not counted.
  const int64_t block = static_cast<int64_t>(key.channels) * EngineSampleBytes(key.bitsPerSample);
  return block > 0 && size > 0 ? size / block : 0;
}

HRESULT LastWindowsError() {
  const DWORD error = GetLastError();
  // HRESULT_FROM_WIN32(0) is S_OK, so without E_FAIL a failure that set no error would read as
  // success.
  return error ? HRESULT_FROM_WIN32(error) : E_FAIL;
}

HRESULT RunChild(EditCommandGroup* group, IEditCommand* command) {
  if (!command) return E_OUTOFMEMORY;
  const HRESULT result = command->Execute();
  // A failed command stays out of the group, whose later steps then do not include it.
  if (result < 0) return result;
  return group->Add(command);
}

void DeselectAllTracks(EditDocument* document) {
  if (EditSelection* selection = document ? document->GetSelection() : nullptr) selection->SelectTrack(-1, 0);
}

void SetDocumentSelection(EditDocument* document, int64_t start, int64_t end) {
  if (EditSelection* selection = document ? document->GetSelection() : nullptr) selection->SetSelection(start, end, 0);
}

void SelectOnlyTrack(EditDocument* document, LONG track) {
  EditSelection* selection = document ? document->GetSelection() : nullptr;
  if (!selection) return;
  selection->SelectTrack(-1, 0);
  selection->SelectTrack(track, 1);
}

bool HasTrack(EditDocument* document, LONG track) {
  IMultiTrack* multiTrack = document ? document->GetMultiTrack() : nullptr;
  LONG count = 0;
  // The order matters: `count` is compared only after GetTrackCount succeeded. With 3 tracks, 0 to
  // 2 pass.
  return multiTrack && track >= 0 && multiTrack->GetTrackCount(&count) >= 0 && track < count;
}
