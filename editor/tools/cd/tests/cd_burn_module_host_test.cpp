// The burn module's host: test modules that refuse at each step or hand over a descriptor that must
// not be used, a host whose load failed, and the real module over simulated recorders, loaded and
// unloaded whole.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "com/global_memory.h"
#include "editor/kit/program_dll.h"
#include "editor/tools/cd/cd_burn_module_host.h"
#include "editor/tools/cd/tests/fake_burn_module.h"
#include "kernel/modules.h"
#include "testing/test_support.h"

namespace fs = std::filesystem;

namespace {

// A folder holding `library` under the burn module's name, set as the program folder.
std::string ModuleFolder(const std::string& library) {
  const std::string folder = vs::testing::TestPath("program");
  fs::create_directories(folder);
  fs::copy_file(vs::testing::TestBinary(library), vs::kernel::LibraryPath(folder + "/VsCdBurn.dll"),
                fs::copy_options::overwrite_existing);
  SetProgramDllFolder(folder);
  return folder;
}

// The fake's control block, reached through the same loaded instance the host will use.
class FakeModule {
 public:
  FakeModule() {
    const std::string folder = ModuleFolder("VsCdBurnFake.so");
    library_ = LoadLibraryA(vs::kernel::LibraryPath(folder + "/VsCdBurn.dll").c_str());
    EXPECT_NE(library_, nullptr);
    auto control = reinterpret_cast<fake_burn::ControlProc>(
        reinterpret_cast<void*>(GetProcAddress(library_, fake_burn::kControlExport)));
    control_ = control ? control() : nullptr;
  }
  ~FakeModule() {
    if (library_) FreeLibrary(library_);
    SetProgramDllFolder("");
  }
  fake_burn::Control* operator->() const { return control_; }
  explicit operator bool() const { return control_ != nullptr; }

