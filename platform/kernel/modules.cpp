/*
 * Loads, finds and unloads libraries by handle on top of dlopen, with ModuleTable as the shared
 * record. LoadLibraryExA turns a name into a canonical path and, under LoaderLock, passes it to
 * LoadDataFile or LoadCode; FreeLibrary undoes that once the last load is given back. Libraries
 * that the dynamic linker brings in by itself take a second route, through AttachLinkedModule and
 * DetachUnloadingModule. The thread's t_loading and the entry's `attached` field keep the two
 * routes from both calling DllMain for one library.
 */
#include "kernel/modules.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <link.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>
#include <vector>

#include "kernel/files.h"
#include "kernel/debug.h"
#include "kernel/dllmain.h"
#include "kernel/module_table.h"

namespace vs::kernel {

namespace {

// The reserved argument of DllMain: non-null for a static load and for the end of the process.
LPVOID const kStaticLoad = reinterpret_cast<LPVOID>(1);

constexpr DWORD kDataFileFlags = LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE | LOAD_LIBRARY_AS_DATAFILE_EXCLUSIVE;
// LOAD_WITH_ALTERED_SEARCH_PATH is accepted but changes nothing here, since libraries are loaded
// by absolute path. A flag outside this set, such as DONT_RESOLVE_DLL_REFERENCES, makes
// LoadLibraryExA fail with ERROR_INVALID_PARAMETER.
constexpr DWORD kKnownLoadFlags = kDataFileFlags | LOAD_WITH_ALTERED_SEARCH_PATH;

// The library LoadLibrary is loading on this thread: its load-time hook leaves the attach to it.
thread_local const std::string* t_loading = nullptr;

// Scopes nest: a static constructor that runs inside dlopen may load another library, and the
// outer path must be back in place afterwards. Only the address of `path` is kept, so the string
// must outlive the scope.
class LoadingScope {
 public:
  explicit LoadingScope(const std::string& path) : previous_(std::exchange(t_loading, &path)) {}
  ~LoadingScope() { t_loading = previous_; }
  LoadingScope(const LoadingScope&) = delete;
  LoadingScope& operator=(const LoadingScope&) = delete;

