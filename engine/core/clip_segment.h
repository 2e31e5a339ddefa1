// Clip segments: a range of a stream instance, silence, or one frame held in memory.
#pragma once

#include <vector>

#include "com/com_ptr.h"
#include "engine/core/clip_interfaces.h"
#include "engine/core/instance_interfaces.h"
#include "engine/core/unknown_base.h"

// Which source channel feeds each output channel; -1 is none.
class SegmentChannelMap {
 public:
  void SetChannels(DWORD outputCount, DWORD sourceCount);
  void Remap(LONG outputMask, LONG sourceMask);
  const std::vector<LONG>& Entries() const { return entries_; }
  void SetEntries(const std::vector<LONG>& entries) { entries_ = entries; }
  DWORD OutputCount() const { return outputCount_; }
  DWORD SourceCount() const { return sourceCount_; }

 private:
  std::vector<LONG> entries_;
  DWORD outputCount_ = 0;
  DWORD sourceCount_ = 0;
};

// Both masks at "not set" leave the data unconverted.
inline bool MasksSet(LONG outputMask, LONG sourceMask) { return outputMask != kMaskNotSet || sourceMask != kMaskNotSet; }
// One sample of `bits` at `frame[channel]` on the 16-bit scale.
LONG SampleOnShortScale(const BYTE* frame, WORD bits, DWORD channel);
// The depths a segment reads and writes samples of: 8, 16 and 32 (float) bits.
inline bool SegmentReadsBits(DWORD bits) { return bits == 8 || bits == 16 || bits == 32; }
// Bytes one frame of the format takes.
DWORD FrameBytes(const ClipFormat& format);
// The stream instance's own format from its key, wide integers taken as float.
ClipFormat InstanceFormat(IStreamInstance* instance);
// Rescales a frame position between rates, truncating toward zero.
int64_t RescaleFrames(int64_t position, DWORD oldRate, DWORD newRate);

class CClipSegment : public CUnknownBase, public IClipSegment, public IClipItem {
 public:
  using CUnknownBase::GetOwner;
  DECLARE_IUNKNOWN
  STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** object) override;

  STDMETHODIMP GetLength(int64_t* length) override;
  STDMETHODIMP GetSourceOffset(int64_t* offset) override;
  STDMETHODIMP GetStreamInstance(IStreamInstance** out) override;
  STDMETHODIMP GetChannelMasks(LONG* outputMask, LONG* sourceMask) override;
  STDMETHODIMP SetChannelMasks(LONG outputMask, LONG sourceMask) override;
  STDMETHODIMP SetSample(LONG channel, int64_t position, LONG value) override;
  STDMETHODIMP GetFormat(ClipFormat* format) override;
  STDMETHODIMP SetFormat(const ClipFormat* format) override;
  STDMETHODIMP GetOwner(IClip** owner) override;
  STDMETHODIMP SetOwner(IClip* owner) override;
  STDMETHODIMP ChangeRate(DWORD bitsPerSample, DWORD sampleRate) override;

  // Inside the engine: the clip sets a length after rescaling boundaries, and reads raw frames.
  void SetLengthDirect(int64_t length) { length_ = length; }
  int64_t Length() const { return length_; }
  int64_t SourceOffset() const { return sourceOffset_; }
  const ClipFormat& Format() const { return format_; }
  LONG OutputMask() const { return outputMask_; }
  LONG SourceMask() const { return sourceMask_; }
  IClip* Owner() const { return owner_; }
  DWORD OwnerReaderId() const;
  // One frame at `position` in the segment's format, unconverted; false when none can be had.
  virtual bool ReadRawFrame(int64_t position, BYTE* frame);
  virtual const SegmentChannelMap* ChannelMap() const { return nullptr; }

 protected:
  CClipSegment(const ClipFormat& format, IClip* owner) : format_(format), owner_(owner) {}

  ClipFormat format_;
  int64_t length_ = 0;
  int64_t sourceOffset_ = 0;
  IClip* owner_;
  LONG outputMask_ = kMaskNotSet;
  LONG sourceMask_ = kMaskNotSet;
};

class CStreamSegment final : public CClipSegment {
 public:
  CStreamSegment(const ClipFormat& format, IClip* owner);

