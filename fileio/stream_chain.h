// The pieces of a hand-made stream chain: the owner that lends its lock and a worker to the
// streams it holds, and a source whose packets the helper delivers itself.
#pragma once

#include "common/stream/held.h"
#include "common/stream/stream_node.h"
#include "common/stream/stream_worker.h"
#include "common/wave/wave_format.h"

namespace fileio {

class ChainOwner final : public IStreamRunLock, private IWorkerCallback {
 public:
  ChainOwner();
  ~ChainOwner();
  bool Ready() const { return worker_ != nullptr; }

  LONG AddRef() override { return 1; }
  LONG Release() override { return 1; }
  HRESULT QueryInterface(DWORD lo, DWORD hi, void** out) override;
  uint64_t GetClassId() override { return StreamId("VSFIOCHN").Value(); }
  void Destroy(DWORD) override {}
  HRESULT Lock(LONG) override { return S_OK; }
  HRESULT Unlock() override { return S_OK; }
  DWORD GetValue() override { return 0; }

 private:
  LONG OnWorkerMessage(DWORD, LONG, LONG) override { return 0; }
  IStreamWorker* worker_ = nullptr;
};

// One output pin offering one format of its own.
class PacketSource final : public IStreamNode {
 public:
  explicit PacketSource(const WaveFormat& format);
  ~PacketSource();
  bool Ready() const { return base_ != nullptr; }
  HRESULT ConnectTo(IStreamNode* next);

  LONG AddRef() override { return 1; }
  LONG Release() override { return 1; }
  HRESULT QueryInterface(DWORD lo, DWORD hi, void** out) override;
  uint64_t GetClassId() override { return StreamId("VSFIOSRC").Value(); }
  void Destroy(DWORD) override {}
  HRESULT SetOwner(IStreamObject* owner) override { return base_->SetOwner(owner); }
  LONG GetInputPinCount() override { return base_->GetInputPinCount(); }
  IStreamPin* GetInputPin(LONG index) override { return base_->GetInputPin(index); }
  LONG GetOutputPinCount() override { return base_->GetOutputPinCount(); }
  IStreamPin* GetOutputPin(LONG index) override { return base_->GetOutputPin(index); }
  const StreamFormat* GetOutputFormat(IStreamPin*) override { return &header_; }
  const char* GetTypeText(IStreamPin* pin) override { return base_->GetTypeText(pin); }
  HRESULT PinConnected(IStreamPin* pin) override { return base_->PinConnected(pin); }
  HRESULT Renegotiate(IStreamPin* pin) override { return base_->Renegotiate(pin); }
  HRESULT OfferFormats(IStreamPin* pin, const StreamFormat* f, LONG n) override { return base_->OfferFormats(pin, f, n); }
  HRESULT GetOfferedFormats(IStreamPin* pin, const StreamFormat** f, LONG* n) override {
    return base_->GetOfferedFormats(pin, f, n);
  }
  HRESULT GetChosenFormat(IStreamPin* pin, LONG* index) override { return base_->GetChosenFormat(pin, index); }
  HRESULT PassValue(IStreamPin* pin, DWORD value) override { return base_->PassValue(pin, value); }
  HRESULT ConnectComplete(IStreamPin* pin) override { return base_->ConnectComplete(pin); }
  HRESULT ConnectFailed(IStreamPin* pin) override { return base_->ConnectFailed(pin); }
  HRESULT GetDuration(IStreamPin*, StreamPosition* d) override;
  HRESULT GetPosition(IStreamPin*, StreamPosition* p) override { return p->value = 0, S_OK; }
  HRESULT SetPosition(IStreamPin*, StreamPosition*) override { return S_OK; }
  HRESULT SetState(IStreamPin* pin, LONG state) override { return base_->SetState(pin, state); }
  LONG GetState(IStreamPin* pin) override { return base_->GetState(pin); }
  void Notify(IStreamPin* pin, DWORD a, DWORD b, DWORD c, DWORD d) override { base_->Notify(pin, a, b, c, d); }
  HRESULT Deliver(IStreamPin* pin, IAudioPacket* packet) override { return base_->Deliver(pin, packet); }
  void Reserved(IStreamPin*) override {}
  void PinDisconnected(IStreamPin*) override {}

  void SetDurationFrames(int64_t frames) { frames_ = frames; }

 private:
  WaveFormat wave_;
  StreamFormat header_;
  IBaseStream* base_ = nullptr;
  int64_t frames_ = 0;
};

}  // namespace fileio
