// BufferOutRenderer "VNBUFO  ": the end of a chain from which a caller pulls PCM on its own thread.
// The upstream's packets go into a ring pipe that the caller drains; a stop or a position change
// aborts the pipe, so neither side waits on a pipe that nothing will fill or drain.
#pragma once

#include "common/pipe/ring_pipe.h"
#include "common/stream/buffer_client.h"
#include "common/stream/stream_reader.h"
#include "common/stream/stream_writer.h"
#include "common/wave/stream_format_block.h"
#include "modules/skeleton/stream_object_base.h"
#include "modules/skeleton/stream_ref.h"

class BufferOutRenderer final : public StreamObjectBase<IStreamReader>, public IStreamControl, public IBufferOutClient {
 public:
  // Raises CVsSSException when the base stream can't be had.
  BufferOutRenderer();
  ~BufferOutRenderer() override;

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
  HRESULT GetDuration(IStreamPin* pin, StreamPosition* duration) override;
  HRESULT GetPosition(IStreamPin* pin, StreamPosition* position) override;
  HRESULT SetPosition(IStreamPin* pin, StreamPosition* position) override;
  HRESULT SetState(IStreamPin* pin, LONG state) override;
  LONG GetState(IStreamPin* pin) override { return base_->GetState(pin); }
  void Notify(IStreamPin* pin, DWORD a, DWORD b, DWORD c, DWORD d) override { base_->Notify(pin, a, b, c, d); }
  HRESULT Deliver(IStreamPin* pin, IAudioPacket* packet) override;
  void Reserved(IStreamPin*) override {}
  void PinDisconnected(IStreamPin*) override {}
  HRESULT AttachFile(const char*) override { return S_OK; }
  HRESULT DetachFile() override { return S_OK; }

  // IStreamControl
  HRESULT Run() override;
  HRESULT Stop() override;
  HRESULT Pause() override;
  HRESULT Shutdown() override;
  HRESULT Abort() override;
  LONG GetState() override { return base_->GetState(nullptr); }
  // Moves the upstream to `position`; the data of the old place are dropped.
  HRESULT SetPosition(StreamPosition* position) override;
  HRESULT GetPosition(StreamPosition* position) override { return GetPosition(nullptr, position); }

  // IBufferOutClient
  HRESULT ReadData(void* buffer, DWORD length, DWORD* got) override;

 protected:
  StreamId ClassId() const override { return kClassBufferOut; }
  StreamId CategoryId() const override { return kCategoryRenderer; }
  IStreamObject* FindInterface(const StreamId& id) override;

 private:
  class FormatChooser final : public IOutputFormatList {
   public:
    explicit FormatChooser(const bool& secondBase) : secondBase_(secondBase) {}
    void BeginFormats(DWORD) override {}
    void SelectFormat(LONG) override {}
    HRESULT FindFormat(const StreamFormat* formats, LONG* count) override;
    HRESULT GetFormats(const StreamFormat*, LONG, const StreamFormat** formats, LONG* count) override {
      if (formats) *formats = nullptr;
      if (count) *count = 0;
      return S_OK;
    }

   private:
    const bool& secondBase_;
  };

  // Tells the parent's worker that this end has stopped or closed.
  void NotifyEnd();
  HRESULT MoveUpstream(StreamPosition* position);

  StreamRef<IBaseStream> base_;
  bool secondBase_ = false;
  FormatChooser chooser_{secondBase_};
  StreamFormatBlock format_;
  RingPipe pipe_{RingPipe::kDefaultCapacity};
};
