// The editor's application object: start-up and shut-down in their fixed order, and the program-wide
// state that documents, views and dialogs reach through it.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "common/format/temp_leftovers.h"
#include "editor/document/edit_host.h"
#include "editor/kit/app_settings.h"
#include "editor/kit/controller_port.h"
#include "editor/kit/document_template.h"
#include "editor/kit/pane_links.h"
#include "editor/kit/program_flags.h"
#include "editor/kit/progress_request.h"
#include "editor/shell/single_instance.h"
#include "editor/view/view_app_link.h"
#include "ui/file_dialog.h"
#include "ui/framework/app.h"

class AppDocumentLink;
class CMainFrame;
class ProgressDialog;
class SkinColorSet;
class SkinImageSet;
class BitmapFont;
class IStreamProfile;
class IStreamManager;
struct HostInfo;
struct IStreamInstanceMgr;
struct IMultiTrack;
struct IUnknown;

// The entries of the stream manager and the engine that start-up calls; tests may stand in.
struct EngineEntries {
  HRESULT (*createProfile)(const char* key, IStreamProfile** out);
  HRESULT (*initializeStreams)(HINSTANCE application, IStreamProfile* profile, DWORD reserved, DWORD flags,
                               const HostInfo* host);
  HRESULT (*uninitializeStreams)();
  IStreamManager* (*streamManager)();
  HRESULT (*getInstanceMgr)(IStreamInstanceMgr** out);
  HRESULT (*initializeEngine)(HWND host);
  HRESULT (*uninitializeEngine)();
  HRESULT (*loadDefaultAsioDriver)();
  static EngineEntries Real();
};

// What the document reads while it opens a file.
struct PendingOpen {
  LONG fileTypeIndex = -1;
  BOOL splitChannels = FALSE;
  BYTE formatRecord[744] = {};
  LONG documentType = 0;
  PendingOpen();
};


// The application is the edit commands' host too.
class EffectDialogServices;

class CQnApp : public CWinApp, public EditHost, public InPlaceEditLink, public ViewAppLink {
 public:
  CQnApp();
  ~CQnApp() override;

  BOOL InitInstance() override;
  int ExitInstance() override;
  int DoMessageBox(const char* text, UINT type, UINT helpId) override;
  // Sets the pending file-type index to -1, brings the main window and its last active pop-up to
  // the front, then carries the command out.
  BOOL OnDDECommand(LPSTR command) override;

  // The code's text in a message box owned by the main window; 0 without a box for 0x83E80005.
  int ReportError(HRESULT code, const char* caption, const char* extra, UINT type) override;

  ProgressDialog* GetProgressWnd();
  BOOL OpenProgressDialog(CWnd* owner) override;
  void CloseProgressDialog() override;

  void SaveOpenFileList();
  void OpenLastFiles(BOOL fromMachine);
  void RequestReopenDocument(CDocument* document);
  void ReopenDocument();

  InPlaceLabelEditor* ShowInPlaceEdit(void* markers, const BYTE* record, int mode);
  void ToggleInPlaceEdit() override;
  void CloseInPlaceEdit() override;
  BOOL GetInPlaceEdit(DWORD* firstWord) override;
  BOOL IsInPlaceEditWritable();
  InPlaceLabelEditor* InPlaceEdit() const override { return inPlace_.get(); }
  void SetInPlaceEditFactory(InPlaceEditFactory factory) override { inPlaceFactory_ = std::move(factory); }

  void SetReadAutomation(BOOL flag) override;
  void SetWriteAutomation(BOOL flag) override;
  void UpdateAllDocuments() override;
  CDocument* GetActiveMultiTrackDoc();
  int RefreshMarkerList(int item);
  LRESULT RefreshAnalysisWnd(LPARAM value) override;
  EditHost* GetAppHost() override { return this; }
  LONG GetEffectLauncherState() override;
  UINT GetClipFormat();
  std::string GetImagesFolder() const;
  // Help > About.
  void OnAppAbout();
  // The disc-writing library beside the program, recorded at start-up.
  BOOL IsDiscWriterInstalled();
  BOOL DiscWriterInstalled() const { return discWriter_; }
  void DeleteNoiseProfiles();
  void OnUpdateAppExit(CCmdUI* cmdUI);

  // File New, File Open and the recent files: they fill the pending-open options, then the
  // framework opens. OpenDocumentFiles answers 1 with the chosen paths appended, 0 without file
  // types, else the dialog's result.
  void OnFileNew();
  void OnFileOpen();
  void OnUpdateFileOpen(CCmdUI* cmdUI);
  int OpenDocumentFiles(std::vector<std::string>& paths, UINT command, LONG flag, IMultiTrack* multiTrack = nullptr);
  CDocument* NewDocument() override;
  // Start-up after an abnormal end: offers the journals left in the temporary folder and restores
  // the chosen documents; TRUE when documents came back.
  BOOL RecoverJournals();
  BOOL OnOpenRecentFile(UINT id);
  void OnUpdateRecentFileMenu(CCmdUI* cmdUI);
  bool IsTransportBusy();
  // Tests stand in for the open dialog.
  void SetOpenDialog(std::function<BOOL(OPENFILENAME&)> dialog) { openDialog_ = std::move(dialog); }

