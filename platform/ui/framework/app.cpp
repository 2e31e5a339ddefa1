/*
 * Runs an application's main object on top of windows, messages and the registry: start-up,
 * message loop with idle work, document templates, recent files, command line and stored settings.
 * Opening a file goes from CWinApp to CDocManager, which asks its templates how well the path fits
 * and lets the best one create document, frame and view. The application owns the manager, the
 * manager owns the templates, and a CMultiDocTemplate owns its documents. A global pointer set by
 * the CWinApp constructor serves the Afx functions, so that object has to exist first. Open
 * commands from the desktop enter through a locked queue and are carried out by the message loop.
 */
#include "ui/framework/app.h"

#include <sys/stat.h>

#include <cctype>

#include <QFileDialog>
#include <algorithm>
#include <atomic>
#include <deque>
#include <mutex>

#include "kernel/debug.h"
#include "kernel/modules.h"
#include "kernel/registry.h"
#include "kernel/threads.h"
#include "ui/framework/view.h"
#include "user/ui_forwarders.h"

namespace {
CWinApp* theApp = nullptr;
FilePromptHook filePromptHook;

bool FileExists(const char* path) {
  struct stat st {};
  return path && ::stat(path, &st) == 0 && S_ISREG(st.st_mode);
}

// "X:\..." names no file of the local file system but what the platform's drives hold (the tracks
// of an audio CD): the document finds out whether it opens.
bool NamesDrivePath(const char* path) {
  return path && std::isalpha(static_cast<unsigned char>(path[0])) && path[1] == ':' && (path[2] == '\\' || path[2] == '/');
}
}  // namespace

// Returns the hook it replaces, so a caller can put it back afterwards; an empty one brings back
// the Qt dialogs.
FilePromptHook AfxSetFilePromptHook(FilePromptHook hook) {
  FilePromptHook old = std::move(filePromptHook);
  filePromptHook = std::move(hook);
  return old;
}

CWinApp* AfxGetApp() { return theApp; }
const char* AfxGetAppName() { return theApp ? theApp->m_pszAppName.GetString() : ""; }
CWnd* AfxGetMainWnd() { return theApp ? theApp->m_pMainWnd : nullptr; }
HINSTANCE AfxGetInstanceHandle() { return theApp ? theApp->m_hInstance : nullptr; }

// A failed InitInstance still goes through ExitInstance, which saves the recent files. Run calls
// ExitInstance itself when the loop ends, so it is not called here again.
int AfxWinMain(CWinApp* app) {
  if (!app->InitInstance()) {
    if (app->m_pMainWnd) app->m_pMainWnd->DestroyWindow();
    return app->ExitInstance();
  }
  return app->Run();
}

// ---- Templates ----

IMPLEMENT_DYNAMIC(CDocTemplate, CCmdTarget)
IMPLEMENT_DYNAMIC(CMultiDocTemplate, CDocTemplate)

CDocTemplate::CDocTemplate(UINT idResource, const CRuntimeClass* docClass, const CRuntimeClass* frameClass,
                           const CRuntimeClass* viewClass)
    : idResource_(idResource), docClass_(docClass), frameClass_(frameClass), viewClass_(viewClass) {
  m_strDocStrings.LoadString(idResource);
}

CDocTemplate::~CDocTemplate() {
  if (m_hMenuShared) ::DestroyMenu(m_hMenuShared);
  if (m_hAccelTable) ::DestroyAcceleratorTable(m_hAccelTable);
}

// Loads each resource on first need and keeps it for later frames; a failed load leaves null and
// is tried again with the next frame. The destructor frees both.
void CDocTemplate::LoadTemplate() {
  if (!m_hMenuShared) m_hMenuShared = ::LoadMenu(AfxGetInstanceHandle(), MAKEINTRESOURCE(idResource_));
  if (!m_hAccelTable) m_hAccelTable = ::LoadAccelerators(AfxGetInstanceHandle(), MAKEINTRESOURCE(idResource_));
}

// Splits the string resource at newlines and returns field `index`, counting from 0. In
// "\nSong\nSong File" field 1 is "Song"; field 0 is empty and gives FALSE, just like a field past
// the end.
BOOL CDocTemplate::GetDocString(CString& out, DocStringIndex index) const {
  out.Empty();
  int field = 0, start = 0;
  const CString& s = m_strDocStrings;
  for (int i = 0; i <= s.GetLength(); ++i) {
    if (i == s.GetLength() || s[i] == '\n') {
      if (field == index) {
        out = s.Mid(start, i - start);
        return !out.IsEmpty();
      }
      ++field;
      start = i + 1;
    }
  }
  return FALSE;
}

CDocument* CDocTemplate::CreateNewDocument() {
  CObject* object = docClass_ ? docClass_->CreateObject() : nullptr;
  auto* doc = dynamic_cast<CDocument*>(object);
  if (!doc) {
    delete object;
    return nullptr;
  }
  AddDocument(doc);
  return doc;
}

