// The road of an audio CD: a track list with pre-gaps and CD-TEXT recorded onto a simulated CD-R
// while the progress is polled; stops, line lists, record modes and the shared job routines.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "cd/discwriter/cdtext.h"
#include "cd/discwriter/job_routines.h"
#include "cd/discwriter/tests/writer_fixture.h"
#include "cd/pz_kit.h"
#include "cd/pz_simulation.h"
#include "cd/tests/pz_kit_fixture.h"

namespace {

using namespace discwriter::testing;
namespace kt = vs::cd::testing;

// One CD audio sector is 1/75 second of 44.1 kHz 16-bit stereo: 44100 / 75 = 588 frames of 4
// bytes, 2352 bytes. Sample buffers sized in multiples of it fill whole sectors.
constexpr size_t kSector = 2352;

std::vector<uint8_t> Bytes(const std::string& s) { return std::vector<uint8_t>(s.begin(), s.end()); }

// Each test calls Start first: it fills letter_, ctx_ and drive_id_, which the other helpers read.
// TearDown expects Terminate to succeed, so a test must have initialized writer_ and ended its
// jobs by then.
class TrackListTest : public WriterTest {
 protected:
  // The recorder has to exist before Initialize, and the context comes from an initialized writer,
  // so the order is fixed. The disc description decides whether the medium is a CD-R or a CD-RW.
  void Start(const std::string& disc = "disc = blank cdr") {
    letter_ = Recorder("burner", disc);
    vs::cd::kit::SetRate(letter_, 0);
    uint32_t version = 0;
    ASSERT_EQ(writer_->Initialize(&version), disc_writer::kReady);
    ASSERT_EQ(writer_->OpenContext(&ctx_), 0);
    // The drive letter is the drive id's low byte. The cast through uint8_t keeps a negative char
    // from spreading its sign into higher bits.
    drive_id_ = static_cast<uint8_t>(letter_);
  }
  void TearDown() override {
    // Terminate comes before the base teardown, so the writer lets go while the fixture it was
    // started in still stands.
    EXPECT_EQ(writer_->Terminate(), 0);
    WriterTest::TearDown();
  }
  // Polls until the job is no longer running; its result.
  int32_t Poll(int32_t* done = nullptr, int32_t* total = nullptr, uint32_t request = 0x1000000) {
    // The default request only asks for the state. Passing 0x2000000 instead asks the job to stop,
    // as the stop tests do directly through GetProgress.
    return Finish(writer_.get(), ctx_, done, total, request);
  }
  // The name must match the one Start gives to Recorder: the simulated disc's files, such as
  // disc.bin and track2.iso, are read back from this folder.
  std::string Folder() const { return vs::testing::TestPath("burner"); }
  // One audio track of 300 sectors recorded with its session left open.
  void RecordOpenAudioSession() {
    // The flags 0x30 differ from the usual 0x10 by the bit 0x20, which leaves the session open so
    // that another can follow. The 300 sectors matter to the callers: the next session's start is
    // computed from them.
    const std::string wav = kt::WriteWav("open.wav", kt::Samples(300 * kSector, 4));
    ASSERT_EQ(writer_->BeginTrackList(ctx_, &drive_id_), 0);
    ASSERT_EQ(writer_->AddTrack(ctx_, wav.c_str(), 150, nullptr), 0);
    ASSERT_EQ(writer_->RecordTrackList(ctx_, 0x30, 0), 0);
    ASSERT_EQ(Poll(), 0);
    ASSERT_EQ(writer_->EndTrackList(ctx_), 0);
  }
  // A kit handle of the recorder; the kit's end frees it.
  uint32_t FindHandle() const {
    // EXPECT rather than ASSERT, because gtest's ASSERT macros return without a value and so do
    // not compile in a function that returns one.
    uint32_t handle = 0;
    EXPECT_EQ(PzGetDriveHandle((std::string(1, letter_) + ":").c_str(), &handle), PZ_OK);
    return handle;
  }

