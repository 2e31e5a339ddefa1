/*
 * Runs the Windows-style module calls (load, free, procedure lookup, module names) on real shared
 * libraries and checks handles, reference counts and last errors. The test libraries report their
 * construction and DllMain calls as debug text, which DebugCapture collects through a hook, so a
 * test can compare what ran, and in what order, with the calls it made. InMemory asks the dynamic
 * loader itself, which tells a dropped reference from a real unload. Tests that load the test
 * module also free it, because they share one process and several expect that library to be gone.
 * Behaviour at process exit is observed in child programs that log to a file, as no check here
 * could run after it.
 */
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "kernel/debug.h"
#include "kernel/errors.h"
#include "kernel/modules.h"
#include "testing/test_support.h"

// Both are defined in a library linked to this program, so they report what its DllMain saw before
// any test began.
VS_EXPORT int LinkedModuleAttachCount();
VS_EXPORT HINSTANCE LinkedModuleInstance();

namespace {

using vs::testing::TestBinary;

// Collects the debug texts written while it lives.
class DebugCapture {
 public:
  // The hook captures this object's address, so the object has to stay where it is for as long as
  // the hook is installed.
  DebugCapture() {
    previous_ = vs::kernel::SetDebugOutputHook([this](std::string_view text) {
      // Texts arrive on whichever thread loads or frees a module; the concurrent test writes from
      // four at once.
      std::lock_guard guard(lock_);
      texts_.emplace_back(text);
    });
  }
  // The destructor's body runs before the members are destroyed, so the hook is replaced while the
  // lock and the list it uses still exist.
  ~DebugCapture() { vs::kernel::SetDebugOutputHook(std::move(previous_)); }

  // Returns a copy taken under the lock, so the caller can walk it while other threads keep adding
  // texts.
  std::vector<std::string> Texts() {
    std::lock_guard guard(lock_);
    return texts_;
  }

 private:
  vs::kernel::DebugOutputHook previous_;
  std::mutex lock_;
  std::vector<std::string> texts_;
};

using Texts = std::vector<std::string>;

// Resolves symbolic links, to match the resolved paths that modules report. It throws when the
// path doesn't exist, so it suits only files that are there.
std::string Canonical(const std::string& path) { return std::filesystem::canonical(path).string(); }

// With RTLD_NOLOAD, dlopen gives a handle only for a library that is already loaded. A successful
// probe still adds a reference, which must be closed again, or the probe itself would keep the
// library in memory and break later checks that it is gone.
bool InMemory(const std::string& path) {
  void* native = dlopen(path.c_str(), RTLD_LAZY | RTLD_NOLOAD);
  if (native) dlclose(native);
  return native != nullptr;
}

// The caller states the function's exact type and nothing verifies it. A failed lookup comes back
// as a null pointer, so tests that call the result at once rely on the name being exported.
template <typename F>
F Proc(HMODULE module, const char* name) {
  return reinterpret_cast<F>(reinterpret_cast<void*>(GetProcAddress(module, name)));
}

const std::string kModule = TestBinary("VsTestModule.so");

// A real kernel object of another kind: its handle is in the handle table, yet the module calls
// have to refuse it.
class NotAModule : public vs::kernel::KernelObject {
 public:
  vs::kernel::ObjectKind Kind() const override { return vs::kernel::ObjectKind::Other; }
};

// Follows one module through two references, its unload and a fresh load. The construct text comes
// first because the library's static objects are built before its DllMain is called.
TEST(Modules, DllMainRunsOncePerLoad) {
  DebugCapture capture;
  HMODULE module = LoadLibraryA(kModule.c_str());
  ASSERT_NE(module, nullptr) << GetLastError();
  EXPECT_EQ(capture.Texts(), (Texts{"test module: construct\n", "test module: attach\n"}));
  EXPECT_EQ(Proc<HINSTANCE (*)()>(module, "TestModuleInstance")(), module);

  // The same file by another spelling is the same module: one more reference, no second attach.
  std::string other = kModule.substr(0, kModule.size() - 3) + ".DLL";
  // The last three characters, ".so", were cut off, so "/dir/VsTestModule.so" is now
  // "\dir\VsTestModule.DLL".
  std::replace(other.begin(), other.end(), '/', '\\');
  EXPECT_EQ(LoadLibraryA(other.c_str()), module);
  EXPECT_EQ(capture.Texts().size(), 2u);
  // Two loads were counted, so this free only lowers the count to one: the code stays mapped and
  // callable.
  ASSERT_TRUE(FreeLibrary(module));
  EXPECT_TRUE(InMemory(kModule));
  EXPECT_EQ(Proc<int (*)()>(module, "TestModuleAnswer")(), 42);

  ASSERT_TRUE(FreeLibrary(module));
  EXPECT_EQ(capture.Texts(), (Texts{"test module: construct\n", "test module: attach\n", "test module: detach\n"}));
  EXPECT_FALSE(InMemory(kModule));
  // Cleared first, so that an error left by an earlier call can't satisfy the check below; the
  // other tests do the same.
  SetLastError(0);
  EXPECT_FALSE(FreeLibrary(module));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));

  // Loading it again is a new load with its own attach.
  HMODULE again = LoadLibraryA(kModule.c_str());
  ASSERT_NE(again, nullptr);
  // The three earlier texts plus a new construct and attach make five.
  EXPECT_EQ(capture.Texts().size(), 5u);
  EXPECT_TRUE(FreeLibrary(again));
  EXPECT_EQ(capture.Texts().back(), "test module: detach\n");
}

