/*
 * Implements the three kinds of clip segment: a range of a stream instance's data, a length of
 * silence, and a single frame held in memory. They share the base's offset, length, format and
 * masks, and each makes the readers that a clip reader strings together. Stream and sample
 * segments also keep a channel map, which SetChannelMasks and Load derive from the masks; while
 * the masks are set, playing or looking up a sample goes through the map, because the data stays
 * in its source layout. Save writes a segment's record as a data chunk, and Load checks the record
 * before it changes the segment.
 */
#include "engine/core/clip_segment.h"

#include <algorithm>
#include <cstring>
#include <limits>

#include "common/chunk/chunk_file.h"
#include "common/format/audio_format.h"
#include "common/stream/stream_id.h"
#include "engine/core/clip_records.h"
#include "engine/core/clip_reader.h"
#include "engine/core/engine_guard.h"
#include "engine/core/stream_instance_mgr.h"

using vs::com::ComPtr;

namespace {

// Shifts an unsigned copy, as a mask with bit 31 set is negative as a LONG. The index wraps at 32,
// so channel 33 tests bit 1.
bool BitSet(LONG mask, DWORD index) { return (static_cast<DWORD>(mask) >> (index % 32)) & 1u; }

// A routed sample segment (a clip of fewer channels inserted into a wider track) holds its source
// channels at the start of its frame; the map places each in the channel it plays, the rest silent.
std::vector<BYTE> RoutedFrame(const std::vector<BYTE>& held, const ClipFormat& format, const SegmentChannelMap& map) {
  const DWORD width = BytesPerSample(format.bitsPerSample);
  // Starts out silent, so channels the map leaves out need no further work. For 16-bit stereo with
  // the map {-1, 0}, bytes 0 and 1 of the held frame land at 2 and 3 and the first channel stays
  // silent.
  std::vector<BYTE> frame(FrameBytes(format), SilenceByte(format.bitsPerSample));
  const std::vector<LONG>& entries = map.Entries();
  for (DWORD i = 0; i < format.channels && i < entries.size(); ++i) {
    const LONG from = entries[i];
    // Skips an entry that is unrouted (-1), names a channel the source lacks, or points past the
    // bytes held; the copy would otherwise start outside the source's samples.
    if (from < 0 || static_cast<DWORD>(from) >= map.SourceCount() || (static_cast<size_t>(from) + 1) * width > held.size()) continue;
    std::memcpy(frame.data() + static_cast<size_t>(i) * width, held.data() + static_cast<size_t>(from) * width, width);
  }
  return frame;
}

}  // namespace

// Only a changed output count rebuilds the map, each channel then fed by the source channel of its
// own number. A new source count alone keeps the routes, so SetSource can exchange the instance
// without losing them.
void SegmentChannelMap::SetChannels(DWORD outputCount, DWORD sourceCount) {
  if (outputCount != outputCount_) {
    entries_.assign(outputCount, 0);
    for (DWORD i = 0; i < outputCount; ++i) entries_[i] = static_cast<LONG>(i);
  }
  outputCount_ = outputCount;
  sourceCount_ = sourceCount;
}

// Hands the chosen source channels, in order, to the chosen output channels. With two outputs, one
// source, the map {0, 1}, output mask 2 and source mask 1, channel 0 gets -1 and channel 1 gets
// entry 0, which makes {-1, 0}. It builds on the map as it stands, so successive calls combine;
// with both masks unset the entries stay as they were.
void SegmentChannelMap::Remap(LONG outputMask, LONG sourceMask) {
  const std::vector<LONG> previous = entries_;
  // A source channel beyond the previous map has no entry to follow: it stays unrouted.
  auto at = [&](DWORD j) { return j < previous.size() ? previous[j] : -1; };
  entries_.assign(outputCount_, -1);
  DWORD j = 0;
  for (DWORD i = 0; i < outputCount_; ++i) {
    LONG v = -1;
    if (outputMask == kMaskNotSet || BitSet(outputMask, i)) {
      if (sourceMask == kMaskNotSet) {
        v = at(j++);
      } else {
        while (j < sourceCount_ && !BitSet(sourceMask, j)) ++j;
        // When the source mask runs out of channels before the outputs do, the remaining outputs
        // keep -1.
        if (j < sourceCount_) v = at(j++);
      }
    }
    entries_[i] = v;
  }
}

