/*
 * Carries one track's samples through a ring pipe, in one direction for playback and in the other
 * for recording. On playback, ReadOneBlock reads PCM from the track's source, converts it to
 * floats and writes them to the pipe, and MixInto takes whole frames out and mixes them into the
 * caller's bus. On recording, Take puts captured bytes into the pipe, converting them when the
 * song's bit depth differs, and WriteBlock moves them on to the data stream. OpenPlayer or
 * OpenRecorder has to succeed first, since they create the pipe and size the buffers.
 */
#include "engine/devices/track_io.h"

#include <algorithm>
#include <cstring>

#include "common/stream/stream_exception.h"
#include "engine/core/engine_guard.h"

void SilenceFiller::Fill(void* buffer, size_t bytes) const {
  if (buffer && bytes) std::memset(buffer, value, bytes);
}

STDMETHODIMP CTrackIoBase::NonDelegatingQueryInterface(REFIID riid, void** object) {
  if (!object) return E_POINTER;
  if (riid == IID_ITrackIo) return ReturnInterface(static_cast<ITrackIo*>(this), object);
  return CUnknownBase::NonDelegatingQueryInterface(riid, object);
}

DWORD DurationBytes(const StreamPosition& duration, const WaveFormat& format) {
  StreamFormat record;
  record.size = format.GetSize();
  record.format = const_cast<WaveFormat*>(&format);
  StreamPosition bytes{kUnitBytes, 0};
  const HRESULT result = ConvertStreamPosition(&bytes, &duration, &record);
  if (result < 0) throw CVsSSException(result);
  // Callers cast the result to LONG for the pipe's size, so a duration above 0x7FFFFFFF bytes is
  // refused rather than wrapped to a negative one.
  if (bytes.value < 0 || bytes.value > 0x7FFFFFFF) throw CVsSSException(E_INVALIDARG);
  // Whole frames only, so a block never splits a frame.
  const DWORD align = format.BlockAlign() ? format.BlockAlign() : 1;
  return static_cast<DWORD>(bytes.value) / align * align;
}

// ---- Player ----

CTrackPlayer::~CTrackPlayer() {
  // The pipe belongs to the base class and outlives this destructor body, so threads waiting on it
  // are stopped before the other members go.
  if (pipe_) pipe_->Abort(RingPipe::kStopDestroying);
}

// 0x80000000 stands for "no restriction" and can't simply be ANDed: with 0x3 it would give 0, no
// channels. So a mask counts when it differs from that value: insert 0x3 and output 0x1 give 0x1,
// and insert unrestricted with output 0x1 also gives 0x1. Both start unrestricted, so a getter
// that writes nothing restricts nothing.
LONG CTrackPlayer::ComputeMask() {
  LONG insert = static_cast<LONG>(0x80000000u), output = static_cast<LONG>(0x80000000u);
  track_->GetInsertChannelMask(&insert);
  track_->GetOutputMask(&output);
  const LONG all = static_cast<LONG>(0x80000000u);
  if (insert != all && output != all) return insert & output;
  if (insert != all) return insert;
  return output;
}

STDMETHODIMP CTrackPlayer::OpenPlayer(IUnknown* track, const StreamFormat* format, WORD outputChannels,
                                      const StreamPosition* block, const StreamPosition* readAhead) {
  return EngineGuard([&]() -> HRESULT {
    if (!track || !format || !format->Wave() || !block || !readAhead) return E_POINTER;
    const WaveFormat& wave = *format->Wave();
    trackChannels_ = wave.Channels();
    const DWORD rate = wave.SamplesPerSec();
    const WORD bits = wave.BitsPerSample();
    outputChannels_ = outputChannels;
    ThrowIfFailed(track->QueryInterface(IID_ITrack, track_.ReleaseAndGetVoidAddressOf()));
    ThrowIfFailed(track->QueryInterface(IID_ITrackMixSource, mixSource_.ReleaseAndGetVoidAddressOf()));
    ThrowIfFailed(track_->GetSampleSource(source_.ReleaseAndGetAddressOf(), kPlaybackSourceKind));
    ThrowIfFailed(source_->Rewind());
    ThrowIfFailed(source_->QueryInterface(IID_IPositionControl, sourcePosition_.ReleaseAndGetVoidAddressOf()));
    ThrowIfFailed(source_->GetLoopRange(&range_.start, &range_.end));
    int64_t position = 0;
    ThrowIfFailed(sourcePosition_->GetPosition(&position));
    // Counted in frames from the start of the loop range. The source was rewound above, so this is
    // where the first block will be read.
    positionOffset_ = position - range_.start;
    silence_ = SilenceFiller::For(bits);
    ThrowIfFailed(CreatePcmToFloat(converter_.ReleaseAndGetAddressOf(), bits, trackChannels_));
    // The block is kept in two forms of the same duration. For 100 ms of 44100 Hz 16-bit stereo
    // this buffer is 17640 bytes, and the float buffers below are 35280 bytes, or 8820 floats.
    trackBlock_.assign(DurationBytes(*block, wave), silence_.value);
    WaveFormat floats;
    floats.SetFloat32(rate, trackChannels_);
    floatBlockAlign_ = floats.BlockAlign();
    const DWORD floatBytes = DurationBytes(*block, floats);
    floatBlock_.assign(floatBytes / 4, 0.0f);
    mixBlock_.assign(floatBytes / 4, 0.0f);
    pipe_ = std::make_unique<RingPipe>(static_cast<LONG>(DurationBytes(*readAhead, floats)));
    ThrowIfFailed(CreateMixKernel(kernel_.ReleaseAndGetAddressOf(), trackChannels_, outputChannels_));
    // The same frame count that mixBlock_ holds. MixInto caps its read at mixBlock_, so the kernel
    // is not given more frames than announced here.
    kernel_->SetMaxFrames(floatBytes / floatBlockAlign_);
    kernel_->SetSampleRate(rate);
    kernel_->ResetFilter();
    mask_ = ComputeMask();
    kernel_->SetChannelMask(mask_);
    ended_ = 0;
    return S_OK;
  });
}

