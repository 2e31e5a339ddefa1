/*
 * Estimates a DirectX version by checking file versions in one folder against an ordered rule
 * table. The public entry finds the folder and the library name for the last rule, runs the probe,
 * and renders the resulting number as text. A file that is absent or has no readable version
 * merely skips its rule.
 */
#include "editor/shell/directx_probe.h"

#include <cstdio>
#include <cstring>
#include <vector>

#include "dshow/allocator.h"
#include "kernel/errors.h"
#include "kernel/modules.h"
#include "kernel/paths.h"
#include "kernel/version.h"

namespace {

constexpr uint64_t V(WORD a, WORD b, WORD c, WORD d) { return MakeFileVersion(a, b, c, d); }

// Owns the name that the last rule points to, so the pointer lasts as long as the rules do.
struct RuleTable {
  std::vector<DirectXRule> rules;
  std::string d3d9;
};

// The live table's d3d9 stand-in: the layer's graph library, in the folder it was loaded from (the
// program folder).
std::string LayerGraphLibrary() {
  // The module is found through the address of a function it holds, so its file name needn't be
  // known; the fixed name serves when that lookup or the path query fails.
  HMODULE graph = ModuleHandleFromAddress(reinterpret_cast<const void*>(&CreateMemoryAllocator));
  char path[MAX_PATH] = {};
  if (!graph || !GetModuleFileName(graph, path, sizeof(path))) return vs::kernel::JoinPath(vs::kernel::ProgramFolder(), "VsPlatformGraph.so");
  return path;
}

}  // namespace

int CompareFileVersion(uint64_t a, uint64_t b) {
  const uint32_t ah = static_cast<uint32_t>(a >> 32), bh = static_cast<uint32_t>(b >> 32);
  if (ah != bh) return ah < bh ? -1 : 1;
  const uint32_t al = static_cast<uint32_t>(a), bl = static_cast<uint32_t>(b);
  if (al != bl) return al < bl ? -1 : 1;
  return 0;
}

HRESULT ReadFileVersion(const char* path, uint64_t* version) {
  if (!path || !version) return E_INVALIDARG;
  DWORD handle = 0;
  const DWORD size = GetFileVersionInfoSize(path, &handle);
  if (!size) return E_FAIL;
  std::vector<BYTE> block;
  try {
    block.resize(size);
  } catch (...) {
    return E_OUTOFMEMORY;
  }
  if (!GetFileVersionInfo(path, handle, size, block.data())) return E_FAIL;
  void* value = nullptr;
  UINT length = 0;
  if (!VerQueryValue(block.data(), "\\", &value, &length) || length < sizeof(VS_FIXEDFILEINFO)) return E_FAIL;
  VS_FIXEDFILEINFO info;
  // Copied out because the block is a plain byte buffer. The major number ends up in the top 16
  // bits of the result.
  std::memcpy(&info, value, sizeof(info));
  *version = (static_cast<uint64_t>(info.dwFileVersionMS) << 32) | info.dwFileVersionLS;
  return S_OK;
}

