/*
 * Ends a graph by writing the audio that reaches it into files and reporting how much was written.
 * Connecting checks and stores the wave format, then walks upstream for a duration and its time
 * format, which the seeking methods later answer with. Each start closes the old files and opens
 * new ones in the mode the split tag selects at that moment; each sample is then written and
 * counted. The byte count is shared by the length and the position and survives a restart, so a
 * caller who wants figures for one run resets it first. Failures in streaming are also posted to
 * the graph as an abort event.
 */
#include "filters/track_writer/tracks_writer.h"

#include <cstring>
#include <new>

#include "common/stream/stream_exception.h"
#include "filters/common/result_guard.h"
#include "kernel/modules.h"
#include "kernel/power.h"

using vs::com::ComPtr;

namespace {

using ExecutionStateProc = EXECUTION_STATE (*)(EXECUTION_STATE);

// Looked up once by the first filter; the system library is already loaded.
ExecutionStateProc ExecutionState() {
  // The static is initialised once, also when several threads arrive together. A failed lookup is
  // kept as null, so callers test the pointer before using it.
  static const ExecutionStateProc proc = [] {
    HMODULE kernel = GetModuleHandleA("KERNEL32.DLL");
    return kernel ? reinterpret_cast<ExecutionStateProc>(reinterpret_cast<void*>(GetProcAddress(kernel, "SetThreadExecutionState")))
                  : nullptr;
  }();
  return proc;
}

// ES_CONTINUOUS makes the request last until it is changed; without it the call would only restart
// the idle timer once.
constexpr EXECUTION_STATE kStayAwake = ES_CONTINUOUS | ES_SYSTEM_REQUIRED;

}  // namespace

CTracksWriter::CTracksWriter(IUnknown* outer, HRESULT* result)
    : CBaseRenderer(CLSID_TracksWriter, "VelnorSound Tracks Writer ", outer, result) {
  // Makes the lookup happen here, so that the first sample finds it done.
  ExecutionState();
}

CTracksWriter::~CTracksWriter() { CloseStreams(); }

// Returns null when memory runs out, while a failure inside the constructor is reported through
// result.
CUnknown* CTracksWriter::CreateInstance(IUnknown* outer, HRESULT* result) {
  return new (std::nothrow) CTracksWriter(outer, result);
}

STDMETHODIMP CTracksWriter::NonDelegatingQueryInterface(REFIID riid, void** object) {
  if (riid == IID_ITracksWriter) return GetInterface(static_cast<ITracksWriter*>(this), object);
  // Answered before the base class is asked, so that callers reach the duration and position kept
  // here.
  if (riid == IID_IMediaSeeking) return GetInterface(static_cast<IMediaSeeking*>(this), object);
  return CBaseRenderer::NonDelegatingQueryInterface(riid, object);
}

// ---- ITracksWriter ----

HRESULT CTracksWriter::CopyName(LONG channel, bool peak, char* buffer, DWORD size) {
  // The order of the checks decides the error: before a run every call gives E_FAIL, whatever the
  // channel or buffer, and a bad channel is reported ahead of a null buffer.
  if (!files_.IsOpen()) return E_FAIL;
  if (channel < 0 || static_cast<size_t>(channel) >= files_.Count()) return E_INVALIDARG;
  const std::string name = peak ? files_.PeakName(static_cast<size_t>(channel)) : files_.DataName(static_cast<size_t>(channel));
  if (name.empty()) return E_FAIL;
  if (!buffer) return E_POINTER;
  // A cut path would name another file: the whole name or nothing.
  if (size < name.size() + 1) return HRESULT_FROM_WIN32(ERROR_INSUFFICIENT_BUFFER);
  std::memcpy(buffer, name.c_str(), name.size() + 1);
  // The length is positive and so passes as success; the terminator is copied but not counted.
  return static_cast<HRESULT>(name.size());
}

STDMETHODIMP CTracksWriter::GetDataFileName(char* buffer, DWORD size) { return CopyName(0, false, buffer, size); }
STDMETHODIMP CTracksWriter::GetPeakFileName(char* buffer, DWORD size) { return CopyName(0, true, buffer, size); }
STDMETHODIMP CTracksWriter::GetChannelDataFileName(LONG channel, char* buffer, DWORD size) {
  return CopyName(channel, false, buffer, size);
}
STDMETHODIMP CTracksWriter::GetChannelPeakFileName(LONG channel, char* buffer, DWORD size) {
  return CopyName(channel, true, buffer, size);
}

STDMETHODIMP CTracksWriter::GetFormat(WAVEFORMATEX* format) {
  if (!format) return E_POINTER;
  // Only the fixed header is copied. Bytes of an extended format that follow it are not handed
  // out.
  std::memcpy(format, format_.Bytes(), 18);
  return S_OK;
}