// A plain dlsym on a library handle also searches the libraries it depends on, so GetLastError
// would be found through the module's own dependency. The lookup has to reject such a symbol.
TEST(Modules, ProcedureLookupFindsOnlyTheModulesOwnExports) {
  HMODULE module = LoadLibraryA(kModule.c_str());
  ASSERT_NE(module, nullptr);
  EXPECT_EQ(Proc<int (*)()>(module, "TestModuleAnswer")(), 42);
  EXPECT_EQ(Proc<HMODULE (*)()>(module, "TestModuleHandleFromAddress")(), module);
  struct Case {
    const char* name;
    DWORD error;
  } cases[] = {
      {"NoSuchProcedure", ERROR_PROC_NOT_FOUND},
      {"GetLastError", ERROR_PROC_NOT_FOUND},  // defined by the layer the module links, not by it
      {reinterpret_cast<const char*>(uintptr_t{2}), ERROR_PROC_NOT_FOUND},  // no ordinals
      {nullptr, ERROR_PROC_NOT_FOUND},
  };
  // The name with the pointer value 2 isn't a readable string, so it must be turned down before
  // anything reads it as text.
  for (const auto& c : cases) {
    SetLastError(0);
    EXPECT_EQ(GetProcAddress(module, c.name), nullptr);
    EXPECT_EQ(GetLastError(), c.error);
  }
  EXPECT_TRUE(FreeLibrary(module));
  // After the last free the handle itself is stale, so the error is now about the handle and no
  // longer about the name.
  SetLastError(0);
  EXPECT_EQ(GetProcAddress(module, "TestModuleAnswer"), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
}

// The library's SetLastError and the program's GetLastError must use the same value, and that
// value must be separate for each thread.
TEST(Modules, LastErrorCrossesTheLibraryBoundary) {
  HMODULE module = LoadLibraryA(kModule.c_str());
  ASSERT_NE(module, nullptr);
  auto setLastError = Proc<void (*)(DWORD)>(module, "TestModuleSetLastError");
  ASSERT_NE(setLastError, nullptr);
  setLastError(ERROR_BUSY);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_BUSY));
  // The second thread calls the same library function but changes only its own value, so this
  // thread still reads ERROR_BUSY.
  std::thread([&] { setLastError(ERROR_TIMEOUT); }).join();
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_BUSY));
  EXPECT_TRUE(FreeLibrary(module));
}

