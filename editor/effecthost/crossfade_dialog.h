// The crossfade dialog: two selected adjacent tracks whose audio overlaps; over the overlap (or the
// selection) the one that starts first fades out and the other fades in.
#pragma once

#include <array>
#include <cstdint>

#include "editor/effecthost/fade_dialog.h"

class CrossfadeDialog : public EnvelopeFadeDialog {
 public:
  CrossfadeDialog(CQnMultiTrackDoc* document, CWnd* parent = nullptr);

  // Refusals show their message and end the dialog with IDCANCEL.
  BOOL OnInitDialog() override;
  void ApplyCrossfade();
  void Choose(UINT id);

  struct Entry {
    LONG track = -1;
    UINT direction = 0;  // 5140 fade out, 5139 fade in
    int64_t start = 0;   // the track's extent
    int64_t end = 0;
  };
  const std::array<Entry, 2>& Entries() const { return entries_; }
  int64_t RangeStart() const { return start_; }
  int64_t RangeEnd() const { return end_; }

  static constexpr UINT kHelpTopic = 605;

 protected:
  void OnSine() { Choose(5124); }
  void OnLinear() { Choose(5125); }
  void OnPaint();
  DECLARE_MESSAGE_MAP()

 private:
  // The message of a refusal, then IDCANCEL.
  BOOL Refuse(UINT textId);

  std::array<Entry, 2> entries_{};
  int64_t start_ = 0;
  int64_t end_ = 0;
};
