/*
 * Converts GUIDs between the record, the braced text and a 16-byte form, and makes random ones.
 * One Format and one Parse template serve both wide and narrow characters, so the exported
 * functions mainly check arguments, provide the buffer and choose the error code. CoCreateGuid
 * fills 16 bytes from the system's random source, reads them through GuidFromBytes and then sets
 * the version and variant bits.
 */
#include "com/guid.h"

#include <sys/random.h>

#include <cerrno>

#include "com/task_memory.h"
#include "kernel/errors.h"

namespace {

constexpr char kHex[] = "0123456789ABCDEF";

// The 36 characters between the braces, in the braced layout.
template <typename Char>
void Format(REFGUID g, Char* out) {
  // Writes exactly 38 characters, braces included, and no terminating null; callers provide the
  // room and add the null where one is needed.
  size_t n = 0;
  auto put = [&](uint64_t v, int digits) {
    // Takes the highest digit first, so leading zeros are kept: 0x1F with four digits gives 001F.
    for (int i = digits - 1; i >= 0; --i) out[n++] = static_cast<Char>(kHex[(v >> (4 * i)) & 0xF]);
  };
  out[n++] = '{';
  put(g.Data1, 8);
  out[n++] = '-';
  put(g.Data2, 4);
  out[n++] = '-';
  put(g.Data3, 4);
  out[n++] = '-';
  put(g.Data4[0], 2);
  put(g.Data4[1], 2);
  out[n++] = '-';
  for (int i = 2; i < 8; ++i) put(g.Data4[i], 2);
  out[n++] = '}';
}

int HexValue(char32_t c) {
  if (c >= '0' && c <= '9') return static_cast<int>(c - '0');
  if (c >= 'a' && c <= 'f') return static_cast<int>(c - 'a' + 10);
  if (c >= 'A' && c <= 'F') return static_cast<int>(c - 'A' + 10);
  return -1;
}

// Parses exactly VS_GUID_STRING_LENGTH characters of `text`; `length` is the text's real length.
template <typename Char>
bool Parse(const Char* text, size_t length, GUID* guid) {
  // The length test comes first, so the fixed indexes that follow stay inside the text.
  if (length != VS_GUID_STRING_LENGTH || text[0] != '{' || text[37] != '}') return false;
  for (size_t dash : {9, 14, 19, 24}) {
    if (text[dash] != '-') return false;
  }
  size_t pos = 1;
  auto take = [&](int digits, uint64_t& value) {
    value = 0;
    for (int i = 0; i < digits; ++i, ++pos) {
      // Steps over a dash before reading a digit. The first group ends with pos at 9, so the next
      // one starts at 10; the digits then lie at 10-13, 15-18, 20-23 and 25-36. The dashes
      // themselves were checked above.
      if (pos == 9 || pos == 14 || pos == 19 || pos == 24) ++pos;
      int v = HexValue(static_cast<char32_t>(text[pos]));
      if (v < 0) return false;
      value = (value << 4) | static_cast<uint64_t>(v);
    }
    return true;
  };
  // Fills a local copy, so the caller's GUID stays unchanged when a later digit turns out to be
  // bad.
  GUID g{};
  uint64_t v = 0;
  if (!take(8, v)) return false;
  g.Data1 = static_cast<DWORD>(v);
  if (!take(4, v)) return false;
  g.Data2 = static_cast<WORD>(v);
  if (!take(4, v)) return false;
  g.Data3 = static_cast<WORD>(v);
  for (BYTE& b : g.Data4) {
    if (!take(2, v)) return false;
    b = static_cast<BYTE>(v);
  }
  *guid = g;
  return true;
}

// Returns at most 39, which Parse rejects: a 38-character text gives 38, and one of 500 characters
// stops at 39 without being read further.
size_t WideLength(LPCOLESTR text) {
  size_t n = 0;
  // Bounded: nothing longer than a braced GUID can parse.
  while (n <= VS_GUID_STRING_LENGTH && text[n] != 0) ++n;
  return n;
}

}  // namespace

int StringFromGUID2(REFGUID guid, LPOLESTR buffer, int cchMax) {
  // The buffer needs room for 39 characters, the null included.
  if (!buffer || cchMax < VS_GUID_STRING_LENGTH + 1) return 0;
  Format(guid, buffer);
  buffer[VS_GUID_STRING_LENGTH] = 0;
  return VS_GUID_STRING_LENGTH + 1;
}

