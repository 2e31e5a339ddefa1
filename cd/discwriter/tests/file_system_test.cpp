// Data discs: file systems built through the interface, recorded onto simulated recorders or written
// into images; the option rules, the volume checks of image files and the labels.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <map>
#include <string>
#include <thread>

#include "cd/discwriter/file_system.h"
#include "cd/discwriter/job_routines.h"
#include "cd/discwriter/tests/writer_fixture.h"
#include "cd/pz_kit.h"
#include "cd/pz_simulation.h"

namespace {

using namespace discwriter::testing;

// Runs the command through the shell and returns its standard output. The exit status is not
// looked at: a command that cannot run gives an empty text, and the checks that look for a name in
// it then fail.
std::string Capture(const std::string& command) {
  std::string out;
  FILE* pipe = ::popen(command.c_str(), "r");
  if (!pipe) return out;
  char buffer[4096];
  size_t n = 0;
  while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
  ::pclose(pipe);
  return out;
}

// The volume descriptor's text at `offset`, its padding taken off.
std::string Field(const std::string& iso, size_t offset, size_t length) {
  // The primary volume descriptor is sector 16, so offset 40 is byte 16 * 2048 + 40 = 32808 of the
  // image. The image must reach that far, as substr throws when the start lies past the end.
  std::string text = iso.substr(16 * 2048 + offset, length);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\0')) text.pop_back();
  return text;
}

// Each test starts with an open context and one blank CD-R, and builds a file system in the order
// begin, add, record or write an image, wait, end. The volume query is replaced, so free space and
// the kind of volume are whatever volume_ says and not those of the machine running the test.
class FileSystemTest : public WriterTest {
 protected:
  void SetUp() override {
    WriterTest::SetUp();
    // The recorder is made before Initialize, since the kit does not find later ones until it
    // starts again.
    letter_ = Recorder("data", "disc = blank cdr");
    vs::cd::kit::SetRate(letter_, 0);
    uint32_t version = 0;
    ASSERT_EQ(writer_->Initialize(&version), disc_writer::kReady);
    ASSERT_EQ(writer_->OpenContext(&ctx_), 0);
    drive_ = static_cast<uint8_t>(letter_);
    // A roomy volume unless a test says otherwise.
    discwriter::SetVolumeQuery([this](const std::string& folder) {
      queried_ = folder;
      // volume_ is read at the time of the query, so a test can change it after SetUp and the next
      // image call sees the new facts.
      return volume_;
    });
    // 2^40 bytes free, far more than the largest file used here.
    volume_ = {true, uint64_t{1} << 40, "EXT4"};
  }
  void TearDown() override {
    // The query holds a pointer to this fixture, so it is removed before the fixture goes away.
    discwriter::SetVolumeQuery(nullptr);
    EXPECT_EQ(writer_->Terminate(), 0);
    WriterTest::TearDown();
  }
  int32_t Poll() { return Finish(writer_.get(), ctx_); }
  static uint32_t HandleOf(char letter) {
    uint32_t handle = 0;
    EXPECT_EQ(PzGetDriveHandle((std::string(1, letter) + ":").c_str(), &handle), PZ_OK);
    return handle;
  }
  // Returns the path by value. Using c_str() on it inside a call is fine, because the temporary
  // string lives until that call has returned.
  std::string Source(const std::string& name, const std::string& text) {
    const std::string path = vs::testing::TestPath(name);
    vs::testing::WriteFile(path, text);
    return path;
  }
  Ref<IDiscWriter> writer_{IID_IDiscWriter4};
  char letter_ = 0;
  int32_t ctx_ = 0;
  DriveId drive_ = 0;
  discwriter::VolumeFacts volume_;
  std::string queried_;
};

TEST_F(FileSystemTest, AnImageOfFilesAndFoldersIsAPlainIsoWithItsLabels) {
  // The text is split at its first three commas into volume, publisher, preparer and application,
  // so the fourth comma stays part of the last text.
  ASSERT_EQ(writer_->BeginFileSystem(ctx_, &drive_, "SOUNDS,Publisher,Preparer,App,lication", 0, 0x200, 8, 0), 0);
  ASSERT_EQ(writer_->AddDirectory(ctx_, "/music"), 0);
  ASSERT_EQ(writer_->AddDirectory(ctx_, "/music"), 0) << "already there counts as done";
  ASSERT_EQ(writer_->AddFile(ctx_, "/music/one.txt", Source("first.txt", "first version").c_str()), 0);
  EXPECT_EQ(writer_->AddFile(ctx_, "/gone.txt", vs::testing::TestPath("missing.txt").c_str()), 18);
  ASSERT_EQ(writer_->AddFile(ctx_, "/two.txt", Source("two.txt", "two").c_str()), 0) << "the file system stays usable";
  const std::string image = vs::testing::TestPath("data.iso");
  // An older file under the same name makes it visible when the new image takes its place.
  vs::testing::WriteFile(image, "an older file");
  int32_t sectors = 0;
  ASSERT_EQ(writer_->FileSystemToHardDiskImage(ctx_, image.c_str(), &sectors), 0);
  // An ISO 9660 image begins with 16 sectors before its first descriptor, so a real one is always
  // longer than that.
  EXPECT_GT(sectors, 16);
  EXPECT_EQ(queried_, vs::testing::TestRoot()) << "the image's folder names the volume";
  EXPECT_EQ(Poll(), 0);
  EXPECT_EQ(vs::testing::ReadFile(image), "an older file") << "untouched until the job is ended";
  // Ending the file system is what puts the finished image in place of the older file, so the
  // image is read only after this.
  ASSERT_EQ(writer_->EndFileSystem(ctx_), 0);
  const std::string iso = vs::testing::ReadFile(image);
  ASSERT_EQ(iso.size(), static_cast<size_t>(sectors) * 2048);
  EXPECT_EQ(Field(iso, 40, 32), "SOUNDS");
  // The three texts have 128 bytes each and follow one another: 318, 446, 574. They come out in
  // capitals.
  EXPECT_EQ(Field(iso, 318, 128), "PUBLISHER");
  EXPECT_EQ(Field(iso, 446, 128), "PREPARER");
  EXPECT_EQ(Field(iso, 574, 128), "APP,LICATION") << "the fourth text keeps the rest";
  EXPECT_NE(iso.find("first version"), std::string::npos);
  // A separate program reads the image here, so the folder tree is checked by something other than
  // the code that wrote it.
  const std::string listing = Capture("xorriso -indev " + image + " -find / 2>/dev/null");
  EXPECT_NE(listing.find("/music/one.txt"), std::string::npos) << listing;
  EXPECT_NE(listing.find("/two.txt"), std::string::npos) << listing;
  // The file refused with 18 must not have left an entry behind.
  EXPECT_EQ(listing.find("gone"), std::string::npos) << listing;
}

TEST_F(FileSystemTest, AddingAPathAgainReplacesItsEntry) {
  ASSERT_EQ(writer_->BeginFileSystem(ctx_, &drive_, "AGAIN", 0, 0x200, 8, 0), 0);
  ASSERT_EQ(writer_->AddFile(ctx_, "/notes.txt", Source("old.txt", "the old notes").c_str()), 0);
  ASSERT_EQ(writer_->AddFile(ctx_, "/notes.txt", Source("new.txt", "the new notes").c_str()), 0);
  const std::string image = vs::testing::TestPath("again.iso");
  int32_t sectors = 0;
  ASSERT_EQ(writer_->FileSystemToHardDiskImage(ctx_, image.c_str(), &sectors), 0);
  EXPECT_EQ(Poll(), 0);
  ASSERT_EQ(writer_->EndFileSystem(ctx_), 0);
  const std::string iso = vs::testing::ReadFile(image);
  EXPECT_NE(iso.find("the new notes"), std::string::npos);
  // The replaced file's data is gone from the image as well, not just its folder entry.
  EXPECT_EQ(iso.find("the old notes"), std::string::npos);
  const std::string listing = Capture("xorriso -indev " + image + " -find / -type f 2>/dev/null");
  // If the first and the last occurrence are at the same place, the name is not listed twice.
  EXPECT_EQ(listing.find("notes.txt"), listing.rfind("notes.txt")) << "one entry: " << listing;
}

TEST_F(FileSystemTest, ALabelAloneAndAFailedImageLeaveTheOldFile) {
  ASSERT_EQ(writer_->BeginFileSystem(ctx_, &drive_, "ONLY", 0, 0x100, 0, 0), 0);
  ASSERT_EQ(writer_->AddFile(ctx_, "/a.txt", Source("a.txt", "a").c_str()), 0);
  const std::string image = vs::testing::TestPath("only.iso");
  int32_t sectors = 0;
  ASSERT_EQ(writer_->FileSystemToImage(ctx_, image.c_str(), &sectors), 0);
  EXPECT_EQ(Poll(), 0);
  ASSERT_EQ(writer_->EndFileSystem(ctx_), 0);

  // An image stopped half way keeps the old file and leaves no part file.
  ASSERT_EQ(writer_->BeginFileSystem(ctx_, &drive_, "SECOND", 0, 0x100, 0, 0), 0);
  const std::string big = vs::testing::TestPath("big.bin");
  // 8 MiB of data gives the job something to work on while the stop request below arrives.
  vs::testing::WriteFile(big, std::string(8 << 20, 'b'));
  ASSERT_EQ(writer_->AddFile(ctx_, "/big.bin", big.c_str()), 0);
  const std::string target = vs::testing::TestPath("kept.iso");
  vs::testing::WriteFile(target, "kept");
  ASSERT_EQ(writer_->FileSystemToHardDiskImage(ctx_, target.c_str(), &sectors), 0);
  int32_t done = 0, total = 0;
  // 0x2000000 asks the running job to stop. The job may have finished before that, so neither this
  // result nor that of Poll is checked, and both outcomes are accepted below.
  writer_->GetProgress(ctx_, 0x2000000, &done, &total);
  Poll();
  ASSERT_EQ(writer_->EndFileSystem(ctx_), 0);
  // The image is built under the target's name with 01a added. That file must be gone whether the
  // job was stopped or ran to its end.
  EXPECT_EQ(access((target + "01a").c_str(), F_OK), -1);
  const std::string now = vs::testing::ReadFile(target);
  EXPECT_TRUE(now == "kept" || now.size() == static_cast<size_t>(sectors) * 2048)
      << "either the old file or the whole image, never a part";
}

TEST_F(FileSystemTest, TheVolumeMustHoldTheImageWithinItsFatLimits) {
  // Sparse files of just over 2 GiB and just over 4 GiB.
  const std::string two = vs::testing::TestPath("two.bin"), four = vs::testing::TestPath("four.bin");
  vs::testing::WriteFile(two, "");
  vs::testing::WriteFile(four, "");
  // truncate only sets the length, so the files need hardly any disk space. The first has
  // 2147487744 bytes, 4096 more than 2 GiB, and the second passes 4 GiB by the same amount.
  ASSERT_EQ(truncate(two.c_str(), (int64_t{2} << 30) + 4096), 0);
  ASSERT_EQ(truncate(four.c_str(), (int64_t{4} << 30) + 4096), 0);
  const std::string image = vs::testing::TestPath("fat.iso");
  struct Case {
    const char* source;
    discwriter::VolumeFacts volume;
    // 32 means the image is too large for the kind of volume: over 2 GiB on FAT or over 4 GiB on
    // FAT32. 8 means too little free space, here 1 MiB, and 4 that the volume could not be
    // queried.
    int32_t result;
  } cases[] = {{"two.bin", {true, uint64_t{1} << 40, "FAT"}, 32},
               {"two.bin", {true, uint64_t{1} << 20, "NTFS"}, 8},
               {"two.bin", {false, 0, ""}, 4},
               {"four.bin", {true, uint64_t{1} << 40, "FAT32"}, 32}};
  for (const Case& c : cases) {
    ASSERT_EQ(writer_->BeginFileSystem(ctx_, &drive_, "BIG", 0, 0x100, 0, 0), 0);
    ASSERT_EQ(writer_->AddFile(ctx_, "/big.bin", vs::testing::TestPath(c.source).c_str()), 0);
    // Has to be set before the image call, which is when the query runs.
    volume_ = c.volume;
    int32_t sectors = 0;
    EXPECT_EQ(writer_->FileSystemToHardDiskImage(ctx_, image.c_str(), &sectors), c.result) << c.volume.fileSystem;
    // The size is reported even though the call is refused. 2 GiB are exactly 1 << 20 sectors of
    // 2048 bytes, and the file is larger.
    EXPECT_GT(sectors, 1 << 20);
    // The refusal does not end the file system, so it is ended here before the next round begins
    // another.
    ASSERT_EQ(writer_->EndFileSystem(ctx_), 0);
    EXPECT_EQ(access((image + "01a").c_str(), F_OK), -1);
  }
  ASSERT_EQ(writer_->BeginFileSystem(ctx_, &drive_, "BIG", 0, 0x100, 0, 0), 0);
  int32_t sectors = 0;
  EXPECT_EQ(writer_->FileSystemToHardDiskImage(ctx_, nullptr, &sectors), 4);
  // 256 characters are too long for a path and get 18, whereas a null path gets 4.
  EXPECT_EQ(writer_->FileSystemToHardDiskImage(ctx_, std::string(256, 'x').c_str(), &sectors), 18);
  ASSERT_EQ(writer_->EndFileSystem(ctx_), 0);
}

TEST_F(FileSystemTest, ADataDiscIsRecordedAndUdfIsRefused) {
  // A refused begin leaves no file system behind, which the failing AddFile below confirms.
  EXPECT_EQ(writer_->BeginFileSystem(ctx_, &drive_, "UDF", 0, 0x400 | 0x8000, 8, 0), 3);
  EXPECT_EQ(writer_->AddFile(ctx_, "/x", Source("x", "x").c_str()), 3) << "no file system";
  EXPECT_EQ(writer_->BeginFileSystem(ctx_, nullptr, "X", 0, 0x200, 8, 0), 4);
  ASSERT_EQ(writer_->BeginFileSystem(ctx_, &drive_, "DATA", 0, 0x200, 8, 0), 0);
  ASSERT_EQ(writer_->AddDirectory(ctx_, "/docs"), 0);
  const std::string hidden = vs::testing::TestPath(".secret");
  ASSERT_EQ(mkdir(hidden.c_str(), 0700), 0);
  // Takes the path on the disc and a folder of the host, whose names may differ.
  ASSERT_EQ(writer_->AddDirectoryEx(ctx_, "/secret", hidden.c_str()), 0);
  ASSERT_EQ(writer_->AddFile(ctx_, "/docs/readme.txt", Source("readme.txt", "read me").c_str()), 0);
  int32_t sectors = 0;
  // 0x10 closes the disc, hence state 769 afterwards.
  ASSERT_EQ(writer_->RecordFileSystem(ctx_, 0x10, 0, &sectors), 0);
  EXPECT_GT(sectors, 0);
  EXPECT_EQ(Poll(), 0);
  ASSERT_EQ(writer_->EndFileSystem(ctx_), 0);
  int32_t state = 0, content = 0, tracks = 0;
  ASSERT_EQ(writer_->GetDiscStatus(ctx_, &drive_, &state, &content, nullptr, &tracks, nullptr, nullptr), 0);
  EXPECT_EQ(state, 769);
  EXPECT_EQ(content, 0xD3);
  EXPECT_EQ(tracks, 1);
}

// The names in an ISO 9660 track's root folder, and the first extent of each. The track's file
// starts at the disc's sector `start`, and the extents count from the disc's start.
std::map<std::string, uint32_t> RootEntries(const std::string& track, uint32_t start) {
  std::map<std::string, uint32_t> entries;
  // The descriptor ends with sector 17 * 2048. A shorter file gives an empty map, so the caller's
  // check for a name fails without a read past the end.
  if (track.size() < 17 * 2048) return entries;
  const auto* pvd = reinterpret_cast<const uint8_t*>(track.data()) + 16 * 2048;
  // ISO 9660 stores these numbers in both byte orders with the little-endian one first, so reading
  // the first four bytes is enough.
  auto le32 = [](const uint8_t* p) { return uint32_t{p[0]} | p[1] << 8 | p[2] << 16 | uint32_t{p[3]} << 24; };
  // The root folder's own record sits at byte 156 of the descriptor, with its extent at 2 and its
  // length in bytes at 10.
  const uint32_t root = le32(pvd + 156 + 2), rootBytes = le32(pvd + 156 + 10);
  // Extents count from the start of the disc, so start is taken off to get a place in this file.
  // Testing root < start first keeps the unsigned subtraction from wrapping, and the product is 64
  // bits wide.
  if (root < start || (uint64_t{root - start} * 2048 + rootBytes) > track.size()) return entries;
  const auto* folder = reinterpret_cast<const uint8_t*>(track.data()) + uint64_t{root - start} * 2048;
  for (uint32_t at = 0; at < rootBytes;) {
    const uint8_t length = folder[at];
    if (length == 0) {
      // Records do not cross a sector boundary, so a zero length means that the rest of this
      // sector is padding. From at = 200 the walk goes on at 2048.
      at = (at / 2048 + 1) * 2048;
      continue;
    }
    const uint8_t nameLength = folder[at + 32];
    // Skips the entries for the folder itself and its parent, whose names are the single bytes 0
    // and 1. A real name of one character is kept, as its byte is larger.
    if (nameLength > 1 || folder[at + 33] > 1) {
      entries[std::string(reinterpret_cast<const char*>(folder + at + 33), nameLength)] = le32(folder + at + 2);
    }
    at += length;
  }
  return entries;
}

TEST_F(FileSystemTest, ASecondSessionImportsTheFirstAndCarriesABootImage) {
  ASSERT_EQ(writer_->BeginFileSystem(ctx_, &drive_, "FIRST", 0, 0x100, 8, 0), 0);
  ASSERT_EQ(writer_->AddFile(ctx_, "/first.txt", Source("first.txt", std::string(5000, 'f')).c_str()), 0);
  // 0x20 leaves the disc open, without which the second session could not be added.
  ASSERT_EQ(writer_->RecordFileSystem(ctx_, 0x20, 0, nullptr), 0);
  ASSERT_EQ(Poll(), 0);
  ASSERT_EQ(writer_->EndFileSystem(ctx_), 0);
  int32_t session = 0, kind = 0, pregap = 0, start = 0, length = 0;
  ASSERT_EQ(writer_->GetTrackInfo(ctx_, 1, &session, &kind, &pregap, &start, &length), 0);

  // The 1 in place of the usual 0 goes with the import: the files of session 1 show up in the new
  // session's root folder.
  ASSERT_EQ(writer_->BeginFileSystem(ctx_, &drive_, "SECOND", 1, 0x100, 8, 0), 0);
  ASSERT_EQ(writer_->AddFile(ctx_, "/second.txt", Source("second.txt", std::string(3000, 's')).c_str()), 0);
  // A null path is refused with 4 and leaves the file system usable, whereas an image of the wrong
  // size below ends it.
  EXPECT_EQ(writer_->SetBootImage(ctx_, nullptr, 0), 4);
  EXPECT_EQ(writer_->SetBootImage(ctx_, Source("short.img", "not a floppy").c_str(), 0), 3)
      << "not the size of a 1.44 MB floppy: the file system ends";
  ASSERT_EQ(writer_->AddFile(ctx_, "/third.txt", Source("third.txt", "t").c_str()), 3) << "begin again";
  ASSERT_EQ(writer_->BeginFileSystem(ctx_, &drive_, "SECOND", 1, 0x100, 8, 0), 0);
  ASSERT_EQ(writer_->AddFile(ctx_, "/second.txt", vs::testing::TestPath("second.txt").c_str()), 0);
  // 1474560 bytes are 2880 sectors of 512, the exact size of such a floppy.
  ASSERT_EQ(writer_->SetBootImage(ctx_, Source("floppy.img", std::string(1474560, '\xF6')).c_str(), 0), 0);
  int32_t sectors = 0;
  ASSERT_EQ(writer_->RecordFileSystem(ctx_, 0x10, 0, &sectors), 0);
  ASSERT_EQ(Poll(), 0);
  ASSERT_EQ(writer_->EndFileSystem(ctx_), 0);

  int32_t state = 0, tracks = 0;
  ASSERT_EQ(writer_->GetDiscStatus(ctx_, &drive_, &state, nullptr, nullptr, &tracks, nullptr, nullptr), 0);
  EXPECT_EQ(state, 769);
  ASSERT_EQ(tracks, 2);
  int32_t second = 0;
  ASSERT_EQ(writer_->GetTrackInfo(ctx_, 2, &session, &kind, &pregap, &second, &length), 0);
  EXPECT_EQ(session, 2);
  const std::string track = vs::testing::ReadFile(vs::testing::TestPath("data") + "/track2.iso");
  // The track's file begins at the disc's sector second, so that is the offset to take off its
  // extents.
  const auto entries = RootEntries(track, static_cast<uint32_t>(second));
  ASSERT_TRUE(entries.count("FIRST.TXT;1")) << "imported from the first session";
  ASSERT_TRUE(entries.count("SECOND.TXT;1"));
  EXPECT_LT(entries.at("FIRST.TXT;1"), static_cast<uint32_t>(second)) << "its data stays in the first session";
  EXPECT_GE(entries.at("SECOND.TXT;1"), static_cast<uint32_t>(second));
  // The boot record follows the primary volume descriptor, and the floppy's bytes are on the disc.
  ASSERT_GE(track.size(), 18u * 2048);
  // The length of 30 is given because the text begins with a zero byte, which would otherwise end
  // it at once: 1 + 5 + 1 + 23 characters.
  EXPECT_EQ(track.substr(17 * 2048, 30), std::string("\0CD001\1EL TORITO SPECIFICATION", 30));
  EXPECT_NE(track.find(std::string(4096, '\xF6')), std::string::npos);
}

TEST_F(FileSystemTest, RecordingWithoutComputingNeedsAComputedFileSystem) {
  ASSERT_EQ(writer_->BeginFileSystem(ctx_, &drive_, "AGAIN", 0, 0x100, 8, 0), 0);
  ASSERT_EQ(writer_->AddFile(ctx_, "/a.txt", Source("a.txt", "a").c_str()), 0);
  int32_t sectors = -1;
  // The bit 0x100 asks to record what was computed before. With nothing computed the call fails,
  // writes nothing to the disc and ends the file system.
  EXPECT_EQ(writer_->RecordFileSystem(ctx_, 0x110, 0, &sectors), 3) << "nothing computed yet";
  EXPECT_TRUE(discwriter::IsDiscBlank(HandleOf(letter_)));
  EXPECT_EQ(writer_->AddFile(ctx_, "/b.txt", Source("b.txt", "b").c_str()), 3) << "the file system ended";
  // A test write computes it; the real write then records what was computed, and closes the disc.
  ASSERT_EQ(writer_->BeginFileSystem(ctx_, &drive_, "AGAIN", 0, 0x100, 8, 0), 0);
  ASSERT_EQ(writer_->AddFile(ctx_, "/a.txt", vs::testing::TestPath("a.txt").c_str()), 0);
  // 0x80 makes this a test write: the size is computed and the job runs, but the disc is still
  // blank afterwards.
  ASSERT_EQ(writer_->RecordFileSystem(ctx_, 0x90, 0, &sectors), 0);
  EXPECT_GT(sectors, 16);
  ASSERT_EQ(Poll(), 0);
  EXPECT_TRUE(discwriter::IsDiscBlank(HandleOf(letter_)));
  int32_t again = -1;
  ASSERT_EQ(writer_->RecordFileSystem(ctx_, 0x100, 0, &again), 0);
  // The second call reuses the computed layout, so it reports the same size.
  EXPECT_EQ(again, sectors);
  ASSERT_EQ(Poll(), 0);
  ASSERT_EQ(writer_->EndFileSystem(ctx_), 0);
  int32_t state = 0, tracks = 0;
  ASSERT_EQ(writer_->GetDiscStatus(ctx_, &drive_, &state, nullptr, nullptr, &tracks, nullptr, nullptr), 0);
  EXPECT_EQ(state, 769) << "record mode 2 closes the disc";
  EXPECT_EQ(tracks, 1);
  const std::string track = vs::testing::ReadFile(vs::testing::TestPath("data") + "/track1.iso");
  EXPECT_EQ(track.size(), static_cast<size_t>(sectors) * 2048);
  // The first track starts at sector 0 of the disc, so no offset is taken off its extents.
  EXPECT_TRUE(RootEntries(track, 0).count("A.TXT;1"));
}

TEST_F(FileSystemTest, ClosingTheSessionOfADvdPlusRLeavesItOpen) {
  // The kit sees a recorder added after it started once it starts again.
  ASSERT_EQ(writer_->Terminate(), 0);
  const char dvd = Recorder("dvd", "disc = none", "0x2C7");
  uint32_t version = 0;
  ASSERT_EQ(writer_->Initialize(&version), disc_writer::kReady);
  // A fresh context replaces the one that SetUp opened before the writer was terminated.
  ASSERT_EQ(writer_->OpenContext(&ctx_), 0);
  vs::cd::kit::SetRate(dvd, 0);
  struct Case {
    const char* disc;
    uint32_t flags;
    // The same 0x10 leaves a DVD+R open, 770, but closes a DVD-R, 769. With 0x30 the DVD-R stays
    // open too.
    int32_t state;
  } cases[] = {{"dvd+r blank", 0x10, 770}, {"dvd-r blank", 0x10, 769}, {"dvd-r blank", 0x30, 770}};
  for (const Case& c : cases) {
    // Puts a new blank disc into the same drive, so no round sees what the one before has written.
    ASSERT_TRUE(vs::cd::kit::SetDvd(dvd, c.disc));
    DriveId drive = static_cast<uint8_t>(dvd);
    ASSERT_EQ(writer_->BeginFileSystem(ctx_, &drive, "DVD", 0, 0x200, 8, 0), 0);
    ASSERT_EQ(writer_->AddFile(ctx_, "/dvd.txt", Source("dvd.txt", "dvd").c_str()), 0);
    ASSERT_EQ(writer_->RecordFileSystem(ctx_, c.flags, 0, nullptr), 0) << c.disc;
    ASSERT_EQ(Poll(), 0) << c.disc;
    ASSERT_EQ(writer_->EndFileSystem(ctx_), 0);
    int32_t state = 0;
    ASSERT_EQ(writer_->GetDiscStatus(ctx_, &drive, &state, nullptr, nullptr, nullptr, nullptr, nullptr), 0);
    EXPECT_EQ(state, c.state) << c.disc << " " << c.flags;
  }
}

TEST(FileSystemRules, OptionsLayoutsImageKindsAndModes) {
  // 0x8000 is dropped and 0x4000 added: 0x8400 becomes 0x4400.
  const uint32_t udf = discwriter::EffectiveOptions(0x400 | 0x8000, true);
  EXPECT_EQ(udf, 0x4400u) << "UDF drops XA for Mode 1";
  EXPECT_EQ(discwriter::LayoutFlags(udf, true, false), 0x1050);
  EXPECT_EQ(discwriter::FileSystemInputType(PZ_MEDIUM_CDR, udf, udf & 0x4000, false, false, true), 0x1101)
      << "the Mode 1 write method";
  EXPECT_EQ(discwriter::EffectiveOptions(0x200, true), 0x4200u);
  // Without the second argument being true, 0x4000 is not added and the options stay as they are.
  EXPECT_EQ(discwriter::EffectiveOptions(0x200, false), 0x200u);
  EXPECT_EQ(discwriter::LayoutFlags(0x8200, false, false), 0x51);
  EXPECT_EQ(discwriter::LayoutFlags(0x810100, true, true), 0x30010);
  // The same options as on the line above lose 0x30000, so that part comes from the two flags and
  // not from the options.
  EXPECT_EQ(discwriter::LayoutFlags(0x810100, false, false), 0x10);
  EXPECT_EQ(discwriter::ImageKind(0x4200), 0x1101);
  EXPECT_EQ(discwriter::ImageKind(0x8010000 | 0x8000), 0x2220);
  EXPECT_EQ(discwriter::ImageKind(0x800000), 0x102);
  struct Mode {
    // 0x110 gives mode 1 and 0x100 alone mode 2, the one that closes the disc in the test above.
    // The test write's 0x90 gives mode 5.
    uint32_t flags;
    int32_t medium, mode;
  } modes[] = {{0x10, disc_writer::kMediumDvdPlusRw, 0}, {0x110, disc_writer::kMediumCdR, 1},
               {0x100, disc_writer::kMediumCdR, 2},      {0x30, disc_writer::kMediumCdR, 0},
               {0x90, disc_writer::kMediumCdR, 5},       {0, disc_writer::kMediumCdR, 0}};
  for (const Mode& m : modes) EXPECT_EQ(discwriter::FileSystemRecordMode(m.flags, m.medium), m.mode) << m.flags;
  struct Input {
    // The medium counts as much as the flags: 0x10000 with the same four switches gives 0x1201 for
    // PZ_MEDIUM_CDR and 0x1610 for PZ_MEDIUM_DVDPR.
    int32_t bit;
    uint32_t flags;
    bool a, b, c, d;
    int32_t type;
  } inputs[] = {{PZ_MEDIUM_CDR, 0x800000, true, false, false, false, 0x1102},
                {PZ_MEDIUM_CDR, 0x1800000, false, false, false, false, 0x2101},
                {PZ_MEDIUM_CDR, 0x10000, true, false, false, false, 0x1201},
                {PZ_MEDIUM_DVDR, 0x810000, true, false, false, false, 0x1220},
                {PZ_MEDIUM_DVDPR, 0x10000, true, false, false, false, 0x1610},
                {PZ_MEDIUM_DVDRW, 0, true, true, false, false, 0x1150},
                {PZ_MEDIUM_DVDPRW, 0, true, true, true, false, 0x1110}};
  for (const Input& i : inputs) {
    EXPECT_EQ(discwriter::FileSystemInputType(i.bit, i.flags, i.a, i.b, i.c, i.d), i.type) << i.bit << " " << i.flags;
  }
}

}  // namespace
