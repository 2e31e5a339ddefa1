// Push sources: CSource holds the output pins, CSourceStream is an output pin with a worker thread
// that fills samples (FillBuffer) and delivers them until the end or a stop.
#pragma once

#include <vector>

#include "dshow/base_pin.h"
#include "dshow/thread.h"

class CSourceStream;

class VS_PLATFORM_API CSource : public CBaseFilter {
 public:
  CSource(const char* name, IUnknown* outer, CLSID clsid, HRESULT* result);
  CSource(const char* name, IUnknown* outer, CLSID clsid);
  ~CSource() override;

  int GetPinCount() override;
  CBasePin* GetPin(int n) override;
  // Pins add and remove themselves; the filter deletes those left when it goes.
  HRESULT AddPin(CSourceStream* pin);
  HRESULT RemovePin(CSourceStream* pin);
  STDMETHODIMP FindPin(LPCWSTR id, IPin** pin) override;
  int FindPinNumber(IPin* pin);

  CCritSec* pStateLock() { return &m_cStateLock; }

 protected:
  int m_iPins = 0;
  CSourceStream** m_paStreams = nullptr;
  CCritSec m_cStateLock;

 private:
  std::vector<CSourceStream*> streams_;
};

class VS_PLATFORM_API CSourceStream : public CAMThread, public CBaseOutputPin {
 public:
  CSourceStream(const char* name, HRESULT* result, CSource* filter, LPCWSTR pinName);
  ~CSourceStream() override;

  // Starts the worker when the filter leaves Stopped (S_FALSE when it is already active); the
  // worker fills and delivers at once, whatever the filter's next state.
  HRESULT Active() override;
  // Stops and ends the worker.
  HRESULT Inactive() override;

  // The offered types: the one-type form by default.
  HRESULT GetMediaType(int position, CMediaType* mt) override;
  virtual HRESULT GetMediaType(CMediaType* mt);
  // Accepts exactly the type GetMediaType gives.
  HRESULT CheckMediaType(const CMediaType* mt) override;

  enum Command { CMD_INIT, CMD_PAUSE, CMD_RUN, CMD_STOP, CMD_EXIT };
  HRESULT Init() { return static_cast<HRESULT>(CallWorker(CMD_INIT)); }
  HRESULT Exit() { return static_cast<HRESULT>(CallWorker(CMD_EXIT)); }
  HRESULT Run() { return static_cast<HRESULT>(CallWorker(CMD_RUN)); }
  HRESULT Pause() { return static_cast<HRESULT>(CallWorker(CMD_PAUSE)); }
  HRESULT Stop() { return static_cast<HRESULT>(CallWorker(CMD_STOP)); }
  using CBasePin::Run;

 protected:
  // S_OK: deliver the sample; S_FALSE: end of stream; a failure ends the stream with EC_ERRORABORT.
  virtual HRESULT FillBuffer(IMediaSample* sample) = 0;
  virtual HRESULT OnThreadCreate() { return S_OK; }
  virtual HRESULT OnThreadDestroy() { return S_OK; }
  virtual HRESULT OnThreadStartPlay() { return S_OK; }
  // Fills and delivers until a stop request, the end or an error.
  virtual HRESULT DoBufferProcessingLoop();
  DWORD ThreadProc() override;
  Command GetRequest() { return static_cast<Command>(CAMThread::GetRequest()); }
  BOOL CheckRequest(Command* command);

  CSource* m_pFilter;
};
