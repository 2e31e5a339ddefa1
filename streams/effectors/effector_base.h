// What every built-in effector shares: an IStreamNode ("VNSTRM  ", "VNEFCT  ") that aggregates a
// base stream with one input and one output pin and passes every operation it does not answer
// itself to that base stream; one secondary interface; the shared reference count.
//
// A packet that the receiver refuses (VLS_E_NOT_TAKEN) is offered again by the sender. The
// effectors never change an incoming packet: what they produced waits in their own packet and is
// offered again in place of processing the incoming one a second time.
#pragma once

#include <mutex>

#include "common/stream/audio_packet.h"
#include "common/stream/stream_node.h"
#include "common/stream/results.h"
#include "common/stream/stream_node_forwarder.h"
#include "common/stream/stream_object_base.h"
#include "streams/effectors/stream_effector.h"

class EffectorBase : public StreamObjectBase<StreamNodeForwarder<IStreamEffector>> {
 public:
  IBaseStream* Base() { return base_; }

 protected:
  EffectorBase(StreamId classId, StreamId secondaryId);
  virtual ~EffectorBase();

  // Creates the base stream and its pins; E_OUTOFMEMORY or the manager's failure.
  HRESULT Construct();
  // The secondary interface, as the derived class's pointer.
  virtual IStreamObject* Secondary() = 0;

  StreamId ClassId() const override { return classId_; }
  IStreamObject* FindInterface(const StreamId& id) override;
  void ReleaseContents() override;
  IStreamNode* BaseNode() const override { return base_; }

  // Passes `packet` on; a refusal keeps it as the output to offer again.
  HRESULT Pass(IStreamPin* pin, IAudioPacket* packet);
  // Offers the refused output again; false when there is none.
  bool OfferAgain(IStreamPin* pin, HRESULT* result);
  void DropPending() { pending_ = nullptr; }

  // A packet of the registry's class; E_OUTOFMEMORY or the creation's failure.
  static HRESULT CreatePacket(IAudioPacket** out);
  // Makes `packet` (created when null) hold `format` with room for at least `bytes` bytes.
  static HRESULT EnsurePacket(IAudioPacket** packet, const StreamFormat* format, DWORD bytes);
  // Copies length, data, start position and end flag of `source` into `target` (same format).
  static HRESULT CopyPacket(IAudioPacket* source, IAudioPacket* target);
  static DWORD Frames(IAudioPacket* packet);
  static DWORD CapacityBytes(IAudioPacket* packet);

 private:
  StreamId classId_;
  StreamId secondaryId_;
  IBaseStream* base_ = nullptr;
  IAudioPacket* pending_ = nullptr;  // not counted: one of the effector's own packets
};

// The factory of an effector class: E_FAIL for another id.
template <typename Effector>
HRESULT CreateEffector(StreamId classId, DWORD idLo, DWORD idHi, void** out) {
  if (StreamId(idLo, idHi) != classId) return E_FAIL;
  if (!out) return E_POINTER;
  Effector* effector = new (std::nothrow) Effector();
  if (!effector) return E_OUTOFMEMORY;
  const HRESULT result = effector->Init();
  if (FAILED(result)) {
    effector->Release();
    return result;
  }
  *out = static_cast<IStreamEffector*>(effector);
  return S_OK;
}

// The five IStreamObject operations of a class with a secondary interface, both served by the base.
#define VS_EFFECTOR_OBJECT_OPERATIONS                                                                     \
  LONG AddRef() override { return EffectorBase::AddRef(); }                                              \
  LONG Release() override { return EffectorBase::Release(); }                                            \
  HRESULT QueryInterface(DWORD idLo, DWORD idHi, void** out) override {                                  \
    return EffectorBase::QueryInterface(idLo, idHi, out);                                                \
  }                                                                                                      \
  uint64_t GetClassId() override { return EffectorBase::GetClassId(); }                                  \
  void Destroy(DWORD flags) override { EffectorBase::Destroy(flags); }
