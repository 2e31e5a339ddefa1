/*
 * Runs a derived class's ThreadProc on its own thread and passes it one request at a time.
 * CallWorker stores the request, sets eventSent_ and blocks until the worker, having read it
 * through GetRequest or CheckRequest, calls Reply with the result.
 */
#include "dshow/thread.h"

#include "kernel/handles.h"
#include "kernel/threads.h"
#include "kernel/waits.h"

CAMThread::CAMThread(HRESULT* result) : eventSent_(TRUE, result), eventComplete_(FALSE, result) {}

CAMThread::~CAMThread() { Close(); }

DWORD WINAPI CAMThread::InitialThreadProc(LPVOID self) { return static_cast<CAMThread*>(self)->ThreadProc(); }

BOOL CAMThread::Create() {
  CAutoLock lock(&m_AccessLock);
  if (thread_) return FALSE;
  DWORD id = 0;
  thread_ = CreateThread(nullptr, 0, &CAMThread::InitialThreadProc, this, 0, &id);
  return thread_ != nullptr;
}

void CAMThread::Close() {
  HANDLE thread = thread_;
  if (!thread) return;
  WaitForSingleObject(thread, INFINITE);
  CloseHandle(thread);
  thread_ = nullptr;
}

DWORD CAMThread::CallWorker(DWORD request) {
  CAutoLock lock(&m_AccessLock);
  if (!thread_) return static_cast<DWORD>(E_FAIL);
  param_ = request;
  eventSent_.Set();
  eventComplete_.Wait();
  return returnValue_;
}

DWORD CAMThread::GetRequest() {
  eventSent_.Wait();
  return param_;
}

BOOL CAMThread::CheckRequest(DWORD* request) {
  // The request stays pending until Reply, so that GetRequest sees it too.
  if (!eventSent_.Check()) return FALSE;
  if (request) *request = param_;
  return TRUE;
}

void CAMThread::Reply(DWORD result) {
  returnValue_ = result;
  // Reset before completion is signalled: the other way round, a caller released early could send
  // its next request and have it wiped.
  eventSent_.Reset();
  eventComplete_.Set();
}
