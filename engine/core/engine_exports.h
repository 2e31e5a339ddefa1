// The engine's exported entries (the rest of the library is hidden).
#pragma once

#include "engine/core/instance_interfaces.h"
#include "engine/mixing/mixing_buffer.h"

VS_EXPORT HRESULT VnGetStreamInstanceMgr(IStreamInstanceMgr** out);
VS_EXPORT HRESULT VnCreateEnumStreamInstance(IEnumStreamInstance** out);
VS_EXPORT HRESULT VnCreateMixingBuffer(IMixingBuffer** out);
// Both always return 0.
VS_EXPORT HRESULT VnMtInitialize(HWND host);
VS_EXPORT HRESULT VnMtUninitialize();

struct IMultiTrack;
struct IClip;
VS_EXPORT HRESULT VnCreateMultiTrack(IMultiTrack** out);
VS_EXPORT HRESULT VnCreateClip(IClip** out);

// A new file, peak or data stream (IFileStream, IHeapStream, IDataStream) by its interface id.
VS_EXPORT HRESULT VnCreateStreamObject(REFIID iid, void** out);
