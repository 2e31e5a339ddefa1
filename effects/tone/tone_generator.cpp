#include "effects/tone/tone_generator.h"

#include <cmath>

#include "effects/generator/generator_record.h"

namespace {

// The constants the stored sounds were made with, not pi to full precision.
constexpr double kTwoPi = 6.283185308;
constexpr double kPi = 3.141592654;

std::unique_ptr<GeneratorSynth> MakeTone(CCritSec* lock) { return std::make_unique<ToneSynth>(lock); }

}  // namespace

void ToneSynth::Generate(const WAVEFORMATEX& format, int count) {
  const int b = format.wBitsPerSample;
  const double peak = FullScale(b) * amplitude / 100.0;
  const double rateHz = static_cast<double>(format.nSamplesPerSec);
  const double w = frequency * kTwoPi;
  const double trianglePeak = peak * 2.0 / kPi;
  for (int i = 0; i < count; ++i, ++position) {
    const double s = std::sin(w * (static_cast<double>(position) / rateHz));
    double v = 0;
    if (waveform == 0) {
      v = peak * s;
    } else if (waveform == 1) {
      v = s >= 0 ? peak : -peak;
    } else {
      v = trianglePeak * std::asin(s);
    }
    Store(i, v, b);
  }
}

const GeneratorInfo& ToneFilter::Info() {
  static const GeneratorInfo info{"Tone Generator", &CLSID_ToneGenerator, &CLSID_TonePropertyPage, u"Tone Stream", 48};
  return info;
}

ToneFilter::ToneFilter(IUnknown* outer, HRESULT* result) : GeneratorFilterOf(Info(), outer, result, &MakeTone) {}

HRESULT ToneFilter::GetWaveform(int* waveform) {
  if (!waveform) return E_POINTER;
  CAutoLock lock(StateLock());
  *waveform = Tone().waveform;
  return S_OK;
}

HRESULT ToneFilter::SetWaveform(int waveform) {
  // Any other value would compute nothing and never end the stream.
  if (waveform < 0 || waveform > 2) return E_INVALIDARG;
  CAutoLock lock(StateLock());
  Tone().waveform = waveform;
  return S_OK;
}

HRESULT ToneFilter::GetFrequency(double* hz) {
  if (!hz) return E_POINTER;
  CAutoLock lock(StateLock());
  *hz = Tone().frequency;
  return S_OK;
}

HRESULT ToneFilter::SetFrequency(double hz) {
  CAutoLock lock(StateLock());
  Tone().frequency = hz;
  return S_OK;
}

HRESULT ToneFilter::GetAmplitude(double* percent) {
  if (!percent) return E_POINTER;
  CAutoLock lock(StateLock());
  *percent = Tone().amplitude;
  return S_OK;
}

HRESULT ToneFilter::SetAmplitude(double percent) {
  CAutoLock lock(StateLock());
  Tone().amplitude = percent;
  return S_OK;
}

HRESULT ToneFilter::WriteToStream(IStream* stream) {
  CAutoLock lock(StateLock());
  const ToneSynth& t = Tone();
  RecordWriter out(stream);
  out.Int(t.waveform).Double(t.frequency).Int(t.channelSelect ? 1 : 0).Int(t.layout).Int(t.channels);
  out.Int(static_cast<int32_t>(t.rate)).Int64(t.length).Double(t.amplitude);
  return out.Result();
}

HRESULT ToneFilter::ReadFromStream(IStream* stream) {
  if (mPS_dwFileVersion != GetSoftwareVersion()) return E_FAIL;
  RecordReader in(stream);
  int32_t waveform = 0, select = 0, layout = 0, channels = 0, rate = 0;
  double frequency = 0, amplitude = 0;
  int64_t length = 0;
  if (in.Int(&waveform) && FAILED(SetWaveform(waveform))) return E_FAIL;
  if (in.Double(&frequency)) SetFrequency(frequency);
  if (in.Int(&select)) SetChannelSelect(select ? 1 : 0);
  if (in.Int(&layout)) SetChannelLayout(layout);
  // The format comes from the document, not the record.
  in.Int(&channels);
  in.Int(&rate);
  if (in.Int64(&length)) SetLength(length);
  if (in.Double(&amplitude)) SetAmplitude(amplitude);
  return in.Result();
}
