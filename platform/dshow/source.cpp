/*
 * Runs push sources: the filter keeps a list of output pins, and each pin has a worker thread that
 * turns FillBuffer results into delivered samples. Activating a connected pin creates the thread,
 * waits for its initialization and then sends a pause command that starts the fill loop. Commands
 * are synchronous, so the sender blocks until the worker replies. Deactivation goes in the
 * opposite order: buffers first, then the loop, then the thread. Pins share the filter's state
 * lock, which also guards the pin list.
 */
#include "dshow/source.h"

#include <algorithm>

#include "kernel/time.h"

// Only the address of m_cStateLock is passed on, since the base class is constructed before that
// member.
CSource::CSource(const char* name, IUnknown* outer, CLSID clsid, HRESULT* result)
    : CBaseFilter(name, outer, &m_cStateLock, clsid, result) {}

CSource::CSource(const char* name, IUnknown* outer, CLSID clsid) : CBaseFilter(name, outer, &m_cStateLock, clsid) {}

CSource::~CSource() {
  // Each pin's destructor removes it from the list.
  while (!streams_.empty()) delete streams_.back();
}

int CSource::GetPinCount() {
  CAutoLock lock(&m_cStateLock);
  return m_iPins;
}

// The pointer is borrowed: no reference is added.
CBasePin* CSource::GetPin(int n) {
  CAutoLock lock(&m_cStateLock);
  if (n < 0 || n >= m_iPins) return nullptr;
  return m_paStreams[n];
}

// The array pointer and count mirror the vector and must be refreshed after each change, because
// push_back may move its storage. The new pin version tells existing enumerators that they are out
// of date.
HRESULT CSource::AddPin(CSourceStream* pin) {
  if (!pin) return E_POINTER;
  CAutoLock lock(&m_cStateLock);
  streams_.push_back(pin);
  m_paStreams = streams_.data();
  m_iPins = static_cast<int>(streams_.size());
  IncrementPinVersion();
  return S_OK;
}

HRESULT CSource::RemovePin(CSourceStream* pin) {
  CAutoLock lock(&m_cStateLock);
  auto it = std::find(streams_.begin(), streams_.end(), pin);
  if (it == streams_.end()) return S_FALSE;
  streams_.erase(it);
  m_paStreams = streams_.empty() ? nullptr : streams_.data();
  m_iPins = static_cast<int>(streams_.size());
  IncrementPinVersion();
  return S_OK;
}

HRESULT CSource::FindPin(LPCWSTR id, IPin** pin) { return CBaseFilter::FindPin(id, pin); }

// Both sides are compared as IPin pointers, as the interface's address can differ from the pin
// object's. An unknown pin gives -1.
int CSource::FindPinNumber(IPin* pin) {
  CAutoLock lock(&m_cStateLock);
  for (int i = 0; i < m_iPins; ++i) {
    if (static_cast<IPin*>(m_paStreams[i]) == pin) return i;
  }
  return -1;
}

// The pin registers itself, and from then on the filter's destructor deletes it if nobody has done
// so before.
CSourceStream::CSourceStream(const char* name, HRESULT* result, CSource* filter, LPCWSTR pinName)
    : CAMThread(result), CBaseOutputPin(name, filter, filter->pStateLock(), result, pinName), m_pFilter(filter) {
  const HRESULT hr = filter->AddPin(this);
  if (FAILED(hr) && result) *result = hr;
}

CSourceStream::~CSourceStream() { m_pFilter->RemovePin(this); }

// An unconnected pin succeeds without a thread, so a filter can run with some outputs unused.
// Buffers are committed before the worker exists, so its first GetDeliveryBuffer finds them ready.
HRESULT CSourceStream::Active() {
  CAutoLock lock(m_pFilter->pStateLock());
  if (m_pFilter->IsActive()) return S_FALSE;
  if (!IsConnected()) return S_OK;
  HRESULT hr = CBaseOutputPin::Active();
  if (FAILED(hr)) return hr;
  if (ThreadExists()) return E_FAIL;
  if (!Create()) return E_FAIL;
  // Returns once ThreadProc has run OnThreadCreate, so a failure there comes back as this call's
  // result.
  hr = Init();
  if (FAILED(hr)) return hr;
  return Pause();
}

