// VsCdBurn loaded as a host loads it, over VsDiscWriter and simulated recorders: its module entry,
// the burn object's drive operations and texts, and its jobs on the worker thread.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <thread>
#include <vector>

#include "cd/burn/tests/burn_fixture.h"
#include "cd/cd_simulation.h"
#include "cd/rip/rip_module.h"
#include "cd/pz_simulation.h"
#include "cd/tests/pz_kit_fixture.h"
#include "cd/tests/sim_fixture.h"
#include "com/global_memory.h"
#include "common/cd/cd_burn.h"
#include "common/cd/cd_module.h"
#include "common/cd/module_entry.h"
#include "kernel/modules.h"
#include "kernel/user_info.h"
#include "kernel/version.h"
#include "user/ui_forwarders.h"

namespace {

using namespace cdburn::testing;

// Turns the text of a disc image into bytes, so that it can be compared with the sample vectors of
// the job tests.
std::vector<uint8_t> Bytes(const std::string& s) { return std::vector<uint8_t>(s.begin(), s.end()); }

TEST_F(BurnTest, ModuleEntryRegistersOnceAndTheObjectAnswers) {
  Load();
  EXPECT_EQ(host_.module, library_);
  const ModuleDescriptor* d = host_.descriptor;
  EXPECT_STREQ(d->name, "VelnorSound3 CD Burn");
  // The bytes from the terminator to the end of the array have to be zero as well, so the name
  // field holds nothing but the name.
  for (size_t i = std::strlen(d->name); i < sizeof d->name; ++i) EXPECT_EQ(d->name[i], 0) << i;
  EXPECT_EQ(burn_->GetVersion(), 7);
  EXPECT_TRUE(burn_->Reserved17());
  EXPECT_TRUE(burn_->Reserved19());
  // The counters start at -1, so the 0 expected in done can only have been written by GetStatus,
  // which answers before any job has run.
  int32_t done = -1, total = -1;
  EXPECT_EQ(burn_->GetStatus(&done, &total), 0);
  EXPECT_EQ(done, 0);
  EXPECT_EQ(burn_->GetStatus(nullptr, nullptr), 0);
}

// A module object whose allocation fails, as when memory runs out.
struct Unmakeable {
  // Counts the constructor runs; a count above 0 would mean that an object was built on storage
  // that was never obtained.
  explicit Unmakeable(int* made) { ++*made; }
  // A non-throwing operator new that returns null makes the new expression skip the constructor
  // and yield null, so the failure arrives as a pointer to check and not as an exception.
  static void* operator new(size_t, const std::nothrow_t&) noexcept { return nullptr; }
  static void operator delete(void*) noexcept {}
};

TEST(ModuleCreate, AnObjectThatCannotBeMadeIsAFailureWithNoObject) {
  int made = 0;
  // Points at something real beforehand, so the null expected below proves that CreateModuleObject
  // clears its output on failure.
  void* object = &made;
  const auto create = &CreateModuleObject<Unmakeable, Unmakeable, int*>;
  EXPECT_EQ(create(&object, &made), static_cast<int32_t>(E_OUTOFMEMORY));
  EXPECT_EQ(object, nullptr);
  EXPECT_EQ(made, 0);
  EXPECT_EQ(create(nullptr, &made), static_cast<int32_t>(E_POINTER));
}

// Copies the module alone into an empty folder. LoadLibraryA still succeeds there, because the
// writer is looked for by the module's entry and not at load time. The entry then returns
// 0x80004005 (E_FAIL), and the host's call count stays at 0, so a host never sees a descriptor it
// could not use.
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
  // A drive that writes nothing; the count of 1 below shows that it is dropped from the list.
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
  // The low byte of driveId is the drive letter, which is why other tests can form a DriveId from
  // the letter alone.
  EXPECT_EQ(static_cast<char>(entry->driveId & 0xFF), burner);
  EXPECT_EQ(entry->reserved, 0u);
  const DriveId id = static_cast<DriveId>(entry->driveId);
  // The block passes to the caller, who frees it with GlobalFree. The id is copied out first,
  // because entry points into the block and must not be read after this.
  GlobalFree(block);

