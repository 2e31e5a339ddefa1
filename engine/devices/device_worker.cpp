/*
 * Runs one thread that sleeps on a command event plus extra handles and turns each wake into
 * HandleCommand calls. Other threads reach it through the queue, either posting or waiting for the
 * answer. Results that nobody receives as a reply go to the event sinks when they are not zero,
 * errors included. threadLock_ covers the thread handle and waitLock_ the extra handles; neither
 * is held while a command runs.
 */
#include "engine/devices/device_worker.h"

#include "kernel/handles.h"
#include "kernel/threads.h"
#include "kernel/time.h"
#include "kernel/waits.h"

CDeviceWorker::CDeviceWorker() {
  if (!queue_.IsValid()) throw CVsSSException(E_FAIL);
}

CDeviceWorker::~CDeviceWorker() { StopWorker(); }

STDMETHODIMP CDeviceWorker::NonDelegatingQueryInterface(REFIID riid, void** object) {
  if (!object) return E_POINTER;
  if (riid == IID_IDeviceWorker) return ReturnInterface(static_cast<IDeviceWorker*>(this), object);
  return CDeviceEvent::NonDelegatingQueryInterface(riid, object);
}

STDMETHODIMP CDeviceWorker::StartWorker(int priority, DWORD flags) {
  std::lock_guard<std::mutex> guard(threadLock_);
  if (thread_) return E_FAIL;
  // Queued before the thread exists, so the thread finds it ahead of commands sent after the
  // start. If the thread cannot be made, the queue is cleared so that a later start does not run
  // it twice.
  queue_.Post(CmdThreadStart, 0, 0);
  DWORD id = 0;
  HANDLE thread = CreateThread(nullptr, 0, &CDeviceWorker::ThreadProc, this, flags, &id);
  if (!thread) {
    queue_.Clear();
    return E_FAIL;
  }
  thread_ = thread;
  threadId_ = id;
  SetThreadPriority(thread, priority);
  return S_OK;
}

// Must be called from another thread, since it waits without limit for the worker to end. Does
// nothing when no thread runs.
STDMETHODIMP CDeviceWorker::StopWorker() {
  HANDLE thread;
  {
    std::lock_guard<std::mutex> guard(threadLock_);
    thread = thread_;
  }
  if (!thread) return S_OK;
  queue_.Post(CmdQuit, 0, 0);
  // Waits without threadLock_, because a command still running may take that lock itself through
  // IsRunning or SendCommand.
  WaitForSingleObject(thread, INFINITE);
  CloseHandle(thread);
  {
    std::lock_guard<std::mutex> guard(threadLock_);
    thread_ = nullptr;
    threadId_ = 0;
  }
  // Whatever came after the quit never runs: its senders get their values back.
  queue_.Clear();
  return S_OK;
}

STDMETHODIMP_(DWORD) CDeviceWorker::Suspend() {
  std::lock_guard<std::mutex> guard(threadLock_);
  // -1 is also what SuspendThread and ResumeThread return on failure.
  return thread_ ? SuspendThread(thread_) : static_cast<DWORD>(-1);
}

STDMETHODIMP_(DWORD) CDeviceWorker::Resume() {
  std::lock_guard<std::mutex> guard(threadLock_);
  return thread_ ? ResumeThread(thread_) : static_cast<DWORD>(-1);
}

STDMETHODIMP_(BOOL) CDeviceWorker::SetPriority(int priority) {
  std::lock_guard<std::mutex> guard(threadLock_);
  return thread_ ? SetThreadPriority(thread_, priority) : FALSE;
}

STDMETHODIMP_(LONG) CDeviceWorker::IsRunning() {
  std::lock_guard<std::mutex> guard(threadLock_);
  return thread_ ? 1 : 0;
}

STDMETHODIMP CDeviceWorker::SetTimeout(DWORD milliseconds) {
  timeout_ = milliseconds;
  return S_OK;
}

STDMETHODIMP_(DWORD) CDeviceWorker::GetTimeout() { return timeout_; }

STDMETHODIMP CDeviceWorker::AddWaitHandle(HANDLE handle, WORD code) {
  std::lock_guard<std::mutex> guard(waitLock_);
  for (auto& wait : waits_) {
    if (wait.first == handle) {
      wait.second = code;
      return S_OK;
    }
  }
  // The command event takes one slot of the system's 64, which leaves 63 for extra handles. Adding
  // a known handle again only changes its code and needs no slot.
  if (waits_.size() + 1 >= MAXIMUM_WAIT_OBJECTS) return E_INVALIDARG;
  waits_.emplace_back(handle, code);
  return S_OK;
}

STDMETHODIMP CDeviceWorker::RemoveWaitHandle(HANDLE handle) {
  std::lock_guard<std::mutex> guard(waitLock_);
  for (size_t i = waits_.size(); i-- > 0;) {
    if (waits_[i].first == handle) {
      waits_.erase(waits_.begin() + static_cast<std::ptrdiff_t>(i));
      break;
    }
  }
  return S_OK;
}

