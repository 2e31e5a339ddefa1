// Property bags: named values of a device or registered filter (its "FriendlyName", "CLSID", ...),
// read as VARIANTs; strings are BSTRs, counted UTF-16 strings that the reader frees.
#pragma once

#include "com/bstr.h"
#include "com/unknown.h"

using VARTYPE = unsigned short;

enum VARENUM : VARTYPE { VT_EMPTY = 0, VT_NULL = 1, VT_I4 = 3, VT_BSTR = 8, VT_UI4 = 19 };

struct VARIANT {
  VARTYPE vt;
  WORD wReserved1;
  WORD wReserved2;
  WORD wReserved3;
  union {
    LONG lVal;
    ULONG ulVal;
    BSTR bstrVal;
    LONGLONG llVal;
    void* byref;
  };
};

VS_API void VariantInit(VARIANT* value);
// Frees what the value owns and makes it VT_EMPTY.
VS_API HRESULT VariantClear(VARIANT* value);

struct IErrorLog;

inline constexpr IID IID_IPropertyBag = {0x55272A00, 0x42CB, 0x11CE, {0x81, 0x35, 0x00, 0xAA, 0x00, 0x4B, 0xB8, 0x51}};

struct IPropertyBag : IUnknown {
  // E_INVALIDARG for a name the bag does not hold; the value's vt asks for a type (VT_EMPTY: any).
  STDMETHOD(Read)(LPCWSTR name, VARIANT* value, IErrorLog* log) = 0;
  STDMETHOD(Write)(LPCWSTR name, VARIANT* value) = 0;
};
VS_INTERFACE_IID(IPropertyBag, IID_IPropertyBag);
