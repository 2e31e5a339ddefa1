/*
 * Delivers a track's samples block by block and keeps the play position against a range of song
 * frames. Create picks the variant by kind and runs its Construct, which opens a clip reader,
 * takes the song's selection or else its whole length as the range, and seeks. Read then fills the
 * buffer through ReadClip, cuts it at the range end and hands over to Wrap when looping is on.
 * Range, position and reader belong together, so the calls that use them after construction take
 * lock_, while the helpers expect it held.
 */
#include "engine/core/track_sample_source.h"

#include <algorithm>
#include <cstring>

#include "engine/core/clip_reader.h"
#include "engine/core/clip_segment.h"
#include "engine/core/engine_guard.h"
#include "engine/core/track.h"

using vs::com::ComPtr;

HRESULT CTrackSampleSource::Create(CTrack* track, LONG kind, CTrackSampleSource** out) {
  *out = nullptr;
  CTrackSampleSource* source = kind == kPlaybackSourceKind
                                   ? static_cast<CTrackSampleSource*>(new (std::nothrow) CPlaybackSampleSource(track, kind))
                                   : static_cast<CTrackSampleSource*>(new (std::nothrow) CRangeSampleSource(track, kind));
  if (!source) return E_OUTOFMEMORY;
  // The count starts at 0, so hold takes the first reference; if Construct fails, its release
  // destroys the source and *out stays null. On success Detach passes that one reference to the
  // caller.
  ComPtr<ITrackSampleSource> hold(static_cast<ITrackSampleSource*>(source));
  const HRESULT result = EngineGuard([&] { return source->Construct(); });
  if (result < 0) return result;
  *out = source;
  hold.Detach();
  return S_OK;
}

CTrackSampleSource::CTrackSampleSource(CTrack* track, LONG kind)
    : track_(track), trackRef_(static_cast<ITrack*>(track)), kind_(kind) {}

// The track forgets its pointer here, while trackRef_ still keeps the track alive: members are
// released only after this body has run.
CTrackSampleSource::~CTrackSampleSource() { track_->ForgetSource(kind_, this); }

// Raises the count only from a value above 0, so a source whose last reference is gone can't be
// revived. A failed exchange reloads count, and the loop tests it again.
bool CTrackSampleSource::TryAddRef() {
  LONG count = m_cRef.load();
  while (count > 0) {
    if (m_cRef.compare_exchange_weak(count, count + 1)) return true;
  }
  return false;
}

STDMETHODIMP CTrackSampleSource::NonDelegatingQueryInterface(REFIID riid, void** object) {
  if (!object) return E_POINTER;
  if (riid == IID_ITrackSampleSource) return ReturnInterface(static_cast<ITrackSampleSource*>(this), object);
  if (riid == IID_IPositionControl) return ReturnInterface(static_cast<IPositionControl*>(this), object);
  return CUnknownBase::NonDelegatingQueryInterface(riid, object);
}

HRESULT CTrackSampleSource::SongLength(LONG filter, int64_t* length) const {
  *length = 0;
  if (IMultiTrack* owner = track_->Owner()) return owner->GetLength(length, filter);
  // A track of no multitrack is its own song.
  int64_t start = 0, n = 0;
  trackRef_->GetStart(&start);
  trackRef_->GetLength(&n);
  if (n > 0) *length = start + n;
  return S_OK;
}

// Only the range changes: position_ keeps the start of the selection that Construct read. With an
// empty selection at 5000 in a song of 90000, the range becomes 0..90000 and reading starts at
// 5000.
HRESULT CTrackSampleSource::RangeOverSongIfEmpty(LONG filter) {
  if (range_.Length() != 0) return S_OK;
  int64_t length = 0;
  const HRESULT result = SongLength(filter, &length);
  if (result < 0) return result;
  range_ = SampleRange{0, length};
  return S_OK;
}

