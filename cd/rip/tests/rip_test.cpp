// The rip helper over simulated drives: its module entry, both of its paths, and the device
// controls and MCI device it uses on the NT path.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "cd/cd_simulation.h"
#include "cd/drives/cd_text_info.h"
#include "cd/rip/rip_module.h"
#include "cd/tests/sim_fixture.h"
#include "cd/volumes.h"
#include "common/cd/cd_module.h"
#include "kernel/device_control.h"
#include "kernel/errors.h"
#include "kernel/files.h"
#include "kernel/handles.h"
#include "kernel/mci.h"
#include "kernel/modules.h"

namespace {

namespace cdt = vs::cd::testing;
using cdrip::RipModule;
using cdrip::RipPlatform;

// The simulation is reset before and after each test, as its drives are shared state: a drive left
// over would change the drive counts and the choice of index 0 in the next test.
class RipTest : public ::testing::Test {
 protected:
  void SetUp() override {
    cdt::SimulatedOnly();
    vs::cd::sim::Reset();
  }
  void TearDown() override { vs::cd::sim::Reset(); }

  // A disc of three tones and CD-TEXT, optionally with a data track after them.
  cdt::DiscImage Disc(bool mixed = false) {
    // The three lengths differ, so a track reported with another track's length is noticed.
    std::vector<cdt::TrackSpec> tracks = {{.blocks = 400, .title = "First", .performer = "Player"},
                                          {.blocks = 333, .title = "Second"},
                                          {.blocks = 250, .title = "Third"}};
    if (mixed) {
      // A Latin-1 title, and a performer after a track without one.
      tracks[1].title = "Zw\xE9i";
      tracks[2].performer = "Last";
      tracks.push_back({.mode = "MODE1/2352", .blocks = 300});
    }
    return cdt::MakeImage(mixed ? "mixed" : "tones", tracks, "TITLE \"Album\"\nPERFORMER \"Band\"\n");
  }
  char Add(const cdt::DiscImage& image, const std::string& product = "RIPPER") {
    // The running number gives each drive of a test its own name, so the same image can be put in
    // two drives.
    const int id = cdt::AddDrive("drive" + std::to_string(++drives_), "product = " + product + "\ncue = " + image.cue + "\n");
    return vs::cd::sim::LetterOf(id);
  }
  int drives_ = 0;
};

// Holds the one reference a new module starts with. The module's destructor is private, so it
// can't live on the stack; releasing it here also covers an ASSERT that leaves the test early. The
// module's drives go with it, so no drive pointer may be used after this object's end. Pass it by
// reference, since a copy would release the module twice.
struct ModuleRef {
  RipModule* module;
  explicit ModuleRef(RipPlatform platform) : module(new RipModule(platform)) {}
  ~ModuleRef() { module->Release(); }
  RipModule* operator->() { return module; }
};

// Both rip roads over one simulated drive: the NT road finds it by letter, the 9x road lists only it.
const RipPlatform kBothRoads[] = {RipPlatform::kNt, RipPlatform::kWindows9x};
const char* RoadName(RipPlatform platform) { return platform == RipPlatform::kNt ? "NT" : "9x"; }
CdRipDrive* DriveOnRoad(ModuleRef& rip, RipPlatform platform, char letter) {
  // The list is empty until this call, so both lookups below depend on it. Index 0 is right on the
  // 9x road only while the test has a single drive.
  rip->EnumerateDrives(0, 1, nullptr);
  return platform == RipPlatform::kNt ? rip->FindDriveByLetter(letter - 'A') : rip->GetDriveAt(0);
}

// The host side of the protocol as a test double.
class TestHost : public ModuleHost {
 public:
  int32_t RegisterModule(HINSTANCE module, const ModuleDescriptor* descriptor) override {
    ++calls;
    this->module = module;
    this->descriptor = descriptor;
    // An unusual value, so the test can tell that the entry point hands back the host's own
    // result.
    return 7;
  }
  int calls = 0;
  HINSTANCE module = nullptr;
  const ModuleDescriptor* descriptor = nullptr;
};

// Loads the built DLL and goes through the whole protocol as a host would: find the entry point,
// let it register, create the object, release it, shut down and unload.
TEST_F(RipTest, ModuleEntryRegistersOnceWithoutAnyDrive) {
  HMODULE library = LoadLibraryA((vs::testing::ProgramDir() + "/VsCdRip.dll").c_str());
  ASSERT_NE(library, nullptr);
  auto initialize = reinterpret_cast<InitializeModuleProc>(reinterpret_cast<void*>(GetProcAddress(library, kInitializeModuleName)));
  ASSERT_NE(initialize, nullptr);
  TestHost host;
  EXPECT_EQ(initialize(&host, library), 7);
  ASSERT_EQ(host.calls, 1);
  EXPECT_EQ(host.module, library);
  const ModuleDescriptor* d = host.descriptor;
  // The descriptor is checked as a whole before its name and function pointers are used.
  ASSERT_TRUE(IsUsableModuleDescriptor(d));
  EXPECT_STREQ(d->name, "Velnor CD Audio Reader Helper");
  // The name is 29 characters long, so this checks the terminator at index 29 and the rest of the
  // fixed array for stray bytes.
  for (size_t i = std::strlen(d->name); i < sizeof d->name; ++i) EXPECT_EQ(d->name[i], 0) << i;
  void* object = nullptr;
  ASSERT_EQ(d->create(&object), 0);
  ASSERT_NE(object, nullptr);
  // The cast must name the interface the factory was instantiated with, since a void pointer keeps
  // no type to adjust from.
  auto* module = static_cast<CdRipModule*>(object);
  EXPECT_EQ(module->GetTag(), kCdRipModuleTag);
  // The result is 1 even with no drive to list; only the count tells that none was found.
  EXPECT_EQ(module->EnumerateDrives(0, 1, nullptr), 1u);
  EXPECT_EQ(module->GetDriveCount(), 0);
  // Zero left shows that the factory handed out the only reference.
  EXPECT_EQ(module->Release(), 0);
  EXPECT_EQ(d->shutdown(), 0);
  // Unloading comes last: the descriptor, its functions and the object's code all lie in the DLL.
  FreeLibrary(library);
}

TEST_F(RipTest, NtPathListsCdLettersAndFindsThemByLetter) {
  const auto image = Disc();
  const char first = Add(image), second = Add(image, "OTHER");
  // kSystem makes the constructor ask GetVersionExA, so this covers the choice of path that the
  // other tests force.
  ModuleRef rip(RipPlatform::kSystem);
  EXPECT_FALSE(rip->usesDriveLibrary());
  EXPECT_TRUE(rip->readTocEx());  // the system reports NT 5.1
  EXPECT_EQ(rip->EnumerateDrives(0, 1, nullptr), 1u);
  ASSERT_EQ(rip->GetDriveCount(), 2);
  EXPECT_EQ(rip->GetDriveAt(2), nullptr);
  // The second drive is looked up first, so an answer that is just the first drive of the list
  // would fail.
  EXPECT_EQ(rip->FindDriveByLetter(second - 'A'), rip->GetDriveAt(1));
  EXPECT_EQ(rip->FindDriveByLetter(first - 'A'), rip->GetDriveAt(0));
  EXPECT_EQ(rip->FindDriveByLetter('C' - 'A'), nullptr);  // not a CD letter
  // The index is cut to a byte before comparing: 300 becomes 44, which is beyond the 26 letters.
  EXPECT_EQ(rip->FindDriveByLetter(300), nullptr);
  SCSI_InquiryData data{};
  ASSERT_EQ(rip->GetDriveAt(1)->Inquiry(&data), 1u);
  EXPECT_EQ(data.deviceType, 5);
  // rfind from position 0 is a prefix test, so whatever follows the name in the field does not
  // matter.
  EXPECT_EQ(std::string(data.product).rfind("OTHER", 0), 0u);
  char name[261];
  // Filled with a marker, because on the NT path the call leaves the buffer untouched instead of
  // writing an empty name.
  std::memset(name, 'x', sizeof name);
  rip->GetLockedAppName(name);
  EXPECT_EQ(name[0], 'x');
}

// The data track's type: 3 on the NT path, the drive library's Mode 1 type (2) through it.
void ExpectToc(CdRipDrive* drive, const cdt::DiscImage& image, size_t tracks, bool dataLast, uint8_t dataType = 3) {
  unsigned count = 0, second = 0;
  CueSheet* sheets = nullptr;
  // ASSERT leaves only this helper, not the test that called it, so a caller goes on after a
  // failure here.
  ASSERT_EQ(drive->ReadToc(&count, &second, 0, &sheets), 1u);
  ASSERT_EQ(count, tracks);
  for (size_t i = 0; i < tracks; ++i) {
    EXPECT_EQ(sheets[i].track, i + 1);
    // Addresses are relative to the first track, so track 1 is at 0 wherever the image places it.
    EXPECT_EQ(sheets[i].startAddress, static_cast<uint32_t>(image.starts[i] - image.starts[0])) << i;
    // A track runs up to the next one's start; the last has none and runs to the lead-out.
    const int end = i + 1 < tracks ? image.starts[i + 1] : image.leadOut;
    EXPECT_EQ(sheets[i].length, static_cast<uint32_t>(end - image.starts[i])) << i;
    EXPECT_EQ(sheets[i].trackType, dataLast && i + 1 == tracks ? dataType : 1) << i;
  }
  // The sheets come from ReadToc as one malloc block that the caller must free.
  std::free(sheets);
}

// Reads `blocks` from `start` in chunks of 27 and compares with the BIN's bytes.
void ExpectAudio(CdRipDrive* drive, unsigned start, unsigned blocks) {
  // The host's sequence before it reads a track.
  unsigned count = 0, second = 0;
  // ReadToc comes first because the following calls take their track and its type from the sheets
  // it returns.
  CueSheet* sheets = nullptr;
  ASSERT_EQ(drive->ReadToc(&count, &second, 0, &sheets), 1u);
  ReadParam param{};
  drive->GetTrackReadParameter(&param, sheets[0]);
  drive->SetBlockDescriptor(&param);
  EXPECT_EQ(drive->GetBlockSize(sheets[0].trackType), 2352u);
  drive->SetReadSpeed(0);
  std::free(sheets);
  // One buffer serves all chunks: 27 sectors of 2352 bytes are 63504 bytes, just under 64 KiB,
  // where 28 would be over it.
  std::vector<uint8_t> buffer(27 * 2352);
  for (unsigned at = start; at < start + blocks; at += 27) {
    // The last chunk is cut to what is left: 150 blocks are read as five chunks of 27 and one of
    // 15.
    const int n = static_cast<int>(std::min(27u, start + blocks - at));
    ASSERT_EQ(drive->ReadAudio(1, at, buffer.data(), n), 1) << at;
    for (size_t k = 0; k < static_cast<size_t>(n) * 2352; ++k) {
      // The expected byte follows from its offset in the audio area alone, so a chunk read from a
      // wrong sector shows up. The offset is widened to 64 bits before multiplying.
      if (buffer[k] != cdt::PatternByte(static_cast<uint64_t>(at) * 2352 + k)) {
        // Stops at the first wrong byte; otherwise one misplaced chunk could report tens of
        // thousands of them.
        FAIL() << "sector " << at << " byte " << k;
      }
    }
  }
}

// Runs the same disc over both paths, so that a host sees the same audio and texts whichever one
// is chosen; only the data track's type differs.
TEST_F(RipTest, BothPathsReadTheTocAudioAndTexts) {
  const auto image = Disc(true);
  const char letter = Add(image);
  for (RipPlatform platform : kBothRoads) {
    SCOPED_TRACE(RoadName(platform));
    ModuleRef rip(platform);
    CdRipDrive* drive = DriveOnRoad(rip, platform, letter);
    ASSERT_NE(drive, nullptr);
    EXPECT_EQ(drive->TestUnitReady(), 1u);
    ExpectToc(drive, image, 4, true, platform == RipPlatform::kNt ? 3 : 2);
    // The range ends where the data track starts, since only audio sectors can be compared this
    // way.
    ExpectAudio(drive, 0, static_cast<unsigned>(image.starts[3] - image.starts[0]));
    CdRipText* text = nullptr;
    ASSERT_EQ(drive->ReadCdText(&text), 1);
    ASSERT_NE(text, nullptr);
    EXPECT_STREQ(text->GetTitle(0, 0), "Album");
    EXPECT_STREQ(text->GetPerformer(0, 0), "Band");
    EXPECT_STREQ(text->GetTitle(0, 1), "First");
    EXPECT_STREQ(text->GetPerformer(0, 1), "Player");
    // The single Latin-1 byte E9 has become the two UTF-8 bytes C3 A9.
    EXPECT_STREQ(text->GetTitle(0, 2), "Zw\xC3\xA9i");
    // A track without a performer gives an empty string, not null. It must still take up its
    // entry, or "Last" of track 3 would move up to track 2.
    EXPECT_STREQ(text->GetPerformer(0, 2), "");
    EXPECT_STREQ(text->GetTitle(0, 3), "Third");
    EXPECT_STREQ(text->GetPerformer(0, 3), "Last");
    // The reader keeps no reference of its own, so the caller's Release is the one that deletes
    // the text object.
    EXPECT_EQ(text->Release(), 0);
  }
}

// A disc with a Japanese block beside the English one: both roads give its MS-JIS texts as UTF-8.
TEST_F(RipTest, BothPathsGiveDoubleByteTextsAsUtf8) {
  const auto image = Disc();
  CCdTextInfo written;
  // The second code is 105, the value the rip helper counts as two bytes wide.
  int32_t codes[2] = {0x09, 0x69};
  ASSERT_EQ(written.CreateCdTextInfo(2, 3, codes), 0);
  written.SetTitle(0, 1, CString("First"));
  written.SetTitle(1, 1, CString("\x93\xFA\x96\x7B"));  // "日本" in code page 932
  written.SetTitle(1, 3, CString("\x82\xA0"));            // "あ", after a track without a title
  uint8_t* packs = nullptr;
  int32_t count = 0;
  ASSERT_EQ(written.MakeCdTextPackIndicatorAll(&packs, count), 1u);
  const std::string packFile = vs::testing::TestPath("japanese.cdt");
  // The packs are written as raw bytes, 18 for each, and the simulated drive is then given this
  // file as its CD-TEXT.
  vs::testing::WriteFile(packFile, std::string(reinterpret_cast<char*>(packs), static_cast<size_t>(count) * 18));
  std::free(packs);
  const int id = cdt::AddDrive("japanese", "product = RIPPER JP\ncue = " + image.cue + "\ncdtext = " + packFile + "\n");
  const char letter = vs::cd::sim::LetterOf(id);
  for (RipPlatform platform : kBothRoads) {
    SCOPED_TRACE(RoadName(platform));
    ModuleRef rip(platform);
    CdRipDrive* drive = DriveOnRoad(rip, platform, letter);
    ASSERT_NE(drive, nullptr);
    CdRipText* text = nullptr;
    ASSERT_EQ(drive->ReadCdText(&text), 1);
    ASSERT_EQ(text->GetBlockCount(), 2);
    EXPECT_STREQ(text->GetTitle(0, 1), "First");
    EXPECT_STREQ(text->GetTitle(1, 1), "\xE6\x97\xA5\xE6\x9C\xAC");
    // In a double-byte block an empty title is a terminator of two zero bytes. Counting those as
    // two terminators would push the title of track 3 out of its entry.
    EXPECT_STREQ(text->GetTitle(1, 2), "");
    EXPECT_STREQ(text->GetTitle(1, 3), "\xE3\x81\x82");
    text->Release();
  }
}

TEST_F(RipTest, NtPathEndsTheLastTrackAtTheLeadOutWithoutMciAndReadsSilencePastTheAudio) {
  const auto image = Disc();
  const char letter = Add(image);
  ModuleRef rip(RipPlatform::kNt);
  rip->EnumerateDrives(0, 1, nullptr);
  // The cast down reaches audioEnd(), which the interface lacks. It holds because the module's
  // list contains RipDrive objects only.
  auto* drive = static_cast<cdrip::RipDrive*>(rip->FindDriveByLetter(letter - 'A'));
  ASSERT_NE(drive, nullptr);
  int length = 0, tracks = 0;
  // Zero means success here, unlike ReadToc and ReadAudio, which return 1.
  ASSERT_EQ(drive->GetMciDiscLength(&length, &tracks), 0);
  EXPECT_EQ(tracks, 3);
  EXPECT_EQ(length, image.leadOut - image.starts[2]);
  // Taking the handler away makes the MCI query fail, so ReadToc has to find the last track's end
  // without it. The old handler is kept and put back once the table has been checked.
  const auto mci = vs::kernel::SetMciHandler(nullptr);
  EXPECT_NE(drive->GetMciDiscLength(&length, &tracks), 0);
  ExpectToc(drive, image, 3, false);
  vs::kernel::SetMciHandler(mci);
  const unsigned end = static_cast<unsigned>(image.leadOut - image.starts[0]);
  // The end of the audio area is known because ExpectToc has just called ReadToc on this drive.
  EXPECT_EQ(drive->audioEnd(), end);
  // A chunk that runs past the audio area: the audio, then zeros.
  std::vector<uint8_t> buffer(27 * 2352, 0xEE);
  // Five sectors are left before the end, so sectors 0 to 4 of the buffer come from the disc and
  // the other 22 must be silence. The 0xEE filling tells written zeros from bytes that were left
  // alone.
  ASSERT_EQ(drive->ReadAudio(1, end - 5, buffer.data(), 27), 1);
  EXPECT_EQ(buffer[0], cdt::PatternByte(static_cast<uint64_t>(end - 5) * 2352));
  // The first byte of the sixth sector, at offset 11760, is where the silence begins.
  EXPECT_EQ(buffer[5 * 2352], 0);
  EXPECT_EQ(buffer.back(), 0);
  EXPECT_EQ(drive->GetBlockSize(3), 2352u);
}

TEST_F(RipTest, ADataTrackBetweenAudioTracksKeepsTheAudioAreaAndFailsItsReads) {
  const auto image = cdt::MakeImage("between", {{.blocks = 200}, {.mode = "MODE1/2352", .blocks = 100}, {.blocks = 150}});
  const char letter = Add(image);
  ModuleRef rip(RipPlatform::kNt);
  rip->EnumerateDrives(0, 1, nullptr);
  auto* drive = static_cast<cdrip::RipDrive*>(rip->FindDriveByLetter(letter - 'A'));
  ASSERT_NE(drive, nullptr);
  unsigned count = 0, second = 0;
  CueSheet* sheets = nullptr;
  ASSERT_EQ(drive->ReadToc(&count, &second, 0, &sheets), 1u);
  ASSERT_EQ(count, 3u);
  EXPECT_EQ(sheets[1].trackType, 3);
  EXPECT_EQ(sheets[2].trackType, 1);
  std::free(sheets);
  // The data track in the middle does not end the audio area: it reaches to the lead-out, behind
  // the last audio track.
  EXPECT_EQ(drive->audioEnd(), static_cast<unsigned>(image.leadOut - image.starts[0]));
  // Inside the audio area an unreadable sector is a failure, not silence.
  std::vector<uint8_t> buffer(27 * 2352);
  // The chunk starts 10 sectors before the data track and is 27 long, so it crosses into it and
  // the whole read fails.
  EXPECT_EQ(drive->ReadAudio(1, static_cast<unsigned>(image.starts[1]) - 10, buffer.data(), 27), 0);
  // The failed read must not spoil the drive for later ones: the audio track behind the data still
  // reads in full.
  ExpectAudio(drive, static_cast<unsigned>(image.starts[2]), 150);
}

// A device whose answers claim more than they hold: a table of two tracks claiming 64 KiB, CD-TEXT
// of two packs claiming 32 KiB.
BOOL ForgedAnswers(HANDLE, DWORD code, LPVOID, DWORD, LPVOID out, DWORD outSize, LPDWORD returned) {
  auto* bytes = static_cast<uint8_t*>(out);
  // The whole buffer is cleared first, so what lies beyond the forged answer is zero and not left
  // from an earlier call.
  std::memset(bytes, 0, outSize);
  if (code == IOCTL_CDROM_READ_TOC && outSize >= 20) {
    const uint8_t toc[20] = {0xFF, 0xFF, 1, 2, 0, 0x10, 1, 0, 0, 0, 2, 0, 0, 0x10, 2, 0, 0, 0, 4, 0};
    std::memcpy(bytes, toc, sizeof toc);
    *returned = sizeof toc;
    return TRUE;
  }
  if ((code == IOCTL_CDROM_READ_TOC_EX || code == IOCTL_CD_FILTER_READ_CD_TEXT) && outSize >= 40) {
    bytes[0] = 0x7F;
    bytes[1] = 0xFF;
    // The text ends after five letters and the rest of the pack is zero, so it also gives empty
    // titles to the entries that follow.
    const uint8_t title[18] = {0x80, 0, 0, 0, 'A', 'l', 'b', 'u', 'm', 0};
    // The only size pack has number 0, so there is no language list and the parser must fall back
    // to a single block.
    const uint8_t size[18] = {0x8F, 0, 0, 0, 0x01};
    std::memcpy(bytes + 4, title, 18);
    std::memcpy(bytes + 22, size, 18);
    *returned = 40;
    return TRUE;
  }
  // Any other request fails as unsupported, so the drive gets no help beyond the two forged
  // answers.
  SetLastError(ERROR_INVALID_FUNCTION);
  return FALSE;
}

TEST_F(RipTest, LengthsBeyondTheBytesTransferredAreNotRead) {
  const auto image = Disc();
  const char letter = Add(image);
  ModuleRef rip(RipPlatform::kNt);
  rip->EnumerateDrives(0, 1, nullptr);
  // The drive is looked up while the real handler is still in place, as the forged one does not
  // serve other requests.
  CdRipDrive* drive = rip->FindDriveByLetter(letter - 'A');
  ASSERT_NE(drive, nullptr);
  const auto real = vs::kernel::SetDeviceControlHandler(&ForgedAnswers);
  unsigned count = 0, second = 0;
  CueSheet* sheets = nullptr;
  const uint32_t toc = drive->ReadToc(&count, &second, 0, &sheets);
  CdRipText* text = nullptr;
  const int32_t read = drive->ReadCdText(&text);
  // The real handler returns before the first ASSERT below. Checking the results earlier could
  // leave the test with the forged handler still set for the tests after it.
  vs::kernel::SetDeviceControlHandler(real);
  ASSERT_EQ(toc, 1u);
  ASSERT_EQ(count, 2u);
  EXPECT_EQ(sheets[1].startAddress, 150u);
  std::free(sheets);
  ASSERT_EQ(read, 1);
  EXPECT_EQ(text->GetBlockCount(), 1);
  // Two tracks and the disc's own entry 0 make three.
  EXPECT_EQ(text->GetTrackCount(), 3);
  EXPECT_STREQ(text->GetTitle(0, 0), "Album");
  // The zeros after "Album" end entries 1 and 2 as empty texts; those past entry 2 are dropped as
  // padding and do not cause error 35.
  EXPECT_STREQ(text->GetTitle(0, 1), "");
  text->Release();
}

TEST_F(RipTest, ADriveThatDisappearsFailsEveryOperation) {
  const auto image = Disc();
  const int id = cdt::AddDrive("vanishing", "product = GONE\ncue = " + image.cue + "\n");
  const char letter = vs::cd::sim::LetterOf(id);
  ModuleRef rip(RipPlatform::kNt);
  rip->EnumerateDrives(0, 1, nullptr);
  CdRipDrive* drive = rip->FindDriveByLetter(letter - 'A');
  ASSERT_NE(drive, nullptr);
  std::vector<uint8_t> buffer(27 * 2352);
  // A read that works first shows that the later failures come from the removal and not from the
  // setup.
  ASSERT_EQ(drive->ReadAudio(1, 0, buffer.data(), 27), 1);
  ASSERT_TRUE(vs::cd::sim::RemoveDrive(id));
  EXPECT_EQ(drive->ReadAudio(1, 27, buffer.data(), 27), 0);
  unsigned count = 0, second = 0;
  CueSheet* sheets = nullptr;
  EXPECT_EQ(drive->ReadToc(&count, &second, 0, &sheets), 0u);
  // The pointer stays null on failure, so the caller has nothing to free.
  EXPECT_EQ(sheets, nullptr);
  EXPECT_EQ(drive->TestUnitReady(), 0u);
  CdRipText* text = nullptr;
  // Failure has no common value: most calls here give 0, while the CD-TEXT call gives 34, the
  // parser's code for no valid block, and GetCapabilities gives 25.
  EXPECT_EQ(drive->ReadCdText(&text), 34);
  EXPECT_EQ(text, nullptr);
  SCSI_InquiryData data{};
  EXPECT_EQ(drive->Inquiry(&data), 0u);
  // The drive object is still in the list, but its Inquiry fails, and that ends the search with
  // null.
  EXPECT_EQ(rip->FindDriveByLetter(letter - 'A'), nullptr);
  DriveCapabilities caps;
  EXPECT_EQ(drive->GetCapabilities(&caps), 25);
}

TEST_F(RipTest, NtLockRefusesASecondHolder) {
  const std::string child = vs::testing::TestBinary("VsCdRipLockChild");
  ModuleRef first(RipPlatform::kNt), second(RipPlatform::kNt);
  HANDLE lock = first->LockDrives(nullptr);
  ASSERT_NE(lock, nullptr);
  // The refusal holds inside one process too, because the lock is the existence of the mutex name
  // and not its ownership by a thread.
  EXPECT_EQ(second->LockDrives(nullptr), nullptr);
  EXPECT_EQ(vs::testing::RunChild({child}), 1);  // another process, while it is held
  // A module unlocks only the handle it stored itself; the second one holds none, so the lock
  // stays with the first.
  EXPECT_EQ(second->UnlockDrives(lock), 0);
  EXPECT_EQ(first->UnlockDrives(lock), 1);
  // The child gets the lock now, which also shows that the second module's refused attempt left no
  // handle open on the name.
  EXPECT_EQ(vs::testing::RunChild({child}), 0);
  HANDLE again = second->LockDrives(nullptr);
  EXPECT_NE(again, nullptr);
  EXPECT_EQ(second->UnlockDrives(again), 1);
}

TEST_F(RipTest, LibraryPathLockCarriesTheOwnerName) {
  ModuleRef first(RipPlatform::kWindows9x), second(RipPlatform::kWindows9x);
  char owner[] = "Ripping Program";
  HANDLE lock = first->LockDrives(owner);
  ASSERT_NE(lock, nullptr);
  EXPECT_EQ(second->LockDrives(owner), nullptr);
  char name[261] = {};
  // The name is asked of the second object, so it must come from state shared between library
  // objects and not from the one that took the lock.
  second->GetLockedAppName(name);
  EXPECT_STREQ(name, "Ripping Program");
  EXPECT_EQ(first->UnlockDrives(lock), 1);
}

// Device controls straight on "\\.\X:".
TEST_F(RipTest, DeviceControlsBoundTheirAnswersAndRefuseOffListCommands) {
  const auto image = Disc();
  const char letter = Add(image);
  const std::string name = std::string("\\\\.\\") + letter + ":";
  // No access rights are requested: the handle serves for device controls only.
  HANDLE device = CreateFileA(name.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(device, INVALID_HANDLE_VALUE);
  DWORD returned = 0;
  std::vector<uint8_t> out(2048);
  // TOC: whole, a zero-byte buffer, and one byte short of its four-byte header.
  EXPECT_TRUE(DeviceIoControl(device, IOCTL_CDROM_READ_TOC, nullptr, 0, out.data(), sizeof(CDROM_TOC), &returned, nullptr));
  // A four-byte header and four entries of eight bytes, for the three tracks and the lead-out: 36
  // bytes.
  EXPECT_EQ(returned, 4u + 8u * 4u);
  EXPECT_FALSE(DeviceIoControl(device, IOCTL_CDROM_READ_TOC, nullptr, 0, out.data(), 0, &returned, nullptr));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
  EXPECT_FALSE(DeviceIoControl(device, IOCTL_CDROM_READ_TOC, nullptr, 0, out.data(), 3, &returned, nullptr));
  // Twelve bytes hold the header and one entry. This is reported as more data, where a buffer of
  // no bytes is called insufficient.
  EXPECT_FALSE(DeviceIoControl(device, IOCTL_CDROM_READ_TOC, nullptr, 0, out.data(), 12, &returned, nullptr));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_MORE_DATA));
  // CD-TEXT, by the format-5 TOC and by the filter's own code: whole, and one pack and a byte short.
  CDROM_READ_TOC_EX text{};
  text.FormatMsf = CDROM_READ_TOC_EX_FORMAT_CDTEXT;
  for (DWORD code : {IOCTL_CDROM_READ_TOC_EX, IOCTL_CD_FILTER_READ_CD_TEXT}) {
    ASSERT_TRUE(DeviceIoControl(device, code, &text, sizeof text, out.data(), 2048, &returned, nullptr)) << code;
    // The big-endian length field does not count its own two bytes, hence the 2 added.
    const DWORD whole = 2u + (out[0] << 8 | out[1]);
    EXPECT_EQ(returned, whole) << code;
    // After the four-byte header there must be whole packs of 18 bytes.
    EXPECT_EQ((returned - 4) % 18, 0u) << code;
    EXPECT_EQ(out[4], 0x80) << code;  // a title pack first
    EXPECT_FALSE(DeviceIoControl(device, code, &text, sizeof text, out.data(), 4 + 18 - 1, &returned, nullptr)) << code;
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_MORE_DATA)) << code;
    // A short buffer is still filled to its end: the call fails, yet reports all 21 bytes as
    // returned.
    EXPECT_EQ(returned, 4u + 18u - 1u) << code;
  }
  text.FormatMsf = 7;
  EXPECT_FALSE(DeviceIoControl(device, IOCTL_CDROM_READ_TOC_EX, &text, sizeof text, out.data(), 2048, &returned, nullptr));
  // Raw read: one byte short of two sectors.
  RAW_READ_INFO info{0, 2, CDDA};
  EXPECT_FALSE(DeviceIoControl(device, IOCTL_CDROM_RAW_READ, &info, sizeof info, out.data(), 2 * 2352 - 1, &returned, nullptr));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
  // Property query: vendor, product, revision texts inside the answer.
  STORAGE_PROPERTY_QUERY query{};
  ASSERT_TRUE(DeviceIoControl(device, IOCTL_STORAGE_QUERY_PROPERTY, &query, sizeof query, out.data(), 2048, &returned, nullptr));
  STORAGE_DEVICE_DESCRIPTOR d;
  // The descriptor is copied out of the byte buffer, and its offsets count from the start of that
  // buffer.
  std::memcpy(&d, out.data(), sizeof d);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(out.data() + d.ProductIdOffset)).rfind("RIPPER", 0), 0u);
  EXPECT_FALSE(DeviceIoControl(device, IOCTL_STORAGE_QUERY_PROPERTY, &query, sizeof query, out.data(), 39, &returned, nullptr));
  // Media, dismount, and the codes the layer does not serve.
  EXPECT_TRUE(DeviceIoControl(device, IOCTL_STORAGE_GET_MEDIA_TYPES_EX, nullptr, 0, out.data(), 72, &returned, nullptr));
  GET_MEDIA_TYPES types;
  std::memcpy(&types, out.data(), sizeof types);
  EXPECT_TRUE(types.MediaInfo[0].MediaCharacteristics & MEDIA_CURRENTLY_MOUNTED);
  EXPECT_TRUE(DeviceIoControl(device, FSCTL_DISMOUNT_VOLUME, nullptr, 0, nullptr, 0, &returned, nullptr));
  for (DWORD code : {IOCTL_SCSI_GET_ADDRESS, IOCTL_SCSI_GET_INQUIRY_DATA, 0x12345u}) {
    EXPECT_FALSE(DeviceIoControl(device, code, nullptr, 0, out.data(), 2048, &returned, nullptr)) << code;
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_FUNCTION)) << code;
  }
  // Pass-through: a CDB of 17 bytes and data beyond the block fail the call; WRITE and BLANK are
  // answered with CHECK CONDITION, sense 5/20/00.
  struct Case {
    // call tells whether the device control itself succeeds, status what the drive answered. A
    // refused command is a successful call with a status other than 0.
    const char* what;
    uint8_t opcode;
    uint8_t cdbLength;
    uint32_t dataLength;
    bool call;
    uint8_t status;
  } cases[] = {
      {"INQUIRY", 0x12, 6, 36, true, 0},    {"17-byte CDB", 0x12, 17, 36, false, 0},
      {"data outside", 0x12, 6, 4000, false, 0}, {"WRITE", 0x2A, 10, 0, true, 2},
      {"BLANK", 0xA1, 12, 0, true, 2},
  };
  for (const Case& c : cases) {
    // Request and data share one block, with room for 36 data bytes after the request. That is why
    // a length of 4000 falls outside it.
    std::vector<uint8_t> block(sizeof(PassThroughRequest) + 36, 0);
    PassThroughRequest r{};
    r.cdbLength = c.cdbLength;
    r.senseLength = 32;
    r.dataIn = 1;
    r.dataLength = c.dataLength;
    // The data follows the request directly; a command without data gives offset 0.
    r.dataOffset = c.dataLength ? sizeof r : 0;
    r.senseOffset = 44;
    r.cdb[0] = c.opcode;
    r.cdb[4] = 36;
    std::memcpy(block.data(), &r, sizeof r);
    const BOOL ok = DeviceIoControl(device, IOCTL_CD_FILTER_PASS_THROUGH, block.data(), static_cast<DWORD>(block.size()),
                                    block.data(), static_cast<DWORD>(block.size()), &returned, nullptr);
    ASSERT_EQ(ok != 0, c.call) << c.what;
    // A failed call has no answer to look at.
    if (!ok) continue;
    // The block was both input and output, so the status, the sense bytes and the transferred
    // length are read back from the same place.
    std::memcpy(&r, block.data(), sizeof r);
    EXPECT_EQ(r.scsiStatus, c.status) << c.what;
    if (c.status) {
      // The sense key is only the low half of byte 2, so the upper bits are masked off.
      EXPECT_EQ(r.sense[2] & 0x0F, 5) << c.what;
      EXPECT_EQ(r.sense[12], 0x20) << c.what;
    } else {
      EXPECT_EQ(r.dataLength, 36u) << c.what;
    }
  }
  CloseHandle(device);
  // A letter that is no CD drive can't be opened through this layer.
  EXPECT_EQ(CreateFileA("\\\\.\\C:", 0, 0, nullptr, OPEN_EXISTING, 0, nullptr), INVALID_HANDLE_VALUE);
}

