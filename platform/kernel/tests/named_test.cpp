/*
 * Exercises events, mutexes, semaphores and file mappings that are shared by name between objects,
 * threads and processes. The first tests resolve names to paths under /dev/shm; the later ones
 * create objects through Event and Mutex and watch them with PollWait, IsSignaledFor or
 * TryAcquire. Cross-process cases start the VsNamedChild helper with a verb and object names, then
 * read its exit code: for "wait", 0 means acquired, 1 abandoned, 2 timed out and 3 could not be
 * opened. An object ends with its last open handle, so a test must keep its own pointer alive for
 * as long as children need the name.
 */
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <thread>

#include "kernel/errors.h"
#include "kernel/filemapping.h"
#include "kernel/named.h"
#include "kernel/named_name.h"
#include "named_wait.h"
#include "testing/test_support.h"

using namespace vs::kernel;
using vs::testing::PollWait;

namespace {

std::string Child() { return vs::testing::TestBinary("VsNamedChild"); }

// Creates the event or opens the one already there, unsignalled when new. The fourth argument of
// CreateNamedEvent, false here, is the open-only switch: tests that need a missing name to fail
// call the function directly.
std::shared_ptr<EventObject> Event(const char* name, bool manual = true, bool* existedOut = nullptr) {
  bool existed = false;
  auto event = CreateNamedEvent(name, manual, false, false, existed);
  if (existedOut) *existedOut = existed;
  return event;
}

// Creates or opens, like Event. With initialOwner the calling thread owns a newly made mutex and
// has to release it from that same thread; an existing mutex is opened without being taken.
std::shared_ptr<MutexObject> Mutex(const char* name, bool initialOwner = false, bool* existedOut = nullptr) {
  bool existed = false;
  auto mutex = CreateNamedMutex(name, initialOwner, false, existed);
  if (existedOut) *existedOut = existed;
  return mutex;
}

// Uses EXPECT because a fatal gtest assertion cannot appear in a function that returns a value. A
// name that does not resolve marks the test failed, and the path is returned as it stands.
std::string PathOf(const char* name) {
  SharedObjectName where;
  EXPECT_TRUE(ResolveSharedObjectName(name, where)) << name;
  return where.path;
}

// lstat does not follow a symbolic link, so a link left under the name counts as present even if
// its target is gone.
bool Exists(const std::string& path) {
  struct stat st {};
  return lstat(path.c_str(), &st) == 0;
}

// Restores VS_NAMESPACE on leaving the scope.
class NamespaceOverride {
 public:
  // VS_NAMESPACE must already be set, since a std::string cannot be built from the null that
  // getenv would return. The value is copied before setenv runs, because changing the environment
  // may invalidate the pointer getenv gave.
  explicit NamespaceOverride(const char* value) : saved_(std::getenv("VS_NAMESPACE")) {
    if (value) setenv("VS_NAMESPACE", value, 1);
    else unsetenv("VS_NAMESPACE");
  }
  // Runs on early exits such as a failed ASSERT too, so a changed namespace cannot leak into later
  // tests or the children they start.
  ~NamespaceOverride() { setenv("VS_NAMESPACE", saved_.c_str(), 1); }

