// Four doubles side by side, for the codec's loops that run across rows, sets or butterflies.
// Each lane does the operations a scalar loop would, so results stay the same bit for bit.
#pragma once

#include <cstring>

typedef double Mp2Lanes __attribute__((vector_size(32)));

// Unaligned load and store.
inline void Mp2Load(Mp2Lanes& v, const double* p) { std::memcpy(&v, p, sizeof v); }
inline void Mp2Store(double* p, const Mp2Lanes& v) { std::memcpy(p, &v, sizeof v); }
