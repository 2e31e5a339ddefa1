// The base filter: state, clock, graph membership and event reporting of a filter whose pins the
// derived class provides through GetPinCount and GetPin.
#pragma once

#include <atomic>
#include <string>

#include "com/aggregation.h"
#include "dshow/interfaces.h"
#include "dshow/object_count.h"
#include "dshow/sync.h"

class CBasePin;

class VS_PLATFORM_API CBaseFilter : public CUnknown, public IBaseFilter, public IAMovieSetup, public CBaseObject {
 public:
  // `lock` guards the filter's state and is shared with its pins; it must outlive the filter.
  CBaseFilter(const char* name, IUnknown* outer, CCritSec* lock, REFCLSID clsid);
  CBaseFilter(const char* name, IUnknown* outer, CCritSec* lock, REFCLSID clsid, HRESULT* result);
  ~CBaseFilter() override;

  DECLARE_IUNKNOWN
  STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** object) override;

  STDMETHODIMP GetClassID(CLSID* clsid) override;
  // Stop deactivates the connected pins, Pause activates them when leaving Stopped, Run pauses
  // first when stopped and records `start`.
  STDMETHODIMP Stop() override;
  STDMETHODIMP Pause() override;
  STDMETHODIMP Run(REFERENCE_TIME start) override;
  STDMETHODIMP GetState(DWORD timeoutMs, FILTER_STATE* state) override;
  STDMETHODIMP SetSyncSource(IReferenceClock* clock) override;
  STDMETHODIMP GetSyncSource(IReferenceClock** clock) override;
  STDMETHODIMP EnumPins(IEnumPins** pins) override;
  STDMETHODIMP FindPin(LPCWSTR id, IPin** pin) override;
  STDMETHODIMP QueryFilterInfo(FILTER_INFO* info) override;
  STDMETHODIMP JoinFilterGraph(IFilterGraph* graph, LPCWSTR name) override;
  STDMETHODIMP QueryVendorInfo(LPWSTR* info) override;
  // Registration goes through the library's own entries; a filter has no setup data of its own.
  STDMETHODIMP Register() override;
  STDMETHODIMP Unregister() override;

  virtual int GetPinCount() = 0;
  // The n-th pin without a new reference, or null.
  virtual CBasePin* GetPin(int n) = 0;

  // Reports an event to the graph's IMediaEventSink; EC_COMPLETE without a second parameter names
  // this filter. E_NOTIMPL outside a graph.
  HRESULT NotifyEvent(LONG code, LONG_PTR param1, LONG_PTR param2);
  // The time since Run's start on the filter's clock; VFW_E_NO_CLOCK without one.
  virtual HRESULT StreamTime(REFERENCE_TIME& time);
  void IncrementPinVersion() { ++m_PinVersion; }
  LONG GetPinVersion() const { return m_PinVersion; }
  BOOL IsActive() const { return m_State != State_Stopped; }
  BOOL IsStopped() const { return m_State == State_Stopped; }
  IFilterGraph* GetFilterGraph() const { return m_pGraph; }
  LPCWSTR FilterName() const { return m_pName.c_str(); }

 protected:
  // Atomic: streaming threads read it while the application changes it.
  std::atomic<FILTER_STATE> m_State{State_Stopped};
  IReferenceClock* m_pClock = nullptr;
  REFERENCE_TIME m_tStart = 0;
  CLSID m_clsid;
  CCritSec* m_pLock;
  std::u16string m_pName;
  // Weak: the graph holds the filter, not the other way round.
  IFilterGraph* m_pGraph = nullptr;
  IMediaEventSink* m_pSink = nullptr;
  LONG m_PinVersion = 1;
};
