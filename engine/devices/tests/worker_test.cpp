// The device worker base: sink lists, fan-out of notification codes, and the worker thread's
// handling of queued, repeated, waited, ticked and handle-raised commands.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <vector>

#include "com/com_ptr.h"
#include "engine/devices/device_worker.h"
#include "kernel/handles.h"
#include "kernel/sync.h"
#include "kernel/time.h"
#include "kernel/waits.h"

namespace {

using vs::com::ComPtr;

// The defaulted comparison lets whole lists of calls be compared, arguments included.
struct Call {
  WORD code;
  LONG value;
  LONG extra;
  friend bool operator==(const Call&, const Call&) = default;
};

// Records every command; a command 10100 blocks until released, so others can pile up behind it.
class TestWorker final : public CDeviceWorker {
 public:
  TestWorker() { StartWorker(0, 0); }
  // The thread has to stop here and not in the base destructor: it calls HandleCommand, which uses
  // the mutex and the list of this class, and these are gone by the time the base is destroyed.
  ~TestWorker() override { StopWorker(); }

  STDMETHODIMP_(LONG) HandleCommand(WORD code, LONG value, LONG extra) override {
    // The wait gives up the mutex while it blocks, so the test can still look at the calls and
    // release the worker. This lock ends with the block, because the mutex is not recursive and is
    // taken again below.
    if (code == 10100) {
      std::unique_lock lock(mutex_);
      blocked_ = true;
      changed_.notify_all();
      changed_.wait(lock, [&] { return released_; });
    }
    // This lock is held to the end of the function. A test that has seen CmdTick in the list
    // therefore also sees the timeout set below.
    std::lock_guard lock(mutex_);
    calls_.push_back({code, value, extra});
    changed_.notify_all();
    if (code == 10200) return value;  // a posted command whose result is fired
    if (code == CmdTick) {
      // One tick is enough. Without this the worker would go on ticking at the short timeout the
      // test has set.
      SetTimeout(INFINITE);
      return 0;
    }
    return code == 10300 ? value * 2 : 0;
  }

  // Returns once the worker is inside command 10100, so that commands posted afterwards are sure
  // to pile up in the queue.
  void WaitBlocked() {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return blocked_; });
  }
  void Unblock() {
    std::lock_guard lock(mutex_);
    // The flag stays set, so a later command 10100 on the same worker would pass without blocking.
    released_ = true;
    changed_.notify_all();
  }
  bool WaitFor(WORD code, size_t count = 1) {
    std::unique_lock lock(mutex_);
    // Gives false after five seconds, so a lost command fails the test instead of hanging it.
    return changed_.wait_for(lock, std::chrono::seconds(5), [&] { return Count(code) >= count; });
  }
  std::vector<Call> Calls(WORD code) {
    std::lock_guard lock(mutex_);
    std::vector<Call> out;
    for (const Call& c : calls_) {
      if (c.code == code) out.push_back(c);
    }
    return out;
  }
  std::vector<Call> All() {
    std::lock_guard lock(mutex_);
    return calls_;
  }

 private:
  // The caller must hold the mutex. Taking it here would deadlock, since WaitFor calls this with
  // the lock held.
  size_t Count(WORD code) const {
    size_t n = 0;
    for (const Call& c : calls_) n += c.code == code;
    return n;
  }
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<Call> calls_;
  bool blocked_ = false, released_ = false;
};

ComPtr<TestWorker> NewWorker() {
  ComPtr<TestWorker> worker(new TestWorker());
  return worker;
}

// An event sink with its own code variable.
struct Listener {
  // The event resets itself, so each successful wait uses up one notification and the next wait
  // needs a new one.
  HANDLE event = CreateEvent(nullptr, FALSE, FALSE, nullptr);
  LONG code = 0;
  ~Listener() { CloseHandle(event); }
  bool Wait(DWORD ms = 5000) { return WaitForSingleObject(event, ms) == WAIT_OBJECT_0; }
};

}  // namespace

