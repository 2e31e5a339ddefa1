// The standard pin "VNSTPN  ": one end of a connection between two streams. It counts its partner
// but not its own stream.
#pragma once

#include "common/stream/stream_node.h"
#include "common/stream/stream_object_base.h"

class StandardPin final : public StreamObjectBase<IStreamPin> {
 public:
  StandardPin() = default;

  // The factory of "VNSTPN  ".
  static HRESULT Create(DWORD idLo, DWORD idHi, void** out);

  HRESULT QueryInterface(DWORD idLo, DWORD idHi, void** out) override;

  LONG GetDirection() override;
  const StreamFormat* GetOutputFormat(IStreamObject* caller) override;
  const char* GetTypeText(IStreamObject* caller) override;
  HRESULT Connect(IStreamObject* peer) override;
  HRESULT Renegotiate(IStreamObject* caller) override;
  HRESULT OfferFormats(IStreamObject* caller, const StreamFormat* formats, LONG count) override;
  HRESULT GetOfferedFormats(IStreamObject* caller, const StreamFormat** formats, LONG* count) override;
  HRESULT GetChosenFormat(IStreamObject* caller, LONG* index) override;
  HRESULT PassValue(IStreamObject* caller, DWORD value) override;
  HRESULT ConnectComplete(IStreamObject* caller) override;
  HRESULT ConnectFailed(IStreamObject* caller) override;
  void Disconnect() override;
  HRESULT GetDuration(IStreamObject* caller, StreamPosition* duration) override;
  HRESULT GetPosition(IStreamObject* caller, StreamPosition* position) override;
  HRESULT SetPosition(IStreamObject* caller, StreamPosition* position) override;
  HRESULT SetState(IStreamObject* caller, LONG state) override;
  HRESULT Notify(IStreamObject* caller, DWORD a, DWORD b, DWORD c, DWORD d) override;
  HRESULT Deliver(IStreamObject* caller, IAudioPacket* packet) override;
  IStreamPin* GetPartner() override;
  IStreamNode* GetPinOwner() override;
  void SetPinOwner(IStreamNode* owner) override;
  void SetDirection(LONG direction) override;

 private:
  StreamId ClassId() const override { return kClassStandardPin; }
  StreamId CategoryId() const override { return kInterfacePin; }
  void ReleaseContents() override;

  ~StandardPin() = default;
  // From the own stream: outward to the partner (or the unconnected default); from anybody else:
  // inward to the own stream with this pin.
  template <typename Result, typename Outward, typename Inward>
  Result Relay(IStreamObject* caller, Result unconnected, Outward outward, Inward inward);

  IStreamNode* owner_ = nullptr;
  IStreamPin* partner_ = nullptr;
  LONG direction_ = kPinInput;
};
