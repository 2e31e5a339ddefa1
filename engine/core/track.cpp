/*
 * Implements a track as one clip of audio plus five envelopes, with flags, meters and shared
 * sample sources around them. Most audio calls go straight to the clip and answer E_POINTER once
 * it has been detached; inserting also settles the channel layout and the routing of narrower
 * clips. A mix value is static, kept as its envelope's default, or read from the envelope at a
 * position counted from the clip's lead. Flags, meters and most simple settings are atomics, while
 * locks guard envelope replacement and the list of sources. Creation must set the id before the
 * clip and the automatic name, since both are derived from it.
 */
#include "engine/core/track.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "common/wave/wave_format.h"
#include "engine/core/clip.h"
#include "engine/core/clip_segment.h"
#include "engine/core/engine_guard.h"
#include "engine/core/envelope.h"
#include "engine/core/stream_instance_mgr.h"
#include "engine/core/stream_interfaces.h"
#include "engine/core/track_sample_source.h"

using vs::com::ComPtr;

namespace {

// Shared by all tracks of the process; fetch_add returns the old value, so the first id is 0.
std::atomic<LONG> g_trackCounter{0};

// Checked before an index from outside reaches the envelope array.
bool ValidParam(LONG index) { return index >= 0 && index < kParamCount; }

// Raises the level without a lock. A failed exchange reloads current, so if another thread has
// stored something higher meanwhile, the loop ends and that peak stays.
void RaiseTo(std::atomic<float>& level, float value) {
  float current = level.load();
  while (!(current >= value) && !level.compare_exchange_weak(current, value)) {
  }
}

void RaiseTo(std::atomic<LONG>& level, LONG value) {
  LONG current = level.load();
  while (current < value && !level.compare_exchange_weak(current, value)) {
  }
}

// Adds samples in place with saturation. The size is in bytes and a rest smaller than one sample
// is ignored. Only the sample types specialised below have a body.
template <typename T>
void Sum(BYTE* into, const BYTE* add, size_t bytes);

// Unsigned 8-bit audio has its silence at 128, so one offset is taken off the sum: 138 and 148
// give 158, while 250 and 200 give 322, held at 255.
template <>
void Sum<uint8_t>(BYTE* into, const BYTE* add, size_t bytes) {
  for (size_t i = 0; i < bytes; ++i) into[i] = static_cast<BYTE>(std::clamp(into[i] + add[i] - 128, 0, 255));
}

// The sum is formed as int, so it can't wrap before it is clamped: 30000 + 10000 becomes 32767.
// memcpy avoids any demand on the alignment of the byte buffers.
template <>
void Sum<int16_t>(BYTE* into, const BYTE* add, size_t bytes) {
  for (size_t i = 0; i + 2 <= bytes; i += 2) {
    int16_t a, b;
    std::memcpy(&a, into + i, 2);
    std::memcpy(&b, add + i, 2);
    const int16_t s = static_cast<int16_t>(std::clamp(a + b, -32768, 32767));
    std::memcpy(into + i, &s, 2);
  }
}

// Full scale is 1.0, so 0.75 + 0.5 is held at 1.0.
template <>
void Sum<float>(BYTE* into, const BYTE* add, size_t bytes) {
  for (size_t i = 0; i + 4 <= bytes; i += 4) {
    float a, b;
    std::memcpy(&a, into + i, 4);
    std::memcpy(&b, add + i, 4);
    const float s = std::clamp(a + b, -1.0f, 1.0f);
    std::memcpy(into + i, &s, 4);
  }
}

}  // namespace

// Gives null for a null pointer and for an ITrack that isn't a CTrack, so callers that can't be
// sure must check.
CTrack* AsTrack(ITrack* track) { return dynamic_cast<CTrack*>(track); }

HRESULT CreateTrack(const char* name, const ClipFormat& format, ITrack** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  CTrack* track = nullptr;
  const HRESULT result = CTrack::Create(name, format, &track);
  if (result < 0) return result;
  *out = static_cast<ITrack*>(track);
  return S_OK;
}

