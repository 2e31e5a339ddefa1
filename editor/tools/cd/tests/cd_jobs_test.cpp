// The burn and erase jobs against a burn module of the tests' own: the checks before anything is
// written, file mode's conversions and window mode's render into the job's private folder, the
// test write and the real one, every end with its message and no file left, and the erase with its
// estimate.
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <fstream>
#include <iterator>

#include "editor/document/qn_multitrack_doc.h"
#include "editor/kit/program_dll.h"
#include "editor/tools/cd/cd_media.h"
#include "editor/tools/cd/tests/cd_jobs_fixture.h"

namespace cdjobs_test {
namespace {

using vs::com::ComPtr;
using vs::effecthosttest::EffectHostTest;

// Runs a shell command and returns what it printed, without trailing newlines and spaces. Error
// output is dropped and the exit status is not looked at, so a failed command shows up as an empty
// or odd string in the comparison that follows.
std::string Output(const std::string& command) {
  std::string text;
  if (FILE* pipe = popen((command + " 2>/dev/null").c_str(), "r")) {
    char buffer[256];
    while (fgets(buffer, sizeof buffer, pipe)) text += buffer;
    pclose(pipe);
  }
  while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
  return text;
}

// A file that cannot be opened reads as an empty string, which then fails a comparison with real
// content.
std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Drives one job at a time against fake_ and site_. A test scripts the fake, starts the job, pumps
// messages until it has ended, and then compares the recorded boxes, notices, lock counts and
// prepared tracks.
class CdJobsTest : public CdJobFixture {
 protected:
  void SetUp() override {
    CdJobFixture::SetUp();
    // The progress window belongs to the base fixture, so the base is set up first, and TearDown
    // destroys the site before the base goes.
    site_ = std::make_unique<TestSite>(progress_->hwnd);
    folder_ = vs::testing::TestPath("cd-jobs");
    // What an earlier run left in the folder must not be taken for this run's files.
    std::filesystem::remove_all(folder_);
    std::filesystem::create_directories(folder_);
  }
  void TearDown() override {
    site_.reset();
    CdJobFixture::TearDown();
  }

  // testWrite_ is read here, so a test has to set it before it starts the job. DVD-R is among the
  // writable media on purpose for the checks: the refusal of a DVD must still name only
  // CD-R/CD-RW.
  CdBurnTarget Target() {
    CdBurnTarget target;
    target.module = &fake_;
    target.drive = 'R';
    target.writableMedia = cd_burn::kMaskCdR | cd_burn::kMaskCdRw | cd_burn::kMaskDvdR;
    target.writeSpeed = 16;
    target.testWrite = testWrite_;
    return target;
  }
  // A file of `seconds` seconds made by sox, as a file mode track.
  CdBurnTrack File(const std::string& name, double seconds, const std::string& format = "-r 44100 -b 16 -c 2") {
    const std::string path = folder_ + "/" + name;
    // The quotes let the name hold spaces. The exit status is checked, because a missing input
    // file would otherwise look like a refusal by the job.
    EXPECT_EQ(std::system(("sox -n " + format + " '" + path + "' synth " + std::to_string(seconds) +
                           " sine 440 2>/dev/null").c_str()),
              0);
    CdBurnTrack track;
    track.number = 1;
    track.preGap = 2;
    // Lengths are in units of 100 ns: 4.5 seconds become 45000000. The value comes from the
    // argument and not from the file, so a test can change it without making another file.
    track.length = static_cast<int64_t>(seconds * kHundredNsPerSecond);
    track.folder = folder_ + "/";
    track.fileName = name;
    return track;
  }
  // Runs the job to its end; the dialog's window hands it the timer and the notices.
  template <typename Job>
  void Attach(Job& job) {
    // The handler holds a reference to the job, so messages may be pumped only while that job
    // lives. The next Attach replaces it.
    site_->timer = [&job](UINT_PTR id) { job.OnTimer(id); };
  }
  // Takes the tracks by value because it renumbers them from 1 and leaves a pre-gap on the first
  // one only. Copies of one File() can therefore be passed as several tracks.
  bool BurnFiles(CdBurnJob& job, std::vector<CdBurnTrack> tracks) {
    for (size_t i = 0; i < tracks.size(); ++i) {
      tracks[i].number = static_cast<int32_t>(i + 1);
      if (i > 0) tracks[i].preGap = 0;
    }
    Attach(job);
    // Only file mode needs this handler: its conversions report through posted notices, whereas
    // BurnDocument returns once its render is over.
    site_->convert = [&job](WPARAM code, LPARAM tag) { job.OnConvertNotify(code, tag); };
    const bool started = job.BurnFiles(Target(), tracks);
    // One poll before any notice is handled: the first file is still converting then.
    if (started) job.OnTimer(kCdJobTimer);
    // A job that did not start has no end to wait for. The result tells only whether it started;
    // how it ended is in LastEnd().
    if (started) EXPECT_TRUE(PumpUntil([&] { return !job.Running(); }));
    return started;
  }
  std::vector<std::string> Texts() const {
    std::vector<std::string> texts;
    for (const auto& box : site_->boxes) texts.push_back(box.text);
    return texts;
  }
  // Merges neighbouring notices with the same text, so that the result shows the order of the
  // phases whatever the number of polls each one took.
  std::vector<std::string> Labels() const {
    std::vector<std::string> labels;
    for (const auto& notice : progress_->notices) {
      if (labels.empty() || labels.back() != notice.text) labels.push_back(notice.text);
    }
    return labels;
  }
  // Looks at the first notice with this text only; later ones with the same text are not compared.
  // A text that was not shown gives false for either value of cancelShown.
  bool Noticed(const std::string& text, bool cancelShown) const {
    for (const auto& notice : progress_->notices) {
      if (notice.text == text) return cancelShown == ((notice.flags & kNoticeHideCancel) == 0);
    }
    return false;
  }

