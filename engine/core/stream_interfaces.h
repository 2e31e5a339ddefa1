// The engine's file, peak and data streams. Read, Write and Seek of a file stream, and the writes of
// the peak and data streams, report a failed file operation only by raising CVsSSException.
#pragma once

#include <cstdint>

#include "com/unknown.h"
#include "common/wave/wave_format.h"

inline constexpr IID IID_IFileStream = {0x8B45E8A0, 0x40A3, 0x44B8, {0xA7, 0xF9, 0x13, 0xE8, 0xC5, 0x2E, 0x53, 0xBE}};
inline constexpr IID IID_IHeapStream = {0x77E685CF, 0x2602, 0x403D, {0x82, 0xD9, 0x36, 0xB6, 0x7B, 0x51, 0xA2, 0x5F}};
inline constexpr IID IID_IDataStream = {0x0356D5B6, 0xC83A, 0x4C4A, {0xA6, 0xFA, 0x38, 0x12, 0xD6, 0xCA, 0xB9, 0x91}};

// Open modes (flags & 0xF) and sharing flags.
inline constexpr DWORD kOpenRead = 1;
inline constexpr DWORD kOpenReadWrite = 2;
inline constexpr DWORD kOpenCreate = 3;
inline constexpr DWORD kOpenShareWriteOnly = 0x10;
inline constexpr DWORD kOpenNoShareWrite = 0x20;

struct IFileStream : IUnknown {
  STDMETHOD(Open)(DWORD flags) PURE;
  STDMETHOD(Close)() PURE;
  // E_PENDING while closed.
  STDMETHOD(GetSize)(uint64_t* size) PURE;
  // Null buffer: the name's length. Otherwise copies min(length, name length) bytes (terminated
  // only when there is room) and returns that count.
  STDMETHOD_(DWORD, GetFileName)(char* buffer, DWORD length) PURE;
  STDMETHOD_(DWORD, SetFileName)(const char* name) PURE;
  STDMETHOD_(BOOL, Exists)() PURE;
  STDMETHOD_(BOOL, IsOpen)() PURE;
  STDMETHOD_(BOOL, IsWritable)() PURE;
  STDMETHOD_(void, Read)(void* buffer, DWORD count, DWORD* read) PURE;
  STDMETHOD_(void, Write)(const void* buffer, DWORD count, DWORD* written) PURE;
  STDMETHOD_(BOOL, SetEndOfFile)() PURE;
  // Origin 0 begin, 1 current, 2 end.
  STDMETHOD_(void, Seek)(const int64_t* distance, DWORD origin, int64_t* position) PURE;
  // Writes the file's data through to the disk; S_OK for a file open only for reading.
  STDMETHOD(Flush)() PURE;
};

// The peak writer: minimum and maximum of every channel of every block into a temporary peak file.
struct IHeapStream : IUnknown {
  STDMETHOD_(void, FlushPeaks)() PURE;
  STDMETHOD_(void, Write)(const void* data, DWORD bytes) PURE;
  STDMETHOD(Init)(const WaveFormat* format, DWORD framesPerPeak) PURE;
  STDMETHOD(GetFileName)(char* buffer, DWORD length) PURE;
  STDMETHOD(Close)() PURE;
};

// One piece of written audio: a temporary data file and its peak file.
struct IDataStream : IUnknown {
  STDMETHOD(Create)(const WaveFormat* format, DWORD framesPerPeak) PURE;
  STDMETHOD(Write)(const void* data, DWORD bytes, DWORD* written) PURE;
  STDMETHOD(Close)() PURE;
  STDMETHOD(GetFileName)(char* buffer, DWORD length) PURE;
  STDMETHOD(GetPeakFileName)(char* buffer, DWORD length) PURE;
  STDMETHOD(GetSize)(uint64_t* size) PURE;
};

VS_INTERFACE_IID(IFileStream, IID_IFileStream);
VS_INTERFACE_IID(IHeapStream, IID_IHeapStream);
VS_INTERFACE_IID(IDataStream, IID_IDataStream);

// A new file, peak or data stream by its interface id; E_OUTOFMEMORY for any other id.
HRESULT CreateStreamObject(REFIID iid, void** out);
// Opens an existing file by name and writes its data through to the disk.
HRESULT FlushFileByName(const char* path);
// All 64 bits set when the size can't be had.
uint64_t GetFileSizeChecked(HANDLE file);
