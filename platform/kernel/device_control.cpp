/*
 * Passes device controls and media commands on to registered handlers, each held in its own atomic
 * pointer so that it can be swapped while other threads call. Without a handler the calls fail at
 * once.
 */
#include "kernel/device_control.h"

#include <atomic>

#include "kernel/errors.h"
#include "kernel/mci.h"

namespace vs::kernel {

namespace {
std::atomic<DeviceControlHandler> g_handler{nullptr};
}  // namespace

DeviceControlHandler SetDeviceControlHandler(DeviceControlHandler handler) { return g_handler.exchange(handler); }

}  // namespace vs::kernel

BOOL DeviceIoControl(HANDLE device, DWORD code, LPVOID in, DWORD inSize, LPVOID out, DWORD outSize, LPDWORD returned,
                     LPOVERLAPPED) {
  // Cleared first, so the caller sees no stale count when there is no handler.
  if (returned) *returned = 0;
  // Loaded once, so the pointer tested is the one called even if it is replaced meanwhile.
  const vs::kernel::DeviceControlHandler handler = vs::kernel::g_handler.load();
  if (!handler) return vs::kernel::Fail(ERROR_INVALID_FUNCTION, FALSE);
  return handler(device, code, in, inSize, out, outSize, returned);
}

namespace vs::kernel {
namespace {
std::atomic<MciHandler> g_mci{nullptr};
}  // namespace
MciHandler SetMciHandler(MciHandler handler) { return g_mci.exchange(handler); }
}  // namespace vs::kernel

MCIERROR mciSendCommandA(MCIDEVICEID device, UINT message, DWORD_PTR flags, DWORD_PTR parameters) {
  const vs::kernel::MciHandler handler = vs::kernel::g_mci.load();
  // An open names a device, while other commands carry an id, so the error differs.
  if (!handler) return message == MCI_OPEN ? MCIERR_INVALID_DEVICE_NAME : MCIERR_INVALID_DEVICE_ID;
  return handler(device, message, flags, parameters);
}
