// BufferOutRenderer "VNBUFO  ": the end of a chain from which a caller pulls PCM on its own thread.
// The upstream's packets go into a ring pipe that the caller drains; a stop or a position change
// aborts the pipe, so neither side waits on a pipe that nothing will fill or drain.
#pragma once

#include "common/pipe/ring_pipe.h"
#include "common/stream/buffer_client.h"
#include "common/stream/stream_reader.h"
#include "common/stream/stream_writer.h"
#include "common/wave/stream_format_block.h"
#include "common/stream/stream_node_forwarder.h"
#include "common/stream/stream_object_base.h"
#include "modules/skeleton/stream_parts.h"
#include "modules/skeleton/stream_ref.h"

class BufferOutRenderer final : public StreamObjectBase<StreamNodeForwarder<IStreamReader>, IStreamControl,
                                                        IBufferOutClient> {
 public:
  // Raises CVsSSException when the base stream can't be had.
  BufferOutRenderer();
  ~BufferOutRenderer() override;

  // IStreamNode
  HRESULT SetOwner(IStreamObject* owner) override;
  const StreamFormat* GetOutputFormat(IStreamPin*) override { return format_.Get(); }
  HRESULT GetDuration(IStreamPin* pin, StreamPosition* duration) override;
  HRESULT GetPosition(IStreamPin* pin, StreamPosition* position) override;
  HRESULT SetPosition(IStreamPin* pin, StreamPosition* position) override;
  HRESULT SetState(IStreamPin* pin, LONG state) override;
  HRESULT Deliver(IStreamPin* pin, IAudioPacket* packet) override;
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
  IStreamNode* BaseNode() const override { return base_.Get(); }

 private:
  class FormatChooser final : public InputFormatChooser {
   public:
    explicit FormatChooser(const bool& secondBase) : secondBase_(secondBase) {}
    HRESULT FindFormat(const StreamFormat* formats, LONG* count) override;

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
