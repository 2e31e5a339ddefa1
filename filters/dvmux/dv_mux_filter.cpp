/*
 * Queues the samples of an audio and a video input for a worker thread and drives that worker from
 * the filter's state changes. Receive puts a sample in the worker's queue and signals dataArrived;
 * EndOfStream queues a null sample as an end marker and raises an ended flag. Pause and Run clear
 * the worker's stop flag, which Stop and the destructor raise, and Run starts the thread that
 * writes the file. A file name has to be set before Run, because the worker refuses an empty path.
 */
#include "filters/dvmux/dv_mux_filter.h"

#include <cstring>
#include <new>
#include <string>

#include "com/task_memory.h"
#include "dshow/format_blocks.h"
#include "dshow/results.h"
#include "kernel/errors.h"
#include "kernel/text.h"
#include "kernel/time.h"

namespace {

// Compared with > before a push, so a pin still pushes at 20 entries and the queue then holds 21.
constexpr int kQueueBound = 20;
// The wait is cut into slices so that a change of the filter's state is noticed even when no space
// is signalled.
constexpr DWORD kSpaceWaitMs = 100;
constexpr int kStoppedRetries = 4;
constexpr DWORD kStoppedSleepMs = 300;

bool IsDvSubtype(const GUID& subtype) {
  return subtype == MEDIASUBTYPE_dvsd || subtype == MEDIASUBTYPE_dvhd || subtype == MEDIASUBTYPE_dvsl ||
         subtype == MEDIASUBTYPE_dv25 || subtype == MEDIASUBTYPE_dv50;
}

// Offers one type that carries a major type alone; the subtype and format are judged later by
// CheckMediaType.
HRESULT OfferMajorType(int position, CMediaType* mt, const GUID& major) {
  if (!mt) return E_POINTER;
  if (position != 0) return E_INVALIDARG;
  mt->InitMediaType();
  mt->SetType(&major);
  return S_OK;
}

// Waits while the queue holds more than its bound and the filter runs.
void WaitForSpace(MediaSampleQueue& queue, CAMEvent& space, CBaseFilter* filter) {
  while (queue.Count() > kQueueBound && filter->IsActive() && !filter->IsStopped()) space.Wait(kSpaceWaitMs);
}

}  // namespace

HRESULT DvMuxAudioInputPin::GetMediaType(int position, CMediaType* mt) {
  return OfferMajorType(position, mt, MEDIATYPE_Audio);
}

HRESULT DvMuxAudioInputPin::CheckMediaType(const CMediaType* mt) {
  // 16 bytes reach to the end of wBitsPerSample, which covers the fields tested below.
  if (!mt || *mt->Type() != MEDIATYPE_Audio || !mt->Format() || mt->FormatLength() < 16) return E_INVALIDARG;
  const auto* format = reinterpret_cast<const WAVEFORMATEX*>(mt->Format());
  const WORD tag = format->wFormatTag;
  if (tag != WAVE_FORMAT_PCM && tag != WAVE_FORMAT_IEEE_FLOAT && tag != WAVE_FORMAT_EXTENSIBLE) return E_INVALIDARG;
  // The worker divides by both.
  if (format->nBlockAlign == 0 || format->nSamplesPerSec == 0) return E_INVALIDARG;
  m_mt = *mt;
  return S_OK;
}

HRESULT DvMuxAudioInputPin::SetMediaType(const CMediaType* mt) {
  if (!mt || !mt->Format()) return E_INVALIDARG;
  m_mt = *mt;
  return S_OK;
}

HRESULT DvMuxAudioInputPin::Receive(IMediaSample* sample) {
  DvMuxWorker& worker = m_pOwner->Worker();
  // Audio may arrive before Pause or Run has cleared the stop flag, so delivery is held for up to
  // 4 x 300 ms = 1.2 s before it is refused.
  for (int i = 0; worker.stop && i < kStoppedRetries; ++i) Sleep(kStoppedSleepMs);
  if (worker.stop) return E_FAIL;
  // The base class checks the pin's state first; any result but S_OK, such as S_FALSE during a
  // flush, goes back upstream and the sample is not queued.
  const HRESULT check = CBaseInputPin::Receive(sample);
  if (check != S_OK) return check;
  WaitForSpace(worker.audio, worker.audioSpace, m_pOwner);
  // Stop may have been raised during the wait for space.
  if (worker.stop) return E_FAIL;
  const HRESULT hr = worker.audio.Push(sample);
  // Signalled after the push, so that the woken worker finds the sample.
  worker.dataArrived.Set();
  return hr;
}

