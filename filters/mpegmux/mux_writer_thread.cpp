/*
 * Runs the multiplexer on a thread of its own, fed by a queue of requests that are handled in
 * order. Callers queue a command through CallWorker and may wait for its reply; ThreadProc takes
 * each one with GetRequest and answers with Reply. A write or flush request leads to WriteReady,
 * which moves packets from the multiplexer to the output pin, but only while the state is writing.
 * So Start alone writes nothing: EnterWriting has to be called as well.
 */
#include "filters/mpegmux/mux_writer_thread.h"

#include "dshow/graph_events.h"
#include "filters/mpegmux/mpeg_mux_filter.h"
#include "kernel/errors.h"
#include "kernel/sync.h"

QueuedWorkerThread::~QueuedWorkerThread() { Close(); }

bool QueuedWorkerThread::Create() {
  std::lock_guard access(access_);
  if (thread_.joinable()) return false;
  try {
    thread_ = std::thread([this] { ThreadProc(); });
  } catch (const std::system_error&) {
    return false;
  }
  return true;
}

// Holds access_ for the whole wait, so one caller at a time has a reply outstanding and the single
// reply_ slot cannot be overwritten before it is read.
HRESULT QueuedWorkerThread::CallWorker(DWORD command, bool wait, void* parameter) {
  std::lock_guard access(access_);
  if (!thread_.joinable()) return E_FAIL;
  std::unique_lock lock(queueLock_);
  requests_.push_back({command, parameter, wait});
  queued_.notify_one();
  if (!wait) return S_OK;
  // Replies go only to requests someone waits for, in order.
  const size_t mine = ++waited_;
  replied_.wait(lock, [&] { return repliesTo_ >= mine; });
  return reply_;
}

void QueuedWorkerThread::ClearRequests(DWORD command) {
  std::lock_guard lock(queueLock_);
  for (auto it = requests_.begin(); it != requests_.end();) {
    // A request someone waits for is answered, not dropped; nor is another kind (a flush whose
    // caller waits on its event).
    it = it->waited || it->command != command ? std::next(it) : requests_.erase(it);
  }
}

void QueuedWorkerThread::Close() {
  if (thread_.joinable()) thread_.join();
}

DWORD QueuedWorkerThread::GetRequest(void** parameter) {
  std::unique_lock lock(queueLock_);
  queued_.wait(lock, [&] { return !requests_.empty(); });
  const Request request = requests_.front();
  requests_.pop_front();
  current_ = request;
  if (parameter) *parameter = request.parameter;
  return request.command;
}

void QueuedWorkerThread::Reply(HRESULT value) {
  std::lock_guard lock(queueLock_);
  if (!current_.waited) return;
  reply_ = value;
  ++repliesTo_;
  replied_.notify_all();
}

// The thread must end here, not in the base destructor: that one only joins, and without a queued
// kExit the join would never return.
MuxWriterThread::~MuxWriterThread() { Stop(); }

HRESULT MuxWriterThread::Start() {
  if (ThreadExists()) return S_OK;
  if (!Create()) return E_FAIL;
  CallWorker(kStart, false);
  return CallWorker(kSynchronise, true);
}

HRESULT MuxWriterThread::Stop() {
  if (!ThreadExists()) return S_OK;
  // Going idle first turns the writes still queued ahead of kExit into no-ops. Taking the lock
  // also waits for a batch that is being written.
  LeaveWriting();
  CallWorker(kExit, false);
  Close();
  return S_OK;
}

void MuxWriterThread::EnterWriting() {
  std::lock_guard lock(writerLock_);
  state_ = 2;
}

void MuxWriterThread::LeaveWriting() {
  std::lock_guard lock(writerLock_);
  state_ = 0;
}

void MuxWriterThread::ThreadProc() {
  void* parameter = nullptr;
  while (GetRequest(&parameter) != kStart) Reply(E_UNEXPECTED);
  Reply(S_OK);
  for (;;) {
    switch (GetRequest(&parameter)) {
      case kSynchronise:
        Reply(S_OK);
        break;
      case kExit:
        Reply(S_OK);
        return;
      case kWrite:
        // Answered before the work, so the reply says nothing about whether the write succeeded.
        Reply(S_OK);
        WriteReady();
        break;
      case kFlush:
        WriteReady();
        if (parameter) SetEvent(static_cast<HANDLE>(parameter));
        LeaveWriting();
        Reply(S_OK);
        break;
      default:
        Reply(E_NOTIMPL);
        break;
    }
  }
}

HRESULT MuxWriterThread::WriteReady() {
  // Held for the whole batch, so the multiplexer cannot be replaced in mid-write by a holder of
  // WriterLock. The failure path below therefore sets state_ itself: LeaveWriting would lock this
  // mutex a second time.
  std::lock_guard lock(writerLock_);
  IStreamMuxer* muxer = filter_->Muxer();
  if (state_ != 2 || !muxer) return S_FALSE;
  PacketList packets;
  if (!muxer->Multiplex(packets)) return E_FAIL;
  for (const MuxPacket& packet : packets) {
    if (packet.size == 0) continue;
    const HRESULT hr = filter_->OutputPin().WriteData(packet.bytes.get(), packet.size);
    if (FAILED(hr)) {
      // The run has failed: nothing more is written until the next start.
      state_ = 0;
      filter_->WriteFailed(hr);
      return hr;
    }
  }
  return S_OK;
}
