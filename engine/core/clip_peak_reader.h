// Clip peak readers: minimum and maximum per channel per block of frames, from the sample data for
// blocks below 1024 frames (fine) and from the instances' peak files for larger ones (coarse).
#pragma once

#include <vector>

#include "com/com_ptr.h"
#include "engine/core/clip_interfaces.h"
#include "engine/core/clip_reader.h"
#include "engine/core/unknown_base.h"

class CClipPeakReader final : public CUnknownBase, public IPeakReader {
 public:
  static HRESULT Create(IClip* clip, DWORD blockSize, LONG fastScan, IPeakReader** out);

  DECLARE_IUNKNOWN
  STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** object) override;
  STDMETHODIMP Seek(int64_t position) override;
  STDMETHODIMP ReadPeaks(LONG* destination, DWORD pairs, LONG* written) override;
  STDMETHODIMP Close() override;

 private:
  CClipPeakReader() = default;
  bool Coarse() const { return blockSize_ >= 1024; }
  HRESULT ReadFine(LONG* destination, DWORD pairs, LONG* written);
  // The first `t` pairs of `u` frames read, blockSize_ frames a column.
  void FoldFine(const BYTE* bytes, uint64_t u, uint64_t t, LONG* destination) const;
  // Folds each column from the peak files' summary levels.
  HRESULT ReadCoarse(LONG* destination, DWORD pairs, LONG* written);
  // Reads and scans every block record a column covers: `wanted` records, channels above 0.
  HRESULT ScanCoarse(LONG* destination, DWORD pairs, uint64_t wanted, LONG* written);

  static constexpr uint64_t kFinePieceBytes = 256 * 1024;

  vs::com::ComPtr<IClip> clip_;
  ClipFormat format_;
  SegmentCursor cursor_;
  int64_t position_ = 0;
  LONG fastScan_ = 0;
  DWORD blockSize_ = 0;
  std::vector<BYTE> scratch_;
};
