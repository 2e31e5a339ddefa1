// Small steps the file, track-structure and paste commands share: the selection moves they end
// with, and the length of a stream instance in the engine's samples.
#pragma once

#include <cstdint>

#include "editor/document/edit_host.h"
#include "engine/core/instance_interfaces.h"

inline constexpr HRESULT VS_E_TRACK_OUT_OF_RANGE = static_cast<HRESULT>(0x83E80001u);
inline constexpr HRESULT VS_E_CANCELED = static_cast<HRESULT>(0x83E80005u);

// Bytes the engine keeps one sample of `bits` in: 1 up to 8, 2 up to 16, 4 above (floats).
WORD EngineSampleBytes(WORD bits);
// The instance's data size over channels x the engine's sample bytes; 0 when the block is 0.
// `result` (may be null) gets the data-size query's result; a failed query gives 0.
int64_t InstanceSamples(IStreamInstance* instance, HRESULT* result = nullptr);

// Deselects every track of the document's selection tool.
void DeselectAllTracks(EditDocument* document);
// The selection (start, end) with force 0.
void SetDocumentSelection(EditDocument* document, int64_t start, int64_t end);
// Deselects all, then selects `track`.
void SelectOnlyTrack(EditDocument* document, LONG track);
// 1 when `track` names a track of the document's multitrack.
bool HasTrack(EditDocument* document, LONG track);