// Failures are thrown, and ReadAhead and FillAhead let them pass to their caller. ReadAhead comes
// here without asking HasRoom, so its write may wait until MixInto has taken data out.
HRESULT CTrackPlayer::ReadOneBlock() {
  if (!pipe_ || !source_) throw CVsSSException(E_PENDING);
  if (pipe_->IsEnded()) return S_OK;
  silence_.Fill(trackBlock_.data(), trackBlock_.size());
  bytesRead_ = 0;
  const HRESULT result = source_->Read(trackBlock_.data(), static_cast<DWORD>(trackBlock_.size()), &bytesRead_);
  if (result < 0) throw CVsSSException(result);
  // Convert trusts this count for both buffers, so a source reporting more than it was asked for
  // must not push it past their ends.
  bytesRead_ = std::min<DWORD>(bytesRead_, static_cast<DWORD>(trackBlock_.size()));
  converter_->Convert(trackBlock_.data(), floatBlock_.data(), bytesRead_);
  pipe_->Write(floatBlock_.data(), converter_->GetOutputSize(bytesRead_));
  // A short read is what marks the end of the track: 5000 bytes out of 17640 ends it, and so does
  // a read of 0.
  if (bytesRead_ < trackBlock_.size()) {
    // Before the pipe says so: once the pipe drains the renderer reports the end, and a caller
    // that then asks whether every track reached its end must hear yes.
    ended_ = 1;
    pipe_->SetEndOfData(1);
  }
  return result;
}

STDMETHODIMP CTrackPlayer::ReadAhead() { return ReadOneBlock(); }

// Reads blocks until the pipe can't take another whole one or the track ends. HasRoom is asked
// before each read, so the write has space for the full block. The result is that of the last
// read, or S_OK when nothing was read.
STDMETHODIMP CTrackPlayer::FillAhead() {
  if (!pipe_) throw CVsSSException(E_PENDING);
  HRESULT result = S_OK;
  if (pipe_->IsEnded()) return result;
  while (HasRoom() && !ReachedEnd()) result = ReadOneBlock();
  return result;
}

STDMETHODIMP CTrackPlayer::Restart() {
  if (!pipe_ || !track_) return E_PENDING;
  // A track read to its end reads again from the new place too: a seek after the end plays.
  pipe_->Resize(-1);
  ended_ = 0;
  // The range is fetched again because SetPlayRange changes it in the source alone; the copy here
  // goes stale until this call.
  HRESULT result = source_->GetLoopRange(&range_.start, &range_.end);
  int64_t position = 0;
  if (result >= 0) result = sourcePosition_->GetPosition(&position);
  positionOffset_ = position - range_.start;
  kernel_->ResetFilter();
  mask_ = ComputeMask();
  kernel_->SetChannelMask(mask_);
  return result;
}

