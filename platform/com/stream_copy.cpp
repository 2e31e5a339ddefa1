/*
 * Copies bytes from one stream to another through a heap buffer and reports how much was read and
 * written, also when a side fails midway.
 */
#include "com/stream_copy.h"

#include <algorithm>
#include <vector>

namespace vs::com {

HRESULT CopyStream(IStream* source, IStream* target, ULARGE_INTEGER bytes, ULARGE_INTEGER* bytesRead,
                   ULARGE_INTEGER* bytesWritten) {
  if (bytesRead) bytesRead->QuadPart = 0;
  if (bytesWritten) bytesWritten->QuadPart = 0;
  if (!target) return STG_E_INVALIDPOINTER;
  std::vector<BYTE> chunk;
  try {
    // At most 64 KiB: a 100-byte copy gets a 100-byte buffer, a zero-byte copy an empty one and no
    // pass through the loop.
    chunk.resize(static_cast<size_t>(std::min<ULONGLONG>(bytes.QuadPart, 64 * 1024)));
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
  ULONGLONG left = bytes.QuadPart, readTotal = 0, writtenTotal = 0;
  HRESULT hr = S_OK;
  while (left > 0) {
    ULONG got = 0;
    hr = source->Read(chunk.data(), static_cast<ULONG>(std::min<ULONGLONG>(left, chunk.size())), &got);
    // A read of 0 bytes is the end of the source, not an error.
    if (FAILED(hr) || got == 0) break;
    readTotal += got;
    left -= got;
    ULONG put = 0;
    hr = target->Write(chunk.data(), got, &put);
    writtenTotal += put;
    if (FAILED(hr)) break;
  }
  if (bytesRead) bytesRead->QuadPart = readTotal;
  if (bytesWritten) bytesWritten->QuadPart = writtenTotal;
  return FAILED(hr) ? hr : S_OK;
}

}  // namespace vs::com
