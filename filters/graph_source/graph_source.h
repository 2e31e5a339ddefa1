// CGraphSource: the push source at the head of the graphs that play, preview, process and mix a
// document's selected tracks; its pin reads every selected track over the selection, converts it
// to the output sample type and mixes the blocks in the engine's mixing buffer.
#pragma once

#include "filters/common/track_source_pin.h"
#include "filters/graph_source/graph_source_interface.h"

class CGraphSource;

class CGraphSourcePin final : public CTrackSourcePin {
 public:
  CGraphSourcePin(HRESULT* result, CGraphSource* filter);

  HRESULT DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* request) override;
  void SetOutputBits(LONG bits);

 protected:
  HRESULT BuildTrackList() override;
  void StartPlay() override;
  HRESULT Fill(IMediaSample* sample) override;

 private:
  HRESULT Build();
  // The read range and the fill mode for `context` frames around the selection.
  void ChooseRange(int64_t context, int64_t lastEnd, int64_t* start, int64_t* end);

  CGraphSource* source_;
  LONG fillMode_ = 0;
  int64_t selectionStart_ = -1;
  int64_t selectionEnd_ = -1;
  bool firstBuffer_ = false;
  bool tailAdded_ = false;
  bool tailDone_ = false;
  bool outputBitsSet_ = false;
  WORD outputBits_ = 16;
};

class CGraphSource final : public CSource, public IGraphSource {
 public:
  CGraphSource(IUnknown* outer, HRESULT* result);
  ~CGraphSource() override;
  static CUnknown* CreateInstance(IUnknown* outer, HRESULT* result);

  DECLARE_IUNKNOWN
  STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** object) override;

  STDMETHODIMP SetMultiTrack(IMultiTrack* multitrack, LONG mix, LONG loop) override;
  STDMETHODIMP GetMultiTrack(IMultiTrack** multitrack) override;
  STDMETHODIMP_(LONG) GetMixChannels() override;
  STDMETHODIMP_(void) SetMode(WORD mode) override { mode_ = mode; }
  STDMETHODIMP_(WORD) GetMode() override { return mode_; }
  STDMETHODIMP SetContextFrames(int64_t frames) override;
  STDMETHODIMP GetContextFrames(int64_t* frames) override;
  STDMETHODIMP GetLoop(LONG* loop) override;
  STDMETHODIMP SetBufferLength(LONG milliseconds) override;
  STDMETHODIMP_(void) SetMixOption(LONG value) override { mixOption_ = value; }
  STDMETHODIMP_(LONG) GetMixOption() override { return mixOption_; }
  STDMETHODIMP SetOutputBits(LONG bits) override;

 private:
  LONG mixFlag_ = 0;
  vs::com::ComPtr<IMultiTrack> multiTrack_;
  WORD mode_ = kGraphSourceFloatMode;
  int64_t contextFrames_ = 0;
  LONG loop_ = 0;
  LONG mixOption_ = 0;
  CGraphSourcePin* pin_ = nullptr;
};
