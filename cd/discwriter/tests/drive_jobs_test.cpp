// Erasing, disc copies, disc images and image files recorded through the interface onto simulated
// recorders, and the tray and reservations.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <thread>
#include <vector>

#include "cd/discwriter/job_routines.h"
#include "cd/discwriter/tests/writer_fixture.h"
#include "cd/pz_kit.h"
#include "cd/pz_simulation.h"
#include "cd/tests/pz_kit_fixture.h"

namespace {

using namespace discwriter::testing;
namespace kt = vs::cd::testing;

// Bytes in one raw CD audio sector. Sample runs are made in whole sectors, so what is read back
// can be compared byte for byte.
constexpr size_t kSector = 2352;

// The tests start jobs through a version 4 writer, wait for them with Poll and then compare the
// bytes that the simulated recorder keeps in its folder with the bytes sent. Recorders have to be
// made before Begin, because the kit does not see later ones until it starts again.
class DriveJobTest : public WriterTest {
 protected:
  void TearDown() override {
    // The context from Begin is still open at this point, and Terminate has to succeed all the
    // same.
    EXPECT_EQ(writer_->Terminate(), 0);
    WriterTest::TearDown();
  }
  // The name is also that of the recorder's folder under the test path, where Bin looks for the
  // disc's contents.
  char Burner(const std::string& name, const std::string& disc) {
    const char letter = Recorder(name, disc);
    vs::cd::kit::SetRate(letter, 0);
    return letter;
  }
  void Begin() {
    uint32_t version = 0;
    ASSERT_EQ(writer_->Initialize(&version), disc_writer::kReady);
    ASSERT_EQ(writer_->OpenContext(&ctx_), 0);
  }
  int32_t Poll() { return Finish(writer_.get(), ctx_); }
  // Gives the kit's own handle, for checks that go past the interface. ASSERT macros work only in
  // functions returning void, so a failure here is recorded and the handle stays 0.
  uint32_t Handle(char letter) {
    uint32_t handle = 0;
    EXPECT_EQ(PzGetDriveHandle((std::string(1, letter) + ":").c_str(), &handle), PZ_OK);
    return handle;
  }
  // Burns an audio CD of two tracks on `letter` through the interface.
  std::vector<uint8_t> BurnAudio(char letter) {
    DriveId drive = static_cast<uint8_t>(letter);
    const std::vector<uint8_t> a = kt::Samples(300 * kSector, 1), b = kt::Samples(320 * kSector, 2);
    EXPECT_EQ(writer_->BeginTrackList(ctx_, &drive), 0);
    EXPECT_EQ(writer_->AddTrack(ctx_, kt::WriteWav("a.wav", a).c_str(), 150, nullptr), 0);
    // With a pregap of 0 the second track follows the first directly, so the disc's bytes are
    // simply both sample runs in a row: 620 sectors, or 1458240 bytes.
    EXPECT_EQ(writer_->AddTrack(ctx_, kt::WriteWav("b.wav", b).c_str(), 0, nullptr), 0);
    EXPECT_EQ(writer_->SetCdText(ctx_, 0, "Album\r\nOne\r\nTwo\r\n", nullptr, nullptr), 0);
    EXPECT_EQ(writer_->RecordTrackList(ctx_, 0x10, 0), 0);
    EXPECT_EQ(Poll(), 0);
    EXPECT_EQ(writer_->EndTrackList(ctx_), 0);
    // The return value is what the disc should hold, built from the samples and not read back, so
    // callers can compare it with Bin.
    std::vector<uint8_t> bin = a;
    bin.insert(bin.end(), b.begin(), b.end());
    return bin;
  }
  std::vector<uint8_t> Bin(const std::string& name) {
    const std::string s = vs::testing::ReadFile(vs::testing::TestPath(name) + "/disc.bin");
    return std::vector<uint8_t>(s.begin(), s.end());
  }
  Ref<IDiscWriter> writer_{IID_IDiscWriter4};
  int32_t ctx_ = 0;
};

TEST_F(DriveJobTest, EraseRefusesAWriteOnceDiscAndBlanksARewritableOne) {
  const char cdr = Burner("cdr", "disc = blank cdr");
  const char cdrw = Burner("cdrw", "disc = blank cdrw");
  Begin();
  DriveId drive = static_cast<uint8_t>(cdr);
  // The write-once disc is refused at once with 26. No job is started, which is why the progress
  // call below returns 0 and not kRunning.
  EXPECT_EQ(writer_->EraseDisc(ctx_, &drive, 1), 26);
  int32_t done = 0, total = 0;
  EXPECT_EQ(writer_->GetProgress(ctx_, 0, &done, &total), 0) << "nothing started";
  EXPECT_EQ(writer_->EraseDisc(ctx_, nullptr, 1), 4);

  // The disc is filled and seen to be not blank first, so that the blank state at the end can only
  // come from the erase.
  BurnAudio(cdrw);
  EXPECT_FALSE(discwriter::IsDiscBlank(Handle(cdrw)));
  drive = static_cast<uint8_t>(cdrw);
  ASSERT_EQ(writer_->EraseDisc(ctx_, &drive, 1), 0);
  EXPECT_EQ(Poll(), 0);
  EXPECT_TRUE(discwriter::IsDiscBlank(Handle(cdrw)));
}

TEST_F(DriveJobTest, AnImageFileOfRawBlocksIsRecordedAsAnAudioTrack) {
  const char letter = Burner("raw", "disc = blank cdr");
  Begin();
  const std::vector<uint8_t> blocks = kt::Samples(2000 * kSector, 3);
  const std::string path = vs::testing::TestPath("blocks.raw");
  vs::testing::WriteFile(path, std::string(blocks.begin(), blocks.end()));
  DriveId drive = static_cast<uint8_t>(letter);
  // A missing file is refused before anything is written, so the same blank disc still takes the
  // real recording on the next line.
  EXPECT_EQ(writer_->RecordFileList(ctx_, &drive, vs::testing::TestPath("absent.raw").c_str(), 0x10, 0), 18);
  ASSERT_EQ(writer_->RecordFileList(ctx_, &drive, path.c_str(), 0x10, 0), 0);
  EXPECT_EQ(Poll(), 0);
  EXPECT_TRUE(Bin("raw") == blocks);
  int32_t sessions = 0, tracks = 0;
  ASSERT_EQ(PzGetDiscAdvancedInfo(Handle(letter), &sessions, &tracks, nullptr, nullptr, nullptr, nullptr, nullptr,
                                  nullptr, 0, nullptr, nullptr, nullptr, nullptr),
            PZ_OK);
  int32_t flags = 0;
  // The kit counts tracks from 0, whereas the interface's GetTrackInfo counts them from 1.
  ASSERT_EQ(PzGetDiscTrackInfo(Handle(letter), 0, nullptr, nullptr, nullptr, nullptr, &flags, 0), PZ_OK);
  EXPECT_TRUE(flags & PZ_TRACK_AUDIO);
}

TEST_F(DriveJobTest, ADiscIsCopiedAndReadIntoAnImageThatIsRecordedAgain) {
  const char source = Burner("source", "disc = blank cdr");
  const char copy = Burner("copy", "disc = blank cdr");
  const char fromImage = Burner("image", "disc = blank cdr");
  Begin();
  const std::vector<uint8_t> bin = BurnAudio(source);
  // Checking the source first means that a later mismatch comes from the copying and not from the
  // burn.
  ASSERT_TRUE(Bin("source") == bin);

  DriveId target = static_cast<uint8_t>(copy), from = static_cast<uint8_t>(source);
  EXPECT_EQ(writer_->CopyDisc(ctx_, nullptr, &from, 0x10, 0), 4);
  ASSERT_EQ(writer_->CopyDisc(ctx_, &target, &from, 0x20010, 0), 0);
  // Only the low byte is compared, because the call gets the id by address and may change its
  // other bits.
  EXPECT_EQ(target & 0xFF, copy);
  EXPECT_EQ(Poll(), 0);
  EXPECT_TRUE(Bin("copy") == bin);

  const std::string image = vs::testing::TestPath("disc.img");
  // Set anew, since CopyDisc was given the address of this id as well.
  from = static_cast<uint8_t>(source);
  // A path of 256 characters is refused with 18, the code that a missing file gets elsewhere.
  EXPECT_EQ(writer_->DiscToImage(ctx_, &from, (std::string(256, 'i')).c_str(), 0), 18);
  ASSERT_EQ(writer_->DiscToImage(ctx_, &from, image.c_str(), 0), 0);
  EXPECT_EQ(Poll(), 0);
  target = static_cast<uint8_t>(fromImage);
  ASSERT_EQ(writer_->RecordImage(ctx_, &target, image.c_str(), 0x10, 0), 0);
  EXPECT_EQ(Poll(), 0);
  // The bytes have gone from disc to image and onto another disc, and must still equal the samples
  // first burnt.
  EXPECT_TRUE(Bin("image") == bin);
}

// Versions 1 to 3 run the jobs with their own state: an audio CD burnt, ripped, copied through an
// image and drive to drive, a Video CD, a rewritable disc erased, and a data disc recorded.
TEST_F(DriveJobTest, EveryEarlierVersionRunsTheJobs) {
  // One rewritable disc serves the three rounds. Each round burns it, reads from it and erases it
  // before it ends, so the next version finds it blank.
  const char cdrw = Burner("rw", "disc = blank cdrw");
  // Write-once discs cannot be used again, so each version has its own for every kind of job.
  // Index v picks the drive, and v + 1 is the number in its folder name.
  const char copies[] = {Burner("copy1", "disc = blank cdr"), Burner("copy2", "disc = blank cdr"),
                         Burner("copy3", "disc = blank cdr")};
  const char data[] = {Burner("data1", "disc = blank cdr"), Burner("data2", "disc = blank cdr"),
                       Burner("data3", "disc = blank cdr")};
  const char duplicates[] = {Burner("dup1", "disc = blank cdr"), Burner("dup2", "disc = blank cdr"),
                             Burner("dup3", "disc = blank cdr")};
  const char videos[] = {Burner("vcd1", "disc = blank cdr"), Burner("vcd2", "disc = blank cdr"),
                         Burner("vcd3", "disc = blank cdr")};
  // An MPEG-1 system stream of 20 video packs.
  std::string mpeg;
  for (int i = 0; i < 20; ++i) {
    // The filler is odd for each i and therefore never zero, which leaves zero bytes only in the
    // head copied over the start of the pack.
    std::string pack(2324, static_cast<char>(i | 1));
    const uint8_t head[16] = {0, 0, 1, 0xBA, 0x21, 0, 1, 0, 1, 0x80, 0x1B, 0x91, 0, 0, 1, 0xE0};
    std::memcpy(pack.data(), head, sizeof head);
    mpeg += pack;
  }
  const std::string movie = vs::testing::TestPath("movie.mpg");
  vs::testing::WriteFile(movie, mpeg);
  // The version 4 writer stays initialized with its open context during the loop, so each earlier
  // version runs beside it.
  Begin();
  const IID* iids[] = {&IID_IDiscWriter1, &IID_IDiscWriter2, &IID_IDiscWriter3};
  const std::vector<uint8_t> a = kt::Samples(300 * kSector, 7);
  const std::string wav = kt::WriteWav("v.wav", a);
  for (int v = 0; v < 3; ++v) {
    SCOPED_TRACE("version " + std::to_string(v + 1));
    Ref<IDiscWriter1> w{*iids[v]};
    uint32_t version = 0;
    ASSERT_EQ(w->Initialize(&version), disc_writer::kReady);
    int32_t ctx = 0;
    ASSERT_EQ(w->OpenContext(&ctx), 0);
    // Poll is tied to writer_ and ctx_, so this waits on w and its own context. After 60 seconds
    // it gives up and returns kRunning, which fails the assertion around the call.
    auto poll = [&] {
      int32_t done = 0, total = 0, r = disc_writer::kRunning;
      const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
      while ((r = w->GetProgress(ctx, 0, &done, &total)) == disc_writer::kRunning &&
             std::chrono::steady_clock::now() < until) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
      }
      return r;
    };
    DriveId drive = static_cast<uint8_t>(cdrw);
    ASSERT_EQ(w->BeginTrackList(ctx, &drive), 0);
    ASSERT_EQ(w->AddTrack(ctx, wav.c_str(), 150, nullptr), 0);
    ASSERT_EQ(w->RecordTrackList(ctx, 0x10, 0), 0);
    ASSERT_EQ(poll(), 0);
    ASSERT_EQ(w->EndTrackList(ctx), 0);
    // The track was added with a pregap of 150, but disc.bin begins with the samples themselves.
    EXPECT_TRUE(Bin("rw") == a);

    const std::string ripped = vs::testing::TestPath("v" + std::to_string(v) + ".wav");
    int32_t out = 0;
    ASSERT_EQ(w->ReadTrackToWave(ctx, &drive, 1, ripped.c_str(), &out), 0);
    ASSERT_EQ(poll(), 0);
    const std::string back = vs::testing::ReadFile(ripped);
    // A wave file has a header before its samples, so only its last a.size() bytes are compared.
    // The size check comes first because the subtraction below would wrap around for a shorter
    // file.
    ASSERT_GE(back.size(), a.size());
    EXPECT_EQ(back.compare(back.size() - a.size(), a.size(), std::string(a.begin(), a.end())), 0);

    const std::string image = vs::testing::TestPath("v" + std::to_string(v) + ".img");
    ASSERT_EQ(w->DiscToImage(ctx, &drive, image.c_str(), 0), 0);
    ASSERT_EQ(poll(), 0);
    DriveId target = static_cast<uint8_t>(copies[v]);
    ASSERT_EQ(w->RecordImage(ctx, &target, image.c_str(), 0x10, 0), 0);
    ASSERT_EQ(poll(), 0);
    EXPECT_TRUE(Bin("copy" + std::to_string(v + 1)) == a);

    target = static_cast<uint8_t>(duplicates[v]);
    DriveId from = static_cast<uint8_t>(cdrw);
    ASSERT_EQ(w->CopyDisc(ctx, &target, &from, 0x10, 0), 0);
    ASSERT_EQ(poll(), 0);
    EXPECT_TRUE(Bin("dup" + std::to_string(v + 1)) == a);

    drive = static_cast<uint8_t>(videos[v]);
    ASSERT_EQ(w->BeginVideoCd(ctx, &drive, vs::testing::TestRoot().c_str(), 0), 0);
    int32_t sectors = 0;
    ASSERT_EQ(w->AddVideoCdTrack(ctx, movie.c_str(), &sectors), 0);
    // Each 2324-byte pack takes one sector, and 75 sectors come on top, 95 in all.
    EXPECT_EQ(sectors, 20 + 75);
    ASSERT_EQ(w->RecordVideoCd(ctx, 0x10, 0), 0);
    ASSERT_EQ(poll(), 0);
    ASSERT_EQ(w->EndVideoCd(ctx), 0);
    // The track's file holds 2336 bytes for each of the 95 sectors, 221920 in total.
    EXPECT_EQ(vs::testing::ReadFile(vs::testing::TestPath("vcd" + std::to_string(v + 1)) + "/track1.vcd").size(),
              size_t{95} * 2336);

    drive = static_cast<uint8_t>(cdrw);
    // Without this erase the next round would try to burn onto a closed audio disc.
    ASSERT_EQ(w->EraseDisc(ctx, &drive, 1), 0);
    ASSERT_EQ(poll(), 0);
    EXPECT_TRUE(discwriter::IsDiscBlank(Handle(cdrw)));

    const std::string file = vs::testing::TestPath("v" + std::to_string(v) + ".txt");
    vs::testing::WriteFile(file, std::string(4000, static_cast<char>('a' + v)));
    target = static_cast<uint8_t>(data[v]);
    ASSERT_EQ(w->BeginFileSystem(ctx, &target, "DATA", 0, 0x200, 8, 0), 0);
    ASSERT_EQ(w->AddFile(ctx, "/v.txt", file.c_str()), 0);
    ASSERT_EQ(w->RecordFileSystem(ctx, 0x10, 0, nullptr), 0);
    ASSERT_EQ(poll(), 0);
    ASSERT_EQ(w->EndFileSystem(ctx), 0);
    int32_t state = 0, content = 0;
    ASSERT_EQ(w->GetDiscStatus(ctx, &target, &state, &content, nullptr, nullptr, nullptr, nullptr), 0);
    EXPECT_EQ(state, 769);
    // The same code that the classification table gives a closed disc of mode 1 tracks, here with
    // state 769 for closed.
    EXPECT_EQ(content, 0xD3);
    // Context and writer are closed within the round, while w still exists; TearDown takes care of
    // writer_ only.
    EXPECT_EQ(w->CloseContext(ctx), 0);
    EXPECT_EQ(w->Terminate(), 0);
  }
}

