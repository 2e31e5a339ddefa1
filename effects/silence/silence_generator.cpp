/*
 * Produces silence in bounded pieces, derives the seeking range from the connected format and
 * stores the settings as a fixed record. Fill advances the synth's `position` until it meets
 * `length`; the same length gives OnConnected its duration. WriteToStream and ReadFromStream must
 * keep the same field order and sizes.
 */
#include "effects/silence/silence_generator.h"

#include <algorithm>
#include <cstring>

#include "effects/generator/generator_record.h"

LONGLONG SilenceSynth::Fill(const WAVEFORMATEX& format, BYTE* buffer, int size) {
  CAutoLock lock(Lock());
  if (position >= length || !buffer) return 0;
  const int ch = format.nChannels;
  const int b = format.wBitsPerSample;
  // Also keeps `frameBytes` from being zero in the division below.
  if ((ch != 1 && ch != 2 && ch != 6) || (b != 8 && b != 16 && b != 32)) return 0;
  const int frameBytes = ch * (b / 8);
  // Whole frames only: 7 bytes of 4-byte frames hold one frame, and the last 3 bytes stay
  // untouched.
  const LONGLONG frames = std::min<LONGLONG>(size / frameBytes, length - position);
  if (frames <= 0) return 0;
  // 8-bit PCM is unsigned with its midpoint at 128.
  std::memset(buffer, b == 8 ? 128 : 0, static_cast<size_t>(frames * frameBytes));
  position += frames;
  return frames * frameBytes;
}

const GeneratorInfo& SilenceFilter::Info() {
  // 28 is five 4-byte fields plus the 8-byte length.
  static const GeneratorInfo info{"Silence Generator", &CLSID_SilenceGenerator, &CLSID_SilencePropertyPage,
                                  u"Silence Stream", 28};
  return info;
}

SilenceFilter::SilenceFilter(IUnknown* outer, HRESULT* result) : GeneratorFilterOf(Info(), outer, result, &MakeSynth<SilenceSynth>) {}

void SilenceFilter::OnConnected(const WAVEFORMATEX& format) {
  if (!format.nAvgBytesPerSec || !Stream()) return;
  LONGLONG length = 0;
  GetLength(&length);
  // Wide: the byte count times 10^7 outgrows 64 bits long before the frame count does.
  const __int128 duration = static_cast<__int128>(length) * format.nBlockAlign * 10000000 / format.nAvgBytesPerSec;
  Stream()->Seeking()->SetRange(static_cast<REFERENCE_TIME>(duration));
}

HRESULT SilenceFilter::WriteToStream(IStream* stream) {
  CAutoLock lock(StateLock());
  const GeneratorSynth& s = *Synth();
  RecordWriter out(stream);
  out.Int(s.bits).Int(s.channelSelect ? 1 : 0).Int(s.layout).Int(s.channels).Int(static_cast<int32_t>(s.rate));
  out.Int64(s.length);
  return out.Result();
}

HRESULT SilenceFilter::ReadFromStream(IStream* stream) {
  if (mPS_dwFileVersion != GetSoftwareVersion()) return E_FAIL;
  // The length follows five 32-bit fields.
  if (!StoredLengthFits(stream, 20)) return E_FAIL;
  RecordReader in(stream);
  int32_t bits = 0, select = 0, layout = 0, channels = 0, rate = 0;
  int64_t length = 0;
  HRESULT hr = S_OK;
  // A field that cannot be read skips its setter; a refused value ends the load at once, before
  // the later fields are applied.
  if (in.Int(&bits) && FAILED(hr = SetBitsPerSample(bits))) return hr;
  if (in.Int(&select)) SetChannelSelect(select ? 1 : 0);
  if (in.Int(&layout)) SetChannelLayout(layout);
  if (in.Int(&channels) && FAILED(hr = SetChannels(channels))) return hr;
  if (in.Int(&rate) && FAILED(hr = SetSampleRate(rate))) return hr;
  if (in.Int64(&length)) SetLength(length);
  return in.Result();
}
