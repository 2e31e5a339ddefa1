// HelixEncoderFilter: a sink with an audio and a video input that encodes both into a RealMedia
// file through the producer SDK, its settings interface and its persisted settings block.
#pragma once

#include <atomic>
#include <memory>
#include <string>

#include "dshow/persist_stream.h"
#include "filters/helixencoder/helix_encoder_interface.h"
#include "filters/helixencoder/helix_encoding_session.h"
#include "filters/media_common/deferred_completion.h"
#include "filters/media_common/owner_input_pin.h"
#include "filters/media_common/seeking_pass_through.h"
#include "media/bitmap_header.h"

// The pin classes take the filter as a template argument and the filter holds the pins, so its
// name has to be known before either is defined.
class HelixEncoderFilter;

class HelixAudioInputPin final : public OwnerInputPin<HelixEncoderFilter> {
 public:
  HelixAudioInputPin(HelixEncoderFilter* owner, HRESULT* result) : OwnerInputPin(u"Audio Input", owner, result) {}
  HRESULT CheckMediaType(const CMediaType* mt) override;
  HRESULT CompleteConnect(IPin* receiver) override;
  HRESULT BreakConnect() override;
  STDMETHODIMP Receive(IMediaSample* sample) override;
  STDMETHODIMP EndOfStream() override;
};

// Unlike the audio pin, this one overrides SetMediaType and keeps a bitmap header of its own, so
// the picture's layout can be asked of the pin without going back to the connection's media type.
class HelixVideoInputPin final : public OwnerInputPin<HelixEncoderFilter> {
 public:
  HelixVideoInputPin(HelixEncoderFilter* owner, HRESULT* result) : OwnerInputPin(u"Video Input", owner, result) {}
  HRESULT CheckMediaType(const CMediaType* mt) override;
  HRESULT SetMediaType(const CMediaType* mt) override;
  HRESULT CompleteConnect(IPin* receiver) override;
  HRESULT BreakConnect() override;
  STDMETHODIMP Receive(IMediaSample* sample) override;
  STDMETHODIMP EndOfStream() override;
  // The bitmap header of the type last offered or set.
  BITMAPINFOHEADER Header();

 private:
  // Header() hands out a copy by value, so a caller is not left with a reference into a header
  // that a later type replaces. The lock belongs to the pin and is separate from the filter's
  // lock_.
  std::mutex headerLock_;
  BITMAPINFOHEADER header_{};
};

