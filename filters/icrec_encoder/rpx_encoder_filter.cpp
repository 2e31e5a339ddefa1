/*
 * Writes the PCM arriving at a sink filter's input pin into a voice file through a codec library.
 * The filter keeps the settings (file name, probe path, mode) and hands them to the pin's
 * OpenCodecStream when a recording starts, so later changes count from the next start. The pin
 * holds the codec instance and its encoder: Receive writes each sample, and EndOfStream finishes
 * the file and reports the result. Opening, writing and finishing run under receiveLock_, with
 * ended_ and wrote_ recording how far the stream has come. The property page works on the mode
 * through IRpxEncoder.
 */
#include "filters/icrec_encoder/rpx_encoder_filter.h"

#include <cstdio>
#include <cstring>
#include <new>

#include "com/task_memory.h"
#include "dshow/results.h"
#include "kernel/errors.h"
#include "kernel/modules.h"
#include "kernel/resources.h"
#include "kernel/text.h"
#include "common/icrec/editor_registry.h"
#include "common/icrec/recording_types.h"
#include "common/icrec/voice_file_probe.h"

namespace {

constexpr HRESULT kNameTooLong = HRESULT_FROM_WIN32(ERROR_FILENAME_EXCED_RANGE);
constexpr HRESULT kNameInvalid = HRESULT_FROM_WIN32(ERROR_INVALID_NAME);
constexpr HRESULT kCodecFailed = E_FAIL;

// String `id` of this library's table, or `fallback`.
std::string Text(UINT id, const char* fallback) {
  char text[128] = {};
  // The address of a constant in this library finds the library's own module, so the string does
  // not come from the host program's table. A missing string gives the fallback.
  if (LoadStringA(ModuleHandleFromAddress(&kNameTooLong), id, text, sizeof text) <= 0) return fallback;
  return text;
}

std::string EditorVersion() {
  char appDir[kAppDirSize] = {};
  char version[kVersionSize] = {};
  if (FAILED(ReadEditorRegistry(appDir, version))) return "0.0";
  return version;
}

}  // namespace

// ---- RpxEncoderInputPin

RpxEncoderInputPin::RpxEncoderInputPin(RpxEncoderFilter* filter, CCritSec* lock, HRESULT* result)
    : CBaseInputPin("RpxEncoderInputPin", filter, lock, result, u"Audio Input"), owner_(filter) {}

RpxEncoderInputPin::~RpxEncoderInputPin() {
  // A recording that got no end of the stream leaves the file as it was.
  if (!ended_ && encoder_) encoder_->Cancel();
}

HRESULT RpxEncoderInputPin::CheckMediaType(const CMediaType* mt) {
  if (!mt || mt->majortype != MEDIATYPE_Audio) return VFW_E_TYPE_NOT_ACCEPTED;
  // 16 bytes reach up to and including wBitsPerSample; the 2 bytes of cbSize may be absent.
  if (!mt->pbFormat || mt->cbFormat < 16) return E_INVALIDARG;
  WAVEFORMATEX f{};
  // Copying at most 18 bytes into a zeroed local reads nothing past a 16-byte block and leaves its
  // cbSize at 0.
  std::memcpy(&f, mt->pbFormat, std::min<size_t>(mt->cbFormat, 18));
  return f.wFormatTag == WAVE_FORMAT_PCM ? S_OK : E_INVALIDARG;
}

HRESULT RpxEncoderInputPin::SetMediaType(const CMediaType* mt) {
  const HRESULT checked = CheckMediaType(mt);
  if (FAILED(checked)) return checked;
  CAutoLock lock(&receiveLock_);
  // Cleared first, so that a 16-byte format does not keep the cbSize of an earlier connection.
  std::memset(&format_, 0, sizeof format_);
  std::memcpy(&format_, mt->pbFormat, std::min<size_t>(mt->cbFormat, 18));
  return CBaseInputPin::SetMediaType(mt);
}

// Runs under the caller's receiveLock_. A recording that EndOfStream has already finished is only
// released, not finished a second time.
void RpxEncoderInputPin::CloseRecording() {
  if (encoder_ && !ended_) {
    if (wrote_) {
      encoder_->Finish();
    } else {
      encoder_->Cancel();
    }
  }
  ended_ = true;
  // The encoder was obtained from the instance and is not deleted here, so the pointer is dropped
  // before the instance goes.
  encoder_ = nullptr;
  instance_.reset();
}

