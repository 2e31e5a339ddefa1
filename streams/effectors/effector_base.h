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
#include "streams/effectors/stream_effector.h"

class EffectorBase : public IStreamEffector {
 public:
  LONG AddRef() override;
  LONG Release() override;
  HRESULT QueryInterface(DWORD idLo, DWORD idHi, void** out) override;
  uint64_t GetClassId() override;
  void Destroy(DWORD flags) override;

  HRESULT SetOwner(IStreamObject* owner) override;
  LONG GetInputPinCount() override;
  IStreamPin* GetInputPin(LONG index) override;
  LONG GetOutputPinCount() override;
  IStreamPin* GetOutputPin(LONG index) override;
  const StreamFormat* GetOutputFormat(IStreamPin* pin) override;
  const char* GetTypeText(IStreamPin* pin) override;
  HRESULT PinConnected(IStreamPin* pin) override;
  HRESULT Renegotiate(IStreamPin* pin) override;
  HRESULT OfferFormats(IStreamPin* pin, const StreamFormat* formats, LONG count) override;
  HRESULT GetOfferedFormats(IStreamPin* pin, const StreamFormat** formats, LONG* count) override;
  HRESULT GetChosenFormat(IStreamPin* pin, LONG* index) override;
  HRESULT PassValue(IStreamPin* pin, DWORD value) override;
  HRESULT ConnectComplete(IStreamPin* pin) override;
  HRESULT ConnectFailed(IStreamPin* pin) override;
  HRESULT GetDuration(IStreamPin* pin, StreamPosition* duration) override;
  HRESULT GetPosition(IStreamPin* pin, StreamPosition* position) override;
  HRESULT SetPosition(IStreamPin* pin, StreamPosition* position) override;
  HRESULT SetState(IStreamPin* pin, LONG state) override;
  LONG GetState(IStreamPin* pin) override;
  void Notify(IStreamPin* pin, DWORD a, DWORD b, DWORD c, DWORD d) override;
  HRESULT Deliver(IStreamPin* pin, IAudioPacket* packet) override;
  void Reserved(IStreamPin* pin) override;
  void PinDisconnected(IStreamPin* pin) override;

  IBaseStream* Base() { return base_; }

 protected:
  EffectorBase(StreamId classId, StreamId secondaryId);
  virtual ~EffectorBase();

  // Creates the base stream and its pins; E_OUTOFMEMORY or the manager's failure.
  HRESULT Construct();
  // The secondary interface, as the derived class's pointer.
  virtual IStreamObject* Secondary() = 0;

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
  LONG count_ = 1;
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