// 16-bit values come back as they are and 8-bit ones as -128..127, not widened. Floats are scaled
// by 32767 and truncated, so 0.5 gives 16383. The frame must hold the whole sample of `channel`,
// which the callers here check first.
LONG SampleOnShortScale(const BYTE* frame, WORD bits, DWORD channel) {
  switch (bits) {
    case 8:
      return static_cast<LONG>(frame[channel]) - 128;
    case 16: {
      int16_t v;
      std::memcpy(&v, frame + 2 * channel, 2);
      return v;
    }
    case 32: {
      float f;
      std::memcpy(&f, frame + 4 * channel, 4);
      const float scaled = f * 32767.0f;
      if (scaled >= 32767.0f) return 32767;
      // NaN fails both range tests and is found by comparing it with itself. It has to become 0
      // before the cast below, whose result is undefined for NaN and for values out of range.
      if (scaled < -32768.0f || scaled != scaled) return scaled != scaled ? 0 : -32768;
      return static_cast<LONG>(scaled);
    }
    default:
      return 0;
  }
}

DWORD FrameBytes(const ClipFormat& format) { return static_cast<DWORD>(format.channels) * BytesPerSample(format.bitsPerSample); }

// A width above 16 bits counts as 32, so a 24-bit key is handled as 32-bit frames.
ClipFormat InstanceFormat(IStreamInstance* instance) {
  StreamInstanceKey key{};
  instance->GetKey(&key);
  return ClipFormat{key.sampleRate, static_cast<WORD>(key.bitsPerSample > 16 ? 32 : key.bitsPerSample), key.channels};
}

// Fractions are cut off: from 44100 to 22050 Hz, 2000 frames make 1000 and so do 2001. The product
// is taken in 128 bits because a large position times a rate can overflow 64, and a result beyond
// int64_t is clamped. An old rate of 0 gives 0 instead of a division by zero.
int64_t RescaleFrames(int64_t position, DWORD oldRate, DWORD newRate) {
  if (oldRate == newRate) return position;
  if (oldRate == 0) return 0;
  // Exact in integers: through time in 100 ns units a frame can be lost to rounding (2000 frames
  // at 44100 Hz would become 999 at 22050 Hz).
  const __int128 scaled = static_cast<__int128>(position) * newRate / oldRate;
  if (scaled > std::numeric_limits<int64_t>::max()) return std::numeric_limits<int64_t>::max();
  if (scaled < std::numeric_limits<int64_t>::min()) return std::numeric_limits<int64_t>::min();
  return static_cast<int64_t>(scaled);
}

// Gives null for a segment that isn't a CClipSegment, so callers must check.
CClipSegment* AsSegment(IClipSegment* segment) { return dynamic_cast<CClipSegment*>(segment); }

HRESULT CreateSegmentOfType(LONG type, const ClipFormat& format, IClip* owner, IClipSegment** out) {
  switch (type) {
    case kStreamSegmentType:
      return HandOut<IClipSegment>(new (std::nothrow) CStreamSegment(format, owner), out);
    case kSilenceSegmentType:
      return HandOut<IClipSegment>(new (std::nothrow) CSilenceSegment(format, owner), out);
    case kSampleSegmentType:
      // Uses the throwing new, and the constructor allocates the frame, so this case runs under
      // the guard.
      return EngineGuard([&] { return HandOut<IClipSegment>(new CSampleSegment(format, owner), out); });
    default:
      return E_INVALIDARG;
  }
}

// ---- base ----

STDMETHODIMP CClipSegment::NonDelegatingQueryInterface(REFIID riid, void** object) {
  if (!object) return E_POINTER;
  if (riid == IID_IClipSegment) return ReturnInterface(static_cast<IClipSegment*>(this), object);
  if (riid == IID_IClipItem) return ReturnInterface(static_cast<IClipItem*>(this), object);
  return CUnknownBase::NonDelegatingQueryInterface(riid, object);
}

STDMETHODIMP CClipSegment::GetLength(int64_t* length) {
  if (!length) return E_POINTER;
  *length = length_;
  return S_OK;
}

STDMETHODIMP CClipSegment::GetSourceOffset(int64_t* offset) {
  if (!offset) return E_POINTER;
  *offset = sourceOffset_;
  return S_OK;
}

STDMETHODIMP CClipSegment::GetStreamInstance(IStreamInstance**) { return E_NOTIMPL; }

STDMETHODIMP CClipSegment::GetChannelMasks(LONG* outputMask, LONG* sourceMask) {
  if (outputMask) *outputMask = outputMask_;
  if (sourceMask) *sourceMask = sourceMask_;
  return S_OK;
}

STDMETHODIMP CClipSegment::SetChannelMasks(LONG outputMask, LONG sourceMask) {
  outputMask_ = outputMask;
  sourceMask_ = sourceMask;
  return S_OK;
}

STDMETHODIMP CClipSegment::SetSample(LONG, int64_t, LONG) { return E_NOTIMPL; }

