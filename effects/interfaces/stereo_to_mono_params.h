// The stereo to mono effect (VsFxStereoToMono): its classes and its parameter interface.
#pragma once

#include "com/unknown.h"
#include "effects/interfaces/channel_levels.h"
#include "media/wave_format.h"

inline constexpr CLSID CLSID_StereoToMonoFilter = {0x43BBA2A1, 0xC290, 0x4B6B, {0xA0, 0xB3, 0x09, 0xFE, 0xA8, 0x74, 0x0D, 0x23}};
inline constexpr CLSID CLSID_StereoToMonoPage = {0xF6FC83B9, 0x35BC, 0x4EBF, {0x8B, 0x74, 0xF8, 0x38, 0x37, 0x3F, 0xA0, 0x14}};
inline constexpr IID IID_IStereoToMonoParams = {0xB1EB2AD9, 0x183D, 0x42FA, {0x9D, 0x4E, 0x53, 0xF7, 0xCD, 0xC2, 0xAB, 0xE1}};

struct IStereoToMonoParams : IUnknown {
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

VS_INTERFACE_IID(IStereoToMonoParams, IID_IStereoToMonoParams);
