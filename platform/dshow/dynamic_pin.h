// An output pin that its own streaming thread can reconnect while the graph runs, through the
// graph's IGraphConfig: the thread marks its use of the pin and may reconnect within its own use.
#pragma once

#include <map>
#include <mutex>

#include "dshow/base_pin.h"

class VS_PLATFORM_API CDynamicOutputPin : public CBaseOutputPin {
 public:
  CDynamicOutputPin(const char* objectName, CBaseFilter* filter, CCritSec* lock, HRESULT* result, LPCWSTR name);

  // From the filter's JoinFilterGraph: the graph's configuration (not held: the graph owns the
  // filter) and the event that the filter sets when it stops. Nulls when it leaves the graph.
  void SetConfigInfo(IGraphConfig* config, HANDLE stopEvent);
  // Around every use of the pin by the streaming thread.
  HRESULT StartUsingOutputPin();
  void StopUsingOutputPin();
  // Reconnects with `mt` first; from the streaming thread, inside or outside its own
  // Start/StopUsingOutputPin. VFW_E_WRONG_STATE while another thread uses the pin;
  // VFW_E_STATE_CHANGED when a stop of the filter begins first.
  HRESULT DynamicReconnect(const CMediaType* mt);

  // A pin connected while its filter runs commits its new allocator at once.
  HRESULT CompleteConnect(IPin* receiver) override;

 protected:
  IGraphConfig* m_pGraphConfig = nullptr;
  HANDLE m_hStopEvent = nullptr;

 private:
  // Whether a thread other than `self` is using the pin.
  bool UsedByOtherThread(DWORD self);

  std::mutex usersLock_;
  std::map<DWORD, LONG> users_;  // thread id -> nested uses
  // Always set: as the graph's abort event it turns the wait for the graph lock into one attempt.
  CAMEvent noWait_;
};