TEST(DeviceWorker, CommandsRunInOrderAndRepeatsCollapseToTheNewest) {
  ComPtr<TestWorker> worker = NewWorker();
  // The thread's start is recorded as a command too, and waiting for it gives it a fixed place at
  // the head of the list.
  ASSERT_TRUE(worker->WaitFor(CmdThreadStart));
  worker->PostCommand(10100, 0, 0);
  worker->WaitBlocked();
  worker->PostCommand(10001, 1, 0);
  worker->PostCommand(10002, 1, 1);
  worker->PostCommand(10002, 2, 2);
  worker->PostCommand(10002, 3, 3);
  worker->PostCommand(10003, 0, 0);
  worker->Unblock();
  // 10003 was posted last, so once it is recorded the commands before it are done and the list is
  // complete.
  ASSERT_TRUE(worker->WaitFor(10003));
  std::vector<Call> calls = worker->All();
  // Of the three 10002 commands just the newest is run, with the arguments 3 and 3. The different
  // codes around it are kept in order.
  std::vector<Call> expected = {{CmdThreadStart, 0, 0}, {10100, 0, 0}, {10001, 1, 0}, {10002, 3, 3}, {10003, 0, 0}};
  EXPECT_EQ(calls, expected);
}

TEST(DeviceWorker, WaitedCommandsAreNeverMergedAndGetTheirOwnResults) {
  ComPtr<TestWorker> worker = NewWorker();
  EXPECT_EQ(worker->SendCommand(10300, 21, 0), 42);
  std::atomic<LONG> a{0}, b{0};
  worker->PostCommand(10100, 0, 0);
  worker->WaitBlocked();
  // Each sender blocks until its own command has run, so two threads are needed to have both
  // waiting at once.
  std::thread first([&] { a = worker->SendCommand(10300, 5, 0); });
  std::thread second([&] { b = worker->SendCommand(10300, 7, 0); });
  Sleep(20);  // both are queued behind the blocked command
  worker->Unblock();
  first.join();
  second.join();
  EXPECT_EQ(a.load(), 10);
  EXPECT_EQ(b.load(), 14);
  // The call before the block and the two queued ones make three. A merge would leave two calls
  // and give one sender the other's result.
  EXPECT_EQ(worker->Calls(10300).size(), 3u);
}

TEST(DeviceWorker, TicksAndWaitHandlesPassZeroArguments) {
  ComPtr<TestWorker> worker = NewWorker();
  HANDLE signal = CreateEvent(nullptr, FALSE, FALSE, nullptr);
  ASSERT_EQ(worker->AddWaitHandle(signal, 10400), S_OK);
  // Adding the same handle again replaces its code, so the signal below arrives as 10401.
  ASSERT_EQ(worker->AddWaitHandle(signal, 10401), S_OK);  // only the code changes
  worker->PostCommand(10001, 0, 0);  // wakes the worker so that its next wait has the handle
  ASSERT_TRUE(worker->WaitFor(10001));
  SetEvent(signal);
  ASSERT_TRUE(worker->WaitFor(10401));
  EXPECT_EQ(worker->Calls(10401), (std::vector<Call>{{10401, 0, 0}}));
  // The timeout is set from another thread, so a command is posted to wake the worker and make it
  // wait anew with the new value.
  worker->SetTimeout(1);
  worker->PostCommand(10001, 0, 0);
  ASSERT_TRUE(worker->WaitFor(CmdTick));
  EXPECT_EQ(worker->Calls(CmdTick)[0], (Call{CmdTick, 0, 0}));
  EXPECT_EQ(worker->GetTimeout(), INFINITE);
  EXPECT_EQ(worker->RemoveWaitHandle(signal), S_OK);
  // Removing a handle that is no longer in the list is not an error.
  EXPECT_EQ(worker->RemoveWaitHandle(signal), S_OK);
  // The worker is stopped before the handle is closed, so that its thread cannot be waiting on it.
  worker->StopWorker();
  CloseHandle(signal);
}

