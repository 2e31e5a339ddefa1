// Hot loops get a clone for AVX2 besides the baseline one, chosen once when the library loads.
// AVX2 without FMA: a clone computes each value with the same operations as the baseline, so both
// give the same bits. The thread sanitizer's run time is not ready when clones are chosen, so its
// builds go without.
#pragma once

#if defined(__SANITIZE_THREAD__)
#define VS_VECTOR_CLONES
#else
#define VS_VECTOR_CLONES __attribute__((target_clones("avx2", "default")))
#endif
