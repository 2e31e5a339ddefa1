/*
 * Plays PCM and float audio through an AudioSink and serves as a reference clock driven by that
 * sink's position. Pause opens the sink when leaving the stopped state, Run starts it, and
 * DoRenderSample writes each sample to it, scaled when a volume or balance is set. m_abort is
 * given to the blocking Write and Drain calls; Stop and BeginFlush set it, and Pause and EndFlush
 * clear it. The sink is shared between threads, so methods take their own reference through Sink.
 * The two classes at the end differ in the kind of sink they open.
 */
#include "dshow/audio_renderer.h"

#include <cmath>
#include <cstring>
#include <new>

#include "audio/wave_out.h"
#include "kernel/waits.h"

namespace vs::dshow {
namespace {

constexpr LONG kMinLevel = -10000;
constexpr LONG kMaxLevel = 10000;

// A level in hundredths of a decibel as a linear gain.
double Gain(LONG level) { return level <= kMinLevel ? 0.0 : std::pow(10.0, level / 2000.0); }

// Accepts only consistent sizes. The other code relies on this: nBlockAlign cannot be 0 in an
// accepted format, so EachSample can divide by it.
bool ValidFormat(const WAVEFORMATEX& wf, bool isFloat) {
  if (wf.nChannels == 0 || wf.nChannels > 8 || wf.nSamplesPerSec < 1000 || wf.nSamplesPerSec > 384000) return false;
  if (isFloat ? wf.wBitsPerSample != 32
              : (wf.wBitsPerSample != 8 && wf.wBitsPerSample != 16 && wf.wBitsPerSample != 24 && wf.wBitsPerSample != 32)) {
    return false;
  }
  return wf.nBlockAlign == wf.nChannels * wf.wBitsPerSample / 8 && wf.nAvgBytesPerSec == wf.nSamplesPerSec * wf.nBlockAlign;
}

// Calls scale with the address and channel of each interleaved sample. In 16-bit stereo, channel 1
// of frame 3 is at byte (3 * 2 + 1) * 2 = 14. A partial frame at the end is left out.
template <typename Scale>
void EachSample(BYTE* data, LONG bytes, const WAVEFORMATEX& wf, Scale scale) {
  const int width = wf.wBitsPerSample / 8;
  const LONG frames = bytes / wf.nBlockAlign;
  for (LONG f = 0; f < frames; ++f) {
    for (int c = 0; c < wf.nChannels; ++c) scale(data + (static_cast<size_t>(f) * wf.nChannels + c) * width, c);
  }
}

int32_t Clamp(double v, double lo, double hi) { return static_cast<int32_t>(std::lround(std::fmin(hi, std::fmax(lo, v)))); }

}  // namespace

AudioRenderer::AudioRenderer(REFCLSID clsid, const char* name, IUnknown* outer, HRESULT* result)
    : CBaseRenderer(clsid, name, outer, result), m_clock([this](REFERENCE_TIME* played) { return DevicePosition(played); }) {}

AudioRenderer::~AudioRenderer() {
  m_abort.Set();
  std::lock_guard guard(m_sinkLock);
  m_sink.reset();
}

HRESULT AudioRenderer::NonDelegatingQueryInterface(REFIID riid, void** object) {
  if (riid == IID_IReferenceClock) return GetInterface(static_cast<IReferenceClock*>(this), object);
  if (riid == IID_IBasicAudio || riid == IID_IDispatch) return GetInterface(static_cast<IBasicAudio*>(this), object);
  return CBaseRenderer::NonDelegatingQueryInterface(riid, object);
}

// The caller's own reference keeps the sink alive during a long Write or Drain, even if another
// thread resets m_sink, and the lock is held just for the copy.
std::shared_ptr<AudioSink> AudioRenderer::Sink() {
  std::lock_guard guard(m_sinkLock);
  return m_sink;
}

bool AudioRenderer::DevicePosition(REFERENCE_TIME* played) {
  std::shared_ptr<AudioSink> sink = Sink();
  const DWORD rate = m_rate;
  // Returning false makes the clock run on system time, as it does before the first sink is
  // opened.
  if (!sink || rate == 0) return false;
  ULONGLONG bytes = 0;
  const bool playing = sink->Position(&bytes);
  *played = static_cast<REFERENCE_TIME>(bytes / rate * UNITS + bytes % rate * UNITS / rate);
  return playing;
}

HRESULT AudioRenderer::GetTime(REFERENCE_TIME* time) {
  if (!time) return E_POINTER;
  *time = m_clock.Now();
  return S_OK;
}

HRESULT AudioRenderer::AdviseTime(REFERENCE_TIME baseTime, REFERENCE_TIME streamTime, HANDLE event, DWORD_PTR* cookie) {
  return m_clock.AdviseTime(baseTime, streamTime, event, cookie);
}

HRESULT AudioRenderer::AdvisePeriodic(REFERENCE_TIME startTime, REFERENCE_TIME period, HANDLE semaphore, DWORD_PTR* cookie) {
  return m_clock.AdvisePeriodic(startTime, period, semaphore, cookie);
}

HRESULT AudioRenderer::Unadvise(DWORD_PTR cookie) { return m_clock.Unadvise(cookie); }

// Automation by name is not offered: there is no type information and Invoke is not implemented,
// so IBasicAudio has to be called directly.
HRESULT AudioRenderer::GetTypeInfoCount(UINT* count) {
  if (!count) return E_POINTER;
  *count = 0;
  return S_OK;
}
HRESULT AudioRenderer::GetTypeInfo(UINT, LCID, ITypeInfo** info) {
  if (info) *info = nullptr;
  return E_NOTIMPL;
}
HRESULT AudioRenderer::GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) { return E_NOTIMPL; }
HRESULT AudioRenderer::Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*) { return E_NOTIMPL; }

