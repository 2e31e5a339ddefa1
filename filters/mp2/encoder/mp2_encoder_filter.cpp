/*
 * Gathers incoming 16-bit PCM into frames of 1152 samples per channel and hands each full frame to
 * the layer II encoder, which writes the file. A run begins in OpenEncoder, which passes the file
 * name and bit rate to the pin's Start; Receive then feeds Consume until EndOfStream or Stop pads
 * the last frame and closes the file. The pin's receiveLock_ guards the partial frame, the end
 * flag and the encoder. The bit rate is one int inside the filter that the property page changes
 * through a pointer, so both sides go through std::atomic_ref.
 */
#include "filters/mp2/encoder/mp2_encoder_filter.h"

#include <atomic>
#include <cstdio>
#include <cstring>
#include <new>

#include "com/task_memory.h"
#include "dshow/results.h"
#include "kernel/errors.h"
#include "kernel/modules.h"
#include "kernel/resources.h"
#include "kernel/text.h"

namespace {

constexpr HRESULT kUnsupportedRate = static_cast<HRESULT>(0x83E8044E);

// The word comes from string resource 3 for one channel and 2 otherwise. The address of a constant
// in this library finds the module, so the strings are not looked up in the host program; without
// them the English words serve.
std::string ChannelWord(int channels) {
  char text[64] = {};
  const UINT id = channels == 1 ? 3 : 2;
  if (LoadStringA(ModuleHandleFromAddress(&kUnsupportedRate), id, text, sizeof text) <= 0) {
    return channels == 1 ? "Mono" : "Stereo";
  }
  return text;
}

// std::atomic_ref<int> needs a non-const int, hence the cast; the value is only read.
int LoadBitrate(const int* variable) {
  return std::atomic_ref<int>(*const_cast<int*>(variable)).load();
}

}  // namespace

// ---- Mp2EncoderInputPin

Mp2EncoderInputPin::Mp2EncoderInputPin(Mp2EncoderFilter* filter, CCritSec* lock, HRESULT* result)
    : CBaseInputPin("Mp2EncoderInputPin", filter, lock, result, u"Audio Input"), owner_(filter) {}

HRESULT Mp2EncoderInputPin::CheckMediaType(const CMediaType* mt) {
  if (!mt || mt->majortype != MEDIATYPE_Audio) return VFW_E_TYPE_NOT_ACCEPTED;
  // The first 16 bytes reach through wBitsPerSample, the last field checked below. A 16-byte block
  // lacks cbSize, which stays zero in the local copy.
  if (!mt->pbFormat || mt->cbFormat < 16) return E_INVALIDARG;
  WAVEFORMATEX f{};
  std::memcpy(&f, mt->pbFormat, std::min<size_t>(mt->cbFormat, 18));
  if (f.wFormatTag != WAVE_FORMAT_PCM) return E_INVALIDARG;
  if (f.wBitsPerSample != 16) return VFW_E_TYPE_NOT_ACCEPTED;
  // More than two channels would be encoded as a wrong pair; refused.
  if (f.nChannels < 1 || f.nChannels > 2) return VFW_E_TYPE_NOT_ACCEPTED;
  int version = 0;
  if (SampleRateIndex(static_cast<int>(f.nSamplesPerSec), &version) < 0) return kUnsupportedRate;
  return S_OK;
}

// Checks again before copying, because the copy relies on the non-null block of at least 16 bytes
// that CheckMediaType ensures. The stored channel count later sets the frame size.
HRESULT Mp2EncoderInputPin::SetMediaType(const CMediaType* mt) {
  const HRESULT checked = CheckMediaType(mt);
  if (FAILED(checked)) return checked;
  CAutoLock lock(&receiveLock_);
  std::memset(&format_, 0, sizeof format_);
  std::memcpy(&format_, mt->pbFormat, std::min<size_t>(mt->cbFormat, 18));
  return CBaseInputPin::SetMediaType(mt);
}

// Samples left from an earlier run are dropped and the end flag is cleared before opening. If Open
// fails, Receive answers VFW_E_WRONG_STATE rather than S_FALSE.
HRESULT Mp2EncoderInputPin::Start(const char* path, int bitrateKbps) {
  CAutoLock lock(&receiveLock_);
  waiting_ = 0;
  ended_ = false;
  return encoder_.Open(path, format_, bitrateKbps);
}

void Mp2EncoderInputPin::Finish() {
  CAutoLock lock(&receiveLock_);
  if (!encoder_.isOpen()) return;
  if (waiting_ > 0) Consume(nullptr, 0);
  ended_ = true;
  encoder_.Close();
}

