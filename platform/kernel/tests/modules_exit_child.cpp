// Child of the module tests: appends every debug text to the file argv[1], then, by argv[2]:
// "linked" exits at once, "loaded" loads the library argv[3] and exits, "freed" loads and frees it.
#include <cstdio>
#include <cstring>
#include <string>

#include "kernel/debug.h"
#include "kernel/modules.h"

VS_EXPORT int LinkedModuleAttachCount();

int main(int argc, char** argv) {
  if (argc < 3) return 2;
  std::string log = argv[1];
  vs::kernel::SetDebugOutputHook([log](std::string_view text) {
    if (FILE* f = std::fopen(log.c_str(), "a")) {
      std::fwrite(text.data(), 1, text.size(), f);
      std::fclose(f);
    }
  });
  if (LinkedModuleAttachCount() != 1) return 3;
  std::string mode = argv[2];
  if (mode == "linked") return 0;
  if (argc < 4) return 2;
  HMODULE module = LoadLibraryA(argv[3]);
  if (!module) return 4;
  if (mode == "freed" && !FreeLibrary(module)) return 5;
  return 0;
}
