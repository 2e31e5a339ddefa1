// The DV multiplexer's failures inside the filter: the writer raises CQnException, the worker's
// set-up CMyException. Neither leaves the filter.
#pragma once

#include "kernel/types.h"

namespace dvmux {

class CQnException {
 public:
  explicit CQnException(HRESULT code) : code_(code) {}
  virtual ~CQnException() = default;
  virtual HRESULT Code() const { return code_; }

 private:
  HRESULT code_;
};

class CMyException {
 public:
  explicit CMyException(HRESULT code) : code_(code) {}
  virtual ~CMyException() = default;
  virtual HRESULT Code() const { return code_; }

 private:
  HRESULT code_;
};

}  // namespace dvmux
