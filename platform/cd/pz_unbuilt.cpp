// The kit calls this build does not carry out yet answer 21 (internal error), so that a caller fails
// cleanly; the vendor write strategies, which no drive of the kit has, answer 22.
#include "cd/pz_kit.h"

namespace {
constexpr int32_t kNotBuilt = PZ_INTERNAL_ERROR;
}

VS_API int32_t PzInputVCDOpen(uint32_t*) { return kNotBuilt; }
VS_API int32_t PzInputVCDAdd(uint32_t, void*, int32_t*, const char*) { return kNotBuilt; }
VS_API int32_t PzInputVCDAddCallBack(uint32_t, void*, int32_t*, void*, PzSectorSource, int32_t) { return kNotBuilt; }

VS_API int32_t PzPoweRec(uint32_t, int32_t, int32_t*, int32_t*) { return PZ_PARAMETER_ERROR; }
VS_API int32_t PzVariRec(uint32_t, int32_t, int32_t, int32_t*, int32_t*, int32_t*) { return PZ_PARAMETER_ERROR; }
VS_API int32_t PzAutoStrategy(uint32_t, int32_t, int32_t, int32_t, int32_t*, int32_t*) { return PZ_PARAMETER_ERROR; }
VS_API int32_t PzAutoStrategyCheckRequest(uint32_t, int32_t, int32_t*, char*, int32_t*, int32_t*) {
  return PZ_PARAMETER_ERROR;
}
