// The entries of VsStreams that its users link against.
#pragma once

#include "common/stream/host_info.h"
#include "common/stream/stream_manager_interface.h"
#include "common/stream/stream_profile.h"

VS_API HRESULT WINAPI VLSInitialize(HINSTANCE application, IStreamProfile* profile, DWORD reserved, DWORD flags,
                                    const HostInfo* host);
VS_API HRESULT WINAPI VLSUninitialize();
// Null until VLSInitialize.
VS_API IStreamManager* WINAPI VLSGetInstance();
// A profile over the registry key `key` of the program's hive.
VS_API HRESULT WINAPI VLSCreateRegProfile(const char* key, IStreamProfile** out);
