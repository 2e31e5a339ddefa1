/*
 * Builds one mixer per included track plus one accumulator, then runs each block through them.
 * Prepare sets both up from the multitrack; after that the caller repeats SetSourceBuffer for the
 * tracks, then MixTracks. The mixers share the accumulator's buffer, and the accumulator turns the
 * sum into output samples with the master gain. Setup code throws on failure, and Prepare turns
 * CVsSSException into an HRESULT.
 */
#include "engine/mixing/mixing_buffer.h"

#include <cstdio>
#include <map>
#include <new>

#include "com/com_ptr.h"
#include "engine/core/track_interfaces.h"
#include "engine/core/unknown_base.h"
#include "engine/mixing/mix_accumulator.h"
#include "engine/mixing/track_mixer.h"
#include "kernel/debug.h"

namespace {

using vs::com::ComPtr;

class CMixingBuffer final : public CUnknownBase, public IMixingBuffer {
 public:
  DECLARE_IUNKNOWN

  STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** object) override {
    if (!object) return E_POINTER;
    if (riid == IID_IMixingBuffer) return ReturnInterface(static_cast<IMixingBuffer*>(this), object);
    return CUnknownBase::NonDelegatingQueryInterface(riid, object);
  }

  STDMETHODIMP Prepare(IUnknown* multitrack, WORD outputChannels, WORD bitsPerSample, LONG capacity, BOOL applyMix,
                       BOOL useEnvelopes, LONG trackFilter, BOOL useMasterVolume, LONG readerId) override {
    try {
      DoPrepare(multitrack, outputChannels, bitsPerSample, capacity, applyMix, useEnvelopes, trackFilter, useMasterVolume,
                readerId);
      return S_OK;
    } catch (const CVsSSException& e) {
      return e.Code();
    }
  }

  STDMETHODIMP SetSourceBuffer(LONG trackId, const void* block) override {
    const auto found = mixers_.find(trackId);
    if (found == mixers_.end()) return kMixingBufferUnknownTrack;
    return found->second->SetSourceBuffer(block);
  }

  STDMETHODIMP MixTracks(void* destination, LONG frames) override {
    if (!accumulator_) return E_UNEXPECTED;
    void* buffer = nullptr;
    // GetBuffer also clears the buffer, so it has to come before the mixers in every block;
    // without it the previous block would sound again. Write must follow the last mixer.
    accumulator_->GetBuffer(&buffer);
    // A mixer reports its own failures (its block mixed with the static values); the mix goes on.
    for (auto& [id, mixer] : mixers_) mixer->Mix(buffer, frames);
    accumulator_->Write(destination, frames);
    return S_OK;
  }

  STDMETHODIMP SetPanBypass(LONG value) override {
    panBypass_ = value;
    return S_OK;
  }

