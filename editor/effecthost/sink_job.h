// A graph worker whose chain is one of the program's sink filters, playing the mix of all tracks
// over the whole song through it (job 4): the silence search and the split into files.
#pragma once

#include <memory>

#include "com/com_ptr.h"
#include "dshow/interfaces.h"
#include "editor/effecthost/graph_worker.h"

class SinkJob {
 public:
  SinkJob() = default;
  ~SinkJob();
  SinkJob(const SinkJob&) = delete;
  SinkJob& operator=(const SinkJob&) = delete;

  // Creates and starts the worker (no owner); the start's failure, or E_OUTOFMEMORY.
  HRESULT StartWorker();
  // The filter from the program folder's module, kept with its module handle.
  HRESULT CreateFilter(const char* dll, const CLSID& clsid);
  // Appends the filter as the chain's own sink and gives the worker the multitrack.
  HRESULT AddFilter(IMultiTrack* multitrack);
  // Runs job 4 reporting to `progress` and waits, pumping messages; notices 4 (100 %) or 6 follow.
  HRESULT Run(HWND progress);
  // Stops, disconnects and empties the chain, ends the worker and lets go of the filter.
  void TearDown();

  GraphWorker* Worker() const { return worker_.get(); }
  IBaseFilter* Filter() const { return filter_.Get(); }
  HMODULE Module() const { return module_; }

 private:
  std::unique_ptr<GraphWorker> worker_;
  vs::com::ComPtr<IBaseFilter> filter_;
  HMODULE module_ = nullptr;
};
