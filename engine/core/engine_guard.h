// Turns the exceptions raised inside the engine into the result an interface method returns.
#pragma once

#include <new>
#include <stdexcept>

#include "common/stream/stream_exception.h"
#include "kernel/errors.h"

template <typename Body>
HRESULT EngineGuard(Body&& body) noexcept {
  try {
    return body();
  } catch (const CVsSSException& e) {
    return e.Code();
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  } catch (const std::out_of_range&) {
    return E_INVALIDARG;
  } catch (...) {
    return E_FAIL;
  }
}

// Hands a new object out through one of its interfaces; E_OUTOFMEMORY for a null object.
template <typename Interface, typename Object>
HRESULT HandOut(Object* object, Interface** out) {
  if (!object) return E_OUTOFMEMORY;
  if (!out) {
    delete object;
    return E_POINTER;
  }
  *out = static_cast<Interface*>(object);
  (*out)->AddRef();
  return S_OK;
}
