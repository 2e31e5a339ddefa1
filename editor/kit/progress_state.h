// What the progress dialog does with open, update and close requests, apart from its window: opens
// nest, an open delay shows it late (or never, when the job ends first), a close delay hides it late,
// and the main window is disabled exactly while the count is above 0.
#pragma once

#include <string>

#include "editor/kit/progress_request.h"

// The window side the state drives; the dialog is one, tests give a fake.
class ProgressSurface {
 public:
  virtual ~ProgressSurface() = default;
  virtual void SetLabel(const char* text) = 0;
  // 0 to 100.
  virtual void SetBarPos(int position) = 0;
  virtual std::string Title() const = 0;
  virtual void SetTitle(const char* text) = 0;
  virtual bool CancelShown() const = 0;
  virtual void ShowCancel(bool show, bool activate) = 0;
  virtual void CenterOnParent() = 0;
  virtual bool ParentIsMain() const = 0;
  virtual bool ParentIsActive() const = 0;
  virtual void EnableMain(bool enable) = 0;
  virtual void Show(bool activate) = 0;
  virtual void Hide() = 0;
  virtual bool IsShown() const = 0;
  virtual void Repaint() = 0;
  virtual void StartTimer(UINT milliseconds) = 0;
  virtual void StopTimer() = 0;
  // Runs the waiting messages of the thread (the update's message loop).
  virtual void RunWaitingMessages() = 0;
};

class ProgressState {
 public:
  explicit ProgressState(ProgressSurface& surface) : surface_(surface) {}

  void Start();
  LRESULT OnOpen(const ProgressRequest* request, DWORD openDelay);
  // 0 when cancelled, else 1.
  LRESULT OnUpdate(const ProgressRequest* request);
  LRESULT OnClose(DWORD closeDelay);
  void OnTimer();
  void OnCancel() { cancelled_ = true; }
  void ClearCancelled() { cancelled_ = false; }
  // Message 1034.
  LRESULT OnRecord(WPARAM action, ProgressRecord* record);
  void ResetWait() {
    cancelled_ = false;
    done_ = false;
  }

  int OpenCount() const { return openCount_; }
  bool Cancelled() const { return cancelled_; }
  bool Done() const { return done_; }
  int DoneCode() const { return doneCode_; }
  int DoneValue() const { return doneValue_; }
  bool TimerRunning() const { return timerRunning_; }
  bool HidePending() const { return hidePending_; }
  bool Finished() const { return openCount_ == 0 && done_; }
  const std::string& Label() const { return label_; }

 private:
  void TakeRequest(const ProgressRequest* request);
  void ApplyCancelFlag(DWORD flags, bool activate);
  void KillTimer();

  ProgressSurface& surface_;
  std::string label_;
  bool cancelled_ = false;
  bool ownerWasActive_ = false;
  int openCount_ = 0;
  bool timerRunning_ = false;
  bool hidePending_ = false;
  bool done_ = false;
  int doneCode_ = 0;
  int doneValue_ = 0;
};
