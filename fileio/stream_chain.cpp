/*
 * Lets the helper drive a stream chain by hand. The owner lends its run lock and worker to the
 * streams and remembers the first failure reported; the source connects its one output pin to the
 * next node; the sink queues delivered bytes under a mutex until Take fetches them from another
 * thread. Reference counts on these objects do nothing, so whoever creates them must keep them
 * alive longer than the streams that use them.
 */
#include "fileio/stream_chain.h"

#include <algorithm>
#include <chrono>
#include <cstring>

#include "common/results.h"
#include "common/stream/audio_packet.h"
#include "fileio/stream_access.h"

namespace fileio {

ChainOwner::ChainOwner() {
  worker_ = Create<IStreamWorker>(kClassWorker).Take();
  if (!worker_) return;
  worker_->SetCallback(this);
  worker_->SetIdlePeriod(kWorkerNoIdle);
  if (FAILED(worker_->Start(0, 0))) {
    worker_->Release();
    worker_ = nullptr;
  }
}

ChainOwner::~ChainOwner() {
  if (!worker_) return;
  // The worker calls back into this object, so it is stopped before the object goes.
  worker_->Stop();
  worker_->Release();
}

HRESULT ChainOwner::QueryInterface(DWORD lo, DWORD hi, void** out) {
  const StreamId id(lo, hi);
  if (id == kInterfaceRunLock) {
    *out = static_cast<IStreamRunLock*>(this);
    return S_OK;
  }
  if (id == kClassWorker && worker_) {
    // The worker is really counted, unlike the run lock above, so the caller gets a reference of
    // its own.
    worker_->AddRef();
    *out = worker_;
    return S_OK;
  }
  return E_NOINTERFACE;
}

LONG ChainOwner::OnWorkerMessage(DWORD code, LONG value, LONG) {
  if (code == kWorkerLinkedFailure) {
    LONG none = 0;
    // The exchange succeeds only while the value is 0: after failures 5 and 7, Failure() still
    // gives 5.
    failure_.compare_exchange_strong(none, value);
  }
  return 0;
}

PacketSource::PacketSource(const WaveFormat& format) {
  wave_.Assign(format);
  header_.size = WaveFormat::kSize;
  header_.format = &wave_;
  base_ = Create<IBaseStream>(kClassBaseStream).Take();
  if (!base_) return;
  base_->SetOuter(this);
  base_->AddPin(kPinOutput);
  base_->SetOwnFormat(&header_);
}

PacketSource::~PacketSource() {
  if (!base_) return;
  // The base stream may be held elsewhere and outlive this object, so it must let go of the
  // pointer to header_ first.
  base_->SetOwnFormat(nullptr);
  base_->Release();
}

HRESULT PacketSource::QueryInterface(DWORD lo, DWORD hi, void** out) {
  if (StreamId(lo, hi) == kInterfaceStream) {
    *out = static_cast<IStreamNode*>(this);
    return S_OK;
  }
  return E_NOINTERFACE;
}

HRESULT PacketSource::GetDuration(IStreamPin*, StreamPosition* duration) {
  StreamPosition frames{kUnitFrames, frames_};
  return ConvertStreamPosition(duration, &frames, &header_);
}

HRESULT PacketSource::ConnectTo(IStreamNode* next) {
  IStreamPin* out = base_->GetOutputPin(0);
  IStreamPin* in = next->GetInputPin(0);
  const HRESULT connected = out && in ? out->Connect(in) : E_FAIL;
  if (out) out->Release();
  if (in) in->Release();
  return connected;
}

PacketSink::PacketSink() {
  base_ = Create<IBaseStream>(kClassBaseStream).Take();
  if (!base_) return;
  base_->SetOuter(this);
  base_->AddPin(kPinInput);
}

PacketSink::~PacketSink() {
  if (base_) base_->Release();
}

HRESULT PacketSink::QueryInterface(DWORD lo, DWORD hi, void** out) {
  if (StreamId(lo, hi) == kInterfaceStream) {
    *out = static_cast<IStreamNode*>(this);
    return S_OK;
  }
  return E_NOINTERFACE;
}

HRESULT PacketSink::Deliver(IStreamPin*, IAudioPacket* packet) {
  std::lock_guard<std::mutex> hold(lock_);
  StreamPosition length{kUnitBytes, 0};
  packet->GetLength(&length);
  const size_t count = static_cast<size_t>(std::max<int64_t>(length.value, 0));
  // The limit is checked before adding, so one packet may overshoot it: with 1048575 bytes waiting
  // another packet is still taken, and the next refused. An empty packet passes even when full, so
  // an end mark can get through.
  if (count > 0 && bytes_.size() - first_ >= kLimit) return VLS_E_NOT_TAKEN;
  // Taken bytes are dropped once they make up half of the buffer, so an erase never moves more
  // bytes than it removes.
  if (first_ > 0 && first_ >= bytes_.size() / 2) {
    bytes_.erase(bytes_.begin(), bytes_.begin() + static_cast<ptrdiff_t>(first_));
    first_ = 0;
  }
  const auto* data = static_cast<const BYTE*>(packet->GetData());
  if (count > 0) bytes_.insert(bytes_.end(), data, data + count);
  if (packet->IsEndOfStream()) ended_ = true;
  arrived_.notify_all();
  return S_OK;
}

bool PacketSink::Take(BYTE* data, DWORD capacity, DWORD* taken, bool* ended, DWORD waitMs) {
  std::unique_lock<std::mutex> hold(lock_);
  *taken = 0;
  *ended = false;
  if (!arrived_.wait_for(hold, std::chrono::milliseconds(waitMs), [&] { return first_ < bytes_.size() || ended_; }))
    return false;
  // The last bytes arrive with *ended false; the following call gives count 0 and *ended true.
  const size_t count = std::min<size_t>(capacity, bytes_.size() - first_);
  if (count > 0) std::memcpy(data, bytes_.data() + first_, count);
  first_ += count;
  *taken = static_cast<DWORD>(count);
  *ended = count == 0 && ended_;
  return true;
}

void PacketSink::Clear() {
  std::lock_guard<std::mutex> hold(lock_);
  bytes_.clear();
  first_ = 0;
  ended_ = false;
}

}  // namespace fileio
