// A converter for stream codecs whose output does not follow the input block by block: what the codec
// gives is queued and handed out as the destination allows; input is taken only while the queue is empty.
#pragma once

#include <deque>

#include "media/driver.h"

namespace vs::media {

class QueuedConverter : public Converter {
 public:
  MMRESULT Convert(const BYTE* source, DWORD sourceLength, BYTE* destination, DWORD destinationLength, DWORD flags,
                   DWORD* used, DWORD* produced) final;

 protected:
  // Input bytes to take at once from `available` (0: wait for more, as a partial frame does).
  virtual DWORD Take(DWORD available, DWORD flags) const = 0;
  // Codes `length` bytes into `out`; false when the codec fails.
  virtual bool Code(const BYTE* input, DWORD length, std::vector<BYTE>* out) = 0;
  // The end of the stream: what the codec still holds.
  virtual bool Finish(std::vector<BYTE>* out) = 0;
  virtual bool Restart() = 0;

 private:
  std::vector<BYTE> queue_;
  size_t queued_ = 0;  // bytes of the queue already handed out
  bool ended_ = false;
};

}  // namespace vs::media
