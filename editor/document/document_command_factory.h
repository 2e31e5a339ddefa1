// The edit commands and project files the multitrack document builds, made by their classes'
// constructors; each hands out the only reference.
#pragma once

#include <cstdint>

#include "editor/document/edit_host.h"
#include "editor/document/edit_interfaces.h"

struct IEnumStreamInstance;
struct IStreamInstance;

namespace doccmd {

HRESULT Transaction(const char* caption, IEditCommand** out);
// Appends `child` to a group (the transaction).
HRESULT Add(IEditCommand* group, IEditCommand* child);
HRESULT ImportFile(EditDocument* document, IEnumStreamInstance* instances, IEditCommand** out);
HRESULT Paste(const char* caption, EditDocument* document, IEditCommand** out);
HRESULT Trim(const char* caption, EditDocument* document, IEditCommand** out);
HRESULT MoveTrack(const char* caption, EditDocument* document, LONG source, LONG target, IEditCommand** out);
HRESULT CopyTrack(const char* caption, EditDocument* document, LONG source, LONG target, IEditCommand** out);
HRESULT DeleteTrack(EditDocument* document, LONG track, IEditCommand** out);
HRESULT SplitTrack(EditDocument* document, LONG track, IEditCommand** out);
HRESULT Resample(EditDocument* document, WORD bits, DWORD rate, IEditCommand** out);
HRESULT RefreshPeak(EditDocument* document, IEditCommand** out);
// The steps of a bounce, a mixdown into a new document, a sample type conversion and an envelope
// apply; each runs inside a transaction (or is performed itself, effectfile) under its caption.
HRESULT InsertTrack(EditDocument* document, WORD channels, LONG index, IEditCommand** out);
HRESULT OpenFile(EditDocument* document, LONG track, IStreamInstance* instance, IEditCommand** out);
// An openfile that places the instance at `start` of the track, and an addmark there.
HRESULT OpenFileAt(EditDocument* document, LONG track, int64_t start, IStreamInstance* instance, IEditCommand** out);
HRESULT AddMark(EditMarkers* markers, LONG track, int64_t start, int64_t length, IEditCommand** out);
HRESULT ModMark(EditMarkers* markers, const MarkerRecord& record, IEditCommand** out);
HRESULT OffsetTrack(EditDocument* document, LONG track, int64_t start, IEditCommand** out);
HRESULT CreateClip(EditDocument* document, LONG track, int64_t start, int64_t length, IStreamInstance* instance,
                   IEditCommand** out);
HRESULT InsertFile(EditDocument* document, IEnumStreamInstance* instances, IEditCommand** out);
HRESULT EffectFile(const char* caption, EditDocument* document, IEnumStreamInstance* results, IEditCommand** out);

// Project files: the generation of the file (1, 2 or 4; other values none), the load of one into
// the document (the command holding the loaded tracks) and the save of the document in one.
LONG ProjectGeneration(const char* path);
// Non-zero on success; the reader reports its own failures.
LONG LoadProject(LONG kind, EditDocument* document, const char* path, IEditCommand** out);
// 1 on success; `ownFile` tells the writer that the file becomes the document's (it marks the
// save in the journal).
LONG SaveProject(LONG kind, EditDocument* document, const char* path, bool ownFile);

}  // namespace doccmd