STDMETHODIMP CClipSegment::GetFormat(ClipFormat* format) {
  if (!format) return E_POINTER;
  *format = format_;
  return S_OK;
}

STDMETHODIMP CClipSegment::SetFormat(const ClipFormat* format) {
  if (!format) return E_POINTER;
  if (!SegmentReadsBits(format->bitsPerSample)) return E_INVALIDARG;
  format_ = *format;
  return S_OK;
}

STDMETHODIMP CClipSegment::GetOwner(IClip** owner) {
  if (!owner) return E_POINTER;
  *owner = owner_;
  return S_OK;
}

STDMETHODIMP CClipSegment::SetOwner(IClip* owner) {
  owner_ = owner;
  return S_OK;
}

STDMETHODIMP CClipSegment::ChangeRate(DWORD bitsPerSample, DWORD sampleRate) {
  // Checked before the offset and length change, so a refused width leaves the segment as it was;
  // the same check in SetFormat would come too late.
  if (!SegmentReadsBits(bitsPerSample & 0xFFFF)) return E_INVALIDARG;
  const DWORD oldRate = format_.sampleRate;
  // From 44100 to 22050 Hz, offset 3 and length 5 end at 8, which becomes 4; the offset becomes 1
  // and the length 3. Rescaling the length by itself would give 2 and leave a one-frame gap before
  // a neighbour that begins at 8.
  const int64_t end = RescaleFrames(sourceOffset_ + length_, oldRate, sampleRate);
  sourceOffset_ = RescaleFrames(sourceOffset_, oldRate, sampleRate);
  // The end is rescaled rather than the length, so neighbouring segments keep meeting.
  length_ = end - sourceOffset_;
  ClipFormat next = format_;
  next.bitsPerSample = static_cast<WORD>(bitsPerSample);
  next.sampleRate = sampleRate;
  // Goes through the virtual SetFormat, so a stream or sample segment brings its map into line as
  // well, and a sample segment its frame.
  return SetFormat(&next);
}

// 0 stands for no owner or for one that fails to answer; the id is reset because a failed call may
// have written to it.
DWORD CClipSegment::OwnerReaderId() const {
  DWORD id = 0;
  if (owner_ && owner_->GetReaderOwnerId(&id) < 0) id = 0;
  return id;
}

bool CClipSegment::ReadRawFrame(int64_t, BYTE*) { return false; }

// ---- stream segment ----

CStreamSegment::CStreamSegment(const ClipFormat& format, IClip* owner) : CClipSegment(format, owner) {
  map_.SetChannels(format.channels, format.channels);
}

// The old instance goes first, so a failed query leaves the segment without one but with its old
// offset and length. A null source with a given length is accepted, and such a segment plays as
// silence. A negative length means up to the end of the data: 4000 bytes in 4-byte frames are 1000
// frames, so an offset of 200 leaves 800.
STDMETHODIMP CStreamSegment::SetSource(IUnknown* source, int64_t offset, int64_t length) {
  return EngineGuard([&]() -> HRESULT {
    instance_.Reset();
    if (source) {
      ComPtr<IStreamInstance> instance;
      HRESULT result = source->QueryInterface(IID_IStreamInstance, instance.ReleaseAndGetVoidAddressOf());
      if (result < 0) return result;
      instance_ = instance;
      StreamInstanceKey key{};
      instance_->GetKey(&key);
      map_.SetChannels(map_.OutputCount(), key.channels);
    }
    if (length < 0) {
      if (!instance_) return E_POINTER;
      int64_t size = 0;
      const HRESULT result = instance_->GetDataSize(&size);
      if (result < 0) return result;
      length = AudioFormat(format_.sampleRate, format_.bitsPerSample, format_.channels).BytesToSamples(size) - offset;
    }
    sourceOffset_ = offset;
    length_ = length;
    return S_OK;
  });
}

STDMETHODIMP CStreamSegment::CreateSubSegment(IClipSegment** out, int64_t offset, int64_t length) {
  if (!out) return E_POINTER;
  return EngineGuard([&]() -> HRESULT {
    // Starts without an owner, so OwnerReaderId gives 0 until SetOwner names one.
    auto* copy = new (std::nothrow) CStreamSegment(format_, nullptr);
    if (!copy) return E_OUTOFMEMORY;
    copy->instance_ = instance_;
    // `offset` counts from this segment's start, sourceOffset_ from the start of the data. Taken
    // from a segment at 500 with length 300, offset 100 and length -1 give a copy at 600 with
    // length 200.
    copy->sourceOffset_ = sourceOffset_ + offset;
    copy->length_ = length < 0 ? length_ - offset : length;
    copy->outputMask_ = outputMask_;
    copy->sourceMask_ = sourceMask_;
    // Copied rather than rebuilt from the masks: after several SetChannelMasks calls the map holds
    // their combined effect, which the last masks alone don't tell.
    copy->map_ = map_;
    return HandOut<IClipSegment>(copy, out);
  });
}

