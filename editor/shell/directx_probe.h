// The DirectX version probe: the installed version from the file versions of a folder's libraries,
// and the file-version helpers it uses.
#pragma once

#include <cstdint>
#include <string>

#include "kernel/types.h"

// (major << 16) | (minor << 8) | letter (0 none, 1 "a", 2 "b", ...).
inline constexpr DWORD kDirectX81 = 0x80100;

HRESULT ReadFileVersion(const char* path, uint64_t* version);
constexpr uint64_t MakeFileVersion(WORD major, WORD minor, WORD build, WORD revision) {
  return (static_cast<uint64_t>(major) << 48) | (static_cast<uint64_t>(minor) << 32) |
         (static_cast<uint64_t>(build) << 16) | revision;
}
int CompareFileVersion(uint64_t a, uint64_t b);

// One rule: when `library` in the folder has at least the version (the one of its own major number
// where two are given), the result is set; `last` ends the probe on any readable file.
struct DirectXRule {
  const char* library;
  uint64_t major4;  // for a file of major version 4 (or any major when major5 is 0)
  uint64_t major5;  // for a file of major version 5, 0 when the rule has one version
  DWORD result;
  bool anyVersionEnds;
};

// The rules in order; later successes overwrite earlier ones. 0 when none matched.
DWORD ProbeDirectXVersion(const std::string& folder, const DirectXRule* rules, size_t count);
// The system's rules, with `d3d9` the name read for the last ("readable at all") rule.
size_t DirectXRules(const char* d3d9, const DirectXRule** rules);
// The live probe: the program folder, whose layer graph library answers the last rule.
HRESULT GetDirectXVersion(DWORD* version, char* text, int size);
// "%d.%d" or "%d.%d%c".
std::string DirectXVersionText(DWORD version);
