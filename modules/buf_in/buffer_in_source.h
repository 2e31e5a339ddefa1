// BufferInSource "VNBUFI  ": the head of a chain that a caller feeds with PCM on its own thread. The
// bytes go into 200 ms packets that are delivered downstream on the caller's thread; the chain's
// stream lock is only tried, so a caller never blocks inside the chain's lock.
#pragma once

#include <mutex>

#include "common/stream/audio_packet.h"
#include "common/stream/buffer_client.h"
#include "common/stream/stream_reader.h"
#include "common/wave/stream_format_block.h"
#include "modules/skeleton/stream_object_base.h"
#include "modules/skeleton/stream_ref.h"

class BufferInSource final : public StreamObjectBase<IStreamReader>, public IBufferInClient {
 public:
  // Raises CVsSSException when the base stream can't be had.
  BufferInSource();
  ~BufferInSource() override;

  LONG AddRef() override { return StreamObjectBase::AddRef(); }
  LONG Release() override { return StreamObjectBase::Release(); }
  HRESULT QueryInterface(DWORD idLo, DWORD idHi, void** out) override {
    return StreamObjectBase::QueryInterface(idLo, idHi, out);
  }
  uint64_t GetClassId() override { return StreamObjectBase::GetClassId(); }
  void Destroy(DWORD flags) override { StreamObjectBase::Destroy(flags); }

  // IStreamNode
  HRESULT SetOwner(IStreamObject* owner) override;
  LONG GetInputPinCount() override { return base_->GetInputPinCount(); }
  IStreamPin* GetInputPin(LONG index) override { return base_->GetInputPin(index); }
  LONG GetOutputPinCount() override { return base_->GetOutputPinCount(); }
  IStreamPin* GetOutputPin(LONG index) override { return base_->GetOutputPin(index); }
  const StreamFormat* GetOutputFormat(IStreamPin*) override { return format_.Get(); }
  const char* GetTypeText(IStreamPin* pin) override { return base_->GetTypeText(pin); }
  HRESULT PinConnected(IStreamPin* pin) override { return base_->PinConnected(pin); }
  HRESULT Renegotiate(IStreamPin* pin) override { return base_->Renegotiate(pin); }
  HRESULT OfferFormats(IStreamPin* pin, const StreamFormat* formats, LONG count) override {
    return base_->OfferFormats(pin, formats, count);
  }
  HRESULT GetOfferedFormats(IStreamPin* pin, const StreamFormat** formats, LONG* count) override {
    return base_->GetOfferedFormats(pin, formats, count);
  }
  HRESULT GetChosenFormat(IStreamPin* pin, LONG* index) override { return base_->GetChosenFormat(pin, index); }
  HRESULT PassValue(IStreamPin* pin, DWORD value) override { return base_->PassValue(pin, value); }
  HRESULT ConnectComplete(IStreamPin* pin) override { return base_->ConnectComplete(pin); }
  HRESULT ConnectFailed(IStreamPin* pin) override { return base_->ConnectFailed(pin); }
  // A source has nothing upstream to ask.
  HRESULT GetDuration(IStreamPin* pin, StreamPosition* duration) override;
  HRESULT GetPosition(IStreamPin* pin, StreamPosition* position) override;
  HRESULT SetPosition(IStreamPin* pin, StreamPosition* position) override;
  HRESULT SetState(IStreamPin* pin, LONG state) override;
  LONG GetState(IStreamPin* pin) override { return base_->GetState(pin); }
  void Notify(IStreamPin* pin, DWORD a, DWORD b, DWORD c, DWORD d) override { base_->Notify(pin, a, b, c, d); }
  HRESULT Deliver(IStreamPin*, IAudioPacket*) override { return S_OK; }
  void Reserved(IStreamPin*) override {}
  void PinDisconnected(IStreamPin*) override {}
  // IStreamReader: nothing to attach.
  HRESULT AttachFile(const char*) override { return S_OK; }
  HRESULT DetachFile() override { return S_OK; }

  // IBufferInClient
  HRESULT WriteData(const void* data, DWORD length, LONG* written) override;
  HRESULT EndOfData() override;
  HRESULT SetPcmFormat(LONG rate, LONG bits, LONG channels) override;
  HRESULT SetWaveFormat(const WaveFormat* format) override;

 protected:
  StreamId ClassId() const override { return kClassBufferIn; }
  StreamId CategoryId() const override { return kCategorySource; }
  IStreamObject* FindInterface(const StreamId& id) override;

 private:
  // One delivery of the held packet under the chain's stream lock, tried without waiting: false
  // when the lock was busy; otherwise the delivery's result in *result.
  bool TryDeliver(HRESULT* result);
  // The writer's pause between passes that the chain turned away.
  static void Backoff();

  StreamRef<IBaseStream> base_;
  StreamFormatBlock format_;
  StreamRef<IAudioPacket> packet_;
  // Keeps a fill-and-deliver step whole against a stop.
  std::recursive_mutex lock_;
};
