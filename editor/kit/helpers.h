// Small tools the editor shares: locked global-memory blocks, gain and level conversion, a window
// subclassing base and a worker-thread base.
#pragma once

#include <functional>

#include "kernel/types.h"
#include "user/windows.h"

// A global block, allocated and returned locked; null on failure.
void* GlobalAllocPtr(UINT flags, SIZE_T bytes);
// Frees a block from GlobalAllocPtr (or any locked global block) by its address.
void GlobalFreePtr(void* pointer);
HGLOBAL GlobalAllocRaw(UINT flags, SIZE_T bytes);
HGLOBAL GlobalFreeRaw(HGLOBAL handle);

// Gain: 10000 is unity. Level: hundredths of a decibel, -8000 for silence.
LONG GainToCentiDb(LONG gain);
// Capped at +3.5 dB (15000).
LONG CentiDbToGain(LONG level);
// Capped at +6.02 dB (20000).
LONG CentiDbToGainWide(LONG level);

// Takes over an existing window's procedure; the window's user-data word points at the object.
class WindowSubclass {
 public:
  WindowSubclass() = default;
  virtual ~WindowSubclass();
  WindowSubclass(const WindowSubclass&) = delete;
  WindowSubclass& operator=(const WindowSubclass&) = delete;

  // 0 when `hwnd` is no window or its user-data word is taken (another subclass holds it).
  virtual BOOL Attach(HWND hwnd);
  virtual void Detach();
  virtual LRESULT WindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) = 0;
  LRESULT CallOldProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
  HWND Window() const { return hwnd_; }

 private:
  static LRESULT CALLBACK Route(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
  HWND hwnd_ = nullptr;
  WNDPROC oldProc_ = nullptr;
};

// A worker thread: Run, then AfterRun. Start creates it suspended; the derived class resumes it.
class ThreadWrapper {
 public:
  ThreadWrapper() = default;
  virtual ~ThreadWrapper();
  ThreadWrapper(const ThreadWrapper&) = delete;
  ThreadWrapper& operator=(const ThreadWrapper&) = delete;

  virtual void Run() = 0;
  virtual void AfterRun() = 0;
  // Must make Run return.
  virtual void RequestStop() = 0;

  // 1 at once when a thread exists, else whether a suspended thread was created.
  BOOL Start();
  // Asks the thread to stop and waits for it to end. After the first 20 s it keeps waiting, with a
  // debug line, so that nothing is freed under a running thread.
  void Stop();
  HANDLE Thread() const { return thread_; }
  DWORD ThreadId() const { return threadId_; }
  LONG StopRequests() const { return stopRequests_; }

  // Tests shorten the first wait.
  void SetStopWaitForTest(DWORD milliseconds) { stopWait_ = milliseconds; }

 protected:
  volatile LONG stopRequests_ = 0;

 private:
  static DWORD WINAPI ThreadProc(LPVOID self);
  void CloseThread();
  HANDLE thread_ = nullptr;
  DWORD threadId_ = 0;
  DWORD stopWait_ = 20000;
};
