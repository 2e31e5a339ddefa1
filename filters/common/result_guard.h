// Runs the body of an interface operation and turns the component's exception, or running out of
// memory, into the operation's result code.
#pragma once

#include <exception>
#include <new>

#include "common/stream/stream_exception.h"

template <typename F>
HRESULT GuardedResult(F body) {
  try {
    return body();
  } catch (const CVsSSException& e) {
    return e.Code();
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
}
