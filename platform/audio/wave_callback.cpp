/*
 * Checks the notification target given at open and later delivers messages to it. Make turns the
 * type bits of the open flags into a stored kind, target and instance. Notify switches on that
 * kind to call, post or signal, and changes nothing in the object. A default-built object has kind
 * CALLBACK_NULL, so Notify on it does nothing.
 */
#include "audio/wave_callback.h"

#include "kernel/handles.h"
#include "kernel/sync.h"
#include "user/messages.h"
#include "user/windows.h"

namespace vs::audio {

MMRESULT WaveCallback::Make(DWORD flags, DWORD_PTR callback, DWORD_PTR instance, WaveCallback* out) {
  DWORD kind = flags & CALLBACK_TYPEMASK;
  switch (kind) {
    case CALLBACK_NULL:
      break;
    case CALLBACK_FUNCTION:
    case CALLBACK_THREAD:
      if (!callback) return MMSYSERR_INVALPARAM;
      break;
    case CALLBACK_WINDOW:
      if (!callback || !IsWindow(reinterpret_cast<HWND>(callback))) return MMSYSERR_INVALPARAM;
      break;
    case CALLBACK_EVENT: {
      auto object = kernel::HandleTable::Instance().Lookup(reinterpret_cast<HANDLE>(callback));
      if (!object || object->Kind() != kernel::ObjectKind::Event) return MMSYSERR_INVALPARAM;
      break;
    }
    default:
      return MMSYSERR_INVALFLAG;
  }
  // Stored only after the checks have passed, so a failed call leaves *out as it was.
  out->kind_ = kind;
  out->target_ = callback;
  out->instance_ = instance;
  return MMSYSERR_NOERROR;
}

void WaveCallback::Notify(HANDLE device, UINT message, DWORD_PTR param1, DWORD_PTR param2) const {
  switch (kind_) {
    case CALLBACK_FUNCTION:
      // The function runs on the thread that called Notify, and is the only target given instance_
      // and param2.
      reinterpret_cast<WAVECALLBACK>(target_)(device, message, instance_, param1, param2);
      break;
    case CALLBACK_WINDOW:
      PostMessage(reinterpret_cast<HWND>(target_), message, reinterpret_cast<WPARAM>(device),
                  static_cast<LPARAM>(param1));
      break;
    case CALLBACK_THREAD:
      PostThreadMessage(static_cast<DWORD>(target_), message, reinterpret_cast<WPARAM>(device),
                        static_cast<LPARAM>(param1));
      break;
    case CALLBACK_EVENT:
      // An event carries no message or header, so the owner has to look at its headers' flags to
      // learn what changed.
      SetEvent(reinterpret_cast<HANDLE>(target_));
      break;
    default:
      break;
  }
}

}  // namespace vs::audio
