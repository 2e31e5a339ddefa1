// The waits the effect dialogs share around a graph worker's jobs.
#pragma once

#include "kernel/types.h"

class GraphWorker;

// Stops a running preview and takes the ready signal its ending job leaves, so that the next
// job's wait is its own.
void StopPreviewAndSettle(GraphWorker& worker);
// Posts the job with its progress window, opens the progress notice and waits for the ready
// event pumping messages; a preview (`send` false) counts as playing only once its graph runs, so
// that a stop or bypass right after it is never lost. The job's result.
HRESULT RunJobAndWait(GraphWorker& worker, LONG job, HWND progress, bool send);