// The context carries the view class, the document and this template into LoadFrame. On failure
// the result is null and the document is left to the caller.
CFrameWnd* CDocTemplate::CreateNewFrame(CDocument* doc, CFrameWnd* other) {
  CCreateContext context;
  context.m_pCurrentFrame = other;
  context.m_pCurrentDoc = doc;
  context.m_pNewViewClass = viewClass_;
  context.m_pNewDocTemplate = this;
  CObject* object = frameClass_ ? frameClass_->CreateObject() : nullptr;
  auto* frame = dynamic_cast<CFrameWnd*>(object);
  if (!frame) {
    delete object;
    return nullptr;
  }
  LoadTemplate();
  // A child frame borrows the template's menu and must not outlive it; its accelerator table is
  // handed over only once LoadFrame has succeeded.
  if (auto* child = dynamic_cast<CMDIChildWnd*>(frame)) {
    child->m_hMenuShared = m_hMenuShared;
    child->m_hAccelTable = nullptr;
  }
  // The frame owns itself once its window exists; a failed creation leaves it to us.
  if (!frame->LoadFrame(idResource_, WS_OVERLAPPEDWINDOW | FWS_ADDTOTITLE, nullptr, &context)) {
    if (!frame->m_hWnd) delete frame;
    return nullptr;
  }
  if (auto* child = dynamic_cast<CMDIChildWnd*>(frame)) child->m_hAccelTable = m_hAccelTable;
  return frame;
}

void CDocTemplate::InitialUpdateFrame(CFrameWnd* frame, CDocument* doc, BOOL makeVisible) {
  frame->InitialUpdateFrame(doc, makeVisible);
}

// `match` is set only for yesAlreadyOpen. An open document comes first, then the extension list,
// so ".aaa;.bbb" accepts "/x/song.BBB"; any other path is still a foreign attempt, which leaves
// the decision to OnOpenDocument.
CDocTemplate::Confidence CDocTemplate::MatchDocType(const char* path, CDocument*& match) {
  match = nullptr;
  for (CDocument* doc : Documents()) {
    if (doc->GetPathName().CompareNoCase(path) == 0) {
      match = doc;
      return yesAlreadyOpen;
    }
  }
  CString ext;
  if (GetDocString(ext, filterExt) && !ext.IsEmpty()) {
    const CString p(path);
    for (int start = 0; start < ext.GetLength();) {
      int end = ext.Find(';', start);
      if (end < 0) end = ext.GetLength();
      const CString one = ext.Mid(start, end - start);
      if (p.GetLength() >= one.GetLength() && p.Right(one.GetLength()).CompareNoCase(one) == 0) return yesAttemptNative;
      start = end + 1;
    }
  }
  return yesAttemptForeign;
}

void CDocTemplate::AddDocument(CDocument* doc) { doc->m_pDocTemplate = this; }
void CDocTemplate::RemoveDocument(CDocument* doc) { doc->m_pDocTemplate = nullptr; }

BOOL CDocTemplate::SaveAllModified() {
  for (CDocument* doc : Documents()) {
    if (!doc->SaveModified()) return FALSE;
  }
  return TRUE;
}

// Goes through the copy Documents() returns, because closing can take a document out of the
// template's own list.
void CDocTemplate::CloseAllDocuments(BOOL) {
  for (CDocument* doc : Documents()) doc->OnCloseDocument();
}

// The list deletes the documents itself here, so their own auto-delete is switched off first.
CMultiDocTemplate::~CMultiDocTemplate() {
  for (auto& doc : documents_) doc->m_bAutoDelete = FALSE;
  documents_.clear();
}

void CMultiDocTemplate::AddDocument(CDocument* doc) {
  CDocTemplate::AddDocument(doc);
  documents_.emplace_back(doc);
}

// Taken out of the list first, then released from the template, and deleted when `owned` goes out
// of scope: after this call `doc` is dangling. A document the list does not hold is left alone.
void CMultiDocTemplate::RemoveDocument(CDocument* doc) {
  auto it = std::find_if(documents_.begin(), documents_.end(), [doc](const auto& d) { return d.get() == doc; });
  if (it == documents_.end()) return;
  std::unique_ptr<CDocument> owned = std::move(*it);
  documents_.erase(it);
  CDocTemplate::RemoveDocument(doc);
}

std::vector<CDocument*> CMultiDocTemplate::Documents() const {
  std::vector<CDocument*> out;
  for (const auto& d : documents_) out.push_back(d.get());
  return out;
}

// The count rises before use: from 0, a docName of "Song" gives "Song1", then "Song2". Without a
// docName it is "Untitled1".
void CMultiDocTemplate::SetDefaultTitle(CDocument* doc) {
  CString name;
  if (!GetDocString(name, docName)) name = "Untitled";
  CString title;
  title.Format("%s%u", name.GetString(), ++m_nUntitledCount);
  doc->SetTitle(title);
}