TEST(DeviceWorker, NotificationsStopOrFailTheReceiverAndTravelOn) {
  ComPtr<TestWorker> source = NewWorker();
  ComPtr<TestWorker> receiver = NewWorker();
  Listener listener;
  // The listener hangs on the receiver and not on the source, so a code reaches it just by passing
  // through the receiver.
  ASSERT_EQ(receiver->AddEventSink(listener.event, &listener.code), S_OK);
  ASSERT_EQ(source->AddWorkerSink(static_cast<IDeviceWorker*>(receiver.Get())), S_OK);

  struct Case {
    LONG code;
    WORD handled;  // 0: nothing handled
  };
  for (const Case& c : {Case{kNotifyEndOfData, CmdStop}, Case{static_cast<LONG>(0x80004005), CmdError},
                        Case{5, 0}}) {
    // The count is taken first, so the check below proves that this code was handled exactly once
    // more.
    const size_t before = c.handled ? receiver->Calls(c.handled).size() : 0;
    source->Fire(c.code);
    ASSERT_TRUE(listener.Wait()) << c.code;
    EXPECT_EQ(listener.code, c.code);
    if (c.handled) {
      ASSERT_EQ(receiver->Calls(c.handled).size(), before + 1);
      EXPECT_EQ(receiver->Calls(c.handled).back().value, c.code);
    }
  }
  // The receiver turns end and error codes into CmdStop and CmdError, and its handler doesn't get
  // the raw CmdNotify.
  EXPECT_TRUE(receiver->Calls(CmdNotify).empty());
  // A posted command's non-zero result is fired; 0 is not.
  receiver->PostCommand(10200, 77, 0);
  ASSERT_TRUE(listener.Wait());
  EXPECT_EQ(listener.code, 77);
  receiver->PostCommand(10200, 0, 0);
  // Commands run in order and SendCommand waits for its own, so on return the posted command with
  // result 0 has been handled. The short wait below then proves that nothing was fired.
  receiver->SendCommand(10001, 0, 0);
  EXPECT_FALSE(listener.Wait(50));
  // Fire with 0 called directly reaches the sinks.
  listener.code = 9;
  receiver->Fire(0);
  ASSERT_TRUE(listener.Wait());
  EXPECT_EQ(listener.code, 0);
  // A worker sink holds a reference to its worker, so the source is made to let go of the
  // receiver.
  source->RemoveAllSinks();
}

TEST(DeviceWorker, StartStopAndCommandsWithoutAThread) {
  ComPtr<TestWorker> worker = NewWorker();
  EXPECT_EQ(worker->IsRunning(), 1);
  // A running worker refuses a second start, but after StopWorker it can be started again, as the
  // end of the test shows.
  EXPECT_EQ(worker->StartWorker(0, 0), E_FAIL);
  EXPECT_EQ(worker->SendCommand(10300, 1, 0), 2);
  worker->StopWorker();
  EXPECT_EQ(worker->IsRunning(), 0);
  EXPECT_EQ(worker->Calls(CmdQuit).size(), 1u);
  // The end of the thread is recorded after CmdQuit, as the last command of all.
  EXPECT_EQ(worker->All().back().code, CmdThreadEnd);
  worker->StopWorker();
  EXPECT_EQ(worker->SendCommand(10300, 1, 0), E_FAIL);
  EXPECT_EQ(worker->PostCommand(10300, 1, 0), E_FAIL);
  EXPECT_EQ(worker->StartWorker(0, 0), S_OK);
  EXPECT_EQ(worker->SendCommand(10300, 4, 0), 8);
}

