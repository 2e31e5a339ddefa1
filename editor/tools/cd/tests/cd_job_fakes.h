// What the burn and erase jobs' tests and benchmarks share: a job site on a message-only window that
// hands the job its timer and conversion notices and records every message box, and a burn module
// object that plays the statuses it is given.
#pragma once

#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <deque>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "common/format/temp_files.h"
#include "editor/tools/cd/cd_burn_job.h"
#include "editor/tools/cd/cd_erase_job.h"
#include "editor/tools/cd/cd_job_site.h"
#include "kernel/time.h"
#include "user/messages.h"
#include "user/windows.h"

namespace cdjobs_test {

// A burn module object that answers from its fields; GetStatus walks `statuses` (the last repeats).
class FakeBurnModule final : public CdBurnModule {
 public:
  // One step of the script: what GetStatus returns and the position and total it reports with it.
  // The jobs' tests use 10 for work still going on and 0 for its end.
  struct Status {
    int32_t status, done, total;
  };
  void Destroy() override {}
  // With no script the answer is 0, the position and total are left untouched and onStatus is not
  // called. Otherwise each call uses up one entry until a single one is left, which then answers
  // each later poll.
  int32_t GetStatus(int32_t* done, int32_t* total) override {
    ++statusCalls;
    if (statuses.empty()) return 0;
    // A copy, because pop_front below destroys the entry that a reference would point to.
    const Status s = statuses.front();
    if (statuses.size() > 1) statuses.pop_front();
    if (done) *done = s.done;
    if (total) *total = s.total;
    if (onStatus) onStatus(s.status);
    return s.status;
  }
  int32_t EnumerateDrives(void**, int32_t* count) override {
    if (count) *count = 0;
    return 0;
  }
  // Records the call's arguments and answers with the next scripted result. Paths are copied into
  // strings and each file is looked for right now, since the job removes its files later.
  int32_t PrepareAudioCd(DriveId id, const char*, const char*, const char*, const BurnTrackEntry* tracks,
                         int32_t count, bool withCdText, bool closeSession, bool testWrite,
                         bool ejectWhenDone) override {
    Prepared p{id, withCdText, closeSession, testWrite, ejectWhenDone, {}, {}, {}};
    for (int32_t i = 0; i < count; ++i) {
      p.paths.push_back(tracks[i].path);
      p.preGaps.push_back(tracks[i].preGap);
      struct stat info {};
      p.existed.push_back(::stat(tracks[i].path, &info) == 0 && S_ISREG(info.st_mode));
      // The hook runs while the file can still be read and before this call is added to
      // `prepared`.
      if (onPrepare) onPrepare(tracks[i].path);
    }
    prepared.push_back(std::move(p));
    // Unlike `statuses`, the last result does not repeat: {0, x} lets the first call pass, fails
    // the second with x, and calls after that get 0 again.
    const int32_t result = prepareResults.empty() ? 0 : prepareResults.front();
    if (!prepareResults.empty()) prepareResults.pop_front();
    return result;
  }
  int32_t PrepareAudioCdNoText(DriveId, const SimpleTrackEntry*, int32_t, bool, bool, bool, int32_t) override {
    return E_NOTIMPL;
  }
  int32_t PrepareDataDisc(DriveId, const DataDiscEntry*, int32_t, const char*, int32_t, int32_t, bool, bool,
                          bool) override {
    return E_NOTIMPL;
  }
  // Cancelling does not change the status script by itself; a test that wants the work to stop
  // swaps `statuses` in onCancel.
  int32_t Cancel() override {
    ++cancels;
    if (onCancel) onCancel();
    return 0;
  }
  void SetWriteSpeed(int32_t speed) override { writeSpeed = speed; }
  int32_t GetDiscInfo(DriveId, int32_t* state, int32_t* content, int32_t* erasable, int32_t* tracks, int32_t* used,
                      int32_t* free) override {
    *state = 772;
    *content = discContent;
    *erasable = 1;
    *tracks = 0;
    *used = 0;
    *free = freeFrames;
    return discResult;
  }
  int32_t GetMediumInfo(DriveId, int32_t* medium, int32_t* kitFlag) override {
    *medium = this->medium;
    *kitFlag = 0;
    return mediumResult;
  }
  int32_t GetSpeedLists(DriveId, int32_t*, int32_t*, int32_t*) override { return 0; }
  int32_t GetVersion() override { return 100; }
  // The mode is recorded even when eraseResult refuses the erase.
  int32_t PrepareErase(DriveId, int32_t mode) override {
    eraseModes.push_back(mode);
    return eraseResult;
  }
  int32_t GetMaxCdWriteSpeed(DriveId) override { return cdSpeed; }
  int32_t GetMaxDvdWriteSpeed(DriveId) override { return dvdSpeed; }
  int32_t Eject(DriveId, bool) override { return 0; }
  // `locks` counts attempts, including those refused through lockAnswer, so it does not prove that
  // the drive was held. Unlocking succeeds whatever came before.
  bool LockDrive(DriveId, bool lock) override {
    if (!lock) {
      ++unlocks;
      return true;
    }
    ++locks;
    return lockAnswer;
  }
  bool Reserved17() override { return false; }
  bool GetDriveOwner(DriveId, char* name, uint32_t size) override {
    ownerBufferSize = size;
    std::snprintf(name, size, "%s", owner.c_str());
    return true;
  }
  bool Reserved19() override { return false; }
  // The text is kept in the map so that the returned pointer outlives the call. The code is
  // printed unsigned: 0x83F2000D gives "Module text 2213675021".
  const char* GetErrorText(int32_t code) override {
    texts[code] = "Module text " + std::to_string(static_cast<uint32_t>(code));
    return texts[code].c_str();
  }
  int32_t GetKitVersion(char*, uint32_t) override { return 0; }

