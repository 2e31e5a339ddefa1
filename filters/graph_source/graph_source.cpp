/*
 * Streams the selected tracks of a multitrack as one audio stream. The filter object only stores
 * settings, and the pin fetches them through `source_` when it builds, starts and fills. Building
 * fixes the output format and prepares the mixing buffer, buffer negotiation then sizes the work
 * buffers of each track, and starting opens the readers and chooses the range. Each fill reads,
 * converts and pads every track before the mix is made. That order matters: a fill throws if a
 * reader is missing or a work buffer is too small.
 */
#include "filters/graph_source/graph_source.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "common/stream/stream_exception.h"
#include "filters/common/result_guard.h"
#include "filters/graph_source/block_convert.h"

using vs::com::ComPtr;


// ---- pin ----

CGraphSourcePin::CGraphSourcePin(HRESULT* result, CGraphSource* filter)
    : CTrackSourcePin("VelnorSound DirectShow Source output pin", result, filter, u"Audio output pin"),
      source_(filter) {}

// Build uses this depth only when `outputBitsSet_` is true and the mode is PCM; float output stays
// at 32 bits.
void CGraphSourcePin::SetOutputBits(LONG bits) {
  CAutoLock guard(&lock_);
  outputBitsSet_ = true;
  outputBits_ = static_cast<WORD>(bits);
}

// Build reports failures by throwing, and the guard turns them into a result. A refused selection
// comes back as 13, which SUCCEEDED accepts, so a caller must compare with S_OK to know that the
// tracks were built.
HRESULT CGraphSourcePin::BuildTrackList() {
  return GuardedResult([&] { return Build(); });
}

// The selection is checked before ClearTracks, so a refusal leaves the previous track list in
// place. The output format must be set before Prepare, which takes its depth and channel count.
HRESULT CGraphSourcePin::Build() {
  ComPtr<IMultiTrack> multitrack;
  ThrowIfFailed(source_->GetMultiTrack(multitrack.ReleaseAndGetAddressOf()));
  if (!multitrack) return kGraphSourceSelectionRefused;
  DWORD rate = 0;
  WORD bits = 0;
  ThrowIfFailed(multitrack->GetSampleRate(&rate));
  ThrowIfFailed(multitrack->GetBitsPerSample(&bits));
  ComPtr<IMultiTrackSelection> selection;
  ThrowIfFailed(multitrack.As(&selection));
  const LONG mixChannels = source_->GetMixChannels();
  LONG selected = 0;
  ThrowIfFailed(selection->GetSelectedCount(&selected));
  // Without a mix exactly one track must be selected; with a mix, one or more. Two selected tracks
  // and a mix of 0 are refused.
  if (mixChannels == 0 ? selected != 1 : selected < 1) return kGraphSourceSelectionRefused;
  mixChannels_ = mixChannels;

  ClearTracks();
  mixFormat_ = WaveFormat();
  int64_t longest = 0;
  LONG count = 0;
  ThrowIfFailed(multitrack->GetTrackCount(&count));
  std::vector<WORD> channels;
  for (LONG i = 0; i < count; ++i) {
    LONG isSelected = 0;
    ThrowIfFailed(selection->IsSelected(i, &isSelected));
    if (!isSelected) continue;
    TrackEntry& entry = AppendTrack(multitrack.Get(), static_cast<DWORD>(i), rate, bits);
    int64_t length = 0;
    ThrowIfFailed(entry.track->GetLength(&length));
    longest = std::max(longest, length);
    channels.push_back(entry.format.Channels());
  }
  int64_t length = 0;
  ThrowIfFailed(selection->GetSelectionLength(&length));
  // An empty selection plays whole tracks, so the longest selected one gives the duration.
  if (length == 0) length = longest;
  SetDurationAndMixFormat(length, rate, bits, channels);

  // A single mono channel cannot carry a pan, so one selected track panned off centre is enough to
  // widen the stereo mix to two channels.
  if (mixChannels_ == 2 && mixChannelCount_ == 1) {
    for (TrackEntry& entry : tracks_) {
      float pan = 0;
      ThrowIfFailed(entry.track->GetPan(&pan));
      if (pan != 0) mixChannelCount_ = 2;
    }
  }
  // A six-channel mix keeps six channels whatever the tracks have.
  if (mixChannels_ == 6) mixChannelCount_ = 6;
  const WORD outChannels = mixChannels_ != 0 ? mixChannelCount_ : mixFormat_.Channels();
  if (source_->GetMode() == kGraphSourceFloatMode) {
    SetOutputFormat(true, rate, 32, outChannels);
  } else {
    // A depth that was set explicitly wins. Otherwise PCM follows the tracks, except that 32-bit
    // float tracks are delivered in 16 bits.
    const WORD outBits = outputBitsSet_ ? outputBits_ : (bits == 32 ? 16 : bits);
    SetOutputFormat(false, rate, outBits, outChannels);
  }
  ThrowIfFailed(mixingBuffer_->Prepare(multitrack.Get(), outChannels, outputFormat_.BitsPerSample(),
                                       static_cast<LONG>(MixCapacityFrames()), mixChannels_, source_->GetMixOption(),
                                       kMixSelectedTracks, TRUE, 0));
  return S_OK;
}

