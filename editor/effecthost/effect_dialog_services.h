// What the effect dialogs ask of the application: the progress dialog that takes a job's notices,
// error boxes, help topics and the main window's refresh. The program answers through its
// application object; tests install their own.
#pragma once

#include "kernel/types.h"

class CWnd;

class EffectDialogServices {
 public:
  virtual ~EffectDialogServices() = default;
  // Opens the progress dialog owned by `owner`; the window the job's notices go to (null: none).
  virtual HWND OpenProgress(CWnd* owner) = 0;
  virtual void CloseProgress() = 0;
  // The code's text in a message box with the caption; nothing for a cancelled run.
  virtual int ReportError(HRESULT code, const char* caption, UINT type) = 0;
  virtual BOOL OpenHelpTopic(DWORD topic) = 0;
  virtual void UpdateMainWindow() {}
};

// The installed services, else the application's, else ones without progress and error boxes.
EffectDialogServices& EffectServices();
// Tests put theirs in place; null returns to the application's.
void SetEffectServices(EffectDialogServices* services);
// The application sets its own while it exists; null removes them.
void SetApplicationEffectServices(EffectDialogServices* services);
