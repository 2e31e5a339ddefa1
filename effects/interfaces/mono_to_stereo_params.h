// The mono to stereo effect (VsFxMonoToStereo): its classes and its parameter interface.
#pragma once

#include "com/unknown.h"
#include "effects/interfaces/channel_levels.h"
#include "media/wave_format.h"

inline constexpr CLSID CLSID_MonoToStereoFilter = {0x05CD9AE4, 0x189F, 0x4F3A, {0x85, 0xC2, 0x09, 0xD4, 0x2A, 0x60, 0xD2, 0xCB}};
inline constexpr CLSID CLSID_MonoToStereoPage = {0x81CCD1C1, 0x072B, 0x490F, {0xBB, 0xCC, 0x53, 0x5A, 0xFB, 0x27, 0x4C, 0xDB}};
inline constexpr IID IID_IMonoToStereoParams = {0x69A89DC4, 0x9F82, 0x42CB, {0xA8, 0x09, 0xBA, 0xA8, 0x18, 0xA3, 0xD5, 0x17}};

struct IMonoToStereoParams : IUnknown {
  STDMETHOD(GetInputChannels)(int* channels) = 0;
  STDMETHOD(GetOutputChannels)(int* channels) = 0;
  // Both counts are limited to 1..2.
  STDMETHOD(SetInputChannels)(int channels) = 0;
  STDMETHOD(SetOutputChannels)(int channels) = 0;
  STDMETHOD(GetParams)(ChannelLevelsBlock* block) = 0;
  // Levels limited to 0..100, a reverse flag above 0 becomes 1 and anything else 0.
  STDMETHOD(SetParams)(const ChannelLevelsBlock* block) = 0;
  // The input (0) or output (1) format; VFW_E_NOT_CONNECTED otherwise.
  STDMETHOD(GetMediaFormat)(int which, WAVEFORMATEX* format) = 0;
  STDMETHOD(RegisterNotify)(HWND window, int id) = 0;
  STDMETHOD(GetLeftLevel)(float* level) = 0;
  STDMETHOD(SetLeftLevel)(float level) = 0;
  STDMETHOD(GetRightLevel)(float* level) = 0;
  STDMETHOD(SetRightLevel)(float level) = 0;
  STDMETHOD(GetReversePhaseLeft)(int* on) = 0;
  STDMETHOD(SetReversePhaseLeft)(int on) = 0;
  STDMETHOD(GetReversePhaseRight)(int* on) = 0;
  STDMETHOD(SetReversePhaseRight)(int on) = 0;
};

VS_INTERFACE_IID(IMonoToStereoParams, IID_IMonoToStereoParams);
