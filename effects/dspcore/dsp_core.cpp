/*
 * Turns milliseconds into whole samples and converts between decibels and linear gain, reading 0
 * or less as -144 dB.
 */
#include "effects/dspcore/dsp_core.h"

#include <cmath>

float DspCore::MsToSamples(float ms) const {
  return static_cast<float>(std::trunc(static_cast<double>(sampleRate_) * ms * 0.001));
}

float DbToLinear(float dB) { return dB < -144.0f ? 0.0f : static_cast<float>(std::pow(10.0, dB / 20.0)); }

float LinearToDb(float x) { return x > 0.0f ? static_cast<float>(20.0 * std::log10(x)) : -144.0f; }
