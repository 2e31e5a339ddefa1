/*
 * Exercises the stream worker through its interface, with a callback that records each turn the
 * worker's thread takes. The fixture creates the workers and owns one reference to each; a test
 * sets the callback, starts the thread, posts or sends codes and compares the recorded turns,
 * replies or notifications. Codes from 1000 up belong to the owner and are answered with value +
 * 100, while lower ones such as 13 at the start and 14 at the end come from the worker itself. The
 * recorder is shared between threads, so its turns are read under its lock.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "common/results.h"
#include "kernel/sync.h"
#include "kernel/waits.h"
#include "streams/worker.h"
#include "user/messages.h"
#include "user/windows.h"

namespace {

struct Turn {
  DWORD code;
  LONG value;
  friend bool operator==(const Turn&, const Turn&) = default;
};

// Records every turn; answers value + 100 for owner codes, 0 for the worker's own; can hold the
// thread inside one code until released.
class RecordingCallback final : public IWorkerCallback {
 public:
  // The turn is recorded before the thread is held, so WaitFor(holdCode) can return while the
  // worker is still inside this call. Waiting gives up the lock, which lets other threads read the
  // turns and call Release.
  LONG OnWorkerMessage(DWORD code, LONG value, LONG) override {
    std::unique_lock<std::mutex> hold(lock);
    turns.push_back({code, value});
    changed.notify_all();
    if (code == holdCode) {
      changed.wait(hold, [this] { return released; });
    }
    return code >= 1000 ? value + 100 : answer;
  }
  void Release() {
    std::lock_guard<std::mutex> hold(lock);
    // Stays set, so later turns with the held code pass straight through.
    released = true;
    changed.notify_all();
  }
  // Waits until a turn with `code` was recorded.
  bool WaitFor(DWORD code) {
    std::unique_lock<std::mutex> hold(lock);
    // Looks through the whole record from its start, so a turn that came before the call counts
    // too. After 5 seconds without a match the result is false and the test fails instead of
    // hanging.
    return changed.wait_for(hold, std::chrono::seconds(5), [&] {
      for (const Turn& turn : turns) {
        if (turn.code == code) return true;
      }
      return false;
    });
  }
  std::vector<Turn> Turns() {
    std::lock_guard<std::mutex> hold(lock);
    return turns;
  }

  std::mutex lock;
  std::condition_variable changed;
  std::vector<Turn> turns;
  DWORD holdCode = 0;
  bool released = false;
  LONG answer = 0;
};

class WorkerTest : public ::testing::Test {
 protected:
  // Picks the factory by id, since each one refuses the other's id. The reference goes into `made`
  // and is given back in TearDown, so tests must not release it themselves.
  IStreamWorker* Make(const StreamId& id = kClassWorker) {
    void* out = nullptr;
    HRESULT result = id == kClassWorker ? Worker::Create(id.lo, id.hi, &out) : Worker::Create2(id.lo, id.hi, &out);
    EXPECT_EQ(result, S_OK);
    auto* worker = static_cast<IStreamWorker*>(out);
    made.push_back(worker);
    return worker;
  }
  void TearDown() override {
    // Must come first: a worker thread still held inside the callback could not finish while its
    // worker is being released.
    callback.Release();
    // A count of 0 shows that no test or worker kept an extra reference.
    for (IStreamWorker* worker : made) EXPECT_EQ(worker->Release(), 0);
  }

  RecordingCallback callback;
  std::vector<IStreamWorker*> made;
};

TEST_F(WorkerTest, FactoriesAndIdentity) {
  // A recognisable non-null value, to show that a refusing factory leaves the out pointer
  // untouched.
  void* out = reinterpret_cast<void*>(0x1);
  EXPECT_EQ(Worker::Create(kClassWorker2.lo, kClassWorker2.hi, &out), E_FAIL);
  EXPECT_EQ(Worker::Create2(kClassWorker.lo, kClassWorker.hi, &out), E_FAIL);
  EXPECT_EQ(out, reinterpret_cast<void*>(0x1));
  IStreamWorker* one = Make();
  IStreamWorker* two = Make(kClassWorker2);
  EXPECT_EQ(StreamId::FromValue(one->GetClassId()), kClassWorker);
  EXPECT_EQ(StreamId::FromValue(two->GetClassId()), kClassWorker2);
  // The relation is one-way: the second class also answers to the first one's id, but not the
  // reverse.
  struct Case {
    IStreamWorker* worker;
    StreamId id;
    HRESULT result;
  } cases[] = {{one, kCategoryBase, S_OK},  {one, kClassWorker, S_OK},  {one, kClassWorker2, E_NOINTERFACE},
               {two, kCategoryBase, S_OK},  {two, kClassWorker, S_OK},  {two, kClassWorker2, S_OK},
               {two, kCategoryPacket, E_NOINTERFACE}};
  for (const Case& c : cases) {
    EXPECT_EQ(c.worker->QueryInterface(c.id.lo, c.id.hi, &out), c.result) << c.id.Text();
    if (c.result == S_OK) {
      EXPECT_EQ(out, c.worker);
      // A successful query adds a reference, which has to go back here or TearDown would not reach
      // 0.
      c.worker->Release();
    }
  }
}

TEST_F(WorkerTest, StartsOnceWithACallbackAndStopsInOrder) {
  IStreamWorker* worker = Make();
  EXPECT_EQ(worker->Start(0, 0), E_FAIL);  // no callback
  EXPECT_EQ(worker->IsRunning(), 0);
  EXPECT_EQ(worker->Post(1000, 1, 0), E_FAIL);  // no thread
  EXPECT_EQ(worker->Send(1000, 1, 0), E_FAIL);
  worker->SetCallback(&callback);
  ASSERT_EQ(worker->Start(0, 0), S_OK);
  EXPECT_EQ(worker->Start(0, 0), E_FAIL);
  EXPECT_EQ(worker->IsRunning(), 1);
  EXPECT_EQ(worker->Send(1000, 5, 0), 105);
  worker->Stop();
  EXPECT_EQ(worker->IsRunning(), 0);
  // 13 opens the thread's life; Stop adds 1 and then 14, both behind the owner's command.
  EXPECT_EQ(callback.Turns(), (std::vector<Turn>{{13, 0}, {1000, 5}, {1, 0}, {14, 0}}));
  // A stopped worker starts again.
  ASSERT_EQ(worker->Start(0, 0), S_OK);
  // The worker is left running on purpose of the fixture's release, which must then still bring
  // the count to 0.
  EXPECT_EQ(worker->Send(1000, 6, 0), 106);
}

TEST_F(WorkerTest, AsynchronousRepeatsMergeIntoTheNewestAndRepliesAreNeverDropped) {
  IStreamWorker* worker = Make();
  worker->SetCallback(&callback);
  callback.holdCode = 13;  // the queue fills while the first turn holds the thread
  ASSERT_EQ(worker->Start(0, 0), S_OK);
  ASSERT_TRUE(callback.WaitFor(13));
  for (LONG value : {1, 2, 3}) ASSERT_EQ(worker->Post(1005, value, 0), S_OK);
  ASSERT_EQ(worker->Post(1006, 7, 0), S_OK);
  LONG replied = 0;
  // Send blocks until it is answered, and the worker is held until Release below, so calling it on
  // this thread would never return.
  std::thread sender([&] { replied = worker->Send(1005, 4, 0); });
  std::this_thread::sleep_for(std::chrono::milliseconds(20));  // lets the Send join the queue
  callback.Release();
  sender.join();
  EXPECT_EQ(replied, 104);
  worker->Stop();
  std::vector<Turn> owner;
  for (const Turn& turn : callback.Turns()) {
    // Leaves out the worker's own start and stop turns.
    if (turn.code >= 1000) owner.push_back(turn);
  }
  // Values 1 and 2 are dropped; the synchronous 4 keeps its place after 3.
  EXPECT_EQ(owner, (std::vector<Turn>{{1005, 3}, {1006, 7}, {1005, 4}}));
}

TEST_F(WorkerTest, AReplyAfterTheCallerTimedOutReachesNobody) {
  IStreamWorker* worker = Make();
  worker->SetCallback(&callback);
  callback.holdCode = 1001;
  ASSERT_EQ(worker->Start(0, 0), S_OK);
  const auto before = std::chrono::steady_clock::now();
  // The wait of 10 runs out while the callback holds the thread, so the caller gets its 42 back
  // and not the answer 142.
  EXPECT_EQ(worker->Queue(1001, 42, 0, 10), 42);  // the unchanged value
  EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::seconds(2));
  callback.Release();  // the late answer goes into the shared reply alone
  // Had the late 142 leaked into the next exchange, this would not be 108.
  EXPECT_EQ(worker->Queue(1002, 8, 0, 2000), 108);
  // With a wait of 0 the call returns 0, neither the value 9 nor the answer 109.
  EXPECT_EQ(worker->Queue(1003, 9, 0, 0), 0);
}

TEST_F(WorkerTest, ConcurrentSendsEachGetTheirOwnAnswer) {
  IStreamWorker* worker = Make();
  worker->SetCallback(&callback);
  ASSERT_EQ(worker->Start(0, 0), S_OK);
  std::vector<std::thread> senders;
  std::vector<LONG> answers(8);
  for (int i = 0; i < 8; ++i) {
    senders.emplace_back([&, i] {
      for (int round = 0; round < 20 && answers[i] == 0; ++round) {
        // Code and value differ per thread, so a mixed-up reply shows: thread 3 starts with code
        // 2003 and value 30 and expects 130.
        const LONG got = worker->Send(static_cast<WORD>(2000 + i), i * 10 + round, 0);
        // Each thread writes only its own element, and the vector is compared after the joins, so
        // no lock is needed.
        answers[i] = got == i * 10 + round + 100 ? 1 : -1;
      }
    });
  }
  for (std::thread& sender : senders) sender.join();
  EXPECT_EQ(answers, std::vector<LONG>(8, 1));
}

TEST_F(WorkerTest, IdleTurnsFollowTheIdlePeriod) {
  IStreamWorker* worker = Make();
  worker->SetCallback(&callback);
  EXPECT_EQ(worker->GetIdlePeriod(), -1);
  // The default of -1 gives no idle period; 0 makes the thread take idle turns, seen as code 10.
  worker->SetIdlePeriod(0);
  ASSERT_EQ(worker->Start(0, 0), S_OK);
  ASSERT_TRUE(callback.WaitFor(10));
  worker->SetIdlePeriod(-1);
  worker->Stop();
  // No idle turn may follow the closing one.
  EXPECT_EQ(callback.Turns().back(), (Turn{14, 0}));
}

TEST_F(WorkerTest, NotificationsReachEventsWorkersAndReplacedWindowEntries) {
  // An auto-reset event: each successful wait clears it, so the next wait needs a fresh
  // notification. `cell` is read only after such a wait, when the worker has stored its value.
  HANDLE event = CreateEvent(nullptr, FALSE, FALSE, nullptr);
  LONG cell = 0;
  IStreamWorker* worker = Make();
  IStreamWorker* linked = Make();
  RecordingCallback linkedCallback;
  linked->SetCallback(&linkedCallback);
  worker->SetCallback(&callback);
  worker->AddEventTarget(event, &cell);
  worker->AddWorkerTarget(linked);
  ASSERT_EQ(linked->Start(0, 0), S_OK);
  ASSERT_EQ(worker->Start(0, 0), S_OK);
  // A linked worker's end of stream: the callback sees 3, the targets get the value itself.
  ASSERT_EQ(worker->Post(kWorkerLinked, VLS_S_END_OF_STREAM, 0), S_OK);
  ASSERT_EQ(WaitForSingleObject(event, 5000), WAIT_OBJECT_0);
  EXPECT_EQ(cell, VLS_S_END_OF_STREAM);
  ASSERT_TRUE(callback.WaitFor(3));
  ASSERT_TRUE(linkedCallback.WaitFor(3));
  // A failure: code 12.
  ASSERT_EQ(worker->Post(kWorkerLinked, E_FAIL, 0), S_OK);
  ASSERT_EQ(WaitForSingleObject(event, 5000), WAIT_OBJECT_0);
  EXPECT_EQ(cell, E_FAIL);
  ASSERT_TRUE(callback.WaitFor(12));
  // A result of an owner's command goes out; a Send's result is the caller's alone.
  ASSERT_EQ(worker->Post(1000, 1, 0), S_OK);
  ASSERT_EQ(WaitForSingleObject(event, 5000), WAIT_OBJECT_0);
  EXPECT_EQ(cell, 101);
  EXPECT_EQ(worker->Send(1000, 2, 0), 102);
  // The short wait has to time out, because the 102 went to the sender and not to the targets.
  EXPECT_EQ(WaitForSingleObject(event, 50), WAIT_TIMEOUT);
  // The targets go before the event is closed and `cell` leaves scope, as the worker itself lives
  // on until TearDown.
  worker->RemoveEventTarget(event);
  worker->RemoveWorkerTarget(linked);
  linked->Stop();
  worker->Stop();
  // `linkedCallback` is a local and dies before TearDown releases the worker, so the pointer to it
  // is cleared.
  linked->SetCallback(nullptr);
  CloseHandle(event);
}

class WorkerWindowTest : public WorkerTest {
 protected:
  void SetUp() override {
    // A static initialiser runs once per process. The fixture is set up for every test, and
    // registering the same class name again would fail.
    static const bool registered = [] {
      WNDCLASS wc{};
      wc.lpfnWndProc = &DefWindowProc;
      wc.lpszClassName = "VsWorkerTestWindow";
      return RegisterClass(&wc) != 0;
    }();
    ASSERT_TRUE(registered);
    window = CreateWindowEx(0, "VsWorkerTestWindow", "", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, nullptr, nullptr);
    ASSERT_NE(window, nullptr);
  }
  // The messages waiting for the window.
  std::vector<MSG> Take() {
    std::vector<MSG> taken;
    MSG msg{};
    while (PeekMessage(&msg, window, 0, 0, PM_REMOVE)) taken.push_back(msg);
    return taken;
  }

  HWND window = nullptr;
};

TEST_F(WorkerWindowTest, AWindowEntryIsReplacedNotAdded) {
  IStreamWorker* worker = Make();
  worker->SetCallback(&callback);
  worker->AddWindowTarget(window, WM_USER + 1, 5);
  worker->AddWindowTarget(window, WM_USER + 2, 6);
  ASSERT_EQ(worker->Start(0, 0), S_OK);
  ASSERT_EQ(worker->Post(1000, 1, 0), S_OK);
  // Stopping first lets the posted command finish, so its message is already queued when Take
  // looks.
  worker->Stop();
  const std::vector<MSG> messages = Take();
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0].message, static_cast<UINT>(WM_USER + 2));
  // The message carries the result, 1 + 100, in wParam and the second entry's own 6 in lParam.
  EXPECT_EQ(messages[0].wParam, 101u);
  EXPECT_EQ(messages[0].lParam, 6);
  DestroyWindow(window);
}

TEST_F(WorkerWindowTest, PostingToAWindowThatIsGoneGivesUp) {
  HANDLE event = CreateEvent(nullptr, FALSE, FALSE, nullptr);
  LONG cell = 0;
  IStreamWorker* worker = Make();
  worker->SetCallback(&callback);
  worker->AddWindowTarget(window, WM_USER, 0);
  worker->AddEventTarget(event, &cell);
  ASSERT_TRUE(DestroyWindow(window));
  ASSERT_EQ(worker->Start(0, 0), S_OK);
  // The window comes first; the event behind it is still reached, and the worker goes on.
  for (LONG value : {1, 2}) {
    ASSERT_EQ(worker->Post(1000, value, 0), S_OK);
    ASSERT_EQ(WaitForSingleObject(event, 5000), WAIT_OBJECT_0);
    EXPECT_EQ(cell, value + 100);
  }
  worker->Stop();
  CloseHandle(event);
}

TEST_F(WorkerTest, Worker2TurnsForItsWaitHandles) {
  IStreamWorker* worker = Make(kClassWorker2);
  HANDLE first = CreateEvent(nullptr, FALSE, FALSE, nullptr);
  HANDLE second = CreateEvent(nullptr, FALSE, FALSE, nullptr);
  worker->SetCallback(&callback);
  ASSERT_EQ(worker->SetWaitHandle(first, 3001), S_OK);
  ASSERT_EQ(worker->SetWaitHandle(second, 3002), S_OK);
  ASSERT_EQ(worker->SetWaitHandle(first, 3003), S_OK);  // a new code, not a second entry
  ASSERT_EQ(worker->Start(0, 0), S_OK);
  SetEvent(second);
  ASSERT_TRUE(callback.WaitFor(3002));
  SetEvent(first);
  ASSERT_TRUE(callback.WaitFor(3003));
  worker->RemoveWaitHandle(second);
  EXPECT_EQ(worker->Send(1000, 0, 0), 100);  // the thread now waits on the shorter list
  SetEvent(second);
  // A further round trip gives the thread a chance to notice the signalled handle if it were still
  // in its list.
  EXPECT_EQ(worker->Send(1000, 1, 0), 101);
  worker->Stop();
  size_t seconds = 0;
  for (const Turn& turn : callback.Turns()) seconds += turn.code == 3002;
  EXPECT_EQ(seconds, 1u);
  // One wait takes 64 handles, the command event among them.
  std::vector<HANDLE> more;
  HRESULT result = S_OK;
  // The cap of 70 ends the loop even if no handle is ever refused.
  while (result == S_OK && more.size() < 70) {
    more.push_back(CreateEvent(nullptr, FALSE, FALSE, nullptr));
    result = worker->SetWaitHandle(more.back(), 4000);
  }
  EXPECT_EQ(result, E_FAIL);
  EXPECT_EQ(more.size(), 63u);  // 'first' and 62 of these fill the 63 places; the next is refused
  for (HANDLE handle : more) CloseHandle(handle);
  CloseHandle(first);
  CloseHandle(second);
}

}  // namespace

// The worker's own thread sees itself running from its first turn, however soon that turn comes.
TEST_F(WorkerTest, TheThreadSeesItselfRunningFromItsFirstTurn) {
  struct FirstTurnProbe final : IWorkerCallback {
    IStreamWorker* worker = nullptr;
    // Starts at -1 so that a first turn that never came differs from one that saw 0, not running.
    std::atomic<LONG> seen{-1};
    LONG OnWorkerMessage(DWORD code, LONG, LONG) override {
      if (code == 13) seen.store(worker->IsRunning());
      return 0;
    }
  };
  // Repeated because the outcome depends on how soon the new thread runs relative to Start.
  for (int round = 0; round < 20; ++round) {
    FirstTurnProbe probe;
    IStreamWorker* worker = Make();
    probe.worker = worker;
    worker->SetCallback(&probe);
    ASSERT_EQ(worker->Start(0, 0), S_OK);
    worker->Stop();
    EXPECT_EQ(probe.seen.load(), 1) << "round " << round;
    // The probe ends with this round, but the worker is kept in `made` until TearDown.
    worker->SetCallback(nullptr);
  }
}
