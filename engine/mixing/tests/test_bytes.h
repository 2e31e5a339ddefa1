// Byte helpers of the mixing tests.
#pragma once

#include <cstring>
#include <random>
#include <vector>

#include "kernel/types.h"

namespace mixing_test {

using Bytes = std::vector<BYTE>;

// Turns typed vectors into raw bytes and back by memcpy, in the machine's own byte order, and
// makes random test data from a seed, so a test sees the same data on every run.
template <typename T>
Bytes AsBytes(const std::vector<T>& values) {
  Bytes bytes(values.size() * sizeof(T));
  std::memcpy(bytes.data(), values.data(), bytes.size());
  return bytes;
}

template <typename T>
std::vector<T> FromBytes(const Bytes& bytes) {
  // The division drops a trailing partial element: 7 bytes read as int16_t give 3 values.
  std::vector<T> values(bytes.size() / sizeof(T));
  std::memcpy(values.data(), bytes.data(), values.size() * sizeof(T));
  return values;
}

inline Bytes RandomBytes(size_t n, unsigned seed) {
  std::mt19937 random(seed);
  Bytes bytes(n);
  for (BYTE& b : bytes) b = static_cast<BYTE>(random());
  return bytes;
}

inline std::vector<float> RandomFloats(size_t n, unsigned seed, float low = -1.0f, float high = 1.0f) {
  std::mt19937 random(seed);
  std::uniform_real_distribution<float> value(low, high);
  std::vector<float> floats(n);
  for (float& f : floats) f = value(random);
  return floats;
}

}  // namespace mixing_test
