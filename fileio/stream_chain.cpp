#include "fileio/stream_chain.h"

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
    worker_->AddRef();
    *out = worker_;
    return S_OK;
  }
  return E_NOINTERFACE;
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

}  // namespace fileio
