// The wrapper render filter's identity and its private interface: the audio of a graph written
// into one file by any stream-manager writer.
#pragma once

#include "com/unknown.h"
#include "common/stream/stream_object.h"
#include "kernel/types.h"
#include "ui/geometry.h"

inline constexpr CLSID CLSID_WrapperRender = {0xA9A42AEC, 0x1F02, 0x4D7A, {0xAE, 0x35, 0x10, 0xE5, 0xB7, 0x5A, 0x1C, 0x45}};
inline constexpr CLSID CLSID_WrapperRenderPropertyPage = {
    0x639E76D1, 0x3951, 0x440B, {0x85, 0xEB, 0x64, 0x49, 0x12, 0x2E, 0xD4, 0x20}};
inline constexpr IID IID_IWrapperRender = {0x17C1ADBF, 0x9D69, 0x4975, {0x94, 0x1B, 0xB2, 0xEB, 0x4B, 0x64, 0xF5, 0x6A}};

struct IWrapperRender : IUnknown {
  // The writer settings' window inside `parent`; 0 without settings.
  STDMETHOD_(HWND, CreateSettingsWindow)(HWND parent, const RECT* rect, HINSTANCE instance, DWORD flags) PURE;
  // A settings container used instead of the writer's stored settings when its class matches.
  STDMETHOD(SetSettingsSource)(IStreamObject* settings) PURE;
  // A copy of that container, else the writer's; counted.
  STDMETHOD(GetSettings)(IStreamObject** settings) PURE;
  // The window's values into the settings; E_FAIL when they are not ready.
  STDMETHOD(StoreSettings)() PURE;
  // Into the stream manager's profile; they become the settings source.
  STDMETHOD(SaveSettings)() PURE;
  STDMETHOD(PrepareSettings)() PURE;
  STDMETHOD(SetBits)(WORD bits) PURE;
  STDMETHOD(SetChannelMask)(DWORD mask) PURE;
  STDMETHOD(SetDocumentChannels)(LONG channels) PURE;
  // 1 when the description filled `size`, else 0.
  STDMETHOD(GetSettingsText)(char* buffer, LONG size) PURE;
  // One of the writer classes the filter knows, else eight blanks.
  STDMETHOD(SetWriterClass)(DWORD low, DWORD high) PURE;
  STDMETHOD_(LONG, GetSettingsReady)() PURE;
};

VS_INTERFACE_IID(IWrapperRender, IID_IWrapperRender);