TEST(Modules, NamesResolveInTheProgramFolder) {
  const std::string& folder = vs::kernel::ProgramFolder();
  EXPECT_EQ(folder, Canonical(vs::testing::TestBinaryDir()));
  struct Case {
    const char* name;
    std::string path;
  } cases[] = {
      {"VsFxGain.dll", folder + "/VsFxGain.so"},
      {"VsFxGain.DLL", folder + "/VsFxGain.so"},
      {"VsFxSkin", folder + "/VsFxSkin.so"},
      {"VsFxGain.so", folder + "/VsFxGain.so"},
      {"filters\\VsFx.Gain.Dll", folder + "/filters/VsFx.Gain.so"},
      {"my.folder\\VsFxSkin", folder + "/my.folder/VsFxSkin.so"},
      {"/opt/vs/VsFxGain.dll", "/opt/vs/VsFxGain.so"},
      {"\\opt\\vs\\Filter.ax", "/opt/vs/Filter.ax"},
      {"", ""},
  };
  // LibraryPath only maps text here; the files needn't exist. A final ".dll" in any case becomes
  // ".so", a name without an extension gains ".so", and another extension such as ".ax" stays.
  // Only the last path part counts: "my.folder\VsFxSkin" has a dot in its folder but still gains
  // the suffix, and "VsFx.Gain.Dll" loses just its last extension. An empty name stays empty
  // instead of becoming the folder.
  for (const auto& c : cases) EXPECT_EQ(vs::kernel::LibraryPath(c.name), c.path) << c.name;
  EXPECT_STREQ(vs::kernel::ModuleSuffix(), ".so");

  // An absolute path naming an existing file is taken as it stands, in either separator; a relative
  // one is still mapped, and so is an absolute one that names no file.
  const std::string named = vs::testing::TestPath("NAMED.DLL");
  // The copy keeps a ".DLL" name. Mapping would turn it into "NAMED.so", which this test doesn't
  // create, so the load below works only if the existing name is used unchanged.
  ASSERT_EQ(std::system(("cp " + kModule + " " + named).c_str()), 0);
  std::string backslashed = named;
  std::replace(backslashed.begin(), backslashed.end(), '/', '\\');
  EXPECT_EQ(vs::kernel::LibraryPath(named), named);
  EXPECT_EQ(vs::kernel::LibraryPath(backslashed), named);
  // "NAMED.DLL.dll" names no file, so it is mapped, and only its last extension changes.
  EXPECT_EQ(vs::kernel::LibraryPath(named + ".dll"), named + ".so");
  HMODULE exact = LoadLibraryA(named.c_str());
  ASSERT_NE(exact, nullptr);
  EXPECT_EQ(Proc<int (*)()>(exact, "TestModuleAnswer")(), 42);
  EXPECT_TRUE(FreeLibrary(exact));

  // The relative name and the full path lead to one file, hence one handle with two references and
  // two frees.
  HMODULE byName = LoadLibraryA("VsTestModule.dll");
  ASSERT_NE(byName, nullptr);
  EXPECT_EQ(LoadLibraryA(kModule.c_str()), byName);
  EXPECT_TRUE(FreeLibrary(byName));
  EXPECT_TRUE(FreeLibrary(byName));
}

TEST(Modules, NoSearchOutsideTheProgramFolder) {
  // A copy in the current folder and on the library path is never found by its plain name, only by
  // its absolute path, and loads as a module of its own beside the original.
  std::string folder = vs::testing::TestPath("elsewhere");
  std::filesystem::create_directories(folder);
  std::string copy = folder + "/VsTestModuleCopy.so";
  std::filesystem::copy_file(kModule, copy);
  std::string cwd = std::filesystem::current_path();
  // The current folder and the environment belong to the whole process, so both are put back
  // before the test goes on.
  ASSERT_EQ(chdir(folder.c_str()), 0);
  setenv("LD_LIBRARY_PATH", folder.c_str(), 1);
  SetLastError(0);
  EXPECT_EQ(LoadLibraryA("VsTestModuleCopy.dll"), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_MOD_NOT_FOUND));
  unsetenv("LD_LIBRARY_PATH");
  ASSERT_EQ(chdir(cwd.c_str()), 0);

  // Capturing starts after the failed load, so the count below covers just the two successful
  // ones.
  DebugCapture capture;
  HMODULE original = LoadLibraryA(kModule.c_str());
  HMODULE second = LoadLibraryA(copy.c_str());
  ASSERT_NE(original, nullptr);
  ASSERT_NE(second, nullptr);
  // The copy has the same contents but is a different file, so the loader maps it separately with
  // its own static data. That is why each one's recorded instance equals its own handle.
  EXPECT_NE(original, second);
  EXPECT_EQ(capture.Texts().size(), 4u);  // each constructed and attached
  EXPECT_EQ(Proc<HINSTANCE (*)()>(original, "TestModuleInstance")(), original);
  EXPECT_EQ(Proc<HINSTANCE (*)()>(second, "TestModuleInstance")(), second);
  char path[MAX_PATH];
  // On success the result is the path's length without the terminating null.
  EXPECT_EQ(GetModuleFileNameA(second, path, sizeof path), Canonical(copy).size());
  EXPECT_EQ(path, Canonical(copy));
  EXPECT_TRUE(FreeLibrary(second));
  EXPECT_TRUE(FreeLibrary(original));
}

