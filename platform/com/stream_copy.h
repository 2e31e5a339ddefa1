// The copy loop behind IStream::CopyTo of the layer's streams.
#pragma once

#include "com/stream.h"

namespace vs::com {

// Reads up to `bytes` from `source` at its position and writes them to `target`, in chunks through
// a buffer (the target may share the source's lock, as a clone does). Fills the optional counters;
// returns the first failure of either side, else S_OK.
HRESULT CopyStream(IStream* source, IStream* target, ULARGE_INTEGER bytes, ULARGE_INTEGER* bytesRead,
                   ULARGE_INTEGER* bytesWritten);

}  // namespace vs::com
