// The reference count of a simple (non-aggregatable) COM-style object of the layer.
#pragma once

#include <atomic>

#include "kernel/types.h"

namespace vs::com {

class RefCount {
 public:
  // Objects are born with the reference their creator hands out.
  ULONG Add() { return ++count_; }
  // The new count; 0 means the owner deletes itself.
  ULONG Drop() { return --count_; }

 private:
  std::atomic<ULONG> count_{1};
};

}  // namespace vs::com
