// CTrack: one lane of the song: its clip, five mix values backed by envelopes, flags, masks, LFE
// settings, meters and the sample sources that read it. What playback threads read while the
// editor works (flags, masks, envelopes, meters) is published atomically, never under a lock.
#pragma once

#include <array>
#include <atomic>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "com/com_ptr.h"
#include "engine/core/track_interfaces.h"
#include "engine/core/track_mix_run.h"
#include "engine/core/unknown_base.h"

// Declares the object that serves one track through three interfaces at once, so editor calls and
// mixer reads land on the same state. The named mix accessors forward to GetParam and SetParam
// with a fixed index, which makes the index the single key to a value and its envelope.
// Playback-side reads go through atomic loads such as Flags(), Owner() and Envelope(), while
// changes to the envelope set have a mutex of their own. Sample sources are listed by kind in a
// map that does not own them, and each one reports back through ForgetSource when it dies.
class CTrackSampleSource;

// ITrack and ITrackMixSource each bring their own IUnknown base, so a CTrack* does not convert to
// IUnknown* by itself; cast to one of the interfaces first.
class CTrack final : public CUnknownBase, public ITrack, public ITrackMixSource, public ITrackMixRun {
 public:
  static HRESULT Create(const char* name, const ClipFormat& format, CTrack** out);
  ~CTrack() override;

