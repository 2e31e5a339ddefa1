// Track sample sources: read one track block by block over a range of the song, optionally
// wrapping from the range end to its start. Kind 1 plays the song (its selection, loop mode and
// loop range); every other kind is a range source with its own loop flag.
#pragma once

#include <atomic>
#include <mutex>

#include "com/com_ptr.h"
#include "engine/core/track_interfaces.h"
#include "engine/core/unknown_base.h"

class CTrack;

class CTrackSampleSource : public CUnknownBase, public ITrackSampleSource, public IPositionControl {
 public:
  static HRESULT Create(CTrack* track, LONG kind, CTrackSampleSource** out);
  ~CTrackSampleSource() override;

  DECLARE_IUNKNOWN
  STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** object) override;

  STDMETHODIMP Reserved() override { return S_OK; }
  STDMETHODIMP GetLoopRange(int64_t* start, int64_t* end) override;
  STDMETHODIMP GetPosition(int64_t* position) override;
  STDMETHODIMP SetPosition(const int64_t* position) override;

  // A reference for the track's cache, unless the last one is already gone.
  bool TryAddRef();

 protected:
  CTrackSampleSource(CTrack* track, LONG kind);
  virtual HRESULT Construct();
  // Repeats from `loop` start until `got` reaches `count`; the caller holds the lock.
  HRESULT Wrap(BYTE* buffer, DWORD count, DWORD& got, const SampleRange& loop);
  int64_t Frames(DWORD bytes) const { return unit_ ? bytes / unit_ : 0; }
  DWORD Bytes(int64_t frames) const { return frames > 0 ? static_cast<DWORD>(frames * unit_) : 0; }
  HRESULT SongLength(LONG filter, int64_t* length) const;
  // With no range yet, the whole song of the tracks `filter` selects.
  HRESULT RangeOverSongIfEmpty(LONG filter);
  // Reads the clip into a silent buffer; the caller holds the lock.
  HRESULT ReadClip(BYTE* buffer, DWORD count, DWORD* got);

  CTrack* track_;
  vs::com::ComPtr<ITrack> trackRef_;
  vs::com::ComPtr<ISampleReader> reader_;
  ClipFormat format_;
  DWORD unit_ = 0;
  SampleRange range_;
  int64_t position_ = 0;
  std::mutex lock_;
  LONG kind_;
};

class CRangeSampleSource final : public CTrackSampleSource {
 public:
  CRangeSampleSource(CTrack* track, LONG kind) : CTrackSampleSource(track, kind) {}

  STDMETHODIMP Rewind() override;
  STDMETHODIMP Read(void* buffer, DWORD bytes, DWORD* delivered) override;
  STDMETHODIMP SetLoopRange(const int64_t* start, const int64_t* end) override;
  STDMETHODIMP GetLoopFlag(LONG* flag) override;
  STDMETHODIMP SetLoopFlag(LONG flag) override;

 private:
  HRESULT Construct() override;
  std::atomic<LONG> loopFlag_{0};
};

class CPlaybackSampleSource final : public CTrackSampleSource {
 public:
  CPlaybackSampleSource(CTrack* track, LONG kind) : CTrackSampleSource(track, kind) {}

  STDMETHODIMP Rewind() override;
  STDMETHODIMP Read(void* buffer, DWORD bytes, DWORD* delivered) override;
  STDMETHODIMP SetLoopRange(const int64_t* start, const int64_t* end) override;
  STDMETHODIMP GetLoopFlag(LONG*) override { return E_NOTIMPL; }
  STDMETHODIMP SetLoopFlag(LONG) override { return E_NOTIMPL; }

 private:
  HRESULT Construct() override;
  const SampleRange& Active() const { return activeIsLoop_ ? loopRange_ : range_; }
  bool LoopEntered(int64_t end) const;

  SampleRange loopRange_;
  bool activeIsLoop_ = false;
};
