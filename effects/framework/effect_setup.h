// The setup data of an effect filter: merit MERIT_DO_NOT_USE and the pins "Input" and "Output",
// each taking any audio. The filter reports it; nothing registers it.
#pragma once

#include "dshow/setup.h"

extern const AMOVIESETUP_PIN kEffectSetupPins[2];

constexpr AMOVIESETUP_FILTER EffectSetup(const CLSID* clsid, LPCWSTR name) {
  return AMOVIESETUP_FILTER{clsid, name, MERIT_DO_NOT_USE, 2, kEffectSetupPins};
}