// A null path means a new document. The order is document, frame, contents, then the first update,
// so the frame exists before the file is read and is shown only after that succeeded. Failure on
// the way gives null.
CDocument* CMultiDocTemplate::OpenDocumentFile(const char* path, BOOL makeVisible) {
  CDocument* doc = CreateNewDocument();
  if (!doc) return nullptr;
  const BOOL autoDelete = doc->m_bAutoDelete;
  doc->m_bAutoDelete = FALSE;  // a failing frame must not take the document with it
  CFrameWnd* frame = CreateNewFrame(doc, nullptr);
  doc->m_bAutoDelete = autoDelete;
  if (!frame) {
    RemoveDocument(doc);
    return nullptr;
  }
  if (!path) {
    SetDefaultTitle(doc);
    if (!doc->OnNewDocument()) {
      frame->DestroyWindow();
      return nullptr;
    }
    m_nUntitledCount = m_nUntitledCount;  // kept for the next new document
  } else {
    CWaitCursor wait;
    if (!doc->OnOpenDocument(path)) {
      // The frame goes, and with its last view the document.
      frame->DestroyWindow();
      return nullptr;
    }
    // Set only after a successful load, as MatchDocType finds open documents by this path.
    doc->SetPathName(path);
  }
  InitialUpdateFrame(frame, doc, makeVisible);
  return doc;
}

// ---- Document manager ----

CDocManager::~CDocManager() = default;

void CDocManager::AddDocTemplate(std::unique_ptr<CDocTemplate> tmpl) { templates_.push_back(std::move(tmpl)); }

void CDocManager::OnFileNew() {
  if (templates_.empty()) return;
  templates_.front()->OpenDocumentFile(nullptr);
}

void CDocManager::OnFileOpen() {
  CString name;
  if (!DoPromptFileName(name, "Open", TRUE, nullptr)) return;
  if (CWinApp* app = AfxGetApp()) app->OpenDocumentFile(name);
}

// Picks the template with the highest confidence; on a tie the one added first wins, as only a
// greater match replaces it. The existence test comes after the search, so a document already open
// is found even if its file is gone.
CDocument* CDocManager::OpenDocumentFile(const char* path) {
  CDocTemplate* best = nullptr;
  CDocTemplate::Confidence bestMatch = CDocTemplate::noAttempt;
  for (const auto& tmpl : templates_) {
    CDocument* open = nullptr;
    const auto match = tmpl->MatchDocType(path, open);
    if (match == CDocTemplate::yesAlreadyOpen) {
      // Already open: its first frame comes to the front.
      for (CView* view : open->Views()) {
        if (CFrameWnd* frame = view->GetParentFrame()) {
          frame->ActivateFrame();
          break;
        }
      }
      return open;
    }
    if (match > bestMatch) {
      bestMatch = match;
      best = tmpl.get();
    }
  }
  if (!best) return nullptr;
  if (!FileExists(path) && !NamesDrivePath(path)) {
    CString text;
    text.Format("%s\nThe file could not be found.", path);
    AfxMessageBox(text, MB_ICONEXCLAMATION);
    return nullptr;
  }
  return best->OpenDocumentFile(path);
}

BOOL CDocManager::SaveAllModified() {
  for (const auto& tmpl : templates_) {
    if (!tmpl->SaveAllModified()) return FALSE;
  }
  return TRUE;
}

void CDocManager::CloseAllDocuments(BOOL endSession) {
  for (const auto& tmpl : templates_) tmpl->CloseAllDocuments(endSession);
}

int CDocManager::GetOpenDocumentCount() const {
  int count = 0;
  for (const auto& tmpl : templates_) count += static_cast<int>(tmpl->Documents().size());
  return count;
}

// The hook, if set, replaces the dialog altogether. `fileName` goes in as the suggestion and, with
// the Qt dialogs, is changed only when the user chooses something.
BOOL CDocManager::DoPromptFileName(CString& fileName, const char* title, BOOL openFile, CDocTemplate*) {
  if (filePromptHook) return filePromptHook(fileName, title, openFile != 0);
  const QString chosen = openFile ? QFileDialog::getOpenFileName(nullptr, title, QString::fromUtf8(fileName.GetString()))
                                  : QFileDialog::getSaveFileName(nullptr, title, QString::fromUtf8(fileName.GetString()));
  if (chosen.isEmpty()) return FALSE;
  fileName = chosen.toUtf8().toStdString();
  return TRUE;
}

// ---- Recent files ----

CRecentFileList::CRecentFileList(UINT start, const char* section, const char* entryFormat, int size, int maxDisplay)
    : start_(start), section_(section), entryFormat_(entryFormat), size_(size), maxDisplay_(maxDisplay) {}

