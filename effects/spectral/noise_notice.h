// The noise plug-ins' notices: texts from the plug-in's own string table, in a message box without
// an owner, shown on the GUI thread whichever thread asks.
#pragma once

#include "effects/framework/effect_module.h"
#include "kernel/resources.h"
#include "user/ui_forwarders.h"

namespace noise_notice {

inline int Show(UINT textId, UINT captionId, UINT type) {
  char text[512] = {};
  char caption[128] = {};
  LoadStringA(EffectModuleHandle(), textId, text, sizeof text);
  LoadStringA(EffectModuleHandle(), captionId, caption, sizeof caption);
  return MessageBoxA(nullptr, text, caption, type);
}

}  // namespace noise_notice
