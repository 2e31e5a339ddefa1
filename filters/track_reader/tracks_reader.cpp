/*
 * Streams the tracks of a multitrack through one output pin, either mixed or side by side as
 * separate channels. The filter holds the multitrack and the settings; the pin reads them in
 * Build, which lists the tracks, settles the output format and prepares the mixing buffer.
 * StartPlay then chooses the range and gives each track a reader and a buffer, and Fill reads one
 * block per track and mixes them into the sample. The track list must therefore be built before
 * StartPlay, and the readers must exist before Fill.
 */
#include "filters/track_reader/tracks_reader.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "filters/common/result_guard.h"

using vs::com::ComPtr;

// ---- pin ----

CTracksReaderPin::CTracksReaderPin(HRESULT* result, CTracksReader* filter)
    : CTrackSourcePin("VelnorSound Tracks Reader output pin", result, filter, u"Audio output pin"), reader_(filter) {}

HRESULT CTracksReaderPin::BuildTrackList() {
  return GuardedResult([&] { return Build(); });
}

// Tells whether a track is off centre, which a one-channel mix could not reproduce. With no mix
// option the track's fixed pan decides; otherwise a single envelope point other than 0 is enough,
// and a missing envelope counts as centred.
bool CTracksReaderPin::Panned(TrackEntry& entry) {
  if (!mixOption_) {
    float pan = 0;
    ThrowIfFailed(entry.track->GetPan(&pan));
    return pan != 0;
  }
  // Following the envelopes: the pan envelope's points, or its default when it has none.
  ComPtr<ITrackMixSource> mix;
  ThrowIfFailed(entry.track.As(&mix));
  ComPtr<IEnvelope> envelope;
  ThrowIfFailed(mix->GetEnvelope(kParamPan, envelope.ReleaseAndGetAddressOf()));
  if (!envelope) return false;
  DWORD points = 0;
  ThrowIfFailed(envelope->GetPointCount(&points));
  if (points == 0) {
    float value = 0;
    ThrowIfFailed(envelope->GetDefaultValue(&value));
    return value != 0;
  }
  ComPtr<IEnvelopePointEnum> walk;
  ThrowIfFailed(envelope->CreatePointEnum(walk.ReleaseAndGetAddressOf()));
  EnvelopePointRecord point{};
  while (walk->Next(&point) == S_OK) {
    if (point.value != 0) return true;
  }
  return false;
}

HRESULT CTracksReaderPin::Build() {
  ComPtr<IMultiTrack> multitrack;
  ThrowIfFailed(reader_->GetMultiTrack(multitrack.ReleaseAndGetAddressOf()));
  WORD bits = 0;
  DWORD rate = 0;
  ThrowIfFailed(multitrack->GetBitsPerSample(&bits));
  ThrowIfFailed(multitrack->GetSampleRate(&rate));
  mixChannels_ = reader_->GetMixChannels();
  mixOption_ = reader_->GetMixOption();

  ClearTracks();
  LONG count = 0;
  ThrowIfFailed(multitrack->GetTrackCount(&count));
  for (LONG i = 0; i < count; ++i) AppendTrack(multitrack.Get(), static_cast<DWORD>(i), rate, bits);
  if (tracks_.empty()) return E_UNEXPECTED;

  int64_t length = 0;
  ThrowIfFailed(multitrack->GetLength(&length, 0));
  // The counted tracks decide the width of the mix. With a selection in use and whole tracks off,
  // only those with flag 1 count; a flag that cannot be read leaves its track out.
  const bool everyTrack = reader_->GetWholeTracks() || !reader_->GetUseSelection();
  std::vector<WORD> counted;
  for (TrackEntry& entry : tracks_) {
    LONG selected = 0;
    if (everyTrack || (SUCCEEDED(entry.track->GetFlag(1, &selected)) && selected)) {
      counted.push_back(entry.format.Channels());
    }
  }
  SetDurationAndMixFormat(length, rate, bits, counted);
  // One panned track is enough to widen a mono mix to stereo. The whole list is tested here,
  // including tracks that were not counted above.
  if (mixChannels_ == 2 && mixChannelCount_ == 1) {
    for (TrackEntry& entry : tracks_) {
      if (Panned(entry)) {
        mixChannelCount_ = 2;
        break;
      }
    }
  }
  if (mixChannels_ == 6) mixChannelCount_ = 6;
  const WORD outChannels = mixChannels_ != 0 ? mixChannelCount_ : mixFormat_.Channels();
  SetOutputFormat(bits == 32, rate, bits, outChannels);
  // Each setting governs its own filter bit: reading whole tracks drops the restriction to
  // selected ones, while the track test adds the audible one independently.
  const LONG filter = (reader_->GetWholeTracks() ? 0 : kMixSelectedTracks) | (reader_->GetTrackTest() ? kMixAudibleTracks : 0);
  mixingBuffer_->SetPanBypass(reader_->GetMixParam());
  return mixingBuffer_->Prepare(multitrack.Get(), outChannels, outputFormat_.BitsPerSample(),
                                static_cast<LONG>(MixCapacityFrames()), mixChannels_, mixOption_, filter,
                                reader_->GetApplyMaster(), kReaderKind);
}

