// MuxWriterThread: the MPEG muxer's own thread. The input pins post a write request after each
// sample they queue; it asks the multiplexer for the packets that are ready and hands them to the
// output pin. A flush writes what is ready, signals its caller and leaves the writer idle.
#pragma once

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

#include "kernel/errors.h"
#include "kernel/types.h"

class MpegMuxFilter;

// A worker thread with a queue of requests instead of a single request slot.
class QueuedWorkerThread {
 public:
  enum Command : DWORD { kStart = 0, kSynchronise = 1, kExit = 3, kWrite = 4, kFlush = 5 };

  virtual ~QueuedWorkerThread();
  // True when a thread was started.
  bool Create();
  // With `wait`, the thread's reply; without, S_OK once queued. E_FAIL without a thread.
  HRESULT CallWorker(DWORD command, bool wait, void* parameter = nullptr);
  // Drops the queued requests of `command` that nobody waits for.
  void ClearRequests(DWORD command);
  // Waits for the thread to end.
  void Close();
  bool ThreadExists() const { return thread_.joinable(); }

 protected:
  virtual void ThreadProc() = 0;
  // The next request: waits for one.
  DWORD GetRequest(void** parameter);
  void Reply(HRESULT value);

 private:
  struct Request {
    DWORD command;
    void* parameter;
    bool waited;
  };
  std::mutex access_;
  std::mutex queueLock_;
  std::condition_variable queued_;
  std::condition_variable replied_;
  std::deque<Request> requests_;
  Request current_{};
  size_t waited_ = 0;     // requests that callers wait for, so far
  size_t repliesTo_ = 0;  // of those, answered
  HRESULT reply_ = S_OK;
  std::thread thread_;
};

class MuxWriterThread final : public QueuedWorkerThread {
 public:
  explicit MuxWriterThread(MpegMuxFilter* filter) : filter_(filter) {}
  ~MuxWriterThread() override;

  HRESULT Start();
  HRESULT Stop();
  void EnterWriting();
  void LeaveWriting();
  void PostWrite() { CallWorker(kWrite, false); }
  // Posts a flush; `done` (when given) is signalled once what was ready is written.
  void PostFlush(HANDLE done) { CallWorker(kFlush, false, done); }
  // Held while the multiplexer is written or replaced.
  std::mutex& WriterLock() { return writerLock_; }

 protected:
  void ThreadProc() override;

 private:
  HRESULT WriteReady();

  MpegMuxFilter* filter_;
  std::mutex writerLock_;
  int state_ = 0;  // 0 idle, 2 writing
};
