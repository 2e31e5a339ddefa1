// The engine's layer over the one loaded ASIO driver: the process-wide driver state, the device
// object of the loaded driver, its buffer-switch callbacks, and the ASIO exports' logic.
#pragma once

#include <mutex>

#include "audio/asio.h"
#include "engine/core/unknown_base.h"
#include "engine/devices/asio_interfaces.h"

// Everything about the loaded driver: one record for the process.
struct AsioHostState {
  ASIODriverInfo driverInfo;
  LONG inputChannels, outputChannels;
  LONG minimumSize, maximumSize, preferredSize, granularity;
  double driverRate;
  BYTE postOutput;
  LONG inputLatency, outputLatency;
  LONG inputsInUse, outputsInUse;
  ASIOBufferInfo buffers[64];
  ASIOChannelInfo channels[64];
  int64_t framesProcessed;
  BYTE stopped;
  LONG clockSelection;
  AsioOutputPorts outputPorts;
  LONG renderActive, captureActive;
};

class CAsioDevice final : public CUnknownBase, public IAsioDevice {
 public:
  CAsioDevice();
  ~CAsioDevice() override;

  DECLARE_IUNKNOWN
  STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** object) override;

  STDMETHODIMP Open() override;
  STDMETHODIMP Reset() override;
  STDMETHODIMP GetDriverName(char* text) override;
  STDMETHODIMP CanSampleRate(LONG rate) override;
  STDMETHODIMP SetSampleRate(LONG rate) override;
  STDMETHODIMP_(LONG) GetSampleRate() override;
  STDMETHODIMP ControlPanel() override;
  STDMETHODIMP Start(IUnknown* stream) override;
  STDMETHODIMP Stop(IUnknown* stream) override;
  STDMETHODIMP_(LONG) IsRunning() override;
  STDMETHODIMP_(LONG) GetClockSourceCount() override;
  STDMETHODIMP GetClockSourceName(LONG index, char* text, LONG length) override;
  STDMETHODIMP SetClockSource(LONG index) override;
  STDMETHODIMP_(void) GetClockSource(LONG* out) override;
  STDMETHODIMP_(LONG) GetInputChannelCount() override;
  STDMETHODIMP GetInputChannelName(LONG index, char* text, LONG length) override;
  STDMETHODIMP_(LONG) GetOutputChannelCount() override;
  STDMETHODIMP GetOutputChannelName(LONG index, char* text, LONG length) override;
  STDMETHODIMP_(void) LoadOutputPorts(AsioOutputPorts* ports) override;
  STDMETHODIMP_(LONG) SaveOutputPorts(const AsioOutputPorts* ports) override;
  STDMETHODIMP_(LONG) SetOutputPorts(const AsioOutputPorts* ports) override;
  STDMETHODIMP_(LONG) CheckOutputPorts(const AsioOutputPorts* ports) override;
  STDMETHODIMP AttachRenderStream(IUnknown* stream) override;
  STDMETHODIMP DetachRenderStream(IUnknown* stream) override;
  STDMETHODIMP_(void) GetRenderStream(IUnknown** out) override;
  STDMETHODIMP AttachCaptureStream(IUnknown* stream) override;
  STDMETHODIMP DetachCaptureStream(IUnknown* stream) override;
  STDMETHODIMP_(void) GetCaptureStream(IUnknown** out) override;
  STDMETHODIMP_(LONG) GetBufferSize() override;
  STDMETHODIMP_(int64_t) GetSamplePosition() override;
  STDMETHODIMP_(void) GetLatencies(LONG* input, LONG* output) override;

  virtual HRESULT CreateBuffers();

 private:
  LONG opened_ = 0;
  LONG buffersCreated_ = 0;
};

// The process-wide state, for the streams and the tests.
AsioHostState& AsioState();
std::recursive_mutex& AsioLock();
// The device of the loaded driver, or null; no reference is taken.
IAsioDevice* CurrentAsioDeviceRef();
// The requested rate (what the next open asks for).
LONG AsioRequestedRate();
// The driver's rate truncated, 0 when unreadable.
LONG GetAsioSampleRate();

// Engine initialisation and uninitialisation: the driver list and its 16 name slots.
void AsioLayerInitialize();
void AsioLayerUninitialize();

// The logic of the ASIO exports.
LONG AsioGetNumDriver();
LONG AsioGetDriverName(LONG index, char* text, LONG length);
HRESULT AsioGetCurrentDriver(IAsioDevice** out);
HRESULT AsioSetCurrentDriver(const char* name);
HRESULT AsioRemoveCurrentDriver();
HRESULT AsioLoadDefaultDriver();
HRESULT AsioSetupDeviceMode(LONG mode);
HRESULT AsioSetSamplingRate(LONG rate);
LONG AsioGetSamplingRate();
