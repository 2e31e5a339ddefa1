/*
 * Spreads a notification code to the three kinds of listeners an audio stream can have: windows,
 * events and workers. Each kind has its own list of records and its own Deliver, which Fire
 * reaches through the lists. The lists are also offered as interfaces of the object, and that is
 * how CopySinksTo hands the listeners of one object to another.
 */
#include "engine/devices/device_event.h"

#include <atomic>

#include "com/com_ptr.h"
#include "common/worker/window_notify.h"
#include "kernel/sync.h"

// The code goes through DWORD so that a negative one is not sign-extended in a 64-bit WPARAM:
// 0x83E80809 arrives as just that value.
void SinkTraits<WindowSink>::Deliver(const WindowSink& sink, LONG code) {
  // A window that has gone is given up at once instead of retried for ever; the owner removes
  // its sinks before it destroys a window, so nothing is lost.
  PostNotification(sink.window, sink.message, static_cast<WPARAM>(static_cast<DWORD>(code)), sink.lparam);
}

void SinkTraits<EventSink>::Deliver(const EventSink& sink, LONG code) {
  // The owner may read the last code while the next one arrives.
  if (sink.code) std::atomic_ref<LONG>(*sink.code).store(code);
  // Set after the store, so a thread woken by the event finds the new code. Codes arriving before
  // it reads overwrite each other, and the last one remains.
  SetEvent(sink.event);
}

void SinkTraits<IDeviceWorker*>::Deliver(IDeviceWorker* worker, LONG code) {
  if (worker) worker->PostCommand(CmdNotify, code, 0);
}

// The list objects are members that get this object's owner and the address of the records they
// expose, so they cannot outlive it.
CDeviceEvent::CDeviceEvent()
    : windowList_(GetOwner(), &windows_), eventList_(GetOwner(), &events_), workerList_(GetOwner(), &workers_) {}

CDeviceEvent::~CDeviceEvent() = default;

STDMETHODIMP CDeviceEvent::NonDelegatingQueryInterface(REFIID riid, void** object) {
  if (!object) return E_POINTER;
  if (riid == IID_IDeviceEventFire) return ReturnInterface(static_cast<IDeviceEventFire*>(this), object);
  if (riid == IID_IDeviceEventSource) return ReturnInterface(static_cast<IDeviceEventSource*>(this), object);
  if (riid == IID_IWindowSinkList) return ReturnInterface(&windowList_, object);
  if (riid == IID_IEventSinkList) return ReturnInterface(&eventList_, object);
  if (riid == IID_IWorkerSinkList) return ReturnInterface(&workerList_, object);
  return CUnknownBase::NonDelegatingQueryInterface(riid, object);
}

STDMETHODIMP CDeviceEvent::AddWindowSink(HWND window, UINT message, LPARAM lparam) {
  const WindowSink sink{window, message, lparam};
  return windows_.Add(&sink);
}

// The pointer itself is kept and written at every delivery, so `code` must stay valid as long as
// the sink is listed; null is allowed.
STDMETHODIMP CDeviceEvent::AddEventSink(HANDLE event, LONG* code) {
  const EventSink sink{event, code};
  return events_.Add(&sink);
}

STDMETHODIMP CDeviceEvent::AddWorkerSink(IUnknown* worker) {
  if (!worker) return E_INVALIDARG;
  vs::com::ComPtr<IDeviceWorker> found;
  const HRESULT result = worker->QueryInterface(IID_IDeviceWorker, found.ReleaseAndGetVoidAddressOf());
  if (result < 0) return result;
  // `found` gives up its reference on return, so a lasting hold on the worker can only come from
  // the list.
  IDeviceWorker* record = found.Get();
  return workers_.Add(&record);
}

namespace {

template <typename Record>
HRESULT CopyKind(IUnknown* target, ISinkList<Record>* from, HRESULT last) {
  vs::com::ComPtr<ISinkList<Record>> to;
  // A target without this kind of list is no error: the previous result, already known to be a
  // success, is passed on.
  if (target->QueryInterface(vs::com::IidOf<ISinkList<Record>>(), to.ReleaseAndGetVoidAddressOf()) < 0) return last;
  return from->CopyTo(to.Get());
}

}  // namespace

// Replaces the target's sinks instead of adding to them. They are removed first, so a failure in a
// later copy leaves the target with only the kinds copied so far.
STDMETHODIMP CDeviceEvent::CopySinksTo(IUnknown* target) {
  if (!target) return E_INVALIDARG;
  vs::com::ComPtr<IDeviceEventSource> source;
  HRESULT result = target->QueryInterface(IID_IDeviceEventSource, source.ReleaseAndGetVoidAddressOf());
  if (result < 0) return result;
  result = source->RemoveAllSinks();
  if (result < 0) return result;
  result = CopyKind<WindowSink>(target, &windowList_, result);
  if (result < 0) return result;
  result = CopyKind<EventSink>(target, &eventList_, result);
  if (result < 0) return result;
  return CopyKind<IDeviceWorker*>(target, &workerList_, result);
}

STDMETHODIMP CDeviceEvent::RemoveAllSinks() {
  windows_.Clear();
  events_.Clear();
  workers_.Clear();
  return S_OK;
}

// Runs on the caller's thread, which for the end of a render stream is the driver's. The result is
// S_OK whatever became of the deliveries.
STDMETHODIMP CDeviceEvent::Fire(LONG code) {
  windows_.Fire(code);
  events_.Fire(code);
  workers_.Fire(code);
  return S_OK;
}
