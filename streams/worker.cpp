/*
 * Runs a callback on a thread of its own, fed from a command queue, and passes its results on to
 * registered windows, events and other workers. Start needs a callback and launches Run, which
 * waits, drains the queue and gives each command to Handle. A sender that waits gets the result as
 * its answer; otherwise a nonzero result is broadcast. Stop queues a stop command and waits for
 * the thread to end. Worker2 changes only the wait, which then also covers a list of handles.
 */
#include "streams/worker.h"

#include <algorithm>
#include <new>

#include "common/results.h"
#include "common/stream/stream_exception.h"
#include "common/worker/window_notify.h"
#include "kernel/sync.h"
#include "kernel/threads.h"
#include "kernel/time.h"
#include "kernel/waits.h"
#include "user/messages.h"
#include "user/windows.h"

Worker::Worker() {
  if (!queue_.IsValid()) {
    throw CVsSSException(E_FAIL);
  }
}

Worker::~Worker() = default;

HRESULT Worker::Create(DWORD idLo, DWORD idHi, void** out) {
  return CreateOwnObject<Worker>(StreamId(idLo, idHi) == kClassWorker, out);
}

HRESULT Worker::Create2(DWORD idLo, DWORD idHi, void** out) {
  return CreateOwnObject<Worker2>(StreamId(idLo, idHi) == kClassWorker2, out);
}

IStreamObject* Worker::FindInterface(const StreamId& id) {
  // A Worker2 answers to both class ids, a plain Worker only to its own.
  return id == kCategoryBase || id == kClassWorker || (id == kClassWorker2 && AnswersWorker2()) ? Self() : nullptr;
}

HRESULT Worker::Start(LONG priority, DWORD flags) {
  // The handle is kept until Stop, so a thread that has already ended still blocks a new start.
  if (thread_ || !callback_.load()) {
    return E_FAIL;
  }
  // Drops what an earlier run left, so the first command the new thread takes is the first turn.
  queue_.Clear();
  queue_.Post(kWorkerFirstTurn, 0, 0);
  // Set before the thread exists, because the thread clears it when it ends; setting it later
  // could undo that.
  accepting_.store(true);
  // Running before the thread's first turn, so the thread itself never sees itself stopped.
  running_.store(true);
  const uintptr_t thread = _beginthreadex(nullptr, 0, &Worker::ThreadProc, this, flags, nullptr);
  if (!thread) {
    running_.store(false);
    accepting_.store(false);
    queue_.Clear();
    return E_FAIL;
  }
  thread_.Reset(reinterpret_cast<HANDLE>(thread));
  // The thread may already be running, so its first commands can be handled at the default
  // priority.
  SetThreadPriority(thread_.Get(), priority);
  return S_OK;
}

void Worker::Stop() {
  if (!thread_) {
    return;
  }
  // A thread that has already handled a stop command takes no more, and only the wait is left.
  if (accepting_.load()) {
    queue_.Post(kWorkerStop, 0, 0);
  }
  // Must not run on the worker's own thread, which would then wait for itself.
  WaitForSingleObject(thread_.Get(), INFINITE);
  thread_.Reset();
  running_.store(false);
  // A sender that raced the thread's end gets its value back.
  queue_.Clear();
}

// The same value SuspendThread gives on failure.
DWORD Worker::Suspend() { return thread_ ? SuspendThread(thread_.Get()) : static_cast<DWORD>(-1); }

DWORD Worker::Resume() { return thread_ ? ResumeThread(thread_.Get()) : static_cast<DWORD>(-1); }

BOOL Worker::SetPriority(LONG priority) { return thread_ ? SetThreadPriority(thread_.Get(), priority) : FALSE; }

// Stays 1 after the thread has ended, until Stop has waited for it.
LONG Worker::IsRunning() { return running_.load() ? 1 : 0; }

void Worker::SetIdlePeriod(LONG milliseconds) { idlePeriod_.store(milliseconds); }

LONG Worker::GetIdlePeriod() { return idlePeriod_.load(); }

void Worker::SetCallback(IWorkerCallback* callback) { callback_.store(callback); }