// A module opened as data gets a handle and a reference count, but the dynamic loader never maps
// it, so neither its constructors nor its DllMain run.
TEST(Modules, DataFileRunsNoCode) {
  for (DWORD flags : {LOAD_LIBRARY_AS_DATAFILE, LOAD_LIBRARY_AS_IMAGE_RESOURCE, LOAD_LIBRARY_AS_DATAFILE_EXCLUSIVE}) {
    DebugCapture capture;
    HMODULE module = LoadLibraryExA("VsTestModule.dll", nullptr, flags);
    ASSERT_NE(module, nullptr) << flags;
    // Opening it again with the same flags gives the same handle and a second reference, hence the
    // two frees below.
    EXPECT_EQ(LoadLibraryExA(kModule.c_str(), nullptr, flags), module);
    EXPECT_TRUE(capture.Texts().empty()) << flags;
    EXPECT_FALSE(InMemory(kModule));
    auto object = vs::kernel::ModuleFromHandle(module);
    ASSERT_NE(object, nullptr);
    EXPECT_TRUE(object->IsDataFile());
    EXPECT_EQ(object->Path(), Canonical(kModule));
    EXPECT_EQ(object->NativeHandle(), nullptr);
    // With no native handle there is nothing to search for procedures, and the lookup by name
    // doesn't report a data file as a loaded module.
    EXPECT_EQ(GetProcAddress(module, "TestModuleAnswer"), nullptr);
    EXPECT_EQ(GetModuleHandleA("VsTestModule.dll"), nullptr);
    // The refused close must not use up a reference: both frees after it still succeed, and only
    // the third fails.
    EXPECT_FALSE(CloseHandle(module));
    EXPECT_TRUE(FreeLibrary(module));
    EXPECT_TRUE(FreeLibrary(module));
    SetLastError(0);
    EXPECT_FALSE(FreeLibrary(module));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
  }
}

// This library returns FALSE from DllMain on attach. The load then has to fail as a whole, leaving
// neither a mapped library nor a module that can be found by name.
TEST(Modules, AttachRefusedUnloadsTheLibrary) {
  std::string refusing = TestBinary("VsTestModuleRefuses.so");
  DebugCapture capture;
  SetLastError(0);
  EXPECT_EQ(LoadLibraryA(refusing.c_str()), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_DLL_INIT_FAILED));
  // The list ends with the attach: a refused attach is followed by no detach call.
  EXPECT_EQ(capture.Texts(), (Texts{"test module: construct\n", "test module: attach\n"}));
  EXPECT_FALSE(InMemory(refusing));
  EXPECT_EQ(GetModuleHandleA("VsTestModuleRefuses.dll"), nullptr);
}