// 0 is full volume and the range goes down from there, so the setting can only attenuate. It
// applies from the next sample rendered; data already written to the sink keeps its gain.
HRESULT AudioRenderer::put_Volume(LONG volume) {
  if (volume < kMinLevel || volume > 0) return E_INVALIDARG;
  m_volume = volume;
  return S_OK;
}
HRESULT AudioRenderer::get_Volume(LONG* volume) {
  if (!volume) return E_POINTER;
  *volume = m_volume;
  return S_OK;
}
HRESULT AudioRenderer::put_Balance(LONG balance) {
  if (balance < kMinLevel || balance > kMaxLevel) return E_INVALIDARG;
  m_balance = balance;
  return S_OK;
}
HRESULT AudioRenderer::get_Balance(LONG* balance) {
  if (!balance) return E_POINTER;
  *balance = m_balance;
  return S_OK;
}

HRESULT AudioRenderer::CheckMediaType(const CMediaType* mt) {
  if (!mt || *mt->Type() != MEDIATYPE_Audio) return VFW_E_TYPE_NOT_ACCEPTED;
  const bool isFloat = *mt->Subtype() == MEDIASUBTYPE_IEEE_FLOAT;
  if (!isFloat && *mt->Subtype() != MEDIASUBTYPE_PCM) return VFW_E_TYPE_NOT_ACCEPTED;
  // The shortest format accepted lacks the trailing cbSize, as a plain PCM header does. The zeroed
  // wf supplies that field when the copy below is short.
  if (*mt->FormatType() != FORMAT_WaveFormatEx || mt->FormatLength() < sizeof(WAVEFORMATEX) - sizeof(WORD)) {
    return VFW_E_TYPE_NOT_ACCEPTED;
  }
  WAVEFORMATEX wf{};
  std::memcpy(&wf, mt->Format(), std::min<size_t>(sizeof wf, mt->FormatLength()));
  return ValidFormat(wf, isFloat) ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
}

// Expects a type that CheckMediaType accepts, since the format is copied without a check.
HRESULT AudioRenderer::SetMediaType(const CMediaType* mt) {
  CAutoLock lock(&m_stateLock);
  WAVEFORMATEX wf{};
  std::memcpy(&wf, mt->Format(), std::min<size_t>(sizeof wf, mt->FormatLength()));
  wf.cbSize = 0;
  // Extensible formats are played as the plain format they carry.
  wf.wFormatTag = *mt->Subtype() == MEDIASUBTYPE_IEEE_FLOAT ? WAVE_FORMAT_IEEE_FLOAT : WAVE_FORMAT_PCM;
  // An unchanged format leaves the flag alone, so Pause can keep the open device.
  if (std::memcmp(&wf, &m_format, sizeof wf) != 0) m_formatChanged = true;
  m_format = wf;
  return S_OK;
}

HRESULT AudioRenderer::BreakConnect() {
  // m_stateLock is taken before m_sinkLock, as in Pause; the opposite order could deadlock.
  CAutoLock lock(&m_stateLock);
  std::lock_guard guard(m_sinkLock);
  m_sink.reset();
  m_formatChanged = true;
  return S_OK;
}

HRESULT AudioRenderer::GetState(DWORD timeoutMs, FILTER_STATE* state) {
  // After a pause from running the answer is given at once, without the base class's timed wait.
  // The flag stays set through a later Run, which is why m_State is tested as well.
  if (state && m_pausedFromRun && m_State == State_Paused) {
    *state = State_Paused;
    return S_OK;
  }
  return CBaseRenderer::GetState(timeoutMs, state);
}