  // The edit commands' host.
  HWND GetMainWindow() override;
  void ReportError(HRESULT code, UINT icon) override;
  int MessageBoxById(UINT stringId, UINT type) override;
  int MessageBoxFormatted(UINT stringId, const char* argument, UINT type) override;
  std::string LoadText(UINT stringId) override;
  void EditLabel(LONG markerId) override;
  void RefreshEffectLauncher() override;
  void ProgressOpen(const char* text) override;
  void ProgressPosition(int64_t done, int64_t total) override;
  void ProgressClose() override;
  BOOL ProgressCancelled() override;
  HRESULT OfflineRender(IMultiTrack* multiTrack, DWORD sampleRate, WORD bitsPerSample, HWND owner, LONG reserved,
                        DWORD flags, IEnumStreamInstance* out) override;
  HRESULT RenderConversion(IEnumStreamInstance* source, DWORD sourceRate, WORD sourceBits, IEnumStreamInstance* target,
                           DWORD targetRate, WORD targetBits, HWND owner) override;
  void GetChannelDisplayOrder(LONG* order) override;
  LONG GetChannelSplitMode() override;
  void SetChannelSplitMode(LONG mode) override;
  LONG GetNewSurroundMode() override;
  void SetNewSurroundMode(LONG mode) override;
  BOOL ShowHelpTopic(UINT topic) override;

  CMainFrame* MainFrame() const;
  // Menus 403, 423 and 424, kept for the run (none that the resources lack).
  std::vector<HMENU> DocumentMenus() const override;
  AppDocumentLink* DocumentLink() const { return documentLink_.get(); }
  AppDefaults& Defaults() override { return defaults_; }
  PendingOpen& Pending() { return pending_; }
  IStreamInstanceMgr* StreamInstanceMgr() const { return instanceMgr_; }
  IUnknown* FileHelper() const { return fileHelper_; }
  BOOL CommandLogging() const { return commandLogging_; }
  // The external control surface: its switch, its port names and its port.
  BOOL MidiInUse() const { return midiUse_; }
  void SetMidiInUse(BOOL use) { midiUse_ = use; }
  std::string& MidiOutName() { return midiOut_; }
  std::string& MidiInName() { return midiIn_; }
  MidiPort& Midi() override { return midi_; }
  // Opens the output, then the input on the stored names; without the input the output closes.
  void OpenMidiController(HWND callback);
  HBITMAP Checkerboard() const { return checkerboard_; }
  const std::string& TempBase() const { return tempBase_; }
  // The Settings sheet's temporary folder; written to "TempPath" at exit.
  void SetTempBase(const std::string& folder) { tempBase_ = folder; }

  // Seams for tests: the entries, the folder the program's libraries load from.
  void SetEngineEntries(const EngineEntries& entries) { engine_ = entries; }
  void SetProgramFolder(const std::string& folder);
  // The skin's folder in place of the images folder beside the program (tests).
  void SetImagesFolder(const std::string& folder);

  DECLARE_MESSAGE_MAP()

 private:
  bool RunGuard(const std::string& fileToHand);
  bool InitStreams();
  bool PrepareFolders();
  bool InitInstanceStore();
  void ApplyPlacement();
  bool CreateFileHelper();
  void LoadOptions();
  BOOL RunOpenDialog(OPENFILENAME& dialog);
  std::function<BOOL(OPENFILENAME&)> openDialog_;

  EngineEntries engine_;
  InstanceGuard guard_;
  AppDefaults defaults_;
  PendingOpen pending_;
  HMENU menus_[3] = {};
  IStreamInstanceMgr* instanceMgr_ = nullptr;
  IUnknown* fileHelper_ = nullptr;
  IUnknown* documentKeep_ = nullptr;
  bool LoadSkins();
  void UnloadSkins();
  std::unique_ptr<SkinColorSet> skinColors_;
  std::unique_ptr<SkinImageSet> skinImages_;
  std::unique_ptr<BitmapFont> bitmapFont_;
  std::string imagesFolder_;
  std::unique_ptr<ProgressDialog> progress_;
  std::unique_ptr<ProgressDialog> secondProgress_;
  std::unique_ptr<InPlaceLabelEditor> inPlace_;
  InPlaceEditFactory inPlaceFactory_;
  BYTE inPlaceRecord_[284] = {};
  void* inPlaceMarkers_ = nullptr;
  HBITMAP checkerboard_ = nullptr;
  ULONG_PTR gdiplusToken_ = 0;
  bool streamsStarted_ = false;
  bool engineStarted_ = false;
  bool comStarted_ = false;
  std::string tempBase_;
  // The start's time and the mark of this editor in the temporary folder, for the sweep of what
  // ended work left.
  time_t startedAt_ = 0;
  std::unique_ptr<ProcessMark> processMark_;
  std::string midiOut_, midiIn_;
  BOOL midiUse_ = FALSE;
  MidiPort midi_;
  BOOL commandLogging_ = TRUE;
  BOOL discWriter_ = FALSE;
  UINT clipFormat_ = 0;
  ProgressRequest editProgress_{};
  std::string reopenPath_;
  CDocument* reopenDocument_ = nullptr;
  std::unique_ptr<AppDocumentLink> documentLink_;
  std::unique_ptr<EffectDialogServices> effectServices_;
};

CQnApp* QnApp();
