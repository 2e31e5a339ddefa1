// Registered window message numbers, shared by the processes of one user and namespace through a
// small table file in the user's runtime folder: a record per name, in order of first registration, the
// record's position giving the number. When the table cannot be used (a file of another owner, no
// shared-memory folder) the numbers are per process.
#pragma once

#include <mutex>
#include <string>
#include <unordered_map>

#include "kernel/types.h"

namespace vs::user {

class RegisteredMessages {
 public:
  static RegisteredMessages& Instance();
  // 0 with the last error set for a bad name or a full table.
  UINT Register(const char* name);

 private:
  // The number from the shared table, or 0 when the table cannot be used.
  UINT FromSharedTable(const std::string& key);
  std::mutex mutex_;
  std::unordered_map<std::string, UINT> known_;
};

}  // namespace vs::user
