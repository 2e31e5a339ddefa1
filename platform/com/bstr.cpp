/*
 * Builds each string in one malloc block: byte count, text, terminating null. Callers hold a
 * pointer to the text, so freeing and measuring step back over the count.
 */
#include "com/bstr.h"

#include <cstdlib>
#include <cstring>

BSTR SysAllocStringLen(const WCHAR* text, UINT length) {
  const size_t bytes = static_cast<size_t>(length) * sizeof(WCHAR);
  if (bytes > 0x7FFFFFF0u) return nullptr;
  // Three characters take 4 + 6 + 2 = 12 bytes, and the count stored is 6.
  auto* block = static_cast<BYTE*>(std::malloc(sizeof(DWORD) + bytes + sizeof(WCHAR)));
  if (!block) return nullptr;
  const DWORD size = static_cast<DWORD>(bytes);
  std::memcpy(block, &size, sizeof size);
  auto* out = reinterpret_cast<WCHAR*>(block + sizeof(DWORD));
  if (text) {
    std::memcpy(out, text, bytes);
  } else {
    // Without a source the caller gets zeroed text to fill in.
    std::memset(out, 0, bytes);
  }
  out[length] = 0;
  return out;
}

BSTR SysAllocString(const WCHAR* text) {
  if (!text) return nullptr;
  UINT length = 0;
  while (text[length]) ++length;
  return SysAllocStringLen(text, length);
}

void SysFreeString(BSTR text) {
  if (text) std::free(reinterpret_cast<BYTE*>(text) - sizeof(DWORD));
}

UINT SysStringLen(BSTR text) {
  if (!text) return 0;
  DWORD size = 0;
  std::memcpy(&size, reinterpret_cast<BYTE*>(text) - sizeof(DWORD), sizeof size);
  return size / sizeof(WCHAR);
}