STDMETHODIMP CStreamSegment::CreateReader(ISampleReader** out, LONG readOption) {
  if (!out) return E_POINTER;
  if (!instance_) {
    // Loaded without its instance: it plays as silence and never reaches for the missing data.
    return HandOut<ISampleReader>(new (std::nothrow) CSilenceReader(format_, length_, 0), out);
  }
  return CStreamSampleReader::Create(this, instance_.Get(), readOption, 0, out);
}

STDMETHODIMP CStreamSegment::CreatePeakReader(ISampleReader** out, DWORD blockSize, LONG) {
  if (!out) return E_POINTER;
  // Below 1024 frames a block the caller gets samples. From 1024 up it gets records of 1024 frames
  // whatever larger size it asked for, so 4096 still reads 1024-frame records.
  const DWORD block = blockSize < 1024 ? 0 : blockSize;
  if (!instance_) return HandOut<ISampleReader>(new (std::nothrow) CSilenceReader(format_, length_, block), out);
  return CStreamSampleReader::Create(this, instance_.Get(), 0, block == 0 ? 0 : 1024, out, true);
}

// The query gives the caller a reference of its own. E_POINTER also answers for a segment that has
// no instance.
STDMETHODIMP CStreamSegment::GetStreamInstance(IStreamInstance** out) {
  if (!out) return E_POINTER;
  if (!instance_) return E_POINTER;
  return instance_->QueryInterface(IID_IStreamInstance, reinterpret_cast<void**>(out));
}

STDMETHODIMP CStreamSegment::SetChannelMasks(LONG outputMask, LONG sourceMask) {
  return EngineGuard([&] {
    // The map comes first because rebuilding it allocates and can throw; the masks then stay as
    // they were.
    map_.Remap(outputMask, sourceMask);
    return CClipSegment::SetChannelMasks(outputMask, sourceMask);
  });
}

// Fetches one whole frame in the segment's format, with `position` counted from the segment's
// start. A frame cut short by the end of the data counts as a failure, so the contents of `frame`
// mean something only when this returns true.
bool CStreamSegment::ReadRawFrame(int64_t position, BYTE* frame) {
  const DWORD bytes = FrameBytes(format_);
  if (!instance_ || position < 0 || position >= length_) return false;
  // A routed segment's frames are in the instance's layout, not its own: only GetSample has them.
  if (MasksSet(outputMask_, sourceMask_)) return false;
  DWORD read = 0;
  const int64_t offset = (sourceOffset_ + position) * static_cast<int64_t>(bytes);
  if (instance_->ReadData(offset, frame, bytes, &read) < 0 || read < bytes) return false;
  return true;
}

STDMETHODIMP CStreamSegment::GetSample(LONG channel, int64_t position, LONG* value) {
  if (!value) return E_POINTER;
  if (channel < 0 || static_cast<DWORD>(channel) >= format_.channels) return E_INVALIDARG;
  return EngineGuard([&]() -> HRESULT {
    if (!instance_) {
      *value = 0;
      return S_OK;
    }
    // A routed segment (a clip of fewer channels inserted into a wider track) keeps the instance's
    // own frames: its map names the instance channel each segment channel plays, none for silence,
    // as the reader routes them.
    ClipFormat layout = format_;
    LONG from = channel;
    if (MasksSet(outputMask_, sourceMask_)) {
      const std::vector<LONG>& entries = map_.Entries();
      layout = InstanceFormat(instance_.Get());
      // An entry missing from the map, or naming a channel the instance lacks, is handled like an
      // unrouted one and gives 0.
      from = static_cast<size_t>(channel) < entries.size() ? entries[static_cast<size_t>(channel)] : -1;
      if (from < 0 || static_cast<DWORD>(from) >= layout.channels) {
        *value = 0;
        return S_OK;
      }
    }
    // Sized by the layout the data is in: with source offset 0, position 10 of a 16-bit mono
    // instance starts at byte 20, even in a stereo segment whose own frames take 4 bytes.
    const DWORD bytes = FrameBytes(layout);
    std::vector<BYTE> frame(bytes);
    DWORD read = 0;
    const HRESULT result =
        instance_->ReadData((sourceOffset_ + position) * static_cast<int64_t>(bytes), frame.data(), bytes, &read);
    if (result < 0) return result;
    // Other widths leave the value unwritten: their frames are no float samples to read.
    if (read == bytes && SegmentReadsBits(layout.bitsPerSample)) {
      *value = SampleOnShortScale(frame.data(), layout.bitsPerSample, static_cast<DWORD>(from));
    } else if (read == 0) {
      *value = 0;
    }
    return S_OK;
  });
}

