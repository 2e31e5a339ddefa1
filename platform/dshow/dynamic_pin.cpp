#include "dshow/dynamic_pin.h"

#include "kernel/time.h"
#include "kernel/waitable.h"
#include "kernel/waits.h"

CDynamicOutputPin::CDynamicOutputPin(const char* objectName, CBaseFilter* filter, CCritSec* lock, HRESULT* result, LPCWSTR name)
    : CBaseOutputPin(objectName, filter, lock, result, name), noWait_(TRUE, result) {
  m_bCanReconnectWhenActive = TRUE;
  noWait_.Set();
}

void CDynamicOutputPin::SetConfigInfo(IGraphConfig* config, HANDLE stopEvent) {
  m_pGraphConfig = config;
  m_hStopEvent = stopEvent;
}

HRESULT CDynamicOutputPin::StartUsingOutputPin() {
  if (!IsConnected()) return VFW_E_NOT_CONNECTED;
  std::lock_guard guard(usersLock_);
  ++users_[vs::kernel::CurrentThreadId()];
  return S_OK;
}

void CDynamicOutputPin::StopUsingOutputPin() {
  std::lock_guard guard(usersLock_);
  auto it = users_.find(vs::kernel::CurrentThreadId());
  if (it != users_.end() && --it->second <= 0) users_.erase(it);
}

bool CDynamicOutputPin::UsedByOtherThread(DWORD self) {
  std::lock_guard guard(usersLock_);
  for (const auto& [thread, uses] : users_) {
    if (thread != self && uses > 0) return true;
  }
  return false;
}

HRESULT CDynamicOutputPin::DynamicReconnect(const CMediaType* mt) {
  if (!m_pGraphConfig) return VFW_E_NOT_IN_GRAPH;
  if (UsedByOtherThread(vs::kernel::CurrentThreadId())) return VFW_E_WRONG_STATE;
  // The reconnect needs the graph lock and this filter's lock, and a stop may hold either while it
  // waits for this thread. So it never waits for one lock while holding the other: it takes the
  // filter lock, tries the graph lock once, and else lets go and tries again, until a stop begins.
  for (;;) {
    if (m_pLock->TryLock()) {
      struct Unlock {
        CCritSec* lock;
        ~Unlock() { lock->Unlock(); }
      } unlock{m_pLock};
      const HRESULT hr =
          m_pGraphConfig->Reconnect(this, nullptr, mt, nullptr, noWait_, AM_GRAPH_CONFIG_RECONNECT_CACHE_REMOVED_FILTERS);
      if (hr != VFW_E_STATE_CHANGED) return hr;
    }
    if (!m_hStopEvent) {
      Sleep(1);
    } else if (WaitForSingleObject(m_hStopEvent, 1) == WAIT_OBJECT_0) {
      return VFW_E_STATE_CHANGED;
    }
  }
}

HRESULT CDynamicOutputPin::CompleteConnect(IPin* receiver) {
  const HRESULT hr = CBaseOutputPin::CompleteConnect(receiver);
  if (FAILED(hr)) return hr;
  if (m_pFilter->IsActive() && m_pAllocator) return m_pAllocator->Commit();
  return S_OK;
}
