// The worker "V WORK  " / "V WORK2 ": a thread with a command queue that calls its owner's callback
// for each command and for idle turns, and broadcasts every non-zero result to its targets.
#pragma once

#include "common/stream/stream_object.h"

inline constexpr StreamId kClassWorker("V WORK  ");
inline constexpr StreamId kClassWorker2("V WORK2 ");

// Codes the worker itself uses; owners' own commands take other codes (readers and writers 10001 up).
inline constexpr WORD kWorkerStop = 1;
inline constexpr WORD kWorkerLinkedEnd = 3;      // a linked worker reported the end of its stream
inline constexpr WORD kWorkerIdle = 10;          // the idle period passed without a command
inline constexpr WORD kWorkerLinked = 11;        // a linked worker's notification (the value)
inline constexpr WORD kWorkerLinkedFailure = 12;  // a linked worker reported a failure
inline constexpr WORD kWorkerFirstTurn = 13;
inline constexpr WORD kWorkerEnding = 14;

inline constexpr LONG kWorkerNoIdle = -1;
inline constexpr LONG kWorkerWaitForever = -1;

// Implemented by the owner of a worker; lent to it, never owned by it.
class IWorkerCallback {
 public:
  // One command or idle turn, on the worker's thread only; a non-zero result is a notification.
  virtual LONG OnWorkerMessage(DWORD code, LONG value, LONG parameter) = 0;
  virtual ~IWorkerCallback() = default;
};

class IStreamWorker : public IStreamObject {
 public:
  // E_FAIL when a thread exists, no callback is set or the thread can't be made. The first turn is
  // command 13. `flags` are thread creation flags (CREATE_SUSPENDED).
  virtual HRESULT Start(LONG priority, DWORD flags) = 0;
  // Posts command 1 and waits for the thread to end (the callback sees 1, then 14).
  virtual void Stop() = 0;
  // The previous suspend count, (DWORD)-1 without a thread.
  virtual DWORD Suspend() = 0;
  virtual DWORD Resume() = 0;
  virtual BOOL SetPriority(LONG priority) = 0;
  // 1 while a thread handle is held (also after the thread ended by itself, until Stop).
  virtual LONG IsRunning() = 0;
  // Milliseconds without a command before an idle turn; -1 none, 0 back to back.
  virtual void SetIdlePeriod(LONG milliseconds) = 0;
  virtual LONG GetIdlePeriod() = 0;
  virtual void SetCallback(IWorkerCallback* callback) = 0;
  // Each replaces an earlier entry for the same window, event or worker. A window gets the value
  // as wParam of a posted message; an event gets it in the cell before it is set; a worker gets it
  // as command 11 (not counted: the owner keeps it alive while it is a target).
  virtual void AddWindowTarget(HWND window, UINT message, LPARAM lParam) = 0;
  virtual void AddEventTarget(HANDLE event, LONG* cell) = 0;
  virtual void AddWorkerTarget(IStreamWorker* worker) = 0;
  virtual void RemoveWindowTarget(HWND window) = 0;
  virtual void RemoveEventTarget(HANDLE event) = 0;
  virtual void RemoveWorkerTarget(IStreamWorker* worker) = 0;
  // Queues without waiting; E_FAIL without a running thread.
  virtual HRESULT Post(WORD code, LONG value, LONG parameter) = 0;
  // Queues and waits for the callback's result; E_FAIL without a running thread.
  virtual LONG Send(WORD code, LONG value, LONG parameter) = 0;
  // "V WORK2 " also waits on the handle and makes a turn with the code when it is signalled;
  // E_FAIL beyond the 63 handles one wait can take besides the command event.
  virtual HRESULT SetWaitHandle(HANDLE handle, WORD code) = 0;
  virtual void RemoveWaitHandle(HANDLE handle) = 0;
  // Post (time-out 0) and Send (-1) in one: waits up to the time-out and returns the callback's
  // result, or `value` when the time ran out. E_FAIL without a running thread.
  virtual LONG Queue(WORD code, LONG value, LONG parameter, LONG timeout) = 0;

 protected:
  ~IStreamWorker() = default;
};