// Setters of the settings interface write straight into session_, which reads the values when it
// builds its next job. The persisted block_ is a second copy of the same settings: the setters
// defined here leave it alone, and GetSettingsBlock hands it out for direct editing.
class HelixEncoderFilter final : public CBaseFilter,
                                 public IFileSinkFilter,
                                 public ISpecifyPropertyPages,
                                 public CPersistStream,
                                 public IHelixEncoderSettings {
 public:
  static constexpr size_t kMaxName = 260;

  // `modulePath` names the library whose folder holds the SDK; empty: the filter's own.
  HelixEncoderFilter(IUnknown* outer, HRESULT* result, const std::string& modulePath = {});
  ~HelixEncoderFilter() override;
  static CUnknown* CreateInstance(IUnknown* outer, HRESULT* result);

  DECLARE_IUNKNOWN
  STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** object) override;

  int GetPinCount() override { return 2; }
  CBasePin* GetPin(int n) override;
  STDMETHODIMP Pause() override;
  STDMETHODIMP Stop() override;
  STDMETHODIMP Run(REFERENCE_TIME start) override;
  STDMETHODIMP GetClassID(CLSID* clsid) override;

  // IFileSinkFilter
  STDMETHODIMP SetFileName(LPCWSTR name, const AM_MEDIA_TYPE* mt) override;
  STDMETHODIMP GetCurFile(LPWSTR* name, AM_MEDIA_TYPE* mt) override;
  // ISpecifyPropertyPages
  STDMETHODIMP GetPages(CAUUID* pages) override;
  // IPersistStream
  HRESULT WriteToStream(IStream* stream) override;
  HRESULT ReadFromStream(IStream* stream) override;
  // The block has a fixed size, 1404 bytes, so the maximum is also its exact size. If more is ever
  // written to the stream, this must grow with it.
  int SizeMax() override { return sizeof(HelixEncoderSettings); }

  // IHelixEncoderSettings
  STDMETHODIMP Prepare() override;
  STDMETHODIMP_(void) SetVideoPresent(int present) override { session_.SetVideoPresent(present); }
  STDMETHODIMP_(void) SetAudioPresent(int present) override { session_.SetAudioPresent(present); }
  // The pin pointer is used without a null test, here and in IsVideoConnected, so both pins must
  // exist for as long as the interface can be called.
  STDMETHODIMP_(int) IsAudioConnected() override { return audioPin_->IsConnected() ? 1 : 0; }
  STDMETHODIMP_(int) IsVideoConnected() override { return videoPin_->IsConnected() ? 1 : 0; }
  // Tells whether two passes would really run, not what was asked for: with twoPass at 1 and no
  // video connected the answer is 0, while the stored wish stays 1.
  STDMETHODIMP_(int) IsTwoPassActive() override { return session_.twoPass && IsVideoConnected() ? 1 : 0; }
  STDMETHODIMP_(void) SetTwoPass(int twoPass) override { session_.twoPass = twoPass; }
  // Modes are stored unchecked. BuildJob tests the range before using them as array indexes and
  // leaves the SDK's mode texts unset for a value outside it.
  STDMETHODIMP_(void) SetVideoMode(int mode) override { session_.videoMode = mode; }
  STDMETHODIMP_(int) GetVideoMode() override { return session_.videoMode; }
  STDMETHODIMP_(void) SetAudioMode(int mode) override { session_.audioMode = mode; }
  STDMETHODIMP_(int) GetAudioMode() override { return session_.audioMode; }
  STDMETHODIMP_(int) GetAudienceCount() override { return session_.GetAudienceCount(); }
  STDMETHODIMP GetAudienceInfo(int index, const char** name, int* vbr, int* averageBitRate) override {
    return session_.GetAudienceInfo(index, name, vbr, averageBitRate);
  }
  // S_OK says nothing about the index: it is not checked here. When the job is built, an index
  // whose audience cannot be read is passed over.
  STDMETHODIMP SelectAudience(int index) override {
    session_.SelectAudience(index);
    return S_OK;
  }
  STDMETHODIMP_(void) ClearAudiences() override { session_.ClearAudiences(); }
  STDMETHODIMP_(void) DeselectAudience(int index) override { session_.DeselectAudience(index); }
  // Must be 0 or 1. The session compares it for equality with an audience's kind, so a 2 would
  // match no audience at all.
  STDMETHODIMP_(void) SetVbr(int vbr) override { session_.vbr = vbr; }
  STDMETHODIMP_(int) GetSelectedAudience(int position) override { return session_.GetSelectedAudience(position); }
  STDMETHODIMP_(int) IsAudienceSelected(int index) override { return session_.IsAudienceSelected(index); }
  // A null text counts as empty, because assigning a null pointer to a std::string is undefined.
  // The four setters below do the same.
  STDMETHODIMP_(void) SetTitle(const char* text) override { session_.title = text ? text : ""; }
  STDMETHODIMP_(void) SetAuthor(const char* text) override { session_.author = text ? text : ""; }
  STDMETHODIMP_(void) SetCopyright(const char* text) override { session_.copyright = text ? text : ""; }
  STDMETHODIMP_(void) SetKeywords(const char* text) override { session_.keywords = text ? text : ""; }
  STDMETHODIMP_(void) SetDescription(const char* text) override { session_.description = text ? text : ""; }
  STDMETHODIMP_(void) GetInputVideoSize(int* width, int* height) override;
  STDMETHODIMP_(void) SetVideoCodec(int codec) override { session_.videoCodec = codec; }
  STDMETHODIMP_(int) GetVideoCodec() override { return session_.videoCodec; }
  STDMETHODIMP_(void) SetHighQualityResampler(int high) override { session_.highQualityResampler = high; }
  STDMETHODIMP_(int) GetHighQualityResampler() override { return session_.highQualityResampler; }
  // Call this after the video type is set: SetVideoFormat in the session replaces both numbers
  // with the input's own size.
  STDMETHODIMP_(void) SetOutputSize(int width, int height) override {
    session_.outputWidth = width;
    session_.outputHeight = height;
  }
  STDMETHODIMP_(void) GetOutputSize(int* width, int* height) override;
  STDMETHODIMP_(void) SetContentRating(int rating) override { session_.contentRating = rating; }
  // The pointer leads into the filter itself, so it is good only while the caller holds a
  // reference to the filter.
  STDMETHODIMP_(HelixEncoderSettings*) GetSettingsBlock() override { return &block_; }
  STDMETHODIMP GetDescriptionText(LPWSTR* text) override;
  STDMETHODIMP_(int) GetVbr() override { return session_.vbr; }
  STDMETHODIMP_(int) CountSelectedAudiences() override;

  // From the pins.
  CCritSec* FilterLock() { return &lock_; }
  HelixEncodingSession& Session() { return session_; }
  HRESULT ReceiveAudio(IMediaSample* sample);
  HRESULT ReceiveVideo(IMediaSample* sample);

 private:
  // The description's ANSI text.
  std::string Description();
  HRESULT Deliver(IMediaSample* sample, bool video);
  HRESULT End(bool video);

  // Declared ahead of the pins, so it is destroyed after them. FilterLock gives this lock to the
  // pins, while receiveLock_ has no accessor.
  CCritSec lock_;
  CCritSec receiveLock_;
  std::unique_ptr<HelixAudioInputPin> audioPin_;
  std::unique_ptr<HelixVideoInputPin> videoPin_;
  HelixEncodingSession session_;
  std::string fileName_;
  // Atomic, so that a thread can read one of these flags without holding a lock. Two flags read
  // one after the other are still not a consistent pair.
  std::atomic<bool> audioEnded_{false}, videoEnded_{false}, sessionRunning_{false}, stopping_{false};
  // Zeroed here, which as an audience list would mean audience 0 in each slot. SetDefaultSettings
  // is what makes the list empty, by filling it with -1.
  HelixEncoderSettings block_{};
  SeekingPassThrough seeking_;
  DeferredCompletion completion_;
};
