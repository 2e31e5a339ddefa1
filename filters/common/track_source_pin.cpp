/*
 * Holds the tracks, formats and mixing buffer behind an audio output pin and turns mixed tracks
 * into stamped samples. GetMediaType asks the derived class for a track list, and the output
 * format then sizes the delivery buffers and the samples. Play begins in OnThreadStartPlay, whose
 * stored result decides whether FillBuffer calls the derived Fill at all. GetMediaType,
 * SetBufferLength and FillBuffer take lock_ themselves; the protected helpers do not and leave
 * that to their caller.
 */
#include "filters/common/track_source_pin.h"

#include <algorithm>
#include <cstring>

#include "common/stream/stream_exception.h"
#include "engine/core/engine_exports.h"
#include "filters/common/result_guard.h"

CTrackSourcePin::CTrackSourcePin(const char* objectName, HRESULT* result, CSource* filter, LPCWSTR pinName)
    : CSeekingSourcePin(objectName, result, filter, pinName) {
  m_dwSeekingCaps |= AM_SEEKING_CanGetDuration;
  const HRESULT made = VnCreateMixingBuffer(mixingBuffer_.ReleaseAndGetAddressOf());
  // Only a result that is still good is replaced, so a failure of the base constructor keeps its
  // own code.
  if (made < 0 && result && *result >= 0) *result = made;
}

CTrackSourcePin::~CTrackSourcePin() {
  CAutoLock guard(&lock_);
  // tracks_ is declared before mixingBuffer_, so implicit destruction would free the buffer first;
  // clearing by hand lets the readers and tracks go before it.
  ClearTracks();
  mixingBuffer_.Reset();
}

HRESULT CTrackSourcePin::GetMediaType(CMediaType* mt) {
  if (!mt) return E_POINTER;
  CAutoLock guard(&lock_);
  const HRESULT built = BuildTrackList();
  // A refusal such as S_FALSE still reaches the type below when an earlier build left a mix
  // format, so the last good list stays on offer.
  if (built < 0 || mixFormat_.BlockAlign() == 0) return built;
  return CreateAudioMediaType(reinterpret_cast<const WAVEFORMATEX*>(outputFormat_.Bytes()), mt, TRUE);
}

void CTrackSourcePin::SetBufferLength(LONG milliseconds) {
  CAutoLock guard(&lock_);
  bufferLengthSet_ = true;
  bufferLengthMs_ = milliseconds;
}

DWORD CTrackSourcePin::MixCapacityFrames() const {
  const DWORD rate = outputFormat_.SamplesPerSec();
  if (!bufferLengthSet_ || bufferLengthMs_ <= 1000) return rate;
  // The added frame covers the truncated fraction: 1001 ms at 44100 Hz is 44144.1 frames, which
  // gives 44145.
  return static_cast<DWORD>(static_cast<double>(bufferLengthMs_) * rate * 0.001) + 1;
}

HRESULT CTrackSourcePin::NegotiateBuffers(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* request, LONG count,
                                          bool alignToFrame, bool singleBuffer, DWORD* workFrames) {
  if (!allocator || !request) return E_POINTER;
  const DWORD rate = outputFormat_.SamplesPerSec();
  const DWORD block = outputFormat_.BlockAlign();
  const double size = bufferLengthSet_ ? static_cast<double>(bufferLengthMs_) * rate * block * 0.001
                                       : static_cast<double>(block) * rate;
  if (size <= 0 || size > 0x7FFFFFFF) return E_FAIL;
  const LONG bytes = static_cast<LONG>(size);
  if (bytes <= 0) return E_FAIL;
  request->cBuffers = count;
  request->cbBuffer = bytes;
  // Allocators take a power of two: the largest one that divides the frame (4 for 5.1 at 16 bits).
  if (alignToFrame) request->cbAlign = static_cast<LONG>(block & (~block + 1));
  if (request->cbAlign <= 0) request->cbAlign = 1;
  // One second of work per track, or the delivery buffer when that is longer.
  if (workFrames) *workFrames = std::max<DWORD>(rate, block ? static_cast<DWORD>(bytes) / block : 0);
  ALLOCATOR_PROPERTIES actual{};
  const HRESULT set = allocator->SetProperties(request, &actual);
  if (set < 0) return set;
  if ((singleBuffer && actual.cBuffers > 1) || actual.cbBuffer < bytes) return E_FAIL;
  return S_OK;
}

void CTrackSourcePin::ClearTracks() {
  // The engine's readers need no stop: releasing one ends its use.
  tracks_.clear();
}

