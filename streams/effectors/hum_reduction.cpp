/*
 * Changes and queries the hum engine under the engine lock, and filters packets with it, finding
 * the mains frequency first when detection is pending.
 */
#include "streams/effectors/hum_reduction.h"

#include <algorithm>

HRESULT HumReductionEffector::Create(DWORD idLo, DWORD idHi, void** out) {
  return CreateEffector<HumReductionEffector>(kClassHumReduction, idLo, idHi, out);
}

HRESULT HumReductionEffector::SetWidth(LONG width) {
  std::lock_guard<std::mutex> engine(engineLock_);
  width_.store(width, std::memory_order_relaxed);
  // The engine gets 5 to 1000, while GetWidth returns the value as given: 3 reads back as 3 but
  // filters as 5.
  engine_.SetWidth(std::clamp<LONG>(width, 5, 1000));
  return S_OK;
}

HRESULT HumReductionEffector::SetFundamental(float hz) {
  // The coefficients are what a running delivery reads: changed under the engine lock.
  std::lock_guard<std::mutex> engine(engineLock_);
  engine_.SetFundamental(hz);
  // A fundamental given by hand cancels a pending detection, which would otherwise replace it at
  // the next packet.
  autoDetect_.store(0, std::memory_order_relaxed);
  return S_OK;
}

LONG HumReductionEffector::DetectMainsFrequency(const void* data, DWORD frames) {
  if (!data) return E_POINTER;
  std::lock_guard<std::mutex> engine(engineLock_);
  LONG mains = 60;
  const HRESULT result = engine_.Detect(data, frames, &mains);
  // One LONG carries both outcomes: a negative value is an error code, otherwise it is the
  // frequency.
  return FAILED(result) ? result : mains;
}

void HumReductionEffector::Filter(IAudioPacket*, void* data, DWORD frames) {
  // Called under the engine lock.
  if (autoDetect_.load(std::memory_order_relaxed)) {
    LONG mains = 60;
    if (SUCCEEDED(engine_.Detect(data, frames, &mains))) engine_.SetFundamental(static_cast<float>(mains));
    autoDetect_.store(0, std::memory_order_relaxed);
  }
  engine_.Process(data, frames);
}
