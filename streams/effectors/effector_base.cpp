/*
 * Gives effectors their common part: a base stream that does the pin work, the lookup of
 * interfaces, and helpers for packets. Construct must succeed before packets are delivered, since
 * they go through base_. An effector's own output leaves through Pass, which remembers a refused
 * packet, and OfferAgain sends that one before anything new is processed.
 */
#include "streams/effectors/effector_base.h"

#include <cstring>
#include <new>

#include "common/wave/wave_format.h"
#include "streams/base_stream.h"
#include "streams/packet.h"
#include "streams/streams_library.h"

EffectorBase::EffectorBase(StreamId classId, StreamId secondaryId) : classId_(classId), secondaryId_(secondaryId) {}

EffectorBase::~EffectorBase() = default;

HRESULT EffectorBase::Construct() {
  void* made = nullptr;
  IStreamManager* manager = streams::Services().Manager();
  // Without a running manager the base stream comes straight from its own factory.
  const HRESULT result = manager ? manager->CreateObject(kClassBaseStream.lo, kClassBaseStream.hi, &made)
                                 : BaseStream::Create(kClassBaseStream.lo, kClassBaseStream.hi, &made);
  if (FAILED(result) || !made) return FAILED(result) ? result : E_FAIL;
  base_ = static_cast<IBaseStream*>(made);
  base_->SetOuter(this);
  if (base_->AddPin(kPinInput) < 0 || base_->AddPin(kPinOutput) < 0) return E_OUTOFMEMORY;
  return S_OK;
}

IStreamObject* EffectorBase::FindInterface(const StreamId& id) {
  if (id == classId_ || id == kInterfaceStream || id == kInterfaceEffector) return Self();
  if (id == secondaryId_) return Secondary();
  return nullptr;
}

void EffectorBase::ReleaseContents() {
  if (base_) {
    base_->Release();
    base_ = nullptr;
  }
}

HRESULT EffectorBase::Pass(IStreamPin* pin, IAudioPacket* packet) {
  const HRESULT result = base_->Deliver(pin, packet);
  // Only a refusal keeps the packet; success and other failures clear it. The pointer isn't
  // counted, so the packet must be one the effector holds itself.
  pending_ = result == VLS_E_NOT_TAKEN ? packet : nullptr;
  return result;
}

// True means the call is dealt with and the caller must leave its incoming packet alone. Say
// packet A became output X and X was refused: A comes in again, X is sent, and once X is taken the
// next packet is processed as usual.
bool EffectorBase::OfferAgain(IStreamPin* pin, HRESULT* result) {
  if (!pending_) return false;
  *result = Pass(pin, pending_);
  return true;
}

HRESULT EffectorBase::CreatePacket(IAudioPacket** out) {
  void* made = nullptr;
  IStreamManager* manager = streams::Services().Manager();
  const HRESULT result = manager ? manager->CreateObject(kClassAudioPacket.lo, kClassAudioPacket.hi, &made)
                                 : AudioPacket::Create(kClassAudioPacket.lo, kClassAudioPacket.hi, &made);
  if (FAILED(result)) return result;
  if (!made) return E_OUTOFMEMORY;
  *out = static_cast<IAudioPacket*>(made);
  return S_OK;
}

namespace {

// Null matches nothing, so EnsurePacket sets a null format anew on each call.
bool SameFormat(const StreamFormat* a, const StreamFormat* b) {
  if (!a || !b) return false;
  if (a->kind != b->kind || a->size != b->size || a->flags != b->flags) return false;
  if (a->size == 0) return true;
  return a->format && b->format && std::memcmp(a->format, b->format, a->size) == 0;
}

}  // namespace

HRESULT EffectorBase::EnsurePacket(IAudioPacket** packet, const StreamFormat* format, DWORD bytes) {
  if (*packet && SameFormat((*packet)->GetFormat(), format) && CapacityBytes(*packet) >= bytes) return S_OK;
  if (!*packet) {
    const HRESULT made = CreatePacket(packet);
    if (FAILED(made)) return made;
  }
  const StreamPosition size{kUnitBytes, static_cast<int64_t>(bytes)};
  return (*packet)->SetFormat(format, &size);
}

DWORD EffectorBase::Frames(IAudioPacket* packet) {
  StreamPosition length{kUnitFrames, 0};
  return SUCCEEDED(packet->GetLength(&length)) && length.value > 0 ? static_cast<DWORD>(length.value) : 0;
}

DWORD EffectorBase::CapacityBytes(IAudioPacket* packet) {
  StreamPosition size{kUnitBytes, 0};
  return SUCCEEDED(packet->GetCapacity(&size)) && size.value > 0 ? static_cast<DWORD>(size.value) : 0;
}

HRESULT EffectorBase::CopyPacket(IAudioPacket* source, IAudioPacket* target) {
  StreamPosition bytes{kUnitBytes, 0};
  source->GetLength(&bytes);
  // With no data the rest is still copied, so an empty packet keeps its end flag. The target needs
  // room for the bytes, which EnsurePacket sees to beforehand.
  if (bytes.value > 0) {
    const void* from = source->GetData();
    void* to = target->GetData();
    if (!from || !to) return E_FAIL;
    std::memcpy(to, from, static_cast<size_t>(bytes.value));
  }
  const HRESULT set = target->SetLength(&bytes);
  if (FAILED(set)) return set;
  StreamPosition start{kUnitFrames, 0};
  if (SUCCEEDED(source->GetStartPosition(&start))) target->SetStartPosition(&start);
  target->SetEndOfStream(source->IsEndOfStream());
  return S_OK;
}