HRESULT CGraphSourcePin::DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* request) {
  CAutoLock guard(&lock_);
  DWORD workFrames = 0;
  const HRESULT negotiated = NegotiateBuffers(allocator, request, 1, false, true, &workFrames);
  // Zero work frames means there is nothing to size buffers for, so the negotiation's result is
  // passed on as it is.
  if (workFrames == 0) return negotiated;
  return GuardedResult([&] {
    const size_t outBlock = outputFormat_.BlockAlign();
    const size_t outSample = outputFormat_.IsFloat() ? 4 : (outputFormat_.BitsPerSample() + 7) / 8;
    for (TrackEntry& entry : tracks_) {
      const size_t block = entry.format.BlockAlign();
      // Room for a full fill in the track's own format: 16-bit stereo has 4-byte frames, so 4800
      // frames take 19200 bytes. Fill checks this size against the sample it is given.
      entry.readBuffer.assign(block * workFrames, 0);
      // The converted block keeps the track's channels, which a mix may have more of than the output.
      entry.mixBlock.assign(std::max(outBlock, entry.format.Channels() * outSample) * workFrames, 0);
      entry.lastFrame.assign(block, 0);
    }
    return negotiated;
  });
}

// Widens the range by `a` context frames on both sides, within 0 to `m`, and records what Fill
// must make up: mode 1 the lead-in, 2 the tail, 3 both, 0 neither. With a = 100 and m = 1000,
// 300..500 becomes 200..600 in mode 0, 40..500 becomes 0..600 in mode 1, and 300..950 becomes
// 200..1050 in mode 2.
void CGraphSourcePin::ChooseRange(int64_t a, int64_t m, int64_t* start, int64_t* end) {
  int64_t s = *start;
  int64_t e = *end;
  // The range and `fillMode_` stay as they were. A mode left from an earlier run adds nothing,
  // since Fill's frame counts then clamp to zero.
  if (a <= 0) return;
  auto whole = [&] {
    s = e = 0;
    fillMode_ = 3;
  };
  if (e - s == m || s == e) {
    fillMode_ = 3;
  } else if (s == 0) {
    if (e + a <= m) {
      e += a;
      fillMode_ = 1;
    } else {
      whole();
    }
  } else if (e == m) {
    if (s - a >= 0) {
      s -= a;
      fillMode_ = 2;
    } else {
      whole();
    }
  } else if (s - a < 0) {
    if (e + a <= m) {
      s = 0;
      e += a;
      fillMode_ = 1;
    } else {
      whole();
    }
  } else {
    fillMode_ = e + a <= m ? 0 : 2;
    s -= a;
    e += a;
  }
  *start = s;
  *end = e;
}