  // Target() hands out this object's address. The tests reset it by assigning a new module to it,
  // which clears the scripts, hooks and counters together and keeps the address valid.
  FakeBurnModule fake_;
  std::unique_ptr<TestSite> site_;
  std::string folder_;
  bool testWrite_ = false;
};

// Pure functions, tested without a window or a job: the names of the media, the estimated erase
// time and the percentage drawn from it.
TEST(CdMedia, NamesAndEraseEstimates) {
  EXPECT_EQ(MediaTypeName(513), "CD-ROM");
  EXPECT_EQ(MediaTypeName(528), "DVD+R");
  EXPECT_EQ(MediaTypeName(520), "");
  EXPECT_EQ(AcceptedMediaNames(0x6), "CD-R/CD-RW");
  EXPECT_EQ(AcceptedMediaNames(0x1F6), "CD-R/CD-RW/DVD-R/DVD-RW/DVD+R/DVD+RW/DVD-RAM");
  EXPECT_EQ(AcceptedMediaNames(0x100 | 0x10), "DVD-R/DVD-RAM");
  EXPECT_EQ(AcceptedMediaNames(0), "");
  struct Case {
    int32_t medium;
    bool quick;
    int32_t speed, seconds;
  };
  // The time shrinks in proportion to the speed: 360 s for medium 515 at speed 1 become 90 s at 4.
  // Speed 0, meaning none known, counts as 1 for 515, but for 521 it gives 27 s, a tenth of the
  // 270 s that speed 1 would take (135 s at 2).
  for (const Case& c : {Case{515, true, 1, 360}, Case{515, true, 0, 360}, Case{515, true, 4, 90}, Case{515, false, 4, 1500},
                        Case{521, true, 0, 27}, Case{521, true, 2, 135}, Case{519, true, 0, 107},
                        Case{519, false, 0, 3391}, Case{521, false, 1, 33910}}) {
    SCOPED_TRACE(c.medium * 100 + c.speed);
    EXPECT_EQ(EraseSeconds(c.medium, c.quick, c.speed), c.seconds);
  }
  // Elapsed milliseconds against estimated seconds: 180000 ms of 360 s is 50 %. Past the estimate
  // the result stays at 100, and an estimate of 0 gives 100 instead of a division by zero.
  EXPECT_EQ(ErasePercent(0, 360), 0);
  EXPECT_EQ(ErasePercent(180000, 360), 50);
  EXPECT_EQ(ErasePercent(360000, 360), 100);
  EXPECT_EQ(ErasePercent(4000000, 360), 100);
  EXPECT_EQ(ErasePercent(5, 0), 100);
}

// Each case spoils one thing in an otherwise good burn of a 4-second track and expects one report,
// with nothing prepared, locked or left on disk. The last part then burns at the exact limits, so
// that a check that is off by one fails on one side or the other.
TEST_F(CdJobsTest, RefusalsComeBeforeAnythingIsWritten) {
  const CdBurnTrack four = File("four.wav", 4.0);
  CdBurnTrack short3 = four;
  // One unit of 100 ns below 4 seconds, which are 40000000.
  short3.length = 39999999;
  struct Case {
    const char* name;
    std::function<void(FakeBurnModule&, std::vector<CdBurnTrack>&)> setup;
    std::string message;
    UINT icon;
  };
  const std::vector<Case> cases = {
      {"shorter than 4 s", [&](FakeBurnModule&, std::vector<CdBurnTrack>& t) { t = {four, short3}; },
       "Tracks shorter than 4 seconds cannot be written to audio CDs.\nPlease increase the length of the track and "
       "try again.",
       MB_ICONWARNING},
      {"100 tracks", [&](FakeBurnModule&, std::vector<CdBurnTrack>& t) { t.assign(100, four); },
       "Audio CDs can contain no more than 99 tracks.\nPlease reduce the number of tracks to be written and try again.",
       MB_ICONWARNING},
      {"no disc", [](FakeBurnModule& f, std::vector<CdBurnTrack>&) { f.discResult = kCdNoDisc; },
       "The drive is empty.  Please insert a writeable media.", MB_ICONERROR},
      {"unreadable", [](FakeBurnModule& f, std::vector<CdBurnTrack>&) { f.discResult = kCdDiscUnreadable; },
       "Module text " + std::to_string(0x83F2000Du), MB_ICONERROR},
      {"medium unread", [](FakeBurnModule& f, std::vector<CdBurnTrack>&) { f.mediumResult = cd_burn::kFacility | 12; },
       "Module text " + std::to_string(0x83F2000Cu), MB_ICONERROR},
      {"a DVD", [](FakeBurnModule& f, std::vector<CdBurnTrack>&) { f.medium = kMediumDvdR; },
       "The media currently in the drive is a DVD-R.\nFor CD writing, please insert CD-R/CD-RW into the drive.",
       MB_ICONERROR},
      {"written CD-ROM", [](FakeBurnModule& f, std::vector<CdBurnTrack>&) {
         // Needs both values: the medium reads as a CD-ROM, and the disc content is what makes the
         // job call it already written instead of naming the wrong type of medium.
         f.medium = kMediumCdRom;
         f.discContent = 0xC1;
       },
       "This media has already been written to.\nPlease insert a blank disc.", MB_ICONERROR},
      {"written CD-R", [](FakeBurnModule& f, std::vector<CdBurnTrack>&) { f.discContent = 0; },
       "This media has already been written to.\nPlease insert a blank disc.", MB_ICONERROR},
      {"too long", [](FakeBurnModule& f, std::vector<CdBurnTrack>&) { f.freeFrames = 4 * 75 + 2 * 75 - 1; },
       "CD exceeds the capacity of the media.  Please reduce the number of music files in CD and try again.",
       MB_ICONERROR},
      {"missing file", [](FakeBurnModule&, std::vector<CdBurnTrack>& t) { t[0].fileName = "gone.wav"; }, "", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Reset before the case's setup, which changes only the fields it needs.
    fake_ = FakeBurnModule();
    site_->boxes.clear();
    site_->errors.clear();
    std::vector<CdBurnTrack> tracks = {four};
    c.setup(fake_, tracks);
    CdBurnJob job(*site_);
    EXPECT_FALSE(BurnFiles(job, tracks));
    // A missing file is reported as an error code through ReportError and not as a message box, so
    // this case carries an empty message.
    if (c.message.empty()) {
      EXPECT_TRUE(site_->boxes.empty());
      ASSERT_EQ(site_->errors.size(), 1u);
      EXPECT_EQ(site_->errors[0], HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND));
    } else {
      ASSERT_EQ(site_->boxes.size(), 1u);
      EXPECT_EQ(site_->boxes[0].text, c.message);
      EXPECT_EQ(site_->boxes[0].type, c.icon);
    }
    // Refusals come before the drive is locked, so there is no unlock to check either.
    EXPECT_TRUE(fake_.prepared.empty());
    EXPECT_EQ(fake_.locks, 0);
    EXPECT_FALSE(site_->busy);
    EXPECT_TRUE(TempEntries().empty());
  }
  // Exactly 4 s, 99 tracks and a disc that just holds them pass.
  fake_ = FakeBurnModule();
  // The sum the job must accept: 99 tracks of 4 s at 75 frames a second are 29700 frames, plus 150
  // for the one 2-second pre-gap, 29850 in all. The "too long" case above has 449 frames where 450
  // are needed.
  fake_.freeFrames = 99 * 4 * 75 + 2 * 75;
  site_->boxes.clear();
  CdBurnJob job(*site_);
  EXPECT_TRUE(BurnFiles(job, std::vector<CdBurnTrack>(99, four)));
  ASSERT_EQ(fake_.prepared.size(), 1u);
  EXPECT_EQ(fake_.prepared[0].paths.size(), 99u);
  EXPECT_EQ(Texts(), std::vector<std::string>{"Finished writing to media."});
}

// Follows one burn through all its phases: conversion, test write, real write. The two sources
// differ on purpose; the first needs another rate, sample size and channel count, the second is in
// CD format already, and both must reach the module as 44100 Hz, 16 bits, stereo.
TEST_F(CdJobsTest, FileModeConvertsToCdFormatThenTestWritesAndWrites) {
  testWrite_ = true;
  const std::vector<CdBurnTrack> tracks = {File("a.wav", 5.0, "-r 48000 -b 24 -c 1"), File("b.wav", 4.5)};
  std::vector<std::string> formats;
  // The files have to be examined inside the hook, because they are gone once the job has ended.
  // Two tracks in two writes give four entries.
  fake_.onPrepare = [&](const char* path) {
    formats.push_back(Output("soxi -r '" + std::string(path) + "'") + "/" + Output("soxi -b '" + std::string(path) + "'") +
                      "/" + Output("soxi -c '" + std::string(path) + "'"));
  };
  // One row for each write. A position below the total shows "Performing", a position at the total
  // shows "Finishing", and status 0 ends that write: the first end starts the real write, the
  // second ends the job.
  fake_.statuses = {{10, 10, 100}, {10, 100, 100}, {10, 100, 100}, {0, 100, 100},
                    {10, 40, 100}, {10, 100, 100}, {10, 100, 100}, {0, 100, 100}};
  CdBurnJob job(*site_);
  ASSERT_TRUE(BurnFiles(job, tracks));
  EXPECT_EQ(job.LastEnd(), CdBurnJob::kDone);
  ASSERT_EQ(fake_.prepared.size(), 2u);
  for (size_t i = 0; i < 2; ++i) {
    const auto& p = fake_.prepared[i];
    EXPECT_EQ(p.drive, 'R');
    EXPECT_FALSE(p.withCdText);
    EXPECT_TRUE(p.closeSession);
    // The same tracks are prepared twice: first as a test that keeps the disc in the drive, then
    // for real with the eject at the end.
    EXPECT_EQ(p.testWrite, i == 0);
    EXPECT_EQ(p.eject, i == 1);
    // The first track's 2 seconds at 75 frames a second are 150 frames.
    EXPECT_EQ(p.preGaps, (std::vector<int32_t>{150, 0}));
    EXPECT_EQ(p.existed, (std::vector<bool>{true, true}));
    ASSERT_EQ(p.paths.size(), 2u);
    EXPECT_EQ(std::filesystem::path(p.paths[0]).filename(), "VnW0001.wav");
    EXPECT_EQ(std::filesystem::path(p.paths[1]).filename(), "VnW0002.wav");
    // The job's own folder, private to it.
    const std::string parent = std::filesystem::path(p.paths[0]).parent_path().filename().string();
    EXPECT_EQ(parent.rfind("VnW", 0), 0u) << parent;
  }
  EXPECT_EQ(formats, (std::vector<std::string>(4, "44100/16/2")));
  // Gone once the job's removal, which runs on a thread of its own, has ended.
  CdTempFolder::WaitForRemovals();
  EXPECT_FALSE(std::filesystem::exists(fake_.prepared[0].paths[1]));
  EXPECT_EQ(fake_.writeSpeed, 16);
  // One lock spans both writes, so no other program can take the drive between the test and the
  // real write.
  EXPECT_EQ(fake_.locks, 1);
  EXPECT_EQ(fake_.unlocks, 1);
  EXPECT_EQ(site_->processing, (std::vector<int>{1, 4}));
  ASSERT_EQ(site_->boxes.size(), 1u);
  EXPECT_EQ(site_->boxes[0].text, "Finished writing to media.");
  EXPECT_EQ(site_->boxes[0].type, static_cast<UINT>(MB_ICONINFORMATION));
  const std::vector<std::string> labels = Labels();
  // Leaves out the conversion's labels, whose number depends on how fast the files convert.
  const std::vector<std::string> writes(std::find(labels.begin(), labels.end(), "Performing Test Write"), labels.end());
  EXPECT_EQ(writes, (std::vector<std::string>{"Performing Test Write", "Finishing test write.", "Performing Write",
                                              "Finishing processing."}));
  EXPECT_TRUE(Noticed("Performing Test Write", true));
  EXPECT_TRUE(Noticed("Finishing test write.", true));
  EXPECT_TRUE(Noticed("Performing Write", true));
  // Cancel is hidden in the last phase of the real write, while the matching phase of the test
  // write still offers it.
  EXPECT_TRUE(Noticed("Finishing processing.", false));
  EXPECT_EQ(labels.front(), "a.wav Converting Files");
  EXPECT_TRUE(Noticed("a.wav Converting Files", true));
  // The writes' percent is the module's position of its total; the conversion's grows to at most 100.
  std::vector<int32_t> writePercents, convertPercents;
  for (const auto& notice : progress_->notices) {
    if (notice.text == "Performing Test Write" || notice.text == "Performing Write") writePercents.push_back(notice.percent);
    if (notice.text.find("Converting Files") != std::string::npos) convertPercents.push_back(notice.percent);
  }
  // Only one poll in each write has a position below its total, 10 and then 40 of 100. The polls
  // at 100 carry the "Finishing" labels and are not collected here.
  EXPECT_EQ(writePercents, (std::vector<int32_t>{10, 40}));
  ASSERT_FALSE(convertPercents.empty());
  EXPECT_TRUE(std::is_sorted(convertPercents.begin(), convertPercents.end()));
  EXPECT_GE(convertPercents.front(), 0);
  EXPECT_LE(convertPercents.back(), 100);
  EXPECT_FALSE(site_->busy);
  EXPECT_TRUE(TempEntries().empty());
}

// Covers the ends after the checks have passed: cancelled, stopped by the module, failed while
// writing, refused by a prepare call, and a drive that cannot be locked. Each row gives the
// messages in order, the number of prepare calls and the job's end.
TEST_F(CdJobsTest, EveryEndOfAWriteHasItsMessageAndLeavesNoFile) {
  const CdBurnTrack track = File("one.wav", 4.2);
  const std::string failed = "The procedure was aborted because an error occurred while writing to the media.";
  const std::string aborted = "Aborted write to media.";
  struct Case {
    const char* name;
    bool test;
    std::function<void(FakeBurnModule&)> setup;
    const char* cancelAt;  // the label at which the user presses Cancel
    std::vector<std::string> messages;
    int prepares;
    int end;
  };
  const std::vector<Case> cases = {
      {"cancel in the test write", true, [](FakeBurnModule& f) { f.statuses = {{10, 10, 100}}; },
       "Performing Test Write", {aborted}, 1, CdBurnJob::kAborted},
      {"cancel as the test write finishes", true, [](FakeBurnModule& f) { f.statuses = {{10, 100, 100}}; },
       "Finishing test write.", {aborted}, 1, CdBurnJob::kAborted},
      {"cancel in the write", false, [](FakeBurnModule& f) { f.statuses = {{10, 30, 100}}; }, "Performing Write",
       {aborted}, 1, CdBurnJob::kAborted},
      {"stopped by the module", false, [](FakeBurnModule& f) { f.statuses = {{10, 30, 100}, {cd_burn::kStopped, 0, 0}}; },
       nullptr, {aborted}, 1, CdBurnJob::kAborted},
      {"the disc taken out", false,
       [](FakeBurnModule& f) { f.statuses = {{10, 30, 100}, {kCdNoDisc, 0, 0}}; }, nullptr, {failed}, 1,
       CdBurnJob::kError},
      {"the test write failing", true,
       [](FakeBurnModule& f) { f.statuses = {{10, 30, 100}, {kCdDiscUnreadable, 0, 0}}; }, nullptr, {failed}, 1,
       CdBurnJob::kError},
      {"a job already running", false, [](FakeBurnModule& f) { f.prepareResults = {cd_burn::kJobRunning}; }, nullptr,
       {"The drive is busy with another writing job.\nPlease wait until it has ended and try again.", failed}, 1,
       CdBurnJob::kError},
      {"a disc that is not blank", false, [](FakeBurnModule& f) { f.prepareResults = {cd_burn::kNotBlank}; }, nullptr,
       {"Module text " + std::to_string(0x83F20064u), failed}, 1, CdBurnJob::kError},
      {"the real write refused after the test", true,
       [](FakeBurnModule& f) {
         // The single status 0 ends the test write at its first poll. The second prepare call then
         // gets the error, which proves that the result of the real write's prepare is checked
         // too.
         f.statuses = {{0, 0, 0}};
         f.prepareResults = {0, cd_burn::kNoSpace};
       },
       nullptr, {"Module text " + std::to_string(0x83F20008u), failed}, 2, CdBurnJob::kError},
      {"the drive held by another program", false, [](FakeBurnModule& f) { f.lockAnswer = false; }, nullptr,
       {"The CD-R/RW drive is being used by Other Recorder."}, 0, CdBurnJob::kRefused},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fake_ = FakeBurnModule();
    c.setup(fake_);
    // Once cancelled, the module reports the cancel going on, then the stop.
    fake_.onCancel = [this] { fake_.statuses = {{10, 0, 0}, {10, 0, 0}, {cd_burn::kStopped, 0, 0}}; };
    site_->boxes.clear();
    site_->processing.clear();
    progress_->notices.clear();
    // An empty label stands for "no cancel", so that the predicate below can be set for each case.
    const std::string cancelAt = c.cancelAt ? c.cancelAt : "";
    // Asked by the progress window. The test for the empty label comes first, so notices.back() is
    // read only in the cases that cancel.
    progress_->cancelWhen = [&] { return !cancelAt.empty() && progress_->notices.back().text == cancelAt; };
    testWrite_ = c.test;
    CdBurnJob job(*site_);
    // The result is left out on purpose: cases that fail at the first prepare and those that fail
    // later are judged alike by LastEnd().
    BurnFiles(job, {track});
    EXPECT_FALSE(job.Running());
    EXPECT_EQ(job.LastEnd(), c.end);
    EXPECT_EQ(Texts(), c.messages);
    EXPECT_EQ(static_cast<int>(fake_.prepared.size()), c.prepares);
    EXPECT_EQ(fake_.cancels, c.cancelAt ? 1 : 0);
    if (c.cancelAt) EXPECT_TRUE(Noticed("Cancelling", false));
    // A refused lock must not be followed by an unlock, which could release a drive that another
    // program holds. Once the lock was obtained, each end gives it back exactly once, even if the
    // prepare call failed.
    if (c.end == CdBurnJob::kRefused) {
      EXPECT_EQ(fake_.ownerBufferSize, 257u);
      EXPECT_EQ(fake_.unlocks, 0);
    } else {
      EXPECT_EQ(fake_.unlocks, 1);
    }
    EXPECT_FALSE(site_->busy);
    EXPECT_TRUE(TempEntries().empty());
  }
  // The predicate refers to cancelAt, a local of the loop body that no longer exists here.
  progress_->cancelWhen = nullptr;
}

// Three ways for file mode to end before the drive is touched: cancelled, a source that cannot be
// read, and a disk that takes no more data. Each has one message and leaves no file.
TEST_F(CdJobsTest, ConversionEndsAndAFullTemporaryFolder) {
  // Made before the size limit below is set; sox runs as a child process and would inherit it.
  const std::vector<CdBurnTrack> tracks = {File("x.wav", 6.0), File("y.wav", 6.0)};
  // Cancel while converting.
  progress_->cancelWhen = [&] { return progress_->notices.back().text.find("Converting Files") != std::string::npos; };
  {
    CdBurnJob job(*site_);
    BurnFiles(job, tracks);
    EXPECT_EQ(job.LastEnd(), CdBurnJob::kAborted);
    EXPECT_EQ(Texts(), std::vector<std::string>{"Abort file conversion."});
    EXPECT_TRUE(fake_.prepared.empty());
    EXPECT_EQ(fake_.locks, 0);
    EXPECT_TRUE(TempEntries().empty());
  }
  progress_->cancelWhen = nullptr;
  site_->boxes.clear();
  fake_ = FakeBurnModule();
  // A file that is not sound at all.
  {
    // The temporary stream closes at the end of the statement, so the whole text is on disk before
    // the job opens the file.
    std::ofstream(folder_ + "/noise.wav") << "not a sound file at all";
    CdBurnTrack bad = tracks[0];
    bad.fileName = "noise.wav";
    CdBurnJob job(*site_);
    // The first file's format is looked at while the job starts, so this failure already shows in
    // the result and there is nothing to pump for.
    EXPECT_FALSE(BurnFiles(job, {bad}));
    EXPECT_EQ(job.LastEnd(), CdBurnJob::kError);
    EXPECT_EQ(Texts(), std::vector<std::string>{
                           "The procedure was aborted because an error occurred during file conversion."});
    EXPECT_TRUE(TempEntries().empty());
  }
  site_->boxes.clear();
  fake_ = FakeBurnModule();
  // A temporary folder that takes no more than 64 kB: the writer fails on the first file.
  {
    struct rlimit old {};
    getrlimit(RLIMIT_FSIZE, &old);
    struct rlimit small = old;
    // Only the soft limit is lowered; the hard limit stays, so the process may raise the soft one
    // again afterwards. One 6-second track needs about 1 MB (6 * 176400 bytes) and so runs into
    // the 65536 bytes.
    small.rlim_cur = 64 * 1024;
    // By default SIGXFSZ ends the process. With the signal ignored, the write beyond the limit
    // fails with an error that the job can report.
    auto previous = std::signal(SIGXFSZ, SIG_IGN);
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    CdBurnJob job(*site_);
    BurnFiles(job, tracks);
    // The limit holds for the whole process, so it is put back before anything else is checked or
    // written.
    setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, previous);
    EXPECT_EQ(job.LastEnd(), CdBurnJob::kError);
    EXPECT_EQ(Texts(), std::vector<std::string>{
                           "The procedure was aborted because an error occurred during file conversion."});
    EXPECT_TRUE(fake_.prepared.empty());
    EXPECT_TRUE(TempEntries().empty());
  }
}

// The program's temporary folder already holds files with the very names the job gives its tracks,
// two of them links to a file elsewhere. The job must write into its own folder: writing in place
// would burn the planted file or overwrite the link's target.
TEST_F(CdJobsTest, PlantedFilesInTheTemporaryFolderAreNeitherBurntNorDeleted) {
  PathPair pair;
  const std::string temp = std::string(GetProgramTempFolder(pair)) + "/";
  std::ofstream(temp + "VnW0001.wav") << "planted";
  const std::string victim = folder_ + "/victim.txt";
  std::ofstream(victim) << "keep me";
  std::filesystem::create_symlink(victim, temp + "VnW0002.wav");
  std::filesystem::create_symlink(victim, temp + "VnW0003.wav");
  const CdBurnTrack track = File("t.wav", 4.5);
  CdBurnJob job(*site_);
  ASSERT_TRUE(BurnFiles(job, {track, track, track}));
  ASSERT_EQ(fake_.prepared.size(), 1u);
  // `temp` ends in a slash, so its parent_path() is the temporary folder itself; a track lying
  // directly in it would make the two equal.
  for (const std::string& path : fake_.prepared[0].paths) EXPECT_NE(std::filesystem::path(path).parent_path(), std::filesystem::path(temp).parent_path());
  EXPECT_EQ(ReadFile(temp + "VnW0001.wav"), "planted");
  EXPECT_TRUE(std::filesystem::is_symlink(temp + "VnW0002.wav"));
  // Unchanged content shows that nothing was written through either link.
  EXPECT_EQ(ReadFile(victim), "keep me");
  // The job's own folder starts with the same prefix, so this list also shows that it was removed
  // while the planted entries stayed.
  EXPECT_EQ(TempEntries(), (std::vector<std::string>{"VnW0001.wav", "VnW0002.wav", "VnW0003.wav"}));
  // Other tests expect an empty list from TempEntries(), so the planted entries have to go.
  // Removing a link leaves its target alone.
  std::filesystem::remove(temp + "VnW0001.wav");
  std::filesystem::remove(temp + "VnW0002.wav");
  std::filesystem::remove(temp + "VnW0003.wav");
}

// Window mode's tracks as the dialog makes them: boundaries in 44100 Hz samples.
std::vector<CdBurnTrack> WindowTracks(const std::vector<int64_t>& bounds) {
  std::vector<CdBurnTrack> tracks;
  // n boundaries give n - 1 tracks. Written as i + 1 < size so that an empty list does not wrap
  // around to a huge count.
  for (size_t i = 0; i + 1 < bounds.size(); ++i) {
    CdBurnTrack t;
    t.number = static_cast<int32_t>(i + 1);
    t.preGap = i == 0 ? 2 : 0;
    t.start = bounds[i];
    t.end = bounds[i + 1];
    // Multiplied before dividing, so that the integer division drops less than one unit: 176400
    // samples become 40000000, which is 4 seconds.
    t.length = (t.end - t.start) * kHundredNsPerSecond / kCdRate;
    tracks.push_back(t);
  }
  return tracks;
}

// Burns the same document twice, once as a single track and once cut into three, and requires the
// three files joined to equal the single one. A sample lost, doubled or faded at a boundary would
// break the equality.
TEST_F(CdJobsTest, WindowModeRendersOneCdFilePerTrack) {
  const DWORD rate = 44100;
  CQnMultiTrackDoc* doc = MakeDocument(rate, 16);
  ASSERT_NE(doc, nullptr);
  const std::vector<BYTE> source = Sox("sine 440 sine 660 vol 0.5", 2, rate, 13.0);
  AddClipTrack(doc, 2, source);
  const int64_t total = doc->GetTotalLength();
  // 588 samples are one CD sector (44100 / 75). The cuts lie at 5 s and 9 s of 13 s, so each track
  // has at least the 4 seconds the job asks for.
  const std::vector<int64_t> bounds = {0, 588 * 375, 588 * 675, total};
  // What each burn was handed: the raw audio of its files.
  std::vector<std::string> rendered;
  fake_.onPrepare = [&](const char* path) {
    EXPECT_EQ(Output("soxi -r '" + std::string(path) + "'") + "/" + Output("soxi -c '" + std::string(path) + "'"),
              "44100/2");
    // Converted to raw samples so that the comparison does not depend on the WAV header. The file
    // is overwritten for each track and read at once.
    const std::string raw = folder_ + "/rendered.raw";
    EXPECT_EQ(std::system(("sox '" + std::string(path) + "' -t raw '" + raw + "'").c_str()), 0);
    rendered.push_back(ReadFile(raw));
  };
  // Each call uses a new job, and pumps until that job has ended because the timer handler refers
  // to it.
  const auto burn = [&](const std::vector<int64_t>& cuts) {
    CdBurnJob job(*site_);
    Attach(job);
    EXPECT_TRUE(job.BurnDocument(Target(), WindowTracks(cuts), doc));
    EXPECT_TRUE(PumpUntil([&] { return !job.Running(); }));
  };
  // A short selection is set before the burns: the render must cover the whole document in spite
  // of it, and the checks at the end require the same selection to be there afterwards.
  doc->GetEditTool()->SetSelection(1000, 2000, 1);
  burn({0, total});
  ASSERT_EQ(rendered.size(), 1u);
  const std::string whole = rendered[0];
  // A document already in CD format goes to the disc as it is, sample for sample.
  EXPECT_TRUE(whole == std::string(source.begin(), source.end()));
  rendered.clear();
  burn(bounds);
  EXPECT_EQ(Texts(), (std::vector<std::string>{"Finished writing to media.", "Finished writing to media."}));
  ASSERT_EQ(fake_.prepared.size(), 2u);
  EXPECT_EQ(fake_.prepared[1].preGaps, (std::vector<int32_t>{150, 0, 0}));
  // The three files are the whole mix cut at the boundaries.
  ASSERT_EQ(rendered.size(), 3u);
  std::string joined;
  for (size_t i = 0; i < 3; ++i) {
    // Four bytes for each sample position: two channels of 16 bits.
    EXPECT_EQ(static_cast<int64_t>(rendered[i].size()), (bounds[i + 1] - bounds[i]) * 4) << i;
    joined += rendered[i];
  }
  EXPECT_TRUE(joined == whole);
  // Equal sizes and an equal sum would also hold for silence, so the middle track must contain
  // sound.
  EXPECT_NE(rendered[1].find_first_not_of('\0'), std::string::npos);
  int64_t start = 0, end = 0;
  doc->GetEditTool()->GetSelection(&start, &end);
  EXPECT_EQ(start, 1000);
  EXPECT_EQ(end, 2000);
  EXPECT_TRUE(TempEntries().empty());
}

// Documents that differ from CD format in rate, sample size, channels or several of these must all
// arrive as 44100 Hz, 16 bits, stereo. The shapes are collected anew in each pass, since fake_ is
// not reset here and goes on adding to `prepared`.
TEST_F(CdJobsTest, WindowModeConvertsDocumentsOfOtherFormats) {
  struct Case {
    DWORD rate;
    WORD bits, channels;
  };
  for (const Case& c : {Case{48000, 32, 1}, Case{48000, 16, 2}, Case{44100, 24, 2}, Case{44100, 16, 1}}) {
    SCOPED_TRACE(std::to_string(c.rate) + "/" + std::to_string(c.bits) + "/" + std::to_string(c.channels));
    site_->boxes.clear();
    CQnMultiTrackDoc* doc = MakeDocument(c.rate, c.bits);
    ASSERT_NE(doc, nullptr);
    AddClipTrack(doc, c.channels, Sox("sine 300", c.channels, c.rate, 12.0, c.bits));
    // The dialog's positions are 44100 Hz samples whatever the document's rate.
    const int64_t total = doc->GetTotalLength() * 44100 / c.rate;
    // Makes sure that the second track is well above zero before it is used: 12 s at 48000 Hz are
    // 576000 samples, or 529200 at 44100 Hz, of which the first track takes 176400.
    ASSERT_GT(total, 588 * 300 + 44100);
    const auto tracks = WindowTracks({0, 588 * 300, total});
    std::vector<std::string> shapes;
    fake_.onPrepare = [&](const char* path) {
      const std::string p = path;
      shapes.push_back(Output("soxi -r '" + p + "'") + "/" + Output("soxi -b '" + p + "'") + "/" +
                       Output("soxi -c '" + p + "'") + "/" + Output("soxi -s '" + p + "'"));
    };
    CdBurnJob job(*site_);
    Attach(job);
    ASSERT_TRUE(job.BurnDocument(Target(), tracks, doc))
        << (site_->boxes.empty() ? "" : site_->boxes[0].text) << (site_->errors.empty() ? 0 : site_->errors[0]);
    ASSERT_TRUE(PumpUntil([&] { return !job.Running(); }));
    EXPECT_EQ(Texts(), std::vector<std::string>{"Finished writing to media."});
    ASSERT_EQ(shapes.size(), 2u);
    // The first track ends at a boundary and must have exactly its length. The last one gets what
    // remains of the converted audio, so its length is compared apart, within 64 samples.
    EXPECT_EQ(shapes[0], "44100/16/2/" + std::to_string(588 * 300));
    const std::string second = shapes[1].substr(0, shapes[1].rfind('/'));
    EXPECT_EQ(second, "44100/16/2");
    EXPECT_NEAR(std::stod(shapes[1].substr(shapes[1].rfind('/') + 1)), total - 588 * 300, 64);
    EXPECT_TRUE(TempEntries().empty());
  }
}

// Four window mode burns that must not reach the module: an empty track, a track past the end of
// the document, a render that cannot write its files, and a graph whose filters are not found.
TEST_F(CdJobsTest, AWindowRenderThatFailsOrFallsShortBurnsNothing) {
  CQnMultiTrackDoc* doc = MakeDocument(44100, 16);
  ASSERT_NE(doc, nullptr);
  AddClipTrack(doc, 2, Sox("sine 440", 2, 44100, 10.0));
  const int64_t total = doc->GetTotalLength();
  // A cue point at 0 leaves an empty first track: refused before anything is rendered.
  {
    const auto tracks = WindowTracks({0, 0, total});
    CdBurnJob job(*site_);
    Attach(job);
    EXPECT_FALSE(job.BurnDocument(Target(), tracks, doc));
    EXPECT_EQ(Texts(), std::vector<std::string>{"Tracks shorter than 4 seconds cannot be written to audio CDs.\nPlease "
                                                "increase the length of the track and try again."});
    EXPECT_TRUE(fake_.prepared.empty());
    EXPECT_EQ(fake_.locks, 0);
    EXPECT_TRUE(TempEntries().empty());
    EXPECT_FALSE(site_->busy);
  }
  site_->boxes.clear();
  // A track beyond the document's end gets no file of its own.
  {
    // With 10 s of audio the cuts give tracks of about 5.3, 6 and 5.3 seconds, so the length check
    // lets them pass. The third starts after the end of the document; that it has no file is
    // noticed only after the render.
    const auto tracks = WindowTracks({0, 588 * 400, total + 588 * 100, total + 588 * 500});
    CdBurnJob job(*site_);
    Attach(job);
    EXPECT_FALSE(job.BurnDocument(Target(), tracks, doc));
    EXPECT_EQ(job.LastEnd(), CdBurnJob::kAborted);
    EXPECT_EQ(Texts(), std::vector<std::string>{"Aborted write to media."});
    EXPECT_TRUE(fake_.prepared.empty());
    EXPECT_TRUE(TempEntries().empty());
    EXPECT_FALSE(site_->busy);
  }
  site_->boxes.clear();
  // A temporary folder that takes no more than 64 kB: the render fails, is reported, and nothing is left.
  {
    struct rlimit old {};
    getrlimit(RLIMIT_FSIZE, &old);
    struct rlimit small = old;
    // The first track alone needs 588 * 400 * 4 = 940800 bytes, far above this limit. The clip's
    // audio was made before the limit was set.
    small.rlim_cur = 64 * 1024;
    auto previous = std::signal(SIGXFSZ, SIG_IGN);
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    CdBurnJob job(*site_);
    Attach(job);
    // The result is kept and checked only after the limit and the signal handler are back, so that
    // a failing check cannot leave them changed.
    const bool started = job.BurnDocument(Target(), WindowTracks({0, 588 * 400, total}), doc);
    setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, previous);
    EXPECT_FALSE(started);
    // A failed render is reported as an error code, without the message box that file mode shows
    // for a failed conversion.
    EXPECT_TRUE(site_->boxes.empty());
    EXPECT_EQ(site_->errors.size(), 1u);
    EXPECT_TRUE(fake_.prepared.empty());
    EXPECT_TRUE(TempEntries().empty());
    EXPECT_FALSE(site_->busy);
  }
  site_->errors.clear();
  // The graph's filters missing from the program folder: one report, and nothing left.
  SetProgramDllFolder(folder_);
  {
    CdBurnJob job(*site_);
    Attach(job);
    EXPECT_FALSE(job.BurnDocument(Target(), WindowTracks({0, 588 * 400, total}), doc));
    EXPECT_TRUE(site_->boxes.empty());
    EXPECT_EQ(site_->errors.size(), 1u);
    EXPECT_TRUE(fake_.prepared.empty());
    EXPECT_EQ(fake_.locks, 0);
    EXPECT_TRUE(TempEntries().empty());
    EXPECT_FALSE(site_->busy);
  }
  // The folder is a setting of the whole process; tests that run later need the real one.
  SetProgramDllFolder(vs::testing::ProgramDir());
}

