// The sweep of what killed work left in the temporary folder and beside targets, and what keeps a
// live program's files out of it.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utime.h>

#include <algorithm>
#include <ctime>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "common/format/temp_files.h"
#include "common/format/temp_leftovers.h"
#include "testing/test_support.h"

namespace fs = std::filesystem;

namespace {

std::string Temp() {
  PathPair pair;
  std::string folder = GetProgramTempFolder(pair);
  while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
  return folder;
}

// A file (or folder) made an hour before the sweep's start.
void Old(const std::string& path, const std::string& text = "data") {
  if (!fs::exists(path)) vs::testing::WriteFile(path, text);
  const time_t then = std::time(nullptr) - 3600;
  const utimbuf times{then, then};
  ASSERT_EQ(utime(path.c_str(), &times), 0) << path;
}

// Runs `work` in a child that then dies without cleaning up, as a kill leaves it.
void InAKilledChild(const std::function<void()>& work) {
  const pid_t pid = fork();
  if (pid == 0) {
    work();
    _exit(0);
  }
  int status = 0;
  waitpid(pid, &status, 0);
}

class LeftoverSweepTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const auto& item : fs::directory_iterator(Temp())) fs::remove_all(item.path());
    beside_ = vs::testing::TestPath("targets");
    fs::create_directories(beside_);
  }
  std::string beside_;
};

TEST_F(LeftoverSweepTest, RemovesWhatKilledWorkLeftAndKeepsWhatAJournalNames) {
  // An export killed before its rename: the temporary file beside its target, and its note.
  const std::string exported = beside_ + "/QN1A2B.tmp";
  vs::testing::WriteFile(exported, "half an export");
  InAKilledChild([&] { new TemporaryNote(exported); });
  // A note of a file that is no temporary file of the program names nothing that goes.
  const std::string foreign = beside_ + "/song.wav";
  vs::testing::WriteFile(foreign, "the user's");
  InAKilledChild([&] { new TemporaryNote(foreign); });
  // The engine's files of the killed editor: one a journal names, one none names.
  const std::string named = Temp() + "/QN0001.TMP", unnamed = Temp() + "/QN0002.TMP";
  Old(named);
  Old(unnamed);
  Old(Temp() + "/VNC0003.TMP", "journal ... " + named + " ...");
  // A burn's rendered tracks.
  const std::string burn = Temp() + "/VnWabc123";
  fs::create_directories(burn);
  Old(burn + "/VnW0001.wav");
  Old(burn);
  // The mark of a killed editor says nothing runs.
  InAKilledChild([] { new ProcessMark(); });

  ProcessMark own;
  ASSERT_TRUE(own.Held());
  const LeftoverSweep swept = SweepTemporaryLeftovers(std::time(nullptr), own);
  EXPECT_FALSE(swept.othersRunning);
  EXPECT_FALSE(fs::exists(exported));
  EXPECT_TRUE(fs::exists(foreign));
  EXPECT_TRUE(fs::exists(named));
  EXPECT_FALSE(fs::exists(unnamed));
  EXPECT_FALSE(fs::exists(burn));
  EXPECT_EQ(swept.files, 2);
  EXPECT_EQ(swept.folders, 1);
  // Only this editor's mark and the journal are left of the marks and notes.
  std::vector<std::string> left;
  for (const auto& item : fs::directory_iterator(Temp())) left.push_back(item.path().filename().string());
  std::sort(left.begin(), left.end());
  std::vector<std::string> kept = {"QN0001.TMP", "VNC0003.TMP", fs::path(own.Path()).filename().string()};
  std::sort(kept.begin(), kept.end());
  EXPECT_EQ(left, kept);
}

TEST_F(LeftoverSweepTest, NeverTakesALiveProgramsFiles) {
  // A file made since the sweeping editor started, one a running write names, links.
  const std::string fresh = Temp() + "/QN0010.TMP";
  vs::testing::WriteFile(fresh, "just made");
  const std::string writing = beside_ + "/QN0011.tmp";
  vs::testing::WriteFile(writing, "being written");
  auto note = std::make_unique<TemporaryNote>(writing);
  const std::string elsewhere = vs::testing::TestPath("elsewhere.wav");
  vs::testing::WriteFile(elsewhere, "not ours to go");
  fs::create_symlink(elsewhere, Temp() + "/QN0012.TMP");
  ProcessMark own;
  LeftoverSweep swept = SweepTemporaryLeftovers(std::time(nullptr) - 60, own);
  EXPECT_TRUE(fs::exists(fresh));
  EXPECT_TRUE(fs::exists(writing));
  EXPECT_TRUE(fs::exists(elsewhere));
  EXPECT_EQ(swept.files, 0);

  // While another editor runs, its files are left alone, even old ones no journal names.
  const std::string theirs = Temp() + "/QN0013.TMP";
  Old(theirs);
  {
    ProcessMark other;
    swept = SweepTemporaryLeftovers(std::time(nullptr), own);
    EXPECT_TRUE(swept.othersRunning);
    EXPECT_TRUE(fs::exists(theirs));
  }
  // The write that ended removes its note; the next sweep then finds nothing to do beside it.
  note.reset();
  swept = SweepTemporaryLeftovers(std::time(nullptr), own);
  EXPECT_FALSE(swept.othersRunning);
  EXPECT_TRUE(fs::exists(writing));
  EXPECT_FALSE(fs::exists(theirs));
}

}  // namespace
