// The document's envelope edit mode as the fade handle windows drive it: preview, the stored fade
// choice and the handle reset, all over the one document.
#pragma once

#include "editor/effecthost/handle_bars.h"

class CQnMultiTrackDoc;

class EnvelopeEditOperations final : public HandleBarView {
 public:
  explicit EnvelopeEditOperations(CQnMultiTrackDoc* document) : document_(document) {}

  int GetEditMode() override;
  BOOL IsPreviewRunning() override;
  HRESULT StartPreview() override;
  HRESULT StopPreview() override;
  void GetHandleCommands(UINT* direction, UINT* curve) override;
  void SetHandleCommands(UINT direction, UINT curve) override;
  void ResetHandles(UINT direction, UINT curve) override;

 private:
  CQnMultiTrackDoc* document_;
};
