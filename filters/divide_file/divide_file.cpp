/*
 * Renders incoming audio into a series of files through a writer chain held by sink_.
 * OnStartStreaming sorts the divide points and opens the first file; DoRenderSample writes frames
 * and, where a point is passed, ends the chain's input, waits for its report, closes the file and
 * starts the next. OnWorkerMessage delivers that report by setting discard_ and signalling
 * chainDone_, and the close then keeps or drops the file. EndOfStream waits for the last report
 * and OnStopStreaming closes the last file. sinkLock_ is held through these steps, waits included,
 * but not in the callback.
 */
#include "filters/divide_file/divide_file.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "com/task_memory.h"
#include "common/results.h"
#include "common/stream/stream_exception.h"
#include "dshow/results.h"
#include "filters/divide_file/mp3_bitrates.h"
#include "filters/stream_chain/writer_chain.h"
#include "kernel/sync.h"
#include "kernel/waits.h"

namespace {

// The chain has 51 turns of 100 ms to report after its input ended.
constexpr DWORD kChainWaitMs = 51 * 100;

}  // namespace

// ---- filter ----

CDivideFileFilter::OutputType CDivideFileFilter::TypeOf(LONG type) {
  switch (type) {
    case kDivideWav: return {"%04d.wav", StreamId("VNWAVW  ")};
    case kDivideMp3: return {"%04d.mp3", StreamId("VNMP3W  ")};
    case kDivideAu: return {"%04d.au", StreamId("VNAUW   ")};
    case kDivideAiff: return {"%04d.aif", StreamId("VNAIFW  ")};
    case kDivideRaw: return {"%04d.raw", StreamId("VNRAWW  ")};
    case kDivideOgg: return {"%04d.ogg", StreamId("VNOGGW  ")};
    case kDivideWma: return {"%04d.wma", StreamId("VNWMAW  ")};
    case kDivideDss: return {"%04d.dss", StreamId("VNDSSW  ")};
    case kDivideIcRecorder: return {"%04d.kvr", StreamId("VNRPXW  ")};
    default: return {nullptr, StreamId()};
  }
}

// chainDone_ is an auto-reset event that starts unsignalled, so each successful wait uses up one
// report and the next file waits for its own.
CDivideFileFilter::CDivideFileFilter(IUnknown* outer, HRESULT* result)
    : CBaseRenderer(CLSID_DivideFile, "VelnorSound3 Divide File", outer, result),
      worker_(CreateListeningWorker(this)),
      chainDone_(CreateEvent(nullptr, FALSE, FALSE, nullptr)) {
  if (result && SUCCEEDED(*result) && (!worker_ || !chainDone_)) *result = E_FAIL;
}

// The sink closes first because it still needs the worker, and the worker goes before the event
// because OnWorkerMessage signals it.
CDivideFileFilter::~CDivideFileFilter() {
  sink_.Close(worker_.Get(), false);
  if (worker_) worker_->Stop();
  worker_.Reset();
  if (chainDone_) CloseHandle(chainDone_);
}

CUnknown* CDivideFileFilter::CreateInstance(IUnknown* outer, HRESULT* result) {
  return new (std::nothrow) CDivideFileFilter(outer, result);
}

STDMETHODIMP CDivideFileFilter::NonDelegatingQueryInterface(REFIID riid, void** object) {
  if (riid == IID_IDivideFile) return GetInterface(static_cast<IDivideFile*>(this), object);
  if (riid == IID_ISpecifyPropertyPages) return GetInterface(static_cast<ISpecifyPropertyPages*>(this), object);
  return CBaseRenderer::NonDelegatingQueryInterface(riid, object);
}

STDMETHODIMP CDivideFileFilter::AddDividePoint(int64_t frame) {
  dividePoints_.push_back(frame);
  return S_OK;
}

STDMETHODIMP CDivideFileFilter::ClearDividePoints() {
  dividePoints_.clear();
  return S_OK;
}

STDMETHODIMP CDivideFileFilter::SetFolder(const char* folder) {
  if (!folder) return E_POINTER;
  folder_ = folder;
  return S_OK;
}

STDMETHODIMP CDivideFileFilter::SetBits(WORD bits) {
  bits_ = bits;
  return S_OK;
}

