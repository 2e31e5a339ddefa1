// Clips: edit lists of segments over stream instances, silence and single frames, with the readers
// that play them as one stream of frames and the peak readers that draw them.
#pragma once

#include <cstdint>

#include "com/unknown.h"
#include "kernel/types.h"

inline constexpr IID IID_IClip = {0x4A4F8605, 0xA239, 0x419E, {0xAF, 0x19, 0xD4, 0x34, 0xFC, 0x15, 0x0D, 0xB3}};
inline constexpr IID IID_IClipItem = {0xBEB6C880, 0xF297, 0x4315, {0x94, 0x6A, 0xA2, 0x4A, 0x15, 0x52, 0xA8, 0x5D}};
inline constexpr IID IID_IClipSegment = {0xE7ACA744, 0x5E45, 0x41E3, {0x9D, 0xA7, 0xCD, 0xAB, 0xB5, 0xEF, 0x70, 0xBB}};
inline constexpr IID IID_IClipSegmentEnum = {0x830A982B, 0x211A, 0x4F66, {0xAC, 0xE6, 0x92, 0x86, 0xB7, 0x07, 0x26, 0xE1}};
inline constexpr IID IID_ISampleReader = {0xAFA33A64, 0xB18E, 0x4340, {0xAC, 0x62, 0x9A, 0x5B, 0xE5, 0x7A, 0xE3, 0x73}};
inline constexpr IID IID_IPeakReader = {0x939A8760, 0x8D71, 0x4779, {0xB9, 0x4F, 0x1F, 0x88, 0xE7, 0x6E, 0x41, 0xA0}};

// The song model's format: 8 or 16 bits integer, 32 bits float; 1, 2 or 6 channels.
struct ClipFormat {
  DWORD sampleRate = 44100;
  WORD bitsPerSample = 16;
  WORD channels = 2;
  friend bool operator==(const ClipFormat&, const ClipFormat&) = default;
};
static_assert(sizeof(ClipFormat) == 8);

// Channel masks at this value are not set.
inline constexpr LONG kMaskNotSet = static_cast<LONG>(0x80000000u);

// Segment types, also their tag in saved clips.
inline constexpr LONG kStreamSegmentType = 0;
inline constexpr LONG kSilenceSegmentType = 1;
inline constexpr LONG kSampleSegmentType = 2;

// Result of InsertClip when the source has more channels than the track.
inline constexpr HRESULT kTooManyChannels = static_cast<HRESULT>(0x83E8080Du);

class IChunkFile;
struct IStreamInstance;
struct IClip;

struct ISampleReader : IUnknown {
  // Copies at most `count` bytes and advances; `read` may be null.
  STDMETHOD(Read)(void* buffer, DWORD count, DWORD* read) PURE;
  // Frames from the start of what the reader covers.
  STDMETHOD(Seek)(int64_t position) PURE;
};

struct IPeakReader : IUnknown {
  STDMETHOD(Seek)(int64_t position) PURE;
  // Min/max pairs, channels interleaved per block; never more than `pairs` of them.
  STDMETHOD(ReadPeaks)(LONG* destination, DWORD pairs, LONG* written) PURE;
  STDMETHOD(Close)() PURE;
};

struct IClipItem : IUnknown {
  STDMETHOD(Load)(IChunkFile* file) PURE;
  STDMETHOD(Save)(IChunkFile* file) PURE;
};

