// The ASIO device the editor's settings page and the ASIO streams use, and the callbacks through which
// the driver layer hands the streams the buffers of each buffer switch.
#pragma once

#include <cstdint>

#include "com/unknown.h"
#include "kernel/types.h"

// Callers find the interfaces through these values with QueryInterface, so a changed value cuts
// off every module built with the old one.
inline constexpr IID IID_IAsioDevice = {0x6D8324CA, 0x7EE0, 0x471E, {0xB0, 0x12, 0x11, 0x32, 0x1E, 0xD0, 0x95, 0x51}};
inline constexpr IID IID_IAsioRenderStream = {0x3B0FBE34, 0x6F78, 0x4B06, {0x93, 0x94, 0x1A, 0x66, 0xDC, 0xC6, 0x07, 0x62}};
inline constexpr IID IID_IAsioRenderCallback = {0x5B0A8D20, 0xB115, 0x4BC1, {0xBA, 0xBA, 0x59, 0x99, 0xAC, 0x8A, 0xE2, 0xE2}};
inline constexpr IID IID_IAsioCaptureStream = {0x9F3A3BF6, 0x139B, 0x428E, {0xBD, 0x13, 0xA0, 0x80, 0x1B, 0x3E, 0xA4, 0x95}};
inline constexpr IID IID_IAsioCaptureCallback = {0x0C3AC208, 0x3B62, 0x43EC, {0xA7, 0xA8, 0x3B, 0xED, 0xE4, 0xFE, 0x9B, 0x1A}};

// Result codes of the ASIO device.
inline constexpr HRESULT kAsioRateRefused = static_cast<HRESULT>(0x83E80808u);
// The render stream's Notify drops this code while the driver's rate still equals the stream's
// own; otherwise it goes on to the sinks. Like the other codes here it has the top bit set, so a
// test for less than zero takes it as a failure.
inline constexpr HRESULT kAsioRateChanged = static_cast<HRESULT>(0x83E80809u);
inline constexpr HRESULT kAsioResetRequested = static_cast<HRESULT>(0x83E8080Au);
inline constexpr HRESULT kAsioNoDriver = static_cast<HRESULT>(0x83E8080Bu);

// L, R, C, Lfe, Ls, Rs: the output channel of each, -1 for none.
struct AsioOutputPorts {
  // The index is that of the buffers given to FillOutput: with port[2] = 5, the buffer of C is the
  // one of output channel 5.
  LONG port[6];
};

// The order of the methods is the binary layout callers are built against. A render stream
// attaches first, then sets the rate and the ports, and starts last; Stop does not detach it.
struct IAsioDevice : IUnknown {
  STDMETHOD(Open)() PURE;
  STDMETHOD(Reset)() PURE;
  STDMETHOD(GetDriverName)(char* text) PURE;
  STDMETHOD(CanSampleRate)(LONG rate) PURE;
  STDMETHOD(SetSampleRate)(LONG rate) PURE;
  STDMETHOD_(LONG, GetSampleRate)() PURE;
  STDMETHOD(ControlPanel)() PURE;
  STDMETHOD(Start)(IUnknown* stream) PURE;
  STDMETHOD(Stop)(IUnknown* stream) PURE;
  STDMETHOD_(LONG, IsRunning)() PURE;
  STDMETHOD_(LONG, GetClockSourceCount)() PURE;
  STDMETHOD(GetClockSourceName)(LONG index, char* text, LONG length) PURE;
  STDMETHOD(SetClockSource)(LONG index) PURE;
  STDMETHOD_(void, GetClockSource)(LONG* out) PURE;
  STDMETHOD_(LONG, GetInputChannelCount)() PURE;
  STDMETHOD(GetInputChannelName)(LONG index, char* text, LONG length) PURE;
  STDMETHOD_(LONG, GetOutputChannelCount)() PURE;
  STDMETHOD(GetOutputChannelName)(LONG index, char* text, LONG length) PURE;
  STDMETHOD_(void, LoadOutputPorts)(AsioOutputPorts* ports) PURE;
  STDMETHOD_(LONG, SaveOutputPorts)(const AsioOutputPorts* ports) PURE;
  // Zero means refused, the reverse of the HRESULT methods, where zero is S_OK; the render
  // stream's Open fails on it.
  STDMETHOD_(LONG, SetOutputPorts)(const AsioOutputPorts* ports) PURE;
  STDMETHOD_(LONG, CheckOutputPorts)(const AsioOutputPorts* ports) PURE;
  STDMETHOD(AttachRenderStream)(IUnknown* stream) PURE;
  STDMETHOD(DetachRenderStream)(IUnknown* stream) PURE;
  STDMETHOD_(void, GetRenderStream)(IUnknown** out) PURE;
  STDMETHOD(AttachCaptureStream)(IUnknown* stream) PURE;
  STDMETHOD(DetachCaptureStream)(IUnknown* stream) PURE;
  STDMETHOD_(void, GetCaptureStream)(IUnknown** out) PURE;
  STDMETHOD_(LONG, GetBufferSize)() PURE;
  // The render stream adds its own count of mixed frames to this value to report its position.
  STDMETHOD_(int64_t, GetSamplePosition)() PURE;
  STDMETHOD_(void, GetLatencies)(LONG* input, LONG* output) PURE;
};

// Adds no methods: it is the identity a stream passes to attach, start, stop and detach, while the
// buffers arrive through the callback interface.
struct IAsioRenderStream : IUnknown {};
struct IAsioCaptureStream : IUnknown {};

// Called within the buffer switch, so an implementation must not wait. The render stream returns
// S_OK even when it has written nothing, for example while paused.
struct IAsioRenderCallback : IUnknown {
  // The six port buffers (L, R, C, Lfe, Ls, Rs; null for a port without output) of this half.
  STDMETHOD(FillOutput)(void* const* buffers, LONG sampleType) PURE;
  STDMETHOD(Notify)(LONG code) PURE;
};

struct IAsioCaptureCallback : IUnknown {
  STDMETHOD(EndBuffer)() PURE;
  // Takes one input per call, with the sample type of its buffer.
  STDMETHOD(TakeInput)(LONG input, const void* buffer, LONG sampleType) PURE;
  STDMETHOD(Notify)(LONG code) PURE;
};

VS_INTERFACE_IID(IAsioDevice, IID_IAsioDevice);
VS_INTERFACE_IID(IAsioRenderStream, IID_IAsioRenderStream);
VS_INTERFACE_IID(IAsioRenderCallback, IID_IAsioRenderCallback);
VS_INTERFACE_IID(IAsioCaptureStream, IID_IAsioCaptureStream);
VS_INTERFACE_IID(IAsioCaptureCallback, IID_IAsioCaptureCallback);