STDMETHODIMP CTrackPlayer::MixInto(float* bus, DWORD busBytes, DWORD* largest) {
  if (!pipe_ || !track_) throw CVsSSException(E_PENDING);
  float levels[6] = {};
  // Both sides are 32-bit floats, so bytes scale by the channel ratio: a stereo bus of 35280 bytes
  // needs 17640 from a mono track. The product is made in 64 bits so it can't overflow.
  DWORD toTake = static_cast<DWORD>(static_cast<uint64_t>(trackChannels_) * busBytes / outputChannels_);
  toTake = std::min<DWORD>(toTake, static_cast<DWORD>(mixBlock_.size() * 4));
  toTake -= toTake % floatBlockAlign_;
  // Worked out anew for each block, so a change of inserts or outputs is heard without reopening
  // the player.
  mask_ = ComputeMask();
  kernel_->SetChannelMask(mask_);
  // Asked before the read moves the offset, so the values belong to the block's first frame. When
  // the automated values can't be had, the plain ones for the same position are used.
  if (mixSource_->GetMixParamsAuto(range_.start + positionOffset_, &params_) < 0) {
    mixSource_->GetMixParams(range_.start + positionOffset_, &params_, 1);
  }
  // An excluded track is silenced but still read from the pipe below, which keeps its position in
  // step with the other tracks.
  if (track_->IsExcluded()) params_.level = 0.0f;
  bytesTaken_ = pipe_->Read(mixBlock_.data(), toTake);
  bytesTaken_ -= bytesTaken_ % floatBlockAlign_;
  positionOffset_ += bytesTaken_ / floatBlockAlign_;
  // Wraps the position at the loop's end. With a range of 1000 to 5000, an offset of 3900 plus 441
  // frames gives 4341, which lies past the end and becomes 341. Landing exactly on the end does
  // not wrap yet.
  if (range_.Length() > 0 && range_.start + positionOffset_ > range_.end) positionOffset_ -= range_.Length();
  const DWORD produced = static_cast<DWORD>(static_cast<uint64_t>(outputChannels_) * bytesTaken_ / trackChannels_);
  LONG cutoff = 0;
  const HRESULT result = track_->GetLfeCutoff(&cutoff);
  if (result < 0) throw CVsSSException(result);
  if (params_.level > 0.0f && bytesTaken_ > 0) {
    kernel_->Mix(mixBlock_.data(), bus, bytesTaken_, &params_, static_cast<DWORD>(cutoff), track_->GetLfeFilter(),
                 levels);
  }
  // When nothing was mixed the levels are still 0, so the track's meter falls instead of holding
  // its last value.
  for (float& level : levels) level = std::min(level, 1.0f);
  track_->UpdatePeakLevels(levels, 0);
  // Raised but not lowered, so a caller passing the same variable to several players ends with the
  // longest output. A silent track counts too.
  if (largest && produced > *largest) *largest = produced;
  return S_OK;
}

STDMETHODIMP_(LONG) CTrackPlayer::FramesBuffered() {
  return pipe_ && floatBlockAlign_ ? pipe_->GetUsed() / floatBlockAlign_ : 0;
}

STDMETHODIMP_(LONG) CTrackPlayer::HasRoom() {
  if (!pipe_ || !converter_) return 0;
  // Strictly less: with 35280 bytes needed, 35280 free is not enough.
  return converter_->GetOutputSize(static_cast<DWORD>(trackBlock_.size())) < static_cast<DWORD>(pipe_->GetFree()) ? 1
                                                                                                                   : 0;
}

STDMETHODIMP CTrackPlayer::SetPlayRange(const int64_t* start, const int64_t* end) {
  if (!source_) return E_PENDING;
  return source_->SetLoopRange(start, end);
}

// ---- Recorder ----

CTrackRecorder::~CTrackRecorder() {
  if (pipe_) pipe_->Abort(RingPipe::kStopDestroying);
}