// Newest first: with a, b, c, d in the list, adding c gives c, a, b, d. Case is ignored in the
// comparison; past `size_` the oldest entry drops out.
void CRecentFileList::Add(const char* path) {
  if (!path || !*path || size_ <= 0) return;
  auto it = std::find_if(names_.begin(), names_.end(), [path](const CString& n) { return n.CompareNoCase(path) == 0; });
  if (it != names_.end()) names_.erase(it);
  names_.insert(names_.begin(), CString(path));
  if (static_cast<int>(names_.size()) > size_) names_.resize(static_cast<size_t>(size_));
}

void CRecentFileList::Remove(int index) {
  if (index >= 0 && index < GetCount()) names_.erase(names_.begin() + index);
}

// Replaces the menu item of id `start_` with the current list. The first entry, or the grey
// "Recent File" line, keeps that id, so the item can be found again at the next update.
void CRecentFileList::UpdateMenu(CCmdUI* cmdUI) {
  HMENU menu = cmdUI->m_pMenu;
  if (!menu) return;
  // Take out the old entries after the first, then put the list in place of the first.
  for (UINT id = start_ + 1; id < start_ + static_cast<UINT>(size_); ++id) ::DeleteMenu(menu, id, MF_BYCOMMAND);
  if (names_.empty()) {
    ::ModifyMenu(menu, cmdUI->m_nIndex, MF_BYPOSITION | MF_STRING | MF_GRAYED, start_, "Recent File");
    cmdUI->m_nIndexMax = static_cast<UINT>(::GetMenuItemCount(menu));
    return;
  }
  ::DeleteMenu(menu, cmdUI->m_nIndex, MF_BYPOSITION);
  for (int i = 0; i < GetCount(); ++i) {
    CString shown = names_[static_cast<size_t>(i)];
    // Keeps the end of a long path, where the file name is: with a limit of 30, "..." and the last
    // 27 characters.
    if (maxDisplay_ > 3 && shown.GetLength() > maxDisplay_) shown = "..." + shown.Right(maxDisplay_ - 3);
    // A single '&' would be read as a mnemonic mark. Doubling comes after the cut, so a pair is
    // not split.
    shown.Replace("&", "&&");
    CString text;
    text.Format("&%d %s", i + 1, shown.GetString());
    ::InsertMenu(menu, cmdUI->m_nIndex + static_cast<UINT>(i), MF_BYPOSITION | MF_STRING, start_ + static_cast<UINT>(i), text);
  }
  // The loop over the menu goes on after the inserted entries.
  cmdUI->m_nIndex += static_cast<UINT>(GetCount()) - 1;
  cmdUI->m_nIndexMax = static_cast<UINT>(::GetMenuItemCount(menu));
  cmdUI->m_bEnableChanged = TRUE;
}

// Reads one value per slot, numbered from 1 up to `size_`; empty ones are skipped, so gaps close
// up.
void CRecentFileList::ReadList() {
  names_.clear();
  CWinApp* app = AfxGetApp();
  if (!app) return;
  for (int i = 0; i < size_; ++i) {
    CString entry;
    entry.Format(entryFormat_, i + 1);
    CString value = app->GetProfileString(section_, entry, "");
    if (!value.IsEmpty()) names_.push_back(value);
  }
}

void CRecentFileList::WriteList() {
  CWinApp* app = AfxGetApp();
  if (!app) return;
  for (int i = 0; i < size_; ++i) {
    CString entry;
    entry.Format(entryFormat_, i + 1);
    if (i < GetCount()) {
      app->WriteProfileString(section_, entry, names_[static_cast<size_t>(i)]);
    } else {
      // Null deletes the value, so a list that became shorter does not bring back old names at the
      // next start.
      app->WriteProfileString(section_, entry, nullptr);
    }
  }
}

// ---- Command line ----

void CCommandLineInfo::ParseParam(const char* param, BOOL flag, BOOL) {
  const CString p(param);
  if (flag) {
    if (p.CompareNoCase("pt") == 0) {
      m_nShellCommand = ShellCommand::FilePrintTo;
    } else if (p.CompareNoCase("p") == 0) {
      m_nShellCommand = ShellCommand::FilePrint;
    } else if (p.CompareNoCase("Unregister") == 0 || p.CompareNoCase("Unregserver") == 0) {
      m_nShellCommand = ShellCommand::AppUnregister;
    } else if (p.CompareNoCase("Register") == 0 || p.CompareNoCase("Regserver") == 0) {
      m_nShellCommand = ShellCommand::AppRegister;
    } else if (p.CompareNoCase("dde") == 0) {
      m_nShellCommand = ShellCommand::FileDDE;
    } else if (p.CompareNoCase("Embedding") == 0) {
      m_bRunEmbedded = TRUE;
      m_bShowSplash = FALSE;
    } else if (p.CompareNoCase("Automation") == 0) {
      m_bRunAutomated = TRUE;
      m_bShowSplash = FALSE;
    } else if (p.CompareNoCase("nologo") == 0) {
      m_bShowSplash = FALSE;
    }
    return;
  }
  // The first name is the file and turns FileNew into FileOpen; an earlier print switch is kept. A
  // second name counts only after "pt", as the printer; others are dropped.
  if (m_strFileName.IsEmpty()) {
    m_strFileName = p;
    if (m_nShellCommand == ShellCommand::FileNew) m_nShellCommand = ShellCommand::FileOpen;
  } else if (m_nShellCommand == ShellCommand::FilePrintTo && m_strPrinterName.IsEmpty()) {
    m_strPrinterName = p;
  }
}

