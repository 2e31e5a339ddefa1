// Test helpers of the burn module: the module loaded and bound as a host does it, over simulated
// recorders.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "cd/cd_simulation.h"
#include "cd/pz_simulation.h"
#include "cd/tests/pz_kit_fixture.h"
#include "cd/tests/sim_fixture.h"
#include "common/cd/cd_burn.h"
#include "common/cd/cd_module.h"
#include "kernel/modules.h"

namespace cdburn::testing {

namespace cdt = vs::cd::testing;
constexpr size_t kSector = 2352;

// Stands in for the host and keeps what the module registers. The descriptor is held by pointer,
// not copied.
class TestHost : public ModuleHost {
 public:
  int32_t RegisterModule(HINSTANCE module, const ModuleDescriptor* descriptor) override {
    ++calls;
    this->module = module;
    this->descriptor = descriptor;
    return 0;
  }
  int calls = 0;
  HINSTANCE module = nullptr;
  const ModuleDescriptor* descriptor = nullptr;
};

// Gives null when the library lacks the entry point, which Load checks before calling it.
InitializeModuleProc EntryOf(HMODULE library) {
  return reinterpret_cast<InitializeModuleProc>(
      reinterpret_cast<void*>(GetProcAddress(library, kInitializeModuleName)));
}

class BurnTest : public ::testing::Test {
 protected:
  void SetUp() override {
    cdt::SimulatedOnly();
    vs::cd::sim::Reset();
  }
  // The order matters: the object goes first, then the module shuts down, and only then is the
  // library unloaded, since both calls run its code. The checks let this work after a test that
  // never called Load or whose Load stopped halfway.
  void TearDown() override {
    if (burn_) burn_->Destroy();
    if (host_.descriptor) {
      EXPECT_EQ(host_.descriptor->shutdown(), 0);
    }
    if (library_) FreeLibrary(library_);
    vs::cd::sim::Reset();
  }

  // Describes a simulated drive as text lines and returns its letter, not the simulation's id.
  // `disc` is appended as it stands, so it may carry several lines. The name also picks the kit
  // folder, so two recorders in one test need different names.
  char Recorder(const std::string& name, const std::string& disc = "disc = blank cdr",
                const std::string& capabilities = "0x7") {
    const int id = cdt::AddDrive(name, "vendor = VSIM\nproduct = BURN " + name + "\nrevision = 1.00\nwrites = cdrw\n"
                                       "cdr speeds = 8x, 16x, 24x\ncdrw speeds = 4x, 10x\nkit capabilities = " +
                                           capabilities + "\nkit folder = " + Folder(name) + "\n" + disc + "\n");
    return vs::cd::sim::LetterOf(id);
  }
  static std::string Folder(const std::string& name) { return vs::testing::TestPath(name + "-disc"); }

  // Loads the module, binds it and makes its object.
  void Load() {
    // A failed ASSERT leaves Load but not the calling test, and burn_ then stays null.
    library_ = LoadLibraryA((vs::testing::ProgramDir() + "/VsCdBurn.dll").c_str());
    ASSERT_NE(library_, nullptr);
    auto initialize = EntryOf(library_);
    ASSERT_NE(initialize, nullptr);
    ASSERT_EQ(initialize(&host_, library_), 0);
    ASSERT_EQ(host_.calls, 1);
    ASSERT_TRUE(IsUsableModuleDescriptor(host_.descriptor));
    void* object = nullptr;
    ASSERT_EQ(host_.descriptor->create(&object), 0);
    ASSERT_NE(object, nullptr);
    burn_ = static_cast<CdBurnModule*>(object);
  }

  // Waits for the job's end; its status.
  int32_t Wait(int32_t* done = nullptr, int32_t* total = nullptr) {
    // Polls every 50 ms for up to 60 seconds. A job that hasn't ended by then gives kRunning, so a
    // hang shows up as a wrong status rather than a stuck test.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    int32_t status = cd_burn::kRunning;
    while ((status = burn_->GetStatus(done, total)) == cd_burn::kRunning && std::chrono::steady_clock::now() < until)
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    return status;
  }

  HMODULE library_ = nullptr;
  TestHost host_;
  // Made by the module's create call and released through Destroy, never with delete.
  CdBurnModule* burn_ = nullptr;
};

class BurnJobTest : public BurnTest {
 protected:
  void Start(const std::string& disc = "disc = blank cdr") {
    letter_ = Recorder("burner", disc);
    vs::cd::kit::SetRate(letter_, 0);
    Load();
    // The drive id is the letter's character code, so 'D' gives 68.
    id_ = static_cast<uint8_t>(letter_);
  }
  std::vector<std::string> Wavs() {
    // The first track runs 1000 bytes past 300 sectors, 706600 in all, so it ends inside its 301st
    // sector. The other two fill whole sectors. The samples stay in the fixture for tests to
    // compare with.
    a_ = cdt::Samples(300 * kSector + 1000, 1);
    b_ = cdt::Samples(300 * kSector, 2);
    c_ = cdt::Samples(310 * kSector, 3);
    return {cdt::WriteWav("a.wav", a_), cdt::WriteWav("b.wav", b_), cdt::WriteWav("c.wav", c_)};
  }
  char letter_ = 0;
  DriveId id_ = 0;
  std::vector<uint8_t> a_, b_, c_;
};

}  // namespace cdburn::testing