  Ref<IDiscWriter> writer_{IID_IDiscWriter4};
  char letter_ = 0;
  int32_t ctx_ = 0;
  DriveId drive_id_ = 0;
};

TEST_F(TrackListTest, AnAudioCdIsBurnedBitForBitWithItsCdText) {
  Start();
  // Track a runs 1000 bytes past 300 sectors, so it needs a 301st whose remaining 1352 bytes are
  // filled up. Tracks b and c end exactly on a sector boundary. Different seeds make swapped
  // tracks show.
  const std::vector<uint8_t> a = kt::Samples(300 * kSector + 1000, 1), b = kt::Samples(300 * kSector, 2),
                             c = kt::Samples(310 * kSector, 3);
  ASSERT_EQ(writer_->BeginTrackList(ctx_, &drive_id_), 0);
  // Starts at -1 so that an output the call never wrote cannot pass for a count.
  int32_t sectors = -1;
  ASSERT_EQ(writer_->AddTrack(ctx_, kt::WriteWav("a.wav", a).c_str(), 150, &sectors), 0);
  EXPECT_EQ(sectors, 301) << "the first track's 150 lie before the disc";
  ASSERT_EQ(writer_->AddTrack(ctx_, kt::WriteWav("b.wav", b).c_str(), 75, &sectors), 0);
  // From the second track on the pre-gap counts as part of the track: 75 + 300 = 375. The first
  // track reported 301 without its 150.
  EXPECT_EQ(sectors, 375);
  ASSERT_EQ(writer_->AddTrack(ctx_, kt::WriteWav("c.wav", c).c_str(), 0, nullptr), 0);
  // Each list has the album's text on its first line and then one line per track. Track two's
  // composer is left empty on purpose, and the Japanese titles stop after track one, so that both
  // gaps in the lists are covered.
  ASSERT_EQ(writer_->SetCdTextEx(ctx_, 0, "Album\r\nOne\r\nTwo\r\nThree\r\n", "Band\r\nBand\r\nGuest\r\nBand\r\n",
                                 "Writer\r\nAnn\r\n\r\nBob\r\n", "\x83\x41\x83\x8b\r\n\x88\xea\r\n", "", nullptr),
            0);
  ASSERT_EQ(writer_->RecordTrackList(ctx_, 0x10, 4), 0);
  int32_t done = 0, total = 0, polls = 0;
  int32_t r = disc_writer::kRunning;
  // Polled by hand instead of through Poll, so that the rule done <= total is checked on each
  // reading while the job runs and not just on the last one.
  while ((r = writer_->GetProgress(ctx_, 0x1000000, &done, &total)) == disc_writer::kRunning) {
    EXPECT_LE(done, total);
    ++polls;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_EQ(r, 0);
  // The job's total does count the first pre-gap of 150, unlike the number AddTrack gave: 150 +
  // 301 + 75 + 300 + 310 = 1136 sectors.
  EXPECT_EQ(total, 150 + 301 + 75 + 300 + 310);
  EXPECT_EQ(done, total);
  EXPECT_EQ(writer_->EndTrackList(ctx_), 0);

  // The image starts at the first track's samples, without its 150 pre-gap sectors. Track a is
  // zero-filled to 301 sectors, 75 silent sectors follow, then b and c without a gap: 986 sectors
  // in all.
  std::vector<uint8_t> expected = a;
  expected.resize(301 * kSector, 0);
  expected.resize(expected.size() + 75 * kSector, 0);
  expected.insert(expected.end(), b.begin(), b.end());
  expected.insert(expected.end(), c.begin(), c.end());
  EXPECT_TRUE(Bytes(vs::testing::ReadFile(Folder() + "/disc.bin")) == expected);

  // The call takes one size for all six buffers, so they must be equally large; sizeof titles
  // speaks for each of them.
  char titles[512], performers[512], composers[512], jpTitles[512], jpPerformers[512], jpComposers[512];
  int32_t marker = 0;
  ASSERT_EQ(writer_->GetDiscTextEx(ctx_, &marker, titles, performers, composers, jpTitles, jpPerformers, jpComposers,
                                   sizeof titles),
            0);
  EXPECT_STREQ(titles, "Album\r\nOne\r\nTwo\r\nThree\r\n");
  EXPECT_STREQ(performers, "Band\r\nBand\r\nGuest\r\nBand\r\n");
  EXPECT_STREQ(composers, "Writer\r\nAnn\r\n \r\nBob\r\n") << "an empty text of a written block is a space";
  EXPECT_STREQ(jpTitles, "\x83\x41\x83\x8b\r\n\x88\xea\r\n");
  char small[8];
  // "Album" with CR LF is 7 characters, and the closing zero fills the 8th byte, so exactly the
  // album's line fits. The lists passed as null are left out without an error.
  ASSERT_EQ(writer_->GetDiscText(ctx_, &marker, small, nullptr, nullptr, sizeof small), 0);
  EXPECT_STREQ(small, "Album\r\n") << "cut to the buffer";
  // The marker output is required: a null there gives 4, although null text buffers were accepted
  // just before.
  EXPECT_EQ(writer_->GetDiscText(ctx_, nullptr, small, nullptr, nullptr, sizeof small), 4);
}

TEST_F(TrackListTest, LineListsFillTheEntriesInOrder) {
  Start();
  // Without a list the two calls answer differently: SetCdText gives 1 and AddTrack gives 3.
  ASSERT_EQ(writer_->SetCdText(ctx_, 0, "x\r\n", nullptr, nullptr), 1) << "no list begun";
  const std::string wav = kt::WriteWav("t.wav", kt::Samples(300 * kSector, 4));
  EXPECT_EQ(writer_->AddTrack(ctx_, wav.c_str(), 150, nullptr), 3) << "no list begun";
  ASSERT_EQ(writer_->BeginTrackList(ctx_, &drive_id_), 0);
  ASSERT_EQ(writer_->AddTrack(ctx_, wav.c_str(), 150, nullptr), 0);
  ASSERT_EQ(writer_->AddTrack(ctx_, wav.c_str(), 0, nullptr), 0);
  // This first call sets the disc and both tracks to A, B and C, and only the disc's performer.
  // The second call then overwrites line by line, which shows what a missing line leaves in place.
  ASSERT_EQ(writer_->SetCdText(ctx_, 0, "A\r\nB\r\nC\r\n", "P\r\n", nullptr), 0);
  // Longer than an entry holds: of the 300 characters 255 come back.
  const std::string longLine(300, 'L');
  // No CR LF after "Two": the second track keeps "C"; lines past the tracks are not used.
  ASSERT_EQ(writer_->SetCdText(ctx_, 0, ("Disc\r\n" + longLine + "\r\nTwo").c_str(), "Q\r\nR\r\nS\r\nT\r\nU\r\n", ""), 0);
  ASSERT_EQ(writer_->RecordTrackList(ctx_, 0x10, 0), 0);
  EXPECT_EQ(Poll(), 0);
  ASSERT_EQ(writer_->EndTrackList(ctx_), 0);
  // Filled with zeros and compared through c_str() below, since comparing the strings themselves
  // would include the unused zero bytes up to 2048.
  std::string titles(2048, '\0'), performers(2048, '\0');
  int32_t marker = 0;
  ASSERT_EQ(writer_->GetDiscText(ctx_, &marker, titles.data(), performers.data(), nullptr, 2048), 0);
  // "Disc" replaced A, the long line replaced B after being cut to 255, and the unfinished "Two"
  // left C alone.
  EXPECT_EQ(std::string(titles.c_str()), "Disc\r\n" + std::string(255, 'L') + "\r\nC\r\n");
  // Five performers were given for a disc and two tracks: Q, R and S are taken, T and U have no
  // entry to go to.
  EXPECT_EQ(std::string(performers.c_str()), "Q\r\nR\r\nS\r\n");
}

TEST_F(TrackListTest, BadTracksAndPathsAreRefusedAndTheListStays) {
  Start();
  ASSERT_EQ(writer_->BeginTrackList(ctx_, &drive_id_), 0);
  // The refusals have their own codes: 4 for a null path, 18 for a file that cannot be used, 16
  // for a path that is too long, 25 for an unknown context.
  EXPECT_EQ(writer_->AddTrack(ctx_, nullptr, 0, nullptr), 4);
  EXPECT_EQ(writer_->AddTrack(ctx_, vs::testing::TestPath("missing.wav").c_str(), 0, nullptr), 18);
  EXPECT_EQ(writer_->AddTrack(ctx_, vs::testing::TestRoot().c_str(), 0, nullptr), 18) << "a folder";
  // Paths of 255, 256 and 260 bytes to real files.
  const std::string root = vs::testing::TestRoot() + "/";
  const std::vector<uint8_t> samples = kt::Samples(300 * kSector, 5);
  for (size_t length : {255u, 256u, 260u}) {
    // The file name is padded with 'p' until root, name and the four characters of ".wav" add up
    // to the length. The test root must therefore stay well under 251 bytes, or the unsigned
    // subtraction wraps around.
    std::string path = root + std::string(length - root.size() - 4, 'p') + ".wav";
    ASSERT_EQ(path.size(), length);
    // WriteWav is given a name and not a path, so the part behind the root is cut off again.
    const std::string name = path.substr(root.size());
    kt::WriteWav(name, samples);
    // 255 bytes is the longest path taken. The files of 256 and 260 exist as well, so 16 speaks of
    // the length and not of a missing file.
    EXPECT_EQ(writer_->AddTrack(ctx_, path.c_str(), 0, nullptr), length == 255 ? 0 : 16) << length;
  }
  // The same folder gave 18 on the valid context above, so 25 here shows that the context is
  // looked at before the path.
  EXPECT_EQ(writer_->AddTrack(ctx_ + 5, vs::testing::TestRoot().c_str(), 0, nullptr), 25);
  // A file the kit's file check accepts but its list refuses fails the recording, not the add.
  const std::string notWav = vs::testing::TestPath("noise.bin");
  vs::testing::WriteFile(notWav, std::string(5000, 'n'));
  ASSERT_EQ(writer_->AddTrack(ctx_, notWav.c_str(), 0, nullptr), 0);
  // The list holds the WAV of the 255-byte path and the noise file. One bad entry is enough to
  // make the call itself return 3, so there is no job to poll; EndTrackList still succeeds
  // afterwards.
  EXPECT_EQ(writer_->RecordTrackList(ctx_, 0x10, 0), 3);
  EXPECT_EQ(writer_->EndTrackList(ctx_), 0);
  EXPECT_EQ(writer_->RecordTrackList(ctx_, 0x10, 0), 1) << "the list is gone";
}

// The recorder is held in the middle of the job, which makes the order certain: job seen running,
// second job refused, stop asked for, recorder released, job ends as stopped.
TEST_F(TrackListTest, AStoppedTrackListEndsWithTwentyFour) {
  Start("disc = blank cdrw");
  const std::string wav = kt::WriteWav("s.wav", kt::Samples(600 * kSector, 6));
  ASSERT_EQ(writer_->BeginTrackList(ctx_, &drive_id_), 0);
  ASSERT_EQ(writer_->AddTrack(ctx_, wav.c_str(), 150, nullptr), 0);
  // The hold must be set before the recording starts, or the job could run past sector 300 before
  // the test gets to it.
  vs::cd::kit::HoldAt(letter_, 300);
  ASSERT_EQ(writer_->RecordTrackList(ctx_, 0x10, 0), 0);
  // From here on the job is known to be under way, so the kRunning answers below do not depend on
  // timing.
  ASSERT_TRUE(vs::cd::kit::WaitHeld(letter_, 10000));
  int32_t done = 0, total = 0;
  EXPECT_EQ(writer_->GetProgress(ctx_, 0x1000000, &done, &total), disc_writer::kRunning);
  // A second job on the context is refused while this one runs, and the job goes on.
  DriveId again = drive_id_;
  // A copy is passed, so that whatever the refused call does to its drive argument cannot change
  // drive_id_.
  EXPECT_EQ(writer_->BeginTrackList(ctx_, &again), 3);
  EXPECT_EQ(writer_->RecordTrackList(ctx_, 0x10, 0), 3);
  // 0x2000000 asks for the stop. The answer is still kRunning because the request only marks the
  // job, which cannot end while the recorder is held; the result comes from the Poll after
  // Release.
  EXPECT_EQ(writer_->GetProgress(ctx_, 0x2000000, &done, &total), disc_writer::kRunning);
  vs::cd::kit::Release(letter_);
  EXPECT_EQ(Poll(&done, &total), disc_writer::kStopped);
  EXPECT_EQ(writer_->EndTrackList(ctx_), 0);
  // With the list ended there is no job, which is reported as 0 with both counts cleared. The
  // counts still hold the stopped job's values before this call, so the zeros below prove they
  // were written.
  EXPECT_EQ(writer_->GetProgress(ctx_, 0, &done, &total), 0) << "no job any more";
  EXPECT_EQ(done, 0);
  EXPECT_EQ(total, 0);
  EXPECT_EQ(writer_->GetProgress(ctx_, 0, nullptr, &total), 4);
}

// The disc's state after each recording tells the flags apart: 0x90 writes nothing that stays,
// 0x30 writes a track and keeps the disc open. The order matters, as the second recording needs
// the disc that the first one left blank.
TEST_F(TrackListTest, OpenSessionsAndTestWritesFollowTheFlags) {
  Start();
  const std::string wav = kt::WriteWav("f.wav", kt::Samples(300 * kSector, 7));
  // 0x90 on a CD-R: a test write that closes, which leaves the disc blank.
  ASSERT_EQ(writer_->BeginTrackList(ctx_, &drive_id_), 0);
  ASSERT_EQ(writer_->AddTrack(ctx_, wav.c_str(), 150, nullptr), 0);
  ASSERT_EQ(writer_->RecordTrackList(ctx_, 0x90, 0), 0);
  EXPECT_EQ(Poll(), 0);
  ASSERT_EQ(writer_->EndTrackList(ctx_), 0);
  EXPECT_TRUE(discwriter::IsDiscBlank(FindHandle()));
  // 0x30: the session is left open.
  ASSERT_EQ(writer_->BeginTrackList(ctx_, &drive_id_), 0);
  ASSERT_EQ(writer_->AddTrack(ctx_, wav.c_str(), 150, nullptr), 0);
  ASSERT_EQ(writer_->RecordTrackList(ctx_, 0x30, 0), 0);
  EXPECT_EQ(Poll(), 0);
  ASSERT_EQ(writer_->EndTrackList(ctx_), 0);
  // The start values differ from the results expected below, so an output left unwritten would be
  // noticed.
  int32_t medium = -2, blank = -1, status = -1, free = 0;
  char text[kPzTextBytes];
  ASSERT_EQ(PzGetDiscBasicInfo(FindHandle(), &medium, &blank, &status, &free, text), PZ_OK);
  EXPECT_EQ(blank, 0);
  EXPECT_EQ(status, 1) << "appendable";
  // A track list needs a blank disc. An appendable one is refused with 9 at the beginning, before
  // a track can be added.
  EXPECT_EQ(writer_->BeginTrackList(ctx_, &drive_id_), 9) << "not blank any more";
}

// A data session placed after the last session follows an audio session left open.
TEST_F(TrackListTest, AFileSystemAfterAnOpenAudioSessionIsRecordedBehindIt) {
  Start();
  // A failed ASSERT inside a helper returns from the helper alone. The wrapper makes it end the
  // test too, which would otherwise go on without the audio session it builds on.
  ASSERT_NO_FATAL_FAILURE(RecordOpenAudioSession());
  const std::string file = vs::testing::TestPath("data.txt");
  vs::testing::WriteFile(file, std::string(3000, 'd'));
  // The flag 0x200 asks for the place after the last session. It is given here, where the image's
  // addresses are laid out, and again when recording.
  ASSERT_EQ(writer_->BeginFileSystem(ctx_, &drive_id_, "DATA", 0, 0x200, 8, 0), 0);
  ASSERT_EQ(writer_->AddFile(ctx_, "/data.txt", file.c_str()), 0);
  int32_t sectors = 0;
  ASSERT_EQ(writer_->RecordFileSystem(ctx_, 0x10 | 0x200, 0, &sectors), 0);
  EXPECT_EQ(Poll(), 0);
  ASSERT_EQ(writer_->EndFileSystem(ctx_), 0);
  const uint32_t h = FindHandle();
  int32_t start = 0, length = 0, flags = 0;
  // The kit counts tracks from 0, so 1 is the second track, the data track.
  ASSERT_EQ(PzGetDiscTrackInfo(h, 1, &start, &length, nullptr, nullptr, &flags, 0), PZ_OK);
  // The gap between the sessions is 6750 sectors of the first lead-out, 4500 of the next lead-in
  // and 150 of pre-gap, 11400 together. After 300 audio sectors the data track starts at 11700.
  EXPECT_EQ(start, 300 + 11400);
  EXPECT_EQ(flags, PZ_TRACK_MODE1);
  // The image was computed for that place: its root folder lies behind the audio session.
  const std::string iso = vs::testing::ReadFile(Folder() + "/track2.iso");
  // The read below stays within sector 16, so the image must have at least 17 sectors of 2048
  // bytes.
  ASSERT_GE(iso.size(), 17u * 2048);
  // Sector 16 of an ISO 9660 image is the primary volume descriptor, and its byte 156 begins the
  // root folder's record. Bytes 2 to 5 of that record hold the folder's sector, lowest byte first.
  const auto* root = reinterpret_cast<const uint8_t*>(iso.data()) + 16 * 2048 + 156;
  // Addresses in an image count from the disc's start, not the track's. An image laid out for
  // sector 0 would give a small number here instead of one from 11700 on. The top byte is widened
  // to unsigned so that the shift by 24 cannot overflow an int.
  EXPECT_GE(int32_t(root[2] | root[3] << 8 | root[4] << 16 | uint32_t(root[5]) << 24), start);
}

// Version 3 ignores the placement after the last session: its file system is computed for the
// disc's start, which the recorder will not put behind the open audio session.
TEST_F(TrackListTest, VersionThreeIgnoresThePlacementAfterTheLastSession) {
  Start();
  ASSERT_NO_FATAL_FAILURE(RecordOpenAudioSession());
  // A second writer with its own initialization and context, working on the same recorder as
  // writer_. The audio session was recorded through writer_, since just the later file system is
  // to go through version 3.
  Ref<IDiscWriter> third{IID_IDiscWriter3};
  uint32_t version = 0;
  ASSERT_EQ(third->Initialize(&version), disc_writer::kReady);
  int32_t ctx = 0;
  ASSERT_EQ(third->OpenContext(&ctx), 0);
  const std::string file = vs::testing::TestPath("data.txt");
  vs::testing::WriteFile(file, std::string(3000, 'd'));
  DriveId drive = drive_id_;
  ASSERT_EQ(third->BeginFileSystem(ctx, &drive, "DATA", 0, 0x200, 8, 0), 0);
  ASSERT_EQ(third->AddFile(ctx, "/data.txt", file.c_str()), 0);
  // The same flags and file succeed through version 4 in the test above, so the 3 comes from the
  // interface version.
  EXPECT_EQ(third->RecordFileSystem(ctx, 0x10 | 0x200, 0, nullptr), 3);
  EXPECT_EQ(third->EndFileSystem(ctx), 0);
  int32_t tracks = 0;
  ASSERT_EQ(writer_->GetDiscStatus(ctx_, &drive_id_, nullptr, nullptr, nullptr, &tracks, nullptr, nullptr), 0);
  EXPECT_EQ(tracks, 1) << "nothing recorded";
  // TearDown terminates writer_ alone, so this writer has to be ended here.
  EXPECT_EQ(third->Terminate(), 0);
}

TEST_F(TrackListTest, OneAudioFileIsRecordedWhileTheSlotWaits) {
  Start();
  const std::string wav = kt::WriteWav("one.wav", kt::Samples(300 * kSector, 8));
  // The call finds the drive itself and writes it back into this variable, whose low byte is then
  // the recorder's letter.
  DriveId drive = kCurrentDrive;
  EXPECT_EQ(writer_->RecordAudioFile(ctx_, nullptr, wav.c_str(), 0x10, 0), 4);
  EXPECT_EQ(writer_->RecordAudioFile(ctx_, &drive, vs::testing::TestPath("none.wav").c_str(), 0x10, 0), 18);
  // This call returns when the recording is over, so the disc image can be read right away without
  // polling or ending a list.
  ASSERT_EQ(writer_->RecordAudioFile(ctx_, &drive, wav.c_str(), 0x10, 0), 0);
  EXPECT_EQ(drive & 0xFF, letter_);
  std::vector<uint8_t> expected = kt::Samples(300 * kSector, 8);
  EXPECT_TRUE(Bytes(vs::testing::ReadFile(Folder() + "/disc.bin")) == expected);
  int32_t done = -1, total = -1;
  EXPECT_EQ(writer_->GetProgress(ctx_, 0, &done, &total), 0) << "the job record was cleared";
}

TEST_F(TrackListTest, ARecordingOfOneFileIsStoppedFromAnotherThread) {
  Start("disc = blank cdrw");
  const std::string wav = kt::WriteWav("long.wav", kt::Samples(900 * kSector, 9));
  // Set before either thread starts working, so the recording cannot pass sector 400 unnoticed.
  vs::cd::kit::HoldAt(letter_, 400);
  std::atomic<int32_t> seen{-1};
  // The main thread is blocked inside RecordAudioFile, so the stop has to come from here. If the
  // hold is never reached the thread returns early, seen stays -1 and the last check fails.
  // Release must follow the stop request, or the recording could finish before it is asked to
  // stop.
  std::thread stopper([&] {
    if (!vs::cd::kit::WaitHeld(letter_, 20000)) return;
    int32_t done = 0, total = 0;
    seen = writer_->GetProgress(ctx_, 0x2000000, &done, &total);
    vs::cd::kit::Release(letter_);
  });
  DriveId drive = drive_id_;
  // The blocking call reports a stopped recording as 3, whereas a polled track list ends with
  // kStopped.
  EXPECT_EQ(writer_->RecordAudioFile(ctx_, &drive, wav.c_str(), 0x10, 0), 3);
  // The thread uses this function's locals by reference, so it must be joined before they are read
  // or go out of scope.
  stopper.join();
  EXPECT_EQ(seen.load(), disc_writer::kRunning) << "the waiting slot left the library to other threads";
}

TEST_F(TrackListTest, AFailedRecordingLeavesItsSenseForTheResetAndRawCommandsGiveTheirs) {
  Start();
  // The error is set for sector 200 of a 400-sector track, so the recording starts normally and
  // fails while it is polled.
  ASSERT_TRUE(vs::cd::kit::InjectError(letter_, "200", 5, 0x24, 0));
  const std::string wav = kt::WriteWav("e.wav", kt::Samples(400 * kSector, 3));
  ASSERT_EQ(writer_->BeginTrackList(ctx_, &drive_id_), 0);
  ASSERT_EQ(writer_->AddTrack(ctx_, wav.c_str(), 150, nullptr), 0);
  ASSERT_EQ(writer_->RecordTrackList(ctx_, 0x10, 0), 0);
  EXPECT_EQ(Poll(), 3);
  // ascq starts at -1 because 0 is the expected answer, and a 0 left from the start would prove
  // nothing.
  int32_t command = 0, key = 0, asc = 0, ascq = -1;
  // Called before EndTrackList, while the failed job is still there. The 13 comes with the sense
  // injected above: 5, 0x24, 0.
  EXPECT_EQ(writer_->ResetDriveAfterError(ctx_, &drive_id_, &command, &key, &asc, &ascq), 13);
  EXPECT_EQ(key, 5);
  EXPECT_EQ(asc, 0x24);
  EXPECT_EQ(ascq, 0);
  EXPECT_EQ(writer_->EndTrackList(ctx_), 0);
  EXPECT_EQ(writer_->ResetDriveAfterError(ctx_, nullptr, &command, &key, &asc, &ascq), 4);

  // A command block the kit's list refuses comes back as 12 with its sense.
  const uint8_t shortBlock[3] = {0x00, 0, 0};
  EXPECT_EQ(writer_->SendCommand(ctx_, &drive_id_, 3, shortBlock, 0, nullptr, 0, 1000, &key, &asc, &ascq), 12);
  EXPECT_EQ(key, 5);
  EXPECT_EQ(asc, 0x20);
  EXPECT_EQ(ascq, 0);
  // A standard 6-byte SCSI INQUIRY, with its fifth byte asking for 36 bytes, the size of the
  // answer buffer.
  const uint8_t inquiry[6] = {0x12, 0, 0, 0, 36, 0};
  uint8_t answer[36] = {};
  EXPECT_EQ(writer_->SendCommand(ctx_, &drive_id_, 6, inquiry, 36, answer, 1, 1000, &key, &asc, &ascq), 0);
  // key held 5 from the refused command, so 0 shows that a successful command clears it.
  EXPECT_EQ(key, 0);
  // INQUIRY data has the vendor name from byte 8 on; its first four characters are compared.
  EXPECT_EQ(std::string(reinterpret_cast<char*>(answer + 8), 4), "VSIM");
  EXPECT_EQ(writer_->SendCommand(ctx_, nullptr, 6, inquiry, 36, answer, 1, 1000, &key, &asc, &ascq), 4);
  // The vendor strategies need the drive's feature bit: without it nothing reaches the kit.
  int32_t out1 = 7, out2 = 7, out3 = 7;
  EXPECT_EQ(writer_->SetPowerRec(ctx_, &drive_id_, 1, &out1, &out2), 1);
  // It held 7 before, so the refused call still clears its output.
  EXPECT_EQ(out1, 0);
  EXPECT_EQ(writer_->SetVariRec(ctx_, &drive_id_, 1, 2, &out1, &out2, &out3), 1);
  EXPECT_EQ(writer_->SetAutoStrategy(ctx_, &drive_id_, 1, 2, 3, &out1, &out2), 1);
  char text[64];
  EXPECT_EQ(writer_->CheckAutoStrategy(ctx_, &drive_id_, 1, &out1, text, &out2, &out3), 1);
}

TEST(RecordModes, FlagsAndMediaGiveTheKitsMode) {
  using namespace disc_writer;
  // Read together, the rows give the rule: 0x80 adds 4, and 0x10 adds 1 unless 0x20 is set or the
  // medium is one of the DVD+ kinds. So 0x90 on a CD-R is 4 + 1 = 5, 0x30 is 0, and 0x10 on a
  // DVD+RW is 0.
  struct Case {
    uint32_t flags;
    int32_t medium;
    int32_t mode;
  } cases[] = {{0x10, kMediumCdR, 1},     {0x30, kMediumCdR, 0},       {0x90, kMediumCdR, 5},
               {0x10, kMediumDvdPlusRw, 0}, {0x10, kMediumDvdPlusR, 0}, {0x10, kMediumDvdPlusRDl, 0},
               {0x10, kMediumDvdRw, 1},   {0x80, kMediumDvdPlusRw, 4}, {0, kMediumCdRw, 0}};
  for (const Case& c : cases) EXPECT_EQ(discwriter::RecordMode(c.flags, c.medium), c.mode) << c.flags << " " << c.medium;
}

TEST(ProgressAlignment, TheKitsCountIsAlignedAtTheJobsEnd) {
  // The kit may count more sectors than the job has, and the surplus is taken off the front: 1000
  // of 1300 for a job of 1200 is 1000 - 100 = 900, and 50 gives 0 rather than -50. With a kit
  // total of 0 or -1 the position is used as it is, up to the job's total: 500 becomes 400 and 300
  // stays.
  struct Case {
    int32_t position, kitTotal, jobTotal, done;
  } cases[] = {{1000, 1300, 1200, 900}, {50, 1300, 1200, 0}, {1300, 1300, 1200, 1200}, {0, 1300, 1200, 0},
               {500, 0, 400, 400},      {300, -1, 400, 300}, {1200, 1200, 1200, 1200}};
  for (const Case& c : cases) {
    EXPECT_EQ(discwriter::AlignToJob(c.position, c.kitTotal, c.jobTotal), c.done) << c.position << " of " << c.kitTotal;
  }
}

TEST(CdTextStrings, BuiltAndParsedInTheKitsForm) {
  discwriter::CdTextFields none;
  std::string out = "untouched";
  // Without a single text there is nothing to build: the result is false and the output string
  // keeps what it held.
  EXPECT_FALSE(discwriter::BuildCdTextString(none, &out));
  EXPECT_EQ(out, "untouched");
  discwriter::CdTextFields title;
  title.text[0] = "Title";
  ASSERT_TRUE(discwriter::BuildCdTextString(title, &out));
  // A block is its number and seven fields, each closed by the separator 1E. Empty fields that are
  // written hold a space, others stay bare. One zero ends the block and another the whole string;
  // they are appended as characters because a literal would end at the first zero.
  EXPECT_EQ(out, std::string("009\x1ETitle\x1E \x1E\x1E \x1E\x1E\x1E\x1E") + '\0' + '\0');
  discwriter::CdTextFields japanese;
  // Index 4 belongs to the Japanese half of the texts, 3 to 5. Setting it alone still produces the
  // 009 block, filled with blanks, ahead of the 105 block, whose blank is the two bytes 81 40.
  japanese.text[4] = "\x83\x6f";
  ASSERT_TRUE(discwriter::BuildCdTextString(japanese, &out));
  EXPECT_EQ(out, std::string("009\x1E \x1E \x1E\x1E \x1E\x1E\x1E\x1E") + '\0' +
                     "105\x1E\x81\x40\x1E\x83\x6f\x1E\x1E\x81\x40\x1E\x1E\x1E\x1E" + '\0' + '\0');
  std::string lists[6];
  discwriter::ParseCdTextString(out, lists, true);
  // The blanks put in for missing texts are not removed on the way back: they come out as lines of
  // their own.
  EXPECT_EQ(lists[0], " \r\n");
  EXPECT_EQ(lists[3], "\x81\x40\r\n");
  EXPECT_EQ(lists[4], "\x83\x6f\r\n");
  // A field whose RS is missing is not taken.
  std::string cut[6];
  discwriter::ParseCdTextString(std::string("009\x1ETitle\x1EPerf") + '\0', cut, false);
  EXPECT_EQ(cut[0], "Title\r\n");
  EXPECT_EQ(cut[1], "");
}

}  // namespace
