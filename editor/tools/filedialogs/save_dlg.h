// The dialog in which a document is saved as a project or exported as a sound file (template 109
// below the standard save dialog): the chosen format's output described by the file helper, with
// Mixdown ON or OFF, the writer's own settings through Advanced Settings, and the checks at OK of
// the name, the folder, the markers, the video and the conversion.
#pragma once

#include <string>
#include <vector>

#include "com/com_ptr.h"
#include "common/fileio/file_helper_interface.h"
#include "ui/framework/file_dialog_wnd.h"

class CQnMultiTrackDoc;
struct IMultiTrack;

// Whether two paths name one file: the same device and inode when both exist, else the same
// weakly canonical path.
bool IsSameFile(const std::string& a, const std::string& b);
// The name with an extension of the format: none or a bare dot gets `extensions`' first, one of the
// list (any case) stays, any other is replaced.
std::string FitExtension(const std::string& name, const std::string& extensions);
// Whether a name (without folder) is empty or holds one of \ / : * ? " < > |.
bool IsInvalidFileName(const std::string& name);

class CSaveDlg : public CFileDialog {
 public:
  static constexpr UINT kTemplate = 109;
  // `kind`: 1 save as a project, 0 or 2 export.
  CSaveDlg(LONG kind, CQnMultiTrackDoc* document, const char* defExt, const char* fileName, DWORD flags,
           const char* filter, CWnd* parent = nullptr);

  // The formats in the filter's order, each the helper's 424-byte record; `startIndex` counts from 0.
  // The information pointers are the document's audio-information block. Returns 1.
  int FillFormatList(IFileHelper* helper, IMultiTrack* multiTrack, const std::vector<const BYTE*>& formats,
                     LONG startIndex, void** infoItems, WORD* infoCount);
  // The document's stored writer settings; E_FAIL without a holder.
  HRESULT SetWriterSettings(ISaveObject* holder);
  // After OK: the settings to write with; E_FAIL when there are none or `out` is null.
  HRESULT CopyWriterSettings(ISaveObject** out) const;

  LONG FormatCodeOf(DWORD filterIndex) const;
  LONG SelectedFormatCode() const { return FormatCodeOf(m_ofn.nFilterIndex); }
  const std::string& Description() const { return description_; }
  const std::string& CurrentPath() const { return currentPath_; }

  WORD bitsPerSample = 16;
  LONG mixAll = 0;
  DWORD channelMask = 0x80000000u;
  LONG chosenFormat = -1;

 protected:
  void OnInitDone() override;
  void OnTypeChange() override;
  void OnFileNameChange() override;
  BOOL OnFileNameOK() override;
  void OnAdvanced();
  void OnHelp();
  DECLARE_MESSAGE_MAP()

 private:
  struct Format {
    LONG code;
    std::string extensions;
  };
  bool IsMultichannel() const;
  void FormatChanged();
  // Gives the typed name the chosen format's extension (a project format keeps it); true when the
  // name in the box changed.
  bool FitTypedName();
  // Steps shared by a format change and the refresh after Advanced Settings.
  void Prepare(LONG code);
  void ShowDescription();
  void SetAdvancedEnabled(bool enabled);
  std::string NameInBox() const;
  std::string FolderInUse() const;
  void LayOut();
  // OK's checks, in order: 0 to accept, else refused (the message was shown).
  bool Refuse(UINT stringId);

  LONG kind_;
  CQnMultiTrackDoc* document_;
  IFileHelper* helper_ = nullptr;
  IMultiTrack* multiTrack_ = nullptr;
  std::vector<Format> formats_;
  void** infoItems_ = nullptr;
  WORD* infoCount_ = nullptr;
  std::string initialName_;
  std::string description_;
  std::string currentPath_;
  LONG currentFormat_ = -1;
  LONG initialFormat_ = -1;
  vs::com::ComPtr<ISaveObject> settings_;
  vs::com::ComPtr<ISaveObject> initialSettings_;
};
