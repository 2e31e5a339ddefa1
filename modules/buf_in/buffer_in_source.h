// BufferInSource "VNBUFI  ": the head of a chain that a caller feeds with PCM on its own thread. The
// bytes go into 200 ms packets that are delivered downstream on the caller's thread; the chain's
// stream lock is only tried, so a caller never blocks inside the chain's lock.
#pragma once

#include <mutex>

#include "common/stream/audio_packet.h"
#include "common/stream/buffer_client.h"
#include "common/stream/stream_reader.h"
#include "common/wave/stream_format_block.h"
#include "common/stream/stream_node_forwarder.h"
#include "common/stream/stream_object_base.h"
#include "modules/skeleton/stream_parts.h"
#include "modules/skeleton/stream_ref.h"

class BufferInSource final : public StreamObjectBase<StreamNodeForwarder<IStreamReader>, IBufferInClient> {
 public:
  // Raises CVsSSException when the base stream can't be had.
  BufferInSource();
  ~BufferInSource() override;

  // IStreamNode
  HRESULT SetOwner(IStreamObject* owner) override;
  const StreamFormat* GetOutputFormat(IStreamPin*) override { return format_.Get(); }
  // A source has nothing upstream to ask.
  HRESULT GetDuration(IStreamPin* pin, StreamPosition* duration) override;
  HRESULT GetPosition(IStreamPin* pin, StreamPosition* position) override;
  HRESULT SetPosition(IStreamPin* pin, StreamPosition* position) override;
  HRESULT SetState(IStreamPin* pin, LONG state) override;
  HRESULT Deliver(IStreamPin*, IAudioPacket*) override { return S_OK; }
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
  IStreamNode* BaseNode() const override { return base_.Get(); }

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
