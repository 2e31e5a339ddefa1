// IBasicAudio: an audio renderer's volume and balance, in hundredths of a decibel.
#pragma once

#include "com/unknown.h"
#include "dshow/property_bag.h"

struct ITypeInfo;
struct DISPPARAMS;
struct EXCEPINFO;
using DISPID = LONG;
using LCID = DWORD;

inline constexpr IID IID_IDispatch = {0x00020400, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
inline constexpr IID IID_IBasicAudio = {0x56A868B3, 0x0AD4, 0x11CE, {0xB0, 0x3A, 0x00, 0x20, 0xAF, 0x0B, 0xA7, 0x70}};

// Late binding; the layer's objects answer no type information.
struct IDispatch : IUnknown {
  STDMETHOD(GetTypeInfoCount)(UINT* count) = 0;
  STDMETHOD(GetTypeInfo)(UINT index, LCID locale, ITypeInfo** info) = 0;
  STDMETHOD(GetIDsOfNames)(REFIID riid, LPOLESTR* names, UINT count, LCID locale, DISPID* ids) = 0;
  STDMETHOD(Invoke)(DISPID id, REFIID riid, LCID locale, WORD flags, DISPPARAMS* params, VARIANT* result,
                    EXCEPINFO* exception, UINT* argumentError) = 0;
};

struct IBasicAudio : IDispatch {
  // -10000 (silence) to 0 (full volume); E_INVALIDARG outside.
  STDMETHOD(put_Volume)(LONG volume) = 0;
  STDMETHOD(get_Volume)(LONG* volume) = 0;
  // -10000 (left only) to 10000 (right only); 0 is centred.
  STDMETHOD(put_Balance)(LONG balance) = 0;
  STDMETHOD(get_Balance)(LONG* balance) = 0;
};
VS_INTERFACE_IID(IDispatch, IID_IDispatch);
VS_INTERFACE_IID(IBasicAudio, IID_IBasicAudio);