  STDMETHODIMP SetSource(IUnknown* source, int64_t offset, int64_t length) override;
  STDMETHODIMP CreateSubSegment(IClipSegment** out, int64_t offset, int64_t length) override;
  STDMETHODIMP CreateReader(ISampleReader** out, LONG readOption) override;
  STDMETHODIMP CreatePeakReader(ISampleReader** out, DWORD blockSize, LONG fastScan) override;
  STDMETHODIMP GetStreamInstance(IStreamInstance** out) override;
  STDMETHODIMP SetChannelMasks(LONG outputMask, LONG sourceMask) override;
  STDMETHODIMP GetSample(LONG channel, int64_t position, LONG* value) override;
  STDMETHODIMP SetFormat(const ClipFormat* format) override;
  STDMETHODIMP GetType(LONG* type) override;
  STDMETHODIMP Load(IChunkFile* file) override;
  STDMETHODIMP Save(IChunkFile* file) override;

  bool ReadRawFrame(int64_t position, BYTE* frame) override;
  const SegmentChannelMap* ChannelMap() const override { return &map_; }
  IStreamInstance* Instance() const { return instance_.Get(); }

 private:
  vs::com::ComPtr<IStreamInstance> instance_;
  SegmentChannelMap map_;
};

class CSilenceSegment final : public CClipSegment {
 public:
  CSilenceSegment(const ClipFormat& format, IClip* owner) : CClipSegment(format, owner) {}

  STDMETHODIMP SetSource(IUnknown* source, int64_t offset, int64_t length) override;
  STDMETHODIMP CreateSubSegment(IClipSegment** out, int64_t offset, int64_t length) override;
  STDMETHODIMP CreateReader(ISampleReader** out, LONG readOption) override;
  STDMETHODIMP CreatePeakReader(ISampleReader** out, DWORD blockSize, LONG fastScan) override;
  STDMETHODIMP GetSample(LONG channel, int64_t position, LONG* value) override;
  STDMETHODIMP GetType(LONG* type) override;
  STDMETHODIMP Load(IChunkFile* file) override;
  STDMETHODIMP Save(IChunkFile* file) override;

  bool ReadRawFrame(int64_t position, BYTE* frame) override;
};

class CSampleSegment final : public CClipSegment {
 public:
  CSampleSegment(const ClipFormat& format, IClip* owner);

  STDMETHODIMP SetSource(IUnknown* source, int64_t offset, int64_t length) override;
  STDMETHODIMP CreateSubSegment(IClipSegment** out, int64_t offset, int64_t length) override;
  STDMETHODIMP CreateReader(ISampleReader** out, LONG readOption) override;
  STDMETHODIMP CreatePeakReader(ISampleReader** out, DWORD blockSize, LONG fastScan) override;
  STDMETHODIMP SetChannelMasks(LONG outputMask, LONG sourceMask) override;
  STDMETHODIMP GetSample(LONG channel, int64_t position, LONG* value) override;
  STDMETHODIMP SetSample(LONG channel, int64_t position, LONG value) override;
  STDMETHODIMP SetFormat(const ClipFormat* format) override;
  STDMETHODIMP GetType(LONG* type) override;
  STDMETHODIMP Load(IChunkFile* file) override;
  STDMETHODIMP Save(IChunkFile* file) override;

  bool ReadRawFrame(int64_t position, BYTE* frame) override;
  const SegmentChannelMap* ChannelMap() const override { return &map_; }
  const std::vector<BYTE>& Frame() const { return frame_; }
  // Replaces the frame's bytes (at most one frame of the format).
  void SetFrameBytes(const BYTE* bytes, DWORD count);
  const ClipFormat& SourceFormat() const { return sourceFormat_; }

 private:
  // The frame as it plays: the held one, or for a routed segment its channels placed by the map.
  std::vector<BYTE> PlayedFrame() const;

  ClipFormat sourceFormat_;
  SegmentChannelMap map_;
  std::vector<BYTE> frame_;
};

// A new segment of a saved type (0 stream, 1 silence, 2 sample); null for another type.
HRESULT CreateSegmentOfType(LONG type, const ClipFormat& format, IClip* owner, IClipSegment** out);
// CClipSegment behind a segment of ours; null for a foreign one.
CClipSegment* AsSegment(IClipSegment* segment);
