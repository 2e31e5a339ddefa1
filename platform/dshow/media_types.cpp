/*
 * Copies, frees and builds AM_MEDIA_TYPE records, and applies the same ownership rules in
 * CMediaType. A record owns its format block, which is task memory, and one reference on pUnk: a
 * copy duplicates the block and adds a reference, and FreeMediaType undoes both. CMediaType's
 * copying constructors and assignments go through Set, which completes the new copy before it lets
 * go of the old contents.
 */
#include "dshow/media_types.h"

#include <cstring>

#include "com/task_memory.h"

void FreeMediaType(AM_MEDIA_TYPE& mt) {
  CoTaskMemFree(mt.pbFormat);
  mt.pbFormat = nullptr;
  mt.cbFormat = 0;
  if (mt.pUnk) {
    mt.pUnk->Release();
    mt.pUnk = nullptr;
  }
}

void DeleteMediaType(AM_MEDIA_TYPE* mt) {
  if (!mt) return;
  FreeMediaType(*mt);
  CoTaskMemFree(mt);
}

HRESULT CopyMediaType(AM_MEDIA_TYPE* target, const AM_MEDIA_TYPE* source) {
  if (!target || !source) return E_POINTER;
  *target = *source;
  // The assignment above shares both pointers, so the copy takes its own reference here and its
  // own block below.
  if (target->pUnk) target->pUnk->AddRef();
  if (source->cbFormat == 0 || !source->pbFormat) {
    target->cbFormat = 0;
    target->pbFormat = nullptr;
    return S_OK;
  }
  target->pbFormat = static_cast<BYTE*>(CoTaskMemAlloc(source->cbFormat));
  if (!target->pbFormat) {
    target->cbFormat = 0;
    return E_OUTOFMEMORY;
  }
  std::memcpy(target->pbFormat, source->pbFormat, source->cbFormat);
  return S_OK;
}

AM_MEDIA_TYPE* CreateMediaType(const AM_MEDIA_TYPE* source) {
  if (!source) return nullptr;
  auto* mt = static_cast<AM_MEDIA_TYPE*>(CoTaskMemAlloc(sizeof(AM_MEDIA_TYPE)));
  if (!mt) return nullptr;
  if (FAILED(CopyMediaType(mt, source))) {
    // The failed copy has no format block but may hold a reference on pUnk, so it is freed as a
    // whole record.
    DeleteMediaType(mt);
    return nullptr;
  }
  return mt;
}

// The base is zeroed first because InitMediaType frees pbFormat, which must not be an
// indeterminate pointer by then.
CMediaType::CMediaType() : AM_MEDIA_TYPE{} { InitMediaType(); }

CMediaType::CMediaType(const GUID* majorType) : CMediaType() {
  if (majorType) majortype = *majorType;
}

CMediaType::CMediaType(const AM_MEDIA_TYPE& other, HRESULT* result) : CMediaType() {
  const HRESULT hr = Set(other);
  if (result) *result = hr;
}

CMediaType::CMediaType(const CMediaType& other) : CMediaType() { Set(other); }

CMediaType::~CMediaType() { FreeMediaType(*this); }

CMediaType& CMediaType::operator=(const AM_MEDIA_TYPE& other) {
  Set(other);
  return *this;
}

CMediaType& CMediaType::operator=(const CMediaType& other) {
  Set(other);
  return *this;
}

// Sample size, the two sample flags and pUnk take no part, so types that differ only there compare
// equal.
bool CMediaType::operator==(const CMediaType& other) const {
  return majortype == other.majortype && subtype == other.subtype && formattype == other.formattype &&
         cbFormat == other.cbFormat && (cbFormat == 0 || std::memcmp(pbFormat, other.pbFormat, cbFormat) == 0);
}

// The cast picks the overload that does the work; without it this one would call itself.
HRESULT CMediaType::Set(const CMediaType& other) { return Set(static_cast<const AM_MEDIA_TYPE&>(other)); }

HRESULT CMediaType::Set(const AM_MEDIA_TYPE& other) {
  if (&other == this) return S_OK;
  AM_MEDIA_TYPE copy;
  const HRESULT hr = CopyMediaType(&copy, &other);
  if (FAILED(hr)) return hr;
  FreeMediaType(*this);
  // Takes over the block and the reference held by `copy`, a plain record that frees nothing when
  // it goes out of scope.
  static_cast<AM_MEDIA_TYPE&>(*this) = copy;
  return S_OK;
}

