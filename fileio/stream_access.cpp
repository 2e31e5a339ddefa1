/*
 * Reaches the process's stream manager and wraps its untyped calls: readers and writers are opened
 * through a functions object created for each call, and attributes are read as typed values. The
 * attribute helpers accept just S_OK, so another success code reads as a missing key.
 */
#include "fileio/stream_access.h"

VS_EXPORT IStreamManager* WINAPI VLSGetInstance();

namespace fileio {

IStreamManager* Manager() { return VLSGetInstance(); }

namespace {

using OpenEntry = HRESULT (IStreamFunctions::*)(const char*, DWORD, DWORD, void**);

// The member pointer selects the reader or writer entry, and T must be the interface that entry
// returns, since the void pointer is cast unchecked. On failure `out` keeps what it held; success
// without an object becomes E_FAIL.
template <class T>
HRESULT Open(OpenEntry entry, const char* path, const StreamId& id, vs::Held<T>& out) {
  auto functions = Create<IStreamFunctions>(kClassFunctions);
  if (!functions) return E_FAIL;
  void* object = nullptr;
  const HRESULT result = (functions.Get()->*entry)(path, id.lo, id.hi, &object);
  if (FAILED(result)) return result;
  out.Reset(static_cast<T*>(object));
  return object ? S_OK : E_FAIL;
}

vs::Held<IStreamAttributes> Attributes(IStreamObject* object) {
  return Query<IStreamAttributes>(object, kInterfaceAttributes);
}

}  // namespace

HRESULT OpenReader(const char* path, const StreamId& id, vs::Held<IStreamReader>& out) {
  return Open(&IStreamFunctions::OpenReader, path, id, out);
}

HRESULT OpenWriter(const char* path, const StreamId& id, vs::Held<IStreamWriter>& out) {
  return Open(&IStreamFunctions::OpenWriter, path, id, out);
}

bool IntAttribute(IStreamObject* object, const char* key, LONG& value) {
  auto attributes = Attributes(object);
  LONG size = sizeof(value);
  return attributes && attributes->GetAttribute(key, kAttributeInt, &value, &size) == S_OK;
}

bool TextAttribute(IStreamObject* object, const char* key, std::string& value) {
  auto attributes = Attributes(object);
  LONG size = 0;
  if (!attributes || attributes->GetAttribute(key, kAttributeText, nullptr, &size) != S_OK || size <= 0) return false;
  // The first call gave the size; one extra zero byte ends the text even if the attribute doesn't,
  // so size 5 gets a buffer of 6.
  std::vector<char> text(static_cast<size_t>(size) + 1, '\0');
  if (attributes->GetAttribute(key, kAttributeText, text.data(), &size) != S_OK) return false;
  value = text.data();
  return true;
}

bool BytesAttribute(IStreamObject* object, const char* key, std::vector<BYTE>& value) {
  auto attributes = Attributes(object);
  LONG size = 0;
  if (!attributes || attributes->GetAttribute(key, kAttributeBytes, nullptr, &size) != S_OK || size <= 0) return false;
  // The vector is overwritten before the second call, so its content counts only when the function
  // returns true.
  value.assign(static_cast<size_t>(size), 0);
  if (attributes->GetAttribute(key, kAttributeBytes, value.data(), &size) != S_OK) return false;
  value.resize(static_cast<size_t>(size));
  return true;
}

}  // namespace fileio
