#include "common/wave/riff_facts.h"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include "kernel/byte_reader.h"

RiffFacts ScanRiffFacts(const char* path) {
  RiffFacts facts;
  std::FILE* file = path ? std::fopen(path, "rb") : nullptr;
  if (!file) return facts;
  std::error_code error;
  const uint64_t size = std::filesystem::file_size(path, error);
  BYTE header[12];
  if (!error && std::fread(header, 1, 12, file) == 12 && std::memcmp(header, "RIFF", 4) == 0) {
    uint64_t at = 12;
    BYTE chunk[8];
    for (int guard = 0; guard < 4096 && std::fread(chunk, 1, 8, file) == 8; ++guard) {
      const uint64_t length = vs::kernel::ByteReader(chunk).U32At(4);
      if (std::memcmp(chunk, "data", 4) == 0) {
        facts.dataOverruns = at + 8 + length > size;
        break;
      }
      BYTE count[4];
      if (std::memcmp(chunk, "fact", 4) == 0 && length >= 4 && std::fread(count, 1, 4, file) == 4) {
        facts.hasFact = true;
        facts.factFrames = vs::kernel::ByteReader(count).U32At(0);
      }
      at += 8 + length + (length & 1);
      if (at >= size || std::fseek(file, static_cast<long>(at), SEEK_SET) != 0) break;
    }
  }
  std::fclose(file);
  return facts;
}