 private:
  void DoPrepare(IUnknown* multitrack, WORD outputChannels, WORD bitsPerSample, LONG capacity, BOOL applyMix,
                 BOOL useEnvelopes, LONG trackFilter, BOOL useMasterVolume, LONG readerId) {
    outputChannels_ = outputChannels;
    bitsPerSample_ = bitsPerSample;
    applyMix_ = applyMix;
    useEnvelopes_ = useEnvelopes;
    float masterGain = 1.0f;
    if (!multitrack) throw CVsSSException(E_POINTER);
    ComPtr<IMultiTrack> song;
    ThrowIfFailed(multitrack->QueryInterface(IID_IMultiTrack, song.ReleaseAndGetVoidAddressOf()));
    ThrowIfFailed(song->GetMasterVolume(&masterGain));
    accumulator_ = nullptr;
    ThrowIfFailed(CreateMixAccumulator(accumulator_.ReleaseAndGetAddressOf(), bitsPerSample));
    // Routing mode always runs at unity gain, whatever useMasterVolume says; the stored master
    // volume counts only when both flags are set.
    if (!applyMix || !useMasterVolume) masterGain = 1.0f;
    ThrowIfFailed(accumulator_->Init(outputChannels, capacity, masterGain));
    ComPtr<IEnumTrack> tracks;
    ThrowIfFailed(song->CreateTrackEnum(tracks.ReleaseAndGetAddressOf()));
    DWORD rate = 0;
    ThrowIfFailed(song->GetSampleRate(&rate));
    mixers_.clear();
    WORD offset = 0;
    for (;;) {
      ComPtr<ITrack> track;
      if (tracks->Next(track.ReleaseAndGetAddressOf()) != S_OK || !track) break;
      bool included = true;
      // The filter bits combine: with both set a track must be selected and not silenced, and with
      // neither set every track is taken.
      if (trackFilter & kMixSelectedTracks) {
        LONG selected = 0;
        ThrowIfFailed(track->GetFlag(1, &selected));
        included = selected != 0;
      }
      if (included && (trackFilter & kMixAudibleTracks)) {
        LONG silenced = 0;
        ThrowIfFailed(track->GetSilenced(&silenced));
        included = silenced == 0;
      }
      // A filtered track leaves before the offset moves, so it takes up no output channels in
      // routing mode.
      if (!included) continue;
      WORD channels = 0;
      ThrowIfFailed(track->GetChannels(&channels));
      // The sum is formed wider than a WORD, so it cannot wrap and pass the test by mistake.
      if (!applyMix && static_cast<unsigned>(offset) + channels > outputChannels) {
        // Its channels would lie beyond the output frame: the track is not routed at all.
        LONG id = -1;
        track->GetTrackId(&id);
        char text[128];
        std::snprintf(text, sizeof text, "VsEngine: track %d does not fit the %u output channels; left out of the mix\n",
                      static_cast<int>(id), static_cast<unsigned>(outputChannels));
        OutputDebugStringA(text);
      } else {
        ComPtr<ITrackMixer> mixer;
        // When mixing, a mixer spans the whole output; when routing, it spans only the track's own
        // channels, and Setup places them at the offset within the output frame.
        ThrowIfFailed(CreateFormatMixer(mixer.ReleaseAndGetAddressOf(), bitsPerSample, channels,
                                        applyMix ? outputChannels : channels));
        mixer->SetPanBypass(panBypass_);
        ThrowIfFailed(mixer->Setup(track.Get(), capacity, outputChannels, offset, static_cast<LONG>(rate), applyMix,
                                   useEnvelopes, readerId));
        LONG id = 0;
        ThrowIfFailed(track->GetTrackId(&id));
        // emplace keeps an existing entry, so if two tracks gave the same id the first one's mixer
        // would stay.
        mixers_.emplace(id, mixer);
      }
      // The offset also moves past a track that did not fit. With 6 outputs and tracks of 2, 6 and
      // 2 channels, the first sits at 0, the second fails at 2 + 6 = 8, and the third fails at 8 +
      // 2 = 10.
      if (!applyMix) offset = static_cast<WORD>(offset + channels);
    }
  }

  // Ordered by track id, so MixTracks visits the tracks in the same order whatever order the
  // enumeration gave. Float sums round differently in another order.
  std::map<LONG, ComPtr<ITrackMixer>> mixers_;
  BOOL useEnvelopes_ = 0;
  BOOL applyMix_ = 0;
  LONG panBypass_ = 0;
  WORD outputChannels_ = 0;
  WORD bitsPerSample_ = 0;
  ComPtr<IMixAccumulator> accumulator_;
};

}  // namespace

HRESULT CreateMixingBuffer(IMixingBuffer** out) {
  auto* buffer = new (std::nothrow) CMixingBuffer;
  if (!buffer) return E_OUTOFMEMORY;
  if (!out) {
    delete buffer;
    return E_POINTER;
  }
  return ReturnInterface(static_cast<IMixingBuffer*>(buffer), reinterpret_cast<void**>(out));
}