HRESULT DvMuxAudioInputPin::EndOfStream() {
  DvMuxWorker& worker = m_pOwner->Worker();
  // The marker goes in before the flag. The worker takes an ended stream with at most one entry as
  // finished, so with the flag first a single waiting sample would be mistaken for the marker.
  worker.audio.Push(nullptr);
  worker.audioEnded = true;
  worker.dataArrived.Set();
  return S_FALSE;
}

// The base class calls this on a connected pin when the filter leaves the stopped state; samples
// and the end marker of the last run must not leak into the next one.
HRESULT DvMuxAudioInputPin::Active() {
  m_pOwner->Worker().audio.Clear();
  m_pOwner->Worker().audioEnded = false;
  return S_OK;
}

HRESULT DvMuxVideoInputPin::GetMediaType(int position, CMediaType* mt) {
  return OfferMajorType(position, mt, MEDIATYPE_Video);
}

HRESULT DvMuxVideoInputPin::CheckMediaType(const CMediaType* mt) {
  if (!mt || *mt->Type() != MEDIATYPE_Video) return E_INVALIDARG;
  // The file declares its video as DV: only DV is taken.
  if (!IsDvSubtype(*mt->Subtype())) return VFW_E_TYPE_NOT_ACCEPTED;
  if (!mt->Format() || mt->FormatLength() < sizeof(VIDEOINFOHEADER)) return VFW_E_TYPE_NOT_ACCEPTED;
  const auto* info = reinterpret_cast<const VIDEOINFOHEADER*>(mt->Format());
  // The worker divides by the frame time to get the stream's rate.
  if (info->AvgTimePerFrame <= 0) return VFW_E_TYPE_NOT_ACCEPTED;
  return S_OK;
}

HRESULT DvMuxVideoInputPin::SetMediaType(const CMediaType* mt) {
  if (!mt || !mt->Format()) return VFW_E_TYPE_NOT_ACCEPTED;
  m_mt = *mt;
  return S_OK;
}

HRESULT DvMuxVideoInputPin::Receive(IMediaSample* sample) {
  DvMuxWorker& worker = m_pOwner->Worker();
  // Fails at once, without the retries of the audio pin.
  if (worker.stop) return E_FAIL;
  const HRESULT check = CBaseInputPin::Receive(sample);
  if (check != S_OK) return check;
  WaitForSpace(worker.video, worker.videoSpace, m_pOwner);
  const HRESULT hr = worker.video.Push(sample);
  worker.dataArrived.Set();
  return hr;
}

HRESULT DvMuxVideoInputPin::EndOfStream() {
  DvMuxWorker& worker = m_pOwner->Worker();
  // Marker before flag, as on the audio pin: VideoDone() counts the marker as the one entry that
  // may remain.
  worker.video.Push(nullptr);
  worker.videoEnded = true;
  worker.dataArrived.Set();
  return S_FALSE;
}

HRESULT DvMuxVideoInputPin::Active() {
  m_pOwner->Worker().video.Clear();
  m_pOwner->Worker().videoEnded = false;
  return S_OK;
}

DvMuxFilter::DvMuxFilter(IUnknown* outer, HRESULT* result)
    : CBaseFilter(nullptr, outer, &lock_, CLSID_DvMux),
      audioPin_(this, result),
      videoPin_(this, result),
      worker_(new (std::nothrow) DvMuxWorker(this)) {
  // A constructor cannot return a failure, so it goes out through result, which is left alone on
  // success.
  if (!worker_ && result) *result = E_OUTOFMEMORY;
}

DvMuxFilter::~DvMuxFilter() {
  if (worker_) {
    // Raised before StopThread, which blocks until the worker has left its run.
    worker_->stop = true;
    worker_->StopThread();
  }
}

CUnknown* DvMuxFilter::CreateInstance(IUnknown* outer, HRESULT* result) {
  auto* filter = new (std::nothrow) DvMuxFilter(outer, result);
  if (!filter && result) *result = E_OUTOFMEMORY;
  return filter;
}