// The entry is filled locally and joins tracks_ only once each call has succeeded, so a throw
// leaves the list as it was. The returned reference lasts until the next append or clear, since
// either can move or destroy the entries.
TrackEntry& CTrackSourcePin::AppendTrack(IMultiTrack* multitrack, DWORD index, DWORD rate, WORD bits) {
  TrackEntry entry;
  ThrowIfFailed(multitrack->GetTrack(index, entry.track.ReleaseAndGetAddressOf()));
  if (!entry.track) throw CVsSSException(E_POINTER);
  ThrowIfFailed(entry.track->GetTrackId(&entry.trackId));
  WORD channels = 0;
  ThrowIfFailed(entry.track->GetChannels(&channels));
  if (bits == 32) {
    entry.format.SetFloat32(rate, channels);
  } else {
    entry.format.SetPcm(rate, bits, channels);
  }
  tracks_.push_back(std::move(entry));
  return tracks_.back();
}

void CTrackSourcePin::SetDurationAndMixFormat(int64_t length, DWORD rate, WORD bits, const std::vector<WORD>& counted) {
  if (rate == 0) throw CVsSSException(E_UNEXPECTED);
  // Multiplying first keeps the part of a second: 66150 frames at 44100 Hz give 15,000,000 units
  // of 100 ns, where dividing first would give 10,000,000.
  const REFERENCE_TIME duration = length * UNITS / static_cast<int64_t>(rate);
  m_rtStart = 0;
  m_rtStop = duration;
  m_rtDuration = duration;
  WORD largest = 0;
  unsigned total = 0;
  for (WORD c : counted) {
    largest = std::max(largest, c);
    total += c;
  }
  // The widest track sets this count and the sum sets the mix format: tracks of 2 and 6 channels
  // give 6 here and 8 there. An empty list still counts as one channel.
  mixChannelCount_ = std::max<WORD>(largest, 1);
  if (bits == 32) {
    mixFormat_.SetFloat32(rate, static_cast<WORD>(total));
  } else {
    mixFormat_.SetPcm(rate, bits, static_cast<WORD>(total));
  }
}

void CTrackSourcePin::SetOutputFormat(bool useFloat, DWORD rate, WORD bits, WORD channels) {
  outputFormat_ = WaveFormat();
  if (useFloat) {
    if (channels <= 2) {
      outputFormat_.SetFloat32(rate, channels);
    } else {
      outputFormat_.SetExtensibleFloat(rate, 32, channels, 0, 0);
    }
  } else if (channels <= 2) {
    outputFormat_.SetPcm(rate, bits, channels);
  } else {
    outputFormat_.SetExtensiblePcm(rate, bits, channels, 0, 0);
  }
}

void CTrackSourcePin::ReleaseReaders() {
  for (TrackEntry& entry : tracks_) {
    if (!entry.started) continue;
    entry.reader.Reset();
    entry.started = false;
  }
}

BYTE* CTrackSourcePin::SilentSample(IMediaSample* sample, DWORD* capacity) {
  if (!sample) throw CVsSSException(E_POINTER);
  BYTE* data = nullptr;
  ThrowIfFailed(sample->GetPointer(&data));
  const LONG size = sample->GetSize();
  const DWORD block = outputFormat_.BlockAlign();
  if (block == 0 || size <= 0 || !data) throw CVsSSException(E_UNEXPECTED);
  *capacity = static_cast<DWORD>(size) / block;
  std::memset(data, SilenceByte(outputFormat_.BitsPerSample()), static_cast<size_t>(size));
  return data;
}

HRESULT CTrackSourcePin::MixAndStamp(IMediaSample* sample, BYTE* data, DWORD frames) {
  const DWORD block = outputFormat_.BlockAlign();
  ThrowIfFailed(mixingBuffer_->MixTracks(data, static_cast<LONG>(frames)));
  ThrowIfFailed(sample->SetActualDataLength(static_cast<LONG>(block * frames)));
  Stamp(sample, block * frames, outputFormat_.AvgBytesPerSec());
  return S_OK;
}

HRESULT CTrackSourcePin::OnThreadStartPlay() {
  startResult_ = GuardedResult([&] {
    StartPlay();
    return S_OK;
  });
  return startResult_;
}

HRESULT CTrackSourcePin::FillBuffer(IMediaSample* sample) {
  CAutoLock guard(&lock_);
  const HRESULT result = startResult_ < 0 ? startResult_ : GuardedResult([&] { return Fill(sample); });
  // Only S_FALSE lets the readers go here; the entries and their tracks stay listed, and a failure
  // leaves the readers in place.
  if (result == S_FALSE) ReleaseReaders();
  return result;
}
