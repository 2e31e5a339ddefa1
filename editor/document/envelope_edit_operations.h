// The document's envelope edit mode as the fade handle windows and the view's handle commands drive
// it: preview, the stored fade choice, the reshaping of the spans and the end of the mode.
#pragma once

#include "editor/document/handle_bar_view.h"
#include "editor/document/handle_mode.h"

class CQnMultiTrackDoc;

class EnvelopeEditOperations final : public HandleBarView, public HandleModeOperations {
 public:
  explicit EnvelopeEditOperations(CQnMultiTrackDoc* document) : document_(document) {}

  int GetEditMode() override;
  BOOL IsPreviewRunning() override;
  HRESULT StartPreview() override;
  HRESULT StopPreview() override;
  void GetHandleCommands(UINT* direction, UINT* curve) override;
  void SetHandleCommands(UINT direction, UINT curve) override;
  void ResetHandles(UINT direction, UINT curve) override;
  void EndEnvelopeEdit(bool apply) override;
  void ShapeFadeSpans(UINT direction, UINT curve) override;
  bool IsEnvelopePreviewRunning() override;
  void StartEnvelopePreview() override;
  void StopEnvelopePreview() override;

 private:
  CQnMultiTrackDoc* document_;
};
