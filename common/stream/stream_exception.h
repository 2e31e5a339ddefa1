// The exception that carries a result code inside one component, from deep in an operation to the
// interface operation that returns it. It never crosses an interface or a library boundary.
#pragma once

#include "kernel/types.h"

class __attribute__((visibility("default"))) CVsSSException {
 public:
  explicit CVsSSException(HRESULT code) : code_(code) {}
  HRESULT Code() const { return code_; }

 private:
  HRESULT code_;
};

// Throws when `result` is a failure; passes success values through.
inline HRESULT ThrowIfFailed(HRESULT result) {
  if (result < 0) {
    throw CVsSSException(result);
  }
  return result;
}