STDMETHODIMP CStreamSegment::SetFormat(const ClipFormat* format) {
  if (!format) return E_POINTER;
  if (!SegmentReadsBits(format->bitsPerSample)) return E_INVALIDARG;
  return EngineGuard([&] {
    format_ = *format;
    // With the same channel count the routing survives; another count resets it to one-to-one.
    map_.SetChannels(format->channels, map_.SourceCount());
    return S_OK;
  });
}

STDMETHODIMP CStreamSegment::GetType(LONG* type) {
  if (!type) return E_POINTER;
  *type = kStreamSegmentType;
  return S_OK;
}

// ---- silence segment ----

STDMETHODIMP CSilenceSegment::SetSource(IUnknown*, int64_t offset, int64_t length) {
  sourceOffset_ = offset;
  length_ = length;
  return S_OK;
}

STDMETHODIMP CSilenceSegment::CreateSubSegment(IClipSegment** out, int64_t offset, int64_t length) {
  if (!out) return E_POINTER;
  auto* copy = new (std::nothrow) CSilenceSegment(format_, nullptr);
  if (!copy) return E_OUTOFMEMORY;
  copy->sourceOffset_ = offset;
  // A negative length takes the rest: offset 200 in 1000 frames gives 800.
  copy->length_ = length < 0 ? length_ - offset : length;
  copy->outputMask_ = outputMask_;
  copy->sourceMask_ = sourceMask_;
  return HandOut<IClipSegment>(copy, out);
}

STDMETHODIMP CSilenceSegment::CreateReader(ISampleReader** out, LONG) {
  if (!out) return E_POINTER;
  return HandOut<ISampleReader>(new (std::nothrow) CSilenceReader(format_, length_, 0), out);
}

STDMETHODIMP CSilenceSegment::CreatePeakReader(ISampleReader** out, DWORD blockSize, LONG) {
  if (!out) return E_POINTER;
  // The reader only tests whether its block size is zero, so 1024 and larger sizes give the same
  // 1024-frame records.
  return HandOut<ISampleReader>(new (std::nothrow) CSilenceReader(format_, length_, blockSize < 1024 ? 0 : blockSize), out);
}

// Silence is 0 here for 8-bit segments too, although their silent byte is 128, because
// SampleOnShortScale takes 128 off the stored value.
STDMETHODIMP CSilenceSegment::GetSample(LONG channel, int64_t, LONG* value) {
  if (!value) return E_POINTER;
  if (channel < 0 || static_cast<DWORD>(channel) >= format_.channels) return E_INVALIDARG;
  *value = 0;
  return S_OK;
}

// `frame` needs room for one frame in the segment's format; the position plays no part, not even
// one past the length.
bool CSilenceSegment::ReadRawFrame(int64_t, BYTE* frame) {
  std::memset(frame, SilenceByte(format_.bitsPerSample), FrameBytes(format_));
  return true;
}

STDMETHODIMP CSilenceSegment::GetType(LONG* type) {
  if (!type) return E_POINTER;
  *type = kSilenceSegmentType;
  return S_OK;
}

// ---- sample segment ----

CSampleSegment::CSampleSegment(const ClipFormat& format, IClip* owner)
    : CClipSegment(format, owner), sourceFormat_(format), frame_(FrameBytes(format), SilenceByte(format.bitsPerSample)) {
  // Begins as one silent frame with a one-to-one map. sourceFormat_ is kept apart from format_
  // because SetFormat changes only the latter, while Save records the former.
  length_ = 1;
  map_.SetChannels(format.channels, format.channels);
}

STDMETHODIMP CSampleSegment::SetSource(IUnknown*, int64_t, int64_t) { return E_NOTIMPL; }

// The range asked for is ignored: the copy takes over the whole length, the frame and the routing.
STDMETHODIMP CSampleSegment::CreateSubSegment(IClipSegment** out, int64_t, int64_t) {
  if (!out) return E_POINTER;
  return EngineGuard([&] {
    auto* copy = new CSampleSegment(format_, nullptr);
    copy->length_ = length_;
    copy->sourceOffset_ = sourceOffset_;
    copy->outputMask_ = outputMask_;
    copy->sourceMask_ = sourceMask_;
    copy->sourceFormat_ = sourceFormat_;
    copy->map_ = map_;
    copy->frame_ = frame_;
    return HandOut<IClipSegment>(copy, out);
  });
}