TEST(Modules, BadArgumentsFail) {
  std::string text = vs::testing::TestPath("not-a-library.so");
  vs::testing::WriteFile(text, "plain text, not a shared object");
  struct Case {
    const char* name;
    DWORD flags;
    HANDLE reserved;
    DWORD error;
  } cases[] = {
      {nullptr, 0, nullptr, ERROR_INVALID_PARAMETER},
      {"", 0, nullptr, ERROR_MOD_NOT_FOUND},
      {"NoSuchModule.dll", 0, nullptr, ERROR_MOD_NOT_FOUND},
      {"/no/such/folder/VsTestModule.dll", 0, nullptr, ERROR_MOD_NOT_FOUND},
      {text.c_str(), 0, nullptr, ERROR_BAD_EXE_FORMAT},
      {text.c_str(), LOAD_LIBRARY_AS_DATAFILE, nullptr, ERROR_BAD_EXE_FORMAT},
      {vs::testing::TestRoot().c_str(), LOAD_LIBRARY_AS_DATAFILE, nullptr, ERROR_MOD_NOT_FOUND},
      {kModule.c_str(), 0, INVALID_HANDLE_VALUE, ERROR_INVALID_PARAMETER},
      {kModule.c_str(), DONT_RESOLVE_DLL_REFERENCES, nullptr, ERROR_INVALID_PARAMETER},
  };
  // An existing file that isn't a shared object is a format error, whether opened as code or as
  // data, while a folder counts as not found although its path exists. A reserved handle or an
  // unsupported flag fails even with a good library name.
  for (const auto& c : cases) {
    SetLastError(0);
    EXPECT_EQ(LoadLibraryExA(c.name, c.reserved, c.flags), nullptr) << (c.name ? c.name : "(null)");
    EXPECT_EQ(GetLastError(), c.error) << (c.name ? c.name : "(null)");
  }
  // The two rows that name the real module must be refused before anything is loaded.
  EXPECT_FALSE(InMemory(kModule));

  HMODULE freed = LoadLibraryA(kModule.c_str());
  ASSERT_TRUE(FreeLibrary(freed));
  HANDLE event = vs::kernel::HandleTable::Instance().Insert(std::make_shared<NotAModule>());
  // Four kinds of wrong handle: a value never handed out, the invalid-handle constant, a module
  // handle already freed, and a live handle to an object that isn't a module.
  for (HANDLE h : {reinterpret_cast<HANDLE>(0x1234), INVALID_HANDLE_VALUE, static_cast<HANDLE>(freed), event}) {
    auto module = static_cast<HMODULE>(h);
    char buffer[16];
    SetLastError(0);
    EXPECT_FALSE(FreeLibrary(module));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
    SetLastError(0);
    EXPECT_EQ(GetProcAddress(module, "TestModuleAnswer"), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
    SetLastError(0);
    EXPECT_EQ(GetModuleFileNameA(module, buffer, sizeof buffer), 0u);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
    EXPECT_FALSE(DisableThreadLibraryCalls(module));
  }
  // The object's handle is still open, so the refused FreeLibrary didn't release it.
  EXPECT_TRUE(CloseHandle(event));

  // A module handle is not closed by CloseHandle.
  HMODULE module = LoadLibraryA(kModule.c_str());
  SetLastError(0);
  EXPECT_FALSE(CloseHandle(module));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
  EXPECT_EQ(Proc<int (*)()>(module, "TestModuleAnswer")(), 42);
  EXPECT_TRUE(FreeLibrary(module));
}

TEST(Modules, ModuleHandlesByNameAndAddress) {
  HMODULE module = LoadLibraryA(kModule.c_str());
  ASSERT_NE(module, nullptr);
  std::string backslashed = kModule;
  std::replace(backslashed.begin(), backslashed.end(), '/', '\\');
  // Names match without regard to case, with either suffix or none, and a full path may use
  // backslashes.
  for (const std::string& name : {std::string("VsTestModule.dll"), std::string("vstestmodule.SO"), std::string("VSTESTMODULE"),
                                  backslashed}) {
    EXPECT_EQ(GetModuleHandleA(name.c_str()), module) << name;
  }
  EXPECT_EQ(ModuleHandleFromAddress(reinterpret_cast<const void*>(GetProcAddress(module, "TestModuleAnswer"))), module);

  // GetModuleHandleEx counts a reference of its own unless asked not to.
  HMODULE counted = nullptr;
  ASSERT_TRUE(GetModuleHandleExA(0, "VsTestModule.dll", &counted));
  EXPECT_EQ(counted, module);
  HMODULE uncounted = nullptr;
  // With the from-address flag the name argument carries an address, hence the cast. This call
  // adds no reference, so the count is two: the load and the counted lookup above. The first free
  // below therefore leaves the library mapped and the second unloads it.
  ASSERT_TRUE(GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                                 reinterpret_cast<LPCSTR>(GetProcAddress(module, "TestModuleAnswer")), &uncounted));
  EXPECT_EQ(uncounted, module);
  ASSERT_TRUE(FreeLibrary(module));
  EXPECT_TRUE(InMemory(kModule));
  ASSERT_TRUE(FreeLibrary(module));
  EXPECT_FALSE(InMemory(kModule));
  SetLastError(0);
  EXPECT_EQ(GetModuleHandleA("VsTestModule.dll"), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_MOD_NOT_FOUND));

  // The executable.
  HMODULE exe = GetModuleHandleA(nullptr);
  ASSERT_NE(exe, nullptr);
  // Canonical is compiled into this program, so its address lies in the executable.
  EXPECT_EQ(ModuleHandleFromAddress(reinterpret_cast<const void*>(&Canonical)), exe);
  char path[MAX_PATH];
  EXPECT_GT(GetModuleFileNameA(nullptr, path, sizeof path), 0u);
  EXPECT_EQ(path, Canonical("/proc/self/exe"));
  EXPECT_EQ(vs::kernel::ModuleFromHandle(nullptr), vs::kernel::ModuleFromHandle(exe));
  EXPECT_TRUE(FreeLibrary(exe));  // never unloaded
  EXPECT_EQ(GetModuleHandleA(nullptr), exe);

  struct ExCase {
    DWORD flags;
    bool withOut;
  } bad[] = {{0x100, true}, {GET_MODULE_HANDLE_EX_FLAG_PIN | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT, true}, {0, false}};
  for (const auto& c : bad) {
    // Starts as a valid handle, so the check below proves that a failed call overwrites it with
    // null.
    HMODULE out = exe;
    SetLastError(0);
    EXPECT_FALSE(GetModuleHandleExA(c.flags, nullptr, c.withOut ? &out : nullptr));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
    if (c.withOut) {
      EXPECT_EQ(out, nullptr);
    }
  }
  SetLastError(0);
  HMODULE none = exe;
  EXPECT_FALSE(GetModuleHandleExA(0, "NoSuchModule.dll", &none));
  EXPECT_EQ(none, nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_MOD_NOT_FOUND));
}