 private:
  std::string saved_;
};

TEST(NamedObjectNames, PrefixesScopesAndNamespace) {
  EXPECT_EQ(PathOf("Local\\Obj"), PathOf("Obj"));
  EXPECT_NE(PathOf("Global\\Obj"), PathOf("Obj"));
  EXPECT_NE(PathOf("obj"), PathOf("Obj"));  // names are case-sensitive
  // One prefix at most is taken off: what remains of the first name is "Local\Obj", which is then
  // an ordinary name and differs from "Obj".
  EXPECT_NE(PathOf("Local\\Local\\Obj"), PathOf("Local\\Obj"));

  SharedObjectName global;
  ASSERT_TRUE(ResolveSharedObjectName("Global\\Obj", global));
  EXPECT_TRUE(global.global);
  // Held as a copy, because the overrides below change the variable while this value is still
  // being compared.
  const std::string ns = std::getenv("VS_NAMESPACE");
  EXPECT_NE(PathOf("Obj").find(ns), std::string::npos);
  EXPECT_NE(global.path.find(ns), std::string::npos);
  {
    // The path has to follow the variable as it is now, so a namespace remembered from the first
    // lookup would fail here.
    NamespaceOverride other("another");
    EXPECT_EQ(PathOf("Obj").find(ns), std::string::npos);
  }
  {
    // With the variable unset a name must still resolve, which PathOf checks, but outside the
    // namespace of this test run.
    NamespaceOverride none(nullptr);
    EXPECT_EQ(PathOf("Obj").find(ns), std::string::npos);
  }
}

TEST(NamedObjectNames, NoNameLeavesTheFolderOrMeetsAnother) {
  const std::string folder = "/dev/shm/";
  const std::string longA(250, 'a');
  // Both long names have 250 characters and differ only in the last one, so simply cutting names
  // to a fitting length could make them meet.
  const std::string longB = std::string(249, 'a') + "b";
  // The pairs are chosen to collide under careless escaping: if a dot became %2E while a percent
  // sign was left alone, "a.b" and "a%2Eb" would share a path. The last entry has the greatest
  // accepted length and consists solely of characters a file name cannot hold.
  std::vector<std::string> names = {"a/b", "../../etc/passwd", "a.b", "a%2Eb", "x\\y", "ü", longA, longB,
                                    std::string(MAX_PATH, '/')};
  std::vector<std::string> paths;
  for (const auto& name : names) {
    const std::string path = PathOf(name.c_str());
    ASSERT_EQ(path.compare(0, folder.size(), folder), 0) << name;
    const std::string component = path.substr(folder.size());
    EXPECT_EQ(component.find('/'), std::string::npos) << name;
    // 255 bytes is the Linux limit for one path component; a longer one could not be created at
    // all.
    EXPECT_LE(component.size(), 255u) << name;
    // Comparing with each earlier path covers every pair of names once.
    for (const auto& seen : paths) EXPECT_NE(seen, path) << name;
    paths.push_back(path);
  }
}

TEST(NamedObjectNames, BadNamesFail) {
  struct Case {
    const char* name;
    DWORD error;
  };
  // One character past the limit; a name of exactly MAX_PATH characters resolves in the test
  // above.
  const std::string tooLong(MAX_PATH + 1, 'n');
  const Case cases[] = {{nullptr, ERROR_INVALID_NAME},
                        {"", ERROR_INVALID_NAME},
                        {"Global\\", ERROR_INVALID_NAME},
                        {"Local\\", ERROR_INVALID_NAME},
                        {tooLong.c_str(), ERROR_FILENAME_EXCED_RANGE}};
  for (const auto& c : cases) {
    // Starts as true so that the check for false proves the failing call wrote the flag itself.
    bool existed = true;
    // Clears the thread's last error, so the code read afterwards can only come from the call in
    // between.
    SetLastError(0);
    EXPECT_EQ(CreateNamedMutex(c.name, false, false, existed), nullptr);
    EXPECT_EQ(GetLastError(), c.error) << (c.name ? c.name : "(null)");
    EXPECT_FALSE(existed);
    SetLastError(0);
    EXPECT_EQ(CreateNamedEvent(c.name, true, false, false, existed), nullptr);
    EXPECT_EQ(GetLastError(), c.error);
    // In Win32 a mapping without a name is valid and merely unnamed, so null and empty are swapped
    // for a bare "Global\" here, which has to fail.
    EXPECT_EQ(CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, 4096, c.name && *c.name ? c.name : "Global\\"),
              nullptr);
  }
}

