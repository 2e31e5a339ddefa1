// One named object's state in a file of the shared-memory folder, shared by every process that has it
// open.
//
// Lifetime: every process holding the segment keeps a shared open-file-description lock on it; the
// last one to close it (it can take the lock exclusively) marks it idle and keeps it for making the
// name again, and removes the name when it drops it or exits. An idle segment is no object: every
// opener that finds one removes it (another process) or makes the object anew in it (this one). Locks die with their
// process, so the references of a crashed process vanish by themselves: a segment left behind by a
// process that crashed while holding the last reference is found unlocked by the next opener, which
// removes it (or, for another user's leftover it may not remove, re-initialises it) and creates the
// object anew, so a crashed program never makes its objects look alive.
//
// Creation publishes a fully initialised segment in one step: it is built in an unnamed file and
// linked under its name; losing that race to another process opens the winner's segment.
//
// Within a process, every open of one name that maps its payload shares one mapping, so a lock in it
// has one address (the thread's list of held robust locks, and ThreadSanitizer, go by address).
#pragma once

#include <functional>
#include <memory>

#include "kernel/named_name.h"

namespace vs::kernel {

struct IdleSegment;
enum class SharedKind : uint32_t { Event = 1, Mutex = 2, Semaphore = 3, FileMapping = 4 };

class VS_PLATFORM_API SharedSegment {
 public:
  struct Spec {
    SharedKind kind = SharedKind::Event;
    // Size of the kind's state (the data of a file mapping).
    uint64_t payloadSize = 0;
    // A value of the kind kept in the header (the protection of a file mapping).
    uint32_t flags = 0;
    // Whether this process needs to write the segment; a read-only opener needs only read access.
    bool writable = true;
    bool openOnly = false;
    // Whether to map the payload (file mappings map their views themselves).
    bool mapPayload = true;
    // Mode of "Global\" segments; per-user ones are always 0600.
    uint32_t globalMode = 0666;
    // Fills the zeroed payload of a new segment before any other process can see it.
    std::function<void(void* payload)> initialise;
  // Undoes `initialise` for a segment that lost the race to be published and is dropped.
  std::function<void(void* payload)> discard;
  };

  // Creates or opens the segment of `name`. Null with the last error on failure: ERROR_FILE_NOT_FOUND
  // (openOnly and missing), ERROR_INVALID_HANDLE (an object of another kind has the name),
  // ERROR_ACCESS_DENIED.
  static std::shared_ptr<SharedSegment> Open(const SharedObjectName& name, const Spec& spec, bool& existed);

  ~SharedSegment();
  SharedSegment(const SharedSegment&) = delete;
  SharedSegment& operator=(const SharedSegment&) = delete;

  // The payload, when mapped.
  void* Payload() const { return payload_; }
  uint64_t PayloadSize() const { return payloadSize_; }
  // Offset of the payload in the file (page aligned for file mappings).
  uint64_t PayloadOffset() const { return payloadOffset_; }
  uint32_t Flags() const { return flags_; }
  int Descriptor() const { return fd_; }
  // Keeps the segment mapped and referenced until the process ends: a robust lock in it that a thread
  // of this process still owns must stay where the kernel can mark it abandoned.
  void KeepUntilExit() { keep_ = true; }

  static uint64_t PayloadOffsetFor(SharedKind kind);

 private:
  SharedSegment(std::string path, SharedKind kind, int fd, void* base, size_t mapped, uint64_t payloadOffset,
                uint64_t payloadSize, uint32_t flags, bool payloadMapped);
  static std::unique_ptr<SharedSegment> Build(const std::string& path, int fd, const Spec& spec);
  static std::unique_ptr<SharedSegment> Attach(const std::string& path, int fd, const Spec& spec);
  static std::unique_ptr<SharedSegment> OpenFile(const SharedObjectName& name, const Spec& spec, bool& existed);
  static std::unique_ptr<SharedSegment> Revive(const IdleSegment& idle, const Spec& spec);

  std::string path_;
  SharedKind kind_;
  int fd_;
  void* base_;
  size_t mapped_;
  void* payload_ = nullptr;
  uint64_t payloadSize_ = 0;
  uint64_t payloadOffset_ = 0;
  uint32_t flags_ = 0;
  bool keep_ = false;
};

}  // namespace vs::kernel
