// CHeapStream: the peak writer. Cuts interleaved samples into blocks of frames-per-peak frames and
// writes each channel's minimum and maximum of every block to a temporary peak file.
#pragma once

#include <cstdint>
#include <vector>

#include "com/com_ptr.h"
#include "engine/core/stream_interfaces.h"
#include "engine/core/unknown_base.h"

class CHeapStream final : public CUnknownBase, public IHeapStream {
 public:
  CHeapStream() = default;
  ~CHeapStream() override;

  DECLARE_IUNKNOWN
  STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** object) override;

  STDMETHODIMP_(void) FlushPeaks() override;
  STDMETHODIMP_(void) Write(const void* data, DWORD bytes) override;
  STDMETHODIMP Init(const WaveFormat* format, DWORD framesPerPeak) override;
  STDMETHODIMP GetFileName(char* buffer, DWORD length) override;
  STDMETHODIMP Close() override;

 private:
  static constexpr size_t kFlushThreshold = 2048;  // bytes of pending values
  static constexpr size_t kFlushPiece = 512;       // values written at once

  void ComputeBlockPeaks(const BYTE* data, DWORD bytes);

  vs::com::ComPtr<IFileStream> peakFile_;
  std::vector<int32_t> pending_;
  std::vector<BYTE> block_;
  DWORD buffered_ = 0;
  DWORD framesPerPeak_ = 1024;
  DWORD blockBytes_ = 0;
  WaveFormat format_;
};
