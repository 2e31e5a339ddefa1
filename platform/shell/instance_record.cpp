/*
 * Encodes and decodes a user name in a raw memory view, handling the count byte by byte so that
 * neither host byte order nor alignment matters.
 */
#include "shell/instance_record.h"

#include <cstdint>
#include <cstring>

namespace vs::shell {

bool WriteInstanceRecord(void* view, std::size_t size, const std::string& userName) {
  std::size_t length = userName.size() < kInstanceRecordMaxName ? userName.size() : kInstanceRecordMaxName;
  // Backs up while the first byte cut off is a UTF-8 continuation byte. If a two-byte character
  // spans offsets 255 and 256, the length drops from 256 to 255.
  while (length > 0 && length < userName.size() && (static_cast<unsigned char>(userName[length]) & 0xC0) == 0x80)
    --length;
  if (!view || size < 4 + length + 2) return false;
  auto* bytes = static_cast<unsigned char*>(view);
  std::uint32_t count = static_cast<std::uint32_t>(length + 2);  // the zero, then one more
  for (int i = 0; i < 4; ++i) bytes[i] = static_cast<unsigned char>(count >> (8 * i));
  std::memcpy(bytes + 4, userName.data(), length);
  bytes[4 + length] = 0;
  bytes[5 + length] = 0;
  return true;
}

std::string ReadInstanceRecord(const void* view, std::size_t size) {
  if (!view || size < 5) return {};
  const auto* bytes = static_cast<const unsigned char*>(view);
  std::uint32_t count = 0;
  for (int i = 0; i < 4; ++i) count |= static_cast<std::uint32_t>(bytes[i]) << (8 * i);
  // The earlier test for five bytes keeps size - 4 from wrapping around.
  if (count < 1 || count > size - 4) return {};
  const char* name = reinterpret_cast<const char*>(bytes + 4);
  std::size_t length = ::strnlen(name, count);
  if (length == count) return {};
  return std::string(name, length);
}

}  // namespace vs::shell
