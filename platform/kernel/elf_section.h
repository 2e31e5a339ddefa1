// Reading a module's file without running it: a read-only mapping of the file, and the named
// section found through the ELF section headers.
#pragma once

#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "kernel/types.h"

namespace vs::kernel {

// A whole file mapped read-only; unmapped when destroyed.
class MappedFile {
 public:
  // Null with the last error set (ERROR_FILE_NOT_FOUND, ERROR_ACCESS_DENIED, ...) on failure.
  static std::unique_ptr<MappedFile> Open(const std::string& path);
  ~MappedFile();
  MappedFile(const MappedFile&) = delete;
  MappedFile& operator=(const MappedFile&) = delete;

  std::span<const BYTE> Bytes() const { return {static_cast<const BYTE*>(address_), size_}; }

 private:
  MappedFile(void* address, size_t size) : address_(address), size_(size) {}
  void* address_;
  size_t size_;
};

// The contents of section `name` of a 64-bit little-endian ELF image, checked to lie inside the
// image. FALSE with ERROR_BAD_EXE_FORMAT for an image that is not such an ELF file (or whose
// headers point outside it), ERROR_RESOURCE_DATA_NOT_FOUND when it has no such section.
VS_PLATFORM_API BOOL FindElfSection(std::span<const BYTE> image, std::string_view name, std::span<const BYTE>& section);

}  // namespace vs::kernel
