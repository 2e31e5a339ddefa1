// The fade in/out dialog and the base it shares with the crossfade dialog: every change of choice
// is written into the selected tracks' volume envelopes at once (the track pane shows it), after
// the previous attempt was withdrawn; OK records the attempt as one undoable group, Cancel
// withdraws it.
#pragma once

#include <cstdint>

#include "com/com_ptr.h"
#include "editor/document/edit_interfaces.h"
#include "ui/framework/dialog.h"

class CQnMultiTrackDoc;
class EnvelopeSnapshotCommand;

class EnvelopeFadeDialog : public CDialog {
 public:
  // The current group (its children are the tracks applied so far); null before initialisation.
  IEditCommandList* Group() const { return group_.Get(); }
  UINT Curve() const { return curve_; }

 protected:
  EnvelopeFadeDialog(UINT idTemplate, CQnMultiTrackDoc* document, CWnd* parent, UINT helpTopic);
  // Creates the group of class T with the caption of `captionId` and sets it as the title.
  template <typename T>
  HRESULT CreateGroup(UINT captionId);
  // Undoes and empties the group when it has children.
  void Withdraw();
  // One track: a command of class T snapshots the envelope, the curve replaces the envelope over
  // [start, end) from the level there (fade out) or to the level at the end (fade in), and the
  // command joins the group. A failure ends the caller's loop.
  template <typename T>
  HRESULT FadeTrack(LONG track, int64_t start, int64_t end, bool fadeOut);
  void SelectCurve(UINT id);
  // Draws skin image `image` right of the control, centred on it.
  void DrawBeside(HDC dc, UINT control, int image);

  void OnOK() override;
  void OnCancel() override;
  void OnHelp();

  CQnMultiTrackDoc* document_;
  vs::com::ComPtr<IEditCommand> groupCommand_;
  vs::com::ComPtr<IEditCommandList> group_;
  UINT curve_ = 0;
  UINT helpTopic_;

 private:
  HRESULT AddTrack(EnvelopeSnapshotCommand* command, LONG track, int64_t start, int64_t end, bool fadeOut);
  void Report(HRESULT code);
};

class FadeDialog : public EnvelopeFadeDialog {
 public:
  FadeDialog(CQnMultiTrackDoc* document, CWnd* parent = nullptr);

  BOOL OnInitDialog() override;
  // Withdraws the previous attempt and fades every selected track over the range.
  void ApplyFade();
  // A click on one of the four choices.
  void Choose(UINT id);

  int64_t RangeStart() const { return start_; }
  int64_t RangeEnd() const { return end_; }
  UINT Direction() const { return direction_; }

  static constexpr UINT kHelpTopic = 604;

 protected:
  void OnFadeIn() { Choose(5139); }
  void OnFadeOut() { Choose(5140); }
  void OnSine() { Choose(5124); }
  void OnLinear() { Choose(5125); }
  void OnPaint();
  DECLARE_MESSAGE_MAP()

 private:
  int64_t start_ = 0;
  int64_t end_ = 0;
  UINT direction_ = 5139;
};