HRESULT AudioRenderer::Stop() {
  m_pausedFromRun = false;
  // Set before the base class stops, so that a Write or Drain in progress on another thread can
  // give up.
  m_abort.Set();
  const HRESULT hr = CBaseRenderer::Stop();
  if (std::shared_ptr<AudioSink> sink = Sink()) sink->Reset();
  return hr;
}

HRESULT AudioRenderer::Pause() {
  {
    CAutoLock lock(&m_stateLock);
    if (m_State == State_Stopped && m_pInputPin->IsConnected()) {
      // If opening fails, m_sink stays empty and the next Pause tries again.
      if (m_formatChanged || !Sink()) {
        std::unique_ptr<AudioSink> opened;
        {
          // The old device goes first: a device family may allow one open stream only.
          std::lock_guard guard(m_sinkLock);
          m_sink.reset();
        }
        // Called without m_sinkLock, so the clock can still ask for the position while the device
        // opens.
        const HRESULT hr = OpenSink(m_format, &opened);
        if (FAILED(hr)) return hr;
        std::lock_guard guard(m_sinkLock);
        m_sink = std::move(opened);
        m_rate = m_format.nAvgBytesPerSec;
        m_formatChanged = false;
      }
      // Clears the abort left by Stop, before samples arrive again.
      m_abort.Reset();
    }
  }
  // Read before the base call, which changes m_State.
  const bool wasRunning = m_State == State_Running;
  const HRESULT hr = CBaseRenderer::Pause();
  if (SUCCEEDED(hr) && wasRunning) {
    m_pausedFromRun = true;
    if (std::shared_ptr<AudioSink> sink = Sink()) sink->Pause();
  }
  return hr;
}

HRESULT AudioRenderer::Run(REFERENCE_TIME start) {
  const HRESULT hr = CBaseRenderer::Run(start);
  if (SUCCEEDED(hr)) {
    if (std::shared_ptr<AudioSink> sink = Sink()) sink->Play();
  }
  return hr;
}

void AudioRenderer::ApplyVolume(BYTE* data, LONG bytes) const {
  const LONG balance = m_balance;
  const double master = Gain(m_volume);
  // Balance attenuates one side and never boosts the other: a balance of 600 multiplies the left
  // channel by Gain(-600), about 0.5, and 10000 silences it. Mono and channels from the third on
  // get the master gain alone.
  const double gains[2] = {master * (balance > 0 ? Gain(-balance) : 1.0), master * (balance < 0 ? Gain(balance) : 1.0)};
  const WAVEFORMATEX& wf = m_format;
  auto gainOf = [&](int channel) { return channel < 2 && wf.nChannels >= 2 ? gains[channel] : master; };
  if (wf.wFormatTag == WAVE_FORMAT_IEEE_FLOAT) {
    EachSample(data, bytes, wf, [&](BYTE* p, int c) {
      float v;
      std::memcpy(&v, p, 4);
      v = static_cast<float>(v * gainOf(c));
      std::memcpy(p, &v, 4);
    });
    return;
  }
  switch (wf.wBitsPerSample) {
    case 8:
      // 8-bit samples are unsigned with silence at 128, so the gain works on the distance from it:
      // 228 at gain 0.5 becomes 50 + 128 = 178.
      EachSample(data, bytes, wf, [&](BYTE* p, int c) { *p = static_cast<BYTE>(Clamp((*p - 128) * gainOf(c), -128, 127) + 128); });
      break;
    case 16:
      EachSample(data, bytes, wf, [&](BYTE* p, int c) {
        int16_t v;
        std::memcpy(&v, p, 2);
        v = static_cast<int16_t>(Clamp(v * gainOf(c), -32768, 32767));
        std::memcpy(p, &v, 2);
      });
      break;
    case 24:
      EachSample(data, bytes, wf, [&](BYTE* p, int c) {
        // The three bytes go into the top of the word, and the shift back down extends the sign:
        // FF FF FF becomes FFFFFF00 and then -1.
        int32_t v = static_cast<int32_t>(static_cast<uint32_t>(p[0]) << 8 | static_cast<uint32_t>(p[1]) << 16 |
                                         static_cast<uint32_t>(p[2]) << 24) >> 8;
        v = Clamp(v * gainOf(c), -8388608, 8388607);
        p[0] = static_cast<BYTE>(v);
        p[1] = static_cast<BYTE>(v >> 8);
        p[2] = static_cast<BYTE>(v >> 16);
      });
      break;
    case 32:
      EachSample(data, bytes, wf, [&](BYTE* p, int c) {
        int32_t v;
        std::memcpy(&v, p, 4);
        v = Clamp(v * gainOf(c), -2147483648.0, 2147483647.0);
        std::memcpy(p, &v, 4);
      });
      break;
    default: break;
  }
}

