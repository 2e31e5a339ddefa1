// The wrapper source filter's identity and its private interfaces: any sound file a stream-manager
// reader reads, offered as a push source.
#pragma once

#include <cstdint>

#include "com/unknown.h"
#include "common/stream/stream_object.h"
#include "common/wave/wave_format.h"
#include "dshow/media_types.h"
#include "kernel/types.h"

inline constexpr CLSID CLSID_WrapperSource = {0xC8F24D1A, 0xB0B4, 0x4BC1, {0xB2, 0xB0, 0xD5, 0xF3, 0xE4, 0xE4, 0x03, 0x79}};
inline constexpr IID IID_IWrapperStream = {0x7B3B2E18, 0x7F47, 0x4C05, {0x8A, 0x01, 0x62, 0xE6, 0xA9, 0xBE, 0xDA, 0xA4}};
inline constexpr IID IID_IWrapperSource = {0x9CA4078D, 0xBCB6, 0x44BB, {0x92, 0x4E, 0x64, 0xDC, 0xE4, 0xE1, 0xEB, 0xE1}};
inline constexpr IID IID_IWrapperRawFormat = {0x3ACCB4DE, 0x8464, 0x4A78, {0xA4, 0x7C, 0xF7, 0x4E, 0x7E, 0x67, 0xB1, 0xCA}};
inline constexpr IID IID_IWrapperProjectFile = {
    0xE6832D5C, 0xE531, 0x4081, {0x81, 0xD5, 0x28, 0xDE, 0x66, 0x2E, 0x2C, 0xD9}};
inline constexpr IID IID_IWrapperDuration = {0x599DAFCF, 0x9A0A, 0x4392, {0xAC, 0x36, 0x01, 0x34, 0xBD, 0xC9, 0x8F, 0x27}};

// What the pin asks of its filter.
struct IWrapperStream : IUnknown {
  STDMETHOD(GetMediaType)(AM_MEDIA_TYPE* mt) PURE;
  STDMETHOD(StartChain)() PURE;
  STDMETHOD(StopChain)() PURE;
  // Play starts again from the start of the data.
  STDMETHOD(RestartChain)() PURE;
  // S_FALSE at the end of the data.
  STDMETHOD(ReadData)(BYTE* buffer, DWORD size, LONG* bytes) PURE;
};

struct IWrapperSource : IUnknown {
  STDMETHOD(GetReaderClass)(DWORD* low, DWORD* high) PURE;
  // The reader's description of its file as a writer settings container (counted); S_FALSE
  // without one.
  STDMETHOD(GetFileInfo)(IStreamObject** settings) PURE;
  STDMETHOD(GetDefaultParams)(IStreamObject** params) PURE;
  STDMETHOD(GetFormatType)(char* buffer, LONG size) PURE;
  STDMETHOD(GetFormatName)(char* buffer, LONG size) PURE;
  // One of the reader classes the filter knows, else eight blanks; used at the next Load.
  STDMETHOD(SetReaderClass)(DWORD low, DWORD high) PURE;
  STDMETHOD(GetFileTypeName)(char* buffer, LONG size) PURE;
  STDMETHOD(GetBitsPerSample)(WORD* bits) PURE;
  STDMETHOD(GetSourceFormat)(WaveFormat* format) PURE;
  // A RAW writer's settings container whose layout the RAW reader takes; the media type follows.
  STDMETHOD(SetRawConfig)(IStreamObject* settings) PURE;
  STDMETHOD(GetKeepChannels)(LONG* keep) PURE;
  // 0 widens sources of 3 to 5 channels to 6 at the next Load.
  STDMETHOD(SetKeepChannels)(LONG keep) PURE;
  STDMETHOD(GetChannelAssignMode)(LONG* mode) PURE;
  // 6 reorders 6-channel AIFF sources by the AIFF channel assignment at the next Load.
  STDMETHOD(SetChannelAssignMode)(LONG mode) PURE;
};

// Only while the reader is the RAW reader.
struct IWrapperRawFormat : IUnknown {
  // Shows the RAW reader's layout dialog over the window the two words make; *result is its
  // answer (1 changed, 2 cancelled).
  STDMETHOD(ApplyRawFormat)(DWORD low, DWORD high, LONG* result) PURE;
};

// Only while the reader is the project-format reader.
struct IWrapperProjectFile : IUnknown {
  STDMETHOD(GetProjectFileType)(LONG* type) PURE;
};

// On the pin.
struct IWrapperDuration : IUnknown {
  STDMETHOD(GetDuration)(int64_t* duration) PURE;
};

VS_INTERFACE_IID(IWrapperStream, IID_IWrapperStream);
VS_INTERFACE_IID(IWrapperSource, IID_IWrapperSource);
VS_INTERFACE_IID(IWrapperRawFormat, IID_IWrapperRawFormat);
VS_INTERFACE_IID(IWrapperProjectFile, IID_IWrapperProjectFile);
VS_INTERFACE_IID(IWrapperDuration, IID_IWrapperDuration);
