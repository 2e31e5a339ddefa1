// The program's dialog for choosing sound files to open or import (template 110 below the standard
// open dialog): the format, audio properties, length and duration of the file under the cursor,
// its preview, and whether its channels open as tracks of their own. Everything it knows of a file
// comes from the file helper.
#pragma once

#include <string>
#include <vector>

#include "common/fileio/file_helper_interface.h"
#include "ui/framework/file_dialog_wnd.h"

struct IMultiTrack;

inline constexpr UINT kOpenCommandOpen = 57601;
inline constexpr UINT kOpenCommandImport = 1000;
inline constexpr UINT kOpenCommandBurnFiles = 1105;
inline constexpr UINT kHelperEventMessage = WM_USER + 310;

// "999", "1,234,567": the samples text; empty for a negative length.
std::string SamplesText(int64_t frames);
// "01:30.500" from a duration in 100 ns; empty when negative.
std::string DurationText(int64_t duration);

class COpenDlg : public CFileDialog {
 public:
  static constexpr UINT kTemplate = 110;
  COpenDlg(BOOL openFileDialog, const char* defExt, const char* fileName, DWORD flags, const char* filter,
           CWnd* parent, const char* title, UINT commandId);

  // The helper, its readable formats in the filter's order and the document's multitrack (none for
  // File Open and the burn dialog). Sets and returns the starting filter index.
  DWORD SetFilter(IFileHelper* helper, const std::vector<FileTypeRecord>& formats, IMultiTrack* multiTrack);
  void SetInitialFolder(const std::string& folder);

  // The format code of the filter entry (from 1): the table's code, -1 for the two "All" entries.
  LONG FormatCodeOf(DWORD filterIndex) const;
  LONG SelectedFormatCode() const { return FormatCodeOf(m_ofn.nFilterIndex); }
  // Every chosen file, in order (after OK).
  void CollectPaths(std::vector<std::string>& paths) const;

  const FileInfoRecord& Info() const { return info_; }
  bool IsPreviewing() const { return previewing_; }

  // The dialog's answers.
  LONG chosenFormat = -1;
  LONG documentKind = 1;
  LONG splitChannels = 0;
  LONG splitEnabled = 0;

 protected:
  BOOL OnInitDialog() override;
  void OnInitDone() override;
  void OnFileNameChange() override;
  void OnTypeChange() override;
  BOOL OnFileNameOK() override;
  void OnPreview();
  void OnSplit();
  void OnHelp();
  LRESULT OnHelperEvent(WPARAM, LPARAM);
  LRESULT OnDestroy(WPARAM, LPARAM);
  DECLARE_MESSAGE_MAP()

 private:
  void ClearInformation();
  void StopPreview();
  void StartPreview();
  void SetSplit(bool checked, bool enabled);
  void LayOut();
  // The chosen names while OK is being pressed: one path, or each of a multiple selection.
  std::vector<std::string> PendingPaths() const;
  std::string CurrentPath() const;

  IFileHelper* helper_ = nullptr;
  std::vector<FileTypeRecord> formats_;
  IMultiTrack* multiTrack_ = nullptr;
  UINT commandId_;
  std::string title_;
  std::string initialFolder_;
  FileInfoRecord info_;
  bool previewing_ = false;
  std::vector<char> names_;
};