// On success the caller owns one reference. On failure out stays null and the half-built track
// goes away with the local holder.
HRESULT CTrack::Create(const char* name, const ClipFormat& format, CTrack** out) {
  *out = nullptr;
  return EngineGuard([&]() -> HRESULT {
    auto* track = new (std::nothrow) CTrack();
    if (!track) return E_OUTOFMEMORY;
    ComPtr<ITrack> hold(static_cast<ITrack*>(track));
    // Comes first because the automatic name and the reader owner id given out by SetClip both use
    // it.
    track->trackId_ = g_trackCounter.fetch_add(1);
    if (name) {
      track->name_ = name;
    } else {
      char automatic[32];
      // At least two digits: id 7 gives "Track-07" and id 123 gives "Track-123".
      std::snprintf(automatic, sizeof automatic, "Track-%02d", static_cast<int>(track->trackId_));
      track->name_ = automatic;
    }
    ComPtr<IClip> clip;
    HRESULT result = CreateClip(&format, clip.ReleaseAndGetAddressOf());
    if (result < 0) return result;
    result = track->SetClip(clip.Get(), nullptr);
    if (result < 0) return result;
    // Centre and LFE are the last two parameters; they start at full level for layouts wider than
    // stereo and at 0 otherwise.
    const float surround = format.channels > 2 ? 1.0f : 0.0f;
    const float statics[kParamCount] = {1.0f, 0.0f, 0.0f, surround, surround};
    for (LONG i = 0; i < kParamCount; ++i) {
      ComPtr<IEnvelope> envelope;
      result = CEnvelope::Create(static_cast<ITrack*>(track), envelope.ReleaseAndGetAddressOf());
      if (result < 0) return result;
      // The envelope's default value is the static mix value that GetParam returns, so there is no
      // second copy to keep in step.
      envelope->SetDefaultValue(statics[i]);
      result = track->ReplaceEnvelope(i, envelope.Get());
      if (result < 0) return result;
    }
    *out = track;
    // Passes the holder's reference to the caller; without it the track would be released on
    // return.
    hold.Detach();
    return S_OK;
  });
}

CTrack::~CTrack() {
  std::lock_guard<std::mutex> lock(sourcesLock_);
  sources_.clear();
}

// Each interface is returned through its own base class, because those bases sit at different
// addresses within the object. Interfaces not named here are left to the base implementation.
STDMETHODIMP CTrack::NonDelegatingQueryInterface(REFIID riid, void** object) {
  if (!object) return E_POINTER;
  if (riid == IID_ITrack) return ReturnInterface(static_cast<ITrack*>(this), object);
  if (riid == IID_ITrackMixSource) return ReturnInterface(static_cast<ITrackMixSource*>(this), object);
  if (riid == IID_ITrackMixRun) return ReturnInterface(static_cast<ITrackMixRun*>(this), object);
  return CUnknownBase::NonDelegatingQueryInterface(riid, object);
}

// The list of held envelopes only grows here. Mix code works with plain pointers and takes no
// lock, so an envelope that has just been replaced must stay alive for a reader that fetched it a
// moment earlier.
HRESULT CTrack::ReplaceEnvelope(LONG index, IEnvelope* envelope) {
  std::lock_guard<std::mutex> lock(envelopeWriter_);
  heldEnvelopes_.emplace_back(envelope);
  // Published only after the list holds it, with release order, so a reader that acquires the new
  // pointer sees a finished envelope.
  envelopes_[index].store(envelope, std::memory_order_release);
  return S_OK;
}

// ---- clip ----

STDMETHODIMP CTrack::SetClip(IClip* clip, IClip** previous) {
  if (!clip) return E_POINTER;
  // A caller who wants the old clip receives it with its reader owner already cleared. Without
  // previous the track just drops its own reference to it.
  if (previous) {
    const HRESULT result = DetachClip(previous);
    if (result < 0) return result;
  }
  clip_ = clip;
  // Readers of one track share open files; the track's id, unlike its address, can't collide.
  return clip_->SetReaderOwnerId(static_cast<DWORD>(trackId_) + 1);
}

// Leaves the track without a clip until SetClip is called. If there was none, the call still
// succeeds and out is null.
STDMETHODIMP CTrack::DetachClip(IClip** out) {
  if (!out) return E_POINTER;
  *out = clip_.Detach();
  if (*out) (*out)->SetReaderOwnerId(0);
  return S_OK;
}

// Builds a separate track with an id and automatic name of its own. Clip, envelopes, flags,
// silenced state and properties are carried over; settings such as the output mask and the input
// channel aren't copied here.
STDMETHODIMP CTrack::Clone(ITrack** out) {
  if (!out) return E_POINTER;
  return EngineGuard([&]() -> HRESULT {
    if (!clip_) return E_POINTER;
    ClipFormat format;
    HRESULT result = clip_->GetFormat(&format);
    if (result < 0) return result;
    CTrack* copy = nullptr;
    result = Create(nullptr, format, &copy);
    if (result < 0) return result;
    ComPtr<ITrack> hold;
    hold.Attach(static_cast<ITrack*>(copy));
    int64_t start = 0;
    result = clip_->GetLead(&start);
    if (result < 0) return result;
    ComPtr<IClip> content;
    // Copies from the first audio on, without the empty lead. SetLead then puts the lead back, so
    // a track that starts at 2000 has a copy that starts at 2000 too.
    result = clip_->CopyRange(content.ReleaseAndGetAddressOf(), start, -1);
    if (result < 0) return result;
    result = content->SetLead(start);
    if (result < 0) return result;
    result = copy->SetClip(content.Get(), nullptr);
    if (result < 0) return result;
    for (LONG i = 0; i < kParamCount; ++i) {
      ComPtr<IEnvelope> envelope;
      // Cloned and not shared, so later edits to one track's automation don't reach the other.
      result = Envelope(i)->Clone(envelope.ReleaseAndGetAddressOf());
      if (result < 0) return result;
      copy->ReplaceEnvelope(i, envelope.Get());
    }
    copy->flags_.store(flags_.load());
    copy->silenced_.store(silenced_.load());
    copy->properties_ = properties_;
    *out = hold.Detach();
    return S_OK;
  });
}

