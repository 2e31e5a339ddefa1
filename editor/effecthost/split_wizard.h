// Split Waveform: the wizard's first page (the basis: interval, silence or cue points), the
// interval page, the interval cue points, and the command's flow through the pages.
#pragma once

#include <cstdint>

#include "editor/effecthost/duration_field.h"
#include "ui/framework/dialog.h"

class CQnMultiTrackDoc;

// The command's flow: the wizard, then the page of the chosen basis; Back returns to the wizard.
void RunSplitWaveform(CQnMultiTrackDoc* document);

// The flow's steps, each a page of its own.
class SplitWaveformFlow {
 public:
  explicit SplitWaveformFlow(CQnMultiTrackDoc* document) : document_(document) {}
  virtual ~SplitWaveformFlow() = default;
  void Run();

 protected:
  virtual INT_PTR RunWizard();
  virtual INT_PTR RunIntervalSplit(int64_t maximumMs, DWORD channelMask);
  virtual INT_PTR RunSilenceSplit(DWORD channelMask);
  virtual void RunCueSplit(DWORD channelMask);

  CQnMultiTrackDoc* document_;
};

class SplitWizard : public CDialog {
 public:
  explicit SplitWizard(CWnd* parent = nullptr);
  BOOL OnInitDialog() override;
  void OnOK() override;
  // The stored basis: 0 interval, 1 silence, 2 cue points.
  static LONG StoredBasis();

  // The interval page, then its result; the page's result (3 is Back).
  static INT_PTR RunIntervalSplit(CQnMultiTrackDoc* document, int64_t maximumMs, DWORD channelMask);
  // The silence page, then its result; the page's result (3 is Back).
  static INT_PTR RunSilenceSplit(CQnMultiTrackDoc* document, DWORD channelMask);
  // Cue points every `intervalMs` over the song as one "Cue" transaction, with the removal of the
  // existing cue points and sections when asked.
  static HRESULT SetIntervalCuePoints(CQnMultiTrackDoc* document, int64_t intervalMs, BOOL remove, BOOL select,
                                      BOOL record);

  static constexpr UINT kHelpTopic = 600;

 protected:
  void OnHelp();
  DECLARE_MESSAGE_MAP()
};

class IntervalSettingsDialog : public CDialog {
 public:
  explicit IntervalSettingsDialog(CWnd* parent = nullptr);
  BOOL OnInitDialog() override;
  void OnOK() override;

  // Set by the caller before the page runs; -1 until then.
  int64_t maximum = -1;
  DWORD channelMask = 0x80000000u;
  // After OK.
  int64_t Interval() const { return field_.Value(); }
  int Result() const { return result_; }
  BOOL Remove() const { return remove_; }
  int Unit() const { return field_.Unit(); }

  // The user's inputs, as the controls' handlers run them.
  void CommitEdit();
  void Spin(int delta);
  void ChangeUnit(int unit);
  void ChooseResult(int result);

  static constexpr UINT kHelpTopic = 601;

 protected:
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

  DurationField field_{500, -1};
  int result_ = 0;
  BOOL remove_ = FALSE;
};
