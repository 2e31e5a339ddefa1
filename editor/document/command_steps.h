// Small steps the file, track-structure and paste commands share: the selection moves they end
// with, and the length of a stream instance in the engine's samples.
#pragma once

#include <cstdint>
#include <new>
#include <utility>
#include <vector>

#include "com/com_ptr.h"

#include "editor/document/edit_host.h"
#include "editor/document/edit_interfaces.h"
#include "engine/core/instance_interfaces.h"
#include "kernel/byte_reader.h"

// A track index that names no track.
inline constexpr HRESULT kNoSuchTrack = static_cast<HRESULT>(0x83E80001u);

// Bytes the engine keeps one sample of `bits` in: 1 up to 8, 2 up to 16, 4 above (floats).
WORD EngineSampleBytes(WORD bits);
// The instance's data size over channels x the engine's sample bytes; 0 when the block is 0.
// `result` (may be null) gets the data-size query's result; a failed query gives 0.
int64_t InstanceSamples(IStreamInstance* instance, HRESULT* result = nullptr);

// The thread's last system error as a result code; E_FAIL when there is none.
HRESULT LastWindowsError();

// The range source kind of the commands that rewrite a track's data: playback (1) and the offline
// graph's readers (0, 2) may be reading meanwhile, and a kind is also a reader option (0 to 3).
inline constexpr LONG kRewriteSourceKind = 3;

// A new command of class T with the only reference; null when it cannot be had.
template <typename T, typename... Args>
vs::com::ComPtr<IEditCommand> NewCommand(Args&&... args) {
  vs::com::ComPtr<IEditCommand> command;
  command.Attach(new (std::nothrow) T(std::forward<Args>(args)...));
  return command;
}

class EditCommandGroup;
// Executes `command` and adds it to `group` once it succeeded; E_OUTOFMEMORY for a null command.
HRESULT RunChild(EditCommandGroup* group, IEditCommand* command);

// Deselects every track of the document's selection tool.
void DeselectAllTracks(EditDocument* document);
// The selection (start, end) with force 0.
void SetDocumentSelection(EditDocument* document, int64_t start, int64_t end);
// Deselects every track, runs `step` and sets the selection (start, end): the Redo and Undo of the
// groups that end with a selection.
template <typename Step>
HRESULT StepAndSelect(EditDocument* document, int64_t start, int64_t end, Step step) {
  DeselectAllTracks(document);
  const HRESULT result = step();
  SetDocumentSelection(document, start, end);
  return result;
}
// Deselects all, then selects `track`.
void SelectOnlyTrack(EditDocument* document, LONG track);
// 1 when `track` names a track of the document's multitrack.
bool HasTrack(EditDocument* document, LONG track);
