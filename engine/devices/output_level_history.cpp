/*
 * Keeps the peak levels of written audio in a ring of short blocks, each marked with the frame
 * position where it starts, and finds the peaks that belong to a play position. Init sizes the
 * ring and has to come first, since Feed and GetPeaks do nothing while it is empty. Feed cuts what
 * it is given into blocks at the write index, and GetPeaks moves its own read index towards the
 * asked position, so reading and writing advance independently. All peaks are on the 16-bit scale,
 * whatever the stored format.
 */
#include "engine/devices/output_level_history.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "common/dsp/sample_engine.h"

LONG OutputLevelHistory::Init(LONG rate, LONG bits, LONG channels, LONG bufferFrames, LONG entriesPerSecond) {
  rate_ = rate > 0 ? rate : 1;
  bits_ = bits;
  channels_ = std::clamp<LONG>(channels, 1, 6);
  bufferFrames_ = bufferFrames;
  entriesPerSecond_ = entriesPerSecond > 0 ? entriesPerSecond : 30;
  // At 44100 Hz, 22050 buffer frames and 30 entries per second this gives 0.5 * 30 * 1.5 = 22.5,
  // cut to 22 entries.
  const double size = static_cast<double>(bufferFrames) / rate_ * entriesPerSecond_ * 1.5;
  // At least two entries, so that a read and a write entry can always differ.
  entries_.assign(static_cast<size_t>(std::max<double>(2.0, std::trunc(size))), LevelEntry{});
  Clear();
  return 1;
}

void OutputLevelHistory::Reset() {
  const size_t size = entries_.size();
  entries_.assign(size, LevelEntry{});
  totalFrames_ = 0;
  readIndex_ = writeIndex_ = 0;
  carry_ = framesLeft_ = 0;
}

void OutputLevelHistory::Clear() {
  totalFrames_ = 0;
  readIndex_ = writeIndex_ = 0;
  carry_ = framesLeft_ = 0;
  for (LevelEntry& entry : entries_) {
    entry.start = 0;
    std::memset(entry.peaks, 0, sizeof(entry.peaks));
  }
}

void OutputLevelHistory::Advance(LONG* index) const {
  if (++*index >= static_cast<LONG>(entries_.size())) *index = 0;
}

void OutputLevelHistory::Peaks(const BYTE* data, LONG frames, LONG* peaks) const {
  for (int c = 0; c < 6; ++c) peaks[c] = 0;
  if (frames <= 0 || !data) return;
  const LONG n = channels_;
  switch (bits_) {
    case 8:
      for (LONG f = 0; f < frames; ++f) {
        // 8-bit samples are unsigned with silence at 128; a byte of 0 gives the largest peak,
        // 32768.
        for (LONG c = 0; c < n; ++c) peaks[c] = std::max<LONG>(peaks[c], std::abs((data[f * n + c] - 128) * 256));
      }
      break;
    case 16:
      for (LONG f = 0; f < frames; ++f) {
        for (LONG c = 0; c < n; ++c) {
          int16_t v;
          std::memcpy(&v, data + (f * n + c) * 2, 2);
          peaks[c] = std::max<LONG>(peaks[c], std::abs(static_cast<LONG>(v)));
        }
      }
      break;
    case 20:
    case 24:
      for (LONG f = 0; f < frames; ++f) {
        for (LONG c = 0; c < n; ++c) {
          const BYTE* s = data + (f * n + c) * 3;
          // Skipping the lowest byte leaves the upper 16 bits, so no scaling is needed.
          const int16_t v = sample_forms::Read16(s + 1);
          peaks[c] = std::max<LONG>(peaks[c], std::abs(static_cast<LONG>(v)));
        }
      }
      break;
    default: {
      float largest[6] = {};
      for (LONG f = 0; f < frames; ++f) {
        for (LONG c = 0; c < n; ++c) {
          float v;
          std::memcpy(&v, data + (f * n + c) * 4, 4);
          largest[c] = std::max(largest[c], std::fabs(v));
        }
      }
      for (LONG c = 0; c < n; ++c) peaks[c] = static_cast<LONG>(largest[c] * 32767.0f);
      break;
    }
  }
  // Unused channels repeat the first one, so a mono stream moves the other meters too.
  for (LONG c = n; c < 6; ++c) peaks[c] = peaks[0];
}

LONG OutputLevelHistory::Feed(const void* data, LONG frames) {
  if (entries_.empty()) return 1;
  const auto* bytes = static_cast<const BYTE*>(data);
  const LONG bytesPerSample = bits_ == 8 ? 1 : bits_ == 16 ? 2 : (bits_ == 20 || bits_ == 24) ? 3 : 4;
  const LONG frameBytes = bytesPerSample * channels_;
  while (frames > 0) {
    const bool started = framesLeft_ != 0;
    LONG length = framesLeft_;
    if (!started) {
      // The carried remainder keeps the blocks from drifting: 8000 Hz at 30 entries gives 266, 267
      // and 267 frames, exactly 800 for three blocks.
      length = (rate_ + carry_) / entriesPerSecond_;
      carry_ = (rate_ + carry_) % entriesPerSecond_;
      if (length <= 0) length = 1;
    }
    const LONG chunk = std::min(length, frames);
    framesLeft_ = length - chunk;
    LONG peaks[6];
    Peaks(bytes, chunk, peaks);
    LevelEntry& entry = entries_[static_cast<size_t>(writeIndex_)];
    // The previous call ended inside this block, so its entry grows and keeps its start position.
    if (started) {
      entry.frames += chunk;
      for (int c = 0; c < 6; ++c) entry.peaks[c] = std::max(entry.peaks[c], peaks[c]);
    } else {
      entry.start = totalFrames_;
      entry.frames = chunk;
      std::memcpy(entry.peaks, peaks, sizeof(peaks));
    }
    if (framesLeft_ == 0) Advance(&writeIndex_);
    totalFrames_ += chunk;
    if (bytes) bytes += static_cast<size_t>(chunk) * frameBytes;
    frames -= chunk;
  }
  return 1;
}

LONG OutputLevelHistory::GetPeaks(int64_t position, LONG* peaks) {
  for (int c = 0; c < 6; ++c) peaks[c] = 0;
  if (entries_.empty()) return 1;
  // This block is not playing yet: the zeros stand and the read index stays for a later call.
  if (entries_[static_cast<size_t>(readIndex_)].start >= position) return 1;
  for (;;) {
    const LevelEntry& entry = entries_[static_cast<size_t>(readIndex_)];
    for (LONG c = 0; c < channels_; ++c) peaks[c] = std::max(peaks[c], entry.peaks[c]);
    // The block holding the position is counted but not passed, so the next call reads it again.
    if (entry.start + entry.frames > position) break;
    Advance(&readIndex_);
    if (readIndex_ == writeIndex_ || entries_[static_cast<size_t>(readIndex_)].start >= position) break;
  }
  for (LONG c = channels_; c < 6; ++c) peaks[c] = peaks[0];
  return 1;
}
