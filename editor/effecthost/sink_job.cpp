/*
 * Plays a multitrack through one filter on a graph worker. The calls build on each other:
 * StartWorker, CreateFilter, AddFilter, Run, then TearDown, which the destructor also calls.
 */
#include "editor/effecthost/sink_job.h"

#include <new>

#include "editor/kit/program_dll.h"

SinkJob::~SinkJob() { TearDown(); }

HRESULT SinkJob::StartWorker() {
  worker_.reset(new (std::nothrow) GraphWorker(nullptr));
  if (!worker_) return E_OUTOFMEMORY;
  const HRESULT result = worker_->Start();
  // A worker that failed to start is dropped, so the null checks in the other methods catch it.
  if (result < 0) worker_.reset();
  return result;
}

HRESULT SinkJob::CreateFilter(const char* dll, const CLSID& clsid) {
  return CreateProgramDllObject(dll, clsid, IID_IBaseFilter, filter_.ReleaseAndGetVoidAddressOf(), &module_);
}

HRESULT SinkJob::AddFilter(IMultiTrack* multitrack) {
  if (!worker_ || !filter_) return E_POINTER;
  HRESULT result = worker_->AddEffectFilter(filter_.Get(), 1);
  if (result >= 0) result = worker_->SetMultiTrack(multitrack);
  return result;
}

HRESULT SinkJob::Run(HWND progress) {
  if (!worker_) return E_POINTER;
  worker_->PostRunToSink(progress);
  worker_->ReportProgress(kNoticeOpen, WorkerText(kStringProcessingText).c_str(), 0, 0);
  worker_->WaitReady();
  // The run is only posted above; its result counts once WaitReady has returned.
  const HRESULT result = worker_->Result();
  if (result < 0) worker_->ReportProgress(kNoticeFailed, nullptr, 0, 0);
  else worker_->ReportProgress(kNoticeFinished, nullptr, 100, 0);
  return result;
}

void SinkJob::TearDown() {
  // The graph stops before its chain is taken apart, and the filter goes last. A second call finds
  // no worker and does no harm.
  if (worker_) {
    worker_->StopGraph(0);
    worker_->DisconnectChain();
    worker_->ClearChain();
    worker_->Stop();
    worker_.reset();
  }
  filter_.Reset();
}
