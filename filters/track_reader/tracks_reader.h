// CTracksReader: the push source that reads every track of a multitrack in its own sample format
// and mixes them, or routes their channels side by side, through the engine's mixing buffer.
#pragma once

#include "filters/common/track_source_pin.h"
#include "filters/track_reader/tracks_reader_interface.h"

// Declared ahead because the pin and the filter each hold a pointer to the other.
class CTracksReader;

// The pin overrides the track list, start and fill steps of its base class and reaches the
// filter's settings through reader_. Its mixOption_ is a field apart from the filter's:
// SetMixOption writes only the one in CTracksReader.
class CTracksReaderPin final : public CTrackSourcePin {
 public:
  CTracksReaderPin(HRESULT* result, CTracksReader* filter);

  HRESULT DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* request) override;

 protected:
  HRESULT BuildTrackList() override;
  void StartPlay() override;
  HRESULT Fill(IMediaSample* sample) override;

 private:
  HRESULT Build();
  bool Panned(TrackEntry& entry);

  CTracksReader* reader_;
  LONG mixOption_ = 0;
  static constexpr LONG kReaderKind = 2;
};

class CTracksReader final : public CSource, public ITracksReader {
 public:
  CTracksReader(IUnknown* outer, HRESULT* result);
  ~CTracksReader() override;
  static CUnknown* CreateInstance(IUnknown* outer, HRESULT* result);

  // Both base classes derive from IUnknown, so the macro supplies the one set of IUnknown methods,
  // and further interfaces are handed out in NonDelegatingQueryInterface.
  DECLARE_IUNKNOWN
  STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** object) override;

  STDMETHODIMP SetMultiTrack(IUnknown* multitrack) override;
  // The inline setters store what they are given, without a range check, and the matching getter
  // returns that same value.
  STDMETHODIMP_(void) SetMixChannels(LONG value) override { mixChannels_ = value; }
  STDMETHODIMP_(void) SetMixOption(LONG value) override { mixOption_ = value; }
  STDMETHODIMP_(void) SetMixParam(LONG value) override { mixParam_ = value; }
  STDMETHODIMP_(void) SetUseSelection(LONG value) override { useSelection_ = value; }
  STDMETHODIMP_(void) SetTrackTest(LONG value) override { trackTest_ = value; }
  STDMETHODIMP_(void) SetApplyMaster(LONG value) override { applyMaster_ = value; }
  STDMETHODIMP GetMultiTrack(IMultiTrack** multitrack) override;
  STDMETHODIMP_(LONG) GetMixChannels() override { return mixChannels_; }
  STDMETHODIMP_(LONG) GetMixOption() override { return mixOption_; }
  STDMETHODIMP_(LONG) GetMixParam() override { return mixParam_; }
  STDMETHODIMP_(LONG) GetUseSelection() override { return useSelection_; }
  STDMETHODIMP_(LONG) GetTrackTest() override { return trackTest_; }
  STDMETHODIMP_(LONG) GetApplyMaster() override { return applyMaster_; }
  STDMETHODIMP SetBufferLength(LONG milliseconds) override;
  STDMETHODIMP_(void) SetWholeTracks(LONG value) override { wholeTracks_ = value; }
  STDMETHODIMP_(LONG) GetWholeTracks() override { return wholeTracks_; }
  STDMETHODIMP_(void) SetLoop(LONG value) override { loop_ = value; }
  STDMETHODIMP_(LONG) GetLoop() override { return loop_; }

 private:
  LONG mixChannels_ = 0;
  LONG mixOption_ = 0;
  LONG mixParam_ = 0;
  LONG useSelection_ = 0;
  // Until a caller says otherwise the track test, the master and whole tracks are on, while the
  // selection and the loop are off and mixChannels_ is 0, which routes channels side by side.
  LONG trackTest_ = 1;
  LONG applyMaster_ = 1;
  LONG wholeTracks_ = 1;
  LONG loop_ = 0;
  vs::com::ComPtr<IMultiTrack> multiTrack_;
  // A plain pointer that holds no COM reference, unlike multiTrack_ above it.
  CTracksReaderPin* pin_ = nullptr;
};