void CGraphSourcePin::StartPlay() {
  ComPtr<IMultiTrack> multitrack;
  ThrowIfFailed(source_->GetMultiTrack(multitrack.ReleaseAndGetAddressOf()));
  if (!multitrack) throw CVsSSException(E_POINTER);
  ComPtr<IMultiTrackSelection> selection;
  ThrowIfFailed(multitrack.As(&selection));
  // -1 marks that no track has been seen yet; 0 would not do, because it is a valid start.
  int64_t firstStart = -1;
  int64_t lastEnd = 0;
  for (TrackEntry& entry : tracks_) {
    int64_t start = 0, length = 0;
    ThrowIfFailed(entry.track->GetStart(&start));
    ThrowIfFailed(entry.track->GetLength(&length));
    if (firstStart < 0 || start < firstStart) firstStart = start;
    lastEnd = std::max(lastEnd, start + length);
  }
  int64_t a = 0;
  ThrowIfFailed(source_->GetContextFrames(&a));
  ThrowIfFailed(selection->GetSelection(&selectionStart_, &selectionEnd_));
  // Equal ends mean no selection, so the span of the tracks takes its place. The members keep this
  // unwidened range, which Fill needs for its lead and tail, while `s` and `e` carry the widened
  // one.
  if (selectionStart_ == selectionEnd_) {
    selectionStart_ = firstStart;
    selectionEnd_ = lastEnd;
  }
  int64_t s = selectionStart_;
  int64_t e = selectionEnd_;
  ChooseRange(a, lastEnd, &s, &e);
  LONG loop = 0;
  ThrowIfFailed(source_->GetLoop(&loop));
  for (TrackEntry& entry : tracks_) {
    // A reader that is already open is only rewound; it keeps the range and loop flag it was given
    // when opened.
    if (entry.started) {
      ThrowIfFailed(entry.reader->Rewind());
      continue;
    }
    ThrowIfFailed(entry.track->GetSampleSource(entry.reader.ReleaseAndGetAddressOf(), 0));
    if (!entry.reader) throw CVsSSException(E_POINTER);
    int64_t end = e;
    // Without a loop each track stops at its own end: with e = 1000, a track covering 0..400 ends
    // at 400 and Fill pads it with silence. In a loop the tracks share one end, so their ranges
    // stay equally long.
    if (loop == 0) {
      int64_t start = 0, length = 0;
      ThrowIfFailed(entry.track->GetStart(&start));
      ThrowIfFailed(entry.track->GetLength(&length));
      end = std::min(end, start + length);
    }
    int64_t rangeStart = s;
    entry.reader->SetLoopRange(&rangeStart, &end);
    ThrowIfFailed(entry.reader->SetLoopFlag(loop));
    // The rewind follows SetLoopRange so that reading begins at the new range.
    ThrowIfFailed(entry.reader->Rewind());
    entry.started = true;
  }
  streamTime_ = 0;
  firstBuffer_ = true;
  // Every run fills its own end again.
  tailAdded_ = false;
  tailDone_ = false;
}

