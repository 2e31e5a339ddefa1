// What the program's killed work leaves behind, and what keeps a running program's files from being
// taken for it. Every mark is a file locked while its owner lives: the kernel lets go of the lock
// when the owner dies, so a mark nobody holds belongs to work that ended without cleaning up.
//   "VNP*.TMP"  a running editor (ProcessMark), in the program's temporary folder
//   "VNT*.TMP"  a temporary file being written outside that folder (TemporaryNote), its path inside
#pragma once

#include <ctime>
#include <string>

// A mark in the program's temporary folder, locked and holding `content`, removed when it goes.
class HeldMark {
 public:
  ~HeldMark();
  HeldMark(const HeldMark&) = delete;
  HeldMark& operator=(const HeldMark&) = delete;
  bool Held() const { return fd_ >= 0; }
  const std::string& Path() const { return path_; }

 protected:
  HeldMark(const char* prefix, const std::string& content);

 private:
  int fd_ = -1;
  std::string path_;
};

// Held for the life of an editor: while it lives, no other editor takes the temporary folder's
// files for leftovers.
class ProcessMark : public HeldMark {
 public:
  ProcessMark();
};

// Names `temporary` (a "QN*.TMP" beside a save's or an export's target) in the program's temporary
// folder while the write runs, so that a start after a kill removes it.
class TemporaryNote : public HeldMark {
 public:
  explicit TemporaryNote(const std::string& temporary);
};

struct LeftoverSweep {
  int files = 0;    // files removed
  int folders = 0;  // folders removed
  bool othersRunning = false;
};

// Removes, from `folder` (the program's temporary folder when empty), what killed work left: the
// temporary files that unheld notes name; and, when no other editor runs, the engine's "QN*.TMP"
// files and the burn's "VnW*" folders that no journal left in the folder names and that are older
// than `startedAt` (what this process made itself stays). Only the user's own regular files and
// folders go, never through a link. `own` is the sweeping editor's own mark.
// Whether an editor other than the one of `own` holds its mark in `folder` (the program's temporary
// folder when empty); the marks of editors that ended go on the way.
bool OtherEditorsRunning(const ProcessMark& own, const std::string& folder = {});

LeftoverSweep SweepTemporaryLeftovers(time_t startedAt, const ProcessMark& own, const std::string& folder = {});
