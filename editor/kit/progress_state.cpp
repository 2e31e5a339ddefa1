/*
 * Turns open, update and close calls into window actions, with a count of open jobs deciding when
 * the dialog shows and hides. One timer serves both delays: when it fires, a count above 0 means
 * show and 0 means hide. Records are converted to requests and take the same route, and their
 * closing actions also store a result and let the waiting loop end.
 */
#include "editor/kit/progress_state.h"

#include <algorithm>
#include <cstring>

namespace {

int BarPosition(LONG position) { return static_cast<int>(std::clamp<LONG>(position, 0, 100)); }

}  // namespace

void ProgressState::Start() {
  label_.clear();
  cancelled_ = false;
  surface_.SetLabel("");
  surface_.SetBarPos(0);
}

void ProgressState::TakeRequest(const ProgressRequest* request) {
  // The extra zero byte ends the text even when the sender filled the whole field.
  char label[sizeof(request->label) + 1] = {};
  std::memcpy(label, request->label, sizeof(request->label));
  label_ = label;
  surface_.SetLabel(label_.c_str());
  surface_.SetBarPos(BarPosition(request->position));
}

void ProgressState::ApplyCancelFlag(DWORD flags, bool activate) {
  const bool show = (flags & 1) == 0;
  if (surface_.CancelShown() != show) surface_.ShowCancel(show, activate);
}

void ProgressState::KillTimer() {
  if (timerRunning_) surface_.StopTimer();
  timerRunning_ = false;
}

LRESULT ProgressState::OnOpen(const ProgressRequest* request, DWORD openDelay) {
  if (!request) return 0;
  cancelled_ = false;
  TakeRequest(request);
  surface_.SetTitle(request->caption[0] ? std::string(request->caption, strnlen(request->caption, sizeof(request->caption))).c_str()
                                        : kProgramCaption);
  ApplyCancelFlag(request->flags, true);
  surface_.CenterOnParent();
  if (openCount_ == 0 && surface_.ParentIsMain()) surface_.EnableMain(false);
  if (openCount_++ > 0) {
    surface_.Repaint();
    return 0;
  }
  ownerWasActive_ = surface_.ParentIsActive();
  // A timer left from the last job's close delay would fire with the count above 0 and show this
  // job before its own delay is over.
  KillTimer();
  if (openDelay > 0) {
    surface_.StartTimer(openDelay);
    timerRunning_ = true;
    hidePending_ = false;
  } else {
    surface_.Show(ownerWasActive_);
  }
  return 0;
}

LRESULT ProgressState::OnUpdate(const ProgressRequest* request) {
  if (!request) return 0;
  TakeRequest(request);
  const std::string caption(request->caption, strnlen(request->caption, sizeof(request->caption)));
  const std::string title = surface_.Title();
  if (!caption.empty() && caption != title) surface_.SetTitle(caption.c_str());
  else if (caption.empty() && title != kProgramCaption) surface_.SetTitle(kProgramCaption);
  surface_.Repaint();
  // After a cancel no messages are run here. Otherwise the loop may deliver Cancel or Escape, so
  // the flag is read again for the answer.
  if (cancelled_) return 0;
  surface_.RunWaitingMessages();
  return cancelled_ ? 0 : 1;
}

LRESULT ProgressState::OnClose(DWORD closeDelay) {
  // A close without an open leaves the count at 0.
  if (openCount_ == 0) return 0;
  // After two opens, the first close takes the count from 2 to 1 and changes nothing else; the
  // second reaches 0 and goes on.
  if (--openCount_ > 0) return 0;
  // Enabled before the dialog hides, because Windows can't hand activation to a disabled window.
  if (surface_.ParentIsMain()) surface_.EnableMain(true);
  KillTimer();
  if (closeDelay > 0 && surface_.IsShown()) {
    surface_.StartTimer(closeDelay);
    timerRunning_ = true;
    hidePending_ = true;
  } else {
    surface_.Hide();
    ownerWasActive_ = false;
  }
  return 0;
}

void ProgressState::OnTimer() {
  if (openCount_ > 0) {
    surface_.Show(ownerWasActive_);
  } else {
    surface_.Hide();
    ownerWasActive_ = false;
  }
  KillTimer();
  hidePending_ = false;
}

LRESULT ProgressState::OnRecord(WPARAM action, ProgressRecord* record) {
  if (!record) return 0;
  ProgressRequest request;
  request.Reset();
  request.position = record->position;
  char text[sizeof(record->text) + 1] = {};
  std::memcpy(text, record->text, sizeof(record->text));
  CopyTextField(request.label, sizeof(request.label), text);
  request.flags = static_cast<DWORD>(record->flags);
  ApplyCancelFlag(request.flags, false);
  switch (action) {
    case 1:
      OnOpen(&request, 0);
      break;
    case 4:
    case 5:
    case 6:
      // Finished needs done_ as well as a count of 0, so with two opens one closing action leaves
      // the wait running.
      done_ = true;
      doneCode_ = static_cast<int>(action);
      doneValue_ = record->result;
      OnClose(0);
      break;
    default:
      record->cancelled = OnUpdate(&request) == 0 ? 1 : 0;
      break;
  }
  return 0;
}