// The system library names all stand for the one library that implements these calls, so each
// gives the same handle whatever its case or suffix.
TEST(Modules, SystemLibrariesAreTheLayer) {
  HMODULE layer = ModuleHandleFromAddress(reinterpret_cast<const void*>(&GetLastError));
  ASSERT_NE(layer, nullptr);
  for (const char* name : {"KERNEL32.DLL", "kernel32.dll", "Kernel32", "USER32.DLL", "advapi32.dll", "OLE32.DLL", "WINMM.DLL"}) {
    EXPECT_EQ(GetModuleHandleA(name), layer) << name;
    EXPECT_EQ(LoadLibraryA(name), layer) << name;
    EXPECT_TRUE(FreeLibrary(layer));
  }
  char path[MAX_PATH];
  ASSERT_GT(GetModuleFileNameA(layer, path, sizeof path), 0u);
  EXPECT_EQ(path, Canonical(vs::testing::ProgramDir() + "/VsPlatform.so"));

  HMODULE kernel32 = GetModuleHandleA("KERNEL32.DLL");
  // A lookup by name must give the very function that a direct call reaches.
  EXPECT_EQ(reinterpret_cast<void*>(GetProcAddress(kernel32, "GetLastError")), reinterpret_cast<void*>(&GetLastError));
  // Only the layer's own functions: not those of the C library it links.
  SetLastError(0);
  EXPECT_EQ(GetProcAddress(kernel32, "malloc"), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PROC_NOT_FOUND));
  SetLastError(0);
  EXPECT_EQ(GetModuleHandleA("NOSUCH32.DLL"), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_MOD_NOT_FOUND));
}

TEST(Modules, LinkedLibraryIsAttachedOnceByItsHook) {
  EXPECT_EQ(LinkedModuleAttachCount(), 1);
  HMODULE linked = GetModuleHandleA("VsTestLinkedModule.dll");
  ASSERT_NE(linked, nullptr);
  EXPECT_EQ(LinkedModuleInstance(), linked);
  EXPECT_EQ(ModuleHandleFromAddress(reinterpret_cast<const void*>(&LinkedModuleAttachCount)), linked);
  DebugCapture capture;
  // The library is already present through linking, so this load attaches nothing. The first free
  // balances it; the second has no load to match, yet it must succeed and leave the library
  // attached under the same handle.
  EXPECT_EQ(LoadLibraryA(TestBinary("VsTestLinkedModule.so").c_str()), linked);
  EXPECT_TRUE(FreeLibrary(linked));
  EXPECT_TRUE(FreeLibrary(linked));
  EXPECT_TRUE(capture.Texts().empty());
  EXPECT_EQ(LinkedModuleAttachCount(), 1);
  EXPECT_EQ(GetModuleHandleA("VsTestLinkedModule.dll"), linked);
  EXPECT_EQ(Proc<int (*)()>(linked, "LinkedModuleAttachCount")(), 1);
}

