/*
 * Fills buffers with a sine, square or triangle and saves or restores the settings behind it. The
 * filter's constructor hands its base a maker for ToneSynth; the setters and the record code then
 * work on that synth's fields, and Generate reads them. One sine per frame is the source of all
 * three shapes, so they share phase and zero crossings. The running position carries on from one
 * call to the next, which keeps the wave continuous across buffers.
 */
#include "effects/tone/tone_generator.h"

#include <cmath>

#include "effects/generator/generator_record.h"

namespace {

// The triangle's constant, not pi to full precision, as for the phase.
constexpr double kPi = 3.141592654;

}  // namespace

void ToneSynth::Generate(const WAVEFORMATEX& format, int count) {
  const int b = format.wBitsPerSample;
  const double peak = FullScale(b) * amplitude / 100.0;
  const double rateHz = static_cast<double>(format.nSamplesPerSec);
  const double w = frequency * kGeneratorTwoPi;
  // asin answers -pi/2 to pi/2, so this factor brings the triangle back to the peak: peak * 2 / pi
  // * pi / 2 = peak.
  const double trianglePeak = peak * 2.0 / kPi;
  for (int i = 0; i < count; ++i, ++position) {
    const double s = std::sin(w * (static_cast<double>(position) / rateHz));
    double v = 0;
    if (waveform == 0) {
      v = peak * s;
    } else if (waveform == 1) {
      // Zero counts as the positive half, so a square starts at +peak on position 0.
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

ToneFilter::ToneFilter(IUnknown* outer, HRESULT* result) : GeneratorFilterOf(Info(), outer, result, &MakeSynth<ToneSynth>) {}

HRESULT ToneFilter::WriteToStream(IStream* stream) {
  CAutoLock lock(StateLock());
  const ToneSynth& t = Tone();
  RecordWriter out(stream);
  out.Int(t.waveform).Double(t.frequency).Int(t.channelSelect ? 1 : 0).Int(t.layout).Int(t.channels);
  out.Int(static_cast<int32_t>(t.rate)).Int64(t.length).Double(t.amplitude);
  return out.Result();
}

HRESULT ToneFilter::ReadFromStream(IStream* stream) {
  // A record of another version is refused before anything is read or set.
  if (mPS_dwFileVersion != GetSoftwareVersion()) return E_FAIL;
  // The length follows the waveform, the frequency and four 32-bit fields.
  if (!StoredLengthFits(stream, 28)) return E_FAIL;
  RecordReader in(stream);
  int32_t waveform = 0, select = 0, layout = 0, channels = 0, rate = 0;
  double frequency = 0, amplitude = 0;
  int64_t length = 0;
  // The waveform is read first, so a refused one leaves the other settings untouched. Each later
  // value is set only if its read succeeded.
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
