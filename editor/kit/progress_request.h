// Progress requests: code doing a long job fills a ProgressRequest and sends it to the progress
// target (the main window) with three registered messages; the file helper reports with message
// 1034 and a ProgressRecord. Either way the job ends up in the application's progress dialog.
#pragma once

#include <cstddef>
#include <cstdint>

#include "kernel/types.h"

inline constexpr UINT kProgressRecordMessage = 0x0400 + 10;  // WM_USER+10, wParam the action
inline constexpr const char* kProgramCaption = "VelnorSound5";

// The registered "MsgOpenProgress", "MsgUpdateProgress" and "MsgCloseProgress".
UINT MsgOpenProgress();
UINT MsgUpdateProgress();
UINT MsgCloseProgress();
// The same ids as variables, for message maps.
extern const UINT kMsgOpenProgress;
extern const UINT kMsgUpdateProgress;
extern const UINT kMsgCloseProgress;

void SetProgressTarget(HWND window);
HWND GetProgressTarget();

struct ProgressRequest {
  LONG position;
  char label[128];
  char caption[128];  // empty: the program's caption
  DWORD flags;        // bit 0 hides Cancel
  LONG cancelled;
  LONG open;
  DWORD openDelay;
  DWORD closeDelay;
  DWORD reserved;
  LONG maximum;

  void Reset();
  // Texts are cut to their fields on a whole UTF-8 character.
  ProgressRequest* Open(const char* labelText, const char* captionText, DWORD openDelayMs, DWORD closeDelayMs,
                        BOOL hideCancel);
  // 0 without a target or while not open; else whether the user cancelled (a reply of 0 sets it).
  LONG Update();
  // While open, Update's answer; else 1.
  LONG SetPos(LONG pos);
  void Close();
};

// The record of message 1034: 336 bytes, little-endian, zero-filled before use.
struct ProgressRecord {
  int32_t position;
  char text[256];
  uint8_t reserved[64];
  int32_t cancelled;  // written back on an update: 1 when the user cancelled
  int32_t flags;      // bit 0 hides Cancel
  int32_t result;     // kept as the job's result by a close action
};
static_assert(sizeof(ProgressRecord) == 336);
static_assert(offsetof(ProgressRecord, cancelled) == 324);
static_assert(offsetof(ProgressRecord, flags) == 328);
static_assert(offsetof(ProgressRecord, result) == 332);

// Copies `text` into a field of `size` bytes, cut on a whole UTF-8 character and terminated.
void CopyTextField(char* field, size_t size, const char* text);
