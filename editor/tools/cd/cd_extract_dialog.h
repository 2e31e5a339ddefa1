// Extract Audio from CD (template 161): the CD drives that play audio, the audio tracks of the
// disc in the chosen one with check boxes, a preview of one track, and the import of the checked
// tracks into a new window or the active one, each on its own or all joined on one track.
#pragma once

#include <vector>

#include "editor/tools/cd/cd_audio_device.h"
#include "editor/tools/cd/check_list_ctrl.h"
#include "ui/framework/dialog.h"
#include "ui/image_list.h"

class CQnMultiTrackDoc;
struct IFileHelper;

class CdExtractDialog : public CDialog {
 public:
  static constexpr UINT kTemplate = 161;
  static constexpr UINT kHelpTopic = 116;
  // The cancel event is the frame's: the CD track reader stops reading when it is set.
  explicit CdExtractDialog(CWnd* parent = nullptr, HANDLE cancelEvent = nullptr);
  ~CdExtractDialog() override;

  // Refills the drive list with the CD drives that can play audio ("%C: %s", data: the letter).
  void FillDriveList();
  // Reads the disc of the drive list's item into the rows; the old rows stay when it cannot.
  void RefreshTrackList(int item);
  void ImportTracks(bool newWindow);
  void TogglePreview();

  const CdAudioDevice& Device() const { return device_; }
  CheckListCtrl& List() { return list_; }

  int readAsOneTrack = 0;
  LONG cancelRequested = 0;
  int currentRow = -1;
  bool previewing = false;
  LONG savedChannelSplit = 0;

 protected:
  BOOL OnInitDialog() override;
  void DoDataExchange(CDataExchange* dx) override;
  void OnSelectAll();
  void OnDeselectAll();
  void OnRefresh();
  void OnCancelImport();
  void OnImportNew() { ImportTracks(true); }
  void OnImportActive() { ImportTracks(false); }
  void OnPreview() { TogglePreview(); }
  void OnHelp();
  void OnListClick(NMHDR* header, LRESULT* result);
  void OnItemChanged(NMHDR* header, LRESULT* result);
  LRESULT OnProgress(WPARAM action, LPARAM record);
  LRESULT OnDeviceChange(WPARAM event, LPARAM record);
  LRESULT OnDrawItem(WPARAM id, LPARAM item);
  void OnDestroy();
  DECLARE_MESSAGE_MAP()

 private:
  char SelectedLetter() const;
  void Refresh();
  void StopPreview();
  void UpdateButtons();
  void Enable(int id, bool on);
  // The checked track's audio appended to the end of `track` with a marker at the joint; false when
  // the import has to end.
  bool AppendTrack(CQnMultiTrackDoc* document, const char* path, LONG track);
  IFileHelper* Helper() const;

  CdAudioDevice device_;
  CheckListCtrl list_;
  HIMAGELIST states_ = nullptr;
  HANDLE cancelEvent_ = nullptr;
};

// Runs the dialog modally, unless the active document cannot be edited now.
void RunCdExtractDialog(CWnd* owner, HANDLE cancelEvent);
