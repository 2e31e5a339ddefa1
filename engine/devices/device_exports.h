// The engine's device exports: renderer and capture factories and the device lists by API
// (0 WaveOut/WaveIn, 1 DirectSound).
#pragma once

#include "engine/devices/device_interfaces.h"

// Kind 0 a WaveOut renderer, 1 a DirectSound renderer; any other kind E_OUTOFMEMORY, out untouched.
VS_EXPORT HRESULT VnCreateSoundRenderer(LONG ignored, ISoundRenderer** out, LONG kind);
// Creates nothing; returns 0.
VS_EXPORT HRESULT VnCreateSoundCapture(LONG, LONG, LONG);
VS_EXPORT LONG VnGetRendererDevices(LONG api);
VS_EXPORT LONG VnGetRendererDeviceName(LONG api, LONG index, char* text, LONG length);
VS_EXPORT LONG VnGetCaptureDevices(LONG api);
VS_EXPORT LONG VnGetCaptureDeviceName(LONG api, LONG index, char* text, LONG length);
// The sound controllers' factory (master, playback or recording class).
VS_EXPORT HRESULT VnCreateSoundCtrl(REFIID iid, void** out, REFCLSID clsid);