HRESULT CTracksReaderPin::DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* request) {
  CAutoLock guard(&lock_);
  return NegotiateBuffers(allocator, request, 10, true, false, nullptr);
}

void CTracksReaderPin::StartPlay() {
  int64_t start = 0;
  // An end of -1 means that no range was found yet. If it is still -1 after the search, the
  // readers get 0 and -1, and each track plays to its end.
  int64_t end = -1;
  if (!reader_->GetWholeTracks()) {
    bool fromSelection = false;
    if (reader_->GetUseSelection()) {
      ComPtr<IMultiTrack> multitrack;
      ThrowIfFailed(reader_->GetMultiTrack(multitrack.ReleaseAndGetAddressOf()));
      ComPtr<IMultiTrackSelection> selection;
      ThrowIfFailed(multitrack.As(&selection));
      int64_t s = 0, e = 0;
      ThrowIfFailed(selection->GetSelection(&s, &e));
      // Emptiness on all 64 bits: a range of a multiple of 2^32 frames is not empty.
      if (e - s != 0) {
        start = s;
        end = e;
        fromSelection = true;
      }
    }
    if (!fromSelection) {
      const bool trackTest = reader_->GetTrackTest() != 0;
      for (TrackEntry& entry : tracks_) {
        LONG bit1 = 0, bit2 = 0;
        // An unreadable flag counts as not set, so the track does not widen the range.
        if (FAILED(entry.track->GetFlag(1, &bit1)) || !bit1) continue;
        if (trackTest && (FAILED(entry.track->GetFlag(2, &bit2)) || !bit2)) continue;
        int64_t s = 0, length = 0;
        if (FAILED(entry.track->GetStart(&s)) || FAILED(entry.track->GetLength(&length))) continue;
        if (end == -1) {
          start = s;
          end = s + length;
        } else {
          // The range grows to enclose each further track: 500 to 900 followed by 200 to 700 gives
          // 200 to 900. Gaps between tracks stay inside it.
          start = std::min(start, s);
          end = std::max(end, s + length);
        }
      }
    }
  }
  // One second per track, or the delivery buffer when that is longer.
  const DWORD frames = MixCapacityFrames();
  const LONG loop = reader_->GetLoop();
  for (TrackEntry& entry : tracks_) {
    try {
      entry.readBuffer.assign(static_cast<size_t>(entry.format.BlockAlign()) * frames, 0);
    } catch (const std::bad_alloc&) {
      throw CVsSSException(E_FAIL);
    }
    ThrowIfFailed(entry.track->GetSampleSource(entry.reader.ReleaseAndGetAddressOf(), kReaderKind));
    if (!entry.reader) throw CVsSSException(E_POINTER);
    // SetLoopRange takes pointers, so each reader gets copies and cannot alter the range passed to
    // the next track.
    int64_t rangeStart = start;
    int64_t rangeEnd = end;
    ThrowIfFailed(entry.reader->SetLoopRange(&rangeStart, &rangeEnd));
    ThrowIfFailed(entry.reader->SetLoopFlag(loop));
    // Rewinding comes last, once the range and loop flag that govern the reading position are set.
    ThrowIfFailed(entry.reader->Rewind());
    entry.started = true;
  }
  streamTime_ = 0;
}