  // A content of 0xB1 is what the job tests below also expect from a blank disc, before a burn and
  // after an erase.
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
  // Both outputs start with values that cannot be the answer, so the call has to write null and 0
  // itself. Finding no recorder is a success, and null output pointers are accepted too.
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
  // Two const char pointers are compared by address here, so both codes must lead to the same
  // stored text. A buffer reused for each call would also pass this line; the repeated check of
  // noSpace after the other lookups rules that out, so a caller may keep the pointer.
  EXPECT_EQ(burn_->GetErrorText(cd_burn::kNoSpace), noSpace);
  EXPECT_STREQ(burn_->GetErrorText(0), "No Error");
  EXPECT_STREQ(burn_->GetErrorText(100), "Writing Engine Error:\n\nAn unknown error occurred.");
  EXPECT_STREQ(burn_->GetErrorText(cd_burn::kNotBlank), "Media is not blank.");
  EXPECT_STREQ(noSpace, "Writing Engine Error:\n\nMedia does not have sufficient free sectors.") << "kept";

  // Reads the expected version from the kit library's own version resource, so the test needs no
  // change when that version does.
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
  // Each DWORD packs two numbers, the first in its high word: 0x00050001 followed by 0x00020003
  // prints as 5.1.2.3.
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

// Checks the speeds reported for a healthy drive first, then scripts failures and odd replies one
// at a time. The DVD figure is in tenths and truncated: 42340 / 1418 gives 29, that is 2.9x.
TEST_F(BurnTest, WriteSpeedProbesFollowTheDrivesAnswers) {
  const char burner = Recorder("burner");
  const int drive = vs::cd::sim::Drives().back();
  Load();
  const DriveId id = static_cast<uint8_t>(burner);
  EXPECT_EQ(burn_->GetMaxCdWriteSpeed(id), 24);
  // 4234 kB/s, the fastest of the drive's descriptors, in tenths of the DVD's 1x.
  EXPECT_EQ(burn_->GetMaxDvdWriteSpeed(id), 4234 * 10 / 1418);

  // Makes opcode 0x5A, MODE SENSE(10), fail with sense key 5 (illegal request) and code 0x24
  // (invalid field in the command). The CD probe then reports 0 and not a guessed speed.
  vs::cd::sim::ScriptSense(drive, 0x5A, 5, 0x24, 0);
  EXPECT_EQ(burn_->GetMaxCdWriteSpeed(id), 0) << "no MODE SENSE answer";
  // Scripts are cleared after each step, or they could still be answering during the next probe.
  vs::cd::sim::ClearScripts(drive);
  // 0xAC is GET PERFORMANCE and 0xB6 is SET STREAMING. A drive that refuses either one is taken as
  // 1.0x, reported as 10, so the DVD probe depends on both commands.
  for (uint8_t opcode : {0xAC, 0xB6}) {
    vs::cd::sim::ScriptSense(drive, opcode, 5, 0x24, 0, 1);
    EXPECT_EQ(burn_->GetMaxDvdWriteSpeed(id), 10) << int{opcode};
    vs::cd::sim::ClearScripts(drive);
  }
  // Replies of every length: a header claiming more than any reply holds, none, and a cut one.
  struct Case {
    // The reply starts with a four-byte big-endian length. The cases claim 0xFFFFFFF0 bytes, 0, 3,
    // and 36 with only six bytes delivered.
    std::vector<uint8_t> header;
  } cases[] = {{{0xFF, 0xFF, 0xFF, 0xF0, 0, 0, 0, 0}}, {{0, 0, 0, 0}}, {{0, 0, 0, 3}}, {{0, 0, 0, 36, 0, 0}}};
  for (const Case& c : cases) {
    vs::cd::sim::ScriptAnswer(drive, 0xAC, c.header, 1);
    const int32_t speed = burn_->GetMaxDvdWriteSpeed(id);
    // Either the 1x fallback or the real speed is acceptable for a malformed reply. Any other
    // number would mean that a speed was worked out from bytes the drive did not send.
    EXPECT_TRUE(speed == 10 || speed == 4234 * 10 / 1418) << speed;
    vs::cd::sim::ClearScripts(drive);
  }
  // A mode page cut short reads as zeros.
  vs::cd::sim::ScriptAnswer(drive, 0x5A, {0, 6, 0, 0, 0, 0, 0, 0, 0x2A, 2}, -1);
  // The scripted reply stops two bytes into page 0x2A, ahead of the fields that hold the write
  // speed, so the result is 0.
  EXPECT_EQ(burn_->GetMaxCdWriteSpeed(id), 0);
}

// Stands in for the UI library and keeps each cursor call in order.
class CursorLog : public vs::user::UiForwarders {
 public:
  int MessageBox(HWND, const char*, const char*, UINT) override { return IDOK; }
  BOOL MessageBeep(UINT) override { return TRUE; }
  INT_PTR DialogBoxParam(HINSTANCE, LPCSTR, HWND, DLGPROC, LPARAM) override { return -1; }
  HWND CreateDialogParam(HINSTANCE, LPCSTR, HWND, DLGPROC, LPARAM) override { return nullptr; }
  // The name is a numeric resource id carried in a pointer, so it is logged as a number and must
  // not be read as a string. Handing the same number back as the handle lets the SetCursor entries
  // show which cursor was set.
  HCURSOR LoadCursor(HINSTANCE module, LPCSTR name) override {
    calls.push_back("load " + std::to_string(reinterpret_cast<uintptr_t>(name)) + (module ? " module" : ""));
    return reinterpret_cast<HCURSOR>(const_cast<char*>(name));
  }
  HCURSOR SetCursor(HCURSOR cursor) override {
    calls.push_back("set " + std::to_string(reinterpret_cast<uintptr_t>(cursor)));
    return nullptr;
  }
  std::vector<std::string> calls;
};

TEST_F(BurnTest, TheCdSpeedProbeShowsTheWaitCursorUntilItEnds) {
  const char burner = Recorder("burner");
  Load();
  const DriveId id = static_cast<uint8_t>(burner);
  EXPECT_EQ(burn_->GetMaxCdWriteSpeed(id), 24) << "headless: no cursor, the same answer";
  CursorLog log;
  // The forwarders now point at a local object, so the previous ones have to be put back before
  // the test ends. The results are only stored until then, and no assertion that could leave the
  // test early stands in between.
  vs::user::UiForwarders* previous = vs::user::SetUiForwarders(&log);
  const int32_t speed = burn_->GetMaxCdWriteSpeed(id);
  const int32_t dvd = burn_->GetMaxDvdWriteSpeed(id);
  vs::user::SetUiForwarders(previous);
  EXPECT_EQ(speed, 24);
  EXPECT_EQ(dvd, 4234 * 10 / 1418);
  // 32514 is IDC_WAIT and 32512 is IDC_ARROW. The probe ends by loading the arrow, not by
  // restoring the handle SetCursor returned. The entries carry no module suffix, since system
  // cursors are loaded with a null module.
  EXPECT_EQ(log.calls, (std::vector<std::string>{"load 32514", "set 32514", "load 32512", "set 32512"}))
      << "the DVD probe shows none";
}

TEST_F(BurnTest, ALockedDriveNamesItsOwnerToAnotherProcess) {
  const char burner = Recorder("burner");
  Load();
  const DriveId id = static_cast<uint8_t>(burner);
  char user[cd_burn::kOwnerNameBytes] = "";
  DWORD size = sizeof user;
  ASSERT_TRUE(GetUserNameA(user, &size));
  // The owner text is the user name followed directly by a name in parentheses. The child process
  // has to read back exactly this text.
  const std::string owner = std::string(user) + "(VsCdBurnTests)";
  ASSERT_TRUE(burn_->LockDrive(id, true));
  char holder[cd_burn::kOwnerNameBytes] = "";
  EXPECT_FALSE(burn_->GetDriveOwner(id, holder, sizeof holder)) << "true only for a drive nobody holds";
  EXPECT_EQ(holder, owner);
  // Five bytes hold four characters and the terminator: an owner that starts with ann(Vs would
  // come back as ann( here.
  char small[5];
  burn_->GetDriveOwner(id, small, sizeof small);
  EXPECT_EQ(std::string(small), owner.substr(0, 4)) << "cut to the buffer";

  const std::string child = vs::testing::TestBinary("VsCdBurnLockChild");
  const std::string result = vs::testing::TestPath("lock-result");
  const std::string letter(1, burner);
  // The child exits with 1 when it is refused and with 0 when it got the lock. It lets the lock go
  // before it ends, so the drive is free again for the last GetDriveOwner call.
  EXPECT_EQ(vs::testing::RunChild({child, letter, result}), 1);
  EXPECT_EQ(vs::testing::ReadFile(result), "refused:" + owner);
  EXPECT_TRUE(burn_->LockDrive(id, false));
  EXPECT_EQ(vs::testing::RunChild({child, letter, result}), 0);
  EXPECT_EQ(vs::testing::ReadFile(result), "taken");
  EXPECT_TRUE(burn_->GetDriveOwner(id, holder, sizeof holder));
}

TEST_F(BurnJobTest, AnAudioCdIsBurnedOnTheWorkerWithItsPreGaps) {
  Start();
  const auto wavs = Wavs();
  // The first member is the pause before the track, in sectors. The 75 of the first track adds
  // nothing to the total below, where the disc's opening 150 sectors stand; the 75 of the second
  // track lies between tracks one and two.
  const BurnTrackEntry tracks[] = {{75, wavs[0].c_str(), "One"}, {75, wavs[1].c_str(), nullptr},
                                   {0, wavs[2].c_str(), "Three"}};
  ASSERT_EQ(burn_->PrepareAudioCd(id_, "Album", "Band", nullptr, tracks, 3, true, true, false, false), 0);
  int32_t done = 0, total = 0;
  EXPECT_EQ(burn_->GetStatus(&done, &total), cd_burn::kRunning) << "at once";
  // One object runs one job at a time: a second request is turned down at once and leaves the
  // running job alone.
  EXPECT_EQ(burn_->PrepareErase(id_, 1), cd_burn::kJobRunning);
  EXPECT_EQ(Wait(&done, &total), 0);
  // 150 opening sectors, 301 for the first track, a pause of 75, then 300 and 310 make 1136.
  EXPECT_EQ(total, 150 + 301 + 75 + 300 + 310);
  EXPECT_EQ(done, total);
  std::vector<uint8_t> expected = a_;
  // The first track does not fill its last sector, so zeros pad it to 301 sectors, and 75 silent
  // sectors follow as the pause. The opening 150 sectors count as progress but are not part of the
  // image.
  expected.resize(301 * kSector, 0);
  expected.resize(expected.size() + 75 * kSector, 0);
  expected.insert(expected.end(), b_.begin(), b_.end());
  expected.insert(expected.end(), c_.begin(), c_.end());
  EXPECT_TRUE(Bytes(vs::testing::ReadFile(Folder("burner") + "/disc.bin")) == expected);

  // The disc is no longer blank.
  EXPECT_EQ(burn_->PrepareAudioCd(id_, "", "", "", tracks, 3, false, true, false, false), cd_burn::kNotBlank);
}

// The disc burnt through the module reads back through the rip helper on both of its paths.
TEST_F(BurnJobTest, ADiscBurntWithCdTextRipsBackBitForBit) {
  Start();
  const auto wavs = Wavs();
  const BurnTrackEntry tracks[] = {{75, wavs[0].c_str(), "One"}, {75, wavs[1].c_str(), ""},
                                   {0, wavs[2].c_str(), "Three"}};
  ASSERT_EQ(burn_->PrepareAudioCd(id_, "Album", "Band", "Writer", tracks, 3, true, true, false, false), 0);
  ASSERT_EQ(Wait(), 0);
  std::vector<uint8_t> expected = a_;
  expected.resize(301 * kSector, 0);
  expected.resize(expected.size() + 75 * kSector, 0);
  expected.insert(expected.end(), b_.begin(), b_.end());
  expected.insert(expected.end(), c_.begin(), c_.end());
  // Track two starts at 301 + 75 = 376, track three at 376 + 300 = 676, and the lead-out follows
  // at 676 + 310 = 986. The pause belongs to the track before it, so the first track is listed
  // with 376 sectors.
  const unsigned starts[] = {0, 376, 676}, leadOut = 986;
  for (cdrip::RipPlatform platform : {cdrip::RipPlatform::kNt, cdrip::RipPlatform::kWindows9x}) {
    SCOPED_TRACE(platform == cdrip::RipPlatform::kNt ? "NT" : "9x");
    auto* rip = new cdrip::RipModule(platform);
    rip->EnumerateDrives(0, 1, nullptr);
    // FindDriveByLetter takes an index counted from A, so D would be 3; on the 9x path the test
    // takes the first listed drive.
    CdRipDrive* drive = platform == cdrip::RipPlatform::kNt ? rip->FindDriveByLetter(letter_ - 'A') : rip->GetDriveAt(0);
    ASSERT_NE(drive, nullptr);
    unsigned count = 0, second = 0;
    CueSheet* sheets = nullptr;
    ASSERT_EQ(drive->ReadToc(&count, &second, 0, &sheets), 1u);
    ASSERT_EQ(count, 3u);
    // The host's sequence before it reads a track.
    ReadParam param{};
    drive->GetTrackReadParameter(&param, sheets[0]);
    drive->SetBlockDescriptor(&param);
    drive->SetReadSpeed(0);
    for (unsigned i = 0; i < 3; ++i) {
      EXPECT_EQ(sheets[i].trackType, 1) << i;
      EXPECT_EQ(sheets[i].startAddress, starts[i]) << i;
      EXPECT_EQ(sheets[i].length, (i + 1 < 3 ? starts[i + 1] : leadOut) - starts[i]) << i;
    }
    // ReadToc hands the array over to the caller, who frees it with std::free once the last entry
    // has been used.
    std::free(sheets);
    std::vector<uint8_t> read;
    std::vector<uint8_t> buffer(27 * kSector);
    // Reads straight through from 0 to the lead-out, pause included. 986 sectors make 36 reads of
    // 27 and a last one of 14.
    for (unsigned at = 0; at < leadOut; at += 27) {
      const int n = static_cast<int>(std::min(27u, leadOut - at));
      ASSERT_EQ(drive->ReadAudio(1, at, buffer.data(), n), 1) << at;
      // Only the n sectors just read are appended; after the short last read the rest of the
      // buffer still holds older data.
      read.insert(read.end(), buffer.begin(), buffer.begin() + n * kSector);
    }
    EXPECT_TRUE(read == expected);
    CdRipText* text = nullptr;
    ASSERT_EQ(drive->ReadCdText(&text), 1);
    ASSERT_NE(text, nullptr);
    // Track number 0 stands for the disc itself; the tracks count from 1.
    EXPECT_STREQ(text->GetTitle(0, 0), "Album");
    EXPECT_STREQ(text->GetPerformer(0, 0), "Band");
    EXPECT_STREQ(text->GetComposer(0, 0), "Writer");
    EXPECT_STREQ(text->GetTitle(0, 1), "One");
    EXPECT_STREQ(text->GetTitle(0, 3), "Three");
    text->Release();
    rip->Release();
  }
}

TEST_F(BurnJobTest, ADoubleByteTitleGivesTheDiscBothBlocks) {
  Start();
  const auto wavs = Wavs();
  // The first title is 東京 in UTF-8, which has no single-byte form. That one title decides the form
  // for the whole disc.
  const BurnTrackEntry tracks[] = {{0, wavs[0].c_str(), "\xE6\x9D\xB1\xE4\xBA\xAC"}, {0, wavs[1].c_str(), "B"}};
  ASSERT_EQ(burn_->PrepareAudioCd(id_, "Album", "Band", "", tracks, 2, true, true, false, false), 0);
  ASSERT_EQ(Wait(), 0);
  auto* rip = new cdrip::RipModule(cdrip::RipPlatform::kNt);
  rip->EnumerateDrives(0, 1, nullptr);
  CdRipDrive* drive = rip->FindDriveByLetter(letter_ - 'A');
  ASSERT_NE(drive, nullptr);
  CdRipText* text = nullptr;
  ASSERT_EQ(drive->ReadCdText(&text), 1);
  ASSERT_NE(text, nullptr);
  EXPECT_EQ(text->GetBlockCount(), 2);
  // The first block keeps placeholders: a blank for the album and numbered names for the tracks.
  // Even the plain title B becomes Track02 there, while the real titles go into the double-byte
  // block.
  EXPECT_STREQ(text->GetTitle(0, 0), " ");
  EXPECT_STREQ(text->GetTitle(0, 1), "Track01");
  EXPECT_STREQ(text->GetTitle(0, 2), "Track02");
  text->Release();
  rip->Release();
}

TEST_F(BurnJobTest, BadInputEndsWithACodeAndLeavesTheObjectUsable) {
  Start();
  const auto wavs = Wavs();
  // Null outputs and buffers in the slots that take them.
  EXPECT_EQ(burn_->GetStatus(nullptr, nullptr), 0);
  EXPECT_EQ(burn_->EnumerateDrives(nullptr, nullptr), 0);
  EXPECT_EQ(burn_->GetDiscInfo(id_, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr), 0);
  // Unlike the calls around it, GetSpeedLists fails without its buffers.
  EXPECT_NE(burn_->GetSpeedLists(id_, nullptr, nullptr, nullptr), 0);
  EXPECT_FALSE(burn_->GetDriveOwner(id_, nullptr, 260));
  EXPECT_EQ(burn_->GetKitVersion(nullptr, 0), static_cast<int32_t>(0x80004003));
  EXPECT_NE(burn_->GetErrorText(0x7FFFFFFF), nullptr);

  const std::string mono = cdt::WriteWav("mono.wav", cdt::Samples(600 * kSector, 5), 1);
  // One more than the 99 tracks an audio CD can hold.
  std::vector<SimpleTrackEntry> hundred(100, SimpleTrackEntry{wavs[1].c_str()});
  struct Case {
    const char* what;
    std::vector<BurnTrackEntry> tracks;
    int32_t count;
    bool atRecord;  // refused when the job records, not when it is prepared
  } cases[] = {
      {"no tracks", {}, 0, false},
      {"a null path", {{0, nullptr, "x"}}, 1, false},
      {"a file that is no WAV", {{0, "/nonexistent/a.wav", nullptr}}, 1, false},
      {"a WAV the kit refuses", {{0, mono.c_str(), nullptr}}, 1, true},
  };
  for (const Case& c : cases) {
    int32_t result = burn_->PrepareAudioCd(id_, nullptr, nullptr, nullptr, c.tracks.empty() ? nullptr : c.tracks.data(),
                                           c.count, true, true, true, false);
    // Waits only if the job was accepted; otherwise the refusal itself is the result to check.
    if (c.atRecord && result == 0) result = Wait();
    // The high 16 bits must be the module's own facility. The next check wants the low 16 bits to
    // be non-zero, so the value carries an actual error code.
    EXPECT_EQ(result & static_cast<int32_t>(0xFFFF0000), cd_burn::kFacility) << c.what;
    EXPECT_NE(result, cd_burn::kFacility) << c.what;
  }
  // The refusal may come from the call or from the job, and both are accepted here.
  int32_t result = burn_->PrepareAudioCdNoText(id_, hundred.data(), 100, true, true, false, 0);
  if (result == 0) result = Wait();
  EXPECT_EQ(result & static_cast<int32_t>(0xFFFF0000), cd_burn::kFacility) << "100 tracks";
  // Titles of invalid UTF-8 and null texts still make a disc.
  const BurnTrackEntry tracks[] = {{0, wavs[0].c_str(), "Bad\xFF\xFETitle"}, {0, wavs[1].c_str(), nullptr}};
  // Runs on the same object after all the refusals above, so none of them may have left a job or a
  // track list open.
  ASSERT_EQ(burn_->PrepareAudioCd(id_, nullptr, nullptr, nullptr, tracks, 2, true, true, true, false), 0);
  EXPECT_EQ(Wait(), 0);
}

TEST_F(BurnJobTest, ADiscEjectedDuringABurnEndsTheJobWithACode) {
  Start();
  // Sets the pace of the simulated burn, which has to last longer than the 1500 ms sleep below. A
  // job already finished by then would report 0 and fail the test.
  vs::cd::kit::SetRate(letter_, 300);
  const auto wavs = Wavs();
  const SimpleTrackEntry tracks[] = {{wavs[0].c_str()}, {wavs[1].c_str()}, {wavs[2].c_str()}};
  ASSERT_EQ(burn_->PrepareAudioCdNoText(id_, tracks, 3, true, false, false, 0), 0);
  std::this_thread::sleep_for(std::chrono::milliseconds(1500));
  ASSERT_TRUE(vs::cd::sim::EjectDisc(vs::cd::sim::Drives().back()));
  const int32_t status = Wait();
  EXPECT_NE(status, 0);
  EXPECT_NE(status, cd_burn::kRunning);
  EXPECT_EQ(status & static_cast<int32_t>(0xFFFF0000), cd_burn::kFacility) << std::hex << status;
}

TEST_F(BurnJobTest, ATestWriteLeavesTheDiscAndTooManyTracksAreRefused) {
  Start();
  const auto wavs = Wavs();
  const SimpleTrackEntry tracks[] = {{wavs[0].c_str()}, {wavs[1].c_str()}};
  // The second of the three flags asks for the test write. The erase test passes false there and
  // finds its disc no longer blank.
  ASSERT_EQ(burn_->PrepareAudioCdNoText(id_, tracks, 2, true, true, false, 0), 0);
  EXPECT_EQ(Wait(), 0);
  int32_t state = 0, content = 0, erasable = 0, count = 0, used = 0, free = 0;
  ASSERT_EQ(burn_->GetDiscInfo(id_, &state, &content, &erasable, &count, &used, &free), 0);
  EXPECT_EQ(content, 0xB1) << "still blank";
  EXPECT_EQ(burn_->PrepareAudioCdNoText(id_, tracks, 0, true, false, false, 0), cd_burn::kNoInterface);
  EXPECT_EQ(burn_->PrepareAudioCdNoText(id_, nullptr, 2, true, false, false, 0), cd_burn::kNoInterface);
  const std::string big = cdt::WriteWav("big.wav", cdt::Samples(4000 * kSector, 4));
  // 99 tracks are allowed, but 99 times 4000 is 396000 sectors, or 88 minutes, so it is the space
  // that runs out. All entries name the same file, which keeps the test small on disk.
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
  // A Cancel with no job to stop succeeds and must not linger, or the next job would end as
  // stopped.
  EXPECT_EQ(burn_->Cancel(), 0) << "no job runs";
  ASSERT_EQ(burn_->PrepareAudioCdNoText(id_, tracks, 1, true, true, false, 0), 0);
  EXPECT_EQ(Wait(), 0) << "the earlier Cancel was cleared";
  // The pace has to leave the job running when Cancel arrives, or Wait would return 0.
  vs::cd::kit::SetRate(letter_, 75);
  ASSERT_EQ(burn_->PrepareAudioCdNoText(id_, tracks, 1, true, true, false, 0), 0);
  // The 0 only says that the request was taken; the job's own end shows up in its status as
  // kStopped.
  EXPECT_EQ(burn_->Cancel(), 0);
  EXPECT_EQ(Wait(), cd_burn::kStopped);
}

TEST_F(BurnJobTest, AnEraseJobEjectsAtItsEnd) {
  // The disc has to be rewritable, since an erase of a CD-R is refused with kNotErasable.
  Start("disc = blank cdrw");
  const auto wavs = Wavs();
  const SimpleTrackEntry tracks[] = {{wavs[0].c_str()}};
  // Writes for real first, so that the blank state found at the end is the work of the erase.
  ASSERT_EQ(burn_->PrepareAudioCdNoText(id_, tracks, 1, true, false, false, 0), 0);
  ASSERT_EQ(Wait(), 0);
  int32_t state = 0, content = 0, erasable = 0, count = 0, used = 0, free = 0;
  ASSERT_EQ(burn_->GetDiscInfo(id_, &state, &content, &erasable, &count, &used, &free), 0);
  EXPECT_NE(content, 0xB1);
  ASSERT_EQ(burn_->PrepareErase(id_, 1), 0);
  EXPECT_EQ(Wait(), 0);
  EXPECT_NE(burn_->GetDiscInfo(id_, &state, &content, &erasable, &count, &used, &free), 0) << "the tray is open";
  // Passing false closes the tray again; only then can the drive report on the disc, which is now
  // blank.
  EXPECT_EQ(burn_->Eject(id_, false), 0);
  ASSERT_EQ(burn_->GetDiscInfo(id_, &state, &content, &erasable, &count, &used, &free), 0);
  EXPECT_EQ(content, 0xB1);
}

// Runs a shell command and collects what it prints until the pipe closes. The result is empty when
// the command cannot be started, and its exit code is dropped. Only standard output is captured,
// so a caller who wants the error messages adds 2>&1.
std::string Capture(const std::string& command) {
  std::string out;
  if (FILE* pipe = popen(command.c_str(), "r")) {
    char buffer[4096];
    size_t n = 0;
    while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
    pclose(pipe);
  }
  return out;
}

TEST_F(BurnJobTest, ADataDiscHoldsItsTreeAndIsThenClosed) {
  Start();
  const std::string source = vs::testing::TestPath("a.txt");
  vs::testing::WriteFile(source, "data of a file");
  // A folder needs no source file. The third entry has kind 7, which is neither folder nor file;
  // it is left out and the job still succeeds.
  const DataDiscEntry entries[] = {{kDataDiscFolder, nullptr, "/music"},
                                   {kDataDiscFile, source.c_str(), "/music/a.txt"},
                                   {7, source.c_str(), "/skipped.txt"}};
  ASSERT_EQ(burn_->PrepareDataDisc(id_, entries, 3, "BURNT", 0, 0x100, true, false, false), 0);
  EXPECT_EQ(Wait(), 0);
  const std::string iso = Folder("burner") + "/track1.iso";
  const std::string listing = Capture("xorriso -indev " + iso + " -find / 2>&1");
  EXPECT_NE(listing.find("/music/a.txt"), std::string::npos) << listing;
  // This absence means something only together with the check before it, which shows that the
  // listing worked.
  EXPECT_EQ(listing.find("skipped"), std::string::npos) << listing;
  int32_t state = 0, content = 0, erasable = 0, count = 0, used = 0, free = 0;
  ASSERT_EQ(burn_->GetDiscInfo(id_, &state, &content, &erasable, &count, &used, &free), 0) << "not ejected";
  EXPECT_EQ(state, 769);
  // The finished disc is refused by the call itself, before any job starts.
  EXPECT_EQ(burn_->PrepareDataDisc(id_, entries, 2, "AGAIN", 0, 0x100, true, false, false), cd_burn::kNotBlank);
  EXPECT_EQ(burn_->PrepareErase(id_, 1), cd_burn::kNotErasable) << "a CD-R";
}


}  // namespace