// ---- Application ----

IMPLEMENT_DYNAMIC(CWinApp, CCmdTarget)

BEGIN_MESSAGE_MAP(CWinApp, CCmdTarget)
  ON_COMMAND(ID_FILE_NEW, OnFileNew)
  ON_COMMAND(ID_FILE_OPEN, OnFileOpen)
  ON_COMMAND(ID_APP_EXIT, OnAppExit)
  ON_COMMAND_EX_RANGE(ID_FILE_MRU_FILE1, ID_FILE_MRU_FILE16, OnOpenRecentFile)
  ON_UPDATE_COMMAND_UI(ID_FILE_MRU_FILE1, OnUpdateRecentFileMenu)
END_MESSAGE_MAP()

CWinApp::CWinApp(const char* appName) : m_pszAppName(appName ? appName : "") {
  theApp = this;
  m_hInstance = ::GetModuleHandle(nullptr);
}

namespace vs::fw {

namespace {
// Not owned: whoever sets the link must keep it alive until it is replaced or cleared. Atomic, so
// it can be set and read on different threads.
std::atomic<ShellOpenLink*> gShellOpenLink{nullptr};
}  // namespace

ShellOpenLink::~ShellOpenLink() = default;
void SetShellOpenLink(ShellOpenLink* link) { gShellOpenLink = link; }
ShellOpenLink* GetShellOpenLink() { return gShellOpenLink; }

}  // namespace vs::fw

// Queue between the link's server callback, which adds commands, and the GUI thread, which takes
// them. `mutex` guards `waiting`. It is held by shared_ptr so that the callback can notice with a
// weak_ptr that the application is gone.
struct CWinApp::ShellCommands {
  std::mutex mutex;
  std::deque<std::string> waiting;
  // Whether `waiting` holds any, readable without the lock.
  std::atomic<bool> pending{false};
  DWORD guiThread = 0;
  bool serving = false;
};

namespace {

// Wakes the GUI thread's message loop for waiting shell commands.
UINT ShellCommandMessage() {
  static const UINT message = ::RegisterWindowMessage("VsFrameworkShellCommand");
  return message;
}

}  // namespace

// The server is stopped only if this object started it. theApp is cleared only if it still points
// here, as a later object may have replaced it.
CWinApp::~CWinApp() {
  if (shellCommands_ && shellCommands_->serving) {
    if (auto* link = vs::fw::GetShellOpenLink()) link->StopServer();
  }
  if (theApp == this) theApp = nullptr;
}

// TRUE means the command was understood, not that the document opened; OpenDocumentFile's result
// is not passed on.
BOOL CWinApp::OnDDECommand(LPSTR command) {
  auto* link = vs::fw::GetShellOpenLink();
  std::string path;
  if (!command || !link || !link->ParseOpenCommand(command, path)) return FALSE;
  OpenDocumentFile(path.c_str());
  return TRUE;
}

// Must run on the thread whose loop is to carry out the commands, since its id is noted here. A
// second call while serving does nothing; after a failed start it tries again.
void CWinApp::EnableShellOpen() {
  auto* link = vs::fw::GetShellOpenLink();
  if (!link) {
    OutputDebugStringA("VsPlatformUi: no desktop integration loaded; the open service is not served\n");
    return;
  }
  if (shellCommands_ && shellCommands_->serving) return;
  shellCommands_ = std::make_shared<ShellCommands>();
  shellCommands_->guiThread = ::GetCurrentThreadId();
  std::weak_ptr<ShellCommands> commands = shellCommands_;
  shellCommands_->serving = link->StartServer([commands](const std::string& command) {
    auto target = commands.lock();
    if (!target) return;
    {
      std::lock_guard guard(target->mutex);
      target->waiting.push_back(command);
      target->pending.store(true, std::memory_order_release);
    }
    ::PostThreadMessage(target->guiThread, ShellCommandMessage(), 0, 0);
  });
  if (!shellCommands_->serving) OutputDebugStringA("VsPlatformUi: the open service could not be served\n");
}

