// CClip: an edit list of segments on one time line from frame 0, with a lead of silence before its
// content. Edits rebuild the list from copies; inserted clips share their segment objects.
#pragma once

#include <map>
#include <utility>
#include <vector>

#include "com/com_ptr.h"
#include "engine/core/clip_interfaces.h"
#include "engine/core/unknown_base.h"

class CClip : public CUnknownBase, public IClip, public IClipItem {
 public:
  using SegmentMap = std::map<int64_t, vs::com::ComPtr<IClipSegment>>;

  explicit CClip(const ClipFormat& format = ClipFormat()) : format_(format) {}
  ~CClip() override;

  DECLARE_IUNKNOWN
  STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** object) override;

  STDMETHODIMP SetStreamInstance(IStreamInstance* instance, int64_t start, int64_t length) override;
  STDMETHODIMP DeleteRange(int64_t start, int64_t length) override;
  STDMETHODIMP CopyRange(IClip** out, int64_t start, int64_t length) override;
  STDMETHODIMP InsertClip(IClip* source, int64_t position, int64_t replaceLength) override;
  STDMETHODIMP TrimToRange(int64_t start, int64_t length) override;
  STDMETHODIMP CreateReader(ISampleReader** out, LONG readOption) override;
  STDMETHODIMP CreatePeakReader(IPeakReader** out, DWORD blockSize, LONG fastScan) override;
  STDMETHODIMP GetReaderOwnerId(DWORD* id) override;
  STDMETHODIMP SetReaderOwnerId(DWORD id) override;
  STDMETHODIMP GetLength(int64_t* length) override;
  STDMETHODIMP GetFormat(ClipFormat* format) override;
  STDMETHODIMP SetFormat(const ClipFormat* format) override;
  STDMETHODIMP CreateSegmentEnum(IClipSegmentEnum** out) override;
  STDMETHODIMP GetChannelMasks(LONG* outputMask, LONG* sourceMask) override;
  STDMETHODIMP SetChannelMasks(LONG outputMask, LONG sourceMask) override;
  STDMETHODIMP GetLead(int64_t* lead) override;
  STDMETHODIMP SetLead(int64_t lead) override;
  STDMETHODIMP GetSample(LONG channel, int64_t position, LONG* value) override;
  STDMETHODIMP SetSample(LONG channel, int64_t position, LONG value) override;
  STDMETHODIMP ChangeRate(DWORD bitsPerSample, DWORD sampleRate) override;

  STDMETHODIMP Load(IChunkFile* file) override;
  STDMETHODIMP Save(IChunkFile* file) override;

  virtual HRESULT AddClipSegments(IClip* source, int64_t offset);
  virtual HRESULT AddSegment(IClipSegment* segment, int64_t position);
  virtual HRESULT FindSegmentAt(int64_t position, IClipSegment** out, int64_t* key);
  virtual void ClearSegments();

  const SegmentMap& Segments() const { return segments_; }
  const ClipFormat& Format() const { return format_; }

 private:
  HRESULT Length(int64_t* length) const;
  HRESULT NewClip(vs::com::ComPtr<CClip>* out) const;
  HRESULT AddSilence(int64_t position, int64_t length);
  HRESULT Resplice(int64_t cut, int64_t removed, int64_t restAt);
  HRESULT LoadSegment(IChunkFile* file);

  SegmentMap segments_;
  DWORD readerOwnerId_ = 0;
  LONG outputMask_ = kMaskNotSet;
  LONG sourceMask_ = kMaskNotSet;
  ClipFormat format_;
  int64_t lead_ = 0;
};

class CClipSegmentEnum final : public CUnknownBase, public IClipSegmentEnum {
 public:
  // Holds a reference to the clip, so it may outlive its creator's.
  explicit CClipSegmentEnum(CClip* clip) : clip_(static_cast<IClip*>(clip)), segments_(&clip->Segments()) {}

  DECLARE_IUNKNOWN
  STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** object) override;
  STDMETHODIMP Next(IClipSegment** out, int64_t* key) override;
  STDMETHODIMP Seek(int64_t position) override;

 private:
  vs::com::ComPtr<IClip> clip_;
  const CClip::SegmentMap* segments_;
  DWORD index_ = 0;
};

// The CClip behind a clip of ours; null for a foreign one.
CClip* AsClip(IClip* clip);
// A clip's segments in key order, each with a reference: straight from the map for clips of ours,
// through the segment enumerator for others.
HRESULT SegmentsOf(IClip* clip, std::vector<std::pair<int64_t, vs::com::ComPtr<IClipSegment>>>* out);
// The length of the intersection, in 64 bits, of [a0, a1] and [b0, b1] as SampleRange::Intersect gives it.
int64_t IntersectLength(int64_t a0, int64_t a1, int64_t b0, int64_t b1);
