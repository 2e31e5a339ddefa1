// Counts the layer's base-class objects alive in the process, so that a plug-in library can tell
// whether it may be unloaded.
#pragma once

#include <atomic>

#include "kernel/types.h"

class VS_PLATFORM_API CBaseObject {
 public:
  explicit CBaseObject(const char* name = nullptr);
  virtual ~CBaseObject();
  CBaseObject(const CBaseObject&) = delete;
  CBaseObject& operator=(const CBaseObject&) = delete;

  static LONG ObjectsActive();
};
