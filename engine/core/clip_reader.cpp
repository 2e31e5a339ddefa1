/*
 * Presents a clip's segments as one run of bytes. CClipReader::Create asks the segments for their
 * readers and gives them to a SegmentCursor with their ranges and byte counts; Read and Seek then
 * work on the cursor, which passes from entry to entry in order of start. CStreamSampleReader,
 * CSilenceReader and CFrameReader stand behind the entries, for an instance's data, for silence
 * and for one repeated frame. The cursor also folds peak records into minima and maxima, from a
 * reader's summary where it offers one and by scanning its records otherwise.
 */
#include "engine/core/clip_reader.h"

#include <algorithm>
#include <cstring>

#include "common/format/audio_format.h"
#include "engine/core/clip.h"
#include "engine/core/clip_segment.h"
#include "engine/core/engine_guard.h"

using vs::com::ComPtr;

// Keeps entries_ sorted by start, because Read walks the vector in order. The optional interfaces
// are asked for before the reader is moved into the entry, and a negative byte count becomes 0,
// which the read loops pass over. The cursor goes back to the first entry, so add all segments
// before reading.
void SegmentCursor::Add(const SampleRange& range, ComPtr<ISampleReader> reader, int64_t totalBytes) {
  auto at = std::lower_bound(entries_.begin(), entries_.end(), range.start,
                             [](const Entry& e, int64_t start) { return e.range.start < start; });
  if (at != entries_.end() && at->range.start == range.start) return;
  ComPtr<IPeakSummaryReader> folder;
  ComPtr<IInPlaceReader> inPlace;
  if (reader) {
    reader->QueryInterface(IID_IPeakSummaryReader, folder.ReleaseAndGetVoidAddressOf());
    reader->QueryInterface(IID_IInPlaceReader, inPlace.ReleaseAndGetVoidAddressOf());
  }
  entries_.insert(at, Entry{range, std::move(reader), std::max<int64_t>(totalBytes, 0), 0, std::move(folder),
                            std::move(inPlace)});
  current_ = 0;
}

// Both ends of a range count and the first match wins, so a position on a border belongs to the
// earlier entry. With ranges 0..100 and 100..200 and 4-byte frames, Seek(100) picks the first
// entry with doneBytes 400 of 400; the next Read finds nothing left there and goes on to the
// second from its start.
HRESULT SegmentCursor::Seek(int64_t position, int64_t (*bytesBefore)(const Entry&, int64_t, DWORD), DWORD unit) {
  current_ = entries_.size();
  for (size_t i = 0; i < entries_.size(); ++i) {
    Entry& e = entries_[i];
    if (e.range.start <= position && position <= e.range.end) {
      current_ = i;
      e.doneBytes = std::clamp<int64_t>(bytesBefore(e, position, unit), 0, e.totalBytes);
      return e.reader->Seek(position - e.range.start);
    }
  }
  return S_OK;
}

// Resets both the byte count and the reader, since an earlier pass may have left them elsewhere.
// Running off the last entry is no error: the loops stop because no entry is current.
HRESULT SegmentCursor::NextEntry() {
  if (++current_ >= entries_.size()) return S_OK;
  entries_[current_].doneBytes = 0;
  return entries_[current_].reader->Seek(0);
}

// With entries of 100 and 60 bytes, a Read of 130 takes 100 from the first and 30 from the second,
// which stays current with 30 to go. On a failure `read` isn't written.
HRESULT SegmentCursor::Read(BYTE* buffer, DWORD count, BYTE fill, DWORD* read) {
  DWORD done = 0;
  while (current_ < entries_.size() && done < count) {
    Entry& e = entries_[current_];
    const int64_t remaining = e.totalBytes - e.doneBytes;
    if (remaining > 0) {
      const DWORD want = static_cast<DWORD>(std::min<int64_t>(count - done, remaining));
      DWORD got = 0;
      const HRESULT result = e.reader->Read(buffer + done, want, &got);
      if (result < 0) return result;
      // A segment whose data came up short still fills its own length, so the next keeps its place.
      if (got < want) std::memset(buffer + done + got, fill, want - got);
      // Counts the padding too, so the entry ends after exactly totalBytes whatever its reader
      // gave.
      e.doneBytes += want;
      done += want;
      if (e.doneBytes < e.totalBytes) break;
    }
    const HRESULT next = NextEntry();
    if (next < 0) return next;
  }
  if (read) *read = done;
  return S_OK;
}