// waiting_ counts 16-bit values, not bytes or stereo pairs. With mono input 1500 values encode one
// frame of 1152 and leave 348; a later null call adds 804 zeros and encodes the second. A null
// call with nothing waiting encodes a whole frame of silence, which is why Finish and EndOfStream
// test waiting_ first.
HRESULT Mp2EncoderInputPin::Consume(const BYTE* data, long bytes) {
  const int frame = FrameSamples();
  if (!data) {
    std::fill(frame_ + waiting_, frame_ + frame, int16_t{0});
    waiting_ = 0;
    return encoder_.EncodeFrame(frame_);
  }
  HRESULT hr = S_OK;
  long available = bytes / 2;
  while (available > 0) {
    const int need = std::min<long>(frame - waiting_, available);
    std::memcpy(frame_ + waiting_, data, static_cast<size_t>(need) * 2);
    data += static_cast<size_t>(need) * 2;
    available -= need;
    waiting_ += need;
    if (waiting_ < frame) break;
    // Reset before encoding, so a failure does not leave a full frame that the next call would
    // encode again.
    waiting_ = 0;
    hr = encoder_.EncodeFrame(frame_);
    if (FAILED(hr)) return hr;
  }
  return hr;
}

STDMETHODIMP Mp2EncoderInputPin::Receive(IMediaSample* sample) {
  CAutoLock lock(&receiveLock_);
  // Tested before anything else, so even a null sample gets S_FALSE once the stream has ended.
  if (ended_) return S_FALSE;
  if (!sample) {
    if (!encoder_.isOpen()) return VFW_E_WRONG_STATE;
    return Consume(nullptr, 0);
  }
  HRESULT hr = CBaseInputPin::Receive(sample);
  // S_FALSE from the base class, as during a flush, is a success code but must also keep the data
  // from the encoder.
  if (hr != S_OK) return hr;
  if (!encoder_.isOpen()) return VFW_E_WRONG_STATE;
  BYTE* data = nullptr;
  hr = sample->GetPointer(&data);
  if (FAILED(hr)) return hr;
  const long length = sample->GetActualDataLength();
  if (length <= 0) return S_OK;
  return Consume(data, length);
}

STDMETHODIMP Mp2EncoderInputPin::EndOfStream() {
  {
    CAutoLock lock(&receiveLock_);
    // A repeated end of stream stops here, so Complete is not called twice in one run.
    if (ended_ || !encoder_.isOpen()) return S_OK;
    if (waiting_ > 0) {
      const HRESULT hr = Consume(nullptr, 0);
      if (FAILED(hr)) return hr;
    }
    ended_ = true;
  }
  // Called with receiveLock_ released. Stop holds filterLock_ while Finish takes receiveLock_, so
  // taking them in the opposite order here could deadlock. ended_ is already set and keeps further
  // samples out meanwhile.
  owner_->Complete();
  CAutoLock lock(&receiveLock_);
  encoder_.Close();
  return S_OK;
}

// ---- Mp2EncoderFilter

namespace {

const EncoderSinkIdentity kIdentity{"Mp2EncoderFilter", "Mp2Encoder position", CLSID_Mp2Encoder,
                                    CLSID_Mp2PersistClass, CLSID_Mp2EncoderPropertyPage,
                                    EncoderSinkFilter::kMaxName, S_OK};

}  // namespace

Mp2EncoderFilter::Mp2EncoderFilter(IUnknown* outer, HRESULT* result)
    : EncoderSinkFilter(outer, result, kIdentity), pin_(MakePin<Mp2EncoderInputPin>(this, result)) {}

Mp2EncoderFilter::~Mp2EncoderFilter() {
  if (pin_) pin_->Finish();
}

CUnknown* Mp2EncoderFilter::CreateInstance(IUnknown* outer, HRESULT* result) {
  auto* filter = new (std::nothrow) Mp2EncoderFilter(outer, result);
  if (!filter && result) *result = E_OUTOFMEMORY;
  return filter;
}

HRESULT Mp2EncoderFilter::QueryEncoderInterface(REFIID riid, void** object) {
  if (riid == IID_IMp2EncoderSettings) return GetInterface(static_cast<IMp2EncoderSettings*>(this), object);
  return E_NOINTERFACE;
}

int Mp2EncoderFilter::bitrate() const {
  return LoadBitrate(&bitrate_);
}

HRESULT Mp2EncoderFilter::OpenEncoder() {
  // The rate is read once, here, so a change made during a run takes effect at the next one.
  const HRESULT hr = pin_->Start(fileName_.c_str(), bitrate());
  encoderOpen_ = SUCCEEDED(hr);
  return hr;
}

STDMETHODIMP Mp2EncoderFilter::Stop() {
  CAutoLock lock(&filterLock_);
  // The pin stops taking samples first; then what waits is encoded and the file closed.
  const HRESULT hr = EncoderSinkFilter::Stop();
  // Still true after a normal end of stream; Finish then finds the encoder closed and returns at
  // once.
  if (encoderOpen_) {
    pin_->Finish();
    encoderOpen_ = false;
  }
  return hr;
}

HRESULT Mp2EncoderFilter::WriteToStream(IStream* stream) { return WriteStreamInt32(stream, bitrate()); }