struct IClipSegment : IUnknown {
  STDMETHOD(SetSource)(IUnknown* source, int64_t offset, int64_t length) PURE;
  STDMETHOD(CreateSubSegment)(IClipSegment** out, int64_t offset, int64_t length) PURE;
  STDMETHOD(CreateReader)(ISampleReader** out, LONG readOption) PURE;
  STDMETHOD(CreatePeakReader)(ISampleReader** out, DWORD blockSize, LONG fastScan) PURE;
  STDMETHOD(GetLength)(int64_t* length) PURE;
  STDMETHOD(GetSourceOffset)(int64_t* offset) PURE;
  STDMETHOD(GetStreamInstance)(IStreamInstance** out) PURE;
  STDMETHOD(GetChannelMasks)(LONG* outputMask, LONG* sourceMask) PURE;
  STDMETHOD(SetChannelMasks)(LONG outputMask, LONG sourceMask) PURE;
  STDMETHOD(GetSample)(LONG channel, int64_t position, LONG* value) PURE;
  STDMETHOD(SetSample)(LONG channel, int64_t position, LONG value) PURE;
  STDMETHOD(GetFormat)(ClipFormat* format) PURE;
  STDMETHOD(SetFormat)(const ClipFormat* format) PURE;
  STDMETHOD(GetOwner)(IClip** owner) PURE;
  STDMETHOD(SetOwner)(IClip* owner) PURE;
  STDMETHOD(GetType)(LONG* type) PURE;
  STDMETHOD(ChangeRate)(DWORD bitsPerSample, DWORD sampleRate) PURE;
};

struct IClipSegmentEnum : IUnknown {
  // S_FALSE at the end; `key` may be null.
  STDMETHOD(Next)(IClipSegment** out, int64_t* key) PURE;
  // The next Next gives the first segment at or after the position.
  STDMETHOD(Seek)(int64_t position) PURE;
};

struct IClip : IUnknown {
  STDMETHOD(SetStreamInstance)(IStreamInstance* instance, int64_t start, int64_t length) PURE;
  STDMETHOD(DeleteRange)(int64_t start, int64_t length) PURE;
  STDMETHOD(CopyRange)(IClip** out, int64_t start, int64_t length) PURE;
  STDMETHOD(InsertClip)(IClip* source, int64_t position, int64_t replaceLength) PURE;
  STDMETHOD(TrimToRange)(int64_t start, int64_t length) PURE;
  STDMETHOD(CreateReader)(ISampleReader** out, LONG readOption) PURE;
  STDMETHOD(CreatePeakReader)(IPeakReader** out, DWORD blockSize, LONG fastScan) PURE;
  STDMETHOD(GetReaderOwnerId)(DWORD* id) PURE;
  STDMETHOD(SetReaderOwnerId)(DWORD id) PURE;
  STDMETHOD(GetLength)(int64_t* length) PURE;
  STDMETHOD(GetFormat)(ClipFormat* format) PURE;
  STDMETHOD(SetFormat)(const ClipFormat* format) PURE;
  STDMETHOD(CreateSegmentEnum)(IClipSegmentEnum** out) PURE;
  STDMETHOD(GetChannelMasks)(LONG* outputMask, LONG* sourceMask) PURE;
  STDMETHOD(SetChannelMasks)(LONG outputMask, LONG sourceMask) PURE;
  STDMETHOD(GetLead)(int64_t* lead) PURE;
  STDMETHOD(SetLead)(int64_t lead) PURE;
  STDMETHOD(GetSample)(LONG channel, int64_t position, LONG* value) PURE;
  STDMETHOD(SetSample)(LONG channel, int64_t position, LONG value) PURE;
  STDMETHOD(ChangeRate)(DWORD bitsPerSample, DWORD sampleRate) PURE;
};

VS_INTERFACE_IID(IClip, IID_IClip);
VS_INTERFACE_IID(IClipItem, IID_IClipItem);
VS_INTERFACE_IID(IClipSegment, IID_IClipSegment);
VS_INTERFACE_IID(IClipSegmentEnum, IID_IClipSegmentEnum);
VS_INTERFACE_IID(ISampleReader, IID_ISampleReader);
VS_INTERFACE_IID(IPeakReader, IID_IPeakReader);

// A new empty clip of `format` (44100 Hz, 16 bits, 2 channels when null).
HRESULT CreateClip(const ClipFormat* format, IClip** out);
