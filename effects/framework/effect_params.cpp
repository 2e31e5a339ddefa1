/*
 * Implements the block-independent half of the parameter object: window notifications, format
 * queries, persistence and output buffer sizing. One lock guards the notification list and the
 * change flags. Save has the derived class encode its block behind a header; Load checks that
 * header, passes the block to the derived class and only then notifies the windows.
 */
#include "effects/framework/effect_params.h"

#include <cstring>

#include "dshow/results.h"
#include "user/messages.h"
#include "user/windows.h"

EffectParamsBase::EffectParamsBase(const IID& iid, size_t blockBytes, int notifyEntries)
    : iid_(iid), blockBytes_(blockBytes), notify_(static_cast<size_t>(notifyEntries > 0 ? notifyEntries : 0), NotifyEntry{}) {}

EffectParamsBase::~EffectParamsBase() = default;

// With two free entries, the first window takes index 1 and the second index 0; a third with a
// nonzero id gets E_OUTOFMEMORY. Registering a window again replaces its id.
HRESULT EffectParamsBase::RegisterNotify(HWND window, int id) {
  CAutoLock lock(&lock_);
  NotifyEntry* entry = nullptr;
  for (auto& e : notify_) {
    if (e.window == window) entry = &e;
  }
  if (!entry) {
    for (auto it = notify_.rbegin(); it != notify_.rend() && !entry; ++it) {
      if (!it->window) entry = &*it;
    }
  }
  if (!entry) return id != 0 ? E_OUTOFMEMORY : S_OK;
  *entry = id != 0 ? NotifyEntry{window, id} : NotifyEntry{};
  return S_OK;
}

HRESULT EffectParamsBase::Notify(int code) {
  CAutoLock lock(&lock_);
  for (auto& e : notify_) {
    if (!e.window) continue;
    if (IsWindow(e.window)) {
      // Posting returns without waiting for the window, so holding the lock here cannot deadlock
      // with a window thread that wants it.
      PostMessage(e.window, WM_COMMAND, MAKEWPARAM(e.id, code), 0);
    } else {
      e = NotifyEntry{};
    }
  }
  return S_OK;
}

std::vector<EffectParamsBase::NotifyEntry> EffectParamsBase::NotifyEntries() const {
  CAutoLock lock(&lock_);
  return notify_;
}

HRESULT EffectParamsBase::GetMediaFormat(int which, WAVEFORMATEX* format) const {
  if (!format) return E_POINTER;
  const WaveFormat* source = which == 0 ? input_ : which == 1 ? output_ : nullptr;
  if (!source) return VFW_E_NOT_CONNECTED;
  effect_record::FieldReader in(std::span<const BYTE>(source->Bytes(), WaveFormat::kSize));
  format->wFormatTag = in.U16();
  format->nChannels = in.U16();
  format->nSamplesPerSec = in.U32();
  format->nAvgBytesPerSec = in.U32();
  format->nBlockAlign = in.U16();
  format->wBitsPerSample = in.U16();
  format->cbSize = in.U16();
  return S_OK;
}

bool EffectParamsBase::IsDirty() const {
  CAutoLock lock(&lock_);
  return dirty_ != 0;
}

bool EffectParamsBase::IsChanged() const {
  CAutoLock lock(&lock_);
  return changed_ != 0;
}

HRESULT EffectParamsBase::Save(IStream* stream, BOOL clearDirty) {
  if (!stream) return E_POINTER;
  std::vector<BYTE> record(SaveSize());
  {
    // The lock covers only the encoding into a private buffer, so slow stream writes do not hold
    // up threads that need the parameters.
    CAutoLock lock(&lock_);
    effect_record::FieldWriter header(record);
    header.U32(SaveSize());
    header.Guid(iid_);
    EncodeCurrent(std::span<BYTE>(record).subspan(effect_record::kHeaderSize));
  }
  HRESULT hr = stream->Write(record.data(), static_cast<ULONG>(effect_record::kHeaderSize), nullptr);
  if (FAILED(hr)) return hr;
  hr = stream->Write(record.data() + effect_record::kHeaderSize, static_cast<ULONG>(blockBytes_), nullptr);
  if (FAILED(hr)) return hr;
  CAutoLock lock(&lock_);
  // Reached only after both writes succeeded; a failed save leaves the flag as it was.
  dirty_ = clearDirty ? 0 : 1;
  return S_OK;
}

HRESULT EffectParamsBase::Load(IStream* stream) {
  if (!stream) return E_POINTER;
  BYTE header[effect_record::kHeaderSize];
  ULONG read = 0;
  HRESULT hr = stream->Read(header, sizeof(header), &read);
  if (FAILED(hr)) return hr;
  // A stream may report success yet deliver fewer bytes, so the count is checked as well.
  if (read != sizeof(header)) return E_FAIL;
  effect_record::FieldReader in(header);
  const uint32_t total = in.U32();
  const GUID iid = in.Guid();
  // The stored size includes the 20-byte header: a 12-byte block must say 32.
  if (total != SaveSize() || iid != iid_) return E_FAIL;
  std::vector<BYTE> block(blockBytes_);
  read = 0;
  hr = stream->Read(block.data(), static_cast<ULONG>(block.size()), &read);
  if (FAILED(hr)) return hr;
  if (read != block.size()) return E_FAIL;
  // The block is applied before the notification, so a window that reacts to it reads the new
  // values.
  hr = LoadBlock(block);
  if (FAILED(hr)) return hr;
  Notify(kNotifyLoaded);
  return S_OK;
}

HRESULT EffectParamsBase::Process(int, const BYTE*, int*, BYTE*, int*) { return E_NOTIMPL; }
HRESULT EffectParamsBase::Process(int, BYTE*, int*) { return E_NOTIMPL; }

HRESULT EffectParamsBase::SetOutputAllocator(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* properties) {
  if (!allocator || !properties) return E_POINTER;
  // On entry cbBuffer is the input allocator's size; with the default factor, 4096 becomes 16384.
  properties->cbBuffer *= OutputBufferFactor();
  return GrantOutputBuffers(allocator, properties);
}

HRESULT EffectParamsBase::GrantOutputBuffers(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* properties) {
  ALLOCATOR_PROPERTIES granted{};
  const HRESULT hr = allocator->SetProperties(properties, &granted);
  if (FAILED(hr)) return hr;
  *properties = granted;
  // The allocator may grant another size than requested, so the check uses the granted one: 511
  // fails, 512 passes.
  return granted.cbBuffer < 512 ? E_FAIL : hr;
}

int EffectParamsBase::ChannelCountDiffers(const WaveFormat& input, const WaveFormat& output) const {
  return input.Channels() != output.Channels() ? 1 : 0;
}
