// The module loader inside VsStreams: the modules of the folder "PlugInPath" names come and go with
// VLSInitialize and VLSUninitialize, and the cache makes a later run load them only when wanted.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "common/stream/host_info.h"
#include "common/stream/stream_manager_interface.h"
#include "kernel/modules.h"
#include "stream_test_support.h"
#include "testing/test_support.h"

namespace {

constexpr StreamId kReader("TSREAD  ");

// Loads VsStreams at run time and looks its entries up by name. If the library can't be loaded,
// the three pointers are null, so a test has to check them before the first call.
class Streams {
 public:
  Streams() : module_(LoadLibraryA((vs::testing::ProgramDir() + "/VsStreams.so").c_str())) {
    initialize = Entry<decltype(initialize)>("VLSInitialize");
    uninitialize = Entry<decltype(uninitialize)>("VLSUninitialize");
    getInstance = Entry<decltype(getInstance)>("VLSGetInstance");
  }
  ~Streams() {
    if (module_) FreeLibrary(module_);
  }
  // A copy would free the same module handle twice.
  Streams(const Streams&) = delete;
  Streams& operator=(const Streams&) = delete;

  HRESULT (*initialize)(HINSTANCE, IStreamProfile*, DWORD, DWORD, const HostInfo*) = nullptr;
  HRESULT (*uninitialize)() = nullptr;
  IStreamManager* (*getInstance)() = nullptr;

 private:
  template <typename T>
  T Entry(const char* name) {
    return module_ ? reinterpret_cast<T>(reinterpret_cast<void*>(GetProcAddress(module_, name))) : nullptr;
  }
  HMODULE module_;
};

TEST(StreamsModuleTest, ModulesOfThePlugInFolderLoadAndTheCacheDefersThem) {
  const std::string folder = vs::testing::TestPath("plugins");
  std::filesystem::create_directories(folder);
  // canonical needs an existing path, so the folder is created first. The resolved path is the one
  // GetModuleHandleA is asked about below.
  const std::string module = std::filesystem::canonical(folder).string() + "/VsTestModuleTwoClasses.so";
  std::filesystem::copy_file(vs::testing::TestBinary("VsTestModuleTwoClasses.so"), module);
  streams_test::MemoryProfile profile;
  profile.strings["/PlugInPath"] = folder;
  profile.strings["/VLSTRMChahePath"] = folder;

  Streams streams;
  ASSERT_NE(streams.initialize, nullptr);
  // Both runs use the same folder and profile. The first loads the module during initialisation
  // and leaves the cache file; the second takes the class records from that file.
  for (int run = 0; run < 2; ++run) {
    SCOPED_TRACE(run);
    ASSERT_EQ(streams.initialize(nullptr, &profile, 0, 1, nullptr), S_OK);
    IStreamManager* manager = streams.getInstance();
    ASSERT_NE(manager, nullptr);
    const StreamClassInfo* reader = manager->FindClassInfo(kReader.lo, kReader.hi);
    ASSERT_NE(reader, nullptr);
    EXPECT_STREQ(reader->description, "Test Reader");
    EXPECT_EQ(GetModuleHandleA(module.c_str()) != nullptr, run == 0) << "with the cache the module waits";
    // A record from the cache has no factory yet, though its description is already there.
    // CreateObject then has to load the library.
    EXPECT_EQ(reader->factory != nullptr, run == 0);
    void* object = nullptr;
    ASSERT_EQ(manager->CreateObject(kReader.lo, kReader.hi, &object), S_OK);
    static_cast<IStreamObject*>(object)->Release();
    EXPECT_NE(GetModuleHandleA(module.c_str()), nullptr);
    ASSERT_EQ(streams.uninitialize(), S_OK);
    // The library has to be gone between the runs, or the handle check in the second one would
    // find the copy loaded by the first.
    EXPECT_EQ(GetModuleHandleA(module.c_str()), nullptr);
    EXPECT_TRUE(std::filesystem::exists(folder + "/vlstrmmodule.che"));
  }
}

}  // namespace
