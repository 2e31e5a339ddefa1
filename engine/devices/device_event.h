// CDeviceEvent: an event source that fans a notification code out to windows, events and other
// workers. The base of every sound controller and device object.
#pragma once

#include "engine/devices/sink_list.h"

class CDeviceEvent : public CUnknownBase, public IDeviceEventSource, public IDeviceEventFire {
 public:
  CDeviceEvent();
  ~CDeviceEvent() override;

  DECLARE_IUNKNOWN
  STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** object) override;

  STDMETHODIMP AddWindowSink(HWND window, UINT message, LPARAM lparam) override;
  STDMETHODIMP AddEventSink(HANDLE event, LONG* code) override;
  STDMETHODIMP AddWorkerSink(IUnknown* worker) override;
  STDMETHODIMP CopySinksTo(IUnknown* target) override;
  STDMETHODIMP RemoveAllSinks() override;

  // Windows first, then events, then workers, each in insertion order.
  STDMETHODIMP Fire(LONG code) override;

 private:
  SinkStore<WindowSink> windows_;
  SinkStore<EventSink> events_;
  SinkStore<IDeviceWorker*> workers_;
  SinkListFace<WindowSink> windowList_;
  SinkListFace<EventSink> eventList_;
  SinkListFace<IDeviceWorker*> workerList_;
};