 private:
  const std::string* previous_;
};

// The platform's own system libraries, all served by the layer.
bool IsSystemLibraryName(std::string_view name) {
  static constexpr std::string_view kNames[] = {"kernel32", "user32", "advapi32", "ole32", "winmm", "version", "urlmon", "msdmo"};
  if (name.size() > 4 && strncasecmp(name.data() + name.size() - 4, ".dll", 4) == 0) name.remove_suffix(4);
  for (std::string_view known : kNames) {
    // Comparing sizes first keeps strncasecmp inside both views, which need not be terminated.
    // "KERNEL32.DLL" loses 4 of its 12 characters and matches "kernel32" on the remaining 8.
    if (name.size() == known.size() && strncasecmp(name.data(), known.data(), name.size()) == 0) return true;
  }
  return false;
}

HMODULE PlatformModule() { return ModuleTable::Instance().FindOrRegister(PlatformMap()); }

HMODULE ExecutableModule() { return ModuleTable::Instance().FindOrRegister(ExecutableMap()); }

// The canonical path of the library `name` names, or empty with the last error set.
std::string ResolveExisting(LPCSTR name) {
  if (!name) return Fail(ERROR_INVALID_PARAMETER, std::string());
  std::string path = LibraryPath(name);
  if (path.empty()) return Fail(ERROR_MOD_NOT_FOUND, std::string());
  // PATH_MAX counts the terminator, so a path of exactly PATH_MAX characters is already too long.
  if (path.size() >= PATH_MAX) return Fail(ERROR_FILENAME_EXCED_RANGE, std::string());
  std::string canonical = CanonicalPath(path);
  if (canonical.empty()) {
    // errno still comes from realpath here; a call placed in between could overwrite it.
    DWORD error = ErrorFromErrno(errno);
    bool missing = error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND;
    return Fail(missing ? ERROR_MOD_NOT_FOUND : error, std::string());
  }
  return canonical;
}

// Checks that `path` is a readable shared object before anything maps it.
bool CheckLibraryFile(const std::string& path) {
  vs::kernel::UniqueFd fd(open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (fd.Get() < 0) {
    SetLastErrorFromErrno();
    return false;
  }
  struct stat st;
  if (fstat(fd.Get(), &st) != 0 || !S_ISREG(st.st_mode)) return Fail(ERROR_MOD_NOT_FOUND, false);
  unsigned char magic[4] = {};
  // A file shorter than 4 bytes gives a short read and is reported as a bad format too. Only the
  // signature is checked; the rest of the file is left to dlopen.
  if (pread(fd.Get(), magic, sizeof magic, 0) != static_cast<ssize_t>(sizeof magic) || std::memcmp(magic, "\x7f" "ELF", 4) != 0) {
    return Fail(ERROR_BAD_EXE_FORMAT, false);
  }
  return true;
}

// The caller holds LoaderLock, so no other load can insert the same file between the searches and
// Insert. The new entry keeps a null map, which is how the table's path and name searches pass
// over data files.
HMODULE LoadDataFile(const std::string& path, DWORD flags) {
  auto& table = ModuleTable::Instance();
  // A library already loaded serves its resources from its code module, as the platform does.
  if (!(flags & LOAD_LIBRARY_AS_DATAFILE_EXCLUSIVE)) {
    if (HMODULE loaded = table.AddReference(path, false)) return loaded;
  }
  if (HMODULE mapped = table.AddReference(path, true)) return mapped;
  if (!CheckLibraryFile(path)) return nullptr;
  ModuleEntry entry;
  entry.object = std::make_shared<DataFileModule>(path);
  entry.loads = 1;
  return table.Insert(std::move(entry));
}

// Needs a canonical path and LoaderLock held. The lock is recursive, so a DllMain called from here
// can load or free other libraries on the same thread.
HMODULE LoadCode(const std::string& path) {
  auto& table = ModuleTable::Instance();
  if (HMODULE loaded = table.AddReference(path, false)) return loaded;
  if (!CheckLibraryFile(path)) return nullptr;

  void* native = nullptr;
  {
    // Covers dlopen alone, because the library's load-time hook runs inside it. AttachLinkedModule
    // compares its own path with t_loading and backs off, leaving the DllMain call to the code
    // below.
    LoadingScope scope(path);
    // RTLD_NOW makes an unresolved function fail here instead of at its first call; RTLD_LOCAL
    // keeps the library's symbols from serving libraries loaded later.
    native = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  }
  if (!native) {
    std::string line = "LoadLibrary: " + std::string(dlerror()) + "\n";
    OutputDebugStringA(line.c_str());
    return Fail(ERROR_MOD_NOT_FOUND, HMODULE{});
  }
  link_map* map = nullptr;
  dlinfo(native, RTLD_DI_LINKMAP, &map);
  // Already in memory under another name (or registered by its hook): one module, one more load.
  if (HMODULE known = table.FindMap(map)) {
    // The object was in memory before, so this dlopen only raised its count. The count is put back
    // and the load is recorded in `loads` instead.
    dlclose(native);
    table.Update(known, [](ModuleEntry& e) { ++e.loads; });
    return known;
  }

  auto module = std::make_shared<LoadedModule>(path, map, native);
  ModuleEntry entry;
  entry.object = module;
  entry.map = map;
  entry.loads = 1;
  HMODULE handle = table.Insert(std::move(entry));

  // With a plain dlsym, a library without a DllMain could pick up that of a dependency and run it
  // under the wrong handle.
  auto dllMain = reinterpret_cast<DllMainProc>(module->FindOwnSymbol("DllMain"));
  if (dllMain) {
    // The handle exists before the call, so that DllMain can use it.
    if (!dllMain(reinterpret_cast<HINSTANCE>(handle), DLL_PROCESS_ATTACH, nullptr)) {
      // A library that refused to start was never attached: it gets no detach call.
      table.Remove(handle);
      // The local `module` keeps the object alive after Remove, so its dlopen handle can still be
      // taken and closed.
      dlclose(module->ReleaseHandle());
      return Fail(ERROR_DLL_INIT_FAILED, HMODULE{});
    }
    table.Update(handle, [dllMain](ModuleEntry& e) { e.attached = dllMain; });
  }
  return handle;
}

// Names of the objects in memory whose file name is `fileName`, case-insensitively.
std::vector<std::string> LoadedObjectsNamed(const std::string& fileName) {
  struct Search {
    const std::string* fileName;
    std::vector<std::string> found;
  } search{&fileName, {}};
  dl_iterate_phdr(
      [](dl_phdr_info* info, size_t, void* data) {
        auto* s = static_cast<Search*>(data);
        const char* name = info->dlpi_name;
        // The executable reports an empty name and is skipped. Returning 0 continues the walk; any
        // other value would end it.
        if (!name || !*name) return 0;
        const char* slash = std::strrchr(name, '/');
        if (strcasecmp(slash ? slash + 1 : name, s->fileName->c_str()) == 0) s->found.emplace_back(name);
        return 0;
      },
      &search);
  return search.found;
}

// A library in memory that the layer has not seen (linked at load time, without the hook).
HMODULE RegisterLoadedObject(const std::string& name) {
  void* native = dlopen(name.c_str(), RTLD_LAZY | RTLD_NOLOAD);
  if (!native) return nullptr;
  link_map* map = nullptr;
  dlinfo(native, RTLD_DI_LINKMAP, &map);
  // FindOrRegister takes a reference of its own for a new entry. The one taken above keeps the
  // library in memory until that is done, and can then be closed.
  HMODULE handle = ModuleTable::Instance().FindOrRegister(map);
  dlclose(native);
  return handle;
}

// `name` must not be null. With a folder the canonical paths must be equal; without one only the
// file name counts, wherever the library lies. "Foo.dll" becomes "Foo.so" in the program folder,
// is cut back to "Foo.so", and matches a loaded "/other/foo.so".
HMODULE FindModule(LPCSTR name) {
  auto& table = ModuleTable::Instance();
  std::string text(name);
  bool hasFolder = text.find_first_of("/\\") != std::string::npos;
  if (!hasFolder && IsSystemLibraryName(text)) return PlatformModule();
  std::string path = LibraryPath(text);
  if (path.empty()) return nullptr;
  if (hasFolder) {
    std::string canonical = CanonicalPath(path);
    if (canonical.empty()) return nullptr;
    if (HMODULE found = table.FindPath(canonical)) return found;
    // The file name, compared without case, only narrows the candidates; the canonical path
    // decides.
    for (const auto& object : LoadedObjectsNamed(canonical.substr(canonical.rfind('/') + 1))) {
      if (CanonicalPath(object) == canonical) return RegisterLoadedObject(object);
    }
    return nullptr;
  }
  std::string fileName = path.substr(path.rfind('/') + 1);
  if (HMODULE found = table.FindFileName(fileName)) return found;
  for (const auto& object : LoadedObjectsNamed(fileName)) {
    if (HMODULE found = RegisterLoadedObject(object)) return found;
  }
  return nullptr;
}

// Looks `name` up in every library of the layer in memory, as the system libraries' exports.
void* FindPlatformSymbol(const char* name) {
  auto& table = ModuleTable::Instance();
  ModuleEntry platform;
  if (!table.Get(PlatformModule(), &platform)) return nullptr;
  // The trailing slash stays in, so that "/opt/app/" does not also match names under "/opt/app2/".
  std::string folder = platform.object->Path().substr(0, platform.object->Path().rfind('/') + 1);
  if (void* symbol = static_cast<LoadedModule&>(*platform.object).FindOwnSymbol(name)) return symbol;

  struct Search {
    const std::string* folder;
    std::vector<std::string> found;
  } search{&folder, {}};
  dl_iterate_phdr(
      [](dl_phdr_info* info, size_t, void* data) {
        auto* s = static_cast<Search*>(data);
        const char* name = info->dlpi_name;
        // The folder test must come first: only after it matches is `name` known to be long enough
        // for the offset in the second test. The 10 is the length of "VsPlatform", so
        // "VsPlatformCd.so" passes.
        if (name && std::strncmp(name, s->folder->c_str(), s->folder->size()) == 0 &&
            std::strncmp(name + s->folder->size(), "VsPlatform", 10) == 0) {
          s->found.emplace_back(name);
        }
        return 0;
      },
      &search);
  for (const auto& library : search.found) {
    HMODULE handle = RegisterLoadedObject(library);
    ModuleEntry entry;
    if (handle && table.Get(handle, &entry)) {
      // The cast holds because entries made by FindOrRegister, which have a link map, carry a
      // LoadedModule.
      if (void* symbol = static_cast<LoadedModule&>(*entry.object).FindOwnSymbol(name)) return symbol;
    }
  }
  return nullptr;
}

}  // namespace

std::shared_ptr<ModuleObject> ModuleFromHandle(HMODULE module) {
  if (!module) module = ExecutableModule();
  return HandleAs<ModuleObject>(module);
}

HMODULE AttachLinkedModule(const void* address, DllMainProc entry) {
  const link_map* map = MapOfAddress(address);
  if (!map || !entry) return nullptr;
  if (t_loading && map->l_name && CanonicalPath(map->l_name) == *t_loading) return nullptr;
  auto& table = ModuleTable::Instance();
  // Registered without a reference, because one of the layer's own would keep the library in
  // memory after whatever loaded it let go.
  HMODULE handle = table.FindOrRegister(map, false);
  if (!handle) return nullptr;
  bool first = false;
  // Testing and setting `attached` under one lock lets a single caller get `first`, even if two
  // arrive together. DllMain itself runs after the lock is released, so it can use the module
  // functions.
  table.Update(handle, [&](ModuleEntry& e) {
    first = !e.attached;
    if (first) e.attached = entry;
  });
  if (first && !entry(reinterpret_cast<HINSTANCE>(handle), DLL_PROCESS_ATTACH, kStaticLoad)) {
    // Cleared so that no detach call follows a refused attach. The entry stays, and the handle is
    // still returned.
    table.Update(handle, [](ModuleEntry& e) { e.attached = nullptr; });
    OutputDebugStringA(("DllMain refused to attach " + ModuleFromHandle(handle)->Path() + "\n").c_str());
  }
  return handle;
}

void DetachUnloadingModule(const void* address) {
  auto& table = ModuleTable::Instance();
  HMODULE handle = table.FindMap(MapOfAddress(address));
  if (!handle) return;  // FreeLibrary detached it and forgot it before unloading
  DllMainProc entry = nullptr;
  table.Update(handle, [&](ModuleEntry& e) { entry = std::exchange(e.attached, nullptr); });
  // Called before Remove, so the handle still names the module during DllMain.
  if (entry) entry(reinterpret_cast<HINSTANCE>(handle), DLL_PROCESS_DETACH, kStaticLoad);
  table.Remove(handle);
}

}  // namespace vs::kernel

using vs::kernel::ModuleEntry;
using vs::kernel::ModuleTable;

HMODULE LoadLibraryExA(LPCSTR fileName, HANDLE reserved, DWORD flags) {
  using namespace vs::kernel;
  if (reserved || (flags & ~kKnownLoadFlags)) return Fail(ERROR_INVALID_PARAMETER, HMODULE{});
  // Answered without counting a load. FreeLibrary on this handle still succeeds, because the
  // platform module is pinned and its count stops at zero.
  if (fileName && !std::strpbrk(fileName, "/\\") && IsSystemLibraryName(fileName)) return PlatformModule();
  std::string path = ResolveExisting(fileName);
  if (path.empty()) return nullptr;
  // Held across both the search and the load, so two threads that ask for the same path end up
  // with one module and one DllMain call.
  std::lock_guard guard(ModuleTable::Instance().LoaderLock());
  return (flags & kDataFileFlags) ? LoadDataFile(path, flags) : LoadCode(path);
}

HMODULE LoadLibraryEx(LPCSTR fileName, HANDLE reserved, DWORD flags) { return LoadLibraryExA(fileName, reserved, flags); }

HMODULE LoadLibraryA(LPCSTR fileName) { return LoadLibraryExA(fileName, nullptr, 0); }

HMODULE LoadLibrary(LPCSTR fileName) { return LoadLibraryExA(fileName, nullptr, 0); }

BOOL FreeLibrary(HMODULE module) {
  auto& table = ModuleTable::Instance();
  std::lock_guard guard(table.LoaderLock());
  bool unload = false;
  DllMainProc detach = nullptr;
  bool found = table.Update(module, [&](ModuleEntry& e) {
    // `loads` is unsigned, and the test keeps an extra free of a pinned module from wrapping it.
    // For an unpinned module, 2 loads drop to 1 and nothing else happens; the next free reaches 0
    // and unloads.
    if (e.loads > 0) --e.loads;
    unload = e.loads == 0 && !e.pinned;
    if (unload) detach = std::exchange(e.attached, nullptr);
  });
  if (!found) return vs::kernel::Fail(ERROR_INVALID_HANDLE, FALSE);
  if (!unload) return TRUE;
  if (detach) detach(reinterpret_cast<HINSTANCE>(module), DLL_PROCESS_DETACH, nullptr);
  // Taken before Remove, after which the handle no longer leads to the object. The entry must be
  // gone before dlclose, whose static destructors may run DetachUnloadingModule; that finds
  // nothing and returns, so DllMain is not detached twice.
  auto object = vs::kernel::ModuleFromHandle(module);
  table.Remove(module);
  if (auto* loaded = dynamic_cast<vs::kernel::LoadedModule*>(object.get())) {
    if (void* native = loaded->ReleaseHandle()) dlclose(native);
  }
  return TRUE;
}

FARPROC GetProcAddress(HMODULE module, LPCSTR procName) {
  using namespace vs::kernel;
  auto object = ModuleFromHandle(module);
  if (!object) return nullptr;
  // No ordinals: a small integer in place of a name names nothing.
  if (reinterpret_cast<uintptr_t>(procName) <= 0xFFFF) return Fail(ERROR_PROC_NOT_FOUND, FARPROC{});
  auto* loaded = dynamic_cast<LoadedModule*>(object.get());
  if (!loaded) return Fail(ERROR_INVALID_HANDLE, FARPROC{});
  // One handle stands for all the system libraries, so a search on it spans the layer's libraries
  // in memory, while another module offers just its own exports.
  void* symbol = loaded->Map() == PlatformMap() ? FindPlatformSymbol(procName) : loaded->FindOwnSymbol(procName);
  if (!symbol) return Fail(ERROR_PROC_NOT_FOUND, FARPROC{});
  return reinterpret_cast<FARPROC>(symbol);
}

HMODULE GetModuleHandleA(LPCSTR moduleName) {
  using namespace vs::kernel;
  if (!moduleName) return ExecutableModule();
  HMODULE found = FindModule(moduleName);
  return found ? found : Fail(ERROR_MOD_NOT_FOUND, HMODULE{});
}

HMODULE GetModuleHandle(LPCSTR moduleName) { return GetModuleHandleA(moduleName); }

HMODULE ModuleHandleFromAddress(const void* address) {
  using namespace vs::kernel;
  // A library not yet in the table is registered here with a lasting reference, so asking for its
  // handle also keeps it loaded.
  HMODULE found = address ? ModuleTable::Instance().FindOrRegister(MapOfAddress(address)) : nullptr;
  return found ? found : Fail(ERROR_MOD_NOT_FOUND, HMODULE{});
}

BOOL GetModuleHandleExA(DWORD flags, LPCSTR moduleNameOrAddress, HMODULE* module) {
  using namespace vs::kernel;
  constexpr DWORD kKnown = GET_MODULE_HANDLE_EX_FLAG_PIN | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT | GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS;
  // Cleared ahead of the checks, so the caller sees null after any failure.
  if (module) *module = nullptr;
  if (!module || (flags & ~kKnown) ||
      ((flags & GET_MODULE_HANDLE_EX_FLAG_PIN) && (flags & GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT))) {
    return Fail(ERROR_INVALID_PARAMETER, FALSE);
  }
  // With FROM_ADDRESS the pointer is used as a plain address and not read as text.
  HMODULE found = (flags & GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS) ? ModuleHandleFromAddress(moduleNameOrAddress)
                                                                   : GetModuleHandleA(moduleNameOrAddress);
  if (!found) return FALSE;
  if (!(flags & GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT)) {
    // The caller now holds a reference of its own, released with FreeLibrary.
    ModuleTable::Instance().Update(found, [flags](ModuleEntry& e) {
      ++e.loads;
      if (flags & GET_MODULE_HANDLE_EX_FLAG_PIN) e.pinned = true;
    });
  }
  *module = found;
  return TRUE;
}

DWORD GetModuleFileNameA(HMODULE module, LPSTR fileName, DWORD size) {
  using namespace vs::kernel;
  auto object = ModuleFromHandle(module);
  if (!object) return 0;
  if (!fileName && size > 0) return Fail(ERROR_INVALID_PARAMETER, DWORD{0});
  const std::string& path = object->Path();
  // Equal sizes fail too, as the terminator needs a place. A 10-character path with size 10 gives
  // 9 characters and a terminator, and returns 10; size 11 holds it all and also returns 10, so
  // only the last error tells them apart. Size 0 writes nothing.
  if (path.size() >= size) {
    // Truncated to the buffer, still terminated; the full size tells the caller it was cut.
    if (size > 0) {
      std::memcpy(fileName, path.data(), size - 1);
      fileName[size - 1] = '\0';
    }
    return Fail(ERROR_INSUFFICIENT_BUFFER, size);
  }
  std::memcpy(fileName, path.c_str(), path.size() + 1);
  return static_cast<DWORD>(path.size());
}

DWORD GetModuleFileName(HMODULE module, LPSTR fileName, DWORD size) { return GetModuleFileNameA(module, fileName, size); }

BOOL DisableThreadLibraryCalls(HMODULE module) {
  auto object = vs::kernel::ModuleFromHandle(module);
  return object && !object->IsDataFile() ? TRUE : vs::kernel::Fail(ERROR_INVALID_HANDLE, FALSE);
}
