// Summary levels of a peak file's block records: level l holds one min/max pair per channel for
// every 16^l blocks, so a column of any width folds a few dozen entries per channel instead of
// every block it covers. Level 0 is the block records themselves.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "com/unknown.h"
#include "kernel/types.h"

class PeakSummary {
 public:
  static constexpr int64_t kFanOut = 16;

  // `records` holds `channels` (min, max) pairs per block; a last partial block is zero-padded.
  PeakSummary(std::vector<int32_t> records, DWORD channels, int64_t bytes);
  // The levels of the peak file at `path`; null when it can't be read.
  static std::shared_ptr<const PeakSummary> FromFile(const std::string& path, DWORD channels);

  DWORD Channels() const { return channels_; }
  int64_t Blocks() const { return blocks_; }
  // The file's length in bytes when the levels were built.
  int64_t Bytes() const { return bytes_; }
  // Folds blocks [first, first + count) ∩ [0, Blocks()) into lo and hi (one per channel) from
  // the coarsest levels that fit; returns the number of entries folded (per channel).
  int64_t Fold(int64_t first, int64_t count, LONG* lo, LONG* hi) const;

 private:
  DWORD channels_;
  int64_t blocks_;
  int64_t bytes_;
  std::vector<std::vector<int32_t>> levels_;
};

// A stream instance's summary of its peak file, rebuilt when the file changed since.
inline constexpr IID IID_IPeakSummarySource = {0x5C1E7A42, 0x93B0, 0x4D6F, {0xA1, 0x28, 0x6E, 0x0D, 0x44, 0x9B, 0x3F, 0x71}};
struct IPeakSummarySource : IUnknown {
  virtual HRESULT GetPeakSummary(std::shared_ptr<const PeakSummary>* out) = 0;
};
VS_INTERFACE_IID(IPeakSummarySource, IID_IPeakSummarySource);

// Off: the coarse peak readers scan every block record, as before the levels existed. For tests
// and benchmarks that compare the two.
void EnablePeakSummaries(bool on);
bool PeakSummariesEnabled();
// Block entries (per channel) the coarse peak readers looked at, summed over the process.
uint64_t PeakEntriesRead();
void CountPeakEntries(uint64_t entries);