HRESULT StringFromCLSID(REFCLSID clsid, LPOLESTR* text) {
  if (!text) return E_INVALIDARG;
  *text = static_cast<LPOLESTR>(CoTaskMemAlloc((VS_GUID_STRING_LENGTH + 1) * sizeof(OLECHAR)));
  if (!*text) return E_OUTOFMEMORY;
  StringFromGUID2(clsid, *text, VS_GUID_STRING_LENGTH + 1);
  return S_OK;
}

HRESULT CLSIDFromString(LPCOLESTR text, LPCLSID clsid) {
  if (!clsid) return E_INVALIDARG;
  // Handled before WideLength, which reads through the pointer.
  if (!text) {
    *clsid = CLSID_NULL;
    return S_OK;
  }
  return Parse(text, WideLength(text), clsid) ? S_OK : CO_E_CLASSSTRING;
}

HRESULT IIDFromString(LPCOLESTR text, LPIID iid) {
  if (!iid) return E_INVALIDARG;
  if (!text) {
    *iid = IID_NULL;
    return S_OK;
  }
  return Parse(text, WideLength(text), iid) ? S_OK : E_INVALIDARG;
}

HRESULT CoCreateGuid(GUID* guid) {
  if (!guid) return E_INVALIDARG;
  BYTE bytes[16];
  size_t got = 0;
  // getrandom may deliver fewer bytes than asked or be interrupted by a signal, so the loop
  // continues from what has arrived.
  while (got < sizeof(bytes)) {
    ssize_t n = getrandom(bytes + got, sizeof(bytes) - got, 0);
    if (n < 0) {
      if (errno == EINTR) continue;
      return HRESULT_FROM_WIN32(vs::kernel::ErrorFromErrno(errno));
    }
    got += static_cast<size_t>(n);
  }
  GUID g = vs::com::GuidFromBytes(bytes);
  // The version is the top four bits of Data3, so 0xABCD becomes 0x4BCD. The variant below is the
  // top two bits of Data4[0], so 0xFF becomes 0xBF.
  g.Data3 = static_cast<WORD>((g.Data3 & 0x0FFF) | 0x4000);         // version 4: random
  g.Data4[0] = static_cast<BYTE>((g.Data4[0] & 0x3F) | 0x80);       // variant 10xx
  *guid = g;
  return S_OK;
}

namespace vs::com {

std::string GuidToString(REFGUID guid) {
  std::string text(VS_GUID_STRING_LENGTH, '\0');
  Format(guid, text.data());
  return text;
}

bool ParseGuid(std::string_view text, GUID* guid) {
  // Uses the view's own size, so the text needs no terminating null.
  return guid && Parse(text.data(), text.size(), guid);
}

// Shifts instead of copying the struct, so the result does not depend on the machine's byte order:
// Data1 0x12345678 becomes 78 56 34 12.
void GuidToBytes(REFGUID guid, BYTE bytes[16]) {
  for (int i = 0; i < 4; ++i) bytes[i] = static_cast<BYTE>(guid.Data1 >> (8 * i));
  for (int i = 0; i < 2; ++i) bytes[4 + i] = static_cast<BYTE>(guid.Data2 >> (8 * i));
  for (int i = 0; i < 2; ++i) bytes[6 + i] = static_cast<BYTE>(guid.Data3 >> (8 * i));
  for (int i = 0; i < 8; ++i) bytes[8 + i] = guid.Data4[i];
}

GUID GuidFromBytes(const BYTE bytes[16]) {
  GUID g{};
  // The cast comes before the shift because a byte promotes to int, where shifting by 24 could
  // reach the sign bit.
  for (int i = 0; i < 4; ++i) g.Data1 |= static_cast<DWORD>(bytes[i]) << (8 * i);
  for (int i = 0; i < 2; ++i) g.Data2 = static_cast<WORD>(g.Data2 | bytes[4 + i] << (8 * i));
  for (int i = 0; i < 2; ++i) g.Data3 = static_cast<WORD>(g.Data3 | bytes[6 + i] << (8 * i));
  for (int i = 0; i < 8; ++i) g.Data4[i] = bytes[8 + i];
  return g;
}

}  // namespace vs::com