HRESULT DvMuxFilter::NonDelegatingQueryInterface(REFIID riid, void** object) {
  if (!object) return E_POINTER;
  if (riid == IID_IFileSinkFilter) return GetInterface(static_cast<IFileSinkFilter*>(this), object);
  if (riid == IID_IDvMuxOptions) return GetInterface(static_cast<IDvMuxOptions*>(this), object);
  // Seeking requests are passed on through the video pin; the audio input plays no part in them.
  if (SeekingPassThrough::Answers(riid)) return seeking_.Query(GetOwner(), &videoPin_, riid, object);
  return CBaseFilter::NonDelegatingQueryInterface(riid, object);
}

CBasePin* DvMuxFilter::GetPin(int n) {
  // Pin 0 is audio and pin 1 video, the reverse of the file, where video is stream 0 and audio
  // stream 1.
  if (n == 0) return &audioPin_;
  if (n == 1) return &videoPin_;
  return nullptr;
}

HRESULT DvMuxFilter::Pause() {
  // Upstream delivers from the pause on: the last run's stop must not refuse it.
  {
    CAutoLock lock(&lock_);
    // Cleared just when leaving the stopped state; a pause of a running filter does not touch the
    // flag.
    if (m_State == State_Stopped) worker_->stop = false;
  }
  return CBaseFilter::Pause();
}

HRESULT DvMuxFilter::Run(REFERENCE_TIME start) {
  worker_->stop = false;
  // The filter is paused before the worker looks at its state.
  const HRESULT hr = CBaseFilter::Run(start);
  if (FAILED(hr)) return hr;
  // Returns at once if the thread exists, so a run after a pause goes on with the same file.
  const HRESULT started = worker_->Start();
  return FAILED(started) ? started : hr;
}

HRESULT DvMuxFilter::Stop() {
  // The flag has to come first. The worker may hold the filter lock while it waits for data, and
  // CBaseFilter::Stop needs that lock; the flag makes the worker give up its wait.
  worker_->stop = true;
  const HRESULT hr = CBaseFilter::Stop();
  // Called without the filter lock, since the worker takes it for its chunks and could otherwise
  // never finish.
  const HRESULT stopped = worker_->StopThread();
  return FAILED(hr) ? hr : stopped;
}

HRESULT DvMuxFilter::SetFileName(LPCWSTR name, const AM_MEDIA_TYPE*) {
  if (!name) return E_POINTER;
  const std::u16string wide(name);
  // Counts UTF-16 units, while the buffer below counts UTF-8 bytes with the terminator: 259 ASCII
  // characters fit, 100 characters of three bytes each need 301 and fail in the conversion.
  if (wide.size() > kMaxPath) return HRESULT_FROM_WIN32(ERROR_FILENAME_EXCED_RANGE);
  char path[kMaxPath];
  const int n = WideCharToMultiByte(CP_UTF8, 0, name, -1, path, static_cast<int>(kMaxPath), nullptr, nullptr);
  if (n <= 0) return HRESULT_FROM_WIN32(ERROR_INVALID_NAME);
  CAutoLock lock(&lock_);
  worker_->SetPath(path);
  return S_OK;
}

HRESULT DvMuxFilter::GetCurFile(LPWSTR* name, AM_MEDIA_TYPE* mt) {
  // With no file name set, the call succeeds and leaves the name null. Otherwise the caller owns
  // the copy and frees it with CoTaskMemFree.
  if (!name) return E_POINTER;
  *name = nullptr;
  CAutoLock lock(&lock_);
  const std::string& path = worker_->Path();
  if (!path.empty()) {
    // The first conversion just measures; a source length of -1 makes n include the terminator.
    const int n = MultiByteToWideChar(CP_UTF8, 0, path.c_str(), -1, nullptr, 0);
    if (n <= 0) return HRESULT_FROM_WIN32(ERROR_INVALID_NAME);
    auto* copy = static_cast<LPWSTR>(CoTaskMemAlloc(static_cast<size_t>(n) * sizeof(WCHAR)));
    if (!copy) return E_OUTOFMEMORY;
    MultiByteToWideChar(CP_UTF8, 0, path.c_str(), -1, copy, n);
    *name = copy;
  }
  if (mt) {
    std::memset(mt, 0, sizeof(*mt));
    mt->majortype = GUID_NULL;
    mt->subtype = GUID_NULL;
  }
  return S_OK;
}

HRESULT DvMuxFilter::SetOpenDml(BOOL on) {
  // The worker reads this setting at several points of a run, for the headers and again after its
  // chunks, so it must not change while a file is being written.
  worker_->Writer().SetOpenDml(on != FALSE);
  return S_OK;
}
