// Writes blocks on a thread of its own, in the order they were handed over, so that the caller reads
// and decodes the next block while the last one goes to the disk. The caller lends each block: its
// bytes stay as they are until the writer has taken it (WaitUntilPending tells when).
#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

#include "kernel/errors.h"
#include "kernel/types.h"

namespace fileio {

class BlockWriter {
 public:
  // `write` runs on the writer's thread, one block at a time; it may raise CVsSSException.
  using Write = std::function<HRESULT(const BYTE* data, DWORD length)>;

  explicit BlockWriter(Write write);
  BlockWriter(const BlockWriter&) = delete;
  BlockWriter& operator=(const BlockWriter&) = delete;
  ~BlockWriter();

  // Hands a block over: the first failure of a block written before, which leaves this one unwritten.
  HRESULT Hand(const BYTE* data, DWORD length);
  // Waits until no more than `count` of the blocks handed over are unwritten.
  void WaitUntilPending(size_t count);
  // Waits for every block and ends the thread: the first failure.
  HRESULT Finish();

 private:
  struct Block {
    const BYTE* data;
    DWORD length;
  };
  void Run();

  Write write_;
  std::mutex lock_;
  std::condition_variable changed_;
  std::deque<Block> queue_;  // the block being written stays at the front until it is done
  bool ending_ = false;
  HRESULT failure_ = S_OK;
  std::thread thread_;
};

}  // namespace fileio