// A request that would cross into the next entry is refused, since its bytes lie in two readers.
// An answer other than S_OK is passed on before doneBytes changes, so the caller can fall back to
// Read at the same place.
HRESULT SegmentCursor::ReadInPlace(DWORD count, const BYTE** bytes) {
  if (current_ >= entries_.size() || count == 0) return S_FALSE;
  Entry& e = entries_[current_];
  if (!e.inPlace || count > e.totalBytes - e.doneBytes) return S_FALSE;
  const HRESULT result = e.inPlace->ReadInPlace(count, bytes);
  if (result != S_OK) return result;
  e.doneBytes += count;
  // The held entry keeps its reader, and so the bytes, while the cursor moves to the next.
  if (e.doneBytes == e.totalBytes) return NextEntry();
  return S_OK;
}

// Asks each entry to fold by itself and scans the records of one that answers E_NOTIMPL. lo and hi
// are only widened, never reset, so the caller sets their starting values and can gather several
// calls into one result.
HRESULT SegmentCursor::FoldBlocks(int64_t blocks, DWORD channels, LONG* lo, LONG* hi, int64_t* done, int64_t* entries) {
  // A block is one pair of 32-bit values, minimum then maximum, per channel: 16 bytes for stereo.
  const int64_t unit = 8 * static_cast<int64_t>(channels);
  int64_t delivered = 0;
  *entries = 0;
  // Records missing from the data count as zero. One fold stands for however many are missing, as
  // repeating it changes nothing: a range of 5..9 becomes 0..9.
  auto foldZero = [&] {
    if (!lo) return;
    for (DWORD k = 0; k < channels; ++k) {
      lo[k] = std::min<LONG>(lo[k], 0);
      hi[k] = std::max<LONG>(hi[k], 0);
    }
  };
  while (current_ < entries_.size() && delivered < blocks && unit > 0) {
    Entry& e = entries_[current_];
    const int64_t remaining = (e.totalBytes - e.doneBytes) / unit;
    if (remaining > 0) {
      const int64_t want = std::min(blocks - delivered, remaining);
      int64_t fromData = 0, folded = 0;
      // The fallback reads from the reader's present place, so a folder must answer E_NOTIMPL
      // before it moves.
      HRESULT result = e.folder ? e.folder->FoldBlocks(want, channels, lo, hi, &fromData, &folded) : E_NOTIMPL;
      if (result == E_NOTIMPL) {
        // Read and scan, in pieces of a bounded size.
        fromData = 0;
        folded = 0;
        constexpr int64_t kPiece = 1 << 14;
        for (int64_t left = want; left > 0;) {
          const int64_t n = std::min(left, kPiece);
          scratch_.resize(static_cast<size_t>(n * unit));
          DWORD got = 0;
          // Read even when lo is null, because this is what moves the reader past the blocks.
          result = e.reader->Read(scratch_.data(), static_cast<DWORD>(n * unit), &got);
          if (result < 0) return result;
          // These zero records are scanned with the rest, so fromData can count the full piece and
          // foldZero isn't needed after a scan.
          if (got < n * unit) std::memset(scratch_.data() + got, 0, static_cast<size_t>(n * unit - got));
          if (lo) {
            for (int64_t b = 0; b < n; ++b) {
              for (DWORD k = 0; k < channels; ++k) {
                int32_t pair[2];
                std::memcpy(pair, &scratch_[static_cast<size_t>(b * unit + 8 * k)], 8);
                lo[k] = std::min<LONG>(lo[k], pair[0]);
                hi[k] = std::max<LONG>(hi[k], pair[1]);
              }
            }
          }
          folded += n;
          fromData += n;
          left -= n;
        }
      } else if (result < 0) {
        return result;
      }
      if (fromData < want) foldZero();
      *entries += folded;
      e.doneBytes += want * unit;
      delivered += want;
      if (e.doneBytes < e.totalBytes) break;
    }
    const HRESULT next = NextEntry();
    if (next < 0) return next;
  }
  *done = delivered;
  return S_OK;
}

