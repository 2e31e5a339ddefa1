/*
 * Renders a frequency-modulated sine from a running sample position and offers it as a filter
 * whose settings can be saved and loaded. The render step works out the scale and angular rates
 * once per call, then hands each value to Store. Saving and loading share one fixed field order,
 * so a change to either side needs the same change in the other. Loaded values go through the
 * public setters, like values set by a caller.
 */
#include "effects/fmtone/fm_tone_generator.h"

#include <cmath>

#include "effects/generator/generator_record.h"

void FmToneSynth::Generate(const WAVEFORMATEX& format, int count) {
  const int b = format.wBitsPerSample;
  const double peak = FullScale(b) * amplitude / 100.0;
  const double rateHz = static_cast<double>(format.nSamplesPerSec);
  const double wc = kGeneratorTwoPi * carrier;
  const double wm = kGeneratorTwoPi * modulator;
  // The modulation index dev / fm makes the instantaneous frequency fc + dev cos(wm t); without a
  // modulator that is a steady fc + dev.
  const double index = modulator != 0 ? deviation / modulator : 0;
  // With deviation 40 and modulator 5 the index is 8 radians and this term is 0.
  const double steady = modulator != 0 ? 0 : kGeneratorTwoPi * deviation;
  // position is a member that runs on from call to call, so the phase stays continuous across
  // buffers; taking t from it afresh keeps rounding errors from adding up.
  for (int i = 0; i < count; ++i, ++position) {
    const double t = static_cast<double>(position) / rateHz;
    const double phase = index * std::sin(wm * t) + (wc + steady) * t;
    Store(i, std::sin(phase) * peak, b);
  }
}

const GeneratorInfo& FmToneFilter::Info() {
  static const GeneratorInfo info{"FM Sound Generator", &CLSID_FmToneGenerator, &CLSID_FmTonePropertyPage,
                                  u"FM Sound Stream", 60};
  return info;
}

FmToneFilter::FmToneFilter(IUnknown* outer, HRESULT* result) : GeneratorFilterOf(Info(), outer, result, &MakeSynth<FmToneSynth>) {}

HRESULT FmToneFilter::WriteToStream(IStream* stream) {
  CAutoLock lock(StateLock());
  const FmToneSynth& f = Fm();
  RecordWriter out(stream);
  out.Double(f.carrier).Double(f.modulator).Double(f.deviation).Int(f.channelSelect ? 1 : 0).Int(f.layout);
  out.Int(f.channels).Int(static_cast<int32_t>(f.rate)).Int64(f.length).Double(f.amplitude);
  return out.Result();
}

HRESULT FmToneFilter::ReadFromStream(IStream* stream) {
  // A record of another version is refused before anything is read, so the settings stay as they
  // were.
  if (mPS_dwFileVersion != GetSoftwareVersion()) return E_FAIL;
  // The length follows three frequencies and four 32-bit fields.
  if (!StoredLengthFits(stream, 40)) return E_FAIL;
  RecordReader in(stream);
  double carrier = 0, modulator = 0, deviation = 0, amplitude = 0;
  int32_t select = 0, layout = 0, channels = 0, rate = 0;
  int64_t length = 0;
  // A setter runs only if its field was read.
  if (in.Double(&carrier)) SetCarrierFrequency(carrier);
  if (in.Double(&modulator)) SetModulatorFrequency(modulator);
  if (in.Double(&deviation)) SetDeviation(deviation);
  if (in.Int(&select)) SetChannelSelect(select ? 1 : 0);
  if (in.Int(&layout)) SetChannelLayout(layout);
  // The format comes from the document, not the record.
  in.Int(&channels);
  // Read all the same, since the length lies behind both fields.
  in.Int(&rate);
  if (in.Int64(&length)) SetLength(length);
  if (in.Double(&amplitude)) SetAmplitude(amplitude);
  return in.Result();
}
