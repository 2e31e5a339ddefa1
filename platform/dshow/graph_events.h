// The graph's event queue: what filters report, waiting for it, the event handle and the notify
// window, and the completion of a run.
#pragma once

#include <condition_variable>
#include <deque>
#include <mutex>
#include <set>

#include "dshow/interfaces.h"

namespace vs::dshow {

class GraphEvents {
 public:
  GraphEvents();
  ~GraphEvents();
  GraphEvents(const GraphEvents&) = delete;
  GraphEvents& operator=(const GraphEvents&) = delete;

  // A new run: `renderers` must each report EC_COMPLETE before the graph does.
  void StartRun(size_t renderers);
  // From a filter. EC_COMPLETE is counted per renderer unless its default handling is off.
  void Notify(LONG code, LONG_PTR param1, LONG_PTR param2);

  HANDLE Handle() const { return handle_; }
  HRESULT Get(LONG* code, LONG_PTR* param1, LONG_PTR* param2, LONG timeoutMs);
  // S_OK with the code that ended the run, E_ABORT on time-out.
  HRESULT WaitForCompletion(LONG timeoutMs, LONG* code);
  HRESULT SetDefaultHandling(LONG code, bool on);
  void SetNotifyWindow(HWND window, UINT message, LONG_PTR instanceData);
  HRESULT SetNotifyFlags(LONG flags);
  LONG NotifyFlags();

 private:
  struct Event {
    LONG code;
    LONG_PTR param1;
    LONG_PTR param2;
  };
  void QueueLocked(const Event& event);

  std::mutex lock_;
  std::condition_variable changed_;
  std::deque<Event> queue_;
  HANDLE handle_;
  HWND window_ = nullptr;
  UINT message_ = 0;
  LONG_PTR instanceData_ = 0;
  LONG flags_ = 0;
  bool completeHandled_ = true;
  size_t renderers_ = 0;
  std::set<LONG_PTR> completed_;
  bool ended_ = false;
  LONG endCode_ = 0;
};

}  // namespace vs::dshow
