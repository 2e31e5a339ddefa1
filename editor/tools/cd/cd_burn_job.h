// The Burn CD job: from the Burn CD button on, the checks of the track list and the disc, the
// tracks made into CD-format WAV files in a private folder (window mode renders the document, file
// mode converts the files one after the other), an optional test write and then the real write,
// followed on the window's 100 ms timer with progress and Cancel in the processing window. Every
// end removes the files the job made.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "editor/tools/cd/cd_burn_track.h"
#include "editor/tools/cd/cd_file_convert.h"
#include "editor/tools/cd/cd_job_site.h"
#include "editor/tools/cd/cd_temp_folder.h"

class CQnMultiTrackDoc;

class CdBurnJob {
 public:
  enum Phase { kIdle = 0, kConverting = 1, kWriting = 2 };
  enum WriteState { kWriteEnded = 0, kTestRunning = 1, kTestFinishing = 2, kWriteRunning = 3, kWriteFinishing = 4,
                    kCancelling = 5 };
  // How a job ends; kRefused after the drive was refused, whose message has been shown.
  enum EndState { kDone = 4, kError = 5, kAborted = 6, kRefused = 7 };

  explicit CdBurnJob(CdJobSite& site);
  // Ends a running job without a message: stops the conversion or the module's job and deletes
  // the job's files.
  ~CdBurnJob();
  CdBurnJob(const CdBurnJob&) = delete;
  CdBurnJob& operator=(const CdBurnJob&) = delete;

  // Window mode: the tracks' start and end are 44100 Hz samples of the document. False when the
  // job ended before its timer started (a check refused it, or the render or the start failed).
  bool BurnDocument(const CdBurnTarget& target, const std::vector<CdBurnTrack>& tracks, CQnMultiTrackDoc* document);
  // File mode: the tracks' files, their lengths in 100 ns.
  bool BurnFiles(const CdBurnTarget& target, const std::vector<CdBurnTrack>& tracks);

  // The window's timer and conversion message.
  void OnTimer(UINT_PTR id);
  void OnConvertNotify(WPARAM code, LPARAM tag);

  bool Running() const { return phase_ != kIdle; }
  int GetPhase() const { return phase_; }
  int GetWriteState() const { return writeState_; }
  int LastEnd() const { return lastEnd_; }
  const std::vector<CdBurnTrackInfo>& TrackInfo() const { return trackInfo_; }
  // The job's folder while it runs, with the trailing separator; empty otherwise.
  const std::string& Folder() const { return folder_.Path(); }

 private:
  // The checks before anything is written; `total` in 100 ns, pre-gaps included.
  bool CheckTracks(const std::vector<CdBurnTrack>& tracks, int64_t total);
  bool Prepare(const CdBurnTarget& target, const std::vector<CdBurnTrack>& tracks, int64_t total);
  HRESULT ConvertNext();
  void StopConversion(int state);
  // Reserves the drive and starts the first write; E_FAIL after the drive was refused.
  HRESULT StartBurn();
  HRESULT StartWrite(bool test);
  void StartTimer();
  void PollWrite();
  void PollConversion();
  void FinishJob(int state);
  // The module's text for a failed start, or the message of a start during another job.
  void ReportStartFailure(HRESULT result);
  LONG Progress(WPARAM code, UINT label, int32_t percent, bool cancel, const std::string& prefix = {});
  void Message(UINT id, UINT type);

  CdJobSite& site_;
  CdBurnTarget target_;
  std::vector<CdBurnTrack> tracks_;
  std::vector<CdBurnTrackInfo> trackInfo_;
  CdTempFolder folder_;
  int phase_ = kIdle;
  int writeState_ = kWriteEnded;
  bool testActive_ = false;
  bool timer_ = false;
  bool driveReserved_ = false;
  bool refused_ = false;
  int lastEnd_ = 0;
  // File mode.
  std::unique_ptr<CdFileConverter> converter_;
  size_t convertIndex_ = 0;
  LONG convertTag_ = 0;
  LONG fileLength_ = 0;
  LONG filePosition_ = 0;
  int64_t convertedTotal_ = 0;
  int64_t totalLength_ = 0;  // 100 ns
  bool converting_ = false;
  std::string convertName_;
};
