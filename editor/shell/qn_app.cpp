/*
 * Runs the editor from start-up to shut-down and holds the state its windows and documents share.
 * InitInstance works in a fixed order: the instance guard first, then the frame, skins, stream
 * manager, folders, settings, engine and file helper, and near the end the journals and files to
 * open. ExitInstance takes these down again, testing flags and pointers because start-up can stop
 * at several points. In between, pending_ carries how the next file is to be opened, and
 * documents, views and effect dialogs reach the application through links that the constructor
 * sets and the destructor clears.
 */
#include "editor/shell/qn_app.h"

#include <cfenv>
#include <cstring>
#include <ctime>

#include "com/apartment.h"
#include "common/fileio/file_helper_interface.h"
#include "common/format/temp_files.h"
#include "common/registry/registry_key.h"
#include "common/registry/settings_store.h"
#include "common/registry/stream_profile.h"
#include "common/settings/aiff_channel_tables.h"
#include "common/stream/host_info.h"
#include "editor/document/edit_command_registry.h"
#include "editor/document/qn_multitrack_doc.h"
#include "editor/effecthost/document_effect_dialogs.h"
#include "editor/effecthost/effect_dialog_services.h"
#include "editor/effecthost/fade_commands.h"
#include "editor/shell/about_dialog.h"
#include "editor/shell/app_document_link.h"
#include "editor/shell/child_frame.h"
#include "editor/shell/directx_probe.h"
#include "editor/kit/debug_line.h"
#include "editor/kit/help_launcher.h"
#include "editor/kit/program_dll.h"
#include "editor/kit/progress_dialog.h"
#include "editor/kit/progress_request.h"
#include "editor/kit/resource.h"
#include "editor/kit/resource_text.h"
#include "editor/kit/scroll_bar_skins.h"
#include "editor/kit/shared_fonts.h"
#include "editor/kit/skin_images.h"
#include "editor/shell/last_files.h"
#include "editor/shell/main_frame.h"
#include "editor/shell/splash_wnd.h"
#include "editor/shell/window_placement.h"
#include "editor/view/view_app_link.h"
#include "engine/core/engine_exports.h"
#include "kernel/files.h"
#include "kernel/find.h"
#include "kernel/modules.h"
#include "kernel/paths.h"
#include "shell/known_folders.h"
#include "ui/clipboard.h"
#include "ui/framework/view.h"
#include "ui/gdi.h"
#include "ui/gdiplus.h"

// The stream manager's and the engine's entries the application calls.
VS_EXPORT HRESULT WINAPI VLSCreateRegProfile(const char* key, IStreamProfile** out);
VS_EXPORT HRESULT WINAPI VLSInitialize(HINSTANCE application, IStreamProfile* profile, DWORD reserved, DWORD flags,
                                       const HostInfo* host);
VS_EXPORT HRESULT WINAPI VLSUninitialize();
VS_EXPORT IStreamManager* WINAPI VLSGetInstance();
VS_EXPORT HRESULT VnAsioLoadDefaultDriver();

namespace {

// The effect dialogs' progress dialog, error boxes and help through the application.
class AppEffectServices final : public EffectDialogServices {
 public:
  explicit AppEffectServices(CQnApp* app) : app_(app) {}
  HWND OpenProgress(CWnd* owner) override {
    // OpenProgressDialog fills the second slot and GetProgressWnd prefers that slot, so the handle
    // returned is that of the dialog just made.
    if (!app_->OpenProgressDialog(owner)) return nullptr;
    ProgressDialog* progress = app_->GetProgressWnd();
    return progress ? progress->m_hWnd : nullptr;
  }
  void CloseProgress() override { app_->CloseProgressDialog(); }
  int ReportError(HRESULT code, const char* caption, UINT type) override {
    return app_->ReportError(code, caption, nullptr, type);
  }
  BOOL OpenHelpTopic(DWORD topic) override { return HelpLauncher().OpenHelpTopic(topic) != 0; }
  void UpdateMainWindow() override {
    if (CWnd* main = AfxGetMainWnd()) main->UpdateWindow();
  }

