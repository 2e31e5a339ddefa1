#include "dshow/dynamic_pin.h"

CDynamicOutputPin::CDynamicOutputPin(const char* objectName, CBaseFilter* filter, CCritSec* lock, HRESULT* result, LPCWSTR name)
    : CBaseOutputPin(objectName, filter, lock, result, name) {
  m_bCanReconnectWhenActive = TRUE;
}

void CDynamicOutputPin::SetConfigInfo(IGraphConfig* config, HANDLE stopEvent) {
  m_pGraphConfig = config;
  m_hStopEvent = stopEvent;
}

HRESULT CDynamicOutputPin::StartUsingOutputPin() {
  if (!IsConnected()) return VFW_E_NOT_CONNECTED;
  ++users_;
  return S_OK;
}

void CDynamicOutputPin::StopUsingOutputPin() {
  if (users_.load() > 0) --users_;
}

HRESULT CDynamicOutputPin::DynamicReconnect(const CMediaType* mt) {
  if (!m_pGraphConfig) return VFW_E_NOT_IN_GRAPH;
  if (users_.load() != 0) return VFW_E_WRONG_STATE;
  return m_pGraphConfig->Reconnect(this, nullptr, mt, nullptr, m_hStopEvent, AM_GRAPH_CONFIG_RECONNECT_CACHE_REMOVED_FILTERS);
}

HRESULT CDynamicOutputPin::CompleteConnect(IPin* receiver) {
  const HRESULT hr = CBaseOutputPin::CompleteConnect(receiver);
  if (FAILED(hr)) return hr;
  if (m_pFilter->IsActive() && m_pAllocator) return m_pAllocator->Commit();
  return S_OK;
}