HRESULT CTrackSampleSource::Construct() {
  ComPtr<IClip> clip = track_->Clip();
  if (!clip) return E_POINTER;
  HRESULT result = clip->GetFormat(&format_);
  if (result < 0) return result;
  unit_ = FrameBytes(format_);
  result = clip->CreateReader(reader_.ReleaseAndGetAddressOf(), kind_);
  if (result < 0) return result;
  if (IMultiTrack* owner = track_->Owner()) {
    ComPtr<IMultiTrackSelection> selection;
    result = owner->QueryInterface(IID_IMultiTrackSelection, selection.ReleaseAndGetVoidAddressOf());
    if (result < 0) return result;
    result = selection->GetSelection(&range_.start, &range_.end);
    if (result < 0) return result;
  }
  position_ = range_.start;
  return S_OK;
}

HRESULT CTrackSampleSource::ReadClip(BYTE* buffer, DWORD count, DWORD* got) {
  std::memset(buffer, SilenceByte(format_.bitsPerSample), count);
  *got = 0;
  return reader_->Read(buffer, count, got);
}

// Each pass seeks to the loop start, reads into silence and counts the block as full, then cuts it
// at the loop end. With 4-byte frames, a loop of 100..150 and 400 bytes missing, two passes of 200
// bytes fill the buffer and leave position_ at 150. An empty loop has no end to cut at, so one
// pass from frame 0 fills the rest.
HRESULT CTrackSampleSource::Wrap(BYTE* buffer, DWORD count, DWORD& got, const SampleRange& loop) {
  const bool bounded = loop.Length() != 0;
  while (got < count) {
    position_ = bounded ? loop.start : 0;
    HRESULT result = reader_->Seek(position_);
    if (result < 0) return result;
    DWORD k = 0;
    std::memset(buffer + got, SilenceByte(format_.bitsPerSample), count - got);
    result = reader_->Read(buffer + got, count - got, &k);
    if (result < 0) return result;
    if (k < count - got) k = count - got;
    if (bounded && position_ + Frames(k) > loop.end) k = Bytes(loop.end - position_);
    position_ += Frames(k);
    got += k;
  }
  return S_OK;
}

STDMETHODIMP CTrackSampleSource::GetLoopRange(int64_t* start, int64_t* end) {
  std::lock_guard<std::mutex> lock(lock_);
  if (start) *start = range_.start;
  if (end) *end = range_.end;
  return S_OK;
}

STDMETHODIMP CTrackSampleSource::GetPosition(int64_t* position) {
  if (!position) return E_POINTER;
  std::lock_guard<std::mutex> lock(lock_);
  *position = position_;
  return S_OK;
}

STDMETHODIMP CTrackSampleSource::SetPosition(const int64_t* position) {
  if (!position) return E_POINTER;
  std::lock_guard<std::mutex> lock(lock_);
  int64_t p = std::max<int64_t>(*position, 0);
  if (range_.Length() != 0) p = std::clamp(p, range_.start, range_.end);
  position_ = p;
  return reader_->Seek(p);
}

// ---- range source ----

HRESULT CRangeSampleSource::Construct() {
  HRESULT result = CTrackSampleSource::Construct();
  if (result < 0) return result;
  result = RangeOverSongIfEmpty(0);
  if (result < 0) return result;
  // The reader starts where the source says it is.
  return reader_->Seek(position_);
}

STDMETHODIMP CRangeSampleSource::Rewind() {
  std::lock_guard<std::mutex> lock(lock_);
  position_ = range_.start;
  return reader_->Seek(position_);
}

STDMETHODIMP CRangeSampleSource::Read(void* buffer, DWORD bytes, DWORD* delivered) {
  if (!buffer && bytes) return E_POINTER;
  std::lock_guard<std::mutex> lock(lock_);
  auto* out = static_cast<BYTE*>(buffer);
  DWORD got = 0;
  HRESULT result = ReadClip(out, bytes, &got);
  if (result < 0) return result;
  if (range_.Length() != 0) {
    // A clip that ends before the range still gives a full block, since ReadClip put silence there
    // first. From position 900 in a range ending at 1000, a 256-frame read is cut to 100 frames;
    // at or past the end it is 0.
    if (got < bytes) got = bytes;
    if (position_ + Frames(got) > range_.end) got = Bytes(range_.end - position_);
  }
  position_ += Frames(got);
  // When a block ends exactly on the range end, got is already full and Wrap does nothing; the
  // next Read is cut to 0 frames above and wraps then.
  if (position_ >= range_.end && loopFlag_.load()) {
    result = Wrap(out, bytes, got, range_);
    if (result < 0) return result;
  }
  if (delivered) *delivered = got;
  return S_OK;
}

