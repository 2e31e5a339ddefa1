// The pieces of a hand-made stream chain: the owner that lends its lock and a worker to the
// streams it holds, a source whose packets the helper delivers itself, and a sink that keeps what
// a reader delivers until the helper takes it.
#pragma once

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <vector>

#include "common/stream/held.h"
#include "common/stream/stream_node_forwarder.h"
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

  // The first failure a member's worker reported, or 0.
  LONG Failure() const { return failure_.load(); }

 private:
  LONG OnWorkerMessage(DWORD code, LONG value, LONG) override;
  IStreamWorker* worker_ = nullptr;
  std::atomic<LONG> failure_{0};
};

// One output pin offering one format of its own.
class PacketSource final : public StreamNodeForwarder<IStreamNode> {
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
  const StreamFormat* GetOutputFormat(IStreamPin*) override { return &header_; }
  HRESULT GetDuration(IStreamPin*, StreamPosition* d) override;
  HRESULT GetPosition(IStreamPin*, StreamPosition* p) override { return p->value = 0, S_OK; }
  HRESULT SetPosition(IStreamPin*, StreamPosition*) override { return S_OK; }

  void SetDurationFrames(int64_t frames) { frames_ = frames; }

 private:
  IStreamNode* BaseNode() const override { return base_; }

  WaveFormat wave_;
  StreamFormat header_;
  IBaseStream* base_ = nullptr;
  int64_t frames_ = 0;
};

// One input pin that keeps the bytes delivered to it, up to a limit past which it refuses a packet
// (its sender keeps it and offers it again), until they are taken.
class PacketSink final : public StreamNodeForwarder<IStreamNode> {
 public:
  static constexpr size_t kLimit = 1 << 20;

  PacketSink();
  ~PacketSink();
  bool Ready() const { return base_ != nullptr; }

  LONG AddRef() override { return 1; }
  LONG Release() override { return 1; }
  HRESULT QueryInterface(DWORD lo, DWORD hi, void** out) override;
  uint64_t GetClassId() override { return StreamId("VSFIOSNK").Value(); }
  void Destroy(DWORD) override {}
  HRESULT Deliver(IStreamPin*, IAudioPacket* packet) override;

  // Up to `capacity` bytes into `data`, waiting up to `waitMs` for some to arrive: their count into
  // *taken, and *ended when the stream has ended and nothing is left. False when nothing came.
  bool Take(BYTE* data, DWORD capacity, DWORD* taken, bool* ended, DWORD waitMs);
  // Drops what is kept and the end mark.
  void Clear();

 private:
  IStreamNode* BaseNode() const override { return base_; }

  IBaseStream* base_ = nullptr;
  std::mutex lock_;
  std::condition_variable arrived_;
  std::vector<BYTE> bytes_;
  size_t first_ = 0;  // the first byte not taken
  bool ended_ = false;
};

}  // namespace fileio
