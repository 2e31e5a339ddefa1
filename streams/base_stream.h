// The base stream "VNBSTM  " / "VNBSTM2 " that stream objects aggregate: it keeps the pin lists,
// runs format negotiations when pins are connected and relays every request it does not answer to
// the pin across the stream. It has no lock: negotiations run on the connecting thread, deliveries
// on the producer's worker thread.
#pragma once

#include <vector>

#include "common/stream/stream_node.h"
#include "common/stream/stream_object_base.h"

class BaseStream final : public StreamObjectBase<IBaseStream> {
 public:
  BaseStream() = default;

  // The factory of both ids.
  static HRESULT Create(DWORD idLo, DWORD idHi, void** out);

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

  IStreamObject* GetOwner() override;
  void SetOuter(IStreamNode* outer) override;
  LONG AddPin(LONG direction) override;
  LONG AttachPin(LONG direction, IStreamPin* pin) override;
  HRESULT RemovePin(LONG direction, DWORD index) override;
  IStreamPin* FindOppositePin(IStreamPin* pin) override;
  void SetOwnFormat(const StreamFormat* format) override;
  void SetFormatSource(IOutputFormatList* source) override;

 private:
  StreamId ClassId() const override { return kClassBaseStream2; }
  IStreamObject* FindInterface(const StreamId& id) override;
  void ReleaseContents() override;

  enum Role : LONG { kIdle = 0, kDeciding = 1, kRelaying = 2, kRenegotiating = 3 };

  ~BaseStream() = default;
  IStreamNode* Outer() { return outer_ ? outer_ : this; }
  IStreamObject* Caller() { return Outer(); }
  void EndRole();
  bool Deciding() const { return role_ == kDeciding || role_ == kRenegotiating; }
  // A relay: no format of its own and a connected pin across from `pin`.
  IStreamPin* RelayTarget(IStreamPin* pin);
  // Offers the stream's formats through the output pin and settles the outcome (steps shared by a
  // new connection and a renegotiation).
  HRESULT OfferThrough(IStreamPin* pin, bool disconnectOnFailure);
  std::vector<IStreamPin*>& List(LONG direction) { return direction == kPinInput ? inputs_ : outputs_; }

  IStreamNode* outer_ = nullptr;
  std::vector<IStreamPin*> inputs_;
  std::vector<IStreamPin*> outputs_;
  LONG state_ = 0;
  IStreamObject* owner_ = nullptr;
  const StreamFormat* ownFormat_ = nullptr;
  IStreamPin* negotiating_ = nullptr;
  Role role_ = kIdle;
  LONG chosen_ = -1;
  IOutputFormatList* formatSource_ = nullptr;
};
