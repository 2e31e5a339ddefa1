// CDataStream: writes a piece of audio into a temporary data file and the same samples through a
// peak writer, so one pass leaves the data file and its peak file.
#pragma once

#include "com/com_ptr.h"
#include "engine/core/stream_interfaces.h"
#include "engine/core/unknown_base.h"

class CDataStream final : public CUnknownBase, public IDataStream {
 public:
  CDataStream() = default;
  ~CDataStream() override;

  DECLARE_IUNKNOWN
  STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** object) override;

  STDMETHODIMP Create(const WaveFormat* format, DWORD framesPerPeak) override;
  STDMETHODIMP Write(const void* data, DWORD bytes, DWORD* written) override;
  STDMETHODIMP Close() override;
  STDMETHODIMP GetFileName(char* buffer, DWORD length) override;
  STDMETHODIMP GetPeakFileName(char* buffer, DWORD length) override;
  STDMETHODIMP GetSize(uint64_t* size) override;

 private:
  vs::com::ComPtr<IFileStream> dataFile_;
  vs::com::ComPtr<IHeapStream> peaks_;
};
