// Video CD jobs and ripping through the interface, on simulated recorders.
#include <gtest/gtest.h>

#include <sys/resource.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <thread>
#include <vector>

#include "cd/discwriter/tests/writer_fixture.h"
#include "cd/pz_kit.h"
#include "cd/pz_simulation.h"
#include "cd/tests/pz_kit_fixture.h"

namespace {

using namespace discwriter::testing;
namespace kt = vs::cd::testing;

constexpr size_t kSector = 2352;

// Gives the command's standard output byte for byte, so raw samples with zeros in them survive. If
// the command cannot be started or prints nothing the result is empty, so callers also check the
// size or compare with a text that is not empty.
std::string Capture(const std::string& command) {
  std::string out;
  FILE* pipe = ::popen(command.c_str(), "r");
  if (!pipe) return out;
  char buffer[65536];
  size_t n = 0;
  while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
  ::pclose(pipe);
  return out;
}

// The tests create their recorders with Burner first and then call Begin, which fills ctx_.
// TearDown expects Terminate to succeed and therefore needs Begin to have run.
class VideoRipTest : public WriterTest {
 protected:
  void TearDown() override {
    EXPECT_EQ(writer_->Terminate(), 0);
    WriterTest::TearDown();
  }
  char Burner(const std::string& name, const std::string& disc, const std::string& capabilities = "0x7") {
    const char letter = Recorder(name, disc, capabilities);
    vs::cd::kit::SetRate(letter, 0);
    return letter;
  }
  void Begin() {
    uint32_t version = 0;
    ASSERT_EQ(writer_->Initialize(&version), disc_writer::kReady);
    ASSERT_EQ(writer_->OpenContext(&ctx_), 0);
  }
  int32_t Poll(int32_t* done = nullptr, int32_t* total = nullptr) { return Finish(writer_.get(), ctx_, done, total); }
  // An audio CD of a short track and a longer one; the second's samples.
  std::vector<uint8_t> BurnAudio(char letter, int secondSectors = 400) {
    // The disc is 300 sectors, a pre-gap of 75 and then the second track, whose samples are
    // returned for comparison with a ripped file. The checks are EXPECTs since the function
    // returns a value.
    DriveId drive = static_cast<uint8_t>(letter);
    std::vector<uint8_t> b = kt::Samples(secondSectors * kSector, 2);
    EXPECT_EQ(writer_->BeginTrackList(ctx_, &drive), 0);
    EXPECT_EQ(writer_->AddTrack(ctx_, kt::WriteWav("a.wav", kt::Samples(300 * kSector, 1)).c_str(), 150, nullptr), 0);
    EXPECT_EQ(writer_->AddTrack(ctx_, kt::WriteWav("b.wav", b).c_str(), 75, nullptr), 0);
    EXPECT_EQ(writer_->RecordTrackList(ctx_, 0x10, 0), 0);
    EXPECT_EQ(Poll(), 0);
    EXPECT_EQ(writer_->EndTrackList(ctx_), 0);
    return b;
  }
  Ref<IDiscWriter> writer_{IID_IDiscWriter4};
  int32_t ctx_ = 0;
  int32_t out_ = 0;
};

std::string VideoPacks(int count) {
  std::string file;
  for (int i = 0; i < count; ++i) {
    // A pack is filled with one odd value, so the filler has no zeros and cannot imitate a start
    // code. There is no end code, so the last pack is an ordinary video pack as well.
    std::string p(2324, static_cast<char>(i | 1));
    const uint8_t head[16] = {0, 0, 1, 0xBA, 0x21, 0, 1, 0, 1, 0x80, 0x1B, 0x91, 0, 0, 1, 0xE0};
    std::memcpy(p.data(), head, 16);
    file += p;
  }
  return file;
}

TEST_F(VideoRipTest, AVideoCdIsRecordedFromItsTracks) {
  const char cd = Burner("vcd", "disc = blank cdr");
  const char dvd = Burner("dvd", "disc = none", "0x87");
  Begin();
  ASSERT_TRUE(vs::cd::kit::SetDvd(dvd, "dvd-r blank"));
  const std::string work = vs::testing::TestRoot();
  DriveId drive = static_cast<uint8_t>(dvd);
  // The medium is checked when the job begins: a DVD gives 9. The missing folder gives 4 on the
  // same drive, so it is noticed before the medium is.
  EXPECT_EQ(writer_->BeginVideoCd(ctx_, &drive, work.c_str(), 0), 9);
  EXPECT_EQ(writer_->BeginVideoCd(ctx_, &drive, nullptr, 0), 4);
  drive = static_cast<uint8_t>(cd);
  ASSERT_EQ(writer_->BeginVideoCd(ctx_, &drive, work.c_str(), 0), 0);
  const std::string first = vs::testing::TestPath("one.mpg"), second = vs::testing::TestPath("two.mpg");
  vs::testing::WriteFile(first, VideoPacks(100));
  vs::testing::WriteFile(second, VideoPacks(40));
  int32_t sectors = 0;
  ASSERT_EQ(writer_->AddVideoCdTrack(ctx_, first.c_str(), &sectors), 0);
  // 100 packs and the 75 empty sectors around them; the second track has 40 + 75 = 115.
  EXPECT_EQ(sectors, 175);
  ASSERT_EQ(writer_->AddVideoCdTrack(ctx_, second.c_str(), &sectors), 0);
  EXPECT_EQ(sectors, 115);
  // The two refused tracks leave the list as it was, which the total of 175 + 115 = 290 confirms
  // after the recording.
  EXPECT_EQ(writer_->AddVideoCdTrack(ctx_, vs::testing::TestPath("none.mpg").c_str(), &sectors), 18);
  EXPECT_EQ(writer_->AddVideoCdTrack(ctx_, nullptr, &sectors), 4);
  ASSERT_EQ(writer_->RecordVideoCd(ctx_, 0x10, 0), 0);
  int32_t done = 0, total = 0;
  EXPECT_EQ(Poll(&done, &total), 0);
  EXPECT_EQ(total, 175 + 115);
  EXPECT_EQ(writer_->EndVideoCd(ctx_), 0);
  EXPECT_EQ(writer_->AddVideoCdTrack(ctx_, first.c_str(), &sectors), 3) << "the job is over";

  // The recorder keeps each track's Mode 2 sectors: the file number in every subheader, and the
  // data of the video sectors joined again is the file.
  struct Track {
    const char* file;
    std::string mpeg;
    size_t sectors;
  } tracks[] = {{"track1.vcd", vs::testing::ReadFile(first), 175}, {"track2.vcd", vs::testing::ReadFile(second), 115}};
  for (size_t t = 0; t < std::size(tracks); ++t) {
    const std::string recorded = vs::testing::ReadFile(vs::testing::TestPath("vcd") + "/" + tracks[t].file);
    // The recorder keeps 2336 bytes per sector: 8 of doubled subheader, 2324 of data and 4 at the
    // end.
    ASSERT_EQ(recorded.size(), tracks[t].sectors * 2336) << tracks[t].file;
    std::string joined;
    for (size_t i = 0; i < tracks[t].sectors; ++i) {
      const char* sector = recorded.data() + i * 2336;
      // The file number is the track's number counted from 1, so the second track's sectors start
      // with 2.
      EXPECT_EQ(sector[0], static_cast<char>(t + 1)) << tracks[t].file << " sector " << i;
      EXPECT_EQ(std::memcmp(sector, sector + 4, 4), 0) << "the subheader twice";
      // Bit 0x02 of the submode marks video. Empty sectors have 0x60 without it, so the 75 of each
      // track are skipped and the rest must give the source file again.
      if (sector[2] & 0x02) joined.append(sector + 8, 2324);
    }
    EXPECT_TRUE(joined == tracks[t].mpeg) << tracks[t].file;
  }
}

TEST_F(VideoRipTest, AnMpegFileThatIsNoStreamFailsTheRecording) {
  const char cd = Burner("bad", "disc = blank cdr");
  Begin();
  DriveId drive = static_cast<uint8_t>(cd);
  ASSERT_EQ(writer_->BeginVideoCd(ctx_, &drive, vs::testing::TestRoot().c_str(), 0), 0);
  const std::string noise = vs::testing::TestPath("noise.mpg");
  vs::testing::WriteFile(noise, std::string(50000, 'n'));
  int32_t sectors = -1;
  // Adding the file succeeds and reports 0 sectors; the failure is left to the recording.
  ASSERT_EQ(writer_->AddVideoCdTrack(ctx_, noise.c_str(), &sectors), 0);
  EXPECT_EQ(sectors, 0);
  const int32_t r = writer_->RecordVideoCd(ctx_, 0x10, 0);
  // Either moment of failure is accepted: the call may return 3 itself, or start a job that ends
  // with 3. Polling makes sense just in the second case. EndVideoCd must succeed after both.
  if (r == 0) {
    EXPECT_EQ(Poll(), 3);
  } else {
    EXPECT_EQ(r, 3);
  }
  EXPECT_EQ(writer_->EndVideoCd(ctx_), 0);
}

TEST_F(VideoRipTest, AnAudioTrackIsCopiedIntoAWavFile) {
  const char letter = Burner("rip", "disc = blank cdr");
  const char blank = Burner("blank", "disc = blank cdr");
  Begin();
  const std::vector<uint8_t> samples = BurnAudio(letter);
  DriveId drive = static_cast<uint8_t>(letter);
  const std::string wav = vs::testing::TestPath("ripped.wav");
  int32_t out = -1;
  // Track numbers start at 1, so 0 is refused like an empty path or a missing output, with 4. None
  // of the three starts a job, or the valid call after them could not succeed.
  EXPECT_EQ(writer_->ReadTrackToWave(ctx_, &drive, 0, wav.c_str(), &out), 4);
  EXPECT_EQ(writer_->ReadTrackToWave(ctx_, &drive, 2, "", &out), 4);
  EXPECT_EQ(writer_->ReadTrackToWave(ctx_, &drive, 2, wav.c_str(), nullptr), 4);
  ASSERT_EQ(writer_->ReadTrackToWave(ctx_, &drive, 2, wav.c_str(), &out), 0);
  EXPECT_EQ(out, 0);
  int32_t done = 0, total = 0;
  EXPECT_EQ(Poll(&done, &total), 0);
  // Just the track's own 400 sectors are copied; its pre-gap of 75 is not counted.
  EXPECT_EQ(done, 400);
  EXPECT_EQ(total, 400);
  // Unlike a track list, a rip has no end call. Once Poll has received the result the job is gone,
  // and asking again gives 0.
  EXPECT_EQ(writer_->GetProgress(ctx_, 0, &done, &total), 0) << "the job was cleared";
  // sox reads the file back to the track's samples.
  const std::string raw = Capture("sox " + wav + " -t raw - 2>/dev/null");
  EXPECT_TRUE(raw.size() == samples.size() && std::memcmp(raw.data(), samples.data(), raw.size()) == 0);
  EXPECT_EQ(Capture("soxi -r " + wav + " 2>/dev/null"), "44100\n");

  drive = static_cast<uint8_t>(blank);
  // A blank disc has no track 1 to read, which is refused at once with 14.
  EXPECT_EQ(writer_->ReadTrackToWave(ctx_, &drive, 1, vs::testing::TestPath("b.wav").c_str(), &out), 14);
}

TEST_F(VideoRipTest, RippingIsStoppedOrFailsWithAWavThatHoldsWhatWasRead) {
  const char letter = Burner("long", "disc = blank cdr");
  Begin();
  // 20000 sectors are about 267 seconds of audio, 47 million bytes: enough for the stop, the file
  // size limit and the unreadable sector to come well before the end.
  BurnAudio(letter, 20000);
  DriveId drive = static_cast<uint8_t>(letter);
  const std::string stopped = vs::testing::TestPath("stopped.wav");
  ASSERT_EQ(writer_->ReadTrackToWave(ctx_, &drive, 2, stopped.c_str(), &out_), 0);
  int32_t done = 0, total = 0;
  // This request may already return the final result, which is handed out once. Polling is
  // therefore done only after kRunning; another poll would find no job and give 0 instead of
  // kStopped.
  int32_t r = writer_->GetProgress(ctx_, 0x2000000, &done, &total);
  if (r == disc_writer::kRunning) r = Poll(&done, &total);
  EXPECT_EQ(r, disc_writer::kStopped);

  // A write that fails half way: files may grow to 1 MiB only while the track is copied.
  struct rlimit saved {};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
  // Exceeding the file size limit raises SIGXFSZ, which ends the process by default. With the
  // signal ignored the write fails with an error instead, and that is the case wanted here.
  auto* previous = std::signal(SIGXFSZ, SIG_IGN);
  struct rlimit limited = saved;
  // Just the soft limit is lowered, so the process may raise it again afterwards. 1 MiB holds
  // about 445 of the 20000 sectors.
  limited.rlim_cur = 1 << 20;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limited), 0);
  const std::string failed = vs::testing::TestPath("failed.wav");
  int32_t out = 0;
  ASSERT_EQ(writer_->ReadTrackToWave(ctx_, &drive, 2, failed.c_str(), &out), 0);
  const int32_t result = Poll(&done, &total);
  // The limit covers the whole process and the commands it starts, so limit and signal handling
  // are restored before the result is checked and sox is run.
  setrlimit(RLIMIT_FSIZE, &saved);
  std::signal(SIGXFSZ, previous);
  EXPECT_EQ(result, 18);
  // sox can read the file only if its header was finished despite the failed write. Samples must
  // be there, and no more of them than the limit allowed.
  const std::string raw = Capture("sox " + failed + " -t raw - 2>/dev/null");
  EXPECT_GT(raw.size(), 0u);
  EXPECT_LE(raw.size(), size_t{1} << 20) << "what was written before the failure, in a file sox reads";

  // A sector the drive cannot read fails the copy too.
  int32_t session = 0, kind = 0, pregap = 0, start = 0, length = 0;
  ASSERT_EQ(writer_->GetTrackInfo(ctx_, 2, &session, &kind, &pregap, &start, &length), 0);
  // The error is placed by disc address, so the track's start is asked for first. The sector 5000
  // further on lies inside the track, and the copy has read a part of it by then.
  ASSERT_TRUE(vs::cd::kit::InjectError(letter, std::to_string(start + 5000), 3, 0x11, 0));
  const std::string unread = vs::testing::TestPath("unread.wav");
  ASSERT_EQ(writer_->ReadTrackToWave(ctx_, &drive, 2, unread.c_str(), &out), 0);
  // An unreadable sector ends the job with 18, the same code as the failed write above.
  EXPECT_EQ(Poll(&done, &total), 18);
  // The progress stays where the copy broke off and is not rounded up to the full track.
  EXPECT_LT(done, 20000);
  const std::string kept = Capture("sox " + unread + " -t raw - 2>/dev/null");
  EXPECT_GT(kept.size(), 0u);
  EXPECT_LT(kept.size(), size_t{20000} * kSector) << "what was read before the failure";
}

}  // namespace