// Makes one output sample. For each track it reads, adds lead or tail frames where the mode asks
// for them, converts, pads with silence and hands the block to the mixing buffer, which then mixes
// as many frames as the longest track supplied.
HRESULT CGraphSourcePin::Fill(IMediaSample* sample) {
  DWORD capacity = 0;
  BYTE* data = SilentSample(sample, &capacity);
  const WORD outBits = outputFormat_.BitsPerSample();
  const bool outFloat = outputFormat_.IsFloat();

  int64_t context = 0;
  ThrowIfFailed(source_->GetContextFrames(&context));
  const int32_t a = static_cast<int32_t>(context);
  int64_t longest = 0;
  for (TrackEntry& entry : tracks_) {
    int64_t length = 0;
    ThrowIfFailed(entry.track->GetLength(&length));
    longest = std::max(longest, length);
  }
  const auto clampFrames = [capacity](int64_t n) { return static_cast<DWORD>(std::clamp<int64_t>(n, 0, capacity)); };

  DWORD total = 0;
  DWORD lead = 0;
  for (size_t i = 0; i < tracks_.size(); ++i) {
    TrackEntry& entry = tracks_[i];
    if (!entry.reader) throw CVsSSException(E_POINTER);
    const DWORD t = entry.format.BlockAlign();
    if (entry.readBuffer.size() < static_cast<size_t>(t) * capacity) throw CVsSSException(E_UNEXPECTED);
    // The lead-in belongs to the first buffer of a run. With 100 context frames and a selection
    // starting at 40, 40 frames are real material and 60 are made up.
    if (firstBuffer_ && (fillMode_ == 1 || fillMode_ == 3)) {
      // A selection that starts after the context frames has no lead-in to fill.
      lead = clampFrames(static_cast<int64_t>(a) - selectionStart_);
    }
    const DWORD leadBytes = lead * t;
    BYTE* read = entry.readBuffer.data();
    DWORD got = 0;
    // The read lands behind the space kept for the lead and is shortened by it, so both together
    // fit the buffer.
    ThrowIfFailed(entry.reader->Read(read + leadBytes, t * (capacity - lead), &got));
    got = std::min(got, t * (capacity - lead));
    // The lead repeats the first frame read, so the signal holds its level instead of jumping from
    // silence.
    for (DWORD f = 0; f < lead; ++f) std::memcpy(read + f * t, read + leadBytes, t);
    if (!tailDone_ && (fillMode_ == 2 || fillMode_ == 3)) {
      if (got == 0) {
        int32_t n = a;
        const bool noSelection = selectionStart_ == 0 && selectionEnd_ == 0;
        // Context that exists after the selection was already read through the widened range, so
        // only the rest is made up: with a = 100, a longest track of 1000 and a selection ending
        // at 950, 50 frames remain.
        if (selectionEnd_ <= longest && !noSelection) n = a - static_cast<int32_t>(longest - selectionEnd_);
        const DWORD frames = clampFrames(n);
        for (DWORD f = 0; f < frames; ++f) std::memcpy(read + f * t, entry.lastFrame.data(), t);
        got = frames * t;
        if (i == 0) tailAdded_ = true;
      }
      // Saves the last frame of this read, because a later fill may be the one that finds the
      // reader empty and must repeat it.
      if (got > 0) std::memcpy(entry.lastFrame.data(), read + leadBytes + got - t, t);
    }
    const DWORD bytes = leadBytes + got;
    const DWORD frames = bytes / t;
    if (entry.mixBlock.size() < static_cast<size_t>(capacity) * entry.format.Channels() * (outFloat ? 4 : (outBits + 7) / 8)) {
      throw CVsSSException(E_UNEXPECTED);
    }
    // Silence after this track's frames, as far as the longest track of this fill may reach.
    const DWORD outSample = outFloat ? 4 : (outBits + 7) / 8;
    const size_t converted = static_cast<size_t>(frames) * entry.format.Channels() * outSample;
    const size_t reach = std::min(entry.mixBlock.size(), static_cast<size_t>(capacity) * entry.format.Channels() * outSample);
    ConvertBlock(entry.mixBlock.data(), outFloat, outBits, read, entry.format.BitsPerSample(), frames * t);
    // The silence value depends on the depth: unsigned 8-bit PCM rests at 128, not 0. Without this
    // fill, a short track would replay leftovers of its previous block.
    if (reach > converted) std::memset(entry.mixBlock.data() + converted, SilenceByte(outBits), reach - converted);
    ThrowIfFailed(mixingBuffer_->SetSourceBuffer(entry.trackId, entry.mixBlock.data()));
    total = std::max(total, frames);
  }
  firstBuffer_ = false;
  // Held back until the loop is over; setting `tailDone_` inside it would deny the tail to the
  // later tracks of the same fill.
  if (tailAdded_) {
    tailAdded_ = false;
    tailDone_ = true;
  }
  // No track supplied a frame, and S_FALSE is how a DirectShow push source signals the end of the
  // stream.
  if (total == 0) return S_FALSE;
  return MixAndStamp(sample, data, total);
}

