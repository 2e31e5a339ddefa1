// VsRegister: runs a library's registration entry against the machine hive.
//
//   VsRegister [--hive DIR] [/u] <library>
//
// Loads the library, calls DllRegisterServer (DllUnregisterServer with /u) and frees it. While it
// runs, writes through HKEY_CLASSES_ROOT go to HKEY_LOCAL_MACHINE, so the library registers
// machine-wide. Without --hive the machine hive is the one the environment names (in a build,
// build/etc/machine.hive, beside the tool's own folder); with --hive both hives are in DIR, which
// is created when missing.
// Exits 0 on success, non-zero with a message on failure.
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "com/apartment.h"
#include "kernel/errors.h"
#include "kernel/modules.h"
#include "kernel/registry.h"

namespace {

using RegistrationEntry = HRESULT (*)();

int Usage() {
  std::fprintf(stderr, "usage: VsRegister [--hive DIR] [/u] <library>\n");
  return 2;
}

int Fail(int code, const std::string& message) {
  std::fprintf(stderr, "VsRegister: %s\n", message.c_str());
  return code;
}

// An absolute, resolved path, so that the library is loaded by absolute path.
bool Absolute(const char* path, std::string& out) {
  char resolved[PATH_MAX];
  if (!realpath(path, resolved)) return false;
  out = resolved;
  return true;
}

// COM for the registration entry, which may create objects (the filter mapper) to register with.
class ComScope {
 public:
  ComScope() : result_(CoInitialize(nullptr)) {}
  ~ComScope() {
    if (SUCCEEDED(result_)) CoUninitialize();
  }
  ComScope(const ComScope&) = delete;
  ComScope& operator=(const ComScope&) = delete;
  HRESULT Result() const { return result_; }

 private:
  HRESULT result_;
};

// Frees the library on every way out.
class LoadedLibrary {
 public:
  explicit LoadedLibrary(const std::string& path) : module_(LoadLibrary(path.c_str())) {}
  ~LoadedLibrary() {
    if (module_) FreeLibrary(module_);
  }
  LoadedLibrary(const LoadedLibrary&) = delete;
  LoadedLibrary& operator=(const LoadedLibrary&) = delete;
  HMODULE Get() const { return module_; }

 private:
  HMODULE module_;
};

}  // namespace

int main(int argc, char** argv) {
  const char* hive = nullptr;
  const char* library = nullptr;
  bool unregister = false;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--hive") {
      if (++i >= argc) return Usage();
      hive = argv[i];
    } else if (arg == "/u" || arg == "/U" || arg == "-u") {
      unregister = true;
    } else if (!library && !arg.empty() && arg[0] != '-') {
      library = argv[i];
    } else {
      return Usage();
    }
  }
  if (!library) return Usage();

  std::string libraryPath;
  if (!Absolute(library, libraryPath)) return Fail(3, std::string(library) + ": " + std::strerror(errno));
  if (hive) {
    std::error_code ec;
    std::filesystem::create_directories(hive, ec);
    std::string hivePath;
    if (!Absolute(hive, hivePath)) return Fail(3, std::string(hive) + ": " + std::strerror(errno));
    setenv("VS_REGISTRY_DIR", hivePath.c_str(), 1);
  }
  vs::kernel::SetMachineWideRegistration(true);

  // Fail early, with a clear message, when the machine hive is not ours to write.
  HKEY classes = nullptr;
  const LSTATUS opened = RegCreateKeyEx(HKEY_LOCAL_MACHINE, "Software\\Classes", 0, nullptr, 0, KEY_ALL_ACCESS,
                                        nullptr, &classes, nullptr);
  if (opened != ERROR_SUCCESS) {
    return Fail(4, "cannot write the machine hive (error " + std::to_string(opened) + ")");
  }
  RegCloseKey(classes);

  ComScope com;
  if (FAILED(com.Result())) return Fail(5, "cannot initialise COM");
  LoadedLibrary loaded(libraryPath);
  if (!loaded.Get()) return Fail(5, "cannot load " + libraryPath + " (error " + std::to_string(GetLastError()) + ")");
  const char* entryName = unregister ? "DllUnregisterServer" : "DllRegisterServer";
  // Through void*: the entry has its own signature, not FARPROC's.
  auto entry = reinterpret_cast<RegistrationEntry>(reinterpret_cast<void*>(GetProcAddress(loaded.Get(), entryName)));
  if (!entry) return Fail(6, libraryPath + " has no " + entryName);
  const HRESULT result = entry();
  if (FAILED(result)) {
    char code[16];
    std::snprintf(code, sizeof code, "0x%08X", static_cast<unsigned>(result));
    return Fail(7, std::string(entryName) + " of " + libraryPath + " failed with " + code);
  }
  return 0;
}
