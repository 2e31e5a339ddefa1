/*
 * Searches one channel of a track for a zero crossing or for its largest absolute value, reading
 * blocks into a buffer the caller owns. Each scan checks its range and buffer, opens a
 * RangeReader, seeks, and passes the blocks to ForEachSample, whose visitor returns false to stop
 * early. A found position is the block's start plus the index within the block. A search that
 * can't read falls back to an edge of the data or to -1.
 */
#include "editor/viewmodel/sample_search.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

#include "com/com_ptr.h"

namespace {

using vs::com::ComPtr;

// The track's range source over [first, last], with its position control.
struct RangeReader {
  ComPtr<ITrackSampleSource> source;
  ComPtr<IPositionControl> position;

  // Must succeed before Seek or Read, since they use the two interfaces without checking them.
  bool Open(ITrack* track, int64_t first, int64_t last) {
    if (!track || track->GetSampleSource(source.ReleaseAndGetAddressOf(), 0) < 0 || !source) return false;
    // The last frame is inclusive here, while the loop range takes an end one past it.
    const int64_t end = last + 1;
    if (source->SetLoopRange(&first, &end) < 0 || source->Rewind() < 0) return false;
    return source->QueryInterface(IID_IPositionControl, position.ReleaseAndGetVoidAddressOf()) >= 0 && position;
  }
  bool Seek(int64_t at) { return position->SetPosition(&at) >= 0; }
  // The frames delivered, -1 on a failure.
  int64_t Read(uint8_t* buffer, DWORD frames, DWORD frameBytes) {
    DWORD got = 0;
    if (source->Read(buffer, frames * frameBytes, &got) < 0) return -1;
    // The division drops an incomplete frame at the end of the bytes read.
    return got / frameBytes;
  }
};

// The channel's samples of one block, as signed values with 0 the zero line.
template <class Visit>
void ForEachSample(const SearchChannel& c, const uint8_t* block, int64_t frames, bool backward, Visit visit) {
  const int bytes = SearchSampleBytes(c.bitsPerSample);
  // Frames are interleaved: with 2 channels of 16 bits the stride is 4 bytes and channel 1 starts
  // at byte 2.
  const size_t stride = static_cast<size_t>(c.channels) * static_cast<size_t>(bytes);
  const uint8_t* first = block + static_cast<size_t>(c.channel) * static_cast<size_t>(bytes);
  auto value = [&](int64_t i) -> double {
    const uint8_t* at = first + static_cast<size_t>(i) * stride;
    if (bytes == 1) return static_cast<double>(static_cast<int>(*at) - 128);
    if (bytes == 2) {
      int16_t v;
      // Copied bytewise because the address inside a byte buffer need not be aligned for the
      // sample type.
      std::memcpy(&v, at, 2);
      return v;
    }
    float v;
    std::memcpy(&v, at, 4);
    return v;
  };
  if (backward) {
    for (int64_t i = frames - 1; i >= 0; --i) {
      if (!visit(i, value(i))) return;
    }
  } else {
    for (int64_t i = 0; i < frames; ++i) {
      if (!visit(i, value(i))) return;
    }
  }
}

// Sorts values into negative, zero and positive and reports a change of class: 0 to 5 and -3 to 0
// count, 4 to 9 doesn't.
bool Changes(double previous, double value) { return (previous < 0) != (value < 0) || (previous == 0) != (value == 0); }

}  // namespace

int SearchSampleBytes(int bitsPerSample) { return bitsPerSample <= 8 ? 1 : bitsPerSample <= 16 ? 2 : 4; }

// Tries the wanted size, then the two smaller ones, moving on when a size is out of range or
// memory runs out. The buffer may therefore be shorter than asked, and the scans need the count
// stored in gotFrames.
std::vector<uint8_t> AllocateSearchBuffer(const SearchChannel& c, int64_t frames, DWORD sampleRate, DWORD* gotFrames) {
  const size_t frameBytes = static_cast<size_t>(std::max(c.channels, 1)) * static_cast<size_t>(SearchSampleBytes(c.bitsPerSample));
  for (int64_t n : {frames, static_cast<int64_t>(sampleRate / 10), int64_t{3}}) {
    // The limit keeps the buffer's byte count within 31 bits.
    if (n <= 0 || n > 0x7FFFFFFF / static_cast<int64_t>(frameBytes)) continue;
    std::vector<uint8_t> buffer;
    try {
      buffer.resize(static_cast<size_t>(n) * frameBytes);
    } catch (const std::bad_alloc&) {
      continue;
    }
    if (gotFrames) *gotFrames = static_cast<DWORD>(n);
    return buffer;
  }
  if (gotFrames) *gotFrames = 0;
  return {};
}

