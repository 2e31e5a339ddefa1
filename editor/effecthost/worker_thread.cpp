/*
 * Gives each worker a thread with its own COM apartment, where its graph is built and its jobs run
 * one after another. StartThread comes back once BuildGraph's result is known; from then on
 * PostCommand leaves a code in a single slot and sets an event, and ThreadProc takes the code and
 * passes it to RunCommand until a negative one ends the loop. The slot and the state are shared
 * between the threads under one lock. RunGraphToEnd blocks its caller for a whole run, while the
 * pumping functions serve a thread whose windows must keep answering.
 */
#include "editor/effecthost/worker_thread.h"

#include "com/apartment.h"
#include "com/com_ptr.h"
#include "kernel/sync.h"
#include "kernel/threads.h"
#include "kernel/time.h"
#include "kernel/waits.h"
#include "user/messages.h"

using vs::com::ComPtr;

void WorkerThread::WaitReady() { WaitPumpingMessages(ready_.Get()); }

void WorkerThread::SetReadyEvent() { SetEvent(ready_.Get()); }

LONG WorkerThread::State() {
  std::lock_guard guard(lock_);
  return state_;
}

HRESULT WorkerThread::StartThread() {
  if (thread_) return S_OK;
  commandEvent_.Reset(CreateEventA(nullptr, FALSE, FALSE, nullptr));
  // Auto-reset: the wait below uses up the build's signal, so a later WaitReady waits for one that
  // a job sets.
  ready_.Reset(CreateEventA(nullptr, FALSE, FALSE, nullptr));
  if (!commandEvent_ || !ready_) return E_FAIL;
  DWORD id = 0;
  thread_.Reset(CreateThread(nullptr, 0, &WorkerThread::ThreadEntry, this, 0, &id));
  if (!thread_) return E_FAIL;
  WaitServingSentMessages(ready_.Get());
  // Read without the lock: ThreadProc writes the result before it sets the ready event.
  if (buildResult_ < 0) {
    // No later call may reach a graph that does not exist.
    WaitServingSentMessages(thread_.Get());
    thread_.Reset();
    return buildResult_;
  }
  return S_OK;
}

void WorkerThread::StopThread() {
  if (thread_) {
    {
      std::lock_guard guard(lock_);
      // Replaces a command not yet taken. A job already running is not interrupted, so StopThread
      // lasts until RunCommand returns.
      command_ = -1;
    }
    SetEvent(commandEvent_.Get());
    // The thread may be sending this thread a progress notice: answer it while waiting.
    WaitServingSentMessages(thread_.Get());
    thread_.Reset();
  }
}

void WorkerThread::PostCommand(LONG code, HWND progress) {
  {
    // One slot, no queue: posting 1 and then 2 before the thread wakes runs 2 alone.
    std::lock_guard guard(lock_);
    progress_ = progress;
    command_ = code;
  }
  SetEvent(commandEvent_.Get());
}

DWORD WINAPI WorkerThread::ThreadEntry(void* self) { return static_cast<WorkerThread*>(self)->ThreadProc(); }

DWORD WorkerThread::ThreadProc() {
  CoInitialize(nullptr);
  // Built after CoInitialize and on this thread, so the graph's interfaces belong to the apartment
  // in which RunCommand uses them.
  buildResult_ = BuildGraph();
  SetEvent(ready_.Get());
  if (buildResult_ < 0) {
    CoUninitialize();
    return 1;
  }
  for (;;) {
    {
      std::lock_guard guard(lock_);
      state_ = 0;
    }
    WaitForSingleObject(commandEvent_.Get(), INFINITE);
    LONG code;
    {
      std::lock_guard guard(lock_);
      code = command_;
      state_ = 2;
    }
    if (code < 0) break;
    RunCommand(code);
  }
  // A preview's sink may hold the device; let go of it on this thread.
  CoUninitialize();
  return 0;
}