TEST_F(DriveJobTest, ThePlainModeSlotsRecordInTheInputsOwnLayout) {
  const char source = Burner("plainsrc", "disc = blank cdr");
  const char copy = Burner("plaincopy", "disc = blank cdr");
  const char raw = Burner("plainraw", "disc = blank cdr");
  const char image = Burner("plainimage", "disc = blank cdr");
  Begin();
  const std::vector<uint8_t> bin = BurnAudio(source);
  DriveId target = static_cast<uint8_t>(copy), from = static_cast<uint8_t>(source);
  // These calls take no closing flag such as 0x10, yet the result must match that of the plain
  // calls byte for byte.
  ASSERT_EQ(writer_->CopyDiscEx(ctx_, &target, &from, 0), 0);
  EXPECT_EQ(Poll(), 0);
  EXPECT_TRUE(Bin("plaincopy") == bin);

  const std::vector<uint8_t> blocks = kt::Samples(500 * kSector, 4);
  const std::string path = vs::testing::TestPath("plain.raw");
  vs::testing::WriteFile(path, std::string(blocks.begin(), blocks.end()));
  target = static_cast<uint8_t>(raw);
  ASSERT_EQ(writer_->RecordFileListEx(ctx_, &target, path.c_str(), 0, 0), 0);
  EXPECT_EQ(Poll(), 0);
  EXPECT_TRUE(Bin("plainraw") == blocks);

  const std::string described = vs::testing::TestPath("plain.img");
  from = static_cast<uint8_t>(source);
  ASSERT_EQ(writer_->DiscToImage(ctx_, &from, described.c_str(), 0), 0);
  EXPECT_EQ(Poll(), 0);
  target = static_cast<uint8_t>(image);
  // The refusal must leave the target blank, because the next call records onto the same disc.
  EXPECT_EQ(writer_->RecordImageEx(ctx_, &target, vs::testing::TestPath("absent.img").c_str(), 0), 18);
  ASSERT_EQ(writer_->RecordImageEx(ctx_, &target, described.c_str(), 0), 0);
  EXPECT_EQ(Poll(), 0);
  EXPECT_TRUE(Bin("plainimage") == bin);
}

