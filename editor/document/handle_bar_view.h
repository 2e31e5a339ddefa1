// The handle bars' hold on the view they sit under and on its document, which the envelope edit
// answers.
#pragma once

#include "kernel/types.h"

// What a bar needs of the view it is attached to and of the view's document.
class HandleBarView {
 public:
  // 0 normal, 1 fade handles, 2 envelope handles.
  virtual int GetEditMode() = 0;
  virtual BOOL IsPreviewRunning() = 0;
  virtual HRESULT StartPreview() = 0;
  virtual HRESULT StopPreview() = 0;
  // The document's stored handle choice: 1132 fade in or 1133 fade out, 1134 sine or 1135 linear.
  virtual void GetHandleCommands(UINT* direction, UINT* curve) = 0;
  virtual void SetHandleCommands(UINT direction, UINT curve) = 0;
  // Rebuilds every track's handle envelope over its handle range (HandleResetPoints).
  virtual void ResetHandles(UINT direction, UINT curve) = 0;

 protected:
  ~HandleBarView() = default;
};
