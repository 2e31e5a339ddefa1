/*
 * Lets a long job report progress by sending its request's address to one target window and
 * waiting for the reply. Open must come first, since Update sends nothing until it has marked the
 * request open. The reply to an update brings the user's cancel back to the job.
 */
#include "editor/kit/progress_request.h"

#include <cstring>

#include "user/messages.h"
#include "user/windows.h"

namespace {

HWND& Target() {
  static HWND target = nullptr;
  return target;
}

}  // namespace

UINT MsgOpenProgress() {
  static const UINT message = RegisterWindowMessage("MsgOpenProgress");
  return message;
}

UINT MsgUpdateProgress() {
  static const UINT message = RegisterWindowMessage("MsgUpdateProgress");
  return message;
}

UINT MsgCloseProgress() {
  static const UINT message = RegisterWindowMessage("MsgCloseProgress");
  return message;
}

// Set during static initialisation, so initialisers in other source files should call the
// functions, which register on first use.
const UINT kMsgOpenProgress = MsgOpenProgress();
const UINT kMsgUpdateProgress = MsgUpdateProgress();
const UINT kMsgCloseProgress = MsgCloseProgress();

void SetProgressTarget(HWND window) { Target() = window; }
HWND GetProgressTarget() { return Target(); }

void CopyTextField(char* field, size_t size, const char* text) {
  if (!size) return;
  size_t length = text ? std::strlen(text) : 0;
  // With size 4 and "abé" (61 62 C3 A9), length drops from 4 to 3. text[3] is a continuation byte,
  // so it drops to 2, where C3 starts the character, and "ab" is kept.
  if (length > size - 1) {
    length = size - 1;
    // Back off continuation bytes so no character is cut in two.
    while (length > 0 && (static_cast<unsigned char>(text[length]) & 0xC0) == 0x80) --length;
  }
  if (length) std::memcpy(field, text, length);
  field[length] = '\0';
}

void ProgressRequest::Reset() {
  // Clearing the bytes works only while the struct holds plain data; a std::string member would be
  // destroyed by it.
  std::memset(this, 0, sizeof(*this));
  maximum = 100;
}

ProgressRequest* ProgressRequest::Open(const char* labelText, const char* captionText, DWORD openDelayMs,
                                       DWORD closeDelayMs, BOOL hideCancel) {
  Reset();
  CopyTextField(label, sizeof(label), labelText);
  CopyTextField(caption, sizeof(caption), captionText);
  flags = hideCancel ? 1 : 0;
  openDelay = openDelayMs;
  closeDelay = closeDelayMs;
  if (HWND target = Target()) {
    SendMessage(target, MsgOpenProgress(), reinterpret_cast<WPARAM>(this), static_cast<LPARAM>(openDelay));
    open = 1;
  }
  return this;
}

LONG ProgressRequest::Update() {
  HWND target = Target();
  if (!target || !open) return 0;
  // Once set, cancelled stays set until Reset, which Open also calls.
  if (SendMessage(target, MsgUpdateProgress(), reinterpret_cast<WPARAM>(this), 0) == 0) cancelled = 1;
  return cancelled;
}

LONG ProgressRequest::SetPos(LONG pos) {
  position = pos;
  return open ? Update() : 1;
}

void ProgressRequest::Close() {
  if (HWND target = Target()) {
    SendMessage(target, MsgCloseProgress(), 0, static_cast<LPARAM>(closeDelay));
    open = 0;
  }
}
