// The QuickTime writer's identity, its settings block and its settings interface.
#pragma once

#include <cstddef>
#include <cstdint>

#include "com/unknown.h"
#include "kernel/types.h"
#include "quicktime/quicktime.h"

inline constexpr CLSID CLSID_QtWriter = {0xB21DEC20, 0xCA17, 0x4CC2, {0xA4, 0x18, 0xA8, 0xBD, 0x20, 0x3F, 0x64, 0x57}};
inline constexpr CLSID CLSID_QtWriterPropertyPage = {
    0x619A23CB, 0xBA4D, 0x4AC8, {0xB1, 0xE2, 0xCE, 0x3A, 0x65, 0xCF, 0x4A, 0xE9}};
inline constexpr IID IID_IQtWriterSettings = {
    0xAA38723D, 0x9EED, 0x44BE, {0x9B, 0xA5, 0x06, 0x73, 0x17, 0x71, 0x0C, 0x00}};

// The filter's persisted state, as it stands in memory and in saved graphs (little-endian).
#pragma pack(push, 1)
struct QtWriterSettings {
  int32_t useSourceMovie;
  int32_t noRecompression;
  int32_t channels;
  int32_t sampleSize;
  int32_t sampleRate;
  OSType audioFormat;
  // Handed to the compression component and compared as one record.
  SCSpatialSettings spatial;
  char codecName[258];
};
#pragma pack(pop)
static_assert(sizeof(QtWriterSettings) == 296);
static_assert(offsetof(QtWriterSettings, spatial) == 24);
static_assert(offsetof(QtWriterSettings, codecName) == 38);

// Zeroed, then the defaults: 'twos' sound, 'rpza' video at depth 16 and medium quality.
void DefaultQtWriterSettings(QtWriterSettings* settings);
// Whether a saved block may be taken: its name ends inside it, and its sound values are ones a
// movie can have (a rate of 0 means "from the input").
bool ValidQtWriterSettings(const QtWriterSettings& settings);

struct IQtWriterSettings : IUnknown {
  // The filter's block, read and written in place.
  STDMETHOD_(QtWriterSettings*, GetSettings)() PURE;
  // 0 chosen (the codec's name copied to `name`, 256 bytes), 1 cancelled, or a failure.
  STDMETHOD(ShowVideoSettingsDialog)(char* name) PURE;
  STDMETHOD(ShowAudioSettingsDialog)() PURE;
  STDMETHOD(SetSourceMovie)(const char* path) PURE;
  // In units of 10 microseconds; 0 outside source-movie mode.
  STDMETHOD(GetSourceDuration)(LONGLONG* duration) PURE;
  STDMETHOD(GetSourcePosition)(LONGLONG* position) PURE;
  STDMETHOD(SetSourceMovieOptions)(int32_t useSourceMovie, int32_t noRecompression) PURE;
  STDMETHOD(GetNoRecompression)(int32_t* noRecompression) PURE;
  STDMETHOD_(int, IsVideoConnected)() PURE;
  STDMETHOD_(int, IsAudioConnected)() PURE;
  STDMETHOD(GetDescription)(LPWSTR* text) PURE;
};

VS_INTERFACE_IID(IQtWriterSettings, IID_IQtWriterSettings);