  // PrepareAudioCd fills this by position, so the order of the fields must match its initializer.
  struct Prepared {
    DriveId drive;
    bool withCdText, closeSession, testWrite, eject;
    std::vector<std::string> paths;
    std::vector<int32_t> preGaps;
    std::vector<bool> existed;
  };
  std::deque<Status> statuses;
  std::deque<int32_t> prepareResults;
  std::vector<Prepared> prepared;
  std::vector<int32_t> eraseModes;
  std::function<void(const char*)> onPrepare;
  std::function<void(int32_t)> onStatus;
  std::function<void()> onCancel;
  // The defaults describe a disc that passes the burn job's checks. 360000 free frames at 75 a
  // second are 80 minutes.
  int32_t discResult = 0, discContent = 177, freeFrames = 360000, medium = 514, mediumResult = 0;
  int32_t eraseResult = 0, cdSpeed = 1, dvdSpeed = 0, writeSpeed = -1;
  bool lockAnswer = true;
  std::string owner = "Other Recorder";
  uint32_t ownerBufferSize = 0;
  int statusCalls = 0, cancels = 0, locks = 0, unlocks = 0;
  std::map<int32_t, std::string> texts;
};

// The window a job runs in: it passes the timer and the conversion notices to the job, and keeps
// what the job shows.
class TestSite final : public CdJobSite {
 public:
  // The window is found by its class name, so a second site can use the class the first one
  // registered. Messages sent during creation reach Proc before the user data is set, which is why
  // Proc tests for a null self.
  explicit TestSite(HWND progress) : progress_(progress) {
    WNDCLASS wc{};
    wc.lpfnWndProc = &Proc;
    wc.lpszClassName = "VsCdJobSite";
    RegisterClass(&wc);
    hwnd_ = CreateWindowEx(0, wc.lpszClassName, "", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, nullptr, nullptr);
    SetWindowLongPtr(hwnd_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
  }
  // The members are still alive while the window is destroyed, so Proc may use them for the last
  // messages.
  ~TestSite() { DestroyWindow(hwnd_); }

  HWND JobWindow() override { return hwnd_; }
  HWND ProgressWindow() override { return progress_; }
  void ShowProcessing(WPARAM code) override { processing.push_back(static_cast<int>(code)); }
  // Answers are used up in order; with none left each box is answered with OK.
  int JobMessage(const std::string& text, UINT type) override {
    boxes.push_back({text, type});
    if (answers.empty()) return IDOK;
    const int answer = answers.front();
    answers.pop_front();
    return answer;
  }
  void SetJobBusy(bool on) override {
    busy = on;
    ++busyChanges;
  }
  void ReportError(HRESULT code, UINT type) override { errors.push_back(code); }
  int AskEraseMode() override { return eraseMode; }

  std::function<void(UINT_PTR)> timer;
  std::function<void(WPARAM, LPARAM)> convert;
  // Any other message; true when it took it.
  std::function<bool(UINT, WPARAM, LPARAM)> other;

  struct Box {
    std::string text;
    UINT type;
  };
  std::vector<Box> boxes;
  std::deque<int> answers;
  std::vector<int> processing;
  std::vector<HRESULT> errors;
  bool busy = false;
  int busyChanges = 0;
  int eraseMode = 0;

 private:
  // A timer or conversion notice whose handler is not set goes on to `other`, and then to the
  // default procedure.
  static LRESULT CALLBACK Proc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    auto* self = reinterpret_cast<TestSite*>(GetWindowLongPtr(hwnd, GWLP_USERDATA));
    if (!self) return DefWindowProc(hwnd, message, wParam, lParam);
    if (message == WM_TIMER && self->timer) {
      self->timer(wParam);
      return 0;
    }
    if (message == CdConvertNotifyMessage() && self->convert) {
      self->convert(wParam, lParam);
      return 0;
    }
    if (self->other && self->other(message, wParam, lParam)) return 0;
    return DefWindowProc(hwnd, message, wParam, lParam);
  }

  HWND hwnd_ = nullptr;
  HWND progress_ = nullptr;
};

// Entries of the program's temporary folder made by the jobs, by name, once their removals ended.
inline std::vector<std::string> TempEntries() {
  // Removals run on a thread of their own; without this wait a folder about to go could still be
  // listed.
  CdTempFolder::WaitForRemovals();
  PathPair pair;
  const std::string folder = GetProgramTempFolder(pair);
  std::vector<std::string> names;
  std::error_code error;
  // With the error_code form a folder that cannot be opened gives an empty list instead of an
  // exception.
  for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
    const std::string name = entry.path().filename().string();
    if (name.rfind("VnW", 0) == 0) names.push_back(name);
  }
  // Directory order is unspecified, so the names are sorted to be comparable with a fixed list.
  std::sort(names.begin(), names.end());
  return names;
}

// Pumps this thread's messages until `done` or the time runs out.
inline bool PumpUntil(const std::function<bool()>& done, int seconds = 60) {
  // The deadline is looked at between rounds only, so a handler that takes long can overrun it.
  // `done` is tested first: a condition that already holds returns true without handling a
  // message.
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  while (!done()) {
    if (std::chrono::steady_clock::now() > until) return false;
    MSG message;
    while (PeekMessage(&message, nullptr, 0, 0, PM_REMOVE)) {
      TranslateMessage(&message);
      DispatchMessage(&message);
    }
    Sleep(2);
  }
  return true;
}

}  // namespace cdjobs_test
