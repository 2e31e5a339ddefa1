#include "media/queued_converter.h"

#include <cstring>

namespace vs::media {

MMRESULT QueuedConverter::Convert(const BYTE* source, DWORD sourceLength, BYTE* destination, DWORD destinationLength,
                                  DWORD flags, DWORD* used, DWORD* produced) {
  *used = 0;
  *produced = 0;
  // A stream that ended starts anew with the start flag or with data that does not end it again.
  const bool end = (flags & ACM_STREAMCONVERTF_END) != 0;
  if ((flags & ACM_STREAMCONVERTF_START) || (ended_ && !end && sourceLength > 0)) {
    queue_.clear();
    queued_ = 0;
    ended_ = false;
    if (!Restart()) return MMSYSERR_ERROR;
  }
  auto drain = [&] {
    const size_t n = std::min<size_t>(queue_.size() - queued_, destinationLength - *produced);
    // An empty queue may have no storage at all, and memcpy wants valid pointers even for 0 bytes.
    if (n > 0) std::memcpy(destination + *produced, queue_.data() + queued_, n);
    *produced += static_cast<DWORD>(n);
    queued_ += n;
    if (queued_ == queue_.size()) {
      queue_.clear();
      queued_ = 0;
    }
  };
  drain();
  if (ended_) return MMSYSERR_NOERROR;
  while (queue_.empty() && *used < sourceLength && *produced < destinationLength) {
    const DWORD take = Take(sourceLength - *used, flags);
    if (take == 0) break;
    if (!Code(source + *used, take, &queue_)) return MMSYSERR_ERROR;
    *used += take;
    drain();
  }
  if (end && *used == sourceLength && queue_.empty()) {
    if (!Finish(&queue_)) return MMSYSERR_ERROR;
    ended_ = true;
    drain();
  }
  return MMSYSERR_NOERROR;
}

}  // namespace vs::media
