// The workers "V WORK  " (waits for its commands) and "V WORK2 " (also for a list of handles, each
// mapped to a command code).
#pragma once

#include <atomic>
#include <mutex>
#include <vector>

#include "common/stream/stream_object_base.h"
#include "common/stream/stream_worker.h"
#include "common/worker/command_queue.h"
#include "streams/worker_handle.h"

class Worker : public StreamObjectBase<IStreamWorker> {
 public:
  // Raises CVsSSException (E_FAIL) when its events can't be made.
  Worker();

  // The factories of "V WORK  " and "V WORK2 ".
  static HRESULT Create(DWORD idLo, DWORD idHi, void** out);
  static HRESULT Create2(DWORD idLo, DWORD idHi, void** out);

  HRESULT Start(LONG priority, DWORD flags) override;
  void Stop() override;
  DWORD Suspend() override;
  DWORD Resume() override;
  BOOL SetPriority(LONG priority) override;
  LONG IsRunning() override;
  void SetIdlePeriod(LONG milliseconds) override;
  LONG GetIdlePeriod() override;
  void SetCallback(IWorkerCallback* callback) override;
  void AddWindowTarget(HWND window, UINT message, LPARAM lParam) override;
  void AddEventTarget(HANDLE event, LONG* cell) override;
  void AddWorkerTarget(IStreamWorker* worker) override;
  void RemoveWindowTarget(HWND window) override;
  void RemoveEventTarget(HANDLE event) override;
  void RemoveWorkerTarget(IStreamWorker* worker) override;
  HRESULT Post(WORD code, LONG value, LONG parameter) override;
  LONG Send(WORD code, LONG value, LONG parameter) override;
  HRESULT SetWaitHandle(HANDLE handle, WORD code) override;
  void RemoveWaitHandle(HANDLE handle) override;
  LONG Queue(WORD code, LONG value, LONG parameter, LONG timeout) override;

 protected:
  virtual ~Worker();

  struct WaitEntry {
    HANDLE handle;
    WORD code;
  };
  // What ended a wait: a command (or a failed wait), the idle period, or a wait-list handle.
  struct Wakeup {
    enum Kind { kCommand, kIdle, kHandle } kind;
    WORD code;
  };
  virtual Wakeup WaitForWork(DWORD timeout);
  StreamId ClassId() const override { return kClassWorker; }
  IStreamObject* FindInterface(const StreamId& id) override;
  void ReleaseContents() override { Stop(); }
  virtual bool AnswersWorker2() const { return false; }
  virtual size_t MaxWaitHandles() const;

  HANDLE CommandEvent() const { return queue_.CommandEvent(); }
  std::vector<WaitEntry> WaitList();

 private:
  enum class TargetKind { kWindow, kEvent, kWorker };
  struct Target {
    TargetKind kind;
    void* key;  // window, event or worker
    UINT message;
    LPARAM lParam;
    LONG* cell;
  };

  static unsigned ThreadProc(void* self);
  unsigned Run();
  // Handles one command; false after command 1.
  bool Handle(const WorkerCommand& command);
  LONG Call(DWORD code, LONG value, LONG parameter);
  void Broadcast(LONG value);
  void AddTarget(const Target& target);
  void RemoveTarget(TargetKind kind, void* key);

  WorkerHandle thread_;
  std::atomic<LONG> idlePeriod_{kWorkerNoIdle};
  std::atomic<IWorkerCallback*> callback_{nullptr};
  std::mutex listLock_;  // targets and wait list
  std::vector<Target> targets_;
  std::vector<WaitEntry> waitList_;
  CommandQueue queue_;
  // Set while the thread takes commands: a command queued without a thread would never run.
  std::atomic<bool> accepting_{false};
  std::atomic<bool> running_{false};
};

class Worker2 final : public Worker {
 protected:
  Wakeup WaitForWork(DWORD timeout) override;
  StreamId ClassId() const override { return kClassWorker2; }
  bool AnswersWorker2() const override { return true; }
  size_t MaxWaitHandles() const override;
};
