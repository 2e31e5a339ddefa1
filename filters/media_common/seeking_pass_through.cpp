/*
 * Makes one aggregated CPosPassThru on first use, under a lock so that racing requests share it,
 * and answers later queries from it.
 */
#include "filters/media_common/seeking_pass_through.h"

#include <new>

SeekingPassThrough::~SeekingPassThrough() {
  if (object_) object_->NonDelegatingRelease();
}

HRESULT SeekingPassThrough::Query(IUnknown* owner, IPin* pin, REFIID riid, void** object) {
  if (!object) return E_POINTER;
  std::lock_guard guard(lock_);
  if (!object_) {
    HRESULT hr = S_OK;
    auto* made = new (std::nothrow) CPosPassThru("seeking pass-through", owner, &hr, pin);
    if (!made) return E_OUTOFMEMORY;
    // Taken before the check, so that on failure the release brings the count to zero and deletes
    // the object.
    made->NonDelegatingAddRef();
    if (FAILED(hr)) {
      made->NonDelegatingRelease();
      return hr;
    }
    object_ = made;
  }
  return object_->NonDelegatingQueryInterface(riid, object);
}