TEST_F(DriveJobTest, TheTrayAndReservationsGoToTheKit) {
  const char letter = Burner("tray", "disc = blank cdr");
  const char other = Burner("other", "disc = blank cdr");
  Begin();
  DriveId drive = static_cast<uint8_t>(letter);
  // 1 opens the tray and 2 closes it. With the tray open the drive answers 14, the code also given
  // for a drive without a disc, and it is ready again once closed.
  EXPECT_EQ(writer_->Eject(ctx_, &drive, 1), 0);
  EXPECT_EQ(writer_->GetReadyStatus(ctx_, &drive), 14) << "the tray is open";
  EXPECT_EQ(writer_->Eject(ctx_, &drive, 2), 0);
  EXPECT_EQ(writer_->GetReadyStatus(ctx_, &drive), 0);
  // 4 takes the reservation, which the kit then confirms by answering PZ_BUSY to a handle of its
  // own.
  EXPECT_EQ(writer_->Reserve(ctx_, &drive, 4), 0);
  // Another handle of the kit finds the drive reserved.
  EXPECT_EQ(PzReserve(Handle(letter), 1), PZ_BUSY);
  EXPECT_EQ(writer_->Reserve(ctx_, &drive, 8), 0);
  EXPECT_EQ(writer_->ReserveVolume(ctx_, &drive, 4), 0);
  EXPECT_EQ(writer_->ReserveVolume(ctx_, &drive, 8), 0);
  DriveId second = static_cast<uint8_t>(other);
  // The drive is chosen by the id passed in, so a second drive can be ejected through the same
  // context.
  EXPECT_EQ(writer_->Eject(ctx_, &second, 1), 0);
  EXPECT_EQ(writer_->Eject(ctx_, nullptr, 1), 4);
}

}  // namespace