// frame_ stays in its source layout and is routed anew on each call, so a change to the masks
// never has to rearrange the stored samples. A mono sample in a stereo segment with the map {-1,
// 0} plays silence on the first channel and the sample on the second.
std::vector<BYTE> CSampleSegment::PlayedFrame() const {
  return MasksSet(outputMask_, sourceMask_) ? RoutedFrame(frame_, format_, map_) : frame_;
}

STDMETHODIMP CSampleSegment::CreateReader(ISampleReader** out, LONG) {
  if (!out) return E_POINTER;
  // The reader keeps its own copy of the frame, so a later SetSample isn't heard in readers
  // already made.
  return EngineGuard([&] { return HandOut<ISampleReader>(new CFrameReader(PlayedFrame(), length_, 0), out); });
}

STDMETHODIMP CSampleSegment::CreatePeakReader(ISampleReader** out, DWORD blockSize, LONG) {
  if (!out) return E_POINTER;
  return EngineGuard([&] {
    return HandOut<ISampleReader>(new CFrameReader(PlayedFrame(), length_, blockSize < 1024 ? 0 : blockSize), out);
  });
}

STDMETHODIMP CSampleSegment::SetChannelMasks(LONG outputMask, LONG sourceMask) {
  return EngineGuard([&] {
    map_.Remap(outputMask, sourceMask);
    return CClipSegment::SetChannelMasks(outputMask, sourceMask);
  });
}

STDMETHODIMP CSampleSegment::GetSample(LONG channel, int64_t, LONG* value) {
  if (!value) return E_POINTER;
  // The size test matters when the masks are unset and frame_ itself is read; a routed frame is
  // built at the full size of format_.
  if (channel < 0 || static_cast<DWORD>(channel) >= format_.channels ||
      static_cast<size_t>(channel + 1) * BytesPerSample(format_.bitsPerSample) > frame_.size()) {
    return E_INVALIDARG;
  }
  return EngineGuard([&] {
    if (SegmentReadsBits(format_.bitsPerSample)) {
      *value = SampleOnShortScale(PlayedFrame().data(), format_.bitsPerSample, static_cast<DWORD>(channel));
    }
    return S_OK;
  });
}

// Takes `value` on the scale GetSample returns for the width: -28 is stored as byte 100 in 8-bit
// data, and 32767 as 1.0 in float. The position is ignored, as one frame serves the whole length.
STDMETHODIMP CSampleSegment::SetSample(LONG channel, int64_t, LONG value) {
  const DWORD width = BytesPerSample(format_.bitsPerSample);
  if (channel < 0 || static_cast<DWORD>(channel) >= format_.channels) return E_INVALIDARG;
  // A routed segment keeps the value in the source channel its map plays there; an unrouted
  // channel has none to hold it.
  LONG held = channel;
  // With the map {-1, 0}, setting channel 1 writes held channel 0, and setting channel 0 is
  // refused.
  if (MasksSet(outputMask_, sourceMask_)) {
    const std::vector<LONG>& entries = map_.Entries();
    held = static_cast<size_t>(channel) < entries.size() ? entries[static_cast<size_t>(channel)] : -1;
    if (held < 0 || static_cast<DWORD>(held) >= map_.SourceCount()) return E_INVALIDARG;
  }
  if (static_cast<size_t>(held + 1) * width > frame_.size()) return E_INVALIDARG;
  BYTE* at = frame_.data() + static_cast<size_t>(held) * width;
  switch (format_.bitsPerSample) {
    case 8:
      *at = static_cast<BYTE>(value + 128);
      break;
    case 16: {
      const int16_t v = static_cast<int16_t>(value);
      std::memcpy(at, &v, 2);
      break;
    }
    case 32: {
      const float v = static_cast<float>(value) / 32767.0f;
      std::memcpy(at, &v, 4);
      break;
    }
    default:
      break;
  }
  return S_OK;
}

STDMETHODIMP CSampleSegment::SetFormat(const ClipFormat* format) {
  if (!format) return E_POINTER;
  if (!SegmentReadsBits(format->bitsPerSample)) return E_INVALIDARG;
  return EngineGuard([&] {
    format_ = *format;
    map_.SetChannels(format->channels, map_.SourceCount());
    // Bytes already held keep their place and added ones are silent. Going from 16-bit mono to
    // stereo grows the frame from 2 bytes to 4 with the mono sample first, which is the layout
    // RoutedFrame expects of a routed segment.
    frame_.resize(FrameBytes(*format), SilenceByte(format->bitsPerSample));
    return S_OK;
  });
}