STDMETHODIMP CDivideFileFilter::SetOutputType(LONG type) {
  std::lock_guard<std::recursive_mutex> hold(sinkLock_);
  outputType_ = type;
  fileNumber_ = 1;
  sink_.Close(worker_.Get(), false);
  return sink_.Open(true);
}

STDMETHODIMP_(LONG) CDivideFileFilter::GetMp3Bitrates(LONG sampleRate, LONG channels, LONG* rates) {
  return QueryMp3Bitrates(sampleRate, channels, rates);
}

STDMETHODIMP CDivideFileFilter::SetWaveFormat(const WaveFormat* format) {
  waveFormatOverride_ = format;
  return S_OK;
}

STDMETHODIMP CDivideFileFilter::SetFormat(const WaveFormat* format) {
  if (!format) return E_POINTER;
  connection_.Assign(*format);
  format_.Assign(*format);
  return S_OK;
}

STDMETHODIMP_(LONG) CDivideFileFilter::GetDividePointCount() { return static_cast<LONG>(dividePoints_.size()); }

STDMETHODIMP_(HWND) CDivideFileFilter::CreateSettingsWindow(HWND parent, const RECT* rect, HINSTANCE, DWORD) {
  IWriterSettingsPage* settings = sink_.Settings();
  if (!settings) return nullptr;
  const LONG place[4] = {rect ? rect->left : 0, rect ? rect->top : 0, rect ? rect->right : 0, rect ? rect->bottom : 0};
  return settings->CreatePage(parent, place, 0, 0);
}

STDMETHODIMP CDivideFileFilter::SaveSettings() { return sink_.SaveSettings(); }

// Without settings this answers S_OK and leaves the buffer untouched. Otherwise a description as
// long as the buffer or longer gives 1, which is S_FALSE: with size 32, length 31 gives 0 and
// length 32 gives 1.
STDMETHODIMP CDivideFileFilter::GetSettingsText(char* buffer, LONG size) {
  IWriterSettingsPage* settings = sink_.Settings();
  if (!settings) return 0;
  if (!buffer || size <= 0) return E_INVALIDARG;
  std::memset(buffer, 0, static_cast<size_t>(size));
  const LONG length = settings->GetDescription(buffer, static_cast<DWORD>(size));
  return length >= size ? 1 : 0;
}

STDMETHODIMP_(LONG) CDivideFileFilter::GetSettingsState() { return sink_.SettingsState(); }

STDMETHODIMP CDivideFileFilter::SetChannelMask(DWORD mask) {
  channelMask_ = mask;
  return S_OK;
}

STDMETHODIMP CDivideFileFilter::GetPages(CAUUID* pages) {
  if (!pages) return E_POINTER;
  pages->cElems = 1;
  pages->pElems = static_cast<GUID*>(CoTaskMemAlloc(sizeof(GUID)));
  if (!pages->pElems) {
    pages->cElems = 0;
    return E_OUTOFMEMORY;
  }
  pages->pElems[0] = CLSID_DivideFilePropertyPage;
  return S_OK;
}

HRESULT CDivideFileFilter::CheckMediaType(const CMediaType* mt) {
  // 16 bytes is a wave format header up to and including the bits per sample, without the extra
  // size field; a shorter block is turned away before FromBytes reads it.
  if (!mt || mt->majortype != MEDIATYPE_Audio || mt->formattype != FORMAT_WaveFormatEx || !mt->pbFormat ||
      mt->cbFormat < 16) {
    return VFW_E_TYPE_NOT_ACCEPTED;
  }
  const WaveFormat format = WaveFormat::FromBytes(mt->pbFormat, mt->cbFormat);
  const WORD tag = format.FormatTag();
  if (tag != kWaveFormatPcm && tag != kWaveFormatIeeeFloat && tag != kWaveFormatExtensible) {
    return VFW_E_TYPE_NOT_ACCEPTED;
  }
  // The output type decides here, so it has to be chosen before the pin connects for this limit to
  // apply.
  if (format.Channels() > 2 && (outputType_ == kDivideMp3 || outputType_ == kDivideAu)) return VFW_E_TYPE_NOT_ACCEPTED;
  return S_OK;
}