STDMETHODIMP CTrackRecorder::OpenRecorder(IUnknown* track, const StreamFormat* source, WORD songBits,
                                          const StreamPosition* block, LONG blockCount) {
  return EngineGuard([&]() -> HRESULT {
    if (!track || !source || !source->Wave() || !block) return E_POINTER;
    ThrowIfFailed(track->QueryInterface(IID_ITrack, track_.ReleaseAndGetVoidAddressOf()));
    source_.Assign(*source->Wave());
    const DWORD rate = source_.SamplesPerSec();
    const WORD channels = source_.Channels();
    const WORD bits = source_.BitsPerSample();
    // With equal depths the captured bytes are stored as they are, and converter_ stays null,
    // which is how Take knows to skip conversion. Otherwise pipe and data stream both hold 32-bit
    // floats, for example when a 24-bit song is captured in 16 bits.
    if (songBits == bits) {
      target_.Assign(source_);
    } else {
      target_.SetFloat32(rate, channels);
      ThrowIfFailed(CreatePcmToFloat(converter_.ReleaseAndGetAddressOf(), bits, channels));
      conversion_.assign(DurationBytes(*block, target_) / 4, 0.0f);
    }
    ThrowIfFailed(CreateStreamObject(IID_IDataStream, data_.ReleaseAndGetVoidAddressOf()));
    ThrowIfFailed(data_->Create(&target_, 1024));
    silence_ = SilenceFiller::For(bits);
    block_.assign(DurationBytes(*block, target_), silence_.value);
    // Twice blockCount blocks, so WriteBlock can fall behind for a while before Take has to wait.
    // A count of 0 or less is treated as 1.
    pipe_ = std::make_unique<RingPipe>(static_cast<LONG>(block_.size() * std::max<LONG>(blockCount, 1) * 2));
    StreamFormat record;
    record.size = source_.GetSize();
    record.format = &source_;
    StreamPosition frames{kUnitFrames, 0};
    return ConvertStreamPosition(&frames, block, &record);
  });
}

STDMETHODIMP CTrackRecorder::Take(const void* data, DWORD bytes, DWORD* taken) {
  DWORD accepted = 0;
  if (pipe_ && data && bytes) {
    if (!converter_) {
      accepted = pipe_->Write(data, bytes);
    } else {
      // In pieces of one conversion block: the whole take is stored, never cut to one block.
      const DWORD align = source_.BlockAlign() ? source_.BlockAlign() : 1;
      const auto* from = static_cast<const BYTE*>(data);
      const DWORD sampleBytes = std::max<DWORD>(1, align / std::max<WORD>(1, source_.Channels()));
      // As many source bytes as conversion_ has room for once converted, in whole frames: 8820
      // floats of 16-bit stereo make 17640 bytes. At least one frame, so the loop moves forward.
      const DWORD piece = std::max<DWORD>(align, static_cast<DWORD>(conversion_.size()) * sampleBytes / align * align);
      while (accepted < bytes) {
        const DWORD n = std::min(piece, bytes - accepted);
        converter_->Convert(from + accepted, conversion_.data(), n);
        const DWORD size = converter_->GetOutputSize(n);
        const DWORD written = pipe_->Write(conversion_.data(), size);
        if (written < size) {
          // The pipe counts float bytes but the caller counts source bytes, so a short write is
          // scaled back: 8820 of 35280 written, for a piece of 17640, means 4410 accepted.
          accepted += static_cast<DWORD>(static_cast<uint64_t>(n) * written / (size ? size : 1));
          break;
        }
        accepted += n;
      }
    }
  }
  if (taken) *taken = accepted;
  return S_OK;
}

STDMETHODIMP_(void) CTrackRecorder::Finish(LONG flag) {
  finished_ = flag != 0;
  if (pipe_) pipe_->SetEndOfData(flag);
}

STDMETHODIMP CTrackRecorder::WriteBlock() {
  if (!pipe_) return S_OK;
  return EngineGuard([&]() -> HRESULT {
    // Held over both the read and the write, so blocks from two threads reach the stream in the
    // order they left the pipe.
    std::lock_guard<std::mutex> guard(writeLock_);
    silence_.Fill(block_.data(), block_.size());
    bytesRead_ = pipe_->Read(block_.data(), static_cast<DWORD>(block_.size()));
    if (bytesRead_ == 0) return S_OK;
    DWORD written = 0;
    // Writes what was read, not the whole block, so the last short block adds no padding to the
    // take.
    const HRESULT result = data_->Write(block_.data(), bytesRead_, &written);
    if (result < 0) throw CVsSSException(result);
    return result;
  });
}

STDMETHODIMP_(LONG) CTrackRecorder::Idle() { return pipe_ ? pipe_->IsEnded() : 1; }

STDMETHODIMP CTrackRecorder::GetDataStream(IDataStream** out) {
  if (!out) return E_POINTER;
  *out = data_.Get();
  if (*out) (*out)->AddRef();
  return *out ? S_OK : S_FALSE;
}

STDMETHODIMP CTrackRecorder::GetFormat(DWORD* rate, WORD* bits, WORD* channels) {
  // Describes the stored form, not the captured one: a converted take reports 32 bits.
  if (rate) *rate = target_.SamplesPerSec();
  if (bits) *bits = target_.BitsPerSample();
  if (channels) *channels = target_.Channels();
  return S_OK;
}

STDMETHODIMP CTrackRecorder::GetTrackId(LONG* id) {
  // Without a track the id is left as it was, so callers set a default first.
  if (id && track_) track_->GetTrackId(id);
  return S_OK;
}
