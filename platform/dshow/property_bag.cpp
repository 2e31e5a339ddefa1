/*
 * Resets VARIANTs to empty; clearing frees an owned BSTR first.
 */
#include "dshow/property_bag.h"

#include <cstdlib>
#include <cstring>

void VariantInit(VARIANT* value) {
  if (!value) return;
  std::memset(value, 0, sizeof *value);
  value->vt = VT_EMPTY;
}

HRESULT VariantClear(VARIANT* value) {
  if (!value) return E_INVALIDARG;
  if (value->vt == VT_BSTR) SysFreeString(value->bstrVal);
  // Zeroing drops the freed pointer, so a second clear frees nothing.
  VariantInit(value);
  return S_OK;
}
