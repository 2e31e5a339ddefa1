// The choice of one track of a document by its number (template 5379).
#pragma once

#include <vector>

#include "engine/core/track_interfaces.h"
#include "ui/framework/dialog.h"

class SelectTrackDialog : public CDialog {
 public:
  static constexpr UINT kTemplate = 5379;
  explicit SelectTrackDialog(IMultiTrack* multiTrack, CWnd* parent = nullptr)
      : CDialog(kTemplate, parent), multiTrack_(multiTrack) {}

  // The chosen track indexes, from 0; OK appends the selected one.
  std::vector<LONG> chosen;

 protected:
  BOOL OnInitDialog() override;
  void OnOK() override;
  void OnDoubleClick() { OnOK(); }
  DECLARE_MESSAGE_MAP()

 private:
  IMultiTrack* multiTrack_;
};
