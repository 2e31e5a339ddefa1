// The control interfaces of the built-in effectors: each begins with the five IStreamObject
// operations of its object.
#pragma once

#include "common/stream/stream_object.h"

inline constexpr StreamId kClassPcmConverter("VNPCMC  ");
inline constexpr StreamId kClassGraphicEqualizer("VNGEQ   ");
inline constexpr StreamId kClassCrackleReduction("VNNRCKL ");
inline constexpr StreamId kClassHissReduction("VNNRHIS ");
inline constexpr StreamId kClassHumReduction("VNNRHUM ");

inline constexpr StreamId kInterfaceEqualizerControl("V GECTL ");
inline constexpr StreamId kInterfaceCrackleControl("VNNRCKLC");
inline constexpr StreamId kInterfaceHissControl("VNNRHISC");
inline constexpr StreamId kInterfaceHumControl("VNNRHUMC");

class IGraphicEqualizerControl : public IStreamObject {
 public:
  // Ten gains in dB, in effect from the next packet.
  virtual HRESULT SetBandGains(const double* gains) = 0;
  virtual HRESULT GetBandGains(double* gains) = 0;
  virtual HRESULT SetEnabled(LONG enabled) = 0;
  virtual LONG GetEnabled() = 0;
  // dB; the gain applied is limited to -60 .. 20 dB, the value kept is the one given.
  virtual HRESULT SetLevel(double level) = 0;
  virtual double GetLevel() = 0;

 protected:
  ~IGraphicEqualizerControl() = default;
};

class ICrackleReductionControl : public IStreamObject {
 public:
  // A larger level marks more: the detection ratio is 14 - (level x 0.04 + 50) / 10.
  virtual HRESULT SetLevel(LONG level) = 0;
  virtual LONG GetLevel() = 0;
  virtual HRESULT SetEnabled(LONG enabled) = 0;
  virtual LONG GetEnabled() = 0;

 protected:
  ~ICrackleReductionControl() = default;
};

class IHissReductionControl : public IStreamObject {
 public:
  // The filter level is level / 10, limited to 1 .. 100.
  virtual HRESULT SetLevel(LONG level) = 0;
  virtual LONG GetLevel() = 0;
  virtual HRESULT SetEnabled(LONG enabled) = 0;
  virtual LONG GetEnabled() = 0;

 protected:
  ~IHissReductionControl() = default;
};

class IHumReductionControl : public IStreamObject {
 public:
  // Limited to 5 .. 1000 for the filter; the value kept is the one given.
  virtual HRESULT SetWidth(LONG width) = 0;
  virtual LONG GetWidth() = 0;
  virtual HRESULT SetEnabled(LONG enabled) = 0;
  virtual LONG GetEnabled() = 0;
  // Ends a pending auto-detection.
  virtual HRESULT SetFundamental(float hz) = 0;
  // 50 or 60 from the first channel of the frames (in the configured format); negative on failure.
  virtual LONG DetectMainsFrequency(const void* data, DWORD frames) = 0;
  // The next non-empty packet sets the fundamental to 50 or 60 Hz before it is filtered.
  virtual HRESULT SetAutoDetect(LONG enabled) = 0;

 protected:
  ~IHumReductionControl() = default;
};
