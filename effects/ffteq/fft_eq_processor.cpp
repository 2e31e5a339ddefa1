/*
 * Turns a curve of dB gains into filter taps when it has changed, then passes each call's frames
 * through one convolver. The design comes first because starting a run sizes its buffers from the
 * current N. Draining follows feeding, and reading comes last, so a call can return what it has
 * just filtered.
 */
#include "effects/ffteq/fft_eq_processor.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

int FftEqProcessor::UsableSize(int n) {
  // 1000 becomes 1024, anything up to 128 gives 128, and 70000 stops at 65536.
  int size = 128;
  while (size < n && size < 65536) size *= 2;
  return size;
}

void FftEqProcessor::Reset() { fir_.Clear(); }

HRESULT FftEqProcessor::DesignIfChanged() {
  const size_t bins = static_cast<size_t>(n_ / 2 + 1);
  static const std::vector<double> flat(65536 / 2 + 1, 0.0);
  const double* gains = curve_ ? curve_ : flat.data();
  // The curve is compared by content, since the caller may rewrite the array behind the same
  // pointer.
  if (fir_.Size() == n_ && designed_.size() == bins && std::memcmp(designed_.data(), gains, bins * sizeof(double)) == 0)
    return S_OK;
  // A new N starts a new run, once the old one has given out what it holds.
  if (fir_.Size() != n_ && fir_.Started()) fir_.Drain();
  try {
    designed_.assign(gains, gains + bins);
    magnitude_.resize(bins);
  } catch (const std::bad_alloc&) {
    designed_.clear();
    return E_OUTOFMEMORY;
  }
  // 0 dB gives 1, 20 dB gives 10.
  for (size_t k = 0; k < bins; ++k) magnitude_[k] = std::pow(10.0, gains[k] / 20.0);
  if (!fir_.Design(n_, magnitude_.data())) {
    designed_.clear();
    return E_OUTOFMEMORY;
  }
  ++designs_;
  return S_OK;
}

HRESULT FftEqProcessor::Process(const BYTE* in, int frames, BYTE* out, int* outFrames) {
  const int capacity = outFrames ? std::max(*outFrames, 0) : 0;
  if (outFrames) *outFrames = 0;
  if (!InputFormat()) return E_UNEXPECTED;
  const HRESULT hr = DesignIfChanged();
  if (FAILED(hr)) return hr;
  if (frames > 0 && in) {
    if (!fir_.Started()) {
      fir_.Start(InputFormat()->Channels());
      if (!fir_.Started()) return E_OUTOFMEMORY;
    }
    if (!fir_.Feed(in, InputBytes(), frames)) return E_OUTOFMEMORY;
  }
  if (drain_) fir_.Drain();
  const int written = out ? fir_.Read(out, OutputBytes() ? OutputBytes() : InputBytes(), capacity, 1.0) : 0;
  if (outFrames) *outFrames = written;
  return S_OK;
}
