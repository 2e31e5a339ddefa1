// VsCdBurn loaded as a host loads it, over VsDiscWriter and simulated recorders: its module entry,
// the burn object's drive operations and texts, and its jobs on the worker thread.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <thread>
#include <vector>

#include "cd/cd_simulation.h"
#include "cd/pz_simulation.h"
#include "cd/tests/pz_kit_fixture.h"
#include "cd/tests/sim_fixture.h"
#include "com/global_memory.h"
#include "common/cd/cd_burn.h"
#include "common/cd/cd_module.h"
#include "kernel/modules.h"
#include "kernel/version.h"

namespace {

namespace cdt = vs::cd::testing;
constexpr size_t kSector = 2352;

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
  void TearDown() override {
    if (burn_) burn_->Destroy();
    if (host_.descriptor) {
      EXPECT_EQ(host_.descriptor->shutdown(), 0);
    }
    if (library_) FreeLibrary(library_);
    vs::cd::sim::Reset();
  }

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
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    int32_t status = cd_burn::kRunning;
    while ((status = burn_->GetStatus(done, total)) == cd_burn::kRunning && std::chrono::steady_clock::now() < until)
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    return status;
  }

  HMODULE library_ = nullptr;
  TestHost host_;
  CdBurnModule* burn_ = nullptr;
};

std::vector<uint8_t> Bytes(const std::string& s) { return std::vector<uint8_t>(s.begin(), s.end()); }

TEST_F(BurnTest, ModuleEntryRegistersOnceAndTheObjectAnswers) {
  Load();
  EXPECT_EQ(host_.module, library_);
  const ModuleDescriptor* d = host_.descriptor;
  EXPECT_STREQ(d->name, "VelnorSound3 CD Burn");
  for (size_t i = std::strlen(d->name); i < sizeof d->name; ++i) EXPECT_EQ(d->name[i], 0) << i;
  EXPECT_EQ(burn_->GetVersion(), 7);
  EXPECT_TRUE(burn_->Reserved17());
  EXPECT_TRUE(burn_->Reserved19());
  int32_t done = -1, total = -1;
  EXPECT_EQ(burn_->GetStatus(&done, &total), 0);
  EXPECT_EQ(done, 0);
  EXPECT_EQ(burn_->GetStatus(nullptr, nullptr), 0);
}

TEST_F(BurnTest, AModuleWithoutTheWriterBesideItDoesNotRegister) {
  const std::string folder = vs::testing::TestPath("alone");
  std::filesystem::create_directories(folder);
  const std::string copy = folder + "/VsCdBurn" + vs::kernel::ModuleSuffix();
  std::filesystem::copy_file(vs::testing::ProgramDir() + "/VsCdBurn" + vs::kernel::ModuleSuffix(), copy);
  HMODULE library = LoadLibraryA(copy.c_str());
  ASSERT_NE(library, nullptr);
  TestHost host;
  EXPECT_EQ(EntryOf(library)(&host, library), static_cast<int32_t>(0x80004005));
  EXPECT_EQ(host.calls, 0);
  FreeLibrary(library);
}

TEST_F(BurnTest, RecordersAreListedWithTheirMediaAndReadersAreLeftOut) {
  const char burner = Recorder("burner");
  Recorder("reader", "disc = none\nwrites = none", "0x1");
  Load();
  void* block = nullptr;
  int32_t count = -1;
  ASSERT_EQ(burn_->EnumerateDrives(&block, &count), 0);
  ASSERT_EQ(count, 1);
  ASSERT_NE(block, nullptr);
  const auto* entry = static_cast<const BurnDriveEntry*>(block);
  EXPECT_EQ(entry->name, std::string(1, burner) + ":");
  EXPECT_EQ(std::string(entry->description).find("VSIM"), 0u) << entry->description;
  EXPECT_EQ(entry->writableMedia, cd_burn::kMaskCdR | cd_burn::kMaskCdRw);
  EXPECT_EQ(static_cast<char>(entry->driveId & 0xFF), burner);
  EXPECT_EQ(entry->reserved, 0u);
  GlobalFree(block);

  const DriveId id = static_cast<DriveId>(entry->driveId);
  int32_t state = 0, content = 0, erasable = 0, tracks = 0, used = 0, free = 0;
  EXPECT_EQ(burn_->GetDiscInfo(id, &state, &content, &erasable, &tracks, &used, &free), 0);
  EXPECT_EQ(content, 0xB1);
  EXPECT_GT(free, 300000);
  int32_t medium = 0, flag = 0;
  EXPECT_EQ(burn_->GetMediumInfo(id, &medium, &flag), 0);
  EXPECT_EQ(medium, 514);
  int32_t cd[cd_burn::kSpeedListsLength] = {}, dvd[cd_burn::kSpeedListsLength] = {}, features = 0;
  EXPECT_EQ(burn_->GetSpeedLists(id, cd, dvd, &features), 0);
  EXPECT_GT(cd[0], 0);
  EXPECT_EQ(burn_->GetDiscInfo(static_cast<DriveId>('Q'), &state, &content, &erasable, &tracks, &used, &free),
            cd_burn::kNoDrive);
}