HRESULT CTracksReaderPin::Fill(IMediaSample* sample) {
  DWORD capacity = 0;
  BYTE* data = SilentSample(sample, &capacity);
  DWORD total = 0;
  // The tracks' blocks go to the mixing buffer as read: nothing is converted or copied.
  for (TrackEntry& entry : tracks_) {
    if (!entry.reader) throw CVsSSException(E_POINTER);
    const DWORD t = entry.format.BlockAlign();
    // The same number of frames is read from each track, whatever its width: for 100 frames,
    // 16-bit mono needs 200 bytes and stereo 400.
    const DWORD bytes = t * capacity;
    // The buffer was sized in StartPlay; a sample asking for more frames than it holds is refused,
    // as the fill and read below would run past its end.
    if (entry.readBuffer.size() < bytes) throw CVsSSException(E_UNEXPECTED);
    // Silence goes in first, so that a track ending within the block is padded with it and not
    // with remains of the previous block.
    std::memset(entry.readBuffer.data(), SilenceByte(entry.format.BitsPerSample()), bytes);
    DWORD got = 0;
    ThrowIfFailed(entry.reader->Read(entry.readBuffer.data(), bytes, &got));
    ThrowIfFailed(mixingBuffer_->SetSourceBuffer(entry.trackId, entry.readBuffer.data()));
    // The longest read sets the length of the sample. If one track gives 100 frames and another
    // 40, 100 are mixed, the last 60 of the second being silence.
    total = std::max(total, std::min(got, bytes) / t);
  }
  // No track had a whole frame left, which ends the stream.
  if (total == 0) return S_FALSE;
  return MixAndStamp(sample, data, total);
}

// ---- filter ----

CTracksReader::CTracksReader(IUnknown* outer, HRESULT* result)
    : CSource("VelnorSound Tracks Reader", outer, CLSID_TracksReader, result) {
  pin_ = new (std::nothrow) CTracksReaderPin(result, this);
  // A constructor cannot return the failure, so it goes out through `result`; pin_ stays null,
  // which SetBufferLength checks.
  if (!pin_ && result) *result = E_OUTOFMEMORY;
}

CTracksReader::~CTracksReader() {
  CAutoLock guard(&m_cStateLock);
  multiTrack_.Reset();
}

CUnknown* CTracksReader::CreateInstance(IUnknown* outer, HRESULT* result) {
  return new (std::nothrow) CTracksReader(outer, result);
}

STDMETHODIMP CTracksReader::NonDelegatingQueryInterface(REFIID riid, void** object) {
  if (riid == IID_ITracksReader) return GetInterface(static_cast<ITracksReader*>(this), object);
  return CSource::NonDelegatingQueryInterface(riid, object);
}

STDMETHODIMP CTracksReader::SetMultiTrack(IUnknown* multitrack) {
  if (!multitrack) return S_FALSE;
  // The old multitrack is let go before the query, so an object of the wrong kind leaves the
  // filter with none, whereas null above leaves it as it was.
  multiTrack_.Reset();
  const HRESULT hr = multitrack->QueryInterface(IID_IMultiTrack, multiTrack_.ReleaseAndGetVoidAddressOf());
  // The multitrack's own automation setting replaces the mix option, so a caller wanting another
  // must set it after this call.
  if (SUCCEEDED(hr) && multiTrack_) multiTrack_->GetReadAutomation(&mixOption_);
  return hr;
}

STDMETHODIMP CTracksReader::GetMultiTrack(IMultiTrack** multitrack) {
  if (!multitrack) return E_POINTER;
  *multitrack = nullptr;
  if (!multiTrack_) return E_POINTER;
  // The query hands the caller a reference of its own, to be released independently of the
  // filter's.
  return multiTrack_->QueryInterface(IID_IMultiTrack, reinterpret_cast<void**>(multitrack));
}

STDMETHODIMP CTracksReader::SetBufferLength(LONG milliseconds) {
  if (!pin_) return E_UNEXPECTED;
  pin_->SetBufferLength(milliseconds);
  return S_OK;
}