// The range calls add nothing to the clip's own behaviour except the answer for a track without a
// clip.
STDMETHODIMP CTrack::CopyRange(IClip** out, int64_t start, int64_t length) {
  return clip_ ? clip_->CopyRange(out, start, length) : E_POINTER;
}
STDMETHODIMP CTrack::DeleteRange(int64_t start, int64_t length) { return clip_ ? clip_->DeleteRange(start, length) : E_POINTER; }
STDMETHODIMP CTrack::CopyRange2(IClip** out, int64_t start, int64_t length) { return CopyRange(out, start, length); }
STDMETHODIMP CTrack::TrimToRange(int64_t start, int64_t length) { return clip_ ? clip_->TrimToRange(start, length) : E_POINTER; }

// Fits the layouts together before inserting. An empty track takes over the source's format;
// otherwise a wider source is refused and a narrower one is widened and routed. The source clip
// itself is changed by this: it gets the wider format and the output mask.
STDMETHODIMP CTrack::InsertClip(IClip* source, int64_t position, int64_t replaceLength) {
  if (!source) return E_POINTER;
  if (!clip_) return E_POINTER;
  return EngineGuard([&]() -> HRESULT {
    int64_t length = 0;
    HRESULT result = clip_->GetLength(&length);
    if (result < 0) return result;
    ClipFormat mine, theirs;
    clip_->GetFormat(&mine);
    result = source->GetFormat(&theirs);
    if (result < 0) return result;
    LONG routing = 0;
    bool routed = false;
    // With no audio yet there is nothing to protect, so the track follows the source in rate,
    // sample size and channels.
    if (length <= 0) {
      result = clip_->SetFormat(&theirs);
      if (result < 0) return result;
    } else {
      if (theirs.channels > mine.channels) return kTooManyChannels;
      if (theirs.channels < mine.channels) {
        routed = true;
        if (insertChannelMask_ == kMaskNotSet) {
          // No mask set: the source channels go to the lowest track channels, so one channel gives
          // mask 1 and two give mask 3.
          routing = static_cast<LONG>((1u << theirs.channels) - 1);
        } else {
          // The mask names the target of the first source channel, and each further one goes one
          // channel higher. Mask 2 with a mono source stays 2; mask 4 with a stereo source gives 4
          // | 8 = 12.
          for (WORD i = 0; i < theirs.channels; ++i) routing |= static_cast<LONG>(static_cast<DWORD>(insertChannelMask_) << i);
        }
        // Only the channel count is widened; rate and sample size stay those of the source.
        ClipFormat widened = theirs;
        widened.channels = mine.channels;
        result = source->SetFormat(&widened);
        if (result < 0) return result;
      }
    }
    result = clip_->InsertClip(source, position, replaceLength);
    if (result < 0) return result;
    // The masks are set after the insert, so an error from this call comes back with the clip
    // already in the track.
    if (routed) return source->SetChannelMasks(routing, kMaskNotSet);
    return result;
  });
}

// Wraps part of a stream instance in a clip of the track's current format, without inserting it.
// Callers must settle the channel count first, since the format is read here. A length of -1 means
// up to the end.
HRESULT CTrack::CreateClipFromStreamInstance(IStreamInstance* instance, IClip** out, int64_t start, int64_t length) {
  if (!out) return E_POINTER;
  if (!clip_) return E_POINTER;
  ClipFormat format;
  clip_->GetFormat(&format);
  ComPtr<IClip> clip;
  HRESULT result = CreateClip(&format, clip.ReleaseAndGetAddressOf());
  if (result < 0) return result;
  result = clip->SetStreamInstance(instance, start, length);
  if (result < 0) return result;
  *out = clip.Detach();
  return S_OK;
}

STDMETHODIMP CTrack::InsertStreamInstance(IStreamInstance* instance, int64_t position, int64_t replaceLength) {
  if (!instance) return E_POINTER;
  if (!clip_) return E_POINTER;
  return EngineGuard([&]() -> HRESULT {
    int64_t length = 0;
    HRESULT result = clip_->GetLength(&length);
    if (result < 0) return result;
    // An empty track follows the channel count of the audio, but keeps its own rate and sample
    // size.
    if (length <= 0) {
      StreamInstanceKey key{};
      instance->GetKey(&key);
      WORD channels = 0;
      GetChannels(&channels);
      if (key.channels != channels) {
        result = SetChannels(key.channels);
        if (result < 0) return result;
        // The same rule as in Create, applied again because the layout has changed. It overwrites
        // centre and LFE levels set earlier, but only when the channel count really differs.
        const float surround = key.channels < 3 ? 0.0f : 1.0f;
        SetCenter(surround);
        SetLfe(surround);
      }
    }
    ComPtr<IClip> clip;
    result = CreateClipFromStreamInstance(instance, clip.ReleaseAndGetAddressOf(), 0, -1);
    if (result < 0) return result;
    return clip_->InsertClip(clip.Get(), position, replaceLength);
  });
}

