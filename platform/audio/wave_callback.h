// How a wave or MIDI device tells its owner about opened, done and closed: a function, a window or thread
// message, an event, or nothing, as the open flags chose.
#pragma once

#include "audio/wave_types.h"

namespace vs::audio {

class WaveCallback {
 public:
  // MMSYSERR_INVALFLAG for an unknown kind, MMSYSERR_INVALPARAM for a missing function, window,
  // thread or event.
  static MMRESULT Make(DWORD flags, DWORD_PTR callback, DWORD_PTR instance, WaveCallback* out);

  // `message` is one of the MM_WOM_*, MM_WIM_*, MM_MOM_* or MM_MIM_* codes; `param1` the header for
  // done and data, or the short MIDI message; `param2` reaches callback functions only.
  void Notify(HANDLE device, UINT message, DWORD_PTR param1, DWORD_PTR param2 = 0) const;

 private:
  DWORD kind_ = CALLBACK_NULL;
  DWORD_PTR target_ = 0;
  DWORD_PTR instance_ = 0;
};

}  // namespace vs::audio