HRESULT RpxEncoderInputPin::OpenCodecStream(const std::string& path, const std::string& probePath, int type) {
  CAutoLock lock(&receiveLock_);
  // Leaves ended_ true and encoder_ null. Each failing return below keeps that state, and Receive
  // then answers S_FALSE.
  CloseRecording();
  char appDir[kAppDirSize] = {};
  char version[kVersionSize] = {};
  if (FAILED(ReadEditorRegistry(appDir, version))) return E_FAIL;
  const std::string folder = PlugInFolder(appDir);
  instance_ = std::make_unique<CKruInstance>(folder.c_str());
  CodecFormatDesc pcm;
  // Describes the connected format unchanged: a 22050 Hz, mono, 8-bit connection gives exactly
  // those three values, whatever the recording type.
  pcm.SetPcm("", static_cast<int32_t>(format_.nSamplesPerSec), static_cast<int16_t>(format_.nChannels),
             static_cast<int16_t>(format_.wBitsPerSample));
  CKruClass* found = nullptr;
  int result = 0;
  // A probe path that is set but holds no voice file leads to the other branch, a new recording of
  // the given type.
  if (!probePath.empty() && VoiceFileProbe().Probe(probePath.c_str())) {
    // Reading the existing file has its own instance, which lives only for this block. The format
    // it reports is used for the encoder, so `type` plays no part when continuing.
    CKruInstance probing(folder.c_str());
    CodecFormatDesc existing;
    result = probing.GetClassInterface(CKruInstance::kReaderKind, &found);
    auto* reader = static_cast<CKruReader*>(found);
    if (result == 0) result = reader->OpenExisting(probePath.c_str(), -1);
    if (result == 0) result = reader->GetCodecFormat(&existing);
    const void* info = result == 0 ? reader->GetAppendInfo() : nullptr;
    // Copied into the pin's own array, so the encoder is not handed memory that belongs to the
    // reader.
    if (info) std::memcpy(appendInfo_, info, sizeof appendInfo_);
    if (result == 0 && instance_->GetClassInterface(CKruInstance::kEncoderKind, &found) == 0) {
      encoder_ = static_cast<CKruEncoder*>(found);
      result = encoder_->Create(&pcm, path.c_str(), &existing);
      if (result == 0) result = encoder_->SetAppendInfo(appendInfo_);
    } else if (result == 0) {
      // The condition above does not keep the encoder lookup's code. Without this, result would
      // still be 0 and the open would count as a success with no encoder.
      result = -1;
    }
  } else {
    CodecFormatDesc codec;
    // A type outside the table, such as 37, leaves the descriptor as it was constructed.
    if (const RecordingType* recording = FindRecordingType(type)) {
      codec.SetCodec("", recording->codecName, recording->code);
    }
    result = instance_->GetClassInterface(CKruInstance::kEncoderKind, &found);
    if (result == 0) {
      encoder_ = static_cast<CKruEncoder*>(found);
      result = encoder_->Create(&pcm, path.c_str(), &codec);
    }
  }
  if (result != 0) {
    // An encoder may exist although Create or SetAppendInfo failed, so it is cancelled before its
    // instance is freed.
    if (encoder_) encoder_->Cancel();
    encoder_ = nullptr;
    instance_.reset();
    return kCodecFailed;
  }
  // Set only after everything has succeeded: from here on Receive accepts samples.
  ended_ = false;
  wrote_ = false;
  return S_OK;
}

STDMETHODIMP RpxEncoderInputPin::Receive(IMediaSample* sample) {
  const HRESULT checked = CBaseInputPin::Receive(sample);
  // S_FALSE from the base class is passed on too, so only a plain S_OK gets as far as the encoder.
  if (checked != S_OK) return checked;
  CAutoLock lock(&receiveLock_);
  if (ended_ || !encoder_) return S_FALSE;
  BYTE* data = nullptr;
  const HRESULT pointer = sample->GetPointer(&data);
  if (FAILED(pointer)) return pointer;
  const long length = sample->GetActualDataLength();
  // A negative length counts as 0. An empty sample skips the copy but still goes through Write,
  // and so marks the recording as written.
  CodecDataBuffer buffer(static_cast<int32_t>(std::max<long>(length, 0)));
  if (length > 0) {
    if (!buffer.data) return E_OUTOFMEMORY;
    std::memcpy(buffer.data, data, static_cast<size_t>(length));
  }
  buffer.SetLength(static_cast<int32_t>(std::max<long>(length, 0)));
  if (encoder_->Write(&buffer) != 0) return kCodecFailed;
  // Decides what the next start does with a recording that got no end of stream: finish it if a
  // write succeeded, cancel it otherwise.
  wrote_ = true;
  return S_OK;
}