// Replaces length frames and adds whatever the instance has beyond them to the audio that follows.
// With 50 frames pasted at 20 over a length of 10, frames 20 to 29 are replaced and 30 to 69 are
// summed. The summed part is written to a new stream and then inserted like any other instance.
STDMETHODIMP CTrack::MixStreamInstance(IStreamInstance* instance, int64_t position, int64_t length) {
  if (!instance) return E_POINTER;
  if (!clip_) return E_POINTER;
  return EngineGuard([&]() -> HRESULT {
    const ClipFormat source = InstanceFormat(instance);
    const DWORD unit = FrameBytes(source);
    if (unit == 0) return E_INVALIDARG;
    int64_t size = 0;
    HRESULT result = instance->GetDataSize(&size);
    if (result < 0) return result;
    // Whole frames only: 100 bytes of 16-bit mono are 50 frames.
    const int64_t n = size / unit;
    // Tested before the first insert, so a layout that can't be summed is refused with the track
    // unchanged.
    if (n > length) {
      // Summing needs the track's own layout on both sides.
      ClipFormat mine;
      clip_->GetFormat(&mine);
      if (mine.bitsPerSample != source.bitsPerSample || mine.channels != source.channels) return E_NOTIMPL;
    }
    ComPtr<IClip> head;
    result = CreateClipFromStreamInstance(instance, head.ReleaseAndGetAddressOf(), 0, std::min(length, n));
    if (result < 0) return result;
    // From here on the track is modified; an error further down returns with this first part in
    // place.
    result = clip_->InsertClip(head.Get(), position, length);
    if (result < 0) return result;
    if (n <= length) return S_OK;
    // The number of frames still to be summed, 50 - 10 = 40 in the example.
    const int64_t g = n - length;
    ComPtr<IClip> existing, tail;
    // Read after the first insert, which put exactly length frames in place of length others. What
    // followed the replaced range therefore still begins at position + length.
    result = CopyRange2(existing.ReleaseAndGetAddressOf(), position + length, g);
    if (result < 0) return result;
    // Starts where the first part stopped, so no frame of the paste is used twice.
    result = CreateClipFromStreamInstance(instance, tail.ReleaseAndGetAddressOf(), length, -1);
    if (result < 0) return result;
    ComPtr<IDataStream> stream;
    result = CreateStreamObject(IID_IDataStream, stream.ReleaseAndGetVoidAddressOf());
    if (result < 0) return result;
    WaveFormat wave;
    wave.SetDefaultForChannels(source.sampleRate, source.bitsPerSample, source.channels);
    result = stream->Create(&wave, 1024);
    if (result < 0) return result;
    ComPtr<ISampleReader> a, b;
    result = existing->CreateReader(a.ReleaseAndGetAddressOf(), 0);
    if (result < 0) return result;
    result = tail->CreateReader(b.ReleaseAndGetAddressOf(), 0);
    if (result < 0) return result;
    // A multiple of the frame size, at most 1024 frames; for 40 mono frames of 2 bytes it is 80
    // bytes.
    const DWORD block = static_cast<DWORD>(std::min<int64_t>(g, 1024)) * unit;
    std::vector<BYTE> one(block), two(block);
    for (;;) {
      DWORD gotA = 0, gotB = 0;
      result = a->Read(one.data(), block, &gotA);
      if (result < 0) return result;
      result = b->Read(two.data(), block, &gotB);
      if (result < 0) return result;
      // Only bytes that both sides delivered are summed, cut to whole frames. Anything further
      // from the existing audio is written as it was read.
      const size_t common = std::min(gotA, gotB) / unit * unit;
      if (source.bitsPerSample == 8) {
        Sum<uint8_t>(one.data(), two.data(), common);
      } else if (source.bitsPerSample == 16) {
        Sum<int16_t>(one.data(), two.data(), common);
      } else {
        Sum<float>(one.data(), two.data(), common);
      }
      if (gotA) {
        result = stream->Write(one.data(), gotA, nullptr);
        if (result < 0) return result;
      }
      // Ends when both readers come up short. If the length is an exact multiple of the block,
      // that takes one more round with 0 bytes, for which nothing is written.
      if (gotA < block && gotB < block) break;
    }
    // Closed before an instance is made from its files.
    result = stream->Close();
    if (result < 0) return result;
    StreamInstanceKey key{};
    // The new instance keeps the format fields of the pasted one and differs only in its path.
    instance->GetKey(&key);
    char dataFile[MAX_PATH] = {}, peakFile[MAX_PATH] = {};
    stream->GetFileName(dataFile, MAX_PATH - 1);
    stream->GetPeakFileName(peakFile, MAX_PATH - 1);
    // The old path is wiped first, so no end of a longer name can remain behind the new one.
    std::memset(key.path, 0, sizeof key.path);
    std::memcpy(key.path, dataFile, MAX_PATH - 1);
    ComPtr<IStreamInstanceMgr> manager;
    result = GetStreamInstanceMgr(manager.ReleaseAndGetAddressOf());
    if (result < 0) return result;
    ComPtr<IStreamInstance> summed;
    result = manager->CreateInstance(&key, summed.ReleaseAndGetAddressOf());
    if (result < 0) return result;
    result = summed->SetFiles(dataFile, peakFile);
    if (result < 0) return result;
    // Replaces as many frames as were summed, so this step leaves the track's length as it was.
    return InsertStreamInstance(summed.Get(), position + length, g);
  });
}

