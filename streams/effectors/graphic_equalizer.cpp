/*
 * Splits control from processing: the control methods store decibel values for reading back and
 * linear factors for the sound, all in atomics, and Filter copies the factors into the engine
 * before each packet. The engine's settings are written only in Configure and Filter, so the
 * control methods need no lock.
 */
#include "streams/effectors/graphic_equalizer.h"

#include <algorithm>
#include <cmath>

HRESULT GraphicEqualizer::Create(DWORD idLo, DWORD idHi, void** out) {
  return CreateEffector<GraphicEqualizer>(kClassGraphicEqualizer, idLo, idHi, out);
}

GraphicEqualizer::GraphicEqualizer() : FilterEffector(kClassGraphicEqualizer, kInterfaceEqualizerControl) {
  // The array elements have no initialisers in the class, so both views of the flat setting, 0 dB
  // and factor 1, are set here.
  for (auto& gain : gainsDb_) gain.store(0.0f);
  for (auto& gain : gains_) gain.store(1.0f);
}

HRESULT GraphicEqualizer::SetBandGains(const double* gains) {
  if (!gains) return E_POINTER;
  for (int band = 0; band < EqualizerEngine::kBands; ++band) {
    gainsDb_[band].store(static_cast<float>(gains[band]), std::memory_order_relaxed);
    // Decibels to an amplitude factor: 20 dB gives 10, -6 dB about 0.5.
    gains_[band].store(static_cast<float>(std::pow(10.0, 0.05 * gains[band])), std::memory_order_relaxed);
  }
  return S_OK;
}

HRESULT GraphicEqualizer::GetBandGains(double* gains) {
  if (!gains) return E_POINTER;
  for (int band = 0; band < EqualizerEngine::kBands; ++band) gains[band] = gainsDb_[band].load(std::memory_order_relaxed);
  return S_OK;
}

HRESULT GraphicEqualizer::SetEnabled(LONG enabled) {
  SetEnabledFlag(enabled);
  return S_OK;
}

LONG GraphicEqualizer::GetEnabled() { return Enabled(); }

HRESULT GraphicEqualizer::SetLevel(double level) {
  levelDb_.store(static_cast<float>(level), std::memory_order_relaxed);
  // Only the factor is limited; GetLevel returns the level as it was given.
  const double limited = std::clamp(level, EqualizerEngine::kMinLevelDb, EqualizerEngine::kMaxLevelDb);
  level_.store(static_cast<float>(std::pow(10.0, 0.05 * limited)), std::memory_order_relaxed);
  return S_OK;
}

double GraphicEqualizer::GetLevel() { return levelDb_.load(std::memory_order_relaxed); }

void GraphicEqualizer::Configure(const WaveFormat& format) { engine_.SetFormat(&format); }

void GraphicEqualizer::Filter(IAudioPacket*, void* data, DWORD frames) {
  for (int band = 0; band < EqualizerEngine::kBands; ++band) {
    engine_.SetBandGain(band, gains_[band].load(std::memory_order_relaxed));
  }
  engine_.SetLevel(level_.load(std::memory_order_relaxed));
  engine_.Process(data, frames);
}