STDMETHODIMP RpxEncoderInputPin::EndOfStream() {
  HRESULT finished = S_OK;
  {
    // The lock covers only the codec work; the block ends before the filter and the base class are
    // told, so neither call is made with it held.
    CAutoLock lock(&receiveLock_);
    // A second end of stream, or one with no recording open, reports no further completion.
    if (ended_ || !encoder_) return S_OK;
    // Set before Finish, so that even a failed finish is not repeated by CloseRecording or the
    // destructor.
    ended_ = true;
    // The file is whole before the graph hears of the end.
    if (encoder_->Finish() != 0) finished = kCodecFailed;
  }
  owner_->Complete(finished);
  return CBaseInputPin::EndOfStream();
}

// ---- RpxEncoderFilter

namespace {

// Any name of up to 260 characters, whatever its UTF-8 length.
const EncoderSinkIdentity kIdentity{"RpxEncoderFilter", "RpxEncoder position", CLSID_RpxEncoder, CLSID_RpxEncoder,
                                    CLSID_RpxEncoderPropertyPage, SIZE_MAX, kNameInvalid};

}  // namespace

RpxEncoderFilter::RpxEncoderFilter(IUnknown* outer, HRESULT* result)
    : EncoderSinkFilter(outer, result, kIdentity), pin_(MakePin<RpxEncoderInputPin>(this, result)) {}

CUnknown* RpxEncoderFilter::CreateInstance(IUnknown* outer, HRESULT* result) {
  auto* filter = new (std::nothrow) RpxEncoderFilter(outer, result);
  if (!filter && result) *result = E_OUTOFMEMORY;
  return filter;
}

HRESULT RpxEncoderFilter::QueryEncoderInterface(REFIID riid, void** object) {
  if (riid == IID_IRpxEncoder) return GetInterface(static_cast<IRpxEncoder*>(this), object);
  return E_NOINTERFACE;
}

HRESULT RpxEncoderFilter::OpenEncoder() { return pin_->OpenCodecStream(fileName_, probePath_, mode_); }

HRESULT RpxEncoderFilter::WriteToStream(IStream* stream) { return WriteStreamInt32(stream, mode_); }

HRESULT RpxEncoderFilter::ReadFromStream(IStream* stream) {
  int32_t value = 0;
  const HRESULT hr = ReadStreamInt32(stream, &value);
  // A failed read keeps the earlier mode. The value is stored without a check, as in SetMode.
  if (SUCCEEDED(hr)) mode_ = value;
  return hr;
}

STDMETHODIMP_(int) RpxEncoderFilter::GetMode() { return mode_; }

STDMETHODIMP RpxEncoderFilter::SetMode(int mode) {
  mode_ = mode;
  return S_OK;
}

STDMETHODIMP_(int) RpxEncoderFilter::IsModeValid() { return FindRecordingType(mode_) ? 1 : 0; }

STDMETHODIMP RpxEncoderFilter::GetDescription(LPWSTR* text) {
  if (!text) return E_POINTER;
  if (!pin_->IsConnected()) return E_FAIL;
  // Read once, so that rate, channels and label agree even if SetMode runs meanwhile.
  const int mode = mode_;
  // Rate and channels follow from the mode; only the bit depth comes from the connection. Mode 42
  // on a 16-bit pin gives 16000Hz, 16bit, Mono and SP.
  const int rate = mode == 36 || mode == 40 ? 44100 : mode == 42 ? 16000 : 8000;
  const std::string channels = mode == 36 || mode == 40 ? Text(3, "Stereo") : Text(4, "Mono");
  const std::string label = mode == 36   ? Text(5, "ST")
                            : mode == 40 ? Text(8, "STLP")
                            : mode == 42 ? Text(6, "SP")
                            : mode == 44 ? Text(7, "LP")
                                         : std::string();
  // The line's layout is fixed here; the table gives its words.
  char line[256];
  std::snprintf(line, sizeof line, "Keru IC Recorder File %dHz %dbit %s(%s)", rate, pin_->Format().wBitsPerSample,
                channels.c_str(), label.c_str());
  return AMGetWideString(vs::kernel::Utf8ToUtf16(line).c_str(), text);
}