STDMETHODIMP_(int64_t) CTracksWriter::GetLength() {
  const WORD bytes = format_.BitsPerSample() / 8;
  const WORD channels = format_.Channels();
  // Before a connection the format may have no sample size or channels, and the division below
  // would be by zero.
  if (bytes == 0 || channels == 0) return 0;
  // For 16-bit stereo, 176,400 bytes / 2 / 2 are 44,100 frames.
  return static_cast<int64_t>(bytesWritten_ / bytes / channels);
}

// The tag is looked at only when a run opens its files, so a change made during a run applies from
// the next start.
STDMETHODIMP CTracksWriter::SetSplitTag(DWORD low, DWORD high) {
  splitLow_ = low;
  splitHigh_ = high;
  return S_OK;
}

STDMETHODIMP CTracksWriter::ResetLength() {
  // Sets back the reported position as well, which comes from the same count. The files are not
  // touched.
  bytesWritten_ = 0;
  return S_OK;
}

// ---- IMediaSeeking ----

namespace {
constexpr DWORD kWriterCaps = AM_SEEKING_CanGetCurrentPos | AM_SEEKING_CanGetDuration;
}

STDMETHODIMP CTracksWriter::GetCapabilities(DWORD* capabilities) {
  if (!capabilities) return E_POINTER;
  *capabilities = kWriterCaps;
  return S_OK;
}

STDMETHODIMP CTracksWriter::CheckCapabilities(DWORD* capabilities) {
  if (!capabilities) return E_POINTER;
  // Any bit outside the two supported ones gives S_FALSE; an empty mask passes.
  return (*capabilities & ~kWriterCaps) == 0 ? S_OK : S_FALSE;
}

STDMETHODIMP CTracksWriter::IsFormatSupported(const GUID* format) {
  // Only the format read from upstream counts as supported, since the duration is passed on in
  // that unit without conversion. A null pointer gives S_FALSE.
  return format && *format == upstreamTimeFormat_ ? S_OK : S_FALSE;
}

STDMETHODIMP CTracksWriter::IsUsingTimeFormat(const GUID* format) { return IsFormatSupported(format); }

STDMETHODIMP CTracksWriter::GetDuration(LONGLONG* duration) {
  if (!duration) return E_POINTER;
  // The same lock is held while a sample is written.
  CAutoLock guard(&m_InterfaceLock);
  *duration = upstreamDuration_;
  return S_OK;
}

STDMETHODIMP CTracksWriter::GetCurrentPosition(LONGLONG* current) {
  if (!current) return E_POINTER;
  CAutoLock guard(&m_InterfaceLock);
  // Widened to 64 bits before multiplying. At 44,100 blocks of 4 bytes a second, 88,200 bytes give
  // 88,200 * 10,000,000 / 176,400 = 5,000,000, half a second. Without a format the rate is zero
  // and so is the position.
  const uint64_t perSecond = static_cast<uint64_t>(format_.SamplesPerSec()) * format_.BlockAlign();
  *current = perSecond ? static_cast<LONGLONG>(bytesWritten_ * UNITS / perSecond) : 0;
  return S_OK;
}

// ---- renderer ----

HRESULT CTracksWriter::CheckMediaType(const CMediaType* mt) {
  if (!mt) return E_POINTER;
  if (mt->majortype != MEDIATYPE_Audio) return E_INVALIDARG;
  // With no subtype to go by, the format type has to promise a wave format. The format block
  // itself is checked later, in SetMediaType.
  if (mt->subtype == GUID_NULL) return mt->formattype == FORMAT_WaveFormatEx ? S_OK : E_INVALIDARG;
  if (mt->subtype == MEDIASUBTYPE_PCM || mt->subtype == MEDIASUBTYPE_IEEE_FLOAT) return S_OK;
  return E_INVALIDARG;
}

HRESULT CTracksWriter::SetMediaType(const CMediaType* mt) {
  if (!mt) return E_POINTER;
  // Without a wave format there is nothing to write the samples as.
  if (!mt->pbFormat || mt->cbFormat < 16) return E_INVALIDARG;
  format_.Assign(WaveFormat::FromBytes(mt->pbFormat, mt->cbFormat));
  return S_OK;
}