STDMETHODIMP CTrack::SetFormat(WORD bitsPerSample, DWORD sampleRate) {
  if (!clip_) return E_POINTER;
  ClipFormat format;
  HRESULT result = clip_->GetFormat(&format);
  if (result < 0) return result;
  // S_FALSE tells the caller that nothing had to be converted.
  if (format.bitsPerSample == bitsPerSample && format.sampleRate == sampleRate) return S_FALSE;
  result = clip_->ChangeRate(bitsPerSample, sampleRate);
  if (result < 0) return result;
  // Envelope points are counted in frames and have to move with the rate: from 44100 to 22050 a
  // point at 441 goes to 220. A change of sample size alone leaves them where they are.
  if (format.sampleRate != sampleRate) {
    for (LONG i = 0; i < kParamCount; ++i) {
      result = Envelope(i)->ChangeRate(format.sampleRate, sampleRate);
      if (result < 0) return result;
    }
  }
  return S_OK;
}

// Returns the one live source of a kind, or makes it. The list doesn't keep sources alive, so a
// kind is made anew once its last user has let go.
STDMETHODIMP CTrack::GetSampleSource(ITrackSampleSource** out, LONG kind) {
  // A source made for no one would hold itself forever, so nothing is made for a null out.
  if (!out) return E_POINTER;
  return EngineGuard([&]() -> HRESULT {
    // A source's last release takes the lock, so none is released while it is held.
    auto cached = [&]() -> CTrackSampleSource* {
      auto found = sources_.find(kind);
      // A source whose count has reached zero can still be listed until it removes itself.
      // TryAddRef refuses such a one, and the caller goes on as if none had been found.
      return found != sources_.end() && found->second->TryAddRef() ? found->second : nullptr;
    };
    {
      std::lock_guard<std::mutex> lock(sourcesLock_);
      if (CTrackSampleSource* source = cached()) {
        *out = static_cast<ITrackSampleSource*>(source);
        return S_OK;
      }
    }
    CTrackSampleSource* made = nullptr;
    // Made without the lock, so two callers can arrive here with a source each; the second look
    // below decides which one is shared.
    const HRESULT result = CTrackSampleSource::Create(this, kind, &made);
    if (result < 0) return result;
    // Declared outside the locked block so that it is destroyed after the lock is released.
    // Releasing the surplus source under the lock would make it wait for a mutex this thread
    // already holds.
    ComPtr<ITrackSampleSource> spare;
    {
      std::lock_guard<std::mutex> lock(sourcesLock_);
      if (CTrackSampleSource* other = cached()) {
        // Another consumer made one meanwhile: share it, and let ours go outside the lock.
        spare.Attach(static_cast<ITrackSampleSource*>(made));
        *out = static_cast<ITrackSampleSource*>(other);
        return S_OK;
      }
      // May overwrite the entry of a source that is just going away; ForgetSource allows for that.
      sources_[kind] = made;
    }
    *out = static_cast<ITrackSampleSource*>(made);
    return S_OK;
  });
}

// Compares the pointer as well as the kind. A dying source may find its place already taken by a
// newer one, and that entry must stay.
void CTrack::ForgetSource(LONG kind, CTrackSampleSource* source) {
  std::lock_guard<std::mutex> lock(sourcesLock_);
  auto found = sources_.find(kind);
  if (found != sources_.end() && found->second == source) sources_.erase(found);
}

STDMETHODIMP CTrack::CreatePeakReader(IPeakReader** out, DWORD blockSize, LONG fastScan) {
  return clip_ ? clip_->CreatePeakReader(out, blockSize, fastScan) : E_POINTER;
}

STDMETHODIMP CTrack::GetChannels(WORD* channels) {
  if (!channels) return E_POINTER;
  if (!clip_) return E_POINTER;
  ClipFormat format;
  const HRESULT result = clip_->GetFormat(&format);
  // On failure the caller's variable is left untouched.
  if (result >= 0) *channels = format.channels;
  return result;
}

// Changes only the channel count of the clip's format. Levels aren't adjusted here;
// InsertStreamInstance does that itself.
STDMETHODIMP CTrack::SetChannels(WORD channels) {
  if (channels != 1 && channels != 2 && channels != 6) return E_NOTIMPL;
  if (!clip_) return E_POINTER;
  ClipFormat format;
  clip_->GetFormat(&format);
  format.channels = channels;
  return clip_->SetFormat(&format);
}