// The state lock is held while the worker is asked to stop, so code on the worker, such as
// FillBuffer, must not wait for that lock.
HRESULT CSourceStream::Inactive() {
  CAutoLock lock(m_pFilter->pStateLock());
  if (!IsConnected()) return S_OK;
  // Decommitting first frees a worker that waits for a buffer.
  HRESULT hr = CBaseOutputPin::Inactive();
  if (FAILED(hr)) return hr;
  if (ThreadExists()) {
    // Stop has to come before Exit: the fill loop refuses CMD_EXIT, and only ThreadProc's outer
    // loop accepts it.
    hr = Stop();
    if (FAILED(hr)) return hr;
    hr = Exit();
    if (FAILED(hr)) return hr;
    Close();
  }
  return S_OK;
}

HRESULT CSourceStream::GetMediaType(int position, CMediaType* mt) {
  if (!mt) return E_POINTER;
  if (position < 0) return E_INVALIDARG;
  if (position > 0) return VFW_S_NO_MORE_ITEMS;
  return GetMediaType(mt);
}

// A derived class overrides this or the indexed form. CheckMediaType compares with this one, so a
// pin offering several types needs its own check too.
HRESULT CSourceStream::GetMediaType(CMediaType*) { return E_UNEXPECTED; }

HRESULT CSourceStream::CheckMediaType(const CMediaType* mt) {
  if (!mt) return E_POINTER;
  CMediaType offered;
  if (FAILED(GetMediaType(&offered))) return E_FAIL;
  return offered == *mt ? S_OK : E_FAIL;
}

BOOL CSourceStream::CheckRequest(Command* command) {
  DWORD request = 0;
  const BOOL pending = CAMThread::CheckRequest(&request);
  if (pending && command) *command = static_cast<Command>(request);
  return pending;
}

DWORD CSourceStream::ThreadProc() {
  Command command;
  do {
    command = GetRequest();
    if (command != CMD_INIT) Reply(static_cast<DWORD>(E_UNEXPECTED));
  } while (command != CMD_INIT);

  HRESULT hr = OnThreadCreate();
  if (FAILED(hr)) {
    // Cleanup also runs after a failed OnThreadCreate, so OnThreadDestroy has to cope with a
    // partial setup.
    OnThreadDestroy();
    Reply(static_cast<DWORD>(hr));
    return 1;
  }
  Reply(S_OK);

  for (;;) {
    command = GetRequest();
    if (command == CMD_EXIT) {
      Reply(S_OK);
      break;
    }
    if (command == CMD_RUN || command == CMD_PAUSE) {
      // Replies before the loop starts; otherwise the sender would block for the length of the
      // stream.
      Reply(S_OK);
      DoBufferProcessingLoop();
    } else if (command == CMD_STOP) {
      Reply(S_OK);
    } else {
      Reply(static_cast<DWORD>(E_NOTIMPL));
    }
  }
  OnThreadDestroy();
  return 0;
}

// Requests are polled between samples, so a stop takes effect after the current fill and delivery.
HRESULT CSourceStream::DoBufferProcessingLoop() {
  OnThreadStartPlay();
  Command command;
  do {
    while (!CheckRequest(&command)) {
      IMediaSample* sample = nullptr;
      HRESULT hr = GetDeliveryBuffer(&sample, nullptr, nullptr, 0);
      if (FAILED(hr)) {
        // Decommitted: a stop request is on its way.
        Sleep(1);
        continue;
      }
      hr = FillBuffer(sample);
      if (hr == S_OK) {
        hr = Deliver(sample);
        sample->Release();
        // Downstream refuses (stopping, flushing or failed): wait for the next request.
        if (hr != S_OK) return S_OK;
      } else if (hr == S_FALSE) {
        // The sample that came with the end of stream is released undelivered.
        sample->Release();
        DeliverEndOfStream();
        return S_OK;
      } else {
        sample->Release();
        // The error first, so that it is what ends the run for the application.
        m_pFilter->NotifyEvent(EC_ERRORABORT, hr, 0);
        DeliverEndOfStream();
        return hr;
      }
    }
    // The worker is already streaming, so run and pause are just acknowledged. A stop is left
    // unanswered here; ThreadProc picks it up and replies.
    if (command == CMD_RUN || command == CMD_PAUSE) {
      Reply(S_OK);
    } else if (command != CMD_STOP) {
      Reply(static_cast<DWORD>(E_UNEXPECTED));
    }
  } while (command != CMD_STOP);
  return S_FALSE;
}
