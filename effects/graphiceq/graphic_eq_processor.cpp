/*
 * Equalizes sample blocks either through a cascade of peaking sections or through one FIR filter
 * designed from the same band gains. SetInputFormat comes first, since it fixes the rate, the
 * active bands and the FIR size; the mode and gains may then change between calls to Process. Both
 * paths share the band gains and the master gain, and the FIR queue is read in both modes, because
 * frames left from FIR mode must come out before new IIR output. The FIR is redesigned only when
 * needed, while the sections are computed for each IIR block.
 */
#include "effects/graphiceq/graphic_eq_processor.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

const double GraphicEqProcessor::kCentres[kBands] = {31.5, 44,   63,   88,   125,  175,  250,  350,   500,   700,
                                                     1000, 1400, 2000, 2800, 4000, 5500, 8000, 11000, 16000, 22000};

void GraphicEqProcessor::SetInputFormat(const WaveFormat* format) {
  SampleEngine::SetInputFormat(format);
  if (!OutputFormat()) SetOutputFormat(format);
  rate_ = format ? format->SamplesPerSec() : 44100;
  active_ = 1;
  // The centres ascend, so the last match wins: at 22050 the half is 11025, 11000 still fits and
  // 18 bands are active. The lowest band stays active at any rate.
  for (int n = 1; n < kBands; ++n)
    if (kCentres[n] < rate_ / 2) active_ = n + 1;
  n_ = rate_ < 11025 ? 4096 : 8192;
  iir_.Reset();
  fir_.Clear();
  firDesigned_ = false;
}

int GraphicEqProcessor::BandOf(double frequency) {
  // About 1.189, so the 1000 Hz band ends near 1189 Hz. The loop leaves out the last band, which
  // takes everything above the others.
  const double edge = std::pow(2.0, 0.25);
  for (int i = 0; i < kBands - 1; ++i)
    if (frequency < kCentres[i] * edge) return i;
  return kBands - 1;
}

void GraphicEqProcessor::SetMode(int mode) {
  mode = mode == 1 ? 1 : 0;
  // A repeated mode must change nothing, or the reset below would drop the sections' history
  // between blocks.
  if (mode == mode_) return;
  // What the FIR path holds comes out before the IIR path's output, so no frame is lost.
  if (mode_ == 1) fir_.Drain();
  mode_ = mode;
  iir_.Reset();
}

void GraphicEqProcessor::SetBandGains(const float* dB) {
  for (int i = 0; i < kBands; ++i) {
    dB_[i] = dB[i];
    // Decibels to an amplitude factor: 20 dB gives 10 and 0 dB gives 1. The dB values are kept
    // too, for DesignFirIfChanged to compare.
    gain_[i] = std::pow(10.0, 0.05 * static_cast<double>(dB[i]));
  }
}

void GraphicEqProcessor::SetOutputGain(float dB) {
  master_ = std::pow(10.0, 0.05 * static_cast<double>(std::clamp(dB, -60.0f, 20.0f)));
}

void GraphicEqProcessor::DesignIir(Biquad* s) const {
  // Sections from active_ up are not written, so the cascade must be run with that same count.
  for (int i = 0; i < active_; ++i) s[i] = PeakingBand(rate_, kCentres[i], 3.0, gain_[i]);
}

// Every bin takes its band's full gain, the dB the IIR mode reaches at the band's centre.
HRESULT GraphicEqProcessor::DesignFirIfChanged() {
  // The master gain isn't compared, since it is applied when frames are read out and needs no new
  // design.
  if (firDesigned_ && fir_.Size() == n_ && std::memcmp(firDb_, dB_, sizeof(dB_)) == 0) return S_OK;
  try {
    magnitude_.resize(static_cast<size_t>(n_ / 2 + 1));
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
  // Bin k stands for k * rate / n Hz: at 44100 and 8192, bin 186 is about 1001 Hz and takes the
  // 1000 Hz band's gain.
  for (int k = 0; k <= n_ / 2; ++k) magnitude_[static_cast<size_t>(k)] = gain_[BandOf(k * rate_ / n_)];
  firDesigned_ = fir_.Design(n_, magnitude_.data());
  if (!firDesigned_) return E_OUTOFMEMORY;
  std::memcpy(firDb_, dB_, sizeof(dB_));
  return S_OK;
}

HRESULT GraphicEqProcessor::Process(const BYTE* in, int* frames, BYTE* out, int* outFrames) {
  const int offered = frames && in ? std::max(*frames, 0) : 0;
  const int capacity = outFrames ? std::max(*outFrames, 0) : 0;
  // Cleared before any check, so an early error return reports no frames taken or written.
  if (frames) *frames = 0;
  if (outFrames) *outFrames = 0;
  if (!InputFormat() || !outFrames) return E_UNEXPECTED;
  const WORD outBytes = OutputBytes() ? OutputBytes() : InputBytes();
  const int channels = InputFormat()->Channels();
  if (mode_ == 1) {
    const HRESULT hr = DesignFirIfChanged();
    if (FAILED(hr)) return hr;
    if (offered > 0) {
      if (!fir_.Started()) {
        fir_.Start(channels);
        if (!fir_.Started()) return E_OUTOFMEMORY;
      }
      if (!fir_.Feed(in, InputBytes(), offered)) return E_OUTOFMEMORY;
    }
    if (drain_) fir_.Drain();
    *outFrames = fir_.Read(out, outBytes, capacity, master_);
    if (frames) *frames = offered;
    return S_OK;
  }
  // IIR: first what an earlier FIR run left, then the input as far as the output holds it.
  int written = fir_.Read(out, outBytes, capacity, master_);
  // New input waits until the FIR remainder is out, or frames would change order. With 500 left
  // over, room for 1200 and 1000 offered, 700 are taken and the caller offers the other 300 again.
  if (fir_.Queued() == 0) {
    const int take = std::min(offered, capacity - written);
    if (take > 0) {
      DesignIir(sections_);
      iir_.Run(in, InputBytes(), out + static_cast<size_t>(written) * outBytes * static_cast<size_t>(channels), outBytes, take,
               channels, sections_, active_, master_);
      written += take;
      if (frames) *frames = take;
    }
  }
  *outFrames = written;
  return S_OK;
}