 private:
  // Borrowed: the application owns this object through effectServices_ and withdraws its
  // registration in the destructor.
  CQnApp* app_;
};

constexpr char kProductName[] = "VelnorSound5";
constexpr char kVersionText[] = "5.00";
constexpr char kRevisionText[] = "R4";
constexpr char kLastFileSection[] = "Last File List";
// The file helper object.
constexpr char kFileHelperDll[] = "VsFileIo.dll";
constexpr const CLSID& kFileHelperClass = CLSID_FileHelper;
constexpr const IID& kFileHelperInterface = IID_IFileHelper;


// Takes the pointer by reference and clears it, so a second call on the same member does nothing.
void Release(IUnknown*& object) {
  if (object) object->Release();
  object = nullptr;
}

bool FileExists(const std::string& path) {
  const DWORD attributes = GetFileAttributesA(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

std::string SettingText(const char* name) {
  std::string text;
  ReadSettingString(kSettingsSection, name, "", text);
  return text;
}

// The folder a setting names when it is short enough and writable, else empty.
std::string UsableFolder(const std::string& folder) {
  if (folder.empty() || folder.size() >= MAX_PATH) return {};
  return IsWritableFolder(folder.c_str()) ? folder : std::string();
}

// The program's own file.
std::string ProgramPath() {
  char path[MAX_PATH] = {};
  GetModuleFileName(nullptr, path, sizeof(path));
  return path;
}

// The caller owns the bitmap; InitInstance keeps it in checkerboard_ and ExitInstance deletes it.
HBITMAP MakeCheckerboard() {
  HDC memory = CreateCompatibleDC(nullptr);
  if (!memory) return nullptr;
  HDC screen = GetDC(nullptr);
  // Made for the screen's DC, because a new memory DC holds a monochrome bitmap and anything
  // compatible with it would be monochrome too.
  HBITMAP bitmap = CreateCompatibleBitmap(screen, 64, 64);
  ReleaseDC(nullptr, screen);
  if (bitmap) {
    HGDIOBJ old = SelectObject(memory, bitmap);
    for (int y = 0; y < 64; ++y) {
      // Neighbouring pixels alternate: (0,0) has an even sum and is black, (1,0) and (0,1) are
      // white, (1,1) is black again.
      for (int x = 0; x < 64; ++x) SetPixel(memory, x, y, (x + y) % 2 ? RGB(255, 255, 255) : RGB(0, 0, 0));
    }
    // The bitmap has to leave the DC before the DC is deleted and the bitmap is handed out.
    SelectObject(memory, old);
  }
  DeleteDC(memory);
  return bitmap;
}

}  // namespace



PendingOpen::PendingOpen() {
  // The format record's second word is its type index, -1 for none.
  const int32_t none = -1;
  std::memcpy(formatRecord + 4, &none, sizeof(none));
}

EngineEntries EngineEntries::Real() {
  // The entries are matched by position, so their order must stay that of the fields in
  // EngineEntries. The application calls the stream manager and the engine through this table
  // rather than directly.
  return {&VLSCreateRegProfile, &VLSInitialize,     &VLSUninitialize,    &VLSGetInstance,
          &VnGetStreamInstanceMgr, &VnMtInitialize, &VnMtUninitialize, &VnAsioLoadDefaultDriver};
}

// Null when there is no application object or it is of another class.
CQnApp* QnApp() { return dynamic_cast<CQnApp*>(AfxGetApp()); }

// The recent-file range takes 16 consecutive command ids into one handler, which has to work out
// the entry from the id.
BEGIN_MESSAGE_MAP(CQnApp, CWinApp)
  ON_UPDATE_COMMAND_UI(ID_APP_EXIT_CMD, OnUpdateAppExit)
  ON_COMMAND(ID_APP_ABOUT_CMD, OnAppAbout)
  ON_COMMAND(ID_FILE_NEW_CMD, OnFileNew)
  ON_COMMAND(ID_FILE_OPEN_CMD, OnFileOpen)
  ON_UPDATE_COMMAND_UI(ID_FILE_OPEN_CMD, OnUpdateFileOpen)
  ON_COMMAND_EX_RANGE(ID_FILE_MRU_FIRST_CMD, ID_FILE_MRU_FIRST_CMD + 15, OnOpenRecentFile)
  ON_UPDATE_COMMAND_UI(ID_FILE_MRU_FIRST_CMD, OnUpdateRecentFileMenu)
END_MESSAGE_MAP()

CQnApp::CQnApp()
    : CWinApp("VelnorSound5 US"), engine_(EngineEntries::Real()), documentLink_(std::make_unique<AppDocumentLink>(this)) {
  documentLink_->FillDefaultHeader();
  // These registrations hold plain pointers to this object or to what it owns, so each needs its
  // counterpart in the destructor.
  SetDocumentAppLink(documentLink_.get());
  SetInPlaceEditLink(this);
  SetViewAppLink(this);
  // The skinned controls and the effect host, below the application, read its images folder.
  SetApplicationImagesFolder(GetImagesFolder());
  InstallDocumentEffectDialogs();
  effectServices_ = std::make_unique<AppEffectServices>(this);
  SetApplicationEffectServices(effectServices_.get());
  // A double click on the child frame's format area converts the document's sample type.
  SetSampleTypeRequest([](CDocument* document) {
    // Documents of other kinds ignore the request.
    if (auto* multitrack = dynamic_cast<CQnMultiTrackDoc*>(document)) multitrack->OnSampleType();
  });
}

CQnApp::~CQnApp() {
  SetSampleTypeRequest({});
  SetApplicationImagesFolder({});
  SetApplicationEffectServices(nullptr);
  // The document, edit and view links are cleared only while they still point here, so a link that
  // someone else has installed since then stays.
  if (GetDocumentAppLink() == documentLink_.get()) SetDocumentAppLink(nullptr);
  if (GetInPlaceEditLink() == this) SetInPlaceEditLink(nullptr);
  if (GetViewAppLink() == this) SetViewAppLink(nullptr);
  // ExitInstance saves the instance manager but keeps the reference; the one InitInstanceStore
  // obtained is given back here.
  if (instanceMgr_) instanceMgr_->Release();
}

std::vector<HMENU> CQnApp::DocumentMenus() const {
  std::vector<HMENU> menus;
  for (HMENU menu : menus_) {
    // A menu that failed to load is left out, so a position in the result does not tell which menu
    // it is.
    if (menu) menus.push_back(menu);
  }
  return menus;
}

CMainFrame* CQnApp::MainFrame() const { return dynamic_cast<CMainFrame*>(m_pMainWnd); }

void CQnApp::SetProgramFolder(const std::string& folder) { SetProgramDllFolder(folder); }

// ---- Start-up ----

bool CQnApp::RunGuard(const std::string& fileToHand) {
  auto directXOk = [] {
    DWORD version = 0;
    // The version starts at 0, so a probe that writes nothing counts as too old and brings up the
    // error box.
    GetDirectXVersion(&version, nullptr, 0);
    if (version >= kDirectX81) return true;
    ResourceText text;
    MessageBox(nullptr, text.Load(IDS_NEEDS_DIRECTX), kProductName, MB_OK | MB_ICONERROR);
    return false;
  };
  auto showError = [](const std::string& message) {
    MessageBox(nullptr, message.c_str(), kProductName, MB_OK | MB_ICONERROR);
  };
  // Every outcome other than Run makes InitInstance return FALSE, before any window or engine
  // exists. The DirectX test is passed as a callback, so the guard decides whether and when it
  // runs.
  return guard_.Acquire(directXOk, fileToHand, showError) == GuardOutcome::Run;
}

bool CQnApp::InitStreams() {
  IStreamProfile* profile = nullptr;
  const std::string key = std::string(kProgramKey) + "\\VsSSStream";
  engine_.createProfile(key.c_str(), &profile);
  if (profile) {
    profile->OpenSection("", 0);
    // The plug-in path is emptied in the profile before the stream manager is started with that
    // profile.
    profile->WriteString("PlugInPath", "");
    profile->CloseSection();
  }
  HostInfo host{};
  host.size = sizeof(HostInfo);
  host.hostKind = 400;
  host.hostNumber = 100;
  // The structure was zeroed, and copying one byte less than the field holds keeps its last byte
  // as the terminator.
  std::strncpy(host.productName, kProductName, sizeof(host.productName) - 1);
  host.productVersion = 500;
  host.flags = 0xFFF;
  std::strncpy(host.productName2, kProductName, sizeof(host.productName2) - 1);
  // Gives "5.00R4".
  std::snprintf(host.versionText, sizeof(host.versionText), "%s%s", kVersionText, kRevisionText);
  engine_.initializeStreams(m_hInstance, profile, 0, 0, &host);
  streamsStarted_ = true;
  if (profile) profile->Release();
  // Comes after initializeStreams, as the tables are written to the stream manager that call
  // brings up.
  if (IStreamManager* manager = engine_.streamManager()) WriteAiffChannelTables(*manager);
  return true;
}

bool CQnApp::PrepareFolders() {
  // A stored folder that is empty, too long or not writable is replaced by the system's temporary
  // folder, and the replacement is written back to the setting.
  std::string temp = UsableFolder(SettingText("TempPath"));
  if (temp.empty()) {
    temp = ExpandLongPath(vs::shell::KnownFolderPath(vs::shell::KnownFolder::Temporary));
    WriteSettingString(kSettingsSection, "TempPath", temp.c_str());
  }
  // ExitInstance writes this value to the setting again.
  tempBase_ = temp;
  PathPair pair;
  // Only logged here. InitInstanceStore asks for the same folder again, and an empty answer there
  // ends the start-up.
  if (!*GetProgramTempFolder(pair)) ShellDebug("start-up: the program's temporary folder could not be made");
  return true;
}

// Gets the instance manager, which stays in instanceMgr_, and borrows its store interface just
// long enough to set the folder and the logging. A false result ends the start-up.
bool CQnApp::InitInstanceStore() {
  if (FAILED(engine_.getInstanceMgr(&instanceMgr_)) || !instanceMgr_) return false;
  IStreamInstanceStore* store = nullptr;
  if (FAILED(instanceMgr_->QueryInterface(IID_IStreamInstanceStore, reinterpret_cast<void**>(&store))) || !store) {
    return false;
  }
  PathPair pair;
  const char* folder = GetProgramTempFolder(pair);
  // The chain stops at the first failure, so Load runs only once the folder and the logging are
  // set.
  bool ok = *folder && SUCCEEDED(store->SetFolder(folder, nullptr)) &&
            SUCCEEDED(store->SetTempLogging(static_cast<DWORD>(ReadSettingInt(kSettingsSection, "TempLogging", 0)))) &&
            SUCCEEDED(instanceMgr_->Load());
  store->Release();
  return ok;
}

// Needs m_pMainWnd to be the main frame already, as the pointer is used without a test. The show
// command it settles on goes into m_nCmdShow, which InitInstance passes to ShowWindow right
// afterwards.
void CQnApp::ApplyPlacement() {
  CMainFrame* frame = MainFrame();
  std::string stored;
  RegistryKey key;
  const bool have = key.Open(kSettingsSection) == ERROR_SUCCESS && key.QueryString("Position", stored) == ERROR_SUCCESS;
  WINDOWPLACEMENT current{};
  // Windows requires the length to be set before GetWindowPlacement is called.
  current.length = sizeof(current);
  frame->GetWindowPlacement(&current);
  const StartPlacement start = ChooseStartPlacement(have ? &stored : nullptr, current, m_nCmdShow);
  if (start.apply) frame->SetWindowPlacement(&start.placement);
  m_nCmdShow = start.showCommand;
}

bool CQnApp::CreateFileHelper() {
  return SUCCEEDED(CreateProgramDllObject(kFileHelperDll, kFileHelperClass, kFileHelperInterface,
                                          reinterpret_cast<void**>(&fileHelper_)));
}

// Has to run before OpenMidiController, which takes the switch and both device names from these
// members. Without stored values command logging is on and MIDI is off.
void CQnApp::LoadOptions() {
  commandLogging_ = ReadSettingInt(kSettingsSection, "CommandLogging", 1);
  midiUse_ = ReadSettingInt(kSettingsSection, "MidiDeviceUSE", 0);
  ReadSettingString(kSettingsSection, "MidiDeviceOut", "", midiOut_);
  ReadSettingString(kSettingsSection, "MidiDeviceIn", "", midiIn_);
}

void CQnApp::OpenMidiController(HWND callback) {
  short out = -1, in = -1;
  // Both devices must be named and found; with only one of them, neither is opened.
  if (!midiUse_ || midiOut_.empty() || midiIn_.empty() || !MidiPort::FindOutDevice(midiOut_.c_str(), &out) ||
      !MidiPort::FindInDevice(midiIn_.c_str(), &in))
    return;
  if (midi_.OpenOut(callback, static_cast<UINT>(out)) != MMSYSERR_NOERROR) return;
  // An input that fails to open closes the output again, so the controller ends up with both
  // directions or none.
  if (midi_.OpenIn(callback, static_cast<UINT>(in)) != MMSYSERR_NOERROR) midi_.CloseOut();
}

BOOL CQnApp::InitInstance() {
  m_hInstance = m_hInstance ? m_hInstance : GetModuleHandle(nullptr);
  // Taken before anything else is made, so the sweep of temporary leftovers further down can
  // compare against the moment this run began.
  startedAt_ = std::time(nullptr);
  CCommandLineInfo command;
  ParseCommandLine(command);
  // A missing file is handed on too: the instance that opens it says so.
  std::string handed;
  if (command.m_nShellCommand == ShellCommand::FileOpen && !command.m_strFileName.IsEmpty()) {
    // Made absolute because the file may be handed to another process, whose current folder can
    // differ from this one's.
    handed = ExpandLongPath(vs::kernel::AbsolutePath(command.m_strFileName.GetString()));
  }
  // 1, 2.
  if (!RunGuard(handed)) return FALSE;
  if (!guard_.PublishUser()) return FALSE;
  // 3.
  SetRegistryKey("Velnor");
  LoadStdProfileSettings(6);
  if (const DocumentTemplateMaker& maker = GetDocumentTemplateMaker()) {
    if (std::unique_ptr<CDocTemplate> made = maker(RUNTIME_CLASS(CChildFrame))) AddDocTemplate(std::move(made));
  } else {
    ShellDebug("start-up: no document template is registered");
  }
  // 4, 5.
  checkerboard_ = MakeCheckerboard();
  if (!checkerboard_) return FALSE;
  const UINT menuIds[3] = {IDR_MULTITRACK, IDR_FADE_MENU, IDR_VIEW_MENU};
  // A menu that does not load is no reason to stop; its slot stays null and both DocumentMenus and
  // ExitInstance test for that.
  for (int i = 0; i < 3; ++i) menus_[i] = LoadMenu(m_hInstance, MAKEINTRESOURCE(menuIds[i]));
  // 6.
  auto* frame = new CMainFrame;
  if (!frame->LoadFrame(IDR_MAINFRAME, 0x00CF8000)) {
    delete frame;
    return FALSE;
  }
  // MainFrame() reads this pointer, so everything below that asks for the frame depends on it
  // being set here.
  m_pMainWnd = frame;
  frame->DeferToolWindowPlacement();
  SetProgressTarget(frame->m_hWnd);
  // 7.
  EnableShellOpen();
  RegisterShellFileTypes(TRUE);
  // 8.
  Gdiplus::GdiplusStartupInput gdiplus;
  // The token stays 0 when GDI+ did not start, and ExitInstance shuts GDI+ down only for a token
  // other than 0.
  GdiplusStartup(&gdiplusToken_, &gdiplus, nullptr);
  // 9, 10.
  ParseCommandLine(command);
  EnableSplash(command.m_bShowSplash);
  ShowSplash(frame, GetImagesFolder());
  if (!LoadSkins()) return FALSE;
  // 11 to 14.
  InitStreams();
  PrepareFolders();
  // Marks the temporary folder as in use before anything is made in it.
  processMark_ = std::make_unique<ProcessMark>();
  if (!InitInstanceStore()) return FALSE;
  // 15.
  if (UsableFolder(SettingText("LastSaveDir")).empty()) {
    const std::string documents = vs::shell::KnownFolderPath(vs::shell::KnownFolder::Documents);
    // The result is not needed: the call fails when the folder exists already, which is the usual
    // case.
    CreateDirectoryA(documents.c_str(), nullptr);
    WriteSettingString(kSettingsSection, "LastSaveDir", ExpandLongPath(documents).c_str());
  }
  // 16 to 19.
  LoadAppSettings(defaults_);
  // A file of the command line opens as the setting says, as one chosen in File > Open does.
  pending_.documentType = static_cast<LONG>(defaults_.documentType);
  // The constructor filled this header before any settings were loaded; it is filled again now
  // that defaults_ is read.
  documentLink_->FillDefaultHeader();
  ApplyPlacement();
  KeepSplashOnTop(FALSE);
  frame->ShowWindow(m_nCmdShow);
  frame->UpdateWindow();
  progress_ = std::make_unique<ProgressDialog>();
  // The editor runs on without this dialog. GetProgressWnd then returns null until a second dialog
  // is opened, so its callers must test the result.
  if (!progress_->Create(frame)) progress_.reset();
  KeepSplashOnTop(FALSE);
  // 20 to 22. The edit commands are known by name before any journal is written or read: a
  // command without its name could not be rebuilt after a crash.
  RegisterEditCommands();
  RegisterFadeCommands();
  // A successful CoInitialize, which includes S_FALSE for a thread already set up, must be matched
  // by one CoUninitialize. The flag tells ExitInstance whether one is due.
  comStarted_ = SUCCEEDED(CoInitialize(nullptr));
  if (FAILED(engine_.initializeEngine(frame->m_hWnd))) {
    AfxMessageBox(IDS_INIT_ERROR, MB_OK);
    return FALSE;
  }
  engineStarted_ = true;
  if (IsAsioEnabled()) {
    // A driver that does not load is shown as a warning and the start goes on, unlike a failure of
    // the engine itself.
    if (HRESULT hr = engine_.loadDefaultAsioDriver(); FAILED(hr)) ReportError(hr, nullptr, nullptr, MB_ICONWARNING);
  }
  // 23.
  if (!CreateFileHelper()) {
    AfxMessageBox(IDS_INIT_ERROR, MB_OK);
    return FALSE;
  }
  // 24, 25.
  frame->BuildDirectXPluginMenu();
  frame->BuildVstPluginMenu();
  frame->BuildDmoPluginMenu();
  // Sets rounding and floating-point exception handling back to the defaults, whatever building
  // the plug-in menus left behind.
  std::fesetenv(FE_DFL_ENV);
  // 26.
  ParseCommandLine(command);
  // A start for embedding or automation ends here: it publishes itself but restores no journals,
  // opens no files and creates no tool windows.
  if (command.m_bRunEmbedded || command.m_bRunAutomated) {
    PublishInstanceInfo(ProgramPath().c_str());
    return TRUE;
  }
  // 27.
  if (command.m_nShellCommand == ShellCommand::FileOpen && !command.m_strFileName.IsEmpty()) {
    command.m_strFileName = ExpandLongPath(vs::kernel::AbsolutePath(command.m_strFileName.GetString())).c_str();
  } else if (command.m_nShellCommand == ShellCommand::FileNew || command.m_nShellCommand == ShellCommand::FileOpen) {
    // A start without a file name must not bring up an empty document or a nameless open. As
    // FileNothing it reaches the branch below that reopens the last files.
    command.m_nShellCommand = ShellCommand::FileNothing;
  }
  // 28.
  LoadOptions();
  OpenMidiController(frame->m_hWnd);
  // 29: documents restored from their journals take the place of the shell command. The instance
  // information is published all the same, so that a second start hands over to this one rather
  // than restoring the same journals again.
  // The journals of an editor that runs beside this one (a start that could not hand its file
  // over) are that editor's own, not an abnormal end's.
  const bool otherEditor = OtherEditorsRunning(*processMark_);
  if (otherEditor) ShellDebug("start-up: another editor runs; its journals are not offered");
  // With another editor running, RecoverJournals is not even called. The sweep below must stay
  // after this line, because files that a journal still names are not leftovers.
  const bool restored = !otherEditor && RecoverJournals();
  if (!restored) frame->UpdateWindow();
  // What killed work left that no journal still names.
  const LeftoverSweep swept = SweepTemporaryLeftovers(startedAt_, *processMark_);
  ShellDebug("start-up: %d temporary files and %d folders of ended work removed%s", swept.files, swept.folders,
             swept.othersRunning ? "; another editor uses the temporary folder" : "");
  if (command.m_nShellCommand == ShellCommand::FileNothing) {
    if (!restored && ReadSettingInt(kSettingsSection, "OpenLastFiles", 1)) {
      // Passed on as the fromMachine flag. A missing setting reads as 1, and 0 is then stored, so
      // later starts read the list with the flag off.
      const LONG first = ReadSettingInt(kSettingsSection, "OpenFirstFiles", 1);
      OpenLastFiles(first);
      if (first == 1) WriteSettingInt(kSettingsSection, "OpenFirstFiles", 0);
    }
  } else {
    // A file that cannot be opened has said why; the editor stays up, as after File > Open. A
    // restore does not drop the file the user asked for.
    ProcessShellCommand(command);
  }
  // 30 to 32.
  PublishInstanceInfo(ProgramPath().c_str());
  discWriter_ = IsDiscWriterInstalled();
  frame->CreateToolWindows();
  ShellDebug("start-up: tool windows created");
  KeepSplashOnTop(TRUE);
  if (MixerHost* mixer = frame->GetMixerView()) mixer->Rebuild();
  // 33.
  frame->SetForegroundWindow();
  // Sent rather than posted, so the frame has handled its activation before InitInstance returns.
  frame->SendMessage(WM_ACTIVATEAPP, 1, 0);
  return TRUE;
}

// ---- Shut-down ----

int CQnApp::ExitInstance() {
  // A start-up that stopped early leaves the splash up.
  KeepSplashOnTop(TRUE);
  // A process that never created the session mutex did not get past the guard, so it has nothing
  // below to undo and must not write settings.
  if (!guard_.SessionMutexCreated()) return CWinApp::ExitInstance();
  Release(documentKeep_);
  // The helper's code lives in a program DLL, so its reference goes before FreeUnusedProgramDlls
  // runs below.
  Release(fileHelper_);
  if (instanceMgr_) {
    IStreamInstanceStore* store = nullptr;
    if (SUCCEEDED(instanceMgr_->QueryInterface(IID_IStreamInstanceStore, reinterpret_cast<void**>(&store))) && store) {
      // The setting is read again, so a change made during the run applies to the Save that
      // follows. Save itself comes before the streams are shut down.
      store->SetTempLogging(static_cast<DWORD>(ReadSettingInt(kSettingsSection, "TempLogging", 0)));
      store->Release();
    }
    instanceMgr_->Save();
  }
  if (streamsStarted_) engine_.uninitializeStreams();
  if (engineStarted_) engine_.uninitializeEngine();
  // Cleared so that a repeated call does not shut either one down twice.
  streamsStarted_ = engineStarted_ = false;
  FreeUnusedProgramDlls();
  CloseInPlaceEdit();
  midi_.CloseOut();
  midi_.CloseIn();
  UnloadSkins();
  if (checkerboard_) DeleteObject(checkerboard_);
  checkerboard_ = nullptr;
  secondProgress_.reset();
  progress_.reset();
  SetProgressTarget(nullptr);
  SaveAppSettings(defaults_);
  DeleteNoiseProfiles();
  // Puts the folder chosen by PrepareFolders back under the setting. It is empty when the start
  // stopped before that step, and the stored value then stays as it is.
  if (!tempBase_.empty()) WriteSettingString(kSettingsSection, "TempPath", tempBase_.c_str());
  guard_.Close();
  for (HMENU& menu : menus_) {
    if (menu) DestroyMenu(menu);
    menu = nullptr;
  }
  // Balances the successful CoInitialize of the start-up, after the file helper and the engine are
  // gone.
  if (comStarted_) CoUninitialize();
  comStarted_ = false;
  if (gdiplusToken_) GdiplusShutdown(gdiplusToken_);
  gdiplusToken_ = 0;
  return CWinApp::ExitInstance();
}

// ---- Messages and errors ----

int CQnApp::DoMessageBox(const char* text, UINT type, UINT helpId) {
  CWnd* main = m_pMainWnd && m_pMainWnd->m_hWnd ? m_pMainWnd : nullptr;
  // Remembered so that a box shown while the window is already disabled, for example from within
  // another modal dialog, does not enable it too early.
  const bool wasEnabled = main && main->IsWindowEnabled();
  if (main) main->EnableWindow(FALSE);
  const int answer = CWinApp::DoMessageBox(text, type, helpId);
  if (main && wasEnabled) main->EnableWindow(TRUE);
  return answer;
}

// Shows the text for an error code and returns the button pressed. One code is dropped silently
// with the answer 0, and another appears under the warning caption instead of the caller's.
int CQnApp::ReportError(HRESULT code, const char* caption, const char* extra, UINT type) {
  if (static_cast<uint32_t>(code) == 0x83E80005u) return 0;
  constexpr uint32_t kNoMoreTracks = 0x83E807D5u;
  ResourceText text;
  std::string message = text.FormatError(code);
  if (static_cast<uint32_t>(code) != kNoMoreTracks) message += ' ';
  // The caller's text goes first, on a line of its own above the error's text.
  if (extra) message = std::string(extra) + "\n\r" + message;
  ResourceText warning;
  if (static_cast<uint32_t>(code) == kNoMoreTracks) caption = warning.Load(IDS_WARNING);
  HWND owner = m_pMainWnd ? m_pMainWnd->m_hWnd : nullptr;
  const bool wasEnabled = owner && IsWindowEnabled(owner);
  if (owner) EnableWindow(owner, FALSE);
  const int answer = MessageBox(owner, message.c_str(), caption, type);
  if (owner && wasEnabled) EnableWindow(owner, TRUE);
  if (CMainFrame* frame = MainFrame()) {
    // Disabling the frame takes the keyboard focus away, so it is given back to the active view
    // once the box has closed.
    if (CFrameWnd* active = frame->GetActiveFrame(); active && active->GetActiveView()) active->GetActiveView()->SetFocus();
  }
  return answer;
}

BOOL CQnApp::OnDDECommand(LPSTR command) {
  // Forgets a file type left from an earlier open, so the file of this command is not read as that
  // type.
  pending_.fileTypeIndex = -1;
  if (m_pMainWnd && m_pMainWnd->m_hWnd) {
    HWND main = m_pMainWnd->m_hWnd;
    if (::IsIconic(main)) ::ShowWindow(main, SW_RESTORE);
    ::SetForegroundWindow(main);
    ::BringWindowToTop(main);
    // An open dialog comes to the front with the window that owns it.
    if (HWND popup = ::GetLastActivePopup(main); popup && popup != main) {
      ::BringWindowToTop(popup);
      ::SetForegroundWindow(popup);
    }
  }
  const std::string text = command ? command : "";
  // This command carries no file: bringing the window to the front, done above, is all it asks
  // for.
  if (text == kActivateCommand) {
    ShellDebug("instance: activated by a second start");
    return TRUE;
  }
  // Before it is carried out: a file that cannot be opened says so in a box that waits.
  ShellDebug("instance: received %s", text.c_str());
  const BOOL done = CWinApp::OnDDECommand(command);
  ShellDebug(done ? "instance: carried out %s" : "instance: ignored the command %s", text.c_str());
  return done;
}

// ---- Progress dialogs ----

ProgressDialog* CQnApp::GetProgressWnd() { return secondProgress_ ? secondProgress_.get() : progress_.get(); }

BOOL CQnApp::OpenProgressDialog(CWnd* owner) {
  auto dialog = std::make_unique<ProgressDialog>();
  // The new dialog takes the slot only after it was created, so a failure leaves an earlier second
  // dialog in place.
  if (!dialog->Create(owner)) return FALSE;
  secondProgress_ = std::move(dialog);
  return TRUE;
}

// From here on GetProgressWnd falls back to the dialog made at start-up.
void CQnApp::CloseProgressDialog() { secondProgress_.reset(); }

// ---- Open files ----

void CQnApp::SaveOpenFileList() {
  RegistryKey key;
  if (key.Create(kLastFileSection) != ERROR_SUCCESS) return;
  for (;;) {
    char name[MAX_PATH] = {};
    DWORD size = sizeof(name);
    DWORD type = 0;
    // Index 0 is read each time because the remaining values move down after a deletion. A value
    // that cannot be deleted ends the loop, which would otherwise meet it forever.
    if (key.EnumValue(FALSE, 0, name, &size, &type) != ERROR_SUCCESS || key.DeleteValue(name) != ERROR_SUCCESS) break;
  }
  if (!m_pDocManager) return;
  for (const auto& tmpl : m_pDocManager->Templates()) {
    for (CDocument* document : tmpl->Documents()) {
      // Documents of other kinds give type 0, not split.
      auto* multiTrack = dynamic_cast<CQnMultiTrackDoc*>(document);
      const LONG type = multiTrack ? multiTrack->GetChannelMode() : 0;
      const bool split = multiTrack && multiTrack->GetSplitChannels() != 0;
      // The document's title names the value; the path, channel mode and split flag are packed
      // into its text, which OpenLastFiles parses again.
      key.SetString(document->GetTitle(), FormatLastFileEntry(document->GetPathName().GetString(), type, split).c_str());
    }
  }
}

void CQnApp::OpenLastFiles(BOOL fromMachine) {
  RegistryKey key;
  if (key.Open(kLastFileSection) != ERROR_SUCCESS) return;
  // All values are read before the first document opens, so nothing that opening does to the key
  // can disturb the enumeration.
  std::vector<std::string> entries;
  for (DWORD index = 0;; ++index) {
    char name[MAX_PATH] = {};
    // Set anew in each round, because the call overwrites it with the length of the name it found.
    DWORD size = sizeof(name);
    DWORD type = 0;
    if (key.EnumValue(fromMachine, index, name, &size, &type) != ERROR_SUCCESS) break;
    if (type != REG_SZ) continue;
    char value[MAX_PATH + 1] = {};
    DWORD valueSize = MAX_PATH;
    if (key.QueryStringBuffer(name, value, &valueSize) != ERROR_SUCCESS) continue;
    // The buffer is one byte larger than the size passed, so the text is terminated even when the
    // value fills it.
    value[MAX_PATH] = '\0';
    entries.emplace_back(value);
  }
  for (const std::string& text : entries) {
    LastFileEntry entry;
    // An entry that does not parse or whose file is gone is skipped without a message.
    if (!ParseLastFileEntry(text, entry) || !FileExists(entry.path)) continue;
    // Every field is set for each file, so no entry inherits the type or the split flag of the one
    // before.
    pending_.documentType = entry.documentType;
    pending_.splitChannels = entry.split;
    pending_.fileTypeIndex = -1;
    OpenDocumentFile(entry.path.c_str());
  }
}

// Stores the document and its path and asks for ReopenDocument by a message. Posting lets the
// caller, which may be running inside that document, return before the document is closed.
void CQnApp::RequestReopenDocument(CDocument* document) {
  if (!document) return;
  reopenDocument_ = document;
  reopenPath_ = document->GetPathName().GetString();
  static const UINT message = RegisterWindowMessage("MsgReopenDocument");
  if (m_pMainWnd) m_pMainWnd->PostMessage(message);
}

void CQnApp::ReopenDocument() {
  // Nothing is pending when the message arrives a second time, as both members are cleared below.
  if (reopenPath_.empty() || !reopenDocument_) return;
  auto* multiTrack = dynamic_cast<CQnMultiTrackDoc*>(reopenDocument_);
  // Read before OnCloseDocument, after which the document must not be touched any more.
  pending_.fileTypeIndex = multiTrack ? multiTrack->GetDocumentKind() : -1;
  reopenDocument_->OnCloseDocument();
  pending_.documentType = static_cast<LONG>(defaults_.documentType);
  // Copied so that the members can be cleared before the file opens; a new request made meanwhile
  // is then not lost.
  const std::string path = reopenPath_;
  reopenPath_.clear();
  reopenDocument_ = nullptr;
  OpenDocumentFile(path.c_str());
}

// ---- In-place label editor ----

InPlaceLabelEditor* CQnApp::ShowInPlaceEdit(void* markers, const BYTE* record, int mode) {
  // An editor that is already open closes even when this call then returns null.
  CloseInPlaceEdit();
  if (!record || !inPlaceFactory_) return nullptr;
  // The editor works on this copy, so the caller's record need not outlive the call, but it must
  // hold at least as many bytes as the copy. The markers pointer is kept as it is and has to stay
  // valid for ToggleInPlaceEdit.
  std::memcpy(inPlaceRecord_, record, sizeof(inPlaceRecord_));
  inPlaceMarkers_ = markers;
  // Byte 4 of the record is the marker kind; kind 4 is never edited in place.
  const bool readOnly = mode != 1 || inPlaceRecord_[4] == 4;
  inPlace_ = inPlaceFactory_(markers, inPlaceRecord_, readOnly);
  return inPlace_.get();
}

// Makes the open editor anew from the stored markers and record, this time writable unless the
// record is of kind 4. Does nothing when no editor is open.
void CQnApp::ToggleInPlaceEdit() {
  if (!inPlace_ || !inPlaceFactory_) return;
  CloseInPlaceEdit();
  inPlace_ = inPlaceFactory_(inPlaceMarkers_, inPlaceRecord_, inPlaceRecord_[4] == 4);
}

void CQnApp::CloseInPlaceEdit() {
  if (inPlace_) inPlace_->Hide();
  inPlace_.reset();
}

BOOL CQnApp::GetInPlaceEdit(DWORD* firstWord) {
  if (!inPlace_) {
    if (firstWord) *firstWord = 0;
    return FALSE;
  }
  // Copies the first four bytes of the record; without an open editor the caller gets 0 and FALSE.
  if (firstWord) std::memcpy(firstWord, inPlaceRecord_, sizeof(DWORD));
  return TRUE;
}

BOOL CQnApp::IsInPlaceEditWritable() { return inPlace_ && !inPlace_->IsReadOnly(); }

// ---- Documents ----

namespace {

// Every open multitrack document's engine object.
template <class Call>
void ForEachMultiTrack(CDocManager* manager, Call call) {
  if (!manager) return;
  for (const auto& tmpl : manager->Templates()) {
    for (CDocument* document : tmpl->Documents()) {
      auto* multiTrack = dynamic_cast<CQnMultiTrackDoc*>(document);
      // Documents of other kinds, and those without an engine object, are passed over.
      if (IMultiTrack* engine = multiTrack ? multiTrack->GetMultiTrack() : nullptr) call(engine);
    }
  }
}

}  // namespace

void CQnApp::SetReadAutomation(BOOL flag) {
  // The flag goes into the defaults, which ExitInstance saves, and to every open multitrack
  // engine, so stored and running state agree. SetWriteAutomation works the same way.
  defaults_.readAutomation = flag;
  ForEachMultiTrack(m_pDocManager, [flag](IMultiTrack* engine) { engine->SetReadAutomation(flag); });
  UpdateAllDocuments();
}

void CQnApp::SetWriteAutomation(BOOL flag) {
  defaults_.writeAutomation = flag;
  ForEachMultiTrack(m_pDocManager, [flag](IMultiTrack* engine) { engine->SetWriteAutomation(flag); });
  UpdateAllDocuments();
}

void CQnApp::UpdateAllDocuments() {
  if (!m_pDocManager) return;
  for (const auto& tmpl : m_pDocManager->Templates()) {
    // A null sender means that no view is left out of the update.
    for (CDocument* document : tmpl->Documents()) document->UpdateAllViews(nullptr);
  }
}

CDocument* CQnApp::GetActiveMultiTrackDoc() {
  CMainFrame* frame = MainFrame();
  if (!frame || !frame->m_hWnd) return nullptr;
  CFrameWnd* active = frame->GetActiveFrame();
  // Returns whatever document the active frame holds without testing its kind, so a caller that
  // needs a multitrack document has to cast and check.
  return active ? active->GetActiveDocument() : nullptr;
}

int CQnApp::RefreshMarkerList(int item) {
  CMainFrame* frame = MainFrame();
  MarkerListHost* list = frame && frame->m_hWnd ? static_cast<MarkerListHost*>(frame->ToolHost(ToolWindow::MarkerList)) : nullptr;
  if (!list) return -1;
  list->RefreshList();
  // An item of -1 refreshes the list and leaves the selection alone; -1 is also the answer when
  // there is no list.
  return item == -1 ? -1 : list->SelectItem(item);
}

LRESULT CQnApp::RefreshAnalysisWnd(LPARAM value) {
  CMainFrame* frame = MainFrame();
  CFrameWnd* analysisFrame = frame && frame->m_hWnd ? frame->ToolFrame(ToolWindow::Analysis) : nullptr;
  auto* analysis = analysisFrame ? static_cast<AnalysisHost*>(frame->ToolHost(ToolWindow::Analysis)) : nullptr;
  // A hidden analysis window is not refreshed and the answer is 0, the same as when it does not
  // exist.
  if (!analysis || !analysisFrame->IsWindowVisible()) return 0;
  return analysis->Refresh(value);
}

LONG CQnApp::GetEffectLauncherState() {
  CMainFrame* frame = MainFrame();
  EffectLauncherHost* launcher = frame && frame->m_hWnd ? frame->GetEffectLauncherView() : nullptr;
  return launcher ? launcher->GetState() : 0;
}

UINT CQnApp::GetClipFormat() {
  // Registered on first use and kept. Windows gives the same number for the same name in every
  // process, and a failed attempt, which gives 0, is repeated at the next call.
  if (!clipFormat_) clipFormat_ = RegisterClipboardFormat("VelnorSound Clip");
  return clipFormat_;
}

void CQnApp::OnAppAbout() {
  AboutDialog about;
  about.DoModal();
}

// The leading :: reaches the free function; without it the name would find this member.
BOOL CQnApp::IsDiscWriterInstalled() { return ::IsDiscWriterInstalled(ProgramDllFolder()) ? TRUE : FALSE; }

// Loads colours, images, fonts and scroll bar skins in turn. Missing images or scroll bar skins
// give false, which ends the start-up; what was made by then is left for UnloadSkins.
bool CQnApp::LoadSkins() {
  skinColors_ = std::make_unique<SkinColorSet>();
  skinImages_ = std::make_unique<SkinImageSet>();
  bitmapFont_ = std::make_unique<BitmapFont>();
  skinColors_->Load();
  if (!skinImages_->Load(GetImagesFolder())) return false;
  bitmapFont_->CreateSharedFonts();
  return LoadScrollBarSkins();
}

void CQnApp::UnloadSkins() {
  if (skinImages_) skinImages_->Unload();
  skinImages_.reset();
  skinColors_.reset();
  bitmapFont_.reset();
}

std::string CQnApp::GetImagesFolder() const {
  // A folder set by SetImagesFolder is returned as it was given, while the default always ends in
  // a slash, so an override should bring its own. The default is derived from the program folder
  // with its trailing slashes removed: "C:/App/bin/" reaches FolderOf as "C:/App/bin".
  if (!imagesFolder_.empty()) return imagesFolder_;
  std::string folder = vs::kernel::ProgramFolder();
  while (!folder.empty() && folder.back() == '/') folder.pop_back();
  return vs::kernel::JoinPath(vs::kernel::FolderOf(folder), "images") + "/";
}

void CQnApp::SetImagesFolder(const std::string& folder) {
  // An empty folder brings the default back. The shared copy is then refreshed, because the
  // skinned controls and the effect host read that one.
  imagesFolder_ = folder;
  SetApplicationImagesFolder(GetImagesFolder());
}

void CQnApp::DeleteNoiseProfiles() {
  PathPair pair;
  std::string folder = GetProgramTempFolder(pair);
  // Without this return the path below would start at the root of the drive.
  if (folder.empty()) return;
  while (!folder.empty() && (folder.back() == '/' || folder.back() == '\\')) folder.pop_back();
  folder += "/VsSSpectralSubtraction";
  WIN32_FIND_DATAA data;
  HANDLE find = FindFirstFileA((folder + "/*.*").c_str(), &data);
  if (find == INVALID_HANDLE_VALUE) return;
  do {
    // Only files directly in the folder are deleted; subfolders and the folder itself stay, and a
    // file that cannot be deleted is passed over.
    if (!(data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) DeleteFileA((folder + "/" + data.cFileName).c_str());
  } while (FindNextFileA(find, &data));
  FindClose(find);
}

// Exit is greyed while the frame reports a busy transport, and stays enabled when there is no main
// frame.
void CQnApp::OnUpdateAppExit(CCmdUI* cmdUI) {
  CMainFrame* frame = MainFrame();
  // A multitrack view with an operation in progress also disables it, once the view exists.
  cmdUI->Enable(!(frame && frame->IsTransportBusy()));
}