// ---- clip reader ----

namespace {

int64_t FrameBytesBefore(const SegmentCursor::Entry& e, int64_t position, DWORD unit) {
  return (position - e.range.start) * static_cast<int64_t>(unit);
}

}  // namespace

// Lines up one entry per segment. The byte counts come from the clip's format, so 1000 frames of
// 16-bit stereo make 4000 bytes. A segment that fails to give its reader or length fails the whole
// call, and `out` stays null.
HRESULT CClipReader::Create(IClip* clip, LONG readOption, ISampleReader** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  return EngineGuard([&]() -> HRESULT {
    auto* reader = new (std::nothrow) CClipReader();
    if (!reader) return E_OUTOFMEMORY;
    // Owns the new object from here, so the early returns below release it; Detach hands it over
    // on success.
    ComPtr<ISampleReader> hold(static_cast<ISampleReader*>(reader));
    reader->clip_ = clip;
    HRESULT result = clip->GetFormat(&reader->format_);
    if (result < 0) return result;
    const DWORD unit = FrameBytes(reader->format_);
    std::vector<std::pair<int64_t, ComPtr<IClipSegment>>> list;
    result = SegmentsOf(clip, &list);
    if (result < 0) return result;
    for (const auto& [key, segment] : list) {
      ComPtr<ISampleReader> part;
      result = segment->CreateReader(part.ReleaseAndGetAddressOf(), readOption);
      if (result < 0) return result;
      int64_t length = 0;
      result = segment->GetLength(&length);
      if (result < 0) return result;
      reader->cursor_.Add(SampleRange{key, key + length}, part, length * static_cast<int64_t>(unit));
    }
    *out = hold.Detach();
    return S_OK;
  });
}

STDMETHODIMP CClipReader::NonDelegatingQueryInterface(REFIID riid, void** object) {
  if (!object) return E_POINTER;
  if (riid == IID_ISampleReader) return ReturnInterface(static_cast<ISampleReader*>(this), object);
  return CUnknownBase::NonDelegatingQueryInterface(riid, object);
}

// Short segments are filled with silence in the clip's own width, as a zero byte in 8-bit data is
// the lowest sample value, not silence.
STDMETHODIMP CClipReader::Read(void* buffer, DWORD count, DWORD* read) {
  if (!buffer && count) return E_POINTER;
  return cursor_.Read(static_cast<BYTE*>(buffer), count, SilenceByte(format_.bitsPerSample), read);
}

STDMETHODIMP CClipReader::Seek(int64_t position) { return cursor_.Seek(position, FrameBytesBefore, FrameBytes(format_)); }

// ---- stream reader ----

