// The running half of every reader: its base stream and worker, the packet the worker fills from the
// reader's source and offers to the next stream through the chain owner's run lock, the run and stop
// of the pin, and the seeks that overtake a packet. The reader supplies the source: a parsed file, a
// renderer, a disc.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>

#include "common/stream/audio_packet.h"
#include "common/stream/stream_node.h"
#include "common/stream/stream_node_forwarder.h"
#include "common/stream/stream_object_base.h"
#include "common/stream/stream_reader.h"
#include "common/stream/stream_worker.h"
#include "common/wave/stream_format_block.h"
#include "modules/skeleton/stream_ref.h"

// What a reader's pump reads from. Every hook but RunningPacketSize runs under the pump's lock.
class PacketSource {
 public:
  // Whether anything is attached to read; without it a run starts nothing.
  virtual bool HasSource() const = 0;
  // Whether reading began already (a file open, a renderer started).
  virtual bool IsReading() const = 0;
  // The size of the packet a run fills.
  virtual StreamPosition RunningPacketSize() = 0;
  // Begins the reading of a run that fills `packet`: 0 or the failure; may raise CVsSSException.
  virtual HRESULT BeginReading(IAudioPacket& packet) = 0;
  // The pin went to `state` (stop or close) and the worker is stopped: the reading ends.
  virtual void EndReading(LONG state) = 0;
  // Produces up to `capacity` bytes into `data`: their count into *produced and the first frame's
  // position into *start. May raise CVsSSException.
  virtual HRESULT Fill(BYTE* data, DWORD capacity, DWORD* produced, int64_t* start) = 0;
  // A synchronous read is about to fill a packet of the caller's.
  virtual void BeforeSyncRead() {}
  // The running packet of `bytes` went downstream and no seek overtook it.
  virtual void Taken(int64_t bytes) {}

 protected:
  ~PacketSource() = default;
};

class ReaderPump final : private IWorkerCallback {
 public:
  explicit ReaderPump(PacketSource& source) : source_(source) {}
  ~ReaderPump() override { StopWorker(); }
  ReaderPump(const ReaderPump&) = delete;
  ReaderPump& operator=(const ReaderPump&) = delete;

  // The base stream of `outer` with its output pin, lent `formats` when it takes a list (the
  // return says whether it did), and the worker. Raises CVsSSException.
  bool Create(IStreamNode* outer, IOutputFormatList* formats = nullptr);
  IBaseStream& Base() const { return *base_.Get(); }
  IBaseStream* BaseNode() const { return base_.Get(); }
  // Guards the source against the worker.
  std::recursive_mutex& Lock() { return lock_; }
  void StopWorker() {
    if (worker_) worker_->Stop();
  }

  // The reader's SetOwner: the base stream takes the owner, and the worker reports to the owner's
  // worker instead of the previous owner's.
  HRESULT SetOwner(IStreamObject* owner);
  // The reader's SetState: a run fills packets of `format` from the source until a stop or close.
  HRESULT SetState(IStreamPin* pin, LONG state, const StreamFormat* format);
  // The reader's ISyncReader::ReadPacket: `packet` filled once from the source.
  HRESULT ReadPacket(IAudioPacket* packet);
  // The source was placed anew (under the lock): the packet a running worker holds is emptied at
  // its next tick, and one it is delivering is not counted as taken.
  void Seeked();

 private:
  LONG OnWorkerMessage(DWORD code, LONG value, LONG parameter) override;
  // 0, or the failure of the fill or of the delivery. Without the owner's run lock nobody takes the
  // packet and the tick does nothing; a receiver that did not take it is offered it again.
  LONG Tick();

  PacketSource& source_;
  StreamRef<IBaseStream> base_;
  StreamRef<IStreamWorker> worker_;
  StreamRef<IAudioPacket> packet_;
  std::recursive_mutex lock_;
  uint64_t seeks_ = 0;    // seeks, so that a delivery knows it was overtaken
  bool discard_ = false;  // the worker empties its packet at the next tick
  // Our own flag, not the worker's: in the worker's first turn its thread may not be recorded yet.
  std::atomic<bool> running_{false};
};

// The stream object every reader is: its node forwarded to the pump's base stream, the output
// format it offers, and the pin's owner and state handled by the pump. `Others` are the reader's
// further interfaces; the reader is the pump's source.
template <class... Others>
class PumpedReader : public StreamObjectBase<StreamNodeForwarder<IStreamReader>, Others...>, protected PacketSource {
 public:
  // IStreamNode
  HRESULT SetOwner(IStreamObject* owner) override { return pump_.SetOwner(owner); }
  const StreamFormat* GetOutputFormat(IStreamPin*) override { return output_.Get(); }
  HRESULT SetState(IStreamPin* pin, LONG state) override { return pump_.SetState(pin, state, output_.Get()); }
  HRESULT Deliver(IStreamPin*, IAudioPacket*) override { return S_OK; }

 protected:
  IStreamNode* BaseNode() const override { return pump_.BaseNode(); }

  ReaderPump pump_{*this};
  StreamFormatBlock output_;
};