void CMediaType::SetSampleSize(ULONG size) {
  if (size == 0) {
    SetVariableSize();
  } else {
    bFixedSizeSamples = TRUE;
    lSampleSize = size;
  }
}

BOOL CMediaType::SetFormat(const BYTE* format, ULONG length) {
  if (length && !format) return FALSE;
  // AllocFormatBuffer also returns null for length 0, where the format was emptied on request, so
  // that case counts as success.
  if (!AllocFormatBuffer(length) && length) return FALSE;
  if (length) std::memcpy(pbFormat, format, length);
  return TRUE;
}

BYTE* CMediaType::AllocFormatBuffer(ULONG length) {
  if (length == 0) {
    ResetFormatBuffer();
    return nullptr;
  }
  auto* block = static_cast<BYTE*>(CoTaskMemAlloc(length));
  if (!block) return nullptr;
  std::memset(block, 0, length);
  CoTaskMemFree(pbFormat);
  pbFormat = block;
  cbFormat = length;
  return block;
}

BYTE* CMediaType::ReallocFormatBuffer(ULONG length) {
  if (length == 0) {
    ResetFormatBuffer();
    return nullptr;
  }
  auto* block = static_cast<BYTE*>(CoTaskMemAlloc(length));
  if (!block) return nullptr;
  std::memset(block, 0, length);
  // Growing 18 bytes to 40 keeps the 18 and leaves 22 zeros; shrinking 40 to 18 keeps the first
  // 18.
  if (pbFormat) std::memcpy(block, pbFormat, cbFormat < length ? cbFormat : length);
  CoTaskMemFree(pbFormat);
  pbFormat = block;
  cbFormat = length;
  return block;
}

void CMediaType::ResetFormatBuffer() {
  CoTaskMemFree(pbFormat);
  pbFormat = nullptr;
  cbFormat = 0;
}

BOOL CMediaType::IsPartiallySpecified() const {
  return majortype == GUID_NULL || formattype == GUID_NULL;
}

BOOL CMediaType::MatchesPartial(const CMediaType* partial) const {
  if (!partial) return FALSE;
  if (partial->majortype != GUID_NULL && partial->majortype != majortype) return FALSE;
  if (partial->subtype != GUID_NULL && partial->subtype != subtype) return FALSE;
  // A null format type in `partial` skips the format block too; otherwise length and bytes must
  // match exactly.
  if (partial->formattype != GUID_NULL) {
    if (partial->formattype != formattype || partial->cbFormat != cbFormat) return FALSE;
    if (cbFormat && std::memcmp(pbFormat, partial->pbFormat, cbFormat) != 0) return FALSE;
  }
  return TRUE;
}

void CMediaType::InitMediaType() {
  ResetFormatBuffer();
  majortype = GUID_NULL;
  subtype = GUID_NULL;
  formattype = GUID_NULL;
  bFixedSizeSamples = TRUE;
  bTemporalCompression = FALSE;
  lSampleSize = 1;
  pUnk = nullptr;
}

// With setFormat false, pbFormat and cbFormat stay as they were. With it true they are overwritten
// without a free, so `mt` must not own a block then.
HRESULT CreateAudioMediaType(const WAVEFORMATEX* format, AM_MEDIA_TYPE* mt, BOOL setFormat) {
  if (!format || !mt) return E_POINTER;
  const ULONG length = sizeof(WAVEFORMATEX) + format->cbSize;
  if (setFormat) {
    auto* block = static_cast<BYTE*>(CoTaskMemAlloc(length));
    if (!block) return E_OUTOFMEMORY;
    std::memcpy(block, format, length);
    mt->pbFormat = block;
    mt->cbFormat = length;
  }
  mt->majortype = MEDIATYPE_Audio;
  // cbSize must cover the extension before SubFormat may be read. In the other cases the tag
  // becomes the first field of the GUID: tag 1 gives {00000001-0000-0010-8000-00AA00389B71}.
  if (format->wFormatTag == WAVE_FORMAT_EXTENSIBLE && format->cbSize >= sizeof(WAVEFORMATEXTENSIBLE) - sizeof(WAVEFORMATEX)) {
    mt->subtype = reinterpret_cast<const WAVEFORMATEXTENSIBLE*>(format)->SubFormat;
  } else {
    mt->subtype = VS_FOURCC_GUID(format->wFormatTag);
  }
  mt->formattype = FORMAT_WaveFormatEx;
  mt->bFixedSizeSamples = TRUE;
  mt->bTemporalCompression = FALSE;
  mt->lSampleSize = format->nBlockAlign;
  mt->pUnk = nullptr;
  return S_OK;
}
