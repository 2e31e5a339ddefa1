/*
 * Creates the effector and passes its level to the engine under the engine lock.
 */
#include "streams/effectors/hiss_reduction.h"

#include <algorithm>

HRESULT HissReductionEffector::Create(DWORD idLo, DWORD idHi, void** out) {
  return CreateEffector<HissReductionEffector>(kClassHissReduction, idLo, idHi, out);
}

HRESULT HissReductionEffector::SetLevel(LONG level) {
  std::lock_guard<std::mutex> engine(engineLock_);
  level_.store(level, std::memory_order_relaxed);
  // 505 gives 50; below 20 gives 1.
  engine_.SetLevel(std::clamp<LONG>(level / 10, 1, 100));
  return S_OK;
}

