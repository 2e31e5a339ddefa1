// A dialog's preview through the engine's master sound controller: the multitrack's selected range
// played once, the window told with its own message when the playing stops.
#pragma once

#include "com/com_ptr.h"
#include "engine/devices/sound_ctrl_interfaces.h"
#include "kernel/types.h"

struct IMultiTrack;

class MasterPreview {
 public:
  MasterPreview() = default;
  ~MasterPreview() { Stop(); }
  MasterPreview(const MasterPreview&) = delete;
  MasterPreview& operator=(const MasterPreview&) = delete;

  // Opens the master on `multitrack` for playback, registers `window` for `message` and starts;
  // on failure nothing is left registered or playing.
  HRESULT Start(IMultiTrack* multitrack, HWND window, UINT message);
  // Stops the playing and removes the window's registration: the engine keeps no sink of a window
  // that may go. The controller's Stop result; S_OK when nothing played.
  HRESULT Stop();
  bool Active() const { return controller_ != nullptr; }
  // The lParam this preview's message carries: a stray message of the same number ends nothing.
  LPARAM Cookie() const { return cookie_; }

 private:
  vs::com::ComPtr<ISoundCtrl> controller_;
  HWND window_ = nullptr;
  UINT message_ = 0;
  LPARAM cookie_ = 0;
};
