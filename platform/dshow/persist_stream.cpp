/*
 * Stores a version number and a derived class's data in a stream and reads them back in the same
 * order. Save writes the header with WriteInt and then calls WriteToStream; Load parses it with
 * ReadInt and then calls ReadFromStream, so both hooks start just past the 24 header bytes.
 */
#include "dshow/persist_stream.h"

#include <cstdio>

#include "kernel/byte_reader.h"

namespace {
constexpr int kIntChars = 12;
}

HRESULT WriteInt(IStream* stream, int value) {
  if (!stream) return E_POINTER;
  char text[kIntChars + 1];
  // 5 becomes "00000000005 " and -5 becomes "-0000000005 "; even the lowest int fits the 11
  // places.
  std::snprintf(text, sizeof text, "%011d ", value);
  // Little-endian UTF-16, byte by byte, whatever the host.
  BYTE bytes[kIntChars * 2];
  for (int i = 0; i < kIntChars; ++i) {
    bytes[2 * i] = static_cast<BYTE>(text[i]);
    bytes[2 * i + 1] = 0;
  }
  ULONG written = 0;
  const HRESULT hr = stream->Write(bytes, sizeof bytes, &written);
  if (FAILED(hr)) return hr;
  // A stream may report success after a short write, so the count decides too.
  return written == sizeof bytes ? S_OK : STG_E_MEDIUMFULL;
}

int ReadInt(IStream* stream, HRESULT& result) {
  if (!stream) {
    result = E_POINTER;
    return 0;
  }
  BYTE bytes[kIntChars * 2];
  ULONG read = 0;
  result = stream->Read(bytes, sizeof bytes, &read);
  if (FAILED(result)) return 0;
  if (read != sizeof bytes) {
    result = E_FAIL;
    return 0;
  }
  // Wider than int, so that the digits of -2147483648 can be gathered before the sign is applied.
  long long value = 0;
  bool negative = false;
  int digits = 0;
  const vs::kernel::ByteReader chars(bytes);
  for (int i = 0; i < kIntChars - 1; ++i) {
    const WCHAR c = static_cast<WCHAR>(chars.U16At(2 * i));
    if (i == 0 && c == u'-') {
      negative = true;
    } else if (c >= u'0' && c <= u'9') {
      value = value * 10 + (c - u'0');
      ++digits;
    } else {
      result = E_FAIL;
      return 0;
    }
  }
  if (digits == 0) {
    result = E_FAIL;
    return 0;
  }
  result = S_OK;
  return static_cast<int>(negative ? -value : value);
}

CPersistStream::CPersistStream(IUnknown*, HRESULT*) {}
CPersistStream::~CPersistStream() = default;

HRESULT CPersistStream::IsDirty() { return mPS_fDirty ? S_OK : S_FALSE; }

HRESULT CPersistStream::Load(IStream* stream) {
  if (!stream) return E_POINTER;
  HRESULT hr = S_OK;
  // Set before the hook runs, so ReadFromStream can branch on it. Version 0xFFFFFFFF travels as -1
  // and the cast restores it.
  mPS_dwFileVersion = static_cast<DWORD>(ReadInt(stream, hr));
  if (FAILED(hr)) return hr;
  return ReadFromStream(stream);
}

HRESULT CPersistStream::Save(IStream* stream, BOOL clearDirty) {
  if (!stream) return E_POINTER;
  HRESULT hr = WriteInt(stream, static_cast<int>(GetSoftwareVersion()));
  if (SUCCEEDED(hr)) hr = WriteToStream(stream);
  if (FAILED(hr)) return hr;
  mPS_fDirty = !clearDirty;
  return S_OK;
}

HRESULT CPersistStream::GetSizeMax(ULARGE_INTEGER* size) {
  if (!size) return E_POINTER;
  size->QuadPart = static_cast<ULONGLONG>(kIntChars * 2) + static_cast<ULONGLONG>(SizeMax() > 0 ? SizeMax() : 0);
  return S_OK;
}