// Takes one command at a time under the lock and runs it without, so the server can add more
// meanwhile and a nested message loop that calls this again does not block on the mutex.
void CWinApp::RunShellCommands() {
  if (!shellCommands_) return;
  for (;;) {
    std::string command;
    {
      std::lock_guard guard(shellCommands_->mutex);
      if (shellCommands_->waiting.empty()) return;
      command = std::move(shellCommands_->waiting.front());
      shellCommands_->waiting.pop_front();
      shellCommands_->pending.store(!shellCommands_->waiting.empty(), std::memory_order_release);
    }
    std::vector<char> text(command.begin(), command.end());
    text.push_back('\0');
    if (!OnDDECommand(text.data())) OutputDebugStringA(("VsPlatformUi: shell command not carried out: " + command + "\n").c_str());
  }
}

void CWinApp::RegisterShellFileTypes(BOOL) {
  auto* link = vs::fw::GetShellOpenLink();
  if (!link || !m_pDocManager) return;
  char program[4096] = {};
  const DWORD length = ::GetModuleFileName(nullptr, program, sizeof(program));
  // A length equal to the buffer size means the path was cut off, and a cut path must not be
  // registered.
  if (length == 0 || length >= sizeof(program)) return;
  for (const auto& tmpl : m_pDocManager->Templates()) {
    CString typeId, typeName, extension;
    // Templates without a type id have nothing to register. A missing name or extension stays
    // empty and is passed on.
    if (!tmpl->GetDocString(typeId, CDocTemplate::regFileTypeId) || typeId.IsEmpty()) continue;
    tmpl->GetDocString(typeName, CDocTemplate::regFileTypeName);
    tmpl->GetDocString(extension, CDocTemplate::filterExt);
    const HRESULT hr = link->RegisterDocumentType(typeId.GetString(), typeName.GetString(), extension.GetString(), program);
    if (FAILED(hr)) OutputDebugStringA(("VsPlatformUi: document type " + std::string(typeId.GetString()) + " not registered\n").c_str());
  }
}

int CWinApp::ExitInstance() {
  if (m_pRecentFileList) m_pRecentFileList->WriteList();
  return m_nExitCode;
}

// TRUE means the message is used up and must not be dispatched. The wake-up message, which has no
// window, runs the queue; others climb from their window through its parents.
BOOL CWinApp::PreTranslateMessage(MSG* msg) {
  if (!msg->hwnd && msg->message == ShellCommandMessage()) {
    RunShellCommands();
    return TRUE;
  }
  // The window under the message and its parents first, then the main window.
  for (HWND h = msg->hwnd; h; h = ::GetParent(h)) {
    CWnd* wnd = CWnd::FromHandlePermanent(h);
    if (wnd && wnd->PreTranslateMessage(msg)) return TRUE;
    // The main window has had its turn at this point, so the call after the loop, meant for
    // windows outside its parent chain, is not reached.
    if (m_pMainWnd && h == m_pMainWnd->m_hWnd) return FALSE;
  }
  return m_pMainWnd && m_pMainWnd->PreTranslateMessage(msg);
}

BOOL CWinApp::PumpMessage() {
  MSG msg;
  // GetMessage returns 0 for WM_QUIT, whose wParam is the exit code that ExitInstance returns.
  if (!::GetMessage(&msg, nullptr, 0, 0)) {
    m_nExitCode = static_cast<int>(msg.wParam);
    return FALSE;
  }
  // A command whose wake-up a modal loop took (a burn's dialog, a progress loop) is carried out by
  // the first message the main loop gets afterwards: idle time may not come while messages keep
  // arriving.
  if (shellCommands_ && shellCommands_->pending.load(std::memory_order_acquire)) RunShellCommands();
  if (!PreTranslateMessage(&msg)) {
    ::TranslateMessage(&msg);
    ::DispatchMessage(&msg);
  }
  return TRUE;
}

// The first idle call does the work and asks for another, which has nothing to do and returns
// FALSE to end the idle phase.
BOOL CWinApp::OnIdle(LONG count) {
  if (count <= 0) {
    // A command whose wake-up a modal loop took is carried out here.
    RunShellCommands();
    // Bars and titles follow the state of the commands.
    if (m_pMainWnd && m_pMainWnd->m_hWnd) {
      m_pMainWnd->SendMessage(WM_IDLEUPDATECMDUI, TRUE, 0);
      m_pMainWnd->SendMessageToDescendants(WM_IDLEUPDATECMDUI, TRUE, 0, TRUE);
    }
    return TRUE;
  }
  return FALSE;
}

int CWinApp::Run() {
  LONG idleCount = 0;
  bool idle = true;
  for (;;) {
    MSG peek;
    // PM_NOREMOVE only looks, so PumpMessage still gets the message. With an empty queue OnIdle(0)
    // returns TRUE and OnIdle(1) FALSE; then `idle` is false and PumpMessage waits.
    while (idle && !::PeekMessage(&peek, nullptr, 0, 0, PM_NOREMOVE)) {
      if (!OnIdle(idleCount++)) idle = false;
    }
    if (!PumpMessage()) return ExitInstance();
    // Messages that come often and change nothing do not restart idle processing.
    idle = true;
    idleCount = 0;
  }
}

