// One registry entry of the stream manager: a registered class and the module file it came from.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "streams/class_record_copy.h"

class StreamManager;

// A stand-in for a shared-object getter of a cached module that isn't loaded yet; owned by its entry.
class CallEntry {
 public:
  virtual ~CallEntry() = default;
};

struct ModuleEntry {
  HMODULE module = nullptr;      // null for a built-in class and a cached class not loaded yet
  std::string modulePath;        // empty for a built-in class; compared without regard to case
  uint64_t lastWriteTime = 0;    // file time of the module file
  DWORD fileSize = 0;            // low 32 bits
  DWORD present = 0;             // 1 once confirmed in this run
  std::unique_ptr<ClassRecordCopy> record;  // null only for a cleared entry
  std::unique_ptr<CallEntry> callEntry1;
  std::unique_ptr<CallEntry> callEntry2;
  StreamManager* manager = nullptr;

  // Forgets the module and the record: the state of an entry whose module file changed or vanished.
  void Clear() {
    module = nullptr;
    lastWriteTime = 0;
    fileSize = 0;
    present = 0;
    record.reset();
    callEntry1.reset();
    callEntry2.reset();
  }
};