HRESULT CStreamSampleReader::Create(CClipSegment* segment, IStreamInstance* instance, LONG readOption, DWORD peakBlock,
                                    ISampleReader** out, bool forPeaks) {
  *out = nullptr;
  return EngineGuard([&]() -> HRESULT {
    auto* reader = new (std::nothrow) CStreamSampleReader();
    if (!reader) return E_OUTOFMEMORY;
    ComPtr<ISampleReader> hold(static_cast<ISampleReader*>(reader));
    reader->instanceFormat_ = InstanceFormat(instance);
    reader->segmentFormat_ = segment->Format();
    reader->peakBlock_ = peakBlock;
    reader->instance_ = instance;
    const AudioFormat source(reader->instanceFormat_.sampleRate, reader->instanceFormat_.bitsPerSample,
                             reader->instanceFormat_.channels);
    const int64_t offset = segment->SourceOffset();
    const int64_t length = segment->Length();
    ReaderKey key{segment->OwnerReaderId(), 0, 0};
    HRESULT result;
    if (peakBlock == 0) {
      key.start = source.SamplesToBytes(offset);
      key.length = source.SamplesToBytes(length);
      result = forPeaks ? instance->GetPeakReader(0, &key, reader->reader_.ReleaseAndGetAddressOf())
                        : instance->GetReader(&key, reader->reader_.ReleaseAndGetAddressOf(), static_cast<DWORD>(readOption));
    } else {
      // Peak records cover 1024 frames each, so the range is widened to block borders. Stereo with
      // offset 1500 and length 3000 gives s = 1024 and e = 5120: the key starts at byte 16 and
      // spans 64 bytes, four blocks of 16. An end already on a border takes in one more block.
      const int64_t c = reader->instanceFormat_.channels;
      const int64_t s = offset - offset % 1024;
      const int64_t e = (offset + length) - (offset + length) % 1024 + 1024;
      key.start = c * 8 * s / 1024;
      key.length = c * 8 * (e > s ? e - s : s - e) / 1024;
      result = instance->GetPeakReader(peakBlock, &key, reader->reader_.ReleaseAndGetAddressOf());
    }
    if (result < 0) return result;
    reader->keyStart_ = key.start;
    reader->keyLength_ = key.length;
    result = reader->reader_->Open();
    if (result < 0) return result;
    // Set only once Open has succeeded, so the destructor doesn't close a reader that was never
    // opened.
    reader->open_ = true;
    reader->reader_->QueryInterface(IID_IInPlaceReader, reader->inPlace_.ReleaseAndGetVoidAddressOf());
    result = reader->reader_->Seek(0);
    if (result < 0) return result;
    if (MasksSet(segment->OutputMask(), segment->SourceMask()) && segment->ChannelMap()) {
      const auto& entries = segment->ChannelMap()->Entries();
      result = CreatePcmConverter(reader->converter_.ReleaseAndGetAddressOf(),
                                  peakBlock == 0 ? reader->segmentFormat_.bitsPerSample : 0,
                                  reader->instanceFormat_.channels, reader->segmentFormat_.channels);
      if (result < 0) return result;
      std::vector<LONG> map(entries);
      // A map shorter than the segment's channels is filled with -1, the entry of an unrouted
      // channel: {0, 1} for six channels becomes {0, 1, -1, -1, -1, -1}.
      map.resize(reader->segmentFormat_.channels, -1);
      result = reader->converter_->SetChannelMap(map.data());
      if (result < 0) return result;
    }
    *out = hold.Detach();
    return S_OK;
  });
}

CStreamSampleReader::~CStreamSampleReader() {
  if (open_) reader_->Close();
}

// The summary and in-place interfaces are offered even by a reader that can't serve them, as that
// depends on its block size and converter; FoldBlocks then answers E_NOTIMPL and ReadInPlace
// S_FALSE.
STDMETHODIMP CStreamSampleReader::NonDelegatingQueryInterface(REFIID riid, void** object) {
  if (!object) return E_POINTER;
  if (riid == IID_ISampleReader) return ReturnInterface(static_cast<ISampleReader*>(this), object);
  if (riid == IID_IPeakSummaryReader) return ReturnInterface(static_cast<IPeakSummaryReader*>(this), object);
  if (riid == IID_IInPlaceReader) return ReturnInterface(static_cast<IInPlaceReader*>(this), object);
  return CUnknownBase::NonDelegatingQueryInterface(riid, object);
}

