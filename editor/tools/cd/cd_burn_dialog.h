// The Burn CD dialog (template 162): the track list of a disc to write, from the active document's
// cue points (window mode) or from sound files (file mode), its edits and preview, and the drive
// and speed the disc is written with.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "com/com_ptr.h"
#include "editor/tools/cd/cd_burn_drives.h"
#include "editor/tools/cd/cd_burn_module_host.h"
#include "editor/tools/cd/cd_burn_track.h"
#include "editor/tools/cd/cd_job_site.h"
#include "editor/view/master_preview.h"
#include "ui/framework/dialog.h"

class CView;
class CdBurnAdvancedDialog;
class EditDocument;

class CdBurnJob;
class CdEraseJob;

class CdBurnDialog : public CDialog, private CdJobSite {
 public:
  static constexpr UINT kHelpWindowTopic = 117, kHelpFileTopic = 118, kHelpFallbackTopic = 121;
  static constexpr UINT_PTR kSpeedRetryTimer = 2;
  static constexpr UINT kSpeedRetryPeriod = 500;
  static constexpr int kSpeedRetries = 6;

  // Loads the burn module and, with its object, the drive list.
  explicit CdBurnDialog(CWnd* parent = nullptr);
  ~CdBurnDialog() override;

  // Window mode for `view`'s document.
  void SetActiveView(CView* view);

  bool WindowMode() const { return windowMode_; }
  CView* View() const { return view_; }
  EditDocument* Document() const;
  const std::vector<CdBurnTrack>& Tracks() const { return tracks_; }
  // The end of the last track: 44100 Hz samples in window mode, 100 ns in file mode.
  int64_t TotalLength() const { return totalLength_; }
  CdBurnModule* Module() const { return module_; }
  const std::vector<CdBurnDrive>& Drives() const { return drives_; }
  const CdBurnChosenDrive& ChosenDrive() const { return chosen_; }
  bool Previewing() const { return previewing_; }

  // Enables the buttons for the list's state, or disables them all while a job runs.
  void UpdateButtons(bool busy);
  void StopPreview();

  // The list's edits and commands (also reached through the buttons and the context menu).
  void AddAudioFiles();
  void DeleteTracks();
  void CombineTracks();
  void SetPreGap();
  void MoveTrackUp();
  void MoveTrackDown();
  void TogglePreview();
  void OnAdvancedSettings();

 protected:
  BOOL OnInitDialog() override;
  void OnOK() override;
  void OnCancel() override;
  // Asks for the files to add; empty when cancelled.
  virtual std::vector<std::string> ChooseAudioFiles();
  // The Advanced Settings dialog while it runs, for device changes.
  CdBurnAdvancedDialog* OpenAdvanced() const { return advanced_; }

  void OnPaint();
  void OnTimer(UINT_PTR id);
  // By the message: the list has no window object for a CWnd* to name.
  LRESULT OnContextMenu(WPARAM window, LPARAM point);
  void OnInitMenuPopup(HMENU menu, UINT index, BOOL systemMenu);
  void OnDestroy();
  void OnListItemChanged(NMHDR* header, LRESULT* result);
  void OnHelp();
  void OnErase();
  void OnUp() { MoveTrackUp(); }
  void OnDown() { MoveTrackDown(); }
  void OnPreGapCommand() { SetPreGap(); }
  void OnAddCommand() { AddAudioFiles(); }
  void OnDeleteCommand() { DeleteTracks(); }
  void OnPreviewCommand() { TogglePreview(); }
  void OnCombineCommand() { CombineTracks(); }
  LRESULT OnDeviceChange(WPARAM event, LPARAM data);
  LRESULT OnPreviewStopped(WPARAM code, LPARAM cookie);
  LRESULT OnPlayEvent(WPARAM, LPARAM);
  LRESULT OnProgressRecord(WPARAM kind, LPARAM record);
  LRESULT OnConvertNotify(WPARAM code, LPARAM tag);

 private:
  HWND List() const { return GetDlgItemHwnd(5013); }
  int RowCount() const;
  std::vector<int> SelectedRows() const;
  void SelectOnly(int row);
  void SetupColumns();
  void RefreshList();
  // The Start, End and Length columns widen to their widest text, never below their first width.
  void FitTimeColumns();
  void RefreshWindowList();
  void RefreshFileList();
  void SetRowTexts(int row, const std::vector<std::string>& texts);
  void ShowTotal(int seconds);
  // The x of minute m on the length bar, in dialog client coordinates.
  int BarX(int minutes) const;
  void LoadDriveList();
  // After a media change: the drive's speeds again, with the retries still owed.
  void RefreshDriveSpeeds(size_t drive, bool arrival);
  void AfterSpeedsChanged(size_t drive);
  UINT TimeUnit() const;
  double FrameRate() const;
  void StopWindowPreview();
  int Message(UINT textId, UINT type);

  CdBurnModuleHost host_;
  CdBurnModule* module_ = nullptr;
  CView* view_ = nullptr;
  bool windowMode_ = false;
  std::vector<CdBurnTrack> tracks_;
  int64_t totalLength_ = 0;
  std::vector<CdBurnDrive> drives_;
  CdBurnChosenDrive chosen_;
  CdBurnAdvancedDialog* advanced_ = nullptr;
  // Drives whose speeds are read again after a media arrival found them not ready: index and reads left.
  std::vector<std::pair<size_t, int>> speedRetries_;
  bool busy_ = false;
  bool previewing_ = false;
  MasterPreview preview_;
  bool progressOpened_ = false;
  // The Burn CD and Erase media jobs, which report through the job site below.
  std::unique_ptr<CdBurnJob> burnJob_;
  std::unique_ptr<CdEraseJob> eraseJob_;

  // CdJobSite
  HWND JobWindow() override { return m_hWnd; }
  HWND ProgressWindow() override { return m_hWnd; }
  void ShowProcessing(WPARAM code) override;
  int JobMessage(const std::string& text, UINT type) override;
  void SetJobBusy(bool busy) override;
  void ReportError(HRESULT code, UINT type) override;
  int AskEraseMode() override;
  CdBurnTarget Target() const;
  std::vector<HICON> icons_;

  DECLARE_MESSAGE_MAP()
};
