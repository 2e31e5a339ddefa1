/*
 * Fills buffers with pseudo-random noise at a set percentage of full scale, and saves and loads
 * the generator's settings. The synth holds the amplitude and the running state; the filter
 * exposes them, writes them out under the state lock and loads them back through its own setters.
 */
#include "effects/noise/noise_generator.h"

#include <ctime>

#include "effects/generator/generator_record.h"

namespace {

constexpr double kModulus = 2147483647.0;

}  // namespace

NoiseSynth::NoiseSynth(CCritSec* lock) : GeneratorSynth(lock), state(static_cast<int32_t>(std::time(nullptr))) {}

void NoiseSynth::Generate(const WAVEFORMATEX& format, int count) {
  const int b = format.wBitsPerSample;
  const double peak = FullScale(b) * amplitude / 100.0;
  for (int i = 0; i < count; ++i, ++position) {
    // The state outlives the call, so the next buffer continues the sequence instead of repeating
    // it.
    state = NextNoiseState(state);
    // The state's magnitude stays below the modulus, so the value never reaches the peak: half the
    // modulus at amplitude 50 gives about a quarter of full scale.
    Store(i, peak * state / kModulus, b);
  }
}

const GeneratorInfo& NoiseFilter::Info() {
  static const GeneratorInfo info{"Noise Generator", &CLSID_NoiseGenerator, &CLSID_NoisePropertyPage, u"Noise Stream", 36};
  return info;
}

NoiseFilter::NoiseFilter(IUnknown* outer, HRESULT* result) : GeneratorFilterOf(Info(), outer, result, &MakeSynth<NoiseSynth>) {}

HRESULT NoiseFilter::WriteToStream(IStream* stream) {
  CAutoLock lock(StateLock());
  const NoiseSynth& n = Noise();
  RecordWriter out(stream);
  out.Int(n.channelSelect ? 1 : 0).Int(n.layout).Int(n.channels).Int(static_cast<int32_t>(n.rate));
  out.Int64(n.length).Double(n.amplitude);
  return out.Result();
}

HRESULT NoiseFilter::ReadFromStream(IStream* stream) {
  if (mPS_dwFileVersion != GetSoftwareVersion()) return E_FAIL;
  // The length follows four 32-bit fields.
  if (!StoredLengthFits(stream, 16)) return E_FAIL;
  RecordReader in(stream);
  int32_t select = 0, layout = 0, channels = 0, rate = 0;
  int64_t length = 0;
  double amplitude = 0;
  // Each field is applied as soon as it is read, so a record that breaks off keeps the fields
  // before the break and still returns the reader's error.
  if (in.Int(&select)) SetChannelSelect(select ? 1 : 0);
  if (in.Int(&layout)) SetChannelLayout(layout);
  // The format comes from the document, not the record.
  in.Int(&channels);
  in.Int(&rate);
  if (in.Int64(&length)) SetLength(length);
  if (in.Double(&amplitude)) SetAmplitude(amplitude);
  return in.Result();
}