// The test is looser than the one for a run, since no input need be connected yet: 384 passes
// because 44100 Hz stereo offers it, though mono does not. On failure bitrate_ keeps its old
// value.
HRESULT Mp2EncoderFilter::ReadFromStream(IStream* stream) {
  int32_t value = 0;
  const HRESULT hr = ReadStreamInt32(stream, &value);
  if (FAILED(hr)) return hr;
  // Only a rate some input is offered at: anything else would index the allocation tables wrongly.
  if (!IsAllowedBitRate(44100, 2, value) && !IsAllowedBitRate(44100, 1, value) && !IsAllowedBitRate(22050, 2, value)) {
    return E_FAIL;
  }
  std::atomic_ref<int>(bitrate_).store(value);
  return S_OK;
}

STDMETHODIMP_(const WAVEFORMATEX*) Mp2EncoderFilter::GetInputFormat() {
  // format_ keeps its last contents after a disconnect, so the connection decides, not the format.
  return pin_->IsConnected() ? &pin_->format() : nullptr;
}

STDMETHODIMP Mp2EncoderFilter::GetDescription(LPWSTR* text) {
  if (!text) return E_POINTER;
  const WAVEFORMATEX* format = GetInputFormat();
  if (!format) return E_FAIL;
  char line[128];
  std::snprintf(line, sizeof line, "MPEG Audio Layer-2 %d kbit/s %s", bitrate(), ChannelWord(format->nChannels).c_str());
  return AMGetWideString(vs::kernel::Utf8ToUtf16(line).c_str(), text);
}

STDMETHODIMP_(int) Mp2EncoderFilter::IsBitRateSupported() {
  return Mp2FrameEncoder::IsBitRateSupported(pin_->format(), bitrate());
}

// ---- Mp2EncoderPropertyPage

Mp2EncoderPropertyPage::Mp2EncoderPropertyPage(IUnknown* outer)
    : SettingsPropertyPage("Mp2EncoderPropertyPage", outer) {}

HRESULT Mp2EncoderPropertyPage::OnConnect(IUnknown* object) {
  const HRESULT hr = ConnectSettings(object);
  if (FAILED(hr)) return hr;
  // Points into the filter, so OnDisconnect clears it together with the settings interface.
  bitrate_ = settings_->GetBitRateVariable();
  return S_OK;
}

HRESULT Mp2EncoderPropertyPage::OnDisconnect() {
  ReleaseSettings();
  bitrate_ = nullptr;
  return S_OK;
}

void Mp2EncoderPropertyPage::FillList() {
  HWND combo = GetDlgItem(m_Dlg, 1000);
  SendMessage(combo, CB_RESETCONTENT, 0, 0);
  const WAVEFORMATEX* format = settings_ ? settings_->GetInputFormat() : nullptr;
  if (!format) return;
  int count = 0;
  const int* rates =
      AllowedBitRates(static_cast<int>(format->nSamplesPerSec), format->nChannels == 2 ? 2 : 1, &count);
  const std::string word = ChannelWord(format->nChannels);
  const int current = bitrate_ ? LoadBitrate(bitrate_) : 0;
  int selected = 0;
  // The index doubles as the combo row, which holds while the combo keeps insertion order. A
  // current rate that is not listed leaves row 0 selected.
  for (int i = 0; i < count; ++i) {
    const std::string entry = std::to_string(rates[i]) + " kbit/s " + word;
    SendMessage(combo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(entry.c_str()));
    if (rates[i] == current) selected = i;
  }
  SendMessage(combo, CB_SETCURSEL, static_cast<WPARAM>(selected), 0);
}

INT_PTR Mp2EncoderPropertyPage::OnReceiveMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_INITDIALOG) {
    m_Dlg = hwnd;
    FillList();
    return TRUE;
  }
  if (message == WM_COMMAND && LOWORD(wParam) == 1000) {
    SetDirty();
    return TRUE;
  }
  return CBasePropertyPage::OnReceiveMessage(hwnd, message, wParam, lParam);
}

HRESULT Mp2EncoderPropertyPage::OnApplyChanges() {
  if (!bitrate_ || !m_Dlg) return S_OK;
  HWND combo = GetDlgItem(m_Dlg, 1000);
  const LRESULT at = SendMessage(combo, CB_GETCURSEL, 0, 0);
  // An empty list or no selection gives a negative index, and the filter keeps its rate.
  if (at < 0) return S_OK;
  char text[64] = {};
  if (SendMessage(combo, CB_GETLBTEXT, static_cast<WPARAM>(at), reinterpret_cast<LPARAM>(text)) <= 0) return S_OK;
  // atoi stops at the first character that is not a digit, so "128 kbit/s Stereo" gives 128.
  // Entries must therefore begin with the number.
  std::atomic_ref<int>(*bitrate_).store(std::atoi(text));
  return S_OK;
}
