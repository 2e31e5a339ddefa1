// The interfaces of the sound controllers: the master the editor drives, and the playback and
// recording controllers it creates.
#pragma once

#include <cstdint>

#include "com/unknown.h"
#include "engine/devices/device_interfaces.h"
#include "kernel/types.h"

inline constexpr CLSID CLSID_SoundCtrlMaster = {0xB610DCBF, 0x352A, 0x45B1, {0x9D, 0x9E, 0x6F, 0x58, 0x90, 0xC4, 0x68, 0xC3}};
inline constexpr CLSID CLSID_PlaybackCtrl = {0xD5564844, 0xB319, 0x49FB, {0xB2, 0xB2, 0x41, 0x7A, 0xF5, 0xB2, 0x84, 0xEE}};
inline constexpr CLSID CLSID_RecordingCtrl = {0x86F294F0, 0x9E46, 0x4881, {0x94, 0x44, 0x90, 0xA1, 0xBE, 0x9D, 0x4F, 0xD3}};

inline constexpr IID IID_ISoundCtrl = {0x8AFFFFD9, 0xA281, 0x448C, {0xBA, 0xD0, 0x19, 0x23, 0xA9, 0x3A, 0x87, 0x05}};
inline constexpr IID IID_ISoundCtrlDevices = {0x1D257C09, 0xCA4E, 0x4754, {0x9C, 0x50, 0xF7, 0x1B, 0xC1, 0x6C, 0xE7, 0xF2}};
inline constexpr IID IID_ISoundCtrlPlayback = {0xDD904982, 0x2954, 0x4477, {0x85, 0xC6, 0x50, 0x7F, 0x29, 0x97, 0x19, 0x4D}};
inline constexpr IID IID_ISoundCtrlRecording = {0xD5CB8373, 0x809E, 0x4735, {0x99, 0xD6, 0xA4, 0x7A, 0x4B, 0x1A, 0x0A, 0xAC}};
inline constexpr IID IID_ISelectRenderer = {0xC93273A5, 0x4B15, 0x44C5, {0xA9, 0x33, 0xC5, 0x65, 0x91, 0x2D, 0x50, 0xEC}};
inline constexpr IID IID_ISelectCapture = {0x511556B5, 0x94A6, 0x49D0, {0xAF, 0xE4, 0xFA, 0xF3, 0xB9, 0x2E, 0x90, 0x6D}};

// Controller states.
inline constexpr LONG kCtrlStopped = 1;
inline constexpr LONG kCtrlRunning = 2;
inline constexpr LONG kCtrlPaused = 3;

// Playback started at or beyond the end of the selected tracks.
inline constexpr HRESULT kPlayStartBeyondEnd = static_cast<HRESULT>(0x83E80839u);

struct ISoundCtrl : IUnknown {
  STDMETHOD(Pause)() PURE;
  STDMETHOD(Start)(LONG paused) PURE;
  STDMETHOD(Stop)() PURE;
  STDMETHOD_(LONG, IsActive)() PURE;
  STDMETHOD(GetState)(LONG* state) PURE;
};

struct ISoundCtrlDevices : IUnknown {
  // Bit 0 playback, bit 1 recording.
  STDMETHOD(SetDevices)(IUnknown* song, LONG flags) PURE;
  STDMETHOD_(LONG, GetDevices)(LONG* flags) PURE;
  STDMETHOD(SetMonitoring)(IUnknown* song, BYTE on) PURE;
  STDMETHOD_(BYTE, GetMonitoring)() PURE;
};

struct ISoundCtrlPlayback : IUnknown {
  STDMETHOD(GetPosition)(int64_t* position) PURE;
  STDMETHOD_(LONG, GetRendererState)() PURE;
  STDMETHOD(GetPeakLevels)(LONG* levels) PURE;
  STDMETHOD(GetCounters)(LONG* first, LONG* second) PURE;
};

struct ISoundCtrlRecording : IUnknown {
  STDMETHOD(GetRecordedFrames)(int64_t* frames) PURE;
  STDMETHOD_(LONG, GetCaptureState)() PURE;
  STDMETHOD(GetLevels)(LONG* left, LONG* right) PURE;
  STDMETHOD(GetRecordedSize)(int64_t* size) PURE;
};

struct ISelectRenderer : IUnknown {
  // 0 WaveOut, 1 ASIO, 2 DirectSound.
  STDMETHOD(SelectRenderer)(IUnknown* song, LONG kind) PURE;
};

struct ISelectCapture : IUnknown {
  // Kind 0 WaveIn, 1 ASIO; mode 2 record only, 3 record while playing.
  STDMETHOD(SelectCapture)(IUnknown* song, LONG kind, LONG mode) PURE;
};

VS_INTERFACE_IID(ISoundCtrl, IID_ISoundCtrl);
VS_INTERFACE_IID(ISoundCtrlDevices, IID_ISoundCtrlDevices);
VS_INTERFACE_IID(ISoundCtrlPlayback, IID_ISoundCtrlPlayback);
VS_INTERFACE_IID(ISoundCtrlRecording, IID_ISoundCtrlRecording);
VS_INTERFACE_IID(ISelectRenderer, IID_ISelectRenderer);
VS_INTERFACE_IID(ISelectCapture, IID_ISelectCapture);

// The controllers' factory: master, playback or recording class; E_NOTIMPL for any other. While an
// object of the class lives, the same object is returned.
HRESULT CreateSoundCtrl(REFIID iid, void** out, REFCLSID clsid);
