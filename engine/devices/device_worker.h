// CDeviceWorker: an event source with a worker thread of its own that runs queued commands one at a
// time, ticks on a time-out and on extra wait handles, and fires every non-zero result. Derived
// classes implement HandleCommand, start the worker at the end of their constructor and stop it
// first in their destructor.
#pragma once

#include <atomic>
#include <mutex>
#include <utility>
#include <vector>

#include "common/worker/command_queue.h"
#include "engine/devices/device_event.h"

class CDeviceWorker : public CDeviceEvent, public IDeviceWorker {
 public:
  // Throws CVsSSException(E_FAIL) when the command event cannot be made.
  CDeviceWorker();
  ~CDeviceWorker() override;

  DECLARE_IUNKNOWN
  STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** object) override;

  STDMETHODIMP StartWorker(int priority, DWORD flags) override;
  STDMETHODIMP StopWorker() override;
  STDMETHODIMP_(DWORD) Suspend() override;
  STDMETHODIMP_(DWORD) Resume() override;
  STDMETHODIMP_(BOOL) SetPriority(int priority) override;
  STDMETHODIMP_(LONG) IsRunning() override;
  STDMETHODIMP SetTimeout(DWORD milliseconds) override;
  STDMETHODIMP_(DWORD) GetTimeout() override;
  STDMETHODIMP AddWaitHandle(HANDLE handle, WORD code) override;
  STDMETHODIMP RemoveWaitHandle(HANDLE handle) override;
  STDMETHODIMP_(LONG) PostCommand(WORD code, LONG value, LONG extra) override;
  STDMETHODIMP_(LONG) SendCommand(WORD code, LONG value, LONG extra) override;
  // E_FAIL while no thread runs. A command sent from the worker's own thread runs at once.
  STDMETHODIMP_(LONG) SendCommandTimeout(WORD code, LONG value, LONG extra, DWORD milliseconds) override;

 protected:
  bool OnWorkerThread() const;

 private:
  static DWORD WINAPI ThreadProc(LPVOID self);
  void Run();
  // The command event first, then the extra handles with their codes.
  void Handles(std::vector<HANDLE>* handles, std::vector<WORD>* codes);

  CommandQueue queue_;
  std::mutex threadLock_;
  HANDLE thread_ = nullptr;
  std::atomic<DWORD> threadId_{0};
  std::atomic<DWORD> timeout_{INFINITE};
  std::mutex waitLock_;
  std::vector<std::pair<HANDLE, WORD>> waits_;
};

// Raises the multimedia timer resolution to the system's finest for the life of its owner.
class CTimerResolution {
 public:
  CTimerResolution();
  virtual ~CTimerResolution();
  CTimerResolution(const CTimerResolution&) = delete;
  CTimerResolution& operator=(const CTimerResolution&) = delete;
  virtual DWORD GetTime() const;
  UINT MinimumPeriod() const { return minimum_; }
  UINT MaximumPeriod() const { return maximum_; }

 private:
  UINT minimum_ = 0;
  UINT maximum_ = 0;
};
