// Replacement of a shared file by the installer: only by a copy from the same maker that is neither
// older nor of a lower file version, and never half written.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "kernel/types.h"

namespace vs::setup {

// What a file's version resource says of it.
struct FileVersionFacts {
  std::string company;   // "CompanyName" of the first translation
  uint64_t version = 0;  // the fixed part's file version, most significant word first
};

// Null when the file has no version resource, no translation or no company name.
std::optional<FileVersionFacts> ReadFileVersionFacts(const std::string& path);

// 1 copied, 0 target kept, a negative HRESULT when a check or the copy failed.
int ConfirmAndReplace(const char* source, const char* target);

}  // namespace vs::setup