TEST_F(BurnTest, NoRecorderGivesNoBlock) {
  Load();
  void* block = reinterpret_cast<void*>(1);
  int32_t count = -1;
  EXPECT_EQ(burn_->EnumerateDrives(&block, &count), 0);
  EXPECT_EQ(block, nullptr);
  EXPECT_EQ(count, 0);
  EXPECT_EQ(burn_->EnumerateDrives(nullptr, nullptr), 0);
}

TEST_F(BurnTest, ErrorTextsAndTheKitVersion) {
  Load();
  const char* noSpace = burn_->GetErrorText(8);
  EXPECT_STREQ(noSpace, "Writing Engine Error:\n\nMedia does not have sufficient free sectors.");
  EXPECT_EQ(burn_->GetErrorText(cd_burn::kNoSpace), noSpace);
  EXPECT_STREQ(burn_->GetErrorText(0), "No Error");
  EXPECT_STREQ(burn_->GetErrorText(100), "Writing Engine Error:\n\nAn unknown error occurred.");
  EXPECT_STREQ(burn_->GetErrorText(cd_burn::kNotBlank), "Media is not blank.");
  EXPECT_STREQ(noSpace, "Writing Engine Error:\n\nMedia does not have sufficient free sectors.") << "kept";

  const std::string kit = vs::testing::ProgramDir() + "/VsPlatformCd" + vs::kernel::ModuleSuffix();
  DWORD handle = 0;
  std::vector<uint8_t> info(GetFileVersionInfoSizeA(kit.c_str(), &handle));
  ASSERT_FALSE(info.empty());
  ASSERT_TRUE(GetFileVersionInfoA(kit.c_str(), handle, static_cast<DWORD>(info.size()), info.data()));
  void* root = nullptr;
  UINT length = 0;
  ASSERT_TRUE(VerQueryValueA(info.data(), "\\", &root, &length));
  const auto* fixed = static_cast<const VS_FIXEDFILEINFO*>(root);
  char expected[64];
  std::snprintf(expected, sizeof expected, "%u.%u.%u.%u", fixed->dwFileVersionMS >> 16, fixed->dwFileVersionMS & 0xFFFF,
                fixed->dwFileVersionLS >> 16, fixed->dwFileVersionLS & 0xFFFF);
  char text[32];
  EXPECT_EQ(burn_->GetKitVersion(text, sizeof text), 0);
  EXPECT_STREQ(text, expected);
  std::memset(text, 'x', sizeof text);
  EXPECT_EQ(burn_->GetKitVersion(text, 4), 0);
  EXPECT_EQ(std::string(text), std::string(expected, 3)) << "terminated within the size";
  EXPECT_EQ(burn_->GetKitVersion(nullptr, 4), static_cast<int32_t>(0x80004003));
}

class BurnJobTest : public BurnTest {
 protected:
  void Start(const std::string& disc = "disc = blank cdr") {
    letter_ = Recorder("burner", disc);
    vs::cd::kit::SetRate(letter_, 0);
    Load();
    id_ = static_cast<uint8_t>(letter_);
  }
  std::vector<std::string> Wavs() {
    a_ = cdt::Samples(300 * kSector + 1000, 1);
    b_ = cdt::Samples(300 * kSector, 2);
    c_ = cdt::Samples(310 * kSector, 3);
    return {cdt::WriteWav("a.wav", a_), cdt::WriteWav("b.wav", b_), cdt::WriteWav("c.wav", c_)};
  }
  char letter_ = 0;
  DriveId id_ = 0;
  std::vector<uint8_t> a_, b_, c_;
};

TEST_F(BurnJobTest, AnAudioCdIsBurnedOnTheWorkerWithItsPreGaps) {
  Start();
  const auto wavs = Wavs();
  const BurnTrackEntry tracks[] = {{75, wavs[0].c_str(), "One"}, {75, wavs[1].c_str(), nullptr},
                                   {0, wavs[2].c_str(), "Three"}};
  ASSERT_EQ(burn_->PrepareAudioCd(id_, "Album", "Band", nullptr, tracks, 3, true, true, false, false), 0);
  int32_t done = 0, total = 0;
  EXPECT_EQ(burn_->GetStatus(&done, &total), cd_burn::kRunning) << "at once";
  EXPECT_EQ(burn_->PrepareErase(id_, 1), cd_burn::kJobRunning);
  EXPECT_EQ(Wait(&done, &total), 0);
  EXPECT_EQ(total, 150 + 301 + 75 + 300 + 310);
  EXPECT_EQ(done, total);
  std::vector<uint8_t> expected = a_;
  expected.resize(301 * kSector, 0);
  expected.resize(expected.size() + 75 * kSector, 0);
  expected.insert(expected.end(), b_.begin(), b_.end());
  expected.insert(expected.end(), c_.begin(), c_.end());
  EXPECT_TRUE(Bytes(vs::testing::ReadFile(Folder("burner") + "/disc.bin")) == expected);

  // The disc is no longer blank.
  EXPECT_EQ(burn_->PrepareAudioCd(id_, "", "", "", tracks, 3, false, true, false, false), cd_burn::kNotBlank);
}