  using CUnknownBase::GetOwner;
  DECLARE_IUNKNOWN
  STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** object) override;

  STDMETHODIMP SetClip(IClip* clip, IClip** previous) override;
  STDMETHODIMP DetachClip(IClip** out) override;
  STDMETHODIMP Clone(ITrack** out) override;
  STDMETHODIMP CopyRange(IClip** out, int64_t start, int64_t length) override;
  STDMETHODIMP DeleteRange(int64_t start, int64_t length) override;
  STDMETHODIMP CopyRange2(IClip** out, int64_t start, int64_t length) override;
  STDMETHODIMP InsertClip(IClip* source, int64_t position, int64_t replaceLength) override;
  STDMETHODIMP InsertStreamInstance(IStreamInstance* instance, int64_t position, int64_t replaceLength) override;
  STDMETHODIMP MixStreamInstance(IStreamInstance* instance, int64_t position, int64_t length) override;
  STDMETHODIMP TrimToRange(int64_t start, int64_t length) override;
  STDMETHODIMP SetFormat(WORD bitsPerSample, DWORD sampleRate) override;
  STDMETHODIMP GetSampleSource(ITrackSampleSource** out, LONG kind) override;
  STDMETHODIMP CreatePeakReader(IPeakReader** out, DWORD blockSize, LONG fastScan) override;
  STDMETHODIMP GetChannels(WORD* channels) override;
  STDMETHODIMP SetChannels(WORD channels) override;
  STDMETHODIMP GetLength(int64_t* length) override;
  STDMETHODIMP GetInsertChannelMask(LONG* mask) override;
  STDMETHODIMP SetInsertChannelMask(LONG mask) override;
  STDMETHODIMP GetOutputMask(LONG* mask) override;
  STDMETHODIMP SetOutputMask(LONG mask) override;
  STDMETHODIMP_(LONG) IsExcluded() override;
  STDMETHODIMP GetFlag(LONG mask, LONG* value) override;
  STDMETHODIMP SetFlag(LONG mask, LONG on) override;
  STDMETHODIMP GetFlag32(LONG* value) override;
  STDMETHODIMP SetFlag32(LONG value) override;
  STDMETHODIMP GetSilenced(LONG* value) override;
  STDMETHODIMP SetSilenced(LONG value) override;
  STDMETHODIMP GetRecordEnabled(LONG* value) override;
  STDMETHODIMP SetRecordEnabled(LONG value) override;
  STDMETHODIMP GetStart(int64_t* start) override;
  STDMETHODIMP SetStart(int64_t start) override;
  STDMETHODIMP GetSample(LONG channel, int64_t position, LONG* value) override;
  STDMETHODIMP SetSample(LONG channel, int64_t position, LONG value) override;
  STDMETHODIMP GetProperties(TrackProperties* properties) override;
  STDMETHODIMP SetProperties(const TrackProperties* properties) override;
  STDMETHODIMP GetInputChannel(LONG* channel) override;
  STDMETHODIMP SetInputChannel(LONG channel) override;
  STDMETHODIMP ReadPeakLevels(LONG* levels) override;
  STDMETHODIMP UpdatePeakLevels(const float* levels, LONG onlyWhenRecordEnabled) override;
  STDMETHODIMP GetTrackId(LONG* id) override;
  // Shares its name with the base class's GetOwner and would hide it; the using-declaration at the
  // top of the class keeps both overloads callable.
  STDMETHODIMP GetOwner(IMultiTrack** owner) override;
  STDMETHODIMP SetOwner(IMultiTrack* owner) override;
  STDMETHODIMP GetExtraFloat(float* value) override;
  STDMETHODIMP SetExtraFloat(float value) override;
  // This pair and the four below hold no logic: SetPan(v), for example, is SetParam(1, v). A rule
  // for a mix value therefore belongs in GetParam or SetParam, where callers by name and callers
  // by index both meet it.
  STDMETHODIMP GetVolume(float* value) override { return GetParam(kParamVolume, value); }
  STDMETHODIMP SetVolume(float value) override { return SetParam(kParamVolume, value); }
  STDMETHODIMP GetPan(float* value) override { return GetParam(kParamPan, value); }
  STDMETHODIMP SetPan(float value) override { return SetParam(kParamPan, value); }
  STDMETHODIMP GetFrontRear(float* value) override { return GetParam(kParamFrontRear, value); }
  STDMETHODIMP SetFrontRear(float value) override { return SetParam(kParamFrontRear, value); }
  STDMETHODIMP GetCenter(float* value) override { return GetParam(kParamCenter, value); }
  STDMETHODIMP SetCenter(float value) override { return SetParam(kParamCenter, value); }
  STDMETHODIMP GetLfe(float* value) override { return GetParam(kParamLfe, value); }
  STDMETHODIMP SetLfe(float value) override { return SetParam(kParamLfe, value); }
  STDMETHODIMP GetLfeCutoff(LONG* hertz) override;
  STDMETHODIMP SetLfeCutoff(DWORD hertz) override;
  STDMETHODIMP_(LONG) GetLfeFilter() override;
  STDMETHODIMP SetLfeFilter(LONG value) override;

  STDMETHODIMP GetParam(LONG index, float* value) override;
  STDMETHODIMP SetParam(LONG index, float value) override;
  STDMETHODIMP GetEnvelope(LONG index, IEnvelope** out) override;
  STDMETHODIMP SetEnvelope(LONG index, IEnvelope* envelope) override;
  STDMETHODIMP GetParamAt(LONG index, int64_t position, float* value) override;
  STDMETHODIMP SetParamAt(LONG index, int64_t position, float value) override;
  STDMETHODIMP GetMixParams(int64_t position, MixParams* params, LONG useStatic) override;
  STDMETHODIMP GetMixParamsAuto(int64_t position, MixParams* params) override;
  STDMETHODIMP GetMixParamsRun(int64_t position, size_t frames, MixParams* params, LONG useStatic) override;

  // Inside the engine.
  HRESULT GetName(char* buffer, DWORD length);
  HRESULT SetName(const char* name);
  HRESULT ReadPeakMax(LONG* a, LONG* b);
  HRESULT UpdatePeakMax(LONG a, LONG b, LONG onlyWhenRecordEnabled);
  HRESULT CreateClipFromStreamInstance(IStreamInstance* instance, IClip** out, int64_t start, int64_t length);
  // One load is a snapshot of all the bits. To test several flags together, keep the returned
  // value; two calls may straddle a change made by another thread.
  LONG Flags() const { return flags_.load(std::memory_order_acquire); }
  // Hands out the bare pointer without adding a reference; it is null until an owner has been set.
  IMultiTrack* Owner() const { return owner_.load(std::memory_order_acquire); }
  // Returned by value, so the caller's copy holds its own reference and the clip survives a later
  // replacement on the track.
  vs::com::ComPtr<IClip> Clip() const { return clip_; }
  // A source's last reference went: its entry leaves the map unless a newer one took its kind.
  void ForgetSource(LONG kind, CTrackSampleSource* source);

 private:
  // Private, so outside code must go through Create, which can report a failure as an HRESULT
  // where a constructor could not.
  CTrack() = default;
  // The index is not checked here: callers must have limited it to 0..kParamCount - 1, since 5
  // would already read past the array. No reference is added; the pointer stays usable for as long
  // as the track lives.
  IEnvelope* Envelope(LONG index) const { return envelopes_[index].load(std::memory_order_acquire); }
  HRESULT ReplaceEnvelope(LONG index, IEnvelope* envelope);
  HRESULT Start(int64_t* start);

  vs::com::ComPtr<IClip> clip_;
  std::atomic<IMultiTrack*> owner_{nullptr};
  std::string name_;
  LONG insertChannelMask_ = kMaskNotSet;
  // A new track starts selected, with mute, solo, loop, record and both automation bits clear.
  std::atomic<LONG> flags_{kTrackSelected};
  std::atomic<LONG> outputMask_{kMaskNotSet};
  std::atomic<LONG> lfeCutoff_{80};
  std::atomic<LONG> lfeFilter_{0};
  TrackProperties properties_;
  // Kept apart from the kTrackMute bit in flags_, so a test of that bit alone does not see it.
  std::atomic<LONG> silenced_{0};
  // Readers take the pointer without a lock; replaced envelopes stay alive until the track goes,
  // since a mixer may still be inside one.
  std::array<std::atomic<IEnvelope*>, kParamCount> envelopes_{};
  // Owns the references behind the bare pointers above. Dropping an entry early would leave a
  // mixer that has already loaded the pointer with a dead envelope.
  std::vector<vs::com::ComPtr<IEnvelope>> heldEnvelopes_;
  // Concerns writers only. Envelope() loads without it, so holding it does not stop a reader from
  // picking up the old pointer.
  std::mutex envelopeWriter_;
  std::atomic<float> extraFloat_{1.0f};
  std::atomic<LONG> inputChannel_{0};
  std::array<std::atomic<LONG>, 2> peakMax_{};
  // Each slot is atomic by itself, not the six as a group: a reader may get some levels from one
  // update and the rest from the next.
  std::array<std::atomic<float>, 6> peakLevels_{};
  std::mutex sourcesLock_;
  // Bare pointers, so an entry does not keep its source alive. That is why a dying source has to
  // be taken out, and why the pointer is compared as well as the kind: a successor may already sit
  // under the same key.
  std::map<LONG, CTrackSampleSource*> sources_;
  LONG trackId_ = 0;
};

// Gets engine code from the public interface to the methods that ITrack does not carry, such as
// SetName or Flags.
CTrack* AsTrack(ITrack* track);
