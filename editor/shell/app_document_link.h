// The application as the multitrack document sees it: the commands' host, the main frame with its
// tool windows, the program-wide project header and the settings read at start-up.
#pragma once

#include "editor/document/document_links.h"
#include "editor/document/project_header.h"

class CQnApp;

class AppDocumentLink final : public DocumentAppLink {
 public:
  explicit AppDocumentLink(CQnApp* app) : app_(app) {}
  // New documents copy this header: the defaults the settings gave.
  void FillDefaultHeader();

  EditHost* GetEditHost() override;
  MainFrameLink* GetMainFrame() override;
  BYTE* GetDefaultHeader() override { return header_.Data(); }
  BOOL GetCommandLogging() override;
  BOOL IsAsioEnabled() override;
  BOOL IsBusy() override;
  void SetBusy(BOOL busy) override;
  DWORD GetSkinColor(int n) override;
  void RefreshAnalysisWnd(LPARAM value) override;
  void RefreshMarkerList(int row) override;
  void UpdateAllDocuments() override;
  IFileHelper* GetFileHelper() override;
  LONG GetWaveShowMode() override;
  LONG GetShowChannelLabel() override;
  BOOL IsInPlaceEditOpen() override;
  BOOL IsInPlaceEditWritable() override;
  void ShowInPlaceEdit(void* markers, const BYTE* record, int mode) override;
  void CloseInPlaceEdit() override;
  int RunSaveDialog(SaveDialogRequest& request) override;
  // The file helper's jobs report to the application's progress window, whose Cancel they poll.
  HWND GetProgressOwner() override;
  void ResetProgressWait() override;
  void PumpUntilProgressClosed() override;
  int OpenDocumentFiles(std::vector<std::string>& paths, UINT command, IMultiTrack* multiTrack) override;

 private:
  CQnApp* app_;
  ProjectHeader header_;
};
