#include "audio/device_guid.h"

namespace vs::audio {
namespace {

uint64_t Fnv1a(const std::string& text, uint64_t seed) {
  uint64_t hash = seed;
  for (unsigned char c : text) {
    hash ^= c;
    hash *= 1099511628211ull;
  }
  return hash;
}

}  // namespace

GUID DeviceGuid(const std::string& name) {
  uint64_t high = Fnv1a(name, 1469598103934665603ull);
  uint64_t low = Fnv1a(name, 0x9E3779B97F4A7C15ull);
  GUID guid;
  guid.Data1 = static_cast<DWORD>(high >> 32);
  guid.Data2 = static_cast<WORD>(high >> 16);
  // A name-based identifier (version 5, RFC 4122 variant), so it never equals a random one's form.
  guid.Data3 = static_cast<WORD>((high & 0x0FFF) | 0x5000);
  for (int i = 0; i < 8; ++i) guid.Data4[i] = static_cast<BYTE>(low >> (56 - 8 * i));
  guid.Data4[0] = static_cast<BYTE>((guid.Data4[0] & 0x3F) | 0x80);
  return guid;
}

}  // namespace vs::audio
