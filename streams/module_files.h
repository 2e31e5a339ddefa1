// Which files the module loader may run: regular files with the layer's module suffix that lie
// directly in the module folder, where no other user can plant or change one.
#pragma once

#include <cstdint>
#include <string>

#include "kernel/types.h"

// The folder's canonical form with a trailing '/', or empty when it isn't absolute, doesn't exist or
// others may write to it.
std::string TrustedModuleFolder(const std::string& folder);

// Whether `path` names a module file directly in `trustedFolder` (as TrustedModuleFolder gives it):
// its name ends with the module suffix, and it is a regular file, not a link, that others can't write.
bool IsTrustedModuleFile(const std::string& trustedFolder, const std::string& path);

// The last-write time and size (low 32 bits) the manager records for a module file.
bool ModuleFileStamp(const std::string& path, uint64_t& lastWriteTime, DWORD& fileSize);
