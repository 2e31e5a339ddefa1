// The thread every effect-host worker runs on: it builds the worker's graph, then waits for
// commands posted from the UI thread and runs them one at a time until it is told to end. Also
// the graph run that the workers' jobs share.
#pragma once

#include <functional>
#include <initializer_list>
#include <mutex>

#include "dshow/interfaces.h"
#include "editor/document/worker_support.h"

class WorkerThread {
 public:
  WorkerThread(const WorkerThread&) = delete;
  WorkerThread& operator=(const WorkerThread&) = delete;

  // Signalled when the graph is built and by the jobs (each job says when).
  HANDLE ReadyEvent() const { return ready_.Get(); }
  // Waits for the ready event while dispatching this thread's messages.
  void WaitReady();
  // 0 while the thread waits for a command, 2 while one runs.
  LONG State();

 protected:
  WorkerThread() = default;
  // The derived worker ends the thread in its own destructor: the thread calls its overrides.
  virtual ~WorkerThread() = default;

  // Starts the thread and waits until it has built its graph (answering what it sends meanwhile):
  // the build's failure, or E_FAIL when the thread can't be made. S_OK when it already runs.
  HRESULT StartThread();
  // Tells the thread to end and waits for it while answering the messages it sends.
  void StopThread();
  bool ThreadRunning() const { return static_cast<bool>(thread_); }
  // Hands the thread a command and the window its progress notices go to.
  void PostCommand(LONG code, HWND progress);
  HWND ProgressWindow() const { return progress_; }
  void SetReadyEvent();
  std::recursive_mutex& Lock() { return lock_; }

  // On the worker thread.
  virtual HRESULT BuildGraph() = 0;
  virtual void RunCommand(LONG code) = 0;

 private:
  static DWORD WINAPI ThreadEntry(void* self);
  DWORD ThreadProc();

  std::recursive_mutex lock_;
  LONG command_ = 0;
  LONG state_ = 0;
  HWND progress_ = nullptr;
  HRESULT buildResult_ = S_OK;
  ScopedHandle commandEvent_;
  ScopedHandle ready_;
  ScopedHandle thread_;
};

// How a graph run ended.
enum class GraphRunEnd { kComplete, kError, kAbort };

// Runs the graph until it completes, fails or stops, or `poll` asks to cancel. Every 500 ms
// without an event `poll` gets the percentage of the sink's position (the graph's when there is
// no sink) and answers true to cancel; `finish` is called once the loop ends, before the graph
// is stopped (a completed graph stops when ready). Then waits until `stopping` are all stopped and
// drains the graph's events. S_OK on completion, the failure of an error abort, else
// VS_E_EFFECT_CANCELLED; a graph that would not start gives its failure without any call.
HRESULT RunGraphToEnd(IGraphBuilder* graph, IBaseFilter* sink, const std::function<bool(int32_t percent)>& poll,
                      const std::function<void(GraphRunEnd end, IMediaSeeking* seeking, int32_t lastPercent)>& finish,
                      std::initializer_list<IBaseFilter*> stopping);

// Waits until each filter reports stopped (or fails to answer).
void WaitFiltersStopped(std::initializer_list<IBaseFilter*> filters);

// Stops the graph (when ready, or at once) and dispatches this thread's messages until `stopped`.
void StopGraphPumping(IGraphBuilder* graph, LONG whenReady, const std::function<bool()>& stopped);
// Dispatches this thread's messages until `stopped`.
void PumpUntil(const std::function<bool()>& stopped);
