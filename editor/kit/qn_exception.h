// The editor's exception: a result code that crossed several calls, shown once at the top of the
// command that failed.
#pragma once

#include <exception>

#include "kernel/types.h"

class CQnException : public std::exception {
 public:
  explicit CQnException(HRESULT code) : code_(code) {}
  const char* what() const noexcept override { return "CQnException"; }
  HRESULT Code() const { return code_; }
  // Shows the code's text in the framework's message box (OK, help context 0) and returns the
  // box's answer. Unlike ReportError it shows "Canceled." too.
  virtual int Report();

 private:
  HRESULT code_;
};