HRESULT AudioRenderer::DoRenderSample(IMediaSample* sample) {
  std::shared_ptr<AudioSink> sink = Sink();
  if (!sink) return VFW_E_WRONG_STATE;
  BYTE* data = nullptr;
  if (FAILED(sample->GetPointer(&data))) return E_POINTER;
  LONG bytes = sample->GetActualDataLength();
  // Drops a partial frame, which would shift the channels of all that follows: 1003 bytes with a
  // block of 4 become 1000. The max avoids dividing by 0 when no format is set.
  bytes -= bytes % std::max<WORD>(1, m_format.nBlockAlign);
  if (bytes <= 0) return S_OK;
  const BYTE* out = data;
  if (m_volume != 0 || m_balance != 0) {
    // The sample belongs upstream: the gain goes on a copy.
    m_scratch.assign(data, data + bytes);
    ApplyVolume(m_scratch.data(), bytes);
    out = m_scratch.data();
  }
  const HRESULT hr = sink->Write(out, static_cast<DWORD>(bytes), m_abort);
  return FAILED(hr) ? hr : S_OK;
}

// While running, the end is passed on only after the sink has drained, so that completion is not
// reported with sound still to play. A sink that is not running would have nothing to drain it, so
// other states skip the wait.
HRESULT AudioRenderer::EndOfStream() {
  if (m_State == State_Running) {
    if (std::shared_ptr<AudioSink> sink = Sink()) {
      if (!sink->Drain(m_abort)) return S_OK;  // stopped or flushed meanwhile
    }
  }
  return CBaseRenderer::EndOfStream();
}

HRESULT AudioRenderer::BeginFlush() {
  m_abort.Set();
  const HRESULT hr = CBaseRenderer::BeginFlush();
  if (std::shared_ptr<AudioSink> sink = Sink()) {
    sink->Reset();
    // Reset stops the device, so a running renderer starts it again for the samples after the
    // flush.
    if (m_State == State_Running) sink->Play();
  }
  return hr;
}

HRESULT AudioRenderer::EndFlush() {
  // In the stopped state the abort stays set until Pause clears it.
  if (m_State != State_Stopped) m_abort.Reset();
  return CBaseRenderer::EndFlush();
}

namespace {

// The audio renderers are not made on a machine without a playback device.
bool PlaybackHardware(HRESULT* result) {
  if (waveOutGetNumDevs() != 0) return true;
  if (result) *result = VFW_E_NO_AUDIO_HARDWARE;
  return false;
}

}  // namespace

DSoundRenderer::DSoundRenderer(IUnknown* outer, HRESULT* result)
    : AudioRenderer(CLSID_DSoundRender, "DirectSound audio renderer", outer, result) {}

// Null means either no playback device, with *result set, or no memory, with *result left as it
// was.
CUnknown* DSoundRenderer::CreateInstance(IUnknown* outer, HRESULT* result) {
  if (!PlaybackHardware(result)) return nullptr;
  return new (std::nothrow) DSoundRenderer(outer, result);
}

// Copies the GUID, so the caller's need not outlive the call; null goes back to no chosen device.
// The choice is read when OpenSink next runs, and a sink already open is not moved.
void DSoundRenderer::SetDevice(const GUID* device) {
  m_haveDevice = device != nullptr;
  m_device = device ? *device : GUID_NULL;
}

HRESULT DSoundRenderer::OpenSink(const WAVEFORMATEX& format, std::unique_ptr<AudioSink>* sink) {
  return OpenDirectSoundSink(m_haveDevice ? &m_device : nullptr, format, sink);
}

WaveOutRenderer::WaveOutRenderer(IUnknown* outer, HRESULT* result)
    : AudioRenderer(CLSID_AudioRender, "WaveOut audio renderer", outer, result) {}

CUnknown* WaveOutRenderer::CreateInstance(IUnknown* outer, HRESULT* result) {
  if (!PlaybackHardware(result)) return nullptr;
  return new (std::nothrow) WaveOutRenderer(outer, result);
}

HRESULT WaveOutRenderer::OpenSink(const WAVEFORMATEX& format, std::unique_ptr<AudioSink>* sink) {
  return OpenWaveOutSink(m_device, format, sink);
}

}  // namespace vs::dshow
