// OwnerInputPin: the input pin shape of the media filters. The pin shares its filter's lock and
// keeps a back pointer to it, so that its callbacks reach the filter's state.
#pragma once

#include "dshow/base_pin.h"

// `Owner` derives from CBaseFilter and gives its state lock through FilterLock().
template <class Owner>
class OwnerInputPin : public CBaseInputPin {
 public:
  OwnerInputPin(LPCWSTR name, Owner* owner, HRESULT* result)
      : CBaseInputPin(nullptr, owner, owner->FilterLock(), result, name), m_pOwner(owner) {}

 protected:
  Owner* m_pOwner;
};
