// The pieces of a hand-made stream chain: the owner that lends its lock and a worker to the
// streams it holds, and a source whose packets the helper delivers itself.
#pragma once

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

 private:
  LONG OnWorkerMessage(DWORD, LONG, LONG) override { return 0; }
  IStreamWorker* worker_ = nullptr;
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

}  // namespace fileio