bool CSampleSegment::ReadRawFrame(int64_t, BYTE* frame) {
  const DWORD bytes = FrameBytes(format_);
  if (frame_.size() < bytes) return false;
  // Building the played frame allocates, and a bool result can't carry an HRESULT, so running out
  // of memory is reported as false.
  try {
    std::memcpy(frame, PlayedFrame().data(), bytes);
  } catch (const std::bad_alloc&) {
    return false;
  }
  return true;
}

void CSampleSegment::SetFrameBytes(const BYTE* bytes, DWORD count) {
  // Silence goes in first, so a short input leaves no old samples behind it; a longer one is cut
  // to the frame's size.
  std::fill(frame_.begin(), frame_.end(), SilenceByte(format_.bitsPerSample));
  std::memcpy(frame_.data(), bytes, std::min<size_t>(count, frame_.size()));
}

STDMETHODIMP CSampleSegment::GetType(LONG* type) {
  if (!type) return E_POINTER;
  *type = kSampleSegmentType;
  return S_OK;
}

// ---- records ----

namespace {

// Names the chunk that Save writes and Load enters, the same for the three kinds of segment.
constexpr StreamId kSegmentData("VNCLLDAT");

HRESULT Descend(IChunkFile* file, const StreamId& id, DWORD flags) {
  return file->DescendById(id.lo, id.hi, flags) == 0 ? S_OK : E_FAIL;
}

// Write reports how many bytes went out, so a short write counts as a failure.
HRESULT WriteAll(IChunkFile* file, const std::vector<BYTE>& bytes) {
  return file->Write(bytes.data(), static_cast<DWORD>(bytes.size())) == static_cast<LONG>(bytes.size()) ? S_OK : E_FAIL;
}

// The segment's record as its own data chunk.
HRESULT WriteSegmentData(IChunkFile* file, const std::vector<BYTE>& record) {
  const HRESULT result = CreateChunk(file, kSegmentData);
  // No chunk was entered, so there is none to ascend from.
  if (result < 0) return result;
  return AscendAfter(file, WriteAll(file, record));
}

}  // namespace

STDMETHODIMP CStreamSegment::Save(IChunkFile* file) {
  if (!file) return E_POINTER;
  return EngineGuard([&]() -> HRESULT {
    StreamInstanceKey key{};
    if (instance_) instance_->GetKey(&key);
    std::vector<BYTE> record(kStreamSegmentRecordSize);
    // Only the masks are stored; Load works the map out again from them.
    WriteStreamSegmentRecord({key, sourceOffset_, length_, outputMask_, sourceMask_}, record.data());
    return WriteSegmentData(file, record);
  });
}

// The segment stays unchanged until the record has passed its checks and the lookup hasn't failed.
// A lookup that succeeds with a code other than S_OK leaves the segment without an instance, to
// play as silence, and that code is returned so the caller can tell.
STDMETHODIMP CStreamSegment::Load(IChunkFile* file) {
  if (!file) return E_POINTER;
  return EngineGuard([&]() -> HRESULT {
    HRESULT result = Descend(file, kSegmentData, kChunkFind);
    // From here on the chunk is open, and the returns below leave it through AscendAfter; a new
    // early return must do the same.
    if (result < 0) return result;
    std::vector<BYTE> record(kStreamSegmentRecordSize);
    if (file->Read(record.data(), kStreamSegmentRecordSize) != static_cast<LONG>(kStreamSegmentRecordSize)) {
      return AscendAfter(file, E_FAIL);
    }
    StreamSegmentRecord parsed;
    if (!ParseStreamSegmentRecord(record.data(), parsed)) return AscendAfter(file, E_FAIL);
    ComPtr<IStreamInstanceMgr> manager;
    result = GetStreamInstanceMgr(manager.ReleaseAndGetAddressOf());
    if (result < 0) return AscendAfter(file, result);
    ComPtr<IStreamInstance> found;
    const HRESULT lookup = manager->FindInstance(&parsed.key, found.ReleaseAndGetAddressOf(), 1);
    if (lookup < 0) return AscendAfter(file, lookup);
    instance_ = lookup == S_OK ? found : nullptr;
    // The source count has to be set before Remap, which uses it as the limit when it looks for
    // set bits in the source mask.
    map_.SetChannels(map_.OutputCount(), parsed.key.channels);
    sourceOffset_ = parsed.sourceOffset;
    length_ = parsed.length;
    map_.Remap(parsed.outputMask, parsed.sourceMask);
    outputMask_ = parsed.outputMask;
    sourceMask_ = parsed.sourceMask;
    return AscendAfter(file, lookup);
  });
}