HRESULT CDivideFileFilter::SetMediaType(const CMediaType* mt) {
  if (!mt || !mt->pbFormat || mt->cbFormat < 16) return VFW_E_TYPE_NOT_ACCEPTED;
  const WaveFormat format = WaveFormat::FromBytes(mt->pbFormat, mt->cbFormat);
  connection_.Assign(format);
  format_.Assign(format);
  return CBaseRenderer::SetMediaType(mt);
}

HRESULT CDivideFileFilter::AbortOnFailure(HRESULT result) {
  if (FAILED(result)) NotifyEvent(EC_ERRORABORT, result, 0);
  return result;
}

// The index starts at 0 in OnStartStreaming, so the first call also steps over the point already
// in use: with 1000, 1000, 5000 and 1000 current, it passes both and returns 5000.
int64_t CDivideFileFilter::NextDividePoint() {
  const int64_t current = currentDividePoint_.load();
  while (nextDivideIndex_ < dividePoints_.size()) {
    const int64_t point = dividePoints_[nextDivideIndex_++];
    if (point != current) return point;
  }
  return -1;
}

bool CDivideFileFilter::WaitForChain() { return WaitForSingleObject(chainDone_, kChainWaitMs) == WAIT_OBJECT_0; }

HRESULT CDivideFileFilter::ChainTimedOut() {
  // A file whose chain never reported may be cut short: it is not kept.
  discard_ = true;
  sink_.Close(worker_.Get(), false);
  return AbortOnFailure(HRESULT_FROM_WIN32(ERROR_TIMEOUT));
}

HRESULT CDivideFileFilter::OnStartStreaming() {
  std::lock_guard<std::recursive_mutex> hold(sinkLock_);
  std::sort(dividePoints_.begin(), dividePoints_.end());
  framesWritten_ = 0;
  fileNumber_ = 1;
  nextDivideIndex_ = 0;
  discard_ = false;
  if (!m_pInputPin || !m_pInputPin->PeekAllocator()) return AbortOnFailure(E_FAIL);
  ALLOCATOR_PROPERTIES properties{};
  const HRESULT asked = m_pInputPin->PeekAllocator()->GetProperties(&properties);
  if (FAILED(asked)) return AbortOnFailure(asked);
  currentDividePoint_ = dividePoints_.empty() ? -1 : dividePoints_.front();
  HRESULT result = sink_.Open(true);
  if (SUCCEEDED(result)) result = sink_.Start(worker_.Get());
  if (FAILED(result)) {
    sink_.Close(worker_.Get(), false);
    return AbortOnFailure(result);
  }
  // No clock: the files are written as fast as the samples arrive.
  return SetSyncSource(nullptr);
}

HRESULT CDivideFileFilter::DoRenderSample(IMediaSample* sample) {
  std::lock_guard<std::recursive_mutex> hold(sinkLock_);
  BYTE* data = nullptr;
  if (!sample || FAILED(sample->GetPointer(&data)) || !data) return S_OK;
  const LONG actual = sample->GetActualDataLength();
  DWORD length = actual > 0 ? static_cast<DWORD>(actual) : 0;
  try {
    if (reorder_) length = reorder_->Convert(data, length);
    if (selector_) {
      length = selector_->Convert(data, length);
      // The reorder works in place, but the selector writes to its own buffer, so reading has to
      // move there.
      data = selector_->GetBuffer();
    }
  } catch (const CVsSSException& failure) {
    return AbortOnFailure(failure.Code());
  }
  const WORD align = format_.BlockAlign();
  if (align == 0) return S_OK;
  int64_t frames = length / align;
  while (frames > 0) {
    int64_t n = frames;
    bool divide = false;
    const int64_t point = currentDividePoint_.load();
    // Both counts run from the start of the stream, not of the file. With 900 frames written, a
    // point at 1000 and 250 arriving, 100 go to this file and 150 to the next. A sample ending
    // exactly on the point does not divide: the next one does, with n at 0, so no file is begun
    // unless there are frames for it.
    if (point > 0 && framesWritten_ + n > point) {
      n = point - framesWritten_;
      divide = true;
    }
    const HRESULT written = sink_.Write(data, static_cast<DWORD>(n * align));
    if (FAILED(written)) return AbortOnFailure(written);
    framesWritten_ += n;
    data += n * align;
    frames -= n;
    if (!divide) continue;
    HRESULT result = sink_.EndOfInput();
    if (FAILED(result)) return AbortOnFailure(result);
    // Chosen before the wait, so that a -1 stored by OnWorkerMessage during the wait is not
    // overwritten.
    currentDividePoint_ = NextDividePoint();
    ++fileNumber_;
    if (!WaitForChain()) return ChainTimedOut();
    result = sink_.Close(worker_.Get(), !discard_);
    if (SUCCEEDED(result)) result = sink_.Open(false);
    if (SUCCEEDED(result)) result = sink_.Start(worker_.Get());
    if (FAILED(result)) return AbortOnFailure(result);
  }
  return S_OK;
}

