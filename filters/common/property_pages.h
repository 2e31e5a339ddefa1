// The one page a filter names through ISpecifyPropertyPages.
#pragma once

#include "dshow/interfaces.h"

// The array of `page` alone in task memory: E_POINTER for null, E_OUTOFMEMORY (and an empty
// array) when it can't be had.
HRESULT OnePropertyPage(CAUUID* pages, REFCLSID page);