size_t DirectXRules(const char* d3d9, const DirectXRule** rules) {
  static const DirectXRule kRules[] = {
      {"ddraw.dll", V(4, 2, 0, 95), 0, 0x10000, false},
      {"ddraw.dll", V(4, 3, 0, 1096), 0, 0x20000, false},
      {"ddraw.dll", V(4, 4, 0, 68), 0, 0x30000, false},
      {"d3drg8x.dll", V(4, 4, 0, 70), 0, 0x30001, false},
      {"ddraw.dll", V(4, 5, 0, 155), 0, 0x50000, false},
      {"ddraw.dll", V(4, 6, 0, 318), 0, 0x60000, false},
      {"ddraw.dll", V(4, 6, 0, 436), 0, 0x60100, false},
      {"dplayx.dll", V(4, 6, 3, 518), 0, 0x60101, false},
      {"ddraw.dll", V(4, 7, 0, 700), 0, 0x70000, false},
      {"dinput.dll", V(4, 7, 0, 716), 0, 0x70001, false},
      {"ddraw.dll", V(4, 8, 0, 400), V(5, 1, 2258, 400), 0x80000, false},
      {"d3d8.dll", V(4, 8, 1, 881), V(5, 1, 2600, 881), 0x80100, false},
      {"d3d8.dll", V(4, 8, 1, 901), V(5, 1, 2600, 901), 0x80101, false},
      {"mpg2splt.ax", V(6, 3, 1, 885), 0, 0x80102, false},
      {"dpnet.dll", V(4, 9, 0, 134), V(5, 2, 3677, 134), 0x80200, false},
      {"d3d9.dll", 0, 0, 0x90000, true},
  };
  // One table per thread. The next call on the same thread rebuilds it, so the returned rules are
  // valid only until then.
  static thread_local RuleTable table;
  table.rules.assign(std::begin(kRules), std::end(kRules));
  table.d3d9 = d3d9 ? d3d9 : "d3d9.dll";
  // Relies on the d3d9 rule staying last, and on the string being assigned first, since assignment
  // can move its buffer.
  table.rules.back().library = table.d3d9.c_str();
  *rules = table.rules.data();
  return table.rules.size();
}

// Later matches overwrite earlier ones, so rules must be in ascending order of result. A version
// that is too low doesn't end the search.
DWORD ProbeDirectXVersion(const std::string& folder, const DirectXRule* rules, size_t count) {
  DWORD result = 0;
  for (size_t i = 0; i < count; ++i) {
    const DirectXRule& rule = rules[i];
    uint64_t version = 0;
    if (FAILED(ReadFileVersion(vs::kernel::JoinPath(folder, rule.library).c_str(), &version))) continue;
    if (rule.anyVersionEnds) return rule.result;
    uint64_t needed = rule.major4;
    // Two numbering lines exist for these files. A d3d8.dll of 5.1.2600.881 is measured against
    // the second and yields 0x80100; a major number other than 4 or 5 skips the rule.
    if (rule.major5) {
      const WORD major = static_cast<WORD>(version >> 48);
      if (major == 4) needed = rule.major4;
      else if (major == 5) needed = rule.major5;
      else continue;
    }
    if (CompareFileVersion(version, needed) >= 0) result = rule.result;
  }
  return result;
}

std::string DirectXVersionText(DWORD version) {
  char text[32];
  const int major = static_cast<int>(version >> 16), minor = static_cast<int>((version >> 8) & 0xFF);
  const int letter = static_cast<int>(version & 0xFF);
  // The low byte counts letters from 1: 0x80102 gives "8.1b", 0x90000 gives "9.0".
  if (letter) std::snprintf(text, sizeof(text), "%d.%d%c", major, minor, 'a' + letter - 1);
  else std::snprintf(text, sizeof(text), "%d.%d", major, minor);
  return text;
}

// Either output may be null. When no rule matches, the call still succeeds, with version 0 and the
// text "0.0".
HRESULT GetDirectXVersion(DWORD* version, char* text, int size) {
  if (version) *version = 0;
  if (text && size > 0) text[0] = '\0';
  const DirectXRule* rules = nullptr;
  const std::string graph = LayerGraphLibrary();
  const size_t count = DirectXRules(vs::kernel::FileNameOf(graph).c_str(), &rules);
  const DWORD found = ProbeDirectXVersion(vs::kernel::FolderOf(graph), rules, count);
  if (version) *version = found;
  if (text && size > 0) {
    std::strncpy(text, DirectXVersionText(found).c_str(), static_cast<size_t>(size) - 1);
    // strncpy leaves no terminator when it truncates: a size of 4 turns "8.1b" into "8.1".
    text[size - 1] = '\0';
  }
  return S_OK;
}