STDMETHODIMP CTrack::GetLength(int64_t* length) { return clip_ ? clip_->GetLength(length) : E_POINTER; }

STDMETHODIMP CTrack::GetInsertChannelMask(LONG* mask) {
  if (!mask) return E_POINTER;
  *mask = insertChannelMask_;
  return S_OK;
}
// Takes effect at the next InsertClip with a clip of fewer channels; clips already inserted keep
// their routing.
STDMETHODIMP CTrack::SetInsertChannelMask(LONG mask) {
  insertChannelMask_ = mask;
  return S_OK;
}
STDMETHODIMP CTrack::GetOutputMask(LONG* mask) {
  if (!mask) return E_POINTER;
  *mask = outputMask_.load();
  return S_OK;
}
STDMETHODIMP CTrack::SetOutputMask(LONG mask) {
  outputMask_.store(mask);
  return S_OK;
}

// Returns 1 for a track that isn't selected or is silenced. The mute and solo flags play no part
// here.
STDMETHODIMP_(LONG) CTrack::IsExcluded() {
  if (!(Flags() & kTrackSelected)) return 1;
  return silenced_.load() ? 1 : 0;
}

// Returns the masked bits in their places, not 0 or 1, so a caller should test for nonzero. A mask
// of -1 reads all flags.
STDMETHODIMP CTrack::GetFlag(LONG mask, LONG* value) {
  if (!value) return E_POINTER;
  *value = Flags() & mask;
  return S_OK;
}

// Sets or clears all bits of the mask in one atomic step, so a simultaneous change to other flags
// isn't lost.
STDMETHODIMP CTrack::SetFlag(LONG mask, LONG on) {
  if (on) {
    flags_.fetch_or(mask, std::memory_order_acq_rel);
  } else {
    flags_.fetch_and(~mask, std::memory_order_acq_rel);
  }
  return S_OK;
}

// The value is the bit itself when it is set, as in GetFlag, while the setter accepts any nonzero
// value for on.
STDMETHODIMP CTrack::GetFlag32(LONG* value) { return GetFlag(kTrackEditorBit, value); }
STDMETHODIMP CTrack::SetFlag32(LONG value) { return SetFlag(kTrackEditorBit, value); }
STDMETHODIMP CTrack::GetRecordEnabled(LONG* value) { return GetFlag(kTrackRecordEnabled, value); }
STDMETHODIMP CTrack::SetRecordEnabled(LONG value) { return SetFlag(kTrackRecordEnabled, value); }

STDMETHODIMP CTrack::GetSilenced(LONG* value) {
  if (!value) return E_POINTER;
  *value = silenced_.load();
  return S_OK;
}
STDMETHODIMP CTrack::SetSilenced(LONG value) {
  silenced_.store(value);
  return S_OK;
}

// A track starts where its clip's lead ends, so there is no separate start to keep in step with
// the audio.
HRESULT CTrack::Start(int64_t* start) { return clip_ ? clip_->GetLead(start) : E_POINTER; }
STDMETHODIMP CTrack::GetStart(int64_t* start) { return Start(start); }
STDMETHODIMP CTrack::SetStart(int64_t start) { return clip_ ? clip_->SetLead(start) : E_POINTER; }
STDMETHODIMP CTrack::GetSample(LONG channel, int64_t position, LONG* value) {
  return clip_ ? clip_->GetSample(channel, position, value) : E_POINTER;
}
STDMETHODIMP CTrack::SetSample(LONG channel, int64_t position, LONG value) {
  return clip_ ? clip_->SetSample(channel, position, value) : E_POINTER;
}

STDMETHODIMP CTrack::GetProperties(TrackProperties* properties) {
  if (!properties) return E_POINTER;
  *properties = properties_;
  return S_OK;
}
STDMETHODIMP CTrack::SetProperties(const TrackProperties* properties) {
  if (!properties) return E_POINTER;
  properties_ = *properties;
  return S_OK;
}

STDMETHODIMP CTrack::GetInputChannel(LONG* channel) {
  if (!channel) return E_POINTER;
  *channel = inputChannel_.load();
  return S_OK;
}
STDMETHODIMP CTrack::SetInputChannel(LONG channel) {
  inputChannel_.store(channel);
  return S_OK;
}

// Takes each peak and resets it to 0 in a single exchange, so a level that arrives at that moment
// counts for this read or the next. The caller's array needs one entry per meter.
STDMETHODIMP CTrack::ReadPeakLevels(LONG* levels) {
  if (!levels) return E_POINTER;
  for (size_t i = 0; i < peakLevels_.size(); ++i) {
    const float level = peakLevels_[i].exchange(0.0f);
    const float scaled = level * 32767.0f;
    // Out-of-range values are caught first, as converting them to an integer is undefined. As a
    // float 2147483647 becomes 2147483648, which no longer fits, so equality must be caught as
    // well.
    levels[i] = scaled >= 2147483647.0f ? 2147483647 : (scaled <= -2147483648.0f ? LONG(-2147483647 - 1) : static_cast<LONG>(scaled));
  }
  return S_OK;
}