STDMETHODIMP CRangeSampleSource::SetLoopRange(const int64_t* start, const int64_t* end) {
  if (!start || !end) return E_POINTER;
  SampleRange range{*start, *end};
  // A negative end stands for the end of the song. The position isn't moved to fit the new range.
  if (range.end < 0) {
    const HRESULT result = SongLength(0, &range.end);
    if (result < 0) return result;
  }
  range.Normalize();
  std::lock_guard<std::mutex> lock(lock_);
  range_ = range;
  return S_OK;
}

STDMETHODIMP CRangeSampleSource::GetLoopFlag(LONG* flag) {
  if (!flag) return E_POINTER;
  *flag = loopFlag_.load();
  return S_OK;
}

STDMETHODIMP CRangeSampleSource::SetLoopFlag(LONG flag) {
  loopFlag_.store(flag);
  return S_OK;
}

// ---- playback source ----

HRESULT CPlaybackSampleSource::Construct() {
  HRESULT result = CTrackSampleSource::Construct();
  if (result < 0) return result;
  result = RangeOverSongIfEmpty(kTrackSelected);
  if (result < 0) return result;
  if (IMultiTrack* owner = track_->Owner()) {
    result = owner->GetLoopRange(&loopRange_.start, &loopRange_.end);
    if (result < 0) return result;
  }
  if (LoopEntered(position_)) activeIsLoop_ = true;
  return reader_->Seek(position_);
}

// Looping takes over the song's loop range once the play position is inside it and nothing is
// selected.
bool CPlaybackSampleSource::LoopEntered(int64_t at) const {
  if (!(track_->Flags() & kTrackLoop) || loopRange_.Length() == 0) return false;
  if (at < loopRange_.start || at > loopRange_.end) return false;
  IMultiTrack* owner = track_->Owner();
  if (!owner) return false;
  ComPtr<IMultiTrackSelection> selection;
  if (owner->QueryInterface(IID_IMultiTrackSelection, selection.ReleaseAndGetVoidAddressOf()) < 0) return false;
  int64_t length = 0;
  return selection->GetSelectionLength(&length) >= 0 && length == 0;
}

// Unlike the range source, this doesn't go back to the range start; it only puts the reader back
// at position_, which it may have passed when a block was cut.
STDMETHODIMP CPlaybackSampleSource::Rewind() {
  std::lock_guard<std::mutex> lock(lock_);
  return reader_->Seek(position_);
}

STDMETHODIMP CPlaybackSampleSource::Read(void* buffer, DWORD bytes, DWORD* delivered) {
  if (!buffer && bytes) return E_POINTER;
  std::lock_guard<std::mutex> lock(lock_);
  auto* out = static_cast<BYTE*>(buffer);
  DWORD got = 0;
  HRESULT result = ReadClip(out, bytes, &got);
  if (result < 0) return result;
  got = bytes;  // inside the range a block is always full; the clip's end reads as silence
  // The test uses where the block will end, so a loop of 100..200 takes effect for a 64-frame
  // block that runs from 60 to 124. The switch then holds until SetLoopRange clears it.
  if (!activeIsLoop_ && LoopEntered(position_ + Frames(got))) activeIsLoop_ = true;
  const SampleRange active = Active();
  if (active.Length() != 0 && position_ + Frames(got) > active.end) {
    if (position_ > active.end) position_ = active.end;
    got = Bytes(active.end - position_);
  }
  position_ += Frames(got);
  if (position_ >= active.end && (track_->Flags() & kTrackLoop)) {
    result = Wrap(out, bytes, got, active);
    if (result < 0) return result;
  }
  if (delivered) *delivered = got;
  return S_OK;
}

STDMETHODIMP CPlaybackSampleSource::SetLoopRange(const int64_t* start, const int64_t* end) {
  if (!start || !end) return E_POINTER;
  SampleRange range{*start, *end};
  range.Normalize();
  std::lock_guard<std::mutex> lock(lock_);
  range_ = range;
  // The new range counts until a later Read finds itself in the song's loop again.
  activeIsLoop_ = false;
  return S_OK;
}