HRESULT CDivideFileFilter::EndOfStream() {
  {
    std::lock_guard<std::recursive_mutex> hold(sinkLock_);
    // The file is only ended here; OnStopStreaming closes it, unless the wait ran out and
    // ChainTimedOut already did.
    sink_.EndOfInput();
    if (!WaitForChain()) ChainTimedOut();
  }
  return CBaseRenderer::EndOfStream();
}

HRESULT CDivideFileFilter::OnStopStreaming() {
  std::lock_guard<std::recursive_mutex> hold(sinkLock_);
  const int64_t point = currentDividePoint_.load();
  // A file with a divide point still ahead counts as unfinished: with a point at 5000, a stop at
  // 3000 frames drops it, while a stop at 5000 leaves the decision to the chain's report.
  if (framesWritten_ == 0 || (point > 0 && framesWritten_ < point)) discard_ = true;
  return AbortOnFailure(sink_.Close(worker_.Get(), !discard_));
}

// DoRenderSample and EndOfStream wait for this signal while holding sinkLock_, so taking that lock
// here from the worker's thread would stall both until the wait ran out. The values shared with
// them are atomic instead.
LONG CDivideFileFilter::OnWorkerMessage(DWORD code, LONG value, LONG) {
  if (code == kWorkerLinkedEnd) {
    discard_ = value != VLS_S_END_OF_STREAM;
    SetEvent(chainDone_);
  } else if (code == kWorkerLinkedFailure) {
    // A failed write does not mark the file for dropping: discard_ is left alone, and with the
    // point at -1 OnStopStreaming no longer sees the file as unfinished.
    if (value == VLS_E_WRITE_FAILED) {
      currentDividePoint_ = -1;
    } else {
      discard_ = true;
    }
    // Signalled on failure too, or the waiting thread would sit out the full 5100 ms, and only
    // after discard_ is set, since the waiter reads it next.
    SetEvent(chainDone_);
    NotifyEvent(EC_ERRORABORT, value, 0);
  }
  return 0;
}

// ---- page ----

CDivideFilePropertyPage::CDivideFilePropertyPage(IUnknown* outer)
    : CSettingsWindowPage("VsSStream Wrapper DivideFile Property Page", outer) {}

CUnknown* CDivideFilePropertyPage::CreateInstance(IUnknown* outer, HRESULT*) {
  return new (std::nothrow) CDivideFilePropertyPage(outer);
}

HRESULT CDivideFilePropertyPage::OnConnect(IUnknown* object) {
  if (!object) return E_POINTER;
  // The query adds a reference that OnDisconnect gives back.
  return object->QueryInterface(IID_IDivideFile, reinterpret_cast<void**>(&filter_));
}

HRESULT CDivideFilePropertyPage::OnDisconnect() {
  if (filter_) filter_->Release();
  filter_ = nullptr;
  return S_OK;
}

HRESULT CDivideFilePropertyPage::OnApplyChanges() { return filter_ ? filter_->SaveSettings() : E_UNEXPECTED; }

HWND CDivideFilePropertyPage::CreateSettingsWindow(HWND parent, const RECT* rect) {
  // The filter uses neither the instance nor the flags, so null and 0 do.
  return filter_ ? filter_->CreateSettingsWindow(parent, rect, nullptr, 0) : nullptr;
}
