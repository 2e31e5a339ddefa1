// The output pin core every source filter of this library shares: the time stamps of delivered
// samples and the restart of play after a seek.
#pragma once

#include "dshow/seeking.h"
#include "dshow/source.h"

class CSeekingSourcePin : public CSourceStream, public CSourceSeeking {
 public:
  CSeekingSourcePin(const char* objectName, HRESULT* result, CSource* filter, LPCWSTR pinName);

  STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** object) override;
  // The seeking part's unknown forwards to the pin, whose count is the filter's.
  STDMETHODIMP_(ULONG) NonDelegatingAddRef() override { return CSourceStream::NonDelegatingAddRef(); }
  STDMETHODIMP_(ULONG) NonDelegatingRelease() override { return CSourceStream::NonDelegatingRelease(); }

  STDMETHODIMP GetCurrentPosition(LONGLONG* current) override;

 protected:
  // Stamps a sample of `bytes` at `bytesPerSecond` from the stream time on and moves the stream
  // time and the position past it; the first sample after a start of play is a discontinuity.
  // Raises CVsSSException when a sample call fails.
  void Stamp(IMediaSample* sample, DWORD bytes, DWORD bytesPerSecond);

  HRESULT ChangeStart() override;
  HRESULT ChangeStop() override;
  HRESULT ChangeRate() override;

  CCritSec lock_;
  bool discontinuityPending_ = true;
  REFERENCE_TIME streamTime_ = 0;
  REFERENCE_TIME position_ = 0;
  REFERENCE_TIME sampleDuration_ = 0;

 private:
  // A running thread flushes downstream, stops and runs again: play starts afresh.
  HRESULT Restart();
};