TEST(Modules, DetachAtExitExactlyOnce) {
  struct Case {
    const char* mode;
    std::string expected;
  } cases[] = {
      {"linked", "linked module: detach at exit\n"},
      {"loaded", "test module: construct\ntest module: attach\ntest module: detach at exit\nlinked module: detach at exit\n"},
      {"freed", "test module: construct\ntest module: attach\ntest module: detach\nlinked module: detach at exit\n"},
  };
  // The linked library's attach is missing from each expected log because it happens before the
  // child's main installs its hook. In "loaded" mode the module is still loaded at exit, so it
  // gets the exit form of detach, ahead of the linked library. In "freed" mode it gets the
  // ordinary form once, and nothing more at exit.
  for (const auto& c : cases) {
    std::string log = vs::testing::TestPath(std::string("exit-") + c.mode + ".log");
    // The module path is passed in every mode, though "linked" returns before using it. A nonzero
    // exit code tells which step of the child failed.
    EXPECT_EQ(vs::testing::RunChild({TestBinary("VsTestModulesExitChild"), log, c.mode, kModule}), 0) << c.mode;
    EXPECT_EQ(vs::testing::ReadFile(log), c.expected) << c.mode;
  }
}

TEST(Modules, ConcurrentLoadsPairAttachWithDetach) {
  DebugCapture capture;
  std::vector<std::thread> threads;
  std::atomic<int> failures{0};
  // One hundred loads overlap in an unpredictable way, so a load may find the module already
  // there. The number of attaches varies, and only their pairing with detaches can be checked.
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < 25; ++i) {
        HMODULE module = LoadLibraryA(kModule.c_str());
        if (!module || Proc<int (*)()>(module, "TestModuleAnswer")() != 42 || !FreeLibrary(module)) ++failures;
      }
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(failures, 0);
  std::string expected;
  // Nothing is loaded at the start, so the first event must be an attach, and from then on the two
  // must alternate. Two attaches in a row would fail the first check; construct texts are passed
  // over.
  std::string state = "detach";
  for (const auto& text : capture.Texts()) {
    if (text == "test module: attach\n") {
      EXPECT_EQ(state, "detach");
      state = "attach";
    } else if (text == "test module: detach\n") {
      EXPECT_EQ(state, "attach");
      state = "detach";
    }
  }
  EXPECT_EQ(state, "detach");
  EXPECT_FALSE(InMemory(kModule));
}

TEST(Modules, FileNameTruncation) {
  HMODULE layer = GetModuleHandleA("KERNEL32.DLL");
  std::string full = Canonical(vs::testing::ProgramDir() + "/VsPlatform.so");
  const DWORD n = static_cast<DWORD>(full.size());
  struct Case {
    DWORD size;
    DWORD result;
    DWORD error;
    std::string text;
  } cases[] = {
      {n + 1, n, 0, full},
      {n, n, ERROR_INSUFFICIENT_BUFFER, full.substr(0, n - 1)},
      {1, 1, ERROR_INSUFFICIENT_BUFFER, ""},
  };
  // For a path of 20 characters, size 21 holds it with its null and returns 20 without an error.
  // Size 20 also returns 20, but the buffer holds 19 characters and the null, so only the last
  // error shows the cut. Size 1 has room for the null alone.
  for (const auto& c : cases) {
    // The filler reaches past the largest size tried: index n + 1 is still inside n + 8
    // characters, so the byte just after the stated size can be checked.
    std::string buffer(n + 8, 'x');
    SetLastError(0);
    EXPECT_EQ(GetModuleFileNameA(layer, buffer.data(), c.size), c.result) << c.size;
    EXPECT_EQ(GetLastError(), c.error) << c.size;
    EXPECT_EQ(std::string(buffer.c_str()), c.text) << c.size;
    EXPECT_EQ(buffer[c.size], 'x') << "wrote past the buffer, size " << c.size;
  }
  // A null buffer of size zero counts as too small, while a null buffer with a claimed size is a
  // bad argument.
  SetLastError(0);
  EXPECT_EQ(GetModuleFileNameA(layer, nullptr, 0), 0u);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
  SetLastError(0);
  EXPECT_EQ(GetModuleFileNameA(layer, nullptr, 16), 0u);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
}

}  // namespace
