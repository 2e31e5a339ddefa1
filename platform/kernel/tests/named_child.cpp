// Child program of the named-object, mapping and process tests: one command per run.
//   exit CODE                          ends with CODE
//   hold-mutex MUTEX READY             takes MUTEX, sets the event READY, sleeps until killed
//   hold-until MUTEX READY FINISH      the same, then releases MUTEX once the event FINISH is set
//   wait KIND NAME MS [READY]          waits on an event, semaphore or mutex (setting the event READY
//                                      first): 0 got it, 1 abandoned, 2 timed out, 3 could not open it
//   count MUTEX MAP TIMES              TIMES times: under MUTEX, read the map's first int, write it + 1
//   create-once NAME START CREATED FINISH  creates mutex NAME when START is set, releases the
//                                      semaphore CREATED, waits for FINISH: 0 created it, 1 it existed
//   write-map NAME TEXT / read-map NAME TEXT   1 when the text differs, 3 when it cannot map
//   report FILE ARGS...                writes the current folder, $VS_CHILD_VALUE and each argument,
//                                      one per line, to FILE
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

#include "kernel/errors.h"
#include "kernel/filemapping.h"
#include "kernel/named.h"
#include "named_wait.h"

using vs::testing::PollWait;

namespace {

std::shared_ptr<vs::kernel::EventObject> OpenEvent(const char* name) {
  bool existed = false;
  return vs::kernel::CreateNamedEvent(name, true, false, true, existed);
}

std::shared_ptr<vs::kernel::MutexObject> Mutex(const char* name) {
  bool existed = false;
  return vs::kernel::CreateNamedMutex(name, false, false, existed);
}

int Wait(const std::string& kind, const char* name, DWORD ms, const char* ready) {
  bool existed = false;
  std::shared_ptr<vs::kernel::Waitable> object;
  if (kind == "event") object = vs::kernel::CreateNamedEvent(name, false, false, true, existed);
  if (kind == "semaphore") object = vs::kernel::CreateNamedSemaphore(name, 0, 1, true, existed);
  if (kind == "mutex") object = vs::kernel::CreateNamedMutex(name, false, true, existed);
  if (!object) return 3;
  if (ready) {
    auto event = OpenEvent(ready);
    if (!event) return 3;
    event->Set();
  }
  const DWORD result = PollWait(*object, ms);
  if (kind == "mutex" && result != WAIT_TIMEOUT) {
    std::static_pointer_cast<vs::kernel::MutexObject>(object)->Release(vs::kernel::CurrentThreadId());
  }
  return result == WAIT_OBJECT_0 ? 0 : result == WAIT_ABANDONED ? 1 : 2;
}

int Count(const char* mutexName, const char* mapName, int times) {
  auto mutex = Mutex(mutexName);
  HANDLE map = OpenFileMappingA(FILE_MAP_WRITE, FALSE, mapName);
  auto* value = map ? static_cast<volatile int*>(MapViewOfFile(map, FILE_MAP_WRITE, 0, 0, 0)) : nullptr;
  if (!mutex || !value) return 3;
  const DWORD tid = vs::kernel::CurrentThreadId();
  for (int i = 0; i < times; ++i) {
    if (PollWait(*mutex, 10000) != WAIT_OBJECT_0) return 2;
    const int seen = *value;
    usleep(100);  // widen the window a broken mutex would let another process into
    *value = seen + 1;
    mutex->Release(tid);
  }
  return 0;
}

int Map(const char* name, const char* text, bool write) {
  HANDLE map = OpenFileMappingA(write ? FILE_MAP_WRITE : FILE_MAP_READ, FALSE, name);
  if (!map) return 3;
  auto* view = static_cast<char*>(MapViewOfFile(map, write ? FILE_MAP_WRITE : FILE_MAP_READ, 0, 0, 0));
  if (!view) return 3;
  int result = 0;
  if (write) std::strcpy(view, text);
  else result = std::strcmp(view, text) == 0 ? 0 : 1;
  UnmapViewOfFile(view);
  CloseHandle(map);
  return result;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return 100;
  const std::string command = argv[1];
  const DWORD tid = vs::kernel::CurrentThreadId();
  if (command == "exit" && argc == 3) return std::atoi(argv[2]);
  if ((command == "hold-mutex" && argc == 4) || (command == "hold-until" && argc == 5)) {
    auto mutex = Mutex(argv[2]);
    auto ready = OpenEvent(argv[3]);
    if (!mutex || !ready || PollWait(*mutex, 10000) != WAIT_OBJECT_0) return 3;
    ready->Set();
    if (command == "hold-mutex") {
      for (;;) pause();
    }
    auto finish = OpenEvent(argv[4]);
    if (!finish || PollWait(*finish, 10000) != WAIT_OBJECT_0) return 2;
    return mutex->Release(tid) ? 0 : 4;
  }
  if (command == "wait" && (argc == 5 || argc == 6)) {
    return Wait(argv[2], argv[3], static_cast<DWORD>(std::atoi(argv[4])), argc == 6 ? argv[5] : nullptr);
  }
  if (command == "count" && argc == 5) return Count(argv[2], argv[3], std::atoi(argv[4]));
  if (command == "create-once" && argc == 6) {
    auto start = OpenEvent(argv[3]);
    bool existed = false;
    auto created = vs::kernel::CreateNamedSemaphore(argv[4], 0, 100, true, existed);
    auto finish = OpenEvent(argv[5]);
    if (!start || !created || !finish || PollWait(*start, 10000) != WAIT_OBJECT_0) return 3;
    auto mutex = vs::kernel::CreateNamedMutex(argv[2], false, false, existed);
    if (!mutex) return 3;
    created->Release(1, nullptr);
    if (PollWait(*finish, 10000) != WAIT_OBJECT_0) return 2;
    return existed ? 1 : 0;
  }
  if ((command == "write-map" || command == "read-map") && argc == 4) {
    return Map(argv[2], argv[3], command == "write-map");
  }
  if (command == "report" && argc >= 3) {
    std::ofstream out(argv[2]);
    char folder[4096];
    out << (getcwd(folder, sizeof folder) ? folder : "?") << "\n";
    const char* value = std::getenv("VS_CHILD_VALUE");
    out << (value ? value : "(unset)") << "\n";
    for (int i = 3; i < argc; ++i) out << argv[i] << "\n";
    return 0;
  }
  return 100;
}
