// A worker thread with a request/reply protocol: the owner calls CallWorker(request) and waits for
// the worker's Reply; the worker's ThreadProc waits in GetRequest or polls CheckRequest.
#pragma once

#include "dshow/sync.h"

class VS_PLATFORM_API CAMThread {
 public:
  explicit CAMThread(HRESULT* result = nullptr);
  virtual ~CAMThread();
  CAMThread(const CAMThread&) = delete;
  CAMThread& operator=(const CAMThread&) = delete;

  // FALSE when a thread exists already or cannot be started.
  BOOL Create();
  // Waits for the thread to end and closes it.
  void Close();
  BOOL ThreadExists() const { return thread_ != nullptr; }

  // From the owner: hands `request` to the worker and returns its reply.
  DWORD CallWorker(DWORD request);
  // From the worker: the next request (waits for it), or whether one is waiting.
  DWORD GetRequest();
  BOOL CheckRequest(DWORD* request);
  void Reply(DWORD result);

  HANDLE GetRequestHandle() const { return eventSent_; }
  DWORD GetRequestParam() const { return param_; }

  // Serialises callers of CallWorker.
  CCritSec m_AccessLock;
  // For the worker's own state, as derived classes need.
  CCritSec m_WorkerLock;

 protected:
  virtual DWORD ThreadProc() = 0;

 private:
  static DWORD WINAPI InitialThreadProc(LPVOID self);

  CAMEvent eventSent_;
  CAMEvent eventComplete_;
  DWORD param_ = 0;
  DWORD returnValue_ = 0;
  HANDLE thread_ = nullptr;
};
