// Creating objects from libraries of the program folder, with test libraries copied into a folder
// of the test's own.
#include <filesystem>
#include <fstream>

#include "editor/kit/program_dll.h"
#include "kernel/errors.h"
#include "kernel/modules.h"
#include "shell_test_support.h"

namespace {

constexpr CLSID kTestClass = {0x5EE10001, 0x0001, 0x4000, {0x80, 0, 0, 0, 0, 0, 0, 1}};
// Used in two roles: as an interface the test object refuses, and in place of a class id as a
// class the server doesn't serve.
constexpr IID kOtherInterface = {0x5EE10002, 0x0001, 0x4000, {0x80, 0, 0, 0, 0, 0, 0, 2}};

// The list of loaded libraries outlives a single test, so counts are compared with base_, taken in
// SetUp, and not with fixed numbers.
class ProgramDllTest : public ::testing::Test {
 protected:
  // The fixtures lie in the folder as .so files while the tests ask for .dll names. Entries left
  // from before are swept before the count is taken, or a later sweep could bring the count below
  // base_.
  void SetUp() override {
    folder_ = vs::testing::TestPath("program");
    std::filesystem::create_directories(folder_);
    for (const char* name : {"VsShellTestServer", "VsShellTestNoEntry"}) {
      std::filesystem::copy_file(vs::testing::TestBinary(std::string(name) + ".so"), folder_ + "/" + name + ".so",
                                 std::filesystem::copy_options::overwrite_existing);
    }
    SetProgramDllFolder(folder_);
    FreeUnusedProgramDlls();
    base_ = LoadedProgramDllCount();
  }
  // Unloading is allowed first, because a server still told to refuse would survive the sweep and
  // stay listed for the next test.
  void TearDown() override {
    SetAllowUnload(true);
    FreeUnusedProgramDlls();
    SetProgramDllFolder("");
  }
  // Works on a server that is already loaded: GetModuleHandle doesn't load anything, and without a
  // handle the call does nothing. A setting made before the library is loaded is therefore lost.
  void SetAllowUnload(bool allow) {
    HMODULE server = GetModuleHandle((folder_ + "/VsShellTestServer.so").c_str());
    if (!server) return;
    auto allowUnload = reinterpret_cast<void (*)(int)>(GetProcAddress(server, "VsShellTestAllowUnload"));
    if (allowUnload) allowUnload(allow);
  }
  std::string folder_;
  // Number of listed libraries before the test body runs.
  size_t base_ = 0;
};

TEST_F(ProgramDllTest, AMissingLibraryIsNotRegisteredAndLeavesTheListAlone) {
  IUnknown* object = nullptr;
  EXPECT_EQ(CreateProgramDllObject("VsNoSuchLibrary.dll", kTestClass, IID_IUnknown, reinterpret_cast<void**>(&object)),
            REGDB_E_CLASSNOTREG);
  EXPECT_EQ(object, nullptr);
  EXPECT_EQ(LoadedProgramDllCount(), base_);
  // Names that leave the program folder are refused before anything is loaded.
  for (const char* name : {"../VsShellTestServer.dll", "sub/VsShellTestServer.dll", "..", "/tmp/x.dll"}) {
    EXPECT_EQ(CreateProgramDllObject(name, kTestClass, IID_IUnknown, reinterpret_cast<void**>(&object)),
              REGDB_E_CLASSNOTREG)
        << name;
  }
  // A file that is no library.
  std::ofstream(folder_ + "/VsText.so") << "not a library";
  // The name resolves to the text file just written, so it is the load that fails here, with the
  // same error as a missing file.
  EXPECT_EQ(CreateProgramDllObject("VsText.dll", kTestClass, IID_IUnknown, reinterpret_cast<void**>(&object)),
            REGDB_E_CLASSNOTREG);
  EXPECT_EQ(LoadedProgramDllCount(), base_);
}

TEST_F(ProgramDllTest, ALibraryWithoutAClassObjectIsFreedAtOnce) {
  IUnknown* object = nullptr;
  // This library does load, hence E_NOINTERFACE and not REGDB_E_CLASSNOTREG.
  EXPECT_EQ(CreateProgramDllObject("VsShellTestNoEntry.dll", kTestClass, IID_IUnknown, reinterpret_cast<void**>(&object)),
            E_NOINTERFACE);
  EXPECT_EQ(LoadedProgramDllCount(), base_);
  // The null handle shows that the library was really unloaded and not merely taken off the list.
  EXPECT_EQ(GetModuleHandle((folder_ + "/VsShellTestNoEntry.so").c_str()), nullptr);
  // A class the library doesn't serve is refused the same way.
  EXPECT_EQ(CreateProgramDllObject("VsShellTestServer.dll", kOtherInterface, IID_IUnknown, reinterpret_cast<void**>(&object)),
            E_NOINTERFACE);
  EXPECT_EQ(LoadedProgramDllCount(), base_);
}

TEST_F(ProgramDllTest, ARefusedInterfaceStaysListedUntilTheLibraryAgreesToGo) {
  SetAllowUnload(false);
  void* object = nullptr;
  HMODULE module = nullptr;
  // The class object is found but the object refuses the interface. The call fails, yet the
  // library stays listed and its handle is still passed out.
  EXPECT_EQ(CreateProgramDllObject("VsShellTestServer.dll", kTestClass, kOtherInterface, &object, &module), E_NOINTERFACE);
  EXPECT_EQ(object, nullptr);
  ASSERT_NE(module, nullptr);
  // Repeated because the first call has no effect if the server wasn't loaded yet; now the refusal
  // is certain to reach it.
  SetAllowUnload(false);
  FreeUnusedProgramDlls();
  EXPECT_EQ(LoadedProgramDllCount(), base_ + 1);
  SetAllowUnload(true);
  FreeUnusedProgramDlls();
  EXPECT_EQ(LoadedProgramDllCount(), base_);
}

TEST_F(ProgramDllTest, TwoObjectsListTheLibraryTwiceAndEachEntryIsFreedOnce) {
  IUnknown* first = nullptr;
  IUnknown* second = nullptr;
  ASSERT_EQ(CreateProgramDllObject("VsShellTestServer.dll", kTestClass, IID_IUnknown, reinterpret_cast<void**>(&first)), S_OK);
  ASSERT_EQ(CreateProgramDllObject("VsShellTestServer.dll", kTestClass, IID_IUnknown, reinterpret_cast<void**>(&second)), S_OK);
  // The list counts creations, not distinct libraries: one library with two objects makes two
  // entries.
  EXPECT_EQ(LoadedProgramDllCount(), base_ + 2);
  // Alive objects keep it loaded.
  FreeUnusedProgramDlls();
  EXPECT_EQ(LoadedProgramDllCount(), base_ + 2);
  // Both objects must be gone before the sweep. It then drops both entries, and the null handle
  // below shows that every load was given back.
  first->Release();
  second->Release();
  FreeUnusedProgramDlls();
  EXPECT_EQ(LoadedProgramDllCount(), base_);
  EXPECT_EQ(GetModuleHandle((folder_ + "/VsShellTestServer.so").c_str()), nullptr);
}

}  // namespace