STDMETHODIMP CSilenceSegment::Save(IChunkFile* file) {
  if (!file) return E_POINTER;
  return EngineGuard([&]() -> HRESULT {
    std::vector<BYTE> record(SilenceRecord::kBytes);
    // Offset and length are all that is stored, so the masks of a silence segment don't survive a
    // save.
    SilenceRecord{sourceOffset_, length_}.Write(record.data());
    return WriteSegmentData(file, record);
  });
}

STDMETHODIMP CSilenceSegment::Load(IChunkFile* file) {
  if (!file) return E_POINTER;
  return EngineGuard([&]() -> HRESULT {
    HRESULT result = Descend(file, kSegmentData, kChunkFind);
    if (result < 0) return result;
    BYTE record[SilenceRecord::kBytes];
    if (file->Read(record, sizeof(record)) != static_cast<LONG>(sizeof(record))) return AscendAfter(file, E_FAIL);
    SilenceRecord read;
    read.Read(record);
    const int64_t offset = read.sourceOffset;
    const int64_t length = read.length;
    // Tested on local copies, so a bad record leaves the old range in place.
    if (offset < 0 || length < 0) return AscendAfter(file, E_FAIL);
    sourceOffset_ = offset;
    length_ = length;
    return AscendAfter(file, S_OK);
  });
}

STDMETHODIMP CSampleSegment::Save(IChunkFile* file) {
  if (!file) return E_POINTER;
  return EngineGuard([&]() -> HRESULT {
    const DWORD n = static_cast<DWORD>(frame_.size());
    // The frame begins at byte 20, where the head's fields end, though the head's buffer spans 24.
    // A 4-byte frame makes a record of 27 bytes: the frame at 20..23, then three zero bytes. A
    // frame too short to reach byte 24 still gets the 24 the head writer works on.
    std::vector<BYTE> record(std::max<DWORD>(24, n + 23), 0);
    SampleSegmentHead{outputMask_, sourceMask_, sourceFormat_, n}.Write(record.data());
    // Copies the frame as held, not as played, because the masks are saved with it and would
    // otherwise route it twice.
    std::memcpy(&record[SampleSegmentHead::kFrameAt], frame_.data(), n);
    return WriteSegmentData(file, record);
  });
}

// Reads the record's start twice: the 24-byte head first, to learn and check the frame's size,
// then the whole record after stepping back.
STDMETHODIMP CSampleSegment::Load(IChunkFile* file) {
  if (!file) return E_POINTER;
  return EngineGuard([&]() -> HRESULT {
    HRESULT result = Descend(file, kSegmentData, 0);
    if (result < 0) return result;
    BYTE bytes[SampleSegmentHead::kBytes];
    if (file->Read(bytes, sizeof(bytes)) != static_cast<LONG>(sizeof(bytes))) return AscendAfter(file, E_FAIL);
    SampleSegmentHead head;
    head.Read(bytes);
    const ClipFormat source = head.source;
    const DWORD n = head.frameBytes;
    // The frame is one frame of this segment's format. A routed segment's holds its fewer source
    // channels first; any other's is exactly one frame of the record's own format.
    const bool routed = MasksSet(head.outputMask, head.sourceMask);
    // A 16-bit mono record routed into a stereo segment has n = 4 although one frame of its source
    // takes 2 bytes; the second condition lets it through.
    const bool fits = n == FrameBytes(source) || (routed && source.channels < format_.channels &&
                                                  source.bitsPerSample == format_.bitsPerSample);
    // Must come before a buffer is sized from n, as it ties that number from the file to this
    // segment's own frame size.
    if (!ValidClipFormat(source) || !fits || n != FrameBytes(format_)) return AscendAfter(file, E_FAIL);
    file->Seek(-24, 1);
    std::vector<BYTE> record(std::max<DWORD>(24, n + 23));
    if (file->Read(record.data(), static_cast<DWORD>(record.size())) != static_cast<LONG>(record.size())) {
      return AscendAfter(file, S_OK);
    }
    // The map spans this segment's channels, fed by the record's.
    map_.SetChannels(format_.channels, source.channels);
    const LONG outputMask = head.outputMask;
    const LONG sourceMask = head.sourceMask;
    map_.Remap(outputMask, sourceMask);
    outputMask_ = outputMask;
    sourceMask_ = sourceMask;
    sourceFormat_ = source;
    // Takes n bytes from byte 20 and drops the padding behind them.
    frame_.assign(record.begin() + SampleSegmentHead::kFrameAt, record.begin() + SampleSegmentHead::kFrameAt + n);
    return AscendAfter(file, S_OK);
  });
}