 private:
  HMODULE library_ = nullptr;
  fake_burn::Control* control_ = nullptr;
};

TEST(CdBurnModuleHost, NeitherAMissingModuleNorARelativeFolderLoads) {
  const std::string empty = vs::testing::TestPath("empty");
  fs::create_directories(empty);
  CdBurnModuleHost missing;
  void* object = &missing;
  EXPECT_EQ(missing.LoadFrom(empty, &object), kCdBurnModuleMissing);
  EXPECT_EQ(object, nullptr);
  EXPECT_FALSE(missing.Loaded());
  CdBurnModuleHost relative;
  EXPECT_EQ(relative.LoadFrom(".", &object), kCdBurnModuleMissing);
  char version[16];
  SetProgramDllFolder(empty);
  EXPECT_EQ(QueryWritingEngineVersion(version), kCdBurnModuleMissing);
  EXPECT_EQ(version[0], '\0');
  SetProgramDllFolder("");
}

TEST(CdBurnModuleHost, ALibraryWithoutTheEntryIsRefused) {
  ModuleFolder("VsCdBurnNoEntry.so");
  {
    CdBurnModuleHost host;
    void* object = nullptr;
    EXPECT_EQ(host.Load(&object), kCdBurnModuleMissing);
    EXPECT_EQ(object, nullptr);
    EXPECT_FALSE(host.Loaded());
  }
  SetProgramDllFolder("");
}

// Each refusal frees the library; only a descriptor that passed every check is ever shut down.
TEST(CdBurnModuleHost, RefusalsAndBadDescriptors) {
  FakeModule fake;
  ASSERT_TRUE(fake);
  struct Case {
    const char* name;
    int32_t initialize, fault, create;
    int initializeCalls, createCalls;
  };
  const Case cases[] = {
      {"negative InitializeModule", static_cast<int32_t>(0x80004005), fake_burn::kDescriptorGood, 0, 1, 0},
      {"descriptor of 116 bytes", 0, fake_burn::kDescriptorSize116, 0, 1, 0},
      {"version 99", 0, fake_burn::kDescriptorVersion99, 0, 1, 0},
      {"no create function", 0, fake_burn::kDescriptorNoCreate, 0, 1, 0},
      {"no shutdown function", 0, fake_burn::kDescriptorNoShutdown, 0, 1, 0},
      {"negative create", 0, fake_burn::kDescriptorGood, static_cast<int32_t>(0x8007000E), 1, 1},
  };
  for (const Case& c : cases) {
    *fake.operator->() = fake_burn::Control{};
    fake->initializeResult = c.initialize;
    fake->descriptorFault = c.fault;
    fake->createResult = c.create;
    {
      CdBurnModuleHost host;
      void* object = &host;
      EXPECT_EQ(host.Load(&object), kCdBurnModuleMissing) << c.name;
      EXPECT_EQ(object, nullptr) << c.name;
      EXPECT_FALSE(host.Loaded()) << c.name;
    }
    EXPECT_EQ(fake->initializeCalls, c.initializeCalls) << c.name;
    EXPECT_EQ(fake->createCalls, c.createCalls) << c.name;
    EXPECT_EQ(fake->shutdownCalls, 0) << c.name << ": a host whose load failed calls no shutdown";
  }
}

TEST(CdBurnModuleHost, AGoodModuleIsShutDownOnceWhenItsHostGoes) {
  FakeModule fake;
  ASSERT_TRUE(fake);
  *fake.operator->() = fake_burn::Control{};
  {
    CdBurnModuleHost host;
    CdBurnModule* module = LoadCdBurnModule(host);
    ASSERT_NE(module, nullptr);
    EXPECT_EQ(fake->shutdownCalls, 0);
    module->Destroy();
  }
  EXPECT_EQ(fake->destroyCalls, 1);
  EXPECT_EQ(fake->shutdownCalls, 1);
  // A create that stores no object still loads: the caller finds no object.
  *fake.operator->() = fake_burn::Control{};
  fake->createNull = 1;
  {
    CdBurnModuleHost host;
    HRESULT result = E_FAIL;
    EXPECT_EQ(LoadCdBurnModule(host, &result), nullptr);
    EXPECT_EQ(result, S_OK);
  }
  EXPECT_EQ(fake->shutdownCalls, 1);
}

// The real module over the disc-writing library and the CD layer, which only the module loads here:
// its object lists the one simulated recorder and gives the kit's version, and what the libraries
// made goes with them when the host unloads them.
TEST(CdBurnModuleHost, TheRealModuleListsItsRecordersAndGivesTheKitsVersion) {
  const std::string recorder = vs::testing::TestPath("recorder.drive");
  vs::testing::WriteFile(recorder, "vendor = VSIM\nproduct = HOST\nrevision = 1.00\nwrites = cdrw\n"
                                   "kit capabilities = 0x7\ndisc = blank cdr\n");
  setenv("VS_CD", "simulated", 1);
  setenv("VS_CD_SIMULATED", recorder.c_str(), 1);
  // The program does not hold the layer, so that it can go with the module and leave nothing.
  const std::string layer = vs::kernel::LibraryPath(vs::testing::ProgramDir() + "/VsPlatformCd.dll");
  ASSERT_EQ(dlopen(layer.c_str(), RTLD_NOW | RTLD_NOLOAD), nullptr);
  SetProgramDllFolder(vs::testing::ProgramDir());
  {
    CdBurnModuleHost host;
    HRESULT result = E_FAIL;
    CdBurnModule* module = LoadCdBurnModule(host, &result);
    ASSERT_EQ(result, S_OK);
    ASSERT_NE(module, nullptr);
    EXPECT_TRUE(host.Loaded());
    void* block = nullptr;
    int32_t count = -1;
    EXPECT_EQ(module->EnumerateDrives(&block, &count), 0);
    ASSERT_EQ(count, 1);
    ASSERT_NE(block, nullptr);
    const auto* entry = static_cast<const BurnDriveEntry*>(block);
    EXPECT_EQ(std::string(entry->name).size(), 2u) << entry->name;
    EXPECT_EQ(std::string(entry->description).find("VSIM"), 0u) << entry->description;
    GlobalFree(block);
    char version[16] = {};
    EXPECT_EQ(module->GetKitVersion(version, sizeof version), 0);
    module->Destroy();
    // One host loads once.
    void* again = &result;
    EXPECT_EQ(host.Load(&again), kCdBurnModuleMissing);
    EXPECT_EQ(again, nullptr);
  }
  char version[16];
  std::memset(version, 'x', sizeof version);
  EXPECT_EQ(QueryWritingEngineVersion(version), S_OK);
  EXPECT_GT(strnlen(version, sizeof version), 0u);
  EXPECT_LT(strnlen(version, sizeof version), sizeof version) << "the answer ends inside the 16 bytes";
  SetProgramDllFolder("");
  unsetenv("VS_CD_SIMULATED");
}

}  // namespace
