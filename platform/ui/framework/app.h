// The application object: start-up and exit, the message loop with idle processing, profile values
// under the program's registry key, the recent-file list, the command line and the document
// manager.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "ui/framework/doc_template.h"

// The recent files: most recent first, shown in the File menu in place of ID_FILE_MRU_FILE1 and
// kept in the profile as "File1".."FileN" of its section.
class VS_PLATFORM_API CRecentFileList {
 public:
  CRecentFileList(UINT start, const char* section, const char* entryFormat, int size, int maxDisplayLength = 40);
  int GetSize() const { return size_; }
  int GetCount() const { return static_cast<int>(names_.size()); }
  const CString& operator[](int index) const { return names_.at(static_cast<size_t>(index)); }
  // Moves an existing entry to the front (paths compare without case).
  virtual void Add(const char* path);
  virtual void Remove(int index);
  virtual void UpdateMenu(CCmdUI* cmdUI);
  virtual void ReadList();
  virtual void WriteList();

 private:
  UINT start_;
  CString section_, entryFormat_;
  int size_, maxDisplay_;
  std::vector<CString> names_;
};

enum class ShellCommand { FileNew, FileOpen, FilePrint, FilePrintTo, FileDDE, AppRegister, AppUnregister, FileNothing = -1 };

class VS_PLATFORM_API CCommandLineInfo {
 public:
  virtual ~CCommandLineInfo() = default;
  // Called once per argument: flags without their "/" or "-".
  virtual void ParseParam(const char* param, BOOL flag, BOOL last);
  BOOL m_bShowSplash = TRUE;
  BOOL m_bRunEmbedded = FALSE;
  BOOL m_bRunAutomated = FALSE;
  ShellCommand m_nShellCommand = ShellCommand::FileNew;
  CString m_strFileName;
  CString m_strPrinterName;
};

namespace vs::fw {

// What the framework's shell open needs of the desktop integration; platform/shell installs its
// own when it is loaded (the framework cannot link it).
class VS_PLATFORM_API ShellOpenLink {
 public:
  virtual ~ShellOpenLink();
  // The document type `typeId` ("Company.Type") of files with `extension` (".ext"), opened by
  // `program`.
  virtual HRESULT RegisterDocumentType(const std::string& typeId, const std::string& typeName,
                                       const std::string& extension, const std::string& program) = 0;
  // Serves the program's open service; `command` runs on the server's own thread.
  virtual bool StartServer(std::function<void(const std::string&)> command) = 0;
  virtual void StopServer() = 0;
  // The path of an open command "[open(\"path\")]".
  virtual bool ParseOpenCommand(const std::string& command, std::string& path) = 0;
};

VS_PLATFORM_API void SetShellOpenLink(ShellOpenLink* link);
VS_PLATFORM_API ShellOpenLink* GetShellOpenLink();

}  // namespace vs::fw

class VS_PLATFORM_API CWinApp : public CCmdTarget {
  DECLARE_DYNAMIC(CWinApp)
 public:
  explicit CWinApp(const char* appName = nullptr);
  ~CWinApp() override;

  virtual BOOL InitInstance() { return TRUE; }
  virtual int ExitInstance();
  // The message loop: idle processing while the queue is empty, then each message through
  // PreTranslateMessage; ends on WM_QUIT with ExitInstance's result.
  virtual int Run();
  // lCount counts the idle calls since the last message; FALSE when no more idle work is wanted.
  virtual BOOL OnIdle(LONG count);
  virtual BOOL PreTranslateMessage(MSG* msg);
  virtual BOOL PumpMessage();
  virtual int DoMessageBox(const char* text, UINT type, UINT helpId);
  virtual CDocument* OpenDocumentFile(const char* path);
  virtual void AddToRecentFileList(const char* path);
  virtual BOOL SaveAllModified();
  void CloseAllDocuments(BOOL endSession);

  // Profile values under HKCU "Software\<registry key>\<application name>\<section>".
  void SetRegistryKey(const char* company);
  UINT GetProfileInt(const char* section, const char* entry, int defaultValue);
  BOOL WriteProfileInt(const char* section, const char* entry, int value);
  CString GetProfileString(const char* section, const char* entry, const char* defaultValue = nullptr);
  BOOL WriteProfileString(const char* section, const char* entry, const char* value);
  BOOL GetProfileBinary(const char* section, const char* entry, std::vector<BYTE>& data);
  BOOL WriteProfileBinary(const char* section, const char* entry, const BYTE* data, UINT size);
  // The program's key "Software\<company>\<app>", and a section under it (created when create).
  CString GetAppRegistryPath() const;
  HKEY GetSectionKey(const char* section, bool create = true);
  // The recent-file list of maxMru entries (0 for none), read from "Recent File List".
  void LoadStdProfileSettings(UINT maxMru = 4);
  CRecentFileList* RecentFiles() const { return m_pRecentFileList.get(); }

  void ParseCommandLine(CCommandLineInfo& info);
  void SetCommandLine(std::vector<std::string> args) { args_ = std::move(args); }
  BOOL ProcessShellCommand(CCommandLineInfo& info);

  // A command of the open service: "[open(\"path\")]" opens the path through OpenDocumentFile;
  // any other command answers FALSE.
  virtual BOOL OnDDECommand(LPSTR command);
  // Serves the open service of later starts: their commands arrive on the server's thread and are
  // carried out on the GUI thread, through OnDDECommand, by the message loop.
  void EnableShellOpen();
  // Registers each template's document type (type id, type name and extension of its document
  // string) as opened by this program.
  void RegisterShellFileTypes(BOOL compat = FALSE);
  // Carries out the commands that arrived (the message loop does this itself).
  void RunShellCommands();

  void AddDocTemplate(std::unique_ptr<CDocTemplate> tmpl);
  CDocManager* m_pDocManager = nullptr;

  void OnFileNew();
  void OnFileOpen();
  BOOL OnOpenRecentFile(UINT id);
  void OnUpdateRecentFileMenu(CCmdUI* cmdUI);
  void OnAppExit();
  DECLARE_MESSAGE_MAP()

  CString m_pszAppName;
  CString m_pszRegistryKey;
  CString m_pszProfileName;
  CWnd* m_pMainWnd = nullptr;
  HINSTANCE m_hInstance = nullptr;
  int m_nCmdShow = SW_SHOWNORMAL;
  int m_nExitCode = 0;
  std::unique_ptr<CRecentFileList> m_pRecentFileList;

 private:
  std::unique_ptr<CDocManager> docManager_;
  std::vector<std::string> args_;
  // Commands of the open service, handed from the server's thread to the GUI thread.
  struct ShellCommands;
  std::shared_ptr<ShellCommands> shellCommands_;
};

VS_PLATFORM_API CWinApp* AfxGetApp();
VS_PLATFORM_API const char* AfxGetAppName();
VS_PLATFORM_API CWnd* AfxGetMainWnd();
VS_PLATFORM_API HINSTANCE AfxGetInstanceHandle();
// InitInstance, then the message loop; FALSE from InitInstance ends at once.
VS_PLATFORM_API int AfxWinMain(CWinApp* app);
