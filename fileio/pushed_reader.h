// The pull that conversions and previews read through, over a reader that only pushes its packets
// into the next stream of a chain (the CD track reader): the reader runs into a sink of our own,
// whose bytes ReadPacket hands out in order.
#pragma once

#include "common/stream/held.h"
#include "common/stream/stream_object_base.h"
#include "common/stream/stream_reader.h"
#include "fileio/stream_chain.h"

namespace fileio {

class PushedReader final : public StreamObjectBase<ISyncReader> {
 public:
  // How long ReadPacket waits for a reader that delivers nothing before it gives up.
  static constexpr DWORD kStallMs = 60000;

  // The reader's own pull when it has one, else this one over it; null when neither can be had.
  static vs::Held<ISyncReader> PullOf(IStreamReader* reader);

  HRESULT AttachFile(const char* path) override { return reader_->AttachFile(path); }
  HRESULT DetachFile() override { return reader_->DetachFile(); }
  HRESULT StartReading() override;
  HRESULT StopReading() override;
  // The reader's one format.
  HRESULT GetFormats(const StreamFormat** formats, LONG* count) override;
  HRESULT SelectFormat(LONG index) override { return index == 0 ? S_OK : E_INVALIDARG; }
  const StreamFormat* GetOutputFormat() override { return reader_->GetOutputFormat(nullptr); }
  HRESULT SetPosition(StreamPosition* position) override { return reader_->SetPosition(nullptr, position); }
  HRESULT GetPosition(StreamPosition* position) override { return reader_->GetPosition(nullptr, position); }
  HRESULT GetDuration(StreamPosition* duration) override { return reader_->GetDuration(nullptr, duration); }
  // The next bytes the reader delivered, as many as the packet holds; an empty packet with the end
  // mark at the end. A failure the reader's worker reported is returned.
  HRESULT ReadPacket(IAudioPacket* packet) override;

 protected:
  StreamId ClassId() const override { return StreamId("VSFIOPUL"); }

 private:
  explicit PushedReader(IStreamReader* reader);
  ~PushedReader() override;

  vs::Held<IStreamReader> reader_;
  ChainOwner owner_;
  PacketSink sink_;
  bool connected_ = false;
  bool running_ = false;
  int64_t frame_ = 0;  // of the next byte handed out
};

}  // namespace fileio
