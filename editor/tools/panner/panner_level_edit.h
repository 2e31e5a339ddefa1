// One edit of the surround panner's centre level, LFE level or LFE cutoff: every step is applied
// at once, and the final value becomes one step of the document's edit history.
#pragma once

#include "com/com_ptr.h"
#include "editor/document/edit_interfaces.h"
#include "editor/tools/panner/panner_values.h"

class EditDocument;

// The panner's controls that edit levels: each slider and its value field.
enum PannerLevelPart : int {
  kCentreSlider = 8,
  kCentreValue = 9,
  kCutoffSlider = 11,
  kCutoffValue = 12,
  kLfeSlider = 13,
  kLfeValue = 14,
};

// The track's speakers as the switches show them, and the flip of one switch's bit written to the
// track's output mask at once (switches make no edit command). A failure is the engine's result.
HRESULT ReadSpeakers(EditDocument* document, LONG track, uint32_t* speakers);
HRESULT FlipSpeaker(EditDocument* document, LONG track, uint32_t bit, uint32_t* speakers);

class PannerLevelEdit {
 public:
  PannerLevelEdit(EditDocument* document, LONG track) : document_(document), track_(track) {}
  ~PannerLevelEdit() = default;  // an open group is released, not committed
  PannerLevelEdit(const PannerLevelEdit&) = delete;
  PannerLevelEdit& operator=(const PannerLevelEdit&) = delete;

  // Opens the group, captioned after the part, and records the start value.
  HRESULT Begin(int part);
  bool IsOpen() const { return group_ != nullptr; }
  // A live step to the slider value (the cutoff's 79 is off); nothing is kept.
  HRESULT Preview(int part, int slider);
  // The final value, for the part under the pointer: recorded and committed; cancelled when that
  // part is not the control the edit began on.
  HRESULT Finish(int part, int slider);
  // Undoes what the group holds, or writes the start value back; the group is dropped.
  HRESULT Cancel();

  // The values as the sliders show them.
  int CentreSlider() const;
  int LfeSlider() const;
  LfeCutoff Cutoff() const;

 private:
  HRESULT Change(int part, int slider, IEditCommand** keep);
  HRESULT Commit();

  EditDocument* document_;
  LONG track_;
  vs::com::ComPtr<IEditCommandList> group_;
  float startCentre_ = 0, startLfe_ = 0;
  LfeCutoff startCutoff_;
  int part_ = -1;
};