// Without a converter the instance's bytes go straight to the caller. With one, `count` becomes
// whole units: for a 16-bit mono instance in a stereo segment, 4096 bytes are 1024 frames of 4, so
// 2048 source bytes are read and `read` gets 4096. place_ counts source bytes in both cases.
STDMETHODIMP CStreamSampleReader::Read(void* buffer, DWORD count, DWORD* read) {
  return EngineGuard([&]() -> HRESULT {
    DWORD got = 0;
    // Catches up with folds that moved only place_. The flag is cleared after the seek succeeds,
    // so a failed one is tried again by the next call.
    if (seekPending_) {
      const HRESULT result = reader_->Seek(place_);
      if (result < 0) return result;
      seekPending_ = false;
    }
    if (!converter_) {
      const HRESULT result = reader_->Read(buffer, count, &got);
      if (result < 0) return result;
      place_ += got;
      if (read) *read = std::min(got, count);
      return S_OK;
    }
    // Whole frames (or peak records) of the target, read as the same number of source units.
    const DWORD targetUnit = peakBlock_ ? 8u * segmentFormat_.channels : FrameBytes(segmentFormat_);
    const DWORD sourceUnit = peakBlock_ ? 8u * instanceFormat_.channels : FrameBytes(instanceFormat_);
    const DWORD units = targetUnit ? count / targetUnit : 0;
    scratch_.resize(static_cast<size_t>(units) * sourceUnit);
    HRESULT result = reader_->Read(scratch_.data(), units * sourceUnit, &got);
    if (result < 0) return result;
    place_ += got;
    const DWORD whole = got / sourceUnit;
    result = converter_->Convert(scratch_.data(), buffer, whole * sourceUnit);
    if (result < 0) return result;
    if (read) *read = whole * targetUnit;
    return S_OK;
  });
}

STDMETHODIMP CStreamSampleReader::ReadInPlace(DWORD count, const BYTE** bytes) {
  if (!bytes) return E_POINTER;
  if (converter_ || !inPlace_) return S_FALSE;
  if (seekPending_) {
    const HRESULT result = reader_->Seek(place_);
    if (result < 0) return result;
    seekPending_ = false;
  }
  const HRESULT result = inPlace_->ReadInPlace(count, bytes);
  if (result == S_OK) place_ += count;
  return result;
}

// The position is in frames from the segment's start. For peak records it is rounded down to its
// block: 2500 in stereo is block 2, byte 32. On failure the old place and any pending seek stay as
// they were.
STDMETHODIMP CStreamSampleReader::Seek(int64_t position) {
  const int64_t bytes = peakBlock_ == 0 ? position * static_cast<int64_t>(FrameBytes(instanceFormat_))
                                        : (position - position % 1024) / 1024 * instanceFormat_.channels * 8;
  const HRESULT result = reader_->Seek(bytes);
  if (result >= 0) {
    place_ = bytes;
    seekPending_ = false;
  }
  return result;
}

// The refusals come before place_ moves, so the caller can still read from the same place. With
// 16-byte blocks, a key of 64 bytes at 16, place_ at 32 and a summary that reaches byte 80, a
// request for five blocks finds 32 bytes left: fromData is 2, the fold starts at block 3 of the
// file, and the caller counts the other three as zero.
HRESULT CStreamSampleReader::FoldBlocks(int64_t blocks, DWORD channels, LONG* lo, LONG* hi, int64_t* fromData,
                                        int64_t* entries) {
  *fromData = *entries = 0;
  if (peakBlock_ == 0 || converter_ || channels == 0 || channels != instanceFormat_.channels ||
      channels != segmentFormat_.channels) {
    return E_NOTIMPL;
  }
  // Taken once per reader: a reader lives for one picture, so a file that grows is seen by the next.
  if (!summaryTried_) {
    // Set before the attempt, so an instance without a summary is asked only once.
    summaryTried_ = true;
    ComPtr<IPeakSummarySource> source;
    if (instance_->QueryInterface(IID_IPeakSummarySource, source.ReleaseAndGetVoidAddressOf()) >= 0) {
      source->GetPeakSummary(&summary_);
    }
  }
  const PeakSummary* summary = summary_.get();
  if (!summary || summary->Channels() != channels) return E_NOTIMPL;
  const int64_t unit = 8 * static_cast<int64_t>(channels);
  // A Read stops at the end of the reader's range and at the end of the file.
  const int64_t end = std::min(keyStart_ + keyLength_, summary->Bytes());
  const int64_t left = std::max<int64_t>(end - (keyStart_ + place_), 0);
  const int64_t bytes = std::min(blocks * unit, left);
  *fromData = (bytes + unit - 1) / unit;
  if (lo && *fromData > 0) *entries = summary->Fold((keyStart_ + place_) / unit, *fromData, lo, hi);
  // fromData was rounded up, so a partial record at the end counts as data; the place moves by the
  // real bytes only.
  place_ += bytes;
  seekPending_ = true;
  return S_OK;
}

