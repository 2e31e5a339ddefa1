// Streams over global memory.
#pragma once

#include "com/global_memory.h"
#include "com/stream.h"

// A stream over `memory` (null: a new empty movable block). The stream starts at position 0 with the
// block's size, grows the block when written past its end, and shares it with its clones; with
// `deleteOnRelease` the block is freed when the last of them is released. E_INVALIDARG for a null
// out pointer or a bad handle, E_OUTOFMEMORY.
VS_API HRESULT CreateStreamOnHGlobal(HGLOBAL memory, BOOL deleteOnRelease, LPSTREAM* stream);
// The block behind a stream made by CreateStreamOnHGlobal; E_INVALIDARG for any other stream.
VS_API HRESULT GetHGlobalFromStream(LPSTREAM stream, HGLOBAL* memory);
