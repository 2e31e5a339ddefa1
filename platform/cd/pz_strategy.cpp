// The vendor write strategies, which no recorder of this kit offers (their feature bits are never
// set): each answers 22.
#include "cd/pz_kit.h"

VS_API int32_t PzPoweRec(uint32_t, int32_t, int32_t*, int32_t*) { return PZ_PARAMETER_ERROR; }
VS_API int32_t PzVariRec(uint32_t, int32_t, int32_t, int32_t*, int32_t*, int32_t*) { return PZ_PARAMETER_ERROR; }
VS_API int32_t PzAutoStrategy(uint32_t, int32_t, int32_t, int32_t, int32_t*, int32_t*) { return PZ_PARAMETER_ERROR; }
VS_API int32_t PzAutoStrategyCheckRequest(uint32_t, int32_t, int32_t*, char*, int32_t*, int32_t*) {
  return PZ_PARAMETER_ERROR;
}
