/*
 * Builds a one-element page array in task memory, which the caller then owns and frees with
 * CoTaskMemFree.
 */
#include "filters/common/property_pages.h"

#include "com/task_memory.h"

HRESULT OnePropertyPage(CAUUID* pages, REFCLSID page) {
  if (!pages) return E_POINTER;
  pages->cElems = 1;
  pages->pElems = static_cast<GUID*>(CoTaskMemAlloc(sizeof(GUID)));
  if (!pages->pElems) {
    pages->cElems = 0;
    return E_OUTOFMEMORY;
  }
  pages->pElems[0] = page;
  return S_OK;
}
