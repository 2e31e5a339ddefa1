// The engine's ASIO exports, which the editor's settings page and start-up call.
#pragma once

#include "engine/devices/asio_interfaces.h"

VS_EXPORT LONG VnAsioGetNumDriver();
VS_EXPORT LONG VnAsioGetDriverName(LONG index, char* text, LONG length);
VS_EXPORT HRESULT VnAsioGetCurrentDriver(IAsioDevice** out);
VS_EXPORT HRESULT VnAsioSetCurrentDriver(const char* name);
VS_EXPORT HRESULT VnAsioRemoveCurrentDriver();
VS_EXPORT HRESULT VnAsioLoadDefaultDriver();
VS_EXPORT HRESULT VnAsioSetupDeviceMode(LONG mode);
VS_EXPORT HRESULT VnAsioSetSamplingrate(LONG rate);
VS_EXPORT LONG VnAsioGetSamplingrate();