TEST_F(BurnJobTest, ATestWriteLeavesTheDiscAndTooManyTracksAreRefused) {
  Start();
  const auto wavs = Wavs();
  const SimpleTrackEntry tracks[] = {{wavs[0].c_str()}, {wavs[1].c_str()}};
  ASSERT_EQ(burn_->PrepareAudioCdNoText(id_, tracks, 2, true, true, false, 0), 0);
  EXPECT_EQ(Wait(), 0);
  int32_t state = 0, content = 0, erasable = 0, count = 0, used = 0, free = 0;
  ASSERT_EQ(burn_->GetDiscInfo(id_, &state, &content, &erasable, &count, &used, &free), 0);
  EXPECT_EQ(content, 0xB1) << "still blank";
  EXPECT_EQ(burn_->PrepareAudioCdNoText(id_, tracks, 0, true, false, false, 0), cd_burn::kNoInterface);
  EXPECT_EQ(burn_->PrepareAudioCdNoText(id_, nullptr, 2, true, false, false, 0), cd_burn::kNoInterface);
  const std::string big = cdt::WriteWav("big.wav", cdt::Samples(4000 * kSector, 4));
  std::vector<SimpleTrackEntry> many(99, SimpleTrackEntry{big.c_str()});
  EXPECT_EQ(burn_->PrepareAudioCdNoText(id_, many.data(), 99, true, false, false, 0), cd_burn::kNoSpace);
  // The list was ended: a new one can be made.
  ASSERT_EQ(burn_->PrepareAudioCdNoText(id_, tracks, 1, true, false, false, 0), 0);
  EXPECT_EQ(Wait(), 0);
}

TEST_F(BurnJobTest, CancelStopsTheJobAndAnEarlierCancelIsCleared) {
  Start();
  const auto wavs = Wavs();
  const SimpleTrackEntry tracks[] = {{wavs[0].c_str()}};
  EXPECT_EQ(burn_->Cancel(), 0) << "no job runs";
  ASSERT_EQ(burn_->PrepareAudioCdNoText(id_, tracks, 1, true, true, false, 0), 0);
  EXPECT_EQ(Wait(), 0) << "the earlier Cancel was cleared";
  vs::cd::kit::SetRate(letter_, 75);
  ASSERT_EQ(burn_->PrepareAudioCdNoText(id_, tracks, 1, true, true, false, 0), 0);
  EXPECT_EQ(burn_->Cancel(), 0);
  EXPECT_EQ(Wait(), cd_burn::kStopped);
}

TEST_F(BurnJobTest, AnEraseJobEjectsAtItsEnd) {
  Start("disc = blank cdrw");
  const auto wavs = Wavs();
  const SimpleTrackEntry tracks[] = {{wavs[0].c_str()}};
  ASSERT_EQ(burn_->PrepareAudioCdNoText(id_, tracks, 1, true, false, false, 0), 0);
  ASSERT_EQ(Wait(), 0);
  int32_t state = 0, content = 0, erasable = 0, count = 0, used = 0, free = 0;
  ASSERT_EQ(burn_->GetDiscInfo(id_, &state, &content, &erasable, &count, &used, &free), 0);
  EXPECT_NE(content, 0xB1);
  ASSERT_EQ(burn_->PrepareErase(id_, 1), 0);
  EXPECT_EQ(Wait(), 0);
  EXPECT_NE(burn_->GetDiscInfo(id_, &state, &content, &erasable, &count, &used, &free), 0) << "the tray is open";
  EXPECT_EQ(burn_->Eject(id_, false), 0);
  ASSERT_EQ(burn_->GetDiscInfo(id_, &state, &content, &erasable, &count, &used, &free), 0);
  EXPECT_EQ(content, 0xB1);
}

TEST_F(BurnJobTest, DestroyDuringAJobWaitsForTheWorker) {
  Start();
  vs::cd::kit::SetRate(letter_, 150);
  const auto wavs = Wavs();
  const SimpleTrackEntry tracks[] = {{wavs[0].c_str()}};
  ASSERT_EQ(burn_->PrepareAudioCdNoText(id_, tracks, 1, true, true, false, 0), 0);
  std::this_thread::sleep_for(std::chrono::milliseconds(1500));
  burn_->Destroy();
  burn_ = nullptr;
}

}  // namespace
