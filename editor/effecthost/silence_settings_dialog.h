// Silence detection: the settings page of Split Waveform's silence basis, and the search that
// plays the mix of all tracks through the find-space filter at the end of a graph worker's chain.
// The positions found become cue points of the document or the divide points of a split.
#pragma once

#include <cstdint>
#include <vector>

#include "editor/effecthost/duration_field.h"
#include "ui/framework/dialog.h"

class CQnMultiTrackDoc;
struct IFindSpace;

class SilenceSettingsDialog : public CDialog {
 public:
  explicit SilenceSettingsDialog(CWnd* parent = nullptr);
  BOOL OnInitDialog() override;
  // A duration below 500 ms is refused and the page stays.
  void OnOK() override;

  // The search, with the page's values (or the caller's). The positions go to `output` when the
  // caller set it, else to the document's cue points when the result is cue points.
  HRESULT FindSilence(CQnMultiTrackDoc* document, HWND owner);
  // One "Cue" transaction: the removals when asked, then a cue point where each silence ended.
  static HRESULT SetSilenceCuePoints(CQnMultiTrackDoc* document, IFindSpace* found, BOOL remove, BOOL select,
                                     BOOL record);

  // The user's inputs, as the controls' handlers run them.
  void ChooseSource(UINT id);
  void CommitEdit();
  void Spin(int delta);
  void ChangeUnit(int unit);
  void ChooseResult(int result);

  LONG Duration() const { return static_cast<LONG>(field_.Value()); }
  LONG Threshold() const { return threshold_; }
  LONG LevelLimit() const { return level_; }
  int Result() const { return result_; }
  BOOL Remove() const { return remove_; }
  void SetSearch(LONG threshold, LONG level, LONG duration, int result, BOOL remove);

  DWORD channelMask = 0x80000000u;
  // Set by the split dialog: the positions (frames) instead of cue points.
  std::vector<int64_t>* output = nullptr;

  static constexpr UINT kHelpTopic = 602;

 protected:
  void OnAnalog1() { ChooseSource(5127); }
  void OnAnalog2() { ChooseSource(5136); }
  void OnAnalog3() { ChooseSource(5141); }
  void OnCd() { ChooseSource(5296); }
  void OnEditKillFocus() { CommitEdit(); }
  void OnUnitChange();
  void OnFiles() { ChooseResult(0); }
  void OnCues() { ChooseResult(1); }
  void OnBack() { EndDialog(3); }
  void OnHelp();
  void OnSpin(NMHDR* header, LRESULT* result);
  DECLARE_MESSAGE_MAP()

 private:
  void Show();

  DurationField field_{500, 2000};
  LONG threshold_ = 600;
  LONG level_ = 3000;
  int result_ = 0;
  BOOL remove_ = FALSE;
};
