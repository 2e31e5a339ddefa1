/*
 * Turns the min/max records of a peak file into ever coarser levels and folds ranges of blocks
 * from them. FromFile reads the whole file into 32-bit values and hands them to the constructor,
 * which builds the levels once; Fold then only reads them. The on/off switch and the entry counter
 * are process-wide relaxed atomics that order no other data. Fold touches neither and returns its
 * count instead.
 */
#include "engine/core/peak_summary.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <limits>

#include "kernel/byte_reader.h"

namespace {

std::atomic<bool> gSummariesOn{true};
std::atomic<uint64_t> gEntries{0};

}  // namespace

void EnablePeakSummaries(bool on) { gSummariesOn.store(on, std::memory_order_relaxed); }
bool PeakSummariesEnabled() { return gSummariesOn.load(std::memory_order_relaxed); }
uint64_t PeakEntriesRead() { return gEntries.load(std::memory_order_relaxed); }
void CountPeakEntries(uint64_t entries) { gEntries.fetch_add(entries, std::memory_order_relaxed); }

PeakSummary::PeakSummary(std::vector<int32_t> records, DWORD channels, int64_t bytes)
    : channels_(channels), bytes_(bytes) {
  const size_t width = 2 * static_cast<size_t>(channels);
  // Values that don't fill a whole block are cut off, so the index arithmetic below can rely on
  // full records.
  blocks_ = width ? static_cast<int64_t>(records.size() / width) : 0;
  records.resize(static_cast<size_t>(blocks_) * width);
  levels_.push_back(std::move(records));
  // Up to 16 entries make one of the next level until a single one is left: 300 blocks give levels
  // of 300, 19, 2 and 1. `below` refers into levels_, so the push_back must come after its last
  // use.
  while (width && levels_.back().size() > width) {
    const std::vector<int32_t>& below = levels_.back();
    const size_t count = below.size() / width;
    std::vector<int32_t> level;
    level.reserve((count + kFanOut - 1) / kFanOut * width);
    for (size_t first = 0; first < count; first += kFanOut) {
      const size_t last = std::min(count, first + kFanOut);
      for (size_t k = 0; k < channels; ++k) {
        int32_t lo = std::numeric_limits<int32_t>::max(), hi = std::numeric_limits<int32_t>::min();
        for (size_t i = first; i < last; ++i) {
          lo = std::min(lo, below[i * width + 2 * k]);
          hi = std::max(hi, below[i * width + 2 * k + 1]);
        }
        level.push_back(lo);
        level.push_back(hi);
      }
    }
    levels_.push_back(std::move(level));
  }
}

std::shared_ptr<const PeakSummary> PeakSummary::FromFile(const std::string& path, DWORD channels) {
  if (channels == 0) return nullptr;
  FILE* in = std::fopen(path.c_str(), "rb");
  if (!in) return nullptr;
  std::vector<BYTE> bytes;
  BYTE chunk[1 << 16];
  size_t got = 0;
  while ((got = std::fread(chunk, 1, sizeof(chunk), in)) > 0) bytes.insert(bytes.end(), chunk, chunk + got);
  const bool failed = std::ferror(in) != 0;
  std::fclose(in);
  if (failed) return nullptr;
  // A partial last record reads as its bytes followed by zeros, as a padded read gives it.
  const size_t unit = 8 * static_cast<size_t>(channels);
  const size_t length = bytes.size();
  // With 2 channels a record is 16 bytes: 20 bytes grow to 32 and give 2 blocks, while Bytes()
  // still reports 20.
  bytes.resize((length + unit - 1) / unit * unit, 0);
  std::vector<int32_t> records(bytes.size() / 4);
  const vs::kernel::ByteReader fields(bytes);
  for (size_t i = 0; i < records.size(); ++i) records[i] = fields.I32At(4 * i);
  return std::make_shared<const PeakSummary>(std::move(records), channels, static_cast<int64_t>(length));
}

int64_t PeakSummary::Fold(int64_t first, int64_t count, LONG* lo, LONG* hi) const {
  first = std::max<int64_t>(first, 0);
  // Compared by subtraction, so a huge `count` can't overflow first + count.
  const int64_t end = count > blocks_ - first ? blocks_ : first + count;
  const size_t width = 2 * static_cast<size_t>(channels_);
  const int top = static_cast<int>(levels_.size()) - 1;
  int64_t folded = 0;
  int level = 0;
  int64_t span = 1;
  while (first < end) {
    // Climb while the next level's entry starts here and fits; descend while this one does not fit.
    while (level < top && first % (span * kFanOut) == 0 && end - first >= span * kFanOut) {
      ++level;
      span *= kFanOut;
    }
    // Blocks 14 to 53 fold as 14 and 15 singly, 16-31 and 32-47 from level 1, then 48 to 53
    // singly: 10 entries for 40 blocks.
    while (level > 0 && end - first < span) {
      --level;
      span /= kFanOut;
    }
    const int32_t* entry = &levels_[static_cast<size_t>(level)][static_cast<size_t>(first / span) * width];
    for (size_t k = 0; k < channels_; ++k) {
      lo[k] = std::min<LONG>(lo[k], entry[2 * k]);
      hi[k] = std::max<LONG>(hi[k], entry[2 * k + 1]);
    }
    first += span;
    ++folded;
  }
  return folded;
}
