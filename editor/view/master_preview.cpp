/*
 * Plays a multitrack through a master sound controller and ties a window's message to it; Start
 * and Stop share the controller and the sink's three values.
 */
#include "editor/view/master_preview.h"

#include "engine/core/track_interfaces.h"
#include "engine/devices/device_exports.h"

HRESULT MasterPreview::Start(IMultiTrack* multitrack, HWND window, UINT message) {
  Stop();
  vs::com::ComPtr<ISoundCtrl> controller;
  HRESULT result = VnCreateSoundCtrl(IID_ISoundCtrl, controller.ReleaseAndGetVoidAddressOf(), CLSID_SoundCtrlMaster);
  vs::com::ComPtr<ISoundCtrlDevices> devices;
  if (result >= 0) result = controller.As(&devices);
  if (result >= 0) result = devices->SetDevices(multitrack, 1);
  vs::com::ComPtr<IDeviceEventSource> notify;
  if (result >= 0) result = controller.As(&notify);
  if (result < 0) return result;
  // Stored before the sink is added, because Stop does nothing without controller_ and has to undo
  // a failure below.
  controller_ = controller;
  window_ = window;
  message_ = message;
  cookie_ = static_cast<LPARAM>(reinterpret_cast<intptr_t>(controller.Get()) ^ 0x5A5A);
  result = notify->AddWindowSink(window, message, cookie_);
  if (result >= 0) result = controller->Start(0);
  if (result < 0) Stop();
  return result;
}

HRESULT MasterPreview::Stop() {
  if (!controller_) return S_OK;
  const HRESULT result = controller_->Stop();
  vs::com::ComPtr<IWindowSinkList> sinks;
  if (controller_.As(&sinks) >= 0) {
    // The sink is named by the same window, message and cookie that Start registered, so these
    // mustn't change in between.
    const WindowSink sink{window_, message_, cookie_};
    sinks->Remove(&sink);
  }
  controller_.Reset();
  return result;
}