TEST(DeviceEvent, SinkListsKeepOneCopyRemoveByKeyAndCopy) {
  ComPtr<TestWorker> source = NewWorker();
  ComPtr<IWindowSinkList> windows;
  ASSERT_EQ(source->QueryInterface(IID_IWindowSinkList, windows.ReleaseAndGetVoidAddressOf()), S_OK);
  // The handles are made-up values that serve as keys in the list. No message is sent to them in
  // this test.
  HWND a = reinterpret_cast<HWND>(0x100), b = reinterpret_cast<HWND>(0x200);
  EXPECT_EQ(source->AddWindowSink(a, 1, 10), S_OK);
  // An exact repeat succeeds but isn't stored, whereas another message for the same window is a
  // record of its own.
  EXPECT_EQ(source->AddWindowSink(a, 1, 10), S_OK);
  EXPECT_EQ(source->AddWindowSink(a, 2, 10), S_OK);
  EXPECT_EQ(source->AddWindowSink(b, 1, 10), S_OK);
  WindowSink record{};
  std::vector<UINT> seen;
  while (windows->Next(&record) == S_OK) seen.push_back(record.message + (record.window == b ? 100 : 0));
  // 100 is added for window b, so 101 is its message 1 and the order of adding can be seen.
  EXPECT_EQ(seen, (std::vector<UINT>{1, 2, 101}));
  record = {nullptr, 99, 0};
  EXPECT_EQ(windows->Next(&record), S_FALSE);
  // At the end of the list the caller's record is left as it was, so the marker 99 survives.
  EXPECT_EQ(record.message, 99u);
  EXPECT_EQ(windows->Next(nullptr), E_INVALIDARG);

  ComPtr<IWindowSinkList> clone;
  // The clone has records of its own and starts at the first one, even though the original has
  // been read to its end. The removal below leaves it with three.
  ASSERT_EQ(windows->Clone(clone.ReleaseAndGetAddressOf()), S_OK);
  // Just the window counts in the key: message 0 matches neither record of window a, yet both are
  // removed.
  const WindowSink key{a, 0, 0};
  EXPECT_EQ(windows->Remove(&key), S_OK);
  windows->Reset();
  seen.clear();
  while (windows->Next(&record) == S_OK) seen.push_back(record.message);
  EXPECT_EQ(seen, (std::vector<UINT>{1}));
  seen.clear();
  while (clone->Next(&record) == S_OK) seen.push_back(record.message);
  EXPECT_EQ(seen.size(), 3u);

  // Copying all sinks to another source replaces what it had; worker sinks keep a reference.
  ComPtr<TestWorker> target = NewWorker();
  ComPtr<TestWorker> listenerWorker = NewWorker();
  target->AddWindowSink(reinterpret_cast<HWND>(0x300), 5, 0);
  source->AddWorkerSink(static_cast<IDeviceWorker*>(listenerWorker.Get()));
  EXPECT_EQ(source->CopySinksTo(static_cast<IDeviceWorker*>(target.Get())), S_OK);
  EXPECT_EQ(source->CopySinksTo(nullptr), E_INVALIDARG);
  ComPtr<IWindowSinkList> targetWindows;
  ComPtr<IWorkerSinkList> targetWorkers;
  target->QueryInterface(IID_IWindowSinkList, targetWindows.ReleaseAndGetVoidAddressOf());
  target->QueryInterface(IID_IWorkerSinkList, targetWorkers.ReleaseAndGetVoidAddressOf());
  ASSERT_EQ(targetWindows->Next(&record), S_OK);
  EXPECT_EQ(record.window, b);
  // The target's own window 0x300 is gone, and what it holds now is window b from the source.
  EXPECT_EQ(targetWindows->Next(&record), S_FALSE);
  IDeviceWorker* worker = nullptr;
  ASSERT_EQ(targetWorkers->Next(&worker), S_OK);
  EXPECT_EQ(worker, static_cast<IDeviceWorker*>(listenerWorker.Get()));
  // Next hands out a reference with the pointer, and the caller has to release it.
  worker->Release();
  source->RemoveAllSinks();
  target->RemoveAllSinks();
}

TEST(DeviceEvent, AWindowThatIsGoneIsGivenUpInsteadOfRetried) {
  ComPtr<TestWorker> source = NewWorker();
  Listener listener;
  // 0x7777 stands for no existing window, so posting to it fails. The event sink added next shows
  // that the other sinks are still served.
  source->AddWindowSink(reinterpret_cast<HWND>(0x7777), 0x400, 0);
  source->AddEventSink(listener.event, &listener.code);
  const auto started = std::chrono::steady_clock::now();
  source->PostCommand(10200, 3, 0);
  ASSERT_TRUE(listener.Wait());
  EXPECT_EQ(listener.code, 3);
  // The limit of two seconds would be missed if the sender kept trying the dead window.
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(2));
}

TEST(TimerResolution, RaisesThePeriodForItsLife) {
  CTimerResolution resolution;
  EXPECT_GT(resolution.MinimumPeriod(), 0u);
  EXPECT_GE(resolution.MaximumPeriod(), resolution.MinimumPeriod());
  const DWORD t = resolution.GetTime();
  // Two readings in a row may be equal, since both can fall into the same millisecond.
  EXPECT_LE(t, resolution.GetTime());
}