int CWinApp::DoMessageBox(const char* text, UINT type, UINT) {
  HWND owner = m_pMainWnd ? m_pMainWnd->m_hWnd : nullptr;
  CWaitCursor::RestoreCursor();
  return ::MessageBox(owner, text, m_pszAppName, type);
}

void CWinApp::AddDocTemplate(std::unique_ptr<CDocTemplate> tmpl) {
  if (!docManager_) {
    docManager_ = std::make_unique<CDocManager>();
    m_pDocManager = docManager_.get();
  }
  docManager_->AddDocTemplate(std::move(tmpl));
}

CDocument* CWinApp::OpenDocumentFile(const char* path) {
  return m_pDocManager ? m_pDocManager->OpenDocumentFile(path) : nullptr;
}

void CWinApp::AddToRecentFileList(const char* path) {
  if (m_pRecentFileList) m_pRecentFileList->Add(path);
}

BOOL CWinApp::SaveAllModified() { return m_pDocManager ? m_pDocManager->SaveAllModified() : TRUE; }

void CWinApp::CloseAllDocuments(BOOL endSession) {
  if (m_pDocManager) m_pDocManager->CloseAllDocuments(endSession);
}

// Must come before the settings are read or written: the registry path is built from both names.
// The profile name is taken over now, so a later change of the application name does not move the
// settings.
void CWinApp::SetRegistryKey(const char* company) {
  m_pszRegistryKey = company ? company : "";
  m_pszProfileName = m_pszAppName;
}

CString CWinApp::GetAppRegistryPath() const {
  CString path;
  path.Format("Software\\%s\\%s", m_pszRegistryKey.GetString(), m_pszProfileName.GetString());
  return path;
}

// Reading opens the key without creating it, so a lookup leaves no empty sections behind; writing
// creates what is missing. The caller closes the key. A null or empty section means the
// application's own key.
HKEY CWinApp::GetSectionKey(const char* section, bool create) {
  CString path = GetAppRegistryPath();
  if (section && *section) path += CString("\\") + section;
  HKEY key = nullptr;
  const LSTATUS status = create ? ::RegCreateKeyEx(HKEY_CURRENT_USER, path, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr)
                                : ::RegOpenKeyEx(HKEY_CURRENT_USER, path, 0, KEY_READ, &key);
  return status == ERROR_SUCCESS ? key : nullptr;
}

UINT CWinApp::GetProfileInt(const char* section, const char* entry, int defaultValue) {
  HKEY key = GetSectionKey(section, false);
  if (!key) return static_cast<UINT>(defaultValue);
  DWORD value = 0, type = 0, size = sizeof(value);
  const LSTATUS status = ::RegQueryValueEx(key, entry, nullptr, &type, reinterpret_cast<LPBYTE>(&value), &size);
  ::RegCloseKey(key);
  // Another type, or a value that does not fit into 4 bytes, gives the default rather than part of
  // the data.
  if (status != ERROR_SUCCESS || type != REG_DWORD) return static_cast<UINT>(defaultValue);
  return value;
}

BOOL CWinApp::WriteProfileInt(const char* section, const char* entry, int value) {
  HKEY key = GetSectionKey(section);
  if (!key) return FALSE;
  const DWORD v = static_cast<DWORD>(value);
  const LSTATUS status = ::RegSetValueEx(key, entry, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&v), sizeof(v));
  ::RegCloseKey(key);
  return status == ERROR_SUCCESS;
}

CString CWinApp::GetProfileString(const char* section, const char* entry, const char* defaultValue) {
  HKEY key = GetSectionKey(section, false);
  if (!key) return CString(defaultValue);
  DWORD type = 0, size = 0;
  LSTATUS status = ::RegQueryValueEx(key, entry, nullptr, &type, nullptr, &size);
  CString out(defaultValue);
  if (status == ERROR_SUCCESS && (type == REG_SZ || type == REG_EXPAND_SZ)) {
    // One byte more than stored, so the text ends in a zero even if the stored value has none; the
    // resize below then cuts at the first zero.
    std::string buffer(size + 1, '\0');
    status = ::RegQueryValueEx(key, entry, nullptr, &type, reinterpret_cast<LPBYTE>(buffer.data()), &size);
    if (status == ERROR_SUCCESS) {
      buffer.resize(std::strlen(buffer.c_str()));
      out = CString(buffer);
    }
  }
  ::RegCloseKey(key);
  return out;
}