// Cancel pressed while window mode prepares its files, in the render of a CD-format document and in
// the conversion of a document of another format: the render stops, nothing is shown or burnt, no
// file or folder is left, and the next Burn CD renders and burns the whole document.
TEST_F(CdJobsTest, CancelWhileTheWindowRenders) {
  struct Case {
    const char* name;
    DWORD rate;
    WORD bits;
    UINT label;  // the progress text at which the user presses Cancel
  };
  // A document in CD format shows the processing text while it is rendered; one at 48000 Hz is
  // converted first and shows the resampling text, so each label picks one of the two stages.
  for (const Case& c :
       {Case{"render", 44100, 16, kStringProcessingText}, Case{"conversion", 48000, 16, kStringResampling}}) {
    SCOPED_TRACE(c.name);
    fake_ = FakeBurnModule();
    site_->boxes.clear();
    site_->errors.clear();
    progress_->notices.clear();
    CQnMultiTrackDoc* doc = MakeDocument(c.rate, c.bits);
    ASSERT_NE(doc, nullptr);
    // The gate lets the first read pass and holds the later ones, so the render cannot finish
    // before Cancel is pressed, however fast the machine is.
    const std::shared_ptr<ReadGate> gate = AddGatedClipTrack(doc, 12.0);
    ASSERT_TRUE(gate);
    const int64_t total = doc->GetTotalLength() * 44100 / c.rate;
    const auto tracks = WindowTracks({0, 588 * 300, total});
    const std::string label = WorkerText(c.label);
    // Counted after the document was made, so that its own data files belong to the baseline and
    // only what the job adds is measured.
    const size_t dataFiles = TempFileCount();
    CdBurnJob job(*site_);
    Attach(job);
    // Noted down while the render runs, so that the folder can still be checked by name after the
    // job has given it up.
    std::string folder;
    size_t begun = 0;
    // Cancels only when the wanted label is showing and the render has read audio, so that there
    // is unfinished work to clean up.
    progress_->cancelWhen = [&] {
      if (progress_->notices.back().text != label || gate->Reads() == 0) return false;
      // What the render has begun to write when Cancel is pressed: the first track's file in the
      // job's folder, or the converted copy's data.
      folder = job.Folder();
      std::error_code error;
      // If the folder cannot be opened, the iterator equals the end at once and nothing is
      // counted.
      for (std::filesystem::directory_iterator it(folder, error), end; !error && it != end; ++it) ++begun;
      begun += TempFileCount() - dataFiles;
      // Opened before Cancel is reported: a render still held at the gate could not react to the
      // cancel until the gate's own time limit had passed.
      gate->Open();
      return true;
    };
    EXPECT_FALSE(job.BurnDocument(Target(), tracks, doc));
    // Cleared at once because the burn below must run to its end, and because the predicate refers
    // to locals of this pass.
    progress_->cancelWhen = nullptr;
    EXPECT_FALSE(job.Running());
    // A name was stored only if the predicate got as far as cancelling, so this also proves that
    // Cancel was really pressed.
    ASSERT_FALSE(folder.empty());
    EXPECT_GT(begun, 0u);
    // Cancelled: no message, nothing locked or burnt, the processing window closed as failed.
    EXPECT_TRUE(site_->boxes.empty());
    EXPECT_TRUE(site_->errors.empty());
    EXPECT_TRUE(fake_.prepared.empty());
    EXPECT_EQ(fake_.locks, 0);
    ASSERT_FALSE(progress_->notices.empty());
    EXPECT_EQ(progress_->notices.back().code, kNoticeFailed);
    EXPECT_FALSE(site_->busy);
    EXPECT_TRUE(TempEntries().empty());
    EXPECT_FALSE(std::filesystem::exists(folder));
    // The converted copy's data lies outside the job's folder, so it is checked through the count
    // and not through TempEntries().
    EXPECT_EQ(TempFileCount(), dataFiles);
    // The dialog goes on: the next Burn CD renders the whole document and burns it.
    std::vector<std::string> sizes;
    fake_.onPrepare = [&](const char* path) { sizes.push_back(Output("soxi -s '" + std::string(path) + "'")); };
    // The same job object is used again, which shows that a cancelled render leaves no state that
    // blocks the next one. The gate stays open, so this render is not held.
    ASSERT_TRUE(job.BurnDocument(Target(), tracks, doc));
    ASSERT_TRUE(PumpUntil([&] { return !job.Running(); }));
    EXPECT_EQ(Texts(), std::vector<std::string>{"Finished writing to media."});
    ASSERT_EQ(sizes.size(), 2u);
    EXPECT_EQ(sizes[0], std::to_string(588 * 300));
    EXPECT_TRUE(TempEntries().empty());
  }
}

