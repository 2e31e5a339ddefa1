// The divide-file filter's identity and its private interface: the audio of a graph divided into
// numbered sound files at divide points, written by a stream-manager writer.
#pragma once

#include <cstdint>

#include "com/unknown.h"
#include "common/wave/wave_format.h"
#include "kernel/types.h"
#include "ui/geometry.h"

inline constexpr CLSID CLSID_DivideFile = {0x7DAE56F1, 0x60A4, 0x49D5, {0xA2, 0x76, 0x94, 0xEB, 0x14, 0x13, 0x8C, 0x50}};
inline constexpr CLSID CLSID_DivideFilePropertyPage = {
    0xE74A7214, 0xFC3C, 0x4F89, {0x99, 0xF5, 0xF3, 0xA7, 0x4D, 0x84, 0xF8, 0xFE}};
inline constexpr IID IID_IDivideFile = {0x01FA24DE, 0xBA64, 0x4FCF, {0x94, 0x5B, 0xDF, 0x02, 0x08, 0xE0, 0x07, 0x19}};

// Output types: the index into the writer table.
enum DivideOutputType : LONG {
  kDivideWav = 0,
  kDivideMp3 = 1,
  kDivideAu = 2,
  kDivideAiff = 3,
  kDivideRaw = 4,
  kDivideOgg = 5,
  kDivideWma = 6,
  kDivideDss = 7,
  kDivideIcRecorder = 8,
};

struct IDivideFile : IUnknown {
  // In sample frames from the start of the stream; sorted when streaming starts.
  STDMETHOD(AddDividePoint)(int64_t frame) PURE;
  STDMETHOD(ClearDividePoints)() PURE;
  // The target folder; file names are appended to it as they are.
  STDMETHOD(SetFolder)(const char* folder) PURE;
  STDMETHOD(SetBits)(WORD bits) PURE;
  // Opens a chain for the type at once, so that its writer's settings exist; the open's result.
  STDMETHOD(SetOutputType)(LONG type) PURE;
  // The bit rates an MP3 encoder offers; their number.
  STDMETHOD_(LONG, GetMp3Bitrates)(LONG sampleRate, LONG channels, LONG* rates) PURE;
  // Kept by the caller; becomes the WAV writer's format instead of the stored one.
  STDMETHOD(SetWaveFormat)(const WaveFormat* format) PURE;
  STDMETHOD(SetFormat)(const WaveFormat* format) PURE;
  STDMETHOD_(LONG, GetDividePointCount)() PURE;
  // The writer settings' window inside `parent`; 0 without settings.
  STDMETHOD_(HWND, CreateSettingsWindow)(HWND parent, const RECT* rect, HINSTANCE instance, DWORD flags) PURE;
  // Takes the window's values and stores them in the profile.
  STDMETHOD(SaveSettings)() PURE;
  // 1 when the description filled `size`, else 0.
  STDMETHOD(GetSettingsText)(char* buffer, LONG size) PURE;
  STDMETHOD_(LONG, GetSettingsState)() PURE;
  STDMETHOD(SetChannelMask)(DWORD mask) PURE;
};

VS_INTERFACE_IID(IDivideFile, IID_IDivideFile);