// Null has a meaning for both arguments: no entry deletes the section, no value deletes the entry.
// Deleting what is not there counts as success.
BOOL CWinApp::WriteProfileString(const char* section, const char* entry, const char* value) {
  if (!entry) {
    // No entry: the whole section goes.
    HKEY base = GetSectionKey(nullptr);
    if (!base) return FALSE;
    const LSTATUS status = ::RegDeleteTree(base, section);
    ::RegCloseKey(base);
    return status == ERROR_SUCCESS || status == ERROR_FILE_NOT_FOUND;
  }
  HKEY key = GetSectionKey(section);
  if (!key) return FALSE;
  LSTATUS status;
  if (!value) {
    status = ::RegDeleteValue(key, entry);
    if (status == ERROR_FILE_NOT_FOUND) status = ERROR_SUCCESS;
  } else {
    status = ::RegSetValueEx(key, entry, 0, REG_SZ, reinterpret_cast<const BYTE*>(value),
                             static_cast<DWORD>(std::strlen(value) + 1));
  }
  ::RegCloseKey(key);
  return status == ERROR_SUCCESS;
}

BOOL CWinApp::GetProfileBinary(const char* section, const char* entry, std::vector<BYTE>& data) {
  data.clear();
  HKEY key = GetSectionKey(section, false);
  if (!key) return FALSE;
  DWORD type = 0, size = 0;
  LSTATUS status = ::RegQueryValueEx(key, entry, nullptr, &type, nullptr, &size);
  if (status == ERROR_SUCCESS && type == REG_BINARY) {
    data.resize(size);
    status = ::RegQueryValueEx(key, entry, nullptr, &type, data.data(), &size);
  } else {
    status = ERROR_FILE_NOT_FOUND;
  }
  ::RegCloseKey(key);
  if (status != ERROR_SUCCESS) data.clear();
  return status == ERROR_SUCCESS;
}

BOOL CWinApp::WriteProfileBinary(const char* section, const char* entry, const BYTE* data, UINT size) {
  HKEY key = GetSectionKey(section);
  if (!key) return FALSE;
  const LSTATUS status = ::RegSetValueEx(key, entry, 0, REG_BINARY, data, size);
  ::RegCloseKey(key);
  return status == ERROR_SUCCESS;
}

// At most 16 entries, as the message map covers ID_FILE_MRU_FILE1 to ID_FILE_MRU_FILE16: a request
// for 20 gives 16. With 0 no list is made, and the methods that use it check for null.
void CWinApp::LoadStdProfileSettings(UINT maxMru) {
  if (maxMru == 0) return;
  m_pRecentFileList = std::make_unique<CRecentFileList>(ID_FILE_MRU_FILE1, "Recent File List", "File%d",
                                                        static_cast<int>(std::min<UINT>(maxMru, 16)));
  m_pRecentFileList->ReadList();
}

void CWinApp::ParseCommandLine(CCommandLineInfo& info) {
  for (size_t i = 0; i < args_.size(); ++i) {
    const std::string& a = args_[i];
    // "-x" is a switch; so is "/x" when it names no path (paths here begin with "/").
    const bool flag = a.size() > 1 && (a[0] == '-' || (a[0] == '/' && a.find_first_of("/.", 1) == std::string::npos));
    info.ParseParam(flag ? a.c_str() + 1 : a.c_str(), flag, i + 1 == args_.size());
  }
}

// FALSE reports a file that did not open or a command without handling here; FileNew gives TRUE
// whatever became of the new document.
BOOL CWinApp::ProcessShellCommand(CCommandLineInfo& info) {
  switch (info.m_nShellCommand) {
    case ShellCommand::FileNew:
      OnFileNew();
      return TRUE;
    case ShellCommand::FileOpen:
      return OpenDocumentFile(info.m_strFileName) != nullptr;
    case ShellCommand::FileNothing:
      return TRUE;
    default:
      // Printing, DDE and registration have no road here.
      return FALSE;
  }
}

void CWinApp::OnFileNew() {
  if (m_pDocManager) m_pDocManager->OnFileNew();
}

void CWinApp::OnFileOpen() {
  if (m_pDocManager) m_pDocManager->OnFileOpen();
}

BOOL CWinApp::OnOpenRecentFile(UINT id) {
  if (!m_pRecentFileList) return FALSE;
  const int index = static_cast<int>(id - ID_FILE_MRU_FILE1);
  if (index < 0 || index >= m_pRecentFileList->GetCount()) return FALSE;
  // A copy, because opening the file may add it to the list and move the entries.
  const CString path = (*m_pRecentFileList)[index];
  // A file that no longer opens leaves the list.
  if (!OpenDocumentFile(path)) m_pRecentFileList->Remove(index);
  return TRUE;
}

void CWinApp::OnUpdateRecentFileMenu(CCmdUI* cmdUI) {
  if (!m_pRecentFileList) {
    cmdUI->Enable(FALSE);
    return;
  }
  m_pRecentFileList->UpdateMenu(cmdUI);
}

// Sends WM_CLOSE instead of leaving the loop, so the exit takes the same way as closing the main
// window.
void CWinApp::OnAppExit() {
  if (m_pMainWnd) m_pMainWnd->SendMessage(WM_CLOSE);
}
