/*
 * Supplies locked global-memory blocks, gain conversion and two base classes. WindowSubclass puts
 * its own procedure in front of a window's and finds its object through the user-data word.
 * ThreadWrapper creates a suspended thread and keeps its handle until Stop has waited for the end,
 * so the derived class must resume the thread before it calls Stop.
 */
#include "editor/kit/helpers.h"

#include <cmath>

#include "com/global_memory.h"
#include "editor/kit/debug_line.h"
#include "kernel/handles.h"
#include "kernel/interlocked.h"
#include "kernel/threads.h"
#include "kernel/waits.h"

void* GlobalAllocPtr(UINT flags, SIZE_T bytes) {
  HGLOBAL handle = GlobalAlloc(flags, bytes);
  if (!handle) return nullptr;
  void* pointer = GlobalLock(handle);
  if (!pointer) GlobalFree(handle);
  return pointer;
}

void GlobalFreePtr(void* pointer) {
  if (!pointer) return;
  // The handle is found again from the address, so callers need to keep just the pointer.
  HGLOBAL handle = GlobalHandle(pointer);
  if (!handle) return;
  GlobalUnlock(handle);
  GlobalFree(handle);
}

HGLOBAL GlobalAllocRaw(UINT flags, SIZE_T bytes) { return GlobalAlloc(flags, bytes); }
HGLOBAL GlobalFreeRaw(HGLOBAL handle) { return GlobalFree(handle); }

// Gain 10000 gives 0 and 5000 gives 2000 * log10(0.5), cut to -602. Zero and negative gains have
// no logarithm and give -8000.
LONG GainToCentiDb(LONG gain) {
  if (gain <= 0) return -8000;
  return static_cast<LONG>(2000.0 * std::log10(gain * 0.0001));
}

LONG CentiDbToGain(LONG level) {
  // At 350 the formula would give 14962, so the cap makes the top exactly 15000.
  if (level >= 350) return 15000;
  return static_cast<LONG>(10000.0 * std::pow(10.0, level * 0.0005));
}

LONG CentiDbToGainWide(LONG level) {
  // At 602 the formula would give 19998; the cap makes it exactly 20000.
  if (level >= 602) return 20000;
  return static_cast<LONG>(10000.0 * std::pow(10.0, level * 0.0005));
}

// ---- WindowSubclass ----

WindowSubclass::~WindowSubclass() { Detach(); }

BOOL WindowSubclass::Attach(HWND hwnd) {
  if (!IsWindow(hwnd) || GetWindowLongPtr(hwnd, GWLP_USERDATA) != 0) return FALSE;
  hwnd_ = hwnd;
  // The object is stored before the procedure is replaced, because Route needs it from the first
  // message on.
  SetWindowLongPtr(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
  oldProc_ = reinterpret_cast<WNDPROC>(SetWindowLongPtr(hwnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&Route)));
  return TRUE;
}

// Does nothing when not attached, so the destructor may follow an explicit Detach. A window that
// is already destroyed is just forgotten.
void WindowSubclass::Detach() {
  if (!hwnd_) return;
  if (IsWindow(hwnd_)) {
    SetWindowLongPtr(hwnd_, GWLP_USERDATA, 0);
    SetWindowLongPtr(hwnd_, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(oldProc_));
  }
  hwnd_ = nullptr;
  oldProc_ = nullptr;
}

LRESULT WindowSubclass::CallOldProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  return oldProc_ ? CallWindowProc(oldProc_, hwnd, message, wParam, lParam) : DefWindowProc(hwnd, message, wParam, lParam);
}

LRESULT CALLBACK WindowSubclass::Route(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  auto* self = reinterpret_cast<WindowSubclass*>(GetWindowLongPtr(hwnd, GWLP_USERDATA));
  if (!self) return DefWindowProc(hwnd, message, wParam, lParam);
  return self->WindowProc(hwnd, message, wParam, lParam);
}

// ---- ThreadWrapper ----

ThreadWrapper::~ThreadWrapper() { CloseThread(); }

DWORD WINAPI ThreadWrapper::ThreadProc(LPVOID self) {
  auto* wrapper = static_cast<ThreadWrapper*>(self);
  wrapper->Run();
  wrapper->AfterRun();
  return 0;
}

BOOL ThreadWrapper::Start() {
  if (thread_) return TRUE;
  thread_ = CreateThread(nullptr, 0, &ThreadProc, this, CREATE_SUSPENDED, &threadId_);
  return thread_ != nullptr;
}

void ThreadWrapper::Stop() {
  // Counted before RequestStop, so a worker woken by that call already sees the request.
  InterlockedIncrement(&stopRequests_);
  RequestStop();
  if (!thread_) return;
  if (WaitForSingleObject(thread_, stopWait_) == WAIT_TIMEOUT) {
    ShellDebug("ThreadWrapper: the thread did not stop within %u ms; waiting on", static_cast<unsigned>(stopWait_));
    WaitForSingleObject(thread_, INFINITE);
  }
  CloseThread();
}

void ThreadWrapper::CloseThread() {
  if (thread_) CloseHandle(thread_);
  thread_ = nullptr;
  threadId_ = 0;
}