void Worker::AddTarget(const Target& target) {
  std::lock_guard<std::mutex> hold(listLock_);
  // One entry per kind and key: adding a target again replaces its message or cell, and it is told
  // once.
  std::erase_if(targets_, [&](const Target& t) { return t.kind == target.kind && t.key == target.key; });
  targets_.push_back(target);
}

void Worker::RemoveTarget(TargetKind kind, void* key) {
  std::lock_guard<std::mutex> hold(listLock_);
  std::erase_if(targets_, [&](const Target& t) { return t.kind == kind && t.key == key; });
}

void Worker::AddWindowTarget(HWND window, UINT message, LPARAM lParam) {
  AddTarget(Target{TargetKind::kWindow, window, message, lParam, nullptr});
}

void Worker::AddEventTarget(HANDLE event, LONG* cell) { AddTarget(Target{TargetKind::kEvent, event, 0, 0, cell}); }

void Worker::AddWorkerTarget(IStreamWorker* worker) {
  // A worker linked to itself would post each nonzero result back to itself without end.
  if (worker && worker != this) {
    AddTarget(Target{TargetKind::kWorker, worker, 0, 0, nullptr});
  }
}

void Worker::RemoveWindowTarget(HWND window) { RemoveTarget(TargetKind::kWindow, window); }

void Worker::RemoveEventTarget(HANDLE event) { RemoveTarget(TargetKind::kEvent, event); }

void Worker::RemoveWorkerTarget(IStreamWorker* worker) { RemoveTarget(TargetKind::kWorker, worker); }

HRESULT Worker::Post(WORD code, LONG value, LONG parameter) {
  return Queue(code, value, parameter, 0) == 0 ? S_OK : E_FAIL;
}

LONG Worker::Send(WORD code, LONG value, LONG parameter) {
  return Queue(code, value, parameter, kWorkerWaitForever);
}

LONG Worker::Queue(WORD code, LONG value, LONG parameter, LONG timeout) {
  if (!accepting_.load()) {
    return E_FAIL;  // no thread, or it has ended
  }
  // Any negative timeout means to wait without limit.
  return queue_.Queue(code, value, parameter, timeout < 0 ? INFINITE : static_cast<DWORD>(timeout));
}

// The system waits on at most 64 handles at once, and the command event takes one, which leaves
// 63.
size_t Worker::MaxWaitHandles() const { return MAXIMUM_WAIT_OBJECTS - 1; }

HRESULT Worker::SetWaitHandle(HANDLE handle, WORD code) {
  {
    std::lock_guard<std::mutex> hold(listLock_);
    auto found = std::find_if(waitList_.begin(), waitList_.end(), [&](const WaitEntry& e) { return e.handle == handle; });
    if (found != waitList_.end()) {
      // A known handle only gets its new code, so this works with a full list too.
      found->code = code;
    } else if (waitList_.size() >= MaxWaitHandles()) {
      return E_FAIL;
    } else {
      waitList_.push_back(WaitEntry{handle, code});
    }
  }
  // A turn that finds no command makes the thread wait on the new list.
  SetEvent(queue_.CommandEvent());
  return S_OK;
}

void Worker::RemoveWaitHandle(HANDLE handle) {
  {
    std::lock_guard<std::mutex> hold(listLock_);
    for (size_t i = waitList_.size(); i-- > 0;) {
      if (waitList_[i].handle == handle) {
        waitList_.erase(waitList_.begin() + static_cast<ptrdiff_t>(i));
        break;
      }
    }
  }
  // Wakes the thread so that it builds its wait anew. It waits on a copy of the list, so it may
  // use the removed handle for a moment after this returns.
  SetEvent(queue_.CommandEvent());
}

std::vector<Worker::WaitEntry> Worker::WaitList() {
  std::lock_guard<std::mutex> hold(listLock_);
  return waitList_;
}

Worker::Wakeup Worker::WaitForWork(DWORD timeout) {
  // Everything but a timeout counts as a command, even a failed wait; an empty queue just leads to
  // the next wait.
  return WaitForSingleObject(queue_.CommandEvent(), timeout) == WAIT_TIMEOUT ? Wakeup{Wakeup::kIdle, kWorkerIdle}
                                                                            : Wakeup{Wakeup::kCommand, 0};
}

