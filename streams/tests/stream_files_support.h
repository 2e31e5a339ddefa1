// Helpers of the file and tag tests: a holder that releases a stream object, and raw file bytes.
#pragma once

#include <cstdint>
#include <string>
#include <utility>

#include "common/stream/held.h"
#include "common/stream/stream_exception.h"
#include "common/stream/stream_object.h"

namespace streams_test {

using vs::Held;

// The code a call raised, or 0 when it raised nothing.
template <typename Call>
HRESULT RaisedBy(Call&& call) {
  try {
    call();
  } catch (const CVsSSException& e) {
    return e.Code();
  }
  return S_OK;
}

inline void PutLe(std::string& bytes, uint64_t value, int size) {
  for (int i = 0; i < size; ++i) bytes.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
}

inline uint32_t GetLe32(const std::string& bytes, size_t at) {
  uint32_t value = 0;
  for (int i = 3; i >= 0; --i) value = value << 8 | static_cast<uint8_t>(bytes.at(at + i));
  return value;
}

}  // namespace streams_test