// ---- silence and frame readers ----

STDMETHODIMP CSilenceReader::NonDelegatingQueryInterface(REFIID riid, void** object) {
  if (!object) return E_POINTER;
  if (riid == IID_ISampleReader) return ReturnInterface(static_cast<ISampleReader*>(this), object);
  if (riid == IID_IPeakSummaryReader) return ReturnInterface(static_cast<IPeakSummaryReader*>(this), object);
  return CUnknownBase::NonDelegatingQueryInterface(riid, object);
}

STDMETHODIMP CSilenceReader::Read(void* buffer, DWORD count, DWORD* read) {
  DWORD bytes = 0;
  if (position_ < length_) {
    if (peakBlock_ == 0) {
      const DWORD unit = FrameBytes(format_);
      const int64_t frames = std::min<int64_t>(length_ - position_, unit ? count / unit : 0);
      position_ += frames;
      bytes = static_cast<DWORD>(frames * unit);
      std::memset(buffer, SilenceByte(format_.bitsPerSample), bytes);
    } else {
      // Peak records of silence are zero on every scale, 8-bit data included.
      const DWORD c = format_.channels;
      // The peak length is rounded to the nearest block: 1500 frames count as 1024, 1600 as 2048.
      const int64_t rounded = (length_ % 1024 < 512) ? length_ - length_ % 1024 : length_ - length_ % 1024 + 1024;
      const int64_t wanted = c ? static_cast<int64_t>(count / 8 / c) * 1024 : 0;
      // The position can lie between the rounded length and the real one, as 1200 does for 1500
      // frames; the negative difference then gives nothing.
      const int64_t frames = std::max<int64_t>(std::min(rounded - position_, wanted), 0);
      position_ += frames;
      // One record per channel and block, a partial block counting as a whole: 2048 stereo frames
      // are 4 records, 32 bytes.
      const int64_t records = (frames / 1024) * c + (frames % 1024 ? c : 0);
      bytes = static_cast<DWORD>(std::min<int64_t>(records * 8, count));
      std::memset(buffer, 0, bytes);
    }
  }
  if (read) *read = bytes;
  return S_OK;
}

STDMETHODIMP CSilenceReader::Seek(int64_t position) {
  position_ = position;
  return S_OK;
}

STDMETHODIMP CFrameReader::NonDelegatingQueryInterface(REFIID riid, void** object) {
  if (!object) return E_POINTER;
  if (riid == IID_ISampleReader) return ReturnInterface(static_cast<ISampleReader*>(this), object);
  if (riid == IID_IPeakSummaryReader) return ReturnInterface(static_cast<IPeakSummaryReader*>(this), object);
  return CUnknownBase::NonDelegatingQueryInterface(riid, object);
}

// Repeats the held frame for as many whole frames as `count` and the length allow: 10 bytes at 4
// bytes a frame give two. The test of unit keeps an empty frame from causing a division by zero.
STDMETHODIMP CFrameReader::Read(void* buffer, DWORD count, DWORD* read) {
  DWORD bytes = 0;
  const DWORD unit = static_cast<DWORD>(frame_.size());
  if (position_ < length_ && unit) {
    if (peakBlock_ == 0) {
      const int64_t frames = std::min<int64_t>(length_ - position_, count / unit);
      auto* out = static_cast<BYTE*>(buffer);
      for (int64_t f = 0; f < frames; ++f) std::memcpy(out + f * unit, frame_.data(), unit);
      position_ += frames;
      bytes = static_cast<DWORD>(frames * unit);
    } else {
      // No peak records are made; the position jumps to the end and 0 bytes are reported, which a
      // cursor turns into padding.
      position_ = length_;
    }
  }
  if (read) *read = bytes;
  return S_OK;
}

STDMETHODIMP CFrameReader::Seek(int64_t position) {
  position_ = position;
  return S_OK;
}