// Keeps the highest level per channel since the last read. With the condition set and recording
// off, the call is ignored but still reports success.
STDMETHODIMP CTrack::UpdatePeakLevels(const float* levels, LONG onlyWhenRecordEnabled) {
  if (!levels) return E_POINTER;
  if (onlyWhenRecordEnabled && !(Flags() & kTrackRecordEnabled)) return S_OK;
  for (size_t i = 0; i < peakLevels_.size(); ++i) RaiseTo(peakLevels_[i], levels[i]);
  return S_OK;
}

HRESULT CTrack::ReadPeakMax(LONG* a, LONG* b) {
  // Both values are taken and reset even if the caller passes null for one of them.
  const LONG first = peakMax_[0].exchange(0);
  const LONG second = peakMax_[1].exchange(0);
  if (a) *a = first;
  if (b) *b = second;
  return S_OK;
}

// The two maxima are raised separately: updates of (5, 9) and (7, 3) leave 7 and 9.
HRESULT CTrack::UpdatePeakMax(LONG a, LONG b, LONG onlyWhenRecordEnabled) {
  if (onlyWhenRecordEnabled && !(Flags() & kTrackRecordEnabled)) return S_OK;
  RaiseTo(peakMax_[0], a);
  RaiseTo(peakMax_[1], b);
  return S_OK;
}

STDMETHODIMP CTrack::GetTrackId(LONG* id) {
  if (!id) return E_POINTER;
  *id = trackId_;
  return S_OK;
}

STDMETHODIMP CTrack::GetOwner(IMultiTrack** owner) {
  if (!owner) return E_POINTER;
  *owner = Owner();
  return S_OK;
}
// Stores the pointer without taking a reference, so the track doesn't keep its owner alive.
STDMETHODIMP CTrack::SetOwner(IMultiTrack* owner) {
  owner_.store(owner, std::memory_order_release);
  return S_OK;
}

STDMETHODIMP CTrack::GetExtraFloat(float* value) {
  if (!value) return E_POINTER;
  *value = extraFloat_.load();
  return S_OK;
}
STDMETHODIMP CTrack::SetExtraFloat(float value) {
  extraFloat_.store(value);
  return S_OK;
}

STDMETHODIMP CTrack::GetLfeCutoff(LONG* hertz) {
  if (!hertz) return E_POINTER;
  *hertz = lfeCutoff_.load();
  return S_OK;
}
STDMETHODIMP CTrack::SetLfeCutoff(DWORD hertz) {
  // The value is unsigned, so a negative number passed in arrives as a very large one and ends up
  // at 120.
  lfeCutoff_.store(static_cast<LONG>(std::clamp<DWORD>(hertz, 80, 120)));
  return S_OK;
}
STDMETHODIMP_(LONG) CTrack::GetLfeFilter() { return lfeFilter_.load(); }
STDMETHODIMP CTrack::SetLfeFilter(LONG value) {
  lfeFilter_.store(value);
  return S_OK;
}

HRESULT CTrack::GetName(char* buffer, DWORD length) {
  if (!buffer) return E_POINTER;
  // There is no room even for a terminator, so nothing is written.
  if (length == 0) return S_OK;
  // Always terminated, so a caller's fixed buffer never holds an open string.
  const size_t count = std::min<size_t>(length - 1, name_.size());
  std::memcpy(buffer, name_.data(), count);
  buffer[count] = '\0';
  return S_OK;
}

// A null name clears it to an empty string and doesn't bring back the automatic one.
HRESULT CTrack::SetName(const char* name) {
  return EngineGuard([&] {
    name_ = name ? name : "";
    return S_OK;
  });
}

// ---- mix source ----

STDMETHODIMP CTrack::GetParam(LONG index, float* value) {
  if (!ValidParam(index)) return E_INVALIDARG;
  // The static value lives in the envelope as its default, which is also what the lookups by
  // position fall back on.
  return Envelope(index)->GetDefaultValue(value);
}

STDMETHODIMP CTrack::SetParam(LONG index, float value) {
  if (!ValidParam(index)) return E_INVALIDARG;
  return Envelope(index)->SetDefaultValue(value);
}

STDMETHODIMP CTrack::GetEnvelope(LONG index, IEnvelope** out) {
  if (!out) return E_POINTER;
  if (!ValidParam(index)) return E_INVALIDARG;
  *out = Envelope(index);
  (*out)->AddRef();
  return S_OK;
}

// The static value comes with the envelope, so after this call GetParam returns the new envelope's
// default.
STDMETHODIMP CTrack::SetEnvelope(LONG index, IEnvelope* envelope) {
  if (!ValidParam(index)) return E_INVALIDARG;
  if (!envelope) return E_POINTER;
  return EngineGuard([&] { return ReplaceEnvelope(index, envelope); });
}

