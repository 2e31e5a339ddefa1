// The steps the effect dialogs share around a graph worker: taking the document's selection,
// checking that a preview can start, waiting on jobs, and telling a preview's failure.
#pragma once

#include <cstdint>
#include <vector>

#include "kernel/types.h"

class CQnMultiTrackDoc;
class GraphWorker;
struct ITrack;

// The selected tracks (one reference each, which the caller releases) and the range.
HRESULT TakeEffectSelection(CQnMultiTrackDoc* document, std::vector<ITrack*>* tracks, int64_t* start, int64_t* length);
// Shows why a preview can't start (no playback device, or too few samples); false then.
bool CanStartPreview(int64_t length);
// Stops a running preview and takes the ready signal its ending job leaves, so that the next
// job's wait is its own.
void StopPreviewAndSettle(GraphWorker& worker);
// Posts the job with its progress window, opens the progress notice and waits for the ready
// event pumping messages; a preview (`send` false) counts as playing only once its graph runs, so
// that a stop or bypass right after it is never lost. The job's result.
HRESULT RunJobAndWait(GraphWorker& worker, LONG job, HWND progress, bool send);
// After a rendered new window's job: opens the written files as a new document in the document's
// depth, then ends the progress notice and closes the progress dialog. The result.
HRESULT OpenRenderedDocument(GraphWorker& worker, CQnMultiTrackDoc* document);
// After a rendered new window's job failed: ends the progress notice as failed, closes the
// progress dialog and removes the files the writer made.
void AbandonRenderedDocument(GraphWorker& worker);
// The text of a preview's failure (message 1324) in a message box.
void ShowPreviewFailure(HRESULT code);