STDMETHODIMP_(LONG) CDeviceWorker::PostCommand(WORD code, LONG value, LONG extra) {
  return SendCommandTimeout(code, value, extra, 0);
}

STDMETHODIMP_(LONG) CDeviceWorker::SendCommand(WORD code, LONG value, LONG extra) {
  return SendCommandTimeout(code, value, extra, INFINITE);
}

bool CDeviceWorker::OnWorkerThread() const { return threadId_.load() == GetCurrentThreadId(); }

STDMETHODIMP_(LONG) CDeviceWorker::SendCommandTimeout(WORD code, LONG value, LONG extra, DWORD milliseconds) {
  // IsRunning takes threadLock_, which StartWorker holds until the thread id is stored, so even a
  // very early command on the new thread is recognised by OnWorkerThread. A zero time-out skips
  // the direct call: a post from the worker itself is queued and runs after the current command.
  if (!IsRunning()) return E_FAIL;
  // Waiting on the own thread would never end: run the command here.
  if (milliseconds != 0 && OnWorkerThread()) return HandleCommand(code, value, extra);
  return queue_.Queue(code, value, extra, milliseconds);
}

// Copies the handles for one wait, so the list may change while the thread sleeps. A change counts
// from the next wake; until then a removed handle is still being waited on and must stay open.
void CDeviceWorker::Handles(std::vector<HANDLE>* handles, std::vector<WORD>* codes) {
  handles->clear();
  codes->clear();
  handles->push_back(queue_.CommandEvent());
  codes->push_back(0);
  std::lock_guard<std::mutex> guard(waitLock_);
  for (const auto& wait : waits_) {
    handles->push_back(wait.first);
    codes->push_back(wait.second);
  }
}

DWORD WINAPI CDeviceWorker::ThreadProc(LPVOID self) {
  static_cast<CDeviceWorker*>(self)->Run();
  return 0;
}

void CDeviceWorker::Run() {
  std::vector<HANDLE> handles;
  std::vector<WORD> codes;
  for (;;) {
    Handles(&handles, &codes);
    const DWORD woken = WaitForMultipleObjects(static_cast<DWORD>(handles.size()), handles.data(), FALSE, timeout_);
    if (woken == WAIT_TIMEOUT) {
      if (const LONG result = HandleCommand(CmdTick, 0, 0)) Fire(result);
      continue;
    }
    const DWORD index = woken - WAIT_OBJECT_0;
    // Index 0 is the command event and falls through to the queue. When several handles are
    // signalled the lowest index is reported, so commands go before the extra handles.
    if (index >= 1 && index < handles.size()) {
      if (const LONG result = HandleCommand(codes[index], 0, 0)) Fire(result);
      continue;
    }
    WorkerCommand command;
    // Empties the queue before the next wait; ticks and extra handles get no turn until then.
    while (queue_.TakeNext(command)) {
      LONG result;
      // A notification acts on the worker before it is passed on: kNotifyEndOfData runs CmdStop, a
      // negative value runs CmdError, and other values have no effect here. The handler's own
      // result is dropped.
      if (command.code == CmdNotify) {
        if (command.value == kNotifyEndOfData) {
          HandleCommand(CmdStop, command.value, command.parameter);
        } else if (command.value < 0) {
          HandleCommand(CmdError, command.value, command.parameter);
        }
        result = command.value;  // the code travels on
      } else {
        result = HandleCommand(command.code, command.value, command.parameter);
      }
      // A command with a reply gives its result to the sender alone; the sinks do not hear of it,
      // even when it is an error.
      if (command.reply) {
        command.reply->Answer(result);
      } else if (result != 0) {
        Fire(result);
      }
      // The quit has been handled like any other command by now; CmdThreadEnd is the last call
      // made on this thread. Later entries stay queued for StopWorker to clear.
      if (command.code == CmdQuit) {
        HandleCommand(CmdThreadEnd, command.value, command.parameter);
        return;
      }
    }
  }
}

CTimerResolution::CTimerResolution() {
  TIMECAPS caps{};
  if (timeGetDevCaps(&caps, sizeof(caps)) == TIMERR_NOERROR && timeBeginPeriod(caps.wPeriodMin) == TIMERR_NOERROR) {
    // Stays 0 when either call fails, which tells the destructor that there is nothing to undo.
    // timeEndPeriod must get the same value that timeBeginPeriod got.
    minimum_ = caps.wPeriodMin;
    maximum_ = caps.wPeriodMax;
  }
}

CTimerResolution::~CTimerResolution() {
  if (minimum_ != 0) timeEndPeriod(minimum_);
}

DWORD CTimerResolution::GetTime() const { return timeGetTime(); }
