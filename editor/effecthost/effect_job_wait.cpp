/*
 * Drives one worker job from the dialog's side: a running preview is settled first, then the job
 * is posted and the calling thread waits until its result can be read.
 */
#include "editor/effecthost/effect_job_wait.h"

#include "editor/effecthost/graph_worker.h"
#include "kernel/time.h"
#include "kernel/waits.h"
#include "ui/window_functions.h"

void StopPreviewAndSettle(GraphWorker& worker) {
  worker.StopGraph(0);
  worker.WaitIdle();
  WaitForSingleObject(worker.ReadyEvent(), 0);
}

HRESULT RunJobAndWait(GraphWorker& worker, LONG job, HWND progress, bool send) {
  worker.PostJob(job, progress);
  worker.ReportProgress(kNoticeOpen, nullptr, 0, 0);
  if (progress) ::SetFocus(progress);
  worker.WaitReady();
  if (!send && worker.Result() >= 0) {
    // The wait ends when the graph is seen running or State() reads 0.
    while (worker.IsStopped() && worker.State() != 0) {
      MSG message;
      while (::PeekMessage(&message, nullptr, 0, 0, PM_REMOVE)) {
        ::TranslateMessage(&message);
        ::DispatchMessage(&message);
      }
      Sleep(1);
    }
  }
  return worker.Result();
}