// ---- filter ----

CGraphSource::CGraphSource(IUnknown* outer, HRESULT* result)
    : CSource("VelnorSound DirectShow Source", outer, CLSID_GraphSource, result) {
  // The non-throwing new turns a failed allocation into a result code, as an exception must not
  // cross the COM boundary. `pin_` may then be null, which the setters that forward to it check.
  pin_ = new (std::nothrow) CGraphSourcePin(result, this);
  if (!pin_ && result) *result = E_OUTOFMEMORY;
}

CGraphSource::~CGraphSource() {
  CAutoLock guard(&m_cStateLock);
  // Released explicitly so that it happens while the lock is held; the member's own destructor
  // runs after the guard is gone.
  multiTrack_.Reset();
}

CUnknown* CGraphSource::CreateInstance(IUnknown* outer, HRESULT* result) {
  return new (std::nothrow) CGraphSource(outer, result);
}

STDMETHODIMP CGraphSource::NonDelegatingQueryInterface(REFIID riid, void** object) {
  // The cast selects the IGraphSource base, whose vtable differs from that of CSource under
  // multiple inheritance.
  if (riid == IID_IGraphSource) return GetInterface(static_cast<IGraphSource*>(this), object);
  return CSource::NonDelegatingQueryInterface(riid, object);
}

// Only stores the values; the pin picks them up when it next builds or starts. Null is refused, so
// a multitrack can be replaced here but not removed.
STDMETHODIMP CGraphSource::SetMultiTrack(IMultiTrack* multitrack, LONG mix, LONG loop) {
  if (!multitrack) return E_INVALIDARG;
  multiTrack_ = multitrack;
  mixFlag_ = mix;
  loop_ = loop;
  return S_OK;
}

// Succeeds with a null pointer when no multitrack is set, so callers have to test the pointer as
// well as the result. A non-null pointer carries a reference that the caller must release.
STDMETHODIMP CGraphSource::GetMultiTrack(IMultiTrack** multitrack) {
  if (!multitrack) return E_POINTER;
  *multitrack = multiTrack_.Get();
  if (*multitrack) (*multitrack)->AddRef();
  return S_OK;
}

STDMETHODIMP_(LONG) CGraphSource::GetMixChannels() {
  WORD channels = 2;
  if (multiTrack_) multiTrack_->GetOutputChannels(&channels);
  // The flag works as a factor: 0 gives 0, meaning no mix, and 1 gives the channel count, such as
  // 6. Without a multitrack the count is 2.
  return mixFlag_ * channels;
}

STDMETHODIMP CGraphSource::SetContextFrames(int64_t frames) {
  contextFrames_ = frames;
  return S_OK;
}

STDMETHODIMP CGraphSource::GetContextFrames(int64_t* frames) {
  if (!frames) return E_POINTER;
  *frames = contextFrames_;
  return S_OK;
}

STDMETHODIMP CGraphSource::GetLoop(LONG* loop) {
  if (!loop) return E_POINTER;
  *loop = loop_;
  return S_OK;
}

STDMETHODIMP CGraphSource::SetBufferLength(LONG milliseconds) {
  if (!pin_) return E_UNEXPECTED;
  pin_->SetBufferLength(milliseconds);
  return S_OK;
}

STDMETHODIMP CGraphSource::SetOutputBits(LONG bits) {
  if (!pin_) return E_UNEXPECTED;
  pin_->SetOutputBits(bits);
  return S_OK;
}
