// A child process for the registry tests.
//   set <key> <name> <number>        sets a DWORD under HKCU\<key>
//   write <key> <prefix> <count>     sets <prefix>0 .. <prefix><count-1>, one write each
//   churn <key>                      rewrites a large value forever, each write self-consistent
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "kernel/registry.h"

namespace {

// Ends the process with code 3 on failure, so the callers can use the returned key without a
// check.
HKEY Create(const char* path) {
  HKEY key = nullptr;
  if (RegCreateKeyEx(HKEY_CURRENT_USER, path, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr) != ERROR_SUCCESS) {
    std::fprintf(stderr, "cannot create %s\n", path);
    std::exit(3);
  }
  return key;
}

// The result, 0 or 4, goes straight out as the process's exit code, which the parent test checks.
int SetDword(HKEY key, const std::string& name, DWORD value) {
  const LSTATUS error = RegSetValueEx(key, name.c_str(), 0, REG_DWORD, reinterpret_cast<BYTE*>(&value), 4);
  if (error != ERROR_SUCCESS) std::fprintf(stderr, "set %s failed: %d\n", name.c_str(), static_cast<int>(error));
  return error == ERROR_SUCCESS ? 0 : 4;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 5 && std::strcmp(argv[1], "set") == 0) {
    return SetDword(Create(argv[2]), argv[3], static_cast<DWORD>(std::strtoul(argv[4], nullptr, 10)));
  }
  if (argc == 5 && std::strcmp(argv[1], "write") == 0) {
    HKEY key = Create(argv[2]);
    const int count = std::atoi(argv[4]);
    for (int i = 0; i < count; ++i) {
      if (int rc = SetDword(key, argv[3] + std::to_string(i), static_cast<DWORD>(i))) return rc;
    }
    return 0;
  }
  if (argc == 3 && std::strcmp(argv[1], "churn") == 0) {
    HKEY key = Create(argv[2]);
    std::vector<BYTE> blob(256 * 1024);
    for (DWORD round = 1;; ++round) {
      // Fills the value with the low byte of the round and then puts the full round into the first
      // four bytes, in this order so that the fill does not wipe it out. On a little-endian
      // machine round 258 (0x102) gives 02 01 00 00 and then 02 up to the end.
      std::memset(blob.data(), static_cast<int>(round & 0xFF), blob.size());
      std::memcpy(blob.data(), &round, sizeof round);
      if (RegSetValueEx(key, "blob", 0, REG_BINARY, blob.data(), static_cast<DWORD>(blob.size())) != ERROR_SUCCESS) {
        return 5;
      }
      // Set after the blob, so from the second round on a kill between the two writes leaves
      // "round" one behind the blob.
      if (SetDword(key, "round", round)) return 4;
    }
  }
  std::fprintf(stderr, "usage: VsRegistryTestChild set|write|churn ...\n");
  return 2;
}