Worker::Wakeup Worker2::WaitForWork(DWORD timeout) {
  const std::vector<WaitEntry> list = WaitList();
  // The command event is handle 0, and the lowest signalled index is reported, so commands go
  // before the listed handles.
  std::vector<HANDLE> handles{CommandEvent()};
  for (const WaitEntry& entry : list) {
    handles.push_back(entry.handle);
  }
  const DWORD result = WaitForMultipleObjects(static_cast<DWORD>(handles.size()), handles.data(), FALSE, timeout);
  if (result == WAIT_TIMEOUT) {
    return Wakeup{Wakeup::kIdle, kWorkerIdle};
  }
  if (result > WAIT_OBJECT_0 && result < WAIT_OBJECT_0 + handles.size()) {
    // Handle 0 is not in the list, so indexes shift by one: result 2 means list[1].
    return Wakeup{Wakeup::kHandle, list[result - WAIT_OBJECT_0 - 1].code};
  }
  return Wakeup{Wakeup::kCommand, 0};
}

size_t Worker2::MaxWaitHandles() const { return MAXIMUM_WAIT_OBJECTS - 1; }

unsigned Worker::ThreadProc(void* self) { return static_cast<Worker*>(self)->Run(); }

unsigned Worker::Run() {
  for (;;) {
    // Read anew on each turn, so a changed period counts from the next wait.
    const LONG idle = idlePeriod_.load();
    const Wakeup wakeup = WaitForWork(idle < 0 ? INFINITE : static_cast<DWORD>(idle));
    if (wakeup.kind != Wakeup::kCommand) {
      // Idle turns and handles bypass the queue. Nobody waits for their result, so it goes to the
      // targets.
      Broadcast(Call(wakeup.code, 0, 0));
      continue;
    }
    WorkerCommand command;
    while (queue_.TakeNext(command)) {
      if (!Handle(command)) {
        // Senders still waiting would otherwise wait for a thread that is gone.
        accepting_.store(false);
        queue_.Clear();
        return 0;
      }
    }
  }
}

bool Worker::Handle(const WorkerCommand& command) {
  LONG result = 0;
  if (command.code == kWorkerLinked) {
    // A linked worker's value is passed on as it came, and the callback's return is ignored. The
    // callback hears only of the end of the stream and of failures.
    if (command.value == VLS_S_END_OF_STREAM) {
      Call(kWorkerLinkedEnd, command.value, command.parameter);
    } else if (command.value < 0) {
      Call(kWorkerLinkedFailure, command.value, command.parameter);
    }
    result = command.value;
  } else {
    result = Call(command.code, command.value, command.parameter);
  }
  if (command.reply) {
    command.reply->Answer(result);
  } else if (result != 0) {
    Broadcast(result);
  }
  if (command.code == kWorkerStop) {
    // The sender of the stop command has its answer before this last call runs.
    Call(kWorkerEnding, command.value, command.parameter);
    return false;
  }
  return true;
}

LONG Worker::Call(DWORD code, LONG value, LONG parameter) {
  // Loaded once, so the test and the call see the same pointer even if SetCallback runs in
  // between.
  IWorkerCallback* callback = callback_.load();
  return callback ? callback->OnWorkerMessage(code, value, parameter) : 0;
}

void Worker::Broadcast(LONG value) {
  if (value == 0) {
    return;
  }
  std::vector<Target> targets;
  {
    std::lock_guard<std::mutex> hold(listLock_);
    // Copied so that the lock isn't held while targets are told.
    targets = targets_;
  }
  for (const Target& target : targets) {
    switch (target.kind) {
      case TargetKind::kWindow:
        // Through ULONG, so a negative value isn't sign-extended in a 64-bit WPARAM: -1 arrives as
        // 0xFFFFFFFF.
        PostNotification(static_cast<HWND>(target.key), target.message, static_cast<WPARAM>(static_cast<ULONG>(value)),
                         target.lParam);
        break;
      case TargetKind::kEvent:
        // Stored before the event is set, so whoever wakes finds the new value.
        if (target.cell) {
          *target.cell = value;
        }
        SetEvent(static_cast<HANDLE>(target.key));
        break;
      case TargetKind::kWorker:
        static_cast<IStreamWorker*>(target.key)->Post(kWorkerLinked, value, 0);
        break;
    }
  }
}