TEST_F(RipTest, MciCdAudioAnswersFromTheToc) {
  const auto image = Disc(true);
  const char letter = Add(image);
  // The element name is the letter and a colon as a terminated string, without a backslash.
  const char element[] = {letter, ':', 0};
  MCI_OPEN_PARMSA open{};
  open.lpstrDeviceType = "cdaudio";
  open.lpstrElementName = element;
  const DWORD flags = MCI_OPEN_TYPE | MCI_OPEN_ELEMENT | MCI_OPEN_SHAREABLE | MCI_WAIT;
  ASSERT_EQ(mciSendCommandA(0, MCI_OPEN, flags, reinterpret_cast<DWORD_PTR>(&open)), 0u);
  const MCIDEVICEID id = open.wDeviceID;
  // Track 0 stands for the whole disc: the track flag is then left out, so dwTrack is not looked
  // at. The value is also written on failure, so check the result first.
  auto status = [&](DWORD item, DWORD track, DWORD& value) {
    MCI_STATUS_PARMS p{};
    p.dwItem = item;
    p.dwTrack = track;
    const MCIERROR e = mciSendCommandA(id, MCI_STATUS, MCI_STATUS_ITEM | (track ? MCI_TRACK : 0) | MCI_WAIT,
                                       reinterpret_cast<DWORD_PTR>(&p));
    value = static_cast<DWORD>(p.dwReturn);
    return e;
  };
  DWORD v = 0;
  ASSERT_EQ(status(MCI_STATUS_NUMBER_OF_TRACKS, 0, v), 0u);
  EXPECT_EQ(v, 4u);
  MCI_SET_PARMS set{};
  set.dwTimeFormat = MCI_FORMAT_MSF;
  // The format belongs to the open device and applies to the lengths and positions asked for after
  // this call.
  ASSERT_EQ(mciSendCommandA(id, MCI_SET, MCI_SET_TIME_FORMAT | MCI_WAIT, reinterpret_cast<DWORD_PTR>(&set)), 0u);
  ASSERT_EQ(status(MCI_STATUS_LENGTH, 2, v), 0u);
  // At 75 frames a second, 4 seconds are 300 frames and 33 remain.
  EXPECT_EQ(v, MCI_MAKE_MSF(0, 4, 33));  // 333 frames
  ASSERT_EQ(status(MCI_STATUS_POSITION, 1, v), 0u);
  // Positions are absolute on the disc, so the first track starts at 2 seconds, or 150 frames, and
  // not at 0.
  EXPECT_EQ(v, MCI_MAKE_MSF(0, 2, 0));
  ASSERT_EQ(status(MCI_CDA_STATUS_TYPE_TRACK, 4, v), 0u);
  EXPECT_EQ(v, MCI_CDA_TRACK_OTHER);
  ASSERT_EQ(status(MCI_CDA_STATUS_TYPE_TRACK, 1, v), 0u);
  EXPECT_EQ(v, MCI_CDA_TRACK_AUDIO);
  // A track number beyond the four on the disc is refused.
  EXPECT_EQ(status(MCI_STATUS_LENGTH, 9, v), MCIERR_OUTOFRANGE);
  set.dwTimeFormat = MCI_FORMAT_MILLISECONDS;
  ASSERT_EQ(mciSendCommandA(id, MCI_SET, MCI_SET_TIME_FORMAT | MCI_WAIT, reinterpret_cast<DWORD_PTR>(&set)), 0u);
  ASSERT_EQ(status(MCI_STATUS_LENGTH, 0, v), 0u);
  // Multiplying before dividing keeps the fraction of a second: 333 frames give 4440 ms, while
  // dividing first would give 4000.
  EXPECT_EQ(v, static_cast<DWORD>((image.leadOut - image.starts[0]) * 1000 / 75));
  set.dwTimeFormat = 10;
  // An unsupported time format must be refused with an error of its own.
  EXPECT_EQ(mciSendCommandA(id, MCI_SET, MCI_SET_TIME_FORMAT, reinterpret_cast<DWORD_PTR>(&set)), MCIERR_BAD_TIME_FORMAT);
  MCI_GETDEVCAPS_PARMS caps{};
  caps.dwItem = MCI_GETDEVCAPS_CAN_EJECT;
  EXPECT_EQ(mciSendCommandA(id, MCI_GETDEVCAPS, MCI_GETDEVCAPS_ITEM, reinterpret_cast<DWORD_PTR>(&caps)), 0u);
  EXPECT_EQ(caps.dwReturn, 1u);
  EXPECT_EQ(mciSendCommandA(id, MCI_CLOSE, MCI_WAIT, 0), 0u);
  // The first close ended the id, so a second one finds no device.
  EXPECT_EQ(mciSendCommandA(id, MCI_CLOSE, MCI_WAIT, 0), MCIERR_INVALID_DEVICE_ID);
  // The other fields and flags are reused, so the element name alone causes this refusal.
  open.lpstrElementName = "C:";
  EXPECT_EQ(mciSendCommandA(0, MCI_OPEN, flags, reinterpret_cast<DWORD_PTR>(&open)), MCIERR_INVALID_DEVICE_NAME);
}

}  // namespace
