/*
 * Gives the functions of the device layer exported names: each export passes its arguments through
 * unchanged and returns the result as it came. No state, lock or argument check lives here, so a
 * change of behaviour belongs in the function behind the export.
 */
#include "engine/devices/asio_exports.h"

#include "engine/devices/asio_device.h"

VS_EXPORT LONG VnAsioGetNumDriver() { return AsioGetNumDriver(); }
VS_EXPORT LONG VnAsioGetDriverName(LONG index, char* text, LONG length) { return AsioGetDriverName(index, text, length); }
VS_EXPORT HRESULT VnAsioGetCurrentDriver(IAsioDevice** out) { return AsioGetCurrentDriver(out); }
VS_EXPORT HRESULT VnAsioSetCurrentDriver(const char* name) { return AsioSetCurrentDriver(name); }
VS_EXPORT HRESULT VnAsioRemoveCurrentDriver() { return AsioRemoveCurrentDriver(); }
VS_EXPORT HRESULT VnAsioLoadDefaultDriver() { return AsioLoadDefaultDriver(); }
VS_EXPORT HRESULT VnAsioSetupDeviceMode(LONG mode) { return AsioSetupDeviceMode(mode); }
VS_EXPORT HRESULT VnAsioSetSamplingrate(LONG rate) { return AsioSetSamplingRate(rate); }
VS_EXPORT LONG VnAsioGetSamplingrate() { return AsioGetSamplingRate(); }