// Gives the value at a song position. The envelope counts only when automation is being read and
// the position lies within the track; in other cases the static value applies.
STDMETHODIMP CTrack::GetParamAt(LONG index, int64_t position, float* value) {
  if (!value) return E_POINTER;
  if (!ValidParam(index)) return E_INVALIDARG;
  IEnvelope* envelope = Envelope(index);
  if (index == kParamCenter || index == kParamLfe) return envelope->GetDefaultValue(value);
  int64_t start = 0, length = 0;
  // Both ends are included: a track that starts at 1000 with 1000 frames covers 1000 to 2000.
  // Position 1050 is looked up as 50.
  if (Start(&start) >= 0 && GetLength(&length) >= 0 && (Flags() & kTrackReadAutomation) && position >= start &&
      position <= start + length) {
    return envelope->GetValueAt(position - start, value);
  }
  return envelope->GetDefaultValue(value);
}

// The counterpart of GetParamAt, governed by the write flag instead of the read flag. Outside the
// track, or with the flag off, it changes the static value, which holds for the whole track.
STDMETHODIMP CTrack::SetParamAt(LONG index, int64_t position, float value) {
  if (!ValidParam(index)) return E_INVALIDARG;
  IEnvelope* envelope = Envelope(index);
  if (index == kParamCenter || index == kParamLfe) return envelope->SetDefaultValue(value);
  int64_t start = 0, length = 0;
  if (Start(&start) >= 0 && GetLength(&length) >= 0 && (Flags() & kTrackWriteAutomation) && position >= start &&
      position <= start + length) {
    return envelope->AddPoint(position - start, value);
  }
  return envelope->SetDefaultValue(value);
}

// Unlike GetParamAt, this checks neither the flags nor the track's limits, and centre and LFE go
// through their envelopes too. The caller decides with useStatic. On failure params isn't written.
STDMETHODIMP CTrack::GetMixParams(int64_t position, MixParams* params, LONG useStatic) {
  if (!params) return E_POINTER;
  float values[kParamCount];
  int64_t start = 0;
  // Static values don't depend on the position, so they are available even without a clip.
  if (!useStatic) {
    const HRESULT result = Start(&start);
    if (result < 0) return result;
  }
  for (LONG i = 0; i < kParamCount; ++i) {
    // A position before the track gives a negative offset: 600 with a start of 1000 asks the
    // envelope for -400.
    const HRESULT result =
        useStatic ? Envelope(i)->GetDefaultValue(&values[i]) : Envelope(i)->GetValueAt(position - start, &values[i]);
    if (result < 0) return result;
  }
  *params = MixParams{values[0], values[1], values[2], values[3], values[4]};
  return S_OK;
}

// Must give exactly what GetMixParams gives for each position. It reads the start only once and
// fetches the envelopes in chunks. An error part way leaves the chunks already finished in params.
STDMETHODIMP CTrack::GetMixParamsRun(int64_t position, size_t frames, MixParams* params, LONG useStatic) {
  if (!params) return E_POINTER;
  if (frames == 0) return S_OK;
  if (useStatic) {
    MixParams p{};
    const HRESULT result = GetMixParams(position, &p, 1);
    if (result < 0) return result;
    // Static values are the same everywhere, so one result is copied to all frames.
    std::fill_n(params, frames, p);
    return S_OK;
  }
  int64_t start = 0;
  const HRESULT result = Start(&start);
  if (result < 0) return result;
  constexpr size_t kChunk = 256;
  float values[kParamCount][kChunk];
  for (size_t done = 0; done < frames;) {
    const size_t run = std::min(kChunk, frames - done);
    // Offset of the chunk's first frame from the track start. With position 600, start 1000 and
    // 256 frames done it is -144.
    const int64_t first = position + static_cast<int64_t>(done) - start;
    for (LONG i = 0; i < kParamCount; ++i) {
      IEnvelope* envelope = Envelope(i);
      float* out = values[i];
      // The envelope's type is checked once per chunk and not per frame. The engine's own
      // envelopes fill the whole chunk in one call; other implementations are asked frame by frame
      // through the interface.
      if (const auto* own = dynamic_cast<const CEnvelope*>(envelope)) {
        own->ValuesAt(first, run, out);
        continue;
      }
      for (size_t k = 0; k < run; ++k) {
        const HRESULT got = envelope->GetValueAt(first + static_cast<int64_t>(k), &out[k]);
        if (got < 0) return got;
      }
    }
    // The values were gathered per parameter and are now put together per frame, in the same order
    // as in GetMixParams.
    for (size_t k = 0; k < run; ++k) {
      params[done + k] = MixParams{values[0][k], values[1][k], values[2][k], values[3][k], values[4][k]};
    }
    done += run;
  }
  return S_OK;
}

// The read flag applies to all parameters at once; with it off the position has no influence on
// the result.
STDMETHODIMP CTrack::GetMixParamsAuto(int64_t position, MixParams* params) {
  return GetMixParams(position, params, (Flags() & kTrackReadAutomation) ? 0 : 1);
}