HRESULT CTracksWriter::CompleteConnect(IPin* pin) {
  if (!pin) return E_POINTER;
  ComPtr<IPin> current;
  HRESULT hr = pin->QueryInterface(IID_IPin, current.ReleaseAndGetVoidAddressOf());
  if (FAILED(hr)) return hr;
  ComPtr<IMediaSeeking> seeking;
  // Upstream filter by filter until something reports a duration.
  for (;;) {
    // The output pin is asked first and its filter afterwards, because either may offer seeking.
    if (SUCCEEDED(current.As(&seeking)) && SUCCEEDED(seeking->GetDuration(&upstreamDuration_))) break;
    PIN_INFO info{};
    hr = current->QueryPinInfo(&info);
    if (FAILED(hr)) return hr;
    ComPtr<IBaseFilter> filter;
    // QueryPinInfo hands over a counted reference; Attach takes it without adding another, so each
    // step of the walk releases its filter.
    filter.Attach(info.pFilter);
    if (!filter) return S_OK;
    if (SUCCEEDED(filter.As(&seeking)) && SUCCEEDED(seeking->GetDuration(&upstreamDuration_))) break;
    ComPtr<IEnumPins> pins;
    hr = filter->EnumPins(pins.ReleaseAndGetAddressOf());
    if (FAILED(hr)) return hr;
    ComPtr<IPin> input;
    for (ComPtr<IPin> candidate; pins->Next(1, candidate.ReleaseAndGetAddressOf(), nullptr) == S_OK;) {
      PIN_DIRECTION direction;
      if (SUCCEEDED(candidate->QueryDirection(&direction)) && direction == PINDIR_INPUT) {
        // Only the first input is followed, so behind a filter with several inputs one branch
        // alone is searched.
        input = candidate;
        break;
      }
    }
    // A filter with no input ends the walk: the duration stays as it is.
    if (!input) return S_OK;
    ComPtr<IPin> upstream;
    hr = input->ConnectedTo(upstream.ReleaseAndGetAddressOf());
    // An input that is not connected ends the walk with its error, which refuses the connection,
    // whereas a filter without inputs lets it succeed.
    if (FAILED(hr)) return hr;
    current = upstream;
  }
  // Asked of the same object that gave the duration, so that the unit and the value belong
  // together.
  seeking->GetTimeFormat(&upstreamTimeFormat_);
  return S_OK;
}

void CTracksWriter::CloseStreams() { files_.Reset(); }

void CTracksWriter::OpenStreams() {
  // Names are taken as each file is made, so that a failure still hands over what exists.
  ThrowIfFailed(files_.Create(format_, SplitMode()));
}

HRESULT CTracksWriter::AbortOnFailure(HRESULT result) {
  // The graph learns of the failure through this event, with the result as its first parameter.
  if (FAILED(result)) NotifyEvent(EC_ERRORABORT, result, 0);
  return result;
}

HRESULT CTracksWriter::OnStartStreaming() {
  // Cleared so that the first sample of this run asks again for the system to stay awake.
  executionStateSet_ = false;
  CloseStreams();
  // OpenStreams reports failure by throwing; the guard turns that into a result before it can
  // leave through the COM call.
  const HRESULT opened = AbortOnFailure(GuardedResult([&] {
    OpenStreams();
    return S_OK;
  }));
  if (FAILED(opened)) return opened;
  // Without a clock the base renderer does not wait for time stamps, so samples are written as
  // fast as they arrive.
  return SetSyncSource(nullptr);
}

HRESULT CTracksWriter::DoRenderSample(IMediaSample* sample) {
  // Asked once a run, on the first sample. Where the system function is not found the flag stays
  // false, and stopping has nothing to take back.
  if (!executionStateSet_) {
    if (ExecutionStateProc proc = ExecutionState()) {
      proc(kStayAwake);
      executionStateSet_ = true;
    }
  }
  CAutoLock guard(&m_InterfaceLock);
  if (!sample) return E_POINTER;
  if (!files_.IsOpen()) return E_FAIL;
  return AbortOnFailure(GuardedResult([&] {
    BYTE* data = nullptr;
    ThrowIfFailed(sample->GetPointer(&data));
    const LONG actual = sample->GetActualDataLength();
    // A negative length counts as empty instead of becoming a huge unsigned number.
    const DWORD length = actual > 0 ? static_cast<DWORD>(actual) : 0;
    DWORD run = 0;
    ThrowIfFailed(files_.Write(data, length, &run));
    // Reached only when the write succeeded, so a failed sample adds nothing to the length or
    // position.
    bytesWritten_ += run;
    return S_OK;
  }));
}

// Stopping succeeds even if closing the files fails; that failure reaches the graph as the abort
// event.
HRESULT CTracksWriter::OnStopStreaming() {
  // A peak file that could not be finished is not a complete result.
  AbortOnFailure(files_.Close());
  // The stay-awake request of this run ends with it.
  if (executionStateSet_) {
    if (ExecutionStateProc proc = ExecutionState()) proc(ES_CONTINUOUS);
    executionStateSet_ = false;
  }
  return S_OK;
}