STDMETHODIMP RpxEncoderFilter::SetProbePath(const char* path) {
  if (!path) return E_POINTER;
  // Counts UTF-8 bytes, so a path with non-ASCII letters reaches the limit with fewer characters.
  if (std::strlen(path) > kMaxName) return kNameTooLong;
  // The earlier path stays: once set, it can be replaced here but not cleared.
  if (!*path) return S_OK;
  CAutoLock lock(&filterLock_);
  probePath_ = path;
  return S_OK;
}

STDMETHODIMP RpxEncoderFilter::GetEditorVersion(LPWSTR* text) {
  if (!text) return E_POINTER;
  return AMGetWideString(vs::kernel::Utf8ToUtf16(EditorVersion()).c_str(), text);
}

// ---- RpxEncoderPropertyPage

RpxEncoderPropertyPage::RpxEncoderPropertyPage(IUnknown* outer)
    : SettingsPropertyPage("RpxEncoderPropertyPage", outer) {}

HRESULT RpxEncoderPropertyPage::OnConnect(IUnknown* object) { return ConnectSettings(object); }

HRESULT RpxEncoderPropertyPage::OnDisconnect() {
  ReleaseSettings();
  return S_OK;
}

void RpxEncoderPropertyPage::Initialise() {
  if (!settings_) return;
  const int mode = settings_->GetMode();
  LPWSTR wide = nullptr;
  if (FAILED(settings_->GetEditorVersion(&wide)) || !wide) return;
  std::string version = vs::kernel::Utf16ToUtf8(std::u16string(wide));
  // The text is the caller's task memory and is freed once copied.
  CoTaskMemFree(wide);
  if (version.size() > 32) version.resize(32);
  const std::array<bool, 4> enabled = RecordingTypesEnabled(version.c_str());
  // Without a usable editor nothing is chosen and nothing held back.
  if (!enabled[0]) return;
  if (!enabled[1]) EnableWindow(GetDlgItem(m_Dlg, kButtons[1]), FALSE);
  constexpr int kCodes[4] = {36, 40, 42, 44};
  // A mode that matches none of the four codes leaves no button chosen.
  for (int i = 0; i < 4; ++i) {
    if (kCodes[i] == mode) CheckRadioButton(m_Dlg, kButtons[0], kButtons[3], kButtons[i]);
  }
}

INT_PTR RpxEncoderPropertyPage::OnReceiveMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_INITDIALOG) {
    // Initialise reaches the buttons through m_Dlg, so the handle must be stored first.
    m_Dlg = hwnd;
    Initialise();
    return TRUE;
  }
  // The range test works because the four button ids run without a gap, from 1000 to 1003.
  if (message == WM_COMMAND && HIWORD(wParam) == BN_CLICKED && LOWORD(wParam) >= kButtons[0] &&
      LOWORD(wParam) <= kButtons[3]) {
    CheckRadioButton(m_Dlg, kButtons[0], kButtons[3], LOWORD(wParam));
    SetDirty();
    return TRUE;
  }
  return CBasePropertyPage::OnReceiveMessage(hwnd, message, wParam, lParam);
}

HRESULT RpxEncoderPropertyPage::OnApplyChanges() {
  if (!settings_ || !m_Dlg) return S_OK;
  constexpr int kCodes[4] = {36, 40, 42, 44};
  for (int i = 0; i < 4; ++i) {
    // Buttons and codes pair by position: 1000 is 36, 1001 is 40, 1002 is 42 and 1003 is 44. With
    // no button checked the mode stays as it was.
    if (IsDlgButtonChecked(m_Dlg, kButtons[i]) == BST_CHECKED) settings_->SetMode(kCodes[i]);
  }
  return S_OK;
}