HRESULT RunGraphToEnd(IGraphBuilder* graph, IBaseFilter* sink, const std::function<bool(int32_t percent)>& poll,
                      const std::function<void(GraphRunEnd end, IMediaSeeking* seeking, int32_t lastPercent)>& finish,
                      std::initializer_list<IBaseFilter*> stopping) {
  if (!graph) return E_UNEXPECTED;
  ComPtr<IMediaControl> control;
  ComPtr<IMediaEvent> events;
  ComPtr<IMediaSeeking> seeking;
  HRESULT result = graph->QueryInterface(IID_IMediaControl, control.ReleaseAndGetVoidAddressOf());
  if (result >= 0) result = graph->QueryInterface(IID_IMediaEvent, events.ReleaseAndGetVoidAddressOf());
  if (result >= 0) {
    result = sink ? sink->QueryInterface(IID_IMediaSeeking, seeking.ReleaseAndGetVoidAddressOf())
                  : graph->QueryInterface(IID_IMediaSeeking, seeking.ReleaseAndGetVoidAddressOf());
  }
  if (result >= 0) result = control->Run();
  if (result < 0) return result;
  LONGLONG duration = 0;
  seeking->GetDuration(&duration);
  GraphRunEnd end = GraphRunEnd::kAbort;
  HRESULT failure = E_FAIL;
  int32_t percent = 0;
  for (;;) {
    LONG code = 0;
    LONG_PTR p1 = 0, p2 = 0;
    // A timeout comes back as E_ABORT. An event that ends nothing also falls through to `poll`,
    // which may therefore run more often than twice a second.
    const HRESULT got = events->GetEvent(&code, &p1, &p2, 500);
    if (got == S_OK) {
      events->FreeEventParams(code, p1, p2);
      if (code == EC_COMPLETE) {
        end = GraphRunEnd::kComplete;
        break;
      }
      if (code == EC_ERRORABORT) {
        end = GraphRunEnd::kError;
        // A success code in p1 would make the failed run look finished to the caller, so it
        // becomes E_FAIL.
        failure = static_cast<HRESULT>(p1) < 0 ? static_cast<HRESULT>(p1) : E_FAIL;
        break;
      }
      if (code == EC_USERABORT) break;
    } else if (got == E_ABORT) {
      OAFilterState state = State_Running;
      // A graph stopped from elsewhere may send no event, so a quiet half second also checks the
      // state.
      if (control->GetState(10, &state) >= 0 && state == State_Stopped) break;
    }
    LONGLONG position = 0;
    seeking->GetCurrentPosition(&position);
    percent = PercentOf(position, duration);
    if (poll(percent)) break;
  }
  if (finish) finish(end, seeking.Get(), percent);
  if (end == GraphRunEnd::kComplete) {
    control->StopWhenReady();
    result = S_OK;
  } else {
    control->Stop();
    result = end == GraphRunEnd::kError ? failure : VS_E_EFFECT_CANCELLED;
  }
  WaitFiltersStopped(stopping);
  // An event left in the queue could be taken by the next run of this graph for its own.
  LONG code = 0;
  LONG_PTR p1 = 0, p2 = 0;
  while (events->GetEvent(&code, &p1, &p2, 0) == S_OK) events->FreeEventParams(code, p1, p2);
  return result;
}

void WaitFiltersStopped(std::initializer_list<IBaseFilter*> filters) {
  for (IBaseFilter* filter : filters) {
    if (!filter) continue;
    for (;;) {
      FILTER_STATE state = State_Running;
      const HRESULT result = filter->GetState(100, &state);
      // A filter still changing state answers the timeout with a success code, so the loop goes
      // on; an error ends the wait for that filter.
      if (result < 0 || state == State_Stopped) break;
      Sleep(10);
    }
  }
}

void PumpUntil(const std::function<bool()>& stopped) {
  while (!stopped()) {
    MSG message;
    while (PeekMessage(&message, nullptr, 0, 0, PM_REMOVE)) {
      TranslateMessage(&message);
      DispatchMessage(&message);
    }
    Sleep(1);
  }
}

void StopGraphPumping(IGraphBuilder* graph, LONG whenReady, const std::function<bool()>& stopped) {
  ComPtr<IMediaControl> control;
  // Without a graph or its control interface `stopped` is not consulted and nothing is pumped.
  if (!graph || graph->QueryInterface(IID_IMediaControl, control.ReleaseAndGetVoidAddressOf()) < 0) return;
  if (whenReady) {
    control->StopWhenReady();
  } else {
    control->Stop();
  }
  PumpUntil(stopped);
}
