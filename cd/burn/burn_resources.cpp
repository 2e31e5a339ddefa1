// The burn object's texts: the writer's status codes from the module's string table, and the kit's
// version from the version resource of its library.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <deque>
#include <mutex>
#include <string>
#include <vector>

#include "cd/burn/burn_module.h"
#include "cd/burn/writer_binding.h"
#include "kernel/modules.h"
#include "kernel/resources.h"
#include "kernel/version.h"

namespace cdburn {

namespace {

constexpr uint32_t kUnknownText = 30028, kNotBlankText = 30030;

struct StatusText {
  uint16_t status;
  uint32_t id;
};
constexpr StatusText kStatusTexts[] = {
    {0, 30000},
    {1, 30001},
    {2, 30002},
    {3, 30003},
    {4, 30004},
    {6, 30005},
    {7, 30006},
    {8, 30007},
    {9, 30008},
    {10, 30009},
    {11, 30010},
    {12, 30011},
    {13, 30012},
    {14, 30013},
    {16, 30014},
    {17, 30015},
    {18, 30016},
    {24, 30018},
    {25, 30019},
    {26, 30020},
    {27, 30021},
    {29, 30023},
    {30, 30024},
    {31, 30025},
    {32, 30026},
    {33, 30027}};

// Every text is loaded once and kept for the module's life, so the pointers handed out stay valid.
class ErrorTexts {
 public:
  const char* Text(uint32_t id) {
    std::lock_guard guard(lock_);
    for (const auto& [known, text] : texts_)
      if (known == id) return text.c_str();
    char buffer[512] = "";
    LoadStringA(ThisModule(), id, buffer, sizeof buffer);
    texts_.emplace_back(id, buffer);
    return texts_.back().second.c_str();
  }

 private:
  std::mutex lock_;
  // A deque's elements never move, so their texts' pointers stay valid as it grows.
  std::deque<std::pair<uint32_t, std::string>> texts_;
};

ErrorTexts& Texts() {
  static ErrorTexts texts;
  return texts;
}

}  // namespace

const char* BurnModule::GetErrorText(int32_t code) {
  if (code == cd_burn::kNotBlank) return Texts().Text(kNotBlankText);
  const uint16_t status = static_cast<uint16_t>(code & 0xFFFF);
  for (const StatusText& known : kStatusTexts)
    if (known.status == status) return Texts().Text(known.id);
  return Texts().Text(kUnknownText);
}

int32_t BurnModule::GetKitVersion(char* text, uint32_t size) {
  if (!text) return static_cast<int32_t>(0x80004003);  // E_POINTER
  HMODULE version = LoadLibraryA("version.dll");
  using SizeProc = DWORD (*)(LPCSTR, LPDWORD);
  using InfoProc = BOOL (*)(LPCSTR, DWORD, DWORD, LPVOID);
  using QueryProc = BOOL (*)(LPCVOID, LPCSTR, LPVOID*, UINT*);
  auto sizeOf = version ? reinterpret_cast<SizeProc>(reinterpret_cast<void*>(GetProcAddress(version, "GetFileVersionInfoSizeA"))) : nullptr;
  auto infoOf = version ? reinterpret_cast<InfoProc>(reinterpret_cast<void*>(GetProcAddress(version, "GetFileVersionInfoA"))) : nullptr;
  auto query = version ? reinterpret_cast<QueryProc>(reinterpret_cast<void*>(GetProcAddress(version, "VerQueryValueA"))) : nullptr;
  int32_t status = 0;
  if (size > 0) text[0] = '\0';
  if (!sizeOf || !infoOf || !query) {
    status = 3;
  } else {
    // The kit is VsPlatformCd, which lies beside this module and the writer.
    char folder[1024];
    const std::string kit = vs::kernel::LibraryPath(std::string(ThisModuleFolder(folder, sizeof folder)) + "VsPlatformCd.dll");
    const char* path = kit.c_str();
    DWORD handle = 0;
    const DWORD bytes = sizeOf(path, &handle);
    std::vector<uint8_t> block(bytes);
    void* root = nullptr;
    UINT rootBytes = 0;
    if (bytes == 0 || !infoOf(path, handle, bytes, block.data()) || !query(block.data(), "\\", &root, &rootBytes) ||
        rootBytes < sizeof(VS_FIXEDFILEINFO)) {
      status = 18;
    } else if (size > 0) {
      const auto* info = static_cast<const VS_FIXEDFILEINFO*>(root);
      char formatted[64];
      std::snprintf(formatted, sizeof formatted, "%u.%u.%u.%u", info->dwFileVersionMS >> 16,
                    info->dwFileVersionMS & 0xFFFF, info->dwFileVersionLS >> 16, info->dwFileVersionLS & 0xFFFF);
      // At most 16 characters, always terminated within the size.
      const size_t copied = std::min<size_t>({std::strlen(formatted), size - 1, 16});
      std::memcpy(text, formatted, copied);
      text[copied] = '\0';
    }
  }
  if (version) FreeLibrary(version);
  return status == 0 ? 0 : cd_burn::kFacility | status;
}

}  // namespace cdburn
