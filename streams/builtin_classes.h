// The classes built into VsStreams, registered at initialisation in their fixed order.
#pragma once

#include "common/stream/stream_manager_interface.h"

class BuiltinClasses {
 public:
  // Registers every built-in class with `manager` (module handle null); the first failure.
  static HRESULT RegisterAll(IStreamManager& manager);
};