int64_t ScanZeroCrossing(const SearchChannel& c, int direction, int64_t start, std::vector<uint8_t>& buffer,
                         DWORD bufferFrames) {
  const int64_t n0 = c.dataStart, m = c.dataEnd - 1;
  const bool backward = direction < 0;
  if (!backward && start >= m) return m;
  if (backward && start < n0) return n0;
  // Set to the value for nothing found, so every early exit below returns it, failures included.
  int64_t result = backward ? n0 : m;
  const DWORD frameBytes = static_cast<DWORD>(c.channels * SearchSampleBytes(c.bitsPerSample));
  if (bufferFrames == 0 || buffer.size() < static_cast<size_t>(bufferFrames) * frameBytes) return result;
  const int64_t first = backward ? n0 : std::max(start, n0);
  const int64_t last = backward ? std::min(start, m) : m;
  RangeReader reader;
  if (!reader.Open(c.track, first, last)) return result;
  // Starting from 0 makes the first nonzero sample look like a change, and skipped uses that one
  // up. For 5, 7, -2 the 5 is passed over and the result is the position of -2.
  double previous = 0;
  bool skipped = false, found = false;
  if (!backward) {
    if (!reader.Seek(first)) return result;
    for (int64_t at = first; !found;) {
      const int64_t got = reader.Read(buffer.data(), bufferFrames, frameBytes);
      if (got <= 0) break;
      ForEachSample(c, buffer.data(), got, false, [&](int64_t i, double v) {
        if (Changes(previous, v)) {
          if (skipped) {
            result = at + i;
            found = true;
            return false;
          }
          skipped = true;
        }
        previous = v;
        return true;
      });
      at += got;
      // A block shorter than asked is taken as the end of the range.
      if (got < bufferFrames) break;
    }
    return result;
  }
  // Backward: each block ends where the one after it began, never before the data start.
  for (int64_t end = last + 1; !found && end > first;) {
    // With data from 0, a last sample of 99 and a 40-frame buffer, the blocks are 60 to 99, 20 to
    // 59 and 0 to 19. previous carries over, so a change on a block border is found.
    const int64_t begin = std::max(first, end - static_cast<int64_t>(bufferFrames));
    const DWORD want = static_cast<DWORD>(end - begin);
    if (!reader.Seek(begin)) break;
    const int64_t got = reader.Read(buffer.data(), want, frameBytes);
    if (got <= 0) break;
    ForEachSample(c, buffer.data(), got, true, [&](int64_t i, double v) {
      if (Changes(previous, v)) {
        if (skipped) {
          // Walking backward, the change shows at the earlier sample, so 1 is added to give the
          // later one: begin 100 and i 7 give 108.
          result = begin + i + 1;
          found = true;
          return false;
        }
        skipped = true;
      }
      previous = v;
      return true;
    });
    // Going on after a short read would leave unread frames between two blocks.
    if (got < want) break;
    end = begin;
  }
  return result;
}

int64_t ScanMaximum(const SearchChannel& c, int64_t start, int64_t end, std::vector<uint8_t>& buffer,
                    DWORD bufferFrames, SearchProgress* progress, const std::string& caption) {
  if (end < c.dataStart || start > c.dataEnd - 1 || end <= start) return -1;
  const DWORD frameBytes = static_cast<DWORD>(c.channels * SearchSampleBytes(c.bitsPerSample));
  if (bufferFrames == 0 || buffer.size() < static_cast<size_t>(bufferFrames) * frameBytes) return -1;
  RangeReader reader;
  if (!reader.Open(c.track, start, end - 1) || !reader.Seek(start)) return -1;
  // Opened only once the reader is ready; from here on every way out closes it.
  if (progress) progress->Open(caption);
  double largest = 0;
  // A silent range leaves the position at its start.
  int64_t p = start;
  for (int64_t at = start;;) {
    const int64_t got = reader.Read(buffer.data(), bufferFrames, frameBytes);
    // A failed read ends the scan but keeps the largest value found so far.
    if (got < 0) break;
    ForEachSample(c, buffer.data(), got, false, [&](int64_t i, double v) {
      // The strict comparison keeps the first of several equal peaks.
      if (std::fabs(v) > largest) {
        largest = std::fabs(v);
        p = at + i;
      }
      return true;
    });
    at += got;
    if (got < bufferFrames) break;
    const int percent = end > 0 ? static_cast<int>(std::trunc(static_cast<double>(at) / static_cast<double>(end) * 100 + 0.5)) : 100;
    if (progress && progress->Update(percent)) {
      progress->Close(true);
      return -1;
    }
  }
  if (progress) {
    progress->Update(100);
    progress->Close(false);
  }
  return p;
}

// A negative u means no crossing behind x and a w beyond v none ahead; with neither, x stays. For
// x 100, u 90 and w 105 the result is 105, and equal distances go to u.
int64_t NearerCrossing(int64_t x, int64_t u, int64_t w, int64_t v) {
  if (u < 0) return w > v ? x : w;
  if (w > v) return u;
  return w - x < x - u ? w : u;
}