// The erase job takes its clock as a function, so the test moves the time itself and minutes of
// erasing pass in a few polls. First come the ways an erase can start and end, then the
// percentages, then Cancel.
TEST_F(CdJobsTest, EraseEstimatesProgressAndEnds) {
  // In milliseconds. It starts above zero so that a job which used the clock's value instead of
  // the time since its start would show wrong percentages.
  uint32_t now = 5000;
  struct Case {
    const char* name;
    int mode;  // the question's answer
    int32_t medium, cdSpeed, dvdSpeed;
    std::function<void(FakeBurnModule&, TestSite&)> setup;
    bool started;
    // Stays 0 when the job stops before it has worked out an estimate, as with an empty or held
    // drive.
    int32_t seconds;
    std::vector<std::string> messages;  // after the confirmation
    // What the module is asked for: answer 0 leads to mode 1 and answer 1 to mode 2. A 0 in this
    // column means that PrepareErase was not called.
    int32_t eraseMode;
  };
  const std::string quick =
      "Warning: All data will be lost.\nTo perform a quick erasure of the media, click [OK].  To abort the procedure, "
      "click [Cancel].";
  const std::vector<Case> cases = {
      {"quick CD-RW at 1x", 0, kMediumCdRw, 1, 0, [](FakeBurnModule&, TestSite&) {}, true, 360,
       {"Media erased successfully."}, 1},
      {"complete CD-RW at 4x", 1, kMediumCdRw, 4, 0, [](FakeBurnModule&, TestSite&) {}, true, 1500,
       {"Media erased successfully."}, 2},
      {"quick DVD+RW, no speed", 0, kMediumDvdPlusRw, 1, 0, [](FakeBurnModule&, TestSite&) {}, true, 27,
       {"Media erased successfully."}, 1},
      {"stopped", 0, kMediumCdRw, 1, 0,
       [](FakeBurnModule& f, TestSite&) { f.statuses = {{10, 0, 0}, {cd_burn::kStopped, 0, 0}}; }, true, 360,
       {"Erase aborted."}, 1},
      {"failed", 0, kMediumCdRw, 1, 0,
       [](FakeBurnModule& f, TestSite&) { f.statuses = {{10, 0, 0}, {kCdNoDisc, 0, 0}}; }, true, 360,
       {"An error occurred while writing the disc.\n\nIt is possible that the disc was not compatible.\nPlease try "
        "using a disc made by a different manufacturer."},
       1},
      {"question cancelled", -1, kMediumCdRw, 1, 0, [](FakeBurnModule&, TestSite&) {}, false, 0, {}, 0},
      {"confirmation cancelled", 0, kMediumCdRw, 1, 0, [](FakeBurnModule&, TestSite& s) { s.answers = {IDCANCEL}; },
       false, 360, {}, 0},
      {"not erasable", 0, kMediumCdRw, 1, 0, [](FakeBurnModule& f, TestSite&) { f.eraseResult = cd_burn::kNotErasable; },
       false, 360,
       {"An error occurred while writing the disc.\n\nIt is possible that the disc was not compatible.\nPlease try "
        "using a disc made by a different manufacturer."},
       1},
      {"no disc", 0, kMediumCdRw, 1, 0, [](FakeBurnModule& f, TestSite&) { f.discResult = kCdNoDisc; }, false, 0,
       {"The drive is empty.  Please insert a writeable media."}, 0},
      {"drive held", 0, kMediumCdRw, 1, 0, [](FakeBurnModule& f, TestSite&) { f.lockAnswer = false; }, false, 0,
       {"The CD-R/RW drive is being used by Other Recorder."}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fake_ = FakeBurnModule();
    fake_.medium = c.medium;
    fake_.cdSpeed = c.cdSpeed;
    fake_.dvdSpeed = c.dvdSpeed;
    // Running for three polls, then done; the clock moves 40 % of a quick CD erase a poll.
    fake_.statuses = {{10, 0, 0}, {10, 0, 0}, {10, 0, 0}, {0, 0, 0}};
    fake_.onStatus = [&](int32_t) { now += 144000; };
    site_->boxes.clear();
    site_->answers.clear();
    site_->processing.clear();
    progress_->notices.clear();
    site_->eraseMode = c.mode;
    // Runs after the defaults above, because some cases replace the status script or put an answer
    // into the list just cleared.
    c.setup(fake_, *site_);
    CdEraseJob job(*site_, [&] { return now; });
    Attach(job);
    EXPECT_EQ(job.Start(Target()), c.started);
    if (c.started) ASSERT_TRUE(PumpUntil([&] { return !job.Running(); }));
    EXPECT_EQ(job.EstimatedSeconds(), c.seconds);
    std::vector<std::string> texts = Texts();
    // Drops the confirmation so that c.messages need not repeat it. The prefix is tested because a
    // refusal, such as an empty drive, shows its message without asking first.
    if (c.seconds > 0 && !texts.empty() && texts[0].rfind("Warning:", 0) == 0) {
      // Only the quick erase's wording is compared in full; the complete erase's question is
      // recognized by its first word.
      if (c.mode == 0) EXPECT_EQ(texts[0], quick);
      texts.erase(texts.begin());
    }
    EXPECT_EQ(texts, c.messages);
    EXPECT_EQ(fake_.eraseModes.empty() ? 0 : fake_.eraseModes[0], c.eraseMode);
    // The fake counts a refused lock as well, so the held drive is the one case with a lock
    // attempt and no unlock. The name is compared as a std::string, since comparing two char
    // pointers would compare addresses.
    EXPECT_EQ(fake_.unlocks, fake_.locks > 0 && c.name != std::string("drive held") ? 1 : 0);
    EXPECT_FALSE(site_->busy);
  }
  // The percent follows the clock and stays at 100 once the estimate has passed.
  fake_ = FakeBurnModule();
  fake_.medium = kMediumCdRw;
  fake_.statuses = {{10, 0, 0}, {10, 0, 0}, {10, 0, 0}, {10, 0, 0}, {0, 0, 0}};
  fake_.onStatus = [&](int32_t) { now += 144000; };
  progress_->notices.clear();
  site_->boxes.clear();
  site_->eraseMode = 0;
  {
    CdEraseJob job(*site_, [&] { return now; });
    Attach(job);
    ASSERT_TRUE(job.Start(Target()));
    ASSERT_TRUE(PumpUntil([&] { return !job.Running(); }));
  }
  std::vector<int32_t> percents;
  for (const auto& n : progress_->notices) {
    EXPECT_EQ(n.text, "Erasing.");
    percents.push_back(n.percent);
  }
  // Each poll adds 144 s to an estimate of 360 s: 40 %, 80 %, then 120 % and 160 %, both shown as
  // 100. The last poll reports the end and adds no notice.
  EXPECT_EQ(percents, (std::vector<int32_t>{40, 80, 100, 100}));
  // Cancel during the erase: "Cancelling" without a Cancel button, then aborted.
  fake_ = FakeBurnModule();
  fake_.medium = kMediumCdRw;
  // A single entry repeats, so the erase would go on for good; only the script that onCancel puts
  // in its place brings it to an end.
  fake_.statuses = {{10, 0, 0}};
  fake_.onCancel = [this] { fake_.statuses = {{10, 0, 0}, {10, 0, 0}, {cd_burn::kStopped, 0, 0}}; };
  progress_->notices.clear();
  // Cancels as soon as the progress window asks. The module must still be told only once, although
  // polls follow until it reports the stop.
  progress_->cancelWhen = [] { return true; };
  site_->boxes.clear();
  site_->processing.clear();
  {
    CdEraseJob job(*site_, [&] { return now; });
    Attach(job);
    ASSERT_TRUE(job.Start(Target()));
    ASSERT_TRUE(PumpUntil([&] { return !job.Running(); }));
  }
  progress_->cancelWhen = nullptr;
  EXPECT_EQ(fake_.cancels, 1);
  EXPECT_TRUE(Noticed("Cancelling", false));
  // Only the last box is compared, because the confirmation was shown before it.
  EXPECT_EQ(Texts().back(), "Erase aborted.");
  EXPECT_EQ(site_->processing, (std::vector<int>{1, 6}));
}

}  // namespace
}  // namespace cdjobs_test
