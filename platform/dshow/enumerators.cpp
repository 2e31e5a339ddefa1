/*
 * Walks a filter's pins, or a pin's media types, for COM callers. An enumerator holds a reference
 * on its source for its whole life and stores only a position and the source's version number; the
 * items are fetched from the source as they are asked for. Next and Skip compare the stored
 * version with the source's current one and refuse to go on after a change, until Reset takes the
 * new version and returns to position 0.
 */
#include "dshow/enumerators.h"

#include <new>

#include "dshow/base_pin.h"

CEnumPins::CEnumPins(CBaseFilter* filter, int position)
    : filter_(filter), position_(position), version_(filter->GetPinVersion()) {
  filter_->AddRef();
}

CEnumPins::~CEnumPins() { filter_->Release(); }

HRESULT CEnumPins::QueryInterface(REFIID riid, void** object) {
  if (!object) return E_POINTER;
  if (riid == IID_IUnknown || riid == IID_IEnumPins) {
    *object = static_cast<IEnumPins*>(this);
    AddRef();
    return S_OK;
  }
  *object = nullptr;
  return E_NOINTERFACE;
}

ULONG CEnumPins::AddRef() { return static_cast<ULONG>(++ref_); }

ULONG CEnumPins::Release() {
  const LONG count = --ref_;
  if (count == 0) delete this;
  return static_cast<ULONG>(count);
}

bool CEnumPins::OutOfSync() const { return version_ != filter_->GetPinVersion(); }

HRESULT CEnumPins::Next(ULONG count, IPin** pins, ULONG* fetched) {
  if (!pins) return E_POINTER;
  // Without `fetched` a caller asking for several could not tell how many of them arrived.
  if (count > 1 && !fetched) return E_INVALIDARG;
  if (fetched) *fetched = 0;
  if (OutOfSync()) return VFW_E_ENUM_OUT_OF_SYNC;
  ULONG got = 0;
  while (got < count && position_ < filter_->GetPinCount()) {
    CBasePin* pin = filter_->GetPin(position_++);
    if (!pin) break;
    pins[got] = pin;
    pin->AddRef();
    ++got;
  }
  if (fetched) *fetched = got;
  return got == count ? S_OK : S_FALSE;
}

HRESULT CEnumPins::Skip(ULONG count) {
  if (OutOfSync()) return VFW_E_ENUM_OUT_OF_SYNC;
  const int left = filter_->GetPinCount() - position_;
  // All or nothing: with two pins left, Skip(3) returns S_FALSE and the position stays. The wide
  // type keeps a huge count from wrapping in the comparison.
  if (static_cast<int64_t>(count) > left) return S_FALSE;
  position_ += static_cast<int>(count);
  return S_OK;
}

HRESULT CEnumPins::Reset() {
  version_ = filter_->GetPinVersion();
  position_ = 0;
  return S_OK;
}

HRESULT CEnumPins::Clone(IEnumPins** clone) {
  if (!clone) return E_POINTER;
  // The constructor reads the version afresh, so cloning a stale enumerator would pass an old
  // position off as current.
  if (OutOfSync()) return VFW_E_ENUM_OUT_OF_SYNC;
  *clone = new (std::nothrow) CEnumPins(filter_, position_);
  return *clone ? S_OK : E_OUTOFMEMORY;
}

CEnumMediaTypes::CEnumMediaTypes(CBasePin* pin, int position)
    : pin_(pin), position_(position), version_(pin->GetMediaTypeVersion()) {
  pin_->AddRef();
}

CEnumMediaTypes::~CEnumMediaTypes() { pin_->Release(); }

HRESULT CEnumMediaTypes::QueryInterface(REFIID riid, void** object) {
  if (!object) return E_POINTER;
  if (riid == IID_IUnknown || riid == IID_IEnumMediaTypes) {
    *object = static_cast<IEnumMediaTypes*>(this);
    AddRef();
    return S_OK;
  }
  *object = nullptr;
  return E_NOINTERFACE;
}

ULONG CEnumMediaTypes::AddRef() { return static_cast<ULONG>(++ref_); }

ULONG CEnumMediaTypes::Release() {
  const LONG count = --ref_;
  if (count == 0) delete this;
  return static_cast<ULONG>(count);
}

HRESULT CEnumMediaTypes::Next(ULONG count, AM_MEDIA_TYPE** types, ULONG* fetched) {
  if (!types) return E_POINTER;
  if (count > 1 && !fetched) return E_INVALIDARG;
  if (fetched) *fetched = 0;
  if (version_ != pin_->GetMediaTypeVersion()) return VFW_E_ENUM_OUT_OF_SYNC;
  ULONG got = 0;
  while (got < count) {
    CMediaType mt;
    if (pin_->GetMediaType(position_, &mt) != S_OK) break;
    ++position_;
    // The caller gets a heap copy and frees it with DeleteMediaType, because `mt` ends with each
    // pass.
    types[got] = CreateMediaType(&mt);
    if (!types[got]) break;
    ++got;
  }
  if (fetched) *fetched = got;
  return got == count ? S_OK : S_FALSE;
}

HRESULT CEnumMediaTypes::Skip(ULONG count) {
  if (version_ != pin_->GetMediaTypeVersion()) return VFW_E_ENUM_OUT_OF_SYNC;
  // This loop has no count of types to go by, so it probes them one by one. With two types,
  // Skip(3) from 0 returns S_FALSE and leaves the position at 2.
  for (ULONG i = 0; i < count; ++i) {
    CMediaType mt;
    if (pin_->GetMediaType(position_, &mt) != S_OK) return S_FALSE;
    ++position_;
  }
  return S_OK;
}

HRESULT CEnumMediaTypes::Reset() {
  version_ = pin_->GetMediaTypeVersion();
  position_ = 0;
  return S_OK;
}

HRESULT CEnumMediaTypes::Clone(IEnumMediaTypes** clone) {
  if (!clone) return E_POINTER;
  *clone = new (std::nothrow) CEnumMediaTypes(pin_, position_);
  return *clone ? S_OK : E_OUTOFMEMORY;
}
