// Decodes a stream of MPEG audio frames a range of frames at a time on several threads and hands
// the sound on in order, sample for sample as one decoder going through the whole stream gives it.
// A range after the first starts some frames early on a decoder of its own and drops their sound:
// a Layer III frame's data reaches back at most 511 bytes and the filter banks remember under two
// frames, so from the range's first frame on the decoder is where the one decoder would be. For
// MPEG-1 stereo streams only: in single-channel and MPEG-2 streams mpg123 rounds a few samples a
// second differently after such a start.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "kernel/types.h"

class ParallelFrameDecoder {
 public:
  // Reads up to `length` bytes of the stream at `offset` into `bytes`: fewer at its end.
  using ByteSource = std::function<void(uint64_t offset, size_t length, std::vector<BYTE>* bytes)>;

  struct Stream {
    // Where each frame starts, then where the last one ends.
    std::vector<uint64_t> frames;
    // The stream's size: the last range decodes to it, as the one decoder does whatever follows
    // the last whole frame.
    uint64_t end = 0;
    DWORD frameBytes = 0;  // the decoded bytes of one frame
    bool firstIsTag = false;  // the first frame holds a Xing or "Info" header and no sound
  };

  enum class Result {
    kMore,
    kEnd,
    // A range did not decode as the one decoder would (a damaged stream): the caller decodes from
    // the start itself and drops the first Delivered() bytes.
    kSequential,
  };

  ParallelFrameDecoder(Stream stream, ByteSource source, size_t rangeFrames, unsigned workers);
  ~ParallelFrameDecoder();
  ParallelFrameDecoder(const ParallelFrameDecoder&) = delete;
  ParallelFrameDecoder& operator=(const ParallelFrameDecoder&) = delete;

  // Up to `length` bytes of sound; fewer only at the end or with kSequential.
  Result Read(BYTE* destination, DWORD length, DWORD* produced);
  uint64_t Delivered() const { return delivered_; }

 private:
  struct Job;

  size_t Ranges() const;
  // Reads the input of the next range and queues it, while fewer than the most are under way.
  void Submit();
  void Work();
  void Stop();

  Stream stream_;
  ByteSource source_;
  size_t rangeFrames_;
  size_t submitted_ = 0;
  uint64_t delivered_ = 0;
  std::unique_ptr<Job> current_;
  size_t currentPos_ = 0;

  std::mutex lock_;
  std::condition_variable work_;
  std::condition_variable finished_;
  std::deque<std::unique_ptr<Job>> jobs_;  // submitted and not yet delivered, in stream order
  std::deque<Job*> queue_;  // waiting for a worker
  bool stopping_ = false;
  std::vector<std::thread> workers_;
};
