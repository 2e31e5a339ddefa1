/*
 * Turns byte counts into sample times and restarts delivery after a seek. Stamp advances two
 * clocks by each sample's duration at normal speed: the stream time, which is divided by the rate
 * to give the stamps, and the position, which GetCurrentPosition reports. ChangeStart resets both
 * under the lock and lets go of it before Restart waits for the streaming thread.
 */
#include "filters/common/seeking_source_pin.h"

#include "common/stream/stream_exception.h"

CSeekingSourcePin::CSeekingSourcePin(const char* objectName, HRESULT* result, CSource* filter, LPCWSTR pinName)
    : CSourceStream(objectName, result, filter, pinName),
      CSourceSeeking(objectName, static_cast<IPin*>(this), result, &lock_) {
  m_dwSeekingCaps |= AM_SEEKING_CanGetCurrentPos;
}

STDMETHODIMP CSeekingSourcePin::NonDelegatingQueryInterface(REFIID riid, void** object) {
  if (riid == IID_IMediaSeeking) return CSourceSeeking::NonDelegatingQueryInterface(riid, object);
  return CSourceStream::NonDelegatingQueryInterface(riid, object);
}

STDMETHODIMP CSeekingSourcePin::GetCurrentPosition(LONGLONG* current) {
  if (!current) return E_POINTER;
  CAutoLock guard(&lock_);
  *current = position_;
  return S_OK;
}

void CSeekingSourcePin::Stamp(IMediaSample* sample, DWORD bytes, DWORD bytesPerSecond) {
  if (bytesPerSecond == 0) throw CVsSSException(E_UNEXPECTED);
  // Widening before the product avoids 32-bit overflow: 17640 bytes at 176400 a second give
  // 1,000,000 units of 100 ns.
  sampleDuration_ = static_cast<int64_t>(bytes) * UNITS / bytesPerSecond;
  const double rate = m_dRateSeeking;
  // At rate 2.0 a one-second sample is stamped 5,000,000 units long, while both clocks below still
  // move by 10,000,000.
  REFERENCE_TIME start = static_cast<REFERENCE_TIME>(static_cast<double>(streamTime_) / rate);
  REFERENCE_TIME stop = start + static_cast<LONG>(static_cast<double>(sampleDuration_) / rate);
  ThrowIfFailed(sample->SetTime(&start, &stop));
  streamTime_ += sampleDuration_;
  position_ += sampleDuration_;
  ThrowIfFailed(sample->SetSyncPoint(TRUE));
  if (discontinuityPending_) {
    ThrowIfFailed(sample->SetDiscontinuity(TRUE));
    discontinuityPending_ = false;
  }
}

HRESULT CSeekingSourcePin::ChangeStart() {
  {
    CAutoLock guard(&lock_);
    streamTime_ = 0;
    position_ = m_rtStart;
  }
  return Restart();
}

HRESULT CSeekingSourcePin::ChangeStop() { return Restart(); }

HRESULT CSeekingSourcePin::ChangeRate() {
  {
    CAutoLock guard(&lock_);
    // Stamp divides by the rate, so a refused value is replaced before the call fails.
    if (m_dRateSeeking <= 0) {
      m_dRateSeeking = 1.0;
      return E_FAIL;
    }
  }
  return Restart();
}

HRESULT CSeekingSourcePin::Restart() {
  if (!ThreadExists()) return S_OK;
  // The flush comes first because the thread may be blocked delivering downstream, and Stop would
  // then wait for it.
  DeliverBeginFlush();
  Stop();
  DeliverEndFlush();
  return Run();
}
