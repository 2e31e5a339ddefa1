// The document's fade in/out and envelope editing as the view's handle commands drive it. The
// document hands its operations to the view while it is in one of the two modes.
#pragma once

#include "kernel/types.h"

inline constexpr UINT kCommandHandleExecute = 1128;
inline constexpr UINT kCommandHandleCancel = 1129;
inline constexpr UINT kCommandHandleReset = 1130;
inline constexpr UINT kCommandHandlePreview = 1131;
inline constexpr UINT kCommandHandleFadeIn = 1132;
inline constexpr UINT kCommandHandleFadeOut = 1133;
inline constexpr UINT kCommandHandleSine = 1134;
inline constexpr UINT kCommandHandleLinear = 1135;

class HandleModeOperations {
 public:
  // Leaves the mode, applying the edit or not.
  virtual void EndEnvelopeEdit(bool apply) = 0;
  virtual void ShapeFadeSpans(UINT first, UINT second) = 0;
  virtual bool IsEnvelopePreviewRunning() = 0;
  virtual void StartEnvelopePreview() = 0;
  virtual void StopEnvelopePreview() = 0;
  // The direction (1132 in, 1133 out) and the shape (1134 sine, 1135 linear).
  virtual void GetHandleCommands(UINT* first, UINT* second) = 0;
  virtual void SetHandleCommands(UINT first, UINT second) = 0;

 protected:
  ~HandleModeOperations() = default;
};
