// Stand-ins for the ASIO streams: they record what the driver layer hands them.
#pragma once

#include <vector>

#include "engine/core/unknown_base.h"
#include "engine/devices/asio_interfaces.h"

// Implements a render and a capture stream that process no audio and only note the calls they
// receive. Each object offers a stream interface and a callback interface, so the device can reach
// both through QueryInterface. Tests compare the recorded pointers with the simulator's buffers.
class FakeAsioRender final : public CUnknownBase, public IAsioRenderStream, public IAsioRenderCallback {
 public:
  DECLARE_IUNKNOWN
  STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** object) override {
    if (riid == IID_IAsioRenderStream) return ReturnInterface(static_cast<IAsioRenderStream*>(this), object);
    if (riid == IID_IAsioRenderCallback) return ReturnInterface(static_cast<IAsioRenderCallback*>(this), object);
    return CUnknownBase::NonDelegatingQueryInterface(riid, object);
  }
  STDMETHODIMP FillOutput(void* const* buffers, LONG type) override {
    ++fills;
    // Only the addresses are copied, and a null entry means that the slot has no output.
    for (int i = 0; i < 6; ++i) ports[i] = buffers[i];
    lastType = type;
    return S_OK;
  }
  STDMETHODIMP Notify(LONG code) override {
    codes.push_back(code);
    return S_OK;
  }
  int fills = 0;
  void* ports[6] = {};
  // -1 is not a sample type, so it shows that no buffer has arrived yet.
  LONG lastType = -1;
  std::vector<LONG> codes;
};

class FakeAsioCapture final : public CUnknownBase, public IAsioCaptureStream, public IAsioCaptureCallback {
 public:
  DECLARE_IUNKNOWN
  STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** object) override {
    if (riid == IID_IAsioCaptureStream) return ReturnInterface(static_cast<IAsioCaptureStream*>(this), object);
    if (riid == IID_IAsioCaptureCallback) return ReturnInterface(static_cast<IAsioCaptureCallback*>(this), object);
    return CUnknownBase::NonDelegatingQueryInterface(riid, object);
  }
  STDMETHODIMP EndBuffer() override {
    ++ends;
    return S_OK;
  }
  STDMETHODIMP TakeInput(LONG input, const void* buffer, LONG type) override {
    inputs.push_back(input);
    // Grows in step with inputs, so buffers[i] belongs to channel inputs[i]. The samples are not
    // copied.
    buffers.push_back(buffer);
    lastType = type;
    return S_OK;
  }
  STDMETHODIMP Notify(LONG code) override {
    codes.push_back(code);
    return S_OK;
  }
  int ends = 0;
  std::vector<LONG> inputs;
  std::vector<const void*> buffers;
  LONG lastType = -1;
  std::vector<LONG> codes;
};