TEST(NamedObjects, LocalAndUnprefixedNamesAreOneObjectGlobalAnother) {
  bool existed = true;
  auto local = Event("Local\\Scoped", true, &existed);
  ASSERT_TRUE(local);
  EXPECT_FALSE(existed);
  auto plain = Event("Scoped", true, &existed);
  ASSERT_TRUE(plain);
  EXPECT_TRUE(existed);
  auto global = Event("Global\\Scoped", true, &existed);
  ASSERT_TRUE(global);
  EXPECT_FALSE(existed);

  // Set through one pointer and read through the other: this shows shared state, not just a
  // matching name, while the global event stays unsignalled.
  local->Set();
  EXPECT_TRUE(plain->IsSignaledFor(0));
  EXPECT_FALSE(global->IsSignaledFor(0));

  // Per-user objects are the user's alone; per-machine ones can be waited on by every user.
  struct stat st {};
  // The mask 0777 drops the file type bits. The modes are compared exactly, so a umask such as
  // 022, which would turn 0666 into 0644 at creation, must not show in the result.
  ASSERT_EQ(stat(PathOf("Scoped").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  ASSERT_EQ(stat(PathOf("Global\\Scoped").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0666u);
}

TEST(NamedObjects, PerUserNameHeldByAPlantedFileIsRefused) {
  // Another user's file, or one others may write, under this user's name is never used or reset.
  struct Case {
    const char* name;
    mode_t mode;
    bool otherOwner;
  };
  for (const Case c : {Case{"PlantedOpen", 0666, false}, Case{"PlantedOther", 0600, true}}) {
    const std::string path = PathOf(c.name);
    // Filled with 4096 visible bytes, so that any reset, truncation or write by the refused call
    // shows up in the comparison below.
    vs::testing::WriteFile(path, std::string(4096, 'x'));
    // Set explicitly, because the umask in force when the file was written may have removed bits
    // the case depends on.
    chmod(path.c_str(), c.mode);
    if (c.otherOwner && chown(path.c_str(), 12345, 12345) != 0) {
      // The file must go before the case is skipped, or it would stay behind under a name that
      // belongs to this namespace.
      unlink(path.c_str());
      continue;  // only a privileged test run can plant another user's file
    }
    bool existed = true;
    SetLastError(0);
    EXPECT_EQ(CreateNamedMutex(c.name, false, false, existed), nullptr) << c.name;
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED)) << c.name;
    // Refusal alone is not enough: the contents must match byte for byte, which shows the file was
    // left as it was.
    EXPECT_EQ(vs::testing::ReadFile(path), std::string(4096, 'x')) << c.name;
    unlink(path.c_str());
  }
}

TEST(NamedObjects, SameNameOtherKindIsRefused) {
  // Kept open to the end of the test. If it were closed, the name would be free and another kind
  // could take it.
  auto mutex = Mutex("Taken");
  ASSERT_TRUE(mutex);
  bool existed = false;
  SetLastError(0);
  EXPECT_EQ(CreateNamedEvent("Taken", true, false, false, existed), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
  SetLastError(0);
  // The "Local\" prefix reaches the same name as plain "Taken", so the clash has to be found on
  // the resolved name.
  EXPECT_EQ(CreateNamedSemaphore("Local\\Taken", 1, 1, false, existed), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
  SetLastError(0);
  EXPECT_EQ(CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, 4096, "Taken"), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
  SetLastError(0);
  // Opening must check the kind as well as creating does; the error tells a wrong kind apart from
  // a missing name, which gives ERROR_FILE_NOT_FOUND.
  EXPECT_EQ(OpenFileMappingA(FILE_MAP_READ, FALSE, "Taken"), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
  // and the mutex is untouched by the attempts
  EXPECT_TRUE(Mutex("Taken", false, &existed));
  EXPECT_TRUE(existed);
}

TEST(NamedObjects, OpenOnlyAndLifetime) {
  bool existed = true;
  SetLastError(0);
  // The fourth argument asks for an existing object only, so a missing name fails instead of being
  // created.
  EXPECT_EQ(CreateNamedEvent("Missing", true, false, true, existed), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));

  auto first = Event("Shared");
  bool opened = false;
  // Asks for auto reset and signalled, the opposite of how the event was made, to show that an
  // opener's arguments do not alter an existing object.
  auto second = CreateNamedEvent("Shared", false, true, true, opened);
  ASSERT_TRUE(first && second);
  EXPECT_TRUE(opened);
  EXPECT_FALSE(second->IsSignaledFor(0));  // the existing object's state, not the opener's arguments
  const std::string path = PathOf("Shared");
  // Closing the creator's pointer does not end the object while another is open, so its file must
  // remain.
  first.reset();
  EXPECT_TRUE(Exists(path));
  // Signalled just before the last close, so that the unsignalled state of the next event of this
  // name proves nothing was carried over.
  second->Set();
  second.reset();
  bool found = true;
  EXPECT_EQ(CreateNamedEvent("Shared", true, false, true, found), nullptr) << "the last close ends the object";
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
  EXPECT_FALSE(Exists(path));
  auto again = Event("Shared", true, &existed);
  ASSERT_TRUE(again);
  EXPECT_FALSE(existed);
  EXPECT_FALSE(again->IsSignaledFor(0));
}

// A closed object's name is kept by its process to make the object again cheaply: to every opener,
// in this process or another, the object is gone until it is made again.
TEST(NamedObjects, AClosedObjectIsGoneForEveryProcessAndMadeAnew) {
  bool existed = true;
  auto event = Event("Closed", true, &existed);
  ASSERT_TRUE(event);
  // Leaves the object signalled at its close; a remade event that kept this state would fail the
  // check further down.
  event->Set();
  event.reset();
  // Exit code 3 is the child's answer for an object it could not open; 2 would mean it opened the
  // event and timed out.
  EXPECT_EQ(vs::testing::RunChild({Child(), "wait", "event", "Closed", "0"}), 3) << "another process cannot open it";
  EXPECT_FALSE(Exists(PathOf("Closed")));
  event = Event("Closed", true, &existed);
  ASSERT_TRUE(event);
  EXPECT_FALSE(existed);
  EXPECT_FALSE(event->IsSignaledFor(0));

  // Made again in this process: a fresh object, which another process then shares.
  event->Set();
  event.reset();
  // Each round ends by closing a signalled event, so the next one fails if state survives.
  // Repeating also covers remaking an object that was itself remade.
  for (int round = 0; round < 3; ++round) {
    event = Event("Closed", true, &existed);
    ASSERT_TRUE(event);
    EXPECT_FALSE(existed) << round;
    EXPECT_FALSE(event->IsSignaledFor(0)) << round;
    EXPECT_EQ(vs::testing::RunChild({Child(), "wait", "event", "Closed", "0"}), 2) << "opened, not signalled";
    event->Set();
    EXPECT_EQ(vs::testing::RunChild({Child(), "wait", "event", "Closed", "0"}), 0);
    event.reset();
  }
  // Another kind may take the name of a closed object.
  auto mutex = Mutex("Closed", true, &existed);
  ASSERT_TRUE(mutex);
  EXPECT_FALSE(existed);
  // Released before the close, so the mutex ends unowned and the next creation starts from a plain
  // closed object.
  EXPECT_TRUE(mutex->Release(CurrentThreadId()));
  mutex.reset();
  auto owned = Mutex("Closed", true, &existed);
  ASSERT_TRUE(owned);
  EXPECT_FALSE(existed);
  // A mark left from an earlier life of the name would show here as an abandoned mutex although no
  // owner has died.
  EXPECT_FALSE(owned->TakeAbandoned());
  EXPECT_TRUE(owned->Release(CurrentThreadId())) << "made anew with its initial owner";
}

TEST(NamedMutex, RecursiveOwnershipAndRelease) {
  // Ownership depth is 1 after creation and 2 after the wait below, so two releases succeed and
  // the third fails with ERROR_NOT_OWNER.
  bool existed = false;
  auto mutex = Mutex("Recursive", true, &existed);
  ASSERT_TRUE(mutex);
  const DWORD me = CurrentThreadId();
  EXPECT_EQ(PollWait(*mutex, 0), WAIT_OBJECT_0);  // owned from creation, taken again
  DWORD otherResult = 0;
  BOOL otherRelease = TRUE;
  DWORD otherError = 0;
  std::thread([&] {
    // Ownership belongs to a thread, not to the process or the pointer: another thread using the
    // same object times out and may not release it.
    otherResult = PollWait(*mutex, 20);
    otherRelease = mutex->Release(CurrentThreadId());
    // The last error is kept per thread, so it has to be copied out before this thread ends.
    otherError = GetLastError();
  }).join();
  EXPECT_EQ(otherResult, static_cast<DWORD>(WAIT_TIMEOUT));
  EXPECT_FALSE(otherRelease);
  EXPECT_EQ(otherError, static_cast<DWORD>(ERROR_NOT_OWNER));
  EXPECT_TRUE(mutex->Release(me));
  EXPECT_TRUE(mutex->Release(me));
  SetLastError(0);
  EXPECT_FALSE(mutex->Release(me));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NOT_OWNER));
  // Waits and releases inside one thread; if it ended while still the owner, the next wait would
  // report the mutex as abandoned.
  std::thread([&] { otherResult = PollWait(*mutex, 1000); mutex->Release(CurrentThreadId()); }).join();
  EXPECT_EQ(otherResult, WAIT_OBJECT_0);

  // Asking for ownership of an existing mutex opens it without taking it.
  auto opened = Mutex("Recursive", true, &existed);
  ASSERT_TRUE(opened);
  EXPECT_TRUE(existed);
  // The failed release is the proof that opening with initialOwner took nothing.
  EXPECT_FALSE(opened->Release(me));
}

TEST(NamedMutex, HandlesOfOneNameShareOwnership) {
  // Each open gives its own object; the owner and the depth are the mutex's, whichever handle is used.
  auto first = Mutex("TwoHandles");
  auto second = Mutex("TwoHandles");
  ASSERT_TRUE(first && second);
  const DWORD me = CurrentThreadId();
  ASSERT_EQ(PollWait(*first, 0), WAIT_OBJECT_0);
  ASSERT_EQ(PollWait(*second, 0), WAIT_OBJECT_0);
  // The answer depends on who asks: the owner can take the mutex again, so for its thread it
  // counts as signalled while others time out.
  EXPECT_TRUE(second->IsSignaledFor(me));
  DWORD other = 0;
  std::thread([&] { other = PollWait(*second, 10); }).join();
  EXPECT_EQ(other, static_cast<DWORD>(WAIT_TIMEOUT));
  // Two waits through different objects gave depth 2. Both releases go through the first, after
  // which the second has nothing left to release.
  EXPECT_TRUE(first->Release(me));
  EXPECT_TRUE(first->Release(me));
  EXPECT_FALSE(second->Release(me));
  std::thread([&] {
    other = PollWait(*second, 1000);
    first->Release(CurrentThreadId());
  }).join();
  EXPECT_EQ(other, WAIT_OBJECT_0);
}

TEST(NamedMutex, OwnerThreadEndingAbandonsIt) {
  auto mutex = Mutex("ThreadDies");
  ASSERT_TRUE(mutex);
  // The thread takes the mutex and ends without releasing it, which is what makes it abandoned.
  std::thread([&] { EXPECT_EQ(PollWait(*mutex, 1000), WAIT_OBJECT_0); }).join();
  // WAIT_ABANDONED still grants ownership, so the release below is needed.
  EXPECT_EQ(PollWait(*mutex, 1000), static_cast<DWORD>(WAIT_ABANDONED));
  // PollWait has already asked TakeAbandoned once, and asking clears the mark, so a second call
  // answers false.
  EXPECT_FALSE(mutex->TakeAbandoned());
  EXPECT_TRUE(mutex->Release(CurrentThreadId()));
  EXPECT_EQ(PollWait(*mutex, 1000), WAIT_OBJECT_0);  // reported once only
  EXPECT_TRUE(mutex->Release(CurrentThreadId()));

  // The owner closed its handle before ending: the mutex stays owned until the thread ends.
  std::thread([] {
    auto own = Mutex("ThreadDies");
    ASSERT_TRUE(own);
    EXPECT_EQ(PollWait(*own, 1000), WAIT_OBJECT_0);
  }).join();
  EXPECT_EQ(PollWait(*mutex, 1000), static_cast<DWORD>(WAIT_ABANDONED));
  EXPECT_TRUE(mutex->Release(CurrentThreadId()));
}

TEST(NamedMutex, KilledOwnerProcessAbandonsItToTheNextWaiter) {
  auto mutex = Mutex("Global\\Killed");
  auto ready = Event("Ready");
  ASSERT_TRUE(mutex && ready);
  // The child takes the mutex and then sets "Ready". Waiting for that event first makes sure the
  // mutex is held before the next check looks at it.
  const int holder = vs::testing::StartChild({Child(), "hold-mutex", "Global\\Killed", "Ready"});
  ASSERT_GT(holder, 0);
  ASSERT_EQ(PollWait(*ready, 10000), WAIT_OBJECT_0);
  EXPECT_EQ(PollWait(*mutex, 0), static_cast<DWORD>(WAIT_TIMEOUT));
  // A waiter in a third process is waiting when the holder dies.
  const int waiter = vs::testing::StartChild({Child(), "wait", "mutex", "Global\\Killed", "10000"});
  ASSERT_GT(waiter, 0);
  // Gives the waiter time to enter its wait, since it is started without an event that would tell
  // when it has.
  usleep(20000);
  kill(holder, SIGKILL);
  // A child killed by a signal reports 128 plus its number, so SIGKILL, 9, gives 137. Waiting here
  // also makes sure the holder is gone.
  EXPECT_EQ(vs::testing::WaitChild(holder), 128 + SIGKILL);
  EXPECT_EQ(vs::testing::WaitChild(waiter), 1);  // abandoned
  EXPECT_EQ(PollWait(*mutex, 1000), WAIT_OBJECT_0);  // the waiter released it: no longer abandoned
  EXPECT_TRUE(mutex->Release(CurrentThreadId()));
}

TEST(NamedMutex, KilledOwnerAbandonsItToThisProcess) {
  auto ready = Event("Ready2");
  ASSERT_TRUE(ready);
  const int holder = vs::testing::StartChild({Child(), "hold-mutex", "Lonely", "Ready2"});
  ASSERT_EQ(PollWait(*ready, 10000), WAIT_OBJECT_0);
  bool existed = false;
  // Must be opened while the holder is alive. Otherwise the object would end with its only
  // process, and a fresh mutex would come back instead of an abandoned one.
  auto mutex = Mutex("Lonely", false, &existed);
  ASSERT_TRUE(mutex);
  EXPECT_TRUE(existed);
  kill(holder, SIGKILL);
  vs::testing::WaitChild(holder);
  EXPECT_EQ(PollWait(*mutex, 1000), static_cast<DWORD>(WAIT_ABANDONED));
  EXPECT_TRUE(mutex->Release(CurrentThreadId()));
}

TEST(NamedObjects, ObjectsOfAKilledProcessDoNotOutliveIt) {
  // The single-instance check asks whether a mutex already exists: a crashed holder must not answer.
  auto ready = Event("Ready3");
  const int holder = vs::testing::StartChild({Child(), "hold-mutex", "Instance", "Ready3"});
  ASSERT_EQ(PollWait(*ready, 10000), WAIT_OBJECT_0);
  EXPECT_TRUE(Exists(PathOf("Instance")));
  kill(holder, SIGKILL);
  vs::testing::WaitChild(holder);
  bool existed = true;
  // Asks for an existing mutex only, so a file left by the killed process must be recognised as
  // dead rather than opened.
  EXPECT_EQ(CreateNamedMutex("Instance", false, true, existed), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
  auto mutex = Mutex("Instance", true, &existed);
  ASSERT_TRUE(mutex);
  EXPECT_FALSE(existed);
  // This is a new mutex, not the dead holder's passed on, so it carries no abandoned mark.
  EXPECT_FALSE(mutex->TakeAbandoned());
  EXPECT_TRUE(mutex->Release(CurrentThreadId()));
}

TEST(NamedMutex, ExcludesAcrossProcesses) {
  auto mutex = Mutex("Counter");
  // A new mapping reads as zero, which is the counter's starting value. It stays open here so that
  // the children share one mapping and the total can be read after they end.
  HANDLE map = CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, 4096, "CounterMap");
  ASSERT_TRUE(mutex && map);
  // Volatile because other processes change the value behind the compiler's back. A size of 0 maps
  // the whole object, and read access is enough on this side.
  auto* value = static_cast<volatile int*>(MapViewOfFile(map, FILE_MAP_READ, 0, 0, 0));
  ASSERT_TRUE(value);
  constexpr int kChildren = 4, kTimes = 50;
  std::vector<int> pids;
  for (int i = 0; i < kChildren; ++i) {
    pids.push_back(vs::testing::StartChild({Child(), "count", "Counter", "CounterMap", std::to_string(kTimes)}));
  }
  for (int pid : pids) EXPECT_EQ(vs::testing::WaitChild(pid), 0);
  // 4 children adding 50 each make 200; two overlapping read-and-add steps would lose an update
  // and leave less.
  EXPECT_EQ(*value, kChildren * kTimes);
  UnmapViewOfFile(const_cast<int*>(value));
  CloseHandle(map);
}

TEST(NamedObjects, ConcurrentCreatorsAgreeOnOneCreation) {
  auto start = Event("Start");
  auto finish = Event("Finish");
  bool existed = false;
  // Counts the children that have reached their result: it starts at 0, and each child adds one.
  auto created = CreateNamedSemaphore("Created", 0, 100, false, existed);
  ASSERT_TRUE(start && finish && created);
  constexpr int kChildren = 6;
  std::vector<int> pids;
  for (int i = 0; i < kChildren; ++i) {
    // Children wait for "Start" so that they race for "Contested", and hold it until "Finish". If
    // one closed it early, the object could end and a second child would rightly create it again.
    pids.push_back(vs::testing::StartChild({Child(), "create-once", "Contested", "Start", "Created", "Finish"}));
  }
  usleep(50000);
  start->Set();
  // Six successful waits mean that all six children have reported, so only now may they let go of
  // the contested object.
  for (int i = 0; i < kChildren; ++i) ASSERT_EQ(PollWait(*created, 10000), WAIT_OBJECT_0);
  finish->Set();
  int creators = 0;
  for (int pid : pids) {
    const int code = vs::testing::WaitChild(pid);
    EXPECT_TRUE(code == 0 || code == 1) << code;
    // Exit code 0 marks the child that created the object and 1 one that found it; the comparison
    // adds 1 for each creator.
    creators += code == 0;
  }
  EXPECT_EQ(creators, 1);
}

TEST(NamedEvent, SignalsAcrossProcesses) {
  struct Case {
    bool manual;
    int released;  // children (of two) that one Set lets through
  };
  for (const Case c : {Case{true, 2}, Case{false, 1}}) {
    const std::string name = c.manual ? "ManualCross" : "AutoCross";
    auto event = Event(name.c_str(), c.manual);
    ASSERT_TRUE(event);
    std::vector<int> pids;
    for (int i = 0; i < 2; ++i) pids.push_back(vs::testing::StartChild({Child(), "wait", "event", name, "300"}));
    // Lets both children begin waiting before the event is set. A child that is not let through
    // gives up after 300 ms.
    usleep(30000);
    event->Set();
    int through = 0;
    for (int pid : pids) through += vs::testing::WaitChild(pid) == 0;
    EXPECT_EQ(through, c.released) << name;
    // A manual-reset event stays signalled after both have passed; an auto-reset one was used up
    // by the single child it released.
    EXPECT_EQ(event->IsSignaledFor(0), c.manual) << name;
  }
  // Held open during the child's run; without it the child would fail to open the name and exit
  // with 3 instead of 2.
  auto unset = Event("NeverSet");
  EXPECT_EQ(vs::testing::RunChild({Child(), "wait", "event", "NeverSet", "30"}), 2);
}

TEST(NamedEvent, AutoResetTakesOnceAndRollsBack) {
  auto event = Event("Auto", false);
  ASSERT_TRUE(event);
  event->Set();
  // A successful take resets an auto-reset event, so the second attempt finds nothing.
  EXPECT_TRUE(event->TryAcquire(1));
  EXPECT_FALSE(event->TryAcquire(1));
  event->Unacquire(1);  // a wait for all that gave up hands it back
  EXPECT_TRUE(event->TryAcquire(1));
  event->Set();
  event->Reset();
  EXPECT_FALSE(event->IsSignaledFor(1));
}

TEST(NamedEvent, PulseReleasesAWaiterAndLeavesItReset) {
  for (bool manual : {true, false}) {
    const std::string name = manual ? "PulseManual" : "PulseAuto";
    auto event = Event(name.c_str(), manual);
    auto waiting = Event((name + "Waiting").c_str());
    // The last argument names an event the child sets when it is about to wait, so pulses do not
    // start before it is there.
    const int pid = vs::testing::StartChild({Child(), "wait", "event", name, "5000", name + "Waiting"});
    ASSERT_EQ(PollWait(*waiting, 10000), WAIT_OBJECT_0);
    // A pulse reaches only a waiter that looks within its window; a busy machine may let the child
    // miss one, so pulse until it is through.
    int status = -1;
    // At most 200 rounds with 20 ms sleeps, about 4 seconds, which is within the child's own 5000
    // ms limit on a machine that keeps pace.
    for (int i = 0; i < 200 && status < 0; ++i) {
      event->Pulse();
      EXPECT_FALSE(event->IsSignaledFor(0));
      usleep(20000);
      int raw = 0;
      // Polls without blocking so that pulsing can go on. A match also reaps the child, so its
      // status is kept at once; death by a signal becomes 128 and fails the check below.
      if (waitpid(pid, &raw, WNOHANG) == pid) status = WIFEXITED(raw) ? WEXITSTATUS(raw) : 128;
    }
    // Reached only if the child has not been reaped, since a process can be waited for just once.
    if (status < 0) status = vs::testing::WaitChild(pid);
    EXPECT_EQ(status, 0) << name;
  }
}

TEST(NamedSemaphore, CountsAcrossProcesses) {
  bool existed = false;
  auto semaphore = CreateNamedSemaphore("Global\\Slots", 0, 3, false, existed);
  ASSERT_TRUE(semaphore);
  std::vector<int> pids;
  for (int i = 0; i < 3; ++i) pids.push_back(vs::testing::StartChild({Child(), "wait", "semaphore", "Global\\Slots", "300"}));
  usleep(30000);
  LONG previous = -1;
  // Starts at 0 and adds 2, so two of the three children get through and the third times out,
  // leaving the count at 0.
  ASSERT_TRUE(semaphore->Release(2, &previous));
  EXPECT_EQ(previous, 0);
  int through = 0;
  for (int pid : pids) through += vs::testing::WaitChild(pid) == 0;
  EXPECT_EQ(through, 2);
  EXPECT_FALSE(semaphore->IsSignaledFor(0));
}

TEST(NamedSemaphore, LimitsAndArguments) {
  bool existed = false;
  auto semaphore = CreateNamedSemaphore("Limits", 1, 2, false, existed);
  ASSERT_TRUE(semaphore);
  LONG previous = -1;
  SetLastError(0);
  // 1 plus 2 would pass the maximum of 2. The release is refused as a whole: previous keeps its
  // -1, and the next release still sees a count of 1.
  EXPECT_FALSE(semaphore->Release(2, &previous));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_TOO_MANY_POSTS));
  EXPECT_EQ(previous, -1);
  EXPECT_TRUE(semaphore->Release(1, &previous));
  EXPECT_EQ(previous, 1);
  EXPECT_FALSE(semaphore->Release(0, nullptr));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  EXPECT_TRUE(semaphore->TryAcquire(1));
  EXPECT_TRUE(semaphore->TryAcquire(1));
  EXPECT_FALSE(semaphore->TryAcquire(1));
  // Hands one unit back to the emptied semaphore, as a wait for several objects does when it gives
  // up.
  semaphore->Unacquire(1);
  EXPECT_TRUE(semaphore->IsSignaledFor(1));

  struct Case {
    LONG initial, maximum;
  };
  // The cases are a negative initial count, an initial count above the maximum, and a maximum of
  // zero or below.
  for (const Case c : {Case{-1, 1}, Case{2, 1}, Case{0, 0}, Case{0, -5}}) {
    SetLastError(0);
    EXPECT_EQ(CreateNamedSemaphore("Bad", c.initial, c.maximum, false, existed), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER)) << c.initial << "/" << c.maximum;
  }
}

}  // namespace
