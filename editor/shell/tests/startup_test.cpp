// The application's start-up and shut-down in this process, over the real stream manager (loading
// the build's stream modules) and the real engine, under Qt's offscreen platform.
#include <sys/stat.h>

#include <filesystem>
#include <fstream>

#include "common/format/temp_files.h"
#include "editor/shell/main_frame.h"
#include "editor/shell/qn_app.h"
#include "editor/shell/single_instance.h"
#include "engine/core/instance_interfaces.h"
#include "kernel/filemapping.h"
#include "kernel/handles.h"
#include "kernel/sync.h"
#include "shell/instance_record.h"
#include "shell_test_support.h"

namespace {

using namespace shell_test;
namespace fs = std::filesystem;

// Runs the application object inside the test process and checks what each start and exit leaves
// in the registry, on disk, in the window and in named kernel objects. A test first prepares the
// settings or machine objects that start-up is to meet, then calls App and InitInstance. The
// BoxRecorder is made before InitInstance, so message boxes raised during start-up are there to be
// counted. Exit ends a run whose after-effects matter; otherwise TearDown ends it, and both
// destroy the window before calling ExitInstance.
const std::string kStreamKey = "Software\\Velnor\\VelnorSound5 US\\VsSSStream";
const std::string kPublished = "Software\\Velnor\\Common\\VelnorSound";

// The ASSERT returns only from this helper, not from the calling test, and Google Test allows it
// here because the function returns void.
void WriteSetting(const char* name, const std::string& text) {
  HKEY key = nullptr;
  ASSERT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, kSettingsKey.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr),
            ERROR_SUCCESS);
  // A REG_SZ value is stored with its terminating null, hence the extra byte: "29.97" is written
  // as 6 bytes.
  RegSetValueExA(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()), static_cast<DWORD>(text.size() + 1));
  RegCloseKey(key);
}

// An integer literal such as 24 picks this overload, because an int converts to DWORD but not to
// std::string.
void WriteSetting(const char* name, DWORD value) {
  HKEY key = nullptr;
  ASSERT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, kSettingsKey.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr),
            ERROR_SUCCESS);
  RegSetValueExA(key, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), sizeof(value));
  RegCloseKey(key);
}

// Whether a value of that name lies anywhere under the key.
bool HasValueBelow(HKEY root, const std::string& path, const std::string& name) {
  HKEY key = nullptr;
  if (RegOpenKeyExA(root, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) return false;
  bool found = false;
  // Running past the last value is seen as a result other than ERROR_SUCCESS, which ends the loop.
  // The size is set again on each pass because the call replaces it with the length of the name it
  // returned.
  for (DWORD i = 0; !found; ++i) {
    char value[256];
    DWORD size = sizeof(value);
    if (RegEnumValue(key, i, value, &size, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) break;
    found = name == value;
  }
  // Subkeys are searched only when the key's own values hold no match. Each recursion opens its
  // subkey by the full path from the root, and the first match stops the loops at every level.
  for (DWORD i = 0; !found; ++i) {
    char sub[256];
    DWORD size = sizeof(sub);
    if (RegEnumKeyEx(key, i, sub, &size, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) break;
    found = HasValueBelow(root, path + "\\" + sub, name);
  }
  RegCloseKey(key);
  return found;
}

// Trailing slashes are dropped because std::filesystem treats "/tmp/x/" and "/tmp/x" as different
// paths, and the store file's parent_path comes without one.
std::string ProgramTempFolder() {
  PathPair pair;
  std::string folder = GetProgramTempFolder(pair);
  while (!folder.empty() && folder.back() == '/') folder.pop_back();
  return folder;
}

class StartupTest : public ::testing::Test {
 protected:
  void SetUp() override {
    UsePrivateDataFolder();
    // Every case starts as a first run: no settings an earlier case's exit saved.
    RegDeleteTree(HKEY_CURRENT_USER, "Software\\Velnor");
    // A fatal failure here skips the test body but still runs TearDown, which therefore has to
    // cope with app_ being null.
    ASSERT_TRUE(vs::ui::StartUi());
  }
  // Ends a run the test left open, also when a failed ASSERT made it return early. After Exit app_
  // is null, so only the UI is stopped. The window checks cover a start-up that ended without a
  // main window.
  void TearDown() override {
    if (app_) {
      if (app_->m_pMainWnd && app_->m_pMainWnd->m_hWnd) app_->m_pMainWnd->DestroyWindow();
      Pump();
      app_->ExitInstance();
      app_.reset();
    }
    vs::ui::StopUi();
  }
  // Only builds the application, so the caller can still change it, for instance its program
  // folder, before InitInstance. A second call replaces the object without running ExitInstance on
  // the old one, so a test that starts twice calls Exit in between.
  CQnApp& App(std::vector<std::string> args = {}) {
    app_ = std::make_unique<CQnApp>();
    app_->SetCommandLine(std::move(args));
    return *app_;
  }
  // Ends the run as the program does: the frame goes, then the exit.
  void Exit() {
    ASSERT_TRUE(app_);
    if (app_->m_pMainWnd && app_->m_pMainWnd->m_hWnd) app_->m_pMainWnd->DestroyWindow();
    Pump();
    app_->ExitInstance();
    // Clearing the pointer keeps TearDown from shutting the same application down a second time.
    app_.reset();
  }
  std::unique_ptr<CQnApp> app_;
};

TEST_F(StartupTest, StartsTheStreamsAndTheEngineAndSavesEverythingAtExit) {
  BoxRecorder boxes;
  // A "folder" that is a file can't be written, whoever runs the test.
  const std::string locked = vs::testing::TestPath("locked");
  // The temporary stream closes at the end of this statement, so the file exists before start-up
  // tries the path as a folder.
  std::ofstream(locked) << "a file";
  WriteSetting("TempPath", locked);
  WriteSetting("LastSaveDir", vs::testing::TestPath("gone"));
  WriteSetting("DefaultBitsPerSample", 24);
  WriteSetting("UnitFrames", "29.97");
  WriteSetting("TempLogging", 1);
  CQnApp& app = App();
  ASSERT_TRUE(app.InitInstance());
  EXPECT_TRUE(boxes.boxes.empty());

  // The stream manager loads its modules from its own folder, and the AIFF tables are set.
  EXPECT_EQ(ReadString(HKEY_CURRENT_USER, kStreamKey, "PlugInPath"), "");
  // The search goes through the whole tree, so the test doesn't depend on which subkey a stream
  // module keeps its values in.
  EXPECT_TRUE(HasValueBelow(HKEY_CURRENT_USER, kStreamKey, "ChannelAssign3"));
  EXPECT_TRUE(HasValueBelow(HKEY_CURRENT_USER, kStreamKey, "ChannelAssign6"));

  // Unwritable folders are replaced; the program's temporary folder is private.
  const std::string temp = ReadString(HKEY_CURRENT_USER, kSettingsKey, "TempPath");
  EXPECT_NE(temp, locked);
  EXPECT_TRUE(IsWritableFolder(temp.c_str()));
  const std::string saveDir = ReadString(HKEY_CURRENT_USER, kSettingsKey, "LastSaveDir");
  EXPECT_TRUE(IsWritableFolder(saveDir.c_str())) << saveDir;
  const std::string programTemp = ProgramTempFolder();
  struct stat info {};
  ASSERT_EQ(stat(programTemp.c_str(), &info), 0) << programTemp;
  // The mask drops the file type bits from st_mode and leaves the permissions: 0700 means access
  // for the owner alone.
  EXPECT_EQ(info.st_mode & 0777, 0700u);

  // The store file lies in the program's temporary folder.
  ASSERT_NE(app.StreamInstanceMgr(), nullptr);
  IStreamInstanceStore* store = nullptr;
  ASSERT_EQ(app.StreamInstanceMgr()->QueryInterface(IID_IStreamInstanceStore, reinterpret_cast<void**>(&store)), S_OK);
  char storePath[MAX_PATH] = {};
  ASSERT_EQ(store->GetStorePath(storePath, sizeof(storePath)), S_OK);
  // The reference from QueryInterface is given back here, well before Exit shuts the application
  // down.
  store->Release();
  EXPECT_EQ(fs::path(storePath).parent_path(), fs::path(programTemp));

  // The five published values.
  EXPECT_EQ(fs::path(ReadString(HKEY_CURRENT_USER, kPublished, "Path")), fs::canonical("/proc/self/exe"));
  DWORD major = 0, minor = 0;
  EXPECT_TRUE(ReadDword(HKEY_CURRENT_USER, kPublished, "Major", major));
  EXPECT_TRUE(ReadDword(HKEY_CURRENT_USER, kPublished, "Minor", minor));
  EXPECT_EQ(major, 500u);
  EXPECT_EQ(minor, 4u);
  EXPECT_EQ(ReadString(HKEY_CURRENT_USER, kPublished, "ClassName"), "VelnorSound FrameWnd");
  EXPECT_EQ(ReadString(HKEY_CURRENT_USER, kPublished, "Mutex"),
            "VelnorSound.MutexBlock,Global\\VelnorSound.MutexBlockGlobal");

  // The main window: its class and menu 401.
  ASSERT_NE(app.MainFrame(), nullptr);
  HWND main = app.MainFrame()->m_hWnd;
  WNDCLASS frameClass{};
  ASSERT_TRUE(GetClassInfo(nullptr, "VelnorSound FrameWnd", &frameClass));
  EXPECT_EQ(frameClass.style, static_cast<UINT>(CS_DBLCLKS));
  EXPECT_EQ(frameClass.hbrBackground, nullptr);
  char title[32] = {};
  GetMenuString(GetMenu(main), 0, title, sizeof(title), MF_BYPOSITION);
  EXPECT_STREQ(title, "&File");
  EXPECT_EQ(GetMenuItemCount(GetMenu(main)), 4);

  // A noise profile left from the run.
  const std::string noise = programTemp + "/VsSSpectralSubtraction";
  fs::create_directories(noise);
  std::ofstream(noise + "/profile.dat") << "x";

  Exit();
  DWORD bits = 0;
  EXPECT_TRUE(ReadDword(HKEY_CURRENT_USER, kSettingsKey, "DefaultBitsPerSample", bits));
  EXPECT_EQ(bits, 24u);
  // The text went in as "29.97" and comes back with six decimals, so the setting passes through a
  // number and is not copied as text.
  EXPECT_EQ(ReadString(HKEY_CURRENT_USER, kSettingsKey, "UnitFrames"), "29.970000");
  EXPECT_EQ(ReadString(HKEY_CURRENT_USER, kSettingsKey, "TempPath"), temp);
  DWORD logging = 1;
  // The test never wrote this value, so finding it shows that the application saved it. Its
  // content is not compared.
  EXPECT_TRUE(ReadDword(HKEY_CURRENT_USER, kSettingsKey, "ShowVolEnv", logging));
  EXPECT_TRUE(fs::exists(storePath)) << storePath;
  EXPECT_TRUE(fs::is_directory(noise));
  // Exit removes the profile inside the folder but keeps the folder itself.
  EXPECT_TRUE(fs::is_empty(noise));
  // The guard's objects are closed: a new session mutex is new again.
  SetLastError(0);
  HANDLE mutex = CreateMutexA(nullptr, FALSE, kSessionMutexName);
  ASSERT_NE(mutex, nullptr);
  EXPECT_NE(GetLastError(), static_cast<DWORD>(ERROR_ALREADY_EXISTS));
  CloseHandle(mutex);
}

// The switch has to be given through App, before InitInstance runs. The window must still be
// created and visible, and shutting down is left to TearDown.
TEST_F(StartupTest, EmbeddedStartOpensNothingAndKeepsRunning) {
  BoxRecorder boxes;
  CQnApp& app = App({"-Embedding"});
  ASSERT_TRUE(app.InitInstance());
  EXPECT_EQ(ReadString(HKEY_CURRENT_USER, kPublished, "ClassName"), "VelnorSound FrameWnd");
  // The last files were not looked at: the first-start flag is untouched.
  DWORD first = 0;
  EXPECT_FALSE(ReadDword(HKEY_CURRENT_USER, kSettingsKey, "OpenFirstFiles", first));
  ASSERT_NE(app.MainFrame(), nullptr);
  EXPECT_TRUE(IsWindow(app.MainFrame()->m_hWnd));
  EXPECT_TRUE(IsWindowVisible(app.MainFrame()->m_hWnd));
  EXPECT_TRUE(boxes.boxes.empty());
}

TEST_F(StartupTest, TheApplicationHostsTheEditCommands) {
  BoxRecorder boxes;
  CQnApp& app = App();
  ASSERT_TRUE(app.InitInstance());
  EditHost& host = app;
  EXPECT_EQ(host.GetMainWindow(), app.MainFrame()->m_hWnd);
  EXPECT_EQ(host.LoadText(20437), "Warning");
  LONG order[6] = {};
  host.GetChannelDisplayOrder(order);
  // The array starts as zeros, so a 5 in the last place proves that the host filled it in.
  EXPECT_EQ(order[5], 5);
  host.ProgressOpen("Trimming");
  // The main window stays disabled from ProgressOpen until ProgressClose, so the two calls must be
  // paired.
  EXPECT_FALSE(IsWindowEnabled(app.MainFrame()->m_hWnd));
  host.ProgressPosition(1, 4);
  EXPECT_FALSE(host.ProgressCancelled());
  host.ProgressClose();
  EXPECT_TRUE(IsWindowEnabled(app.MainFrame()->m_hWnd));
  host.ReportError(static_cast<HRESULT>(0x83E80005), MB_ICONWARNING);
  EXPECT_TRUE(boxes.boxes.empty());
}

TEST_F(StartupTest, AFileHelperThatRefusesItsClassEndsStartUp) {
  BoxRecorder boxes;
  const std::string folder = vs::testing::TestPath("program");
  fs::create_directories(folder);
  // The test server library takes the name of the file helper, and SetProgramFolder points the
  // application at it before start-up. InitInstance must then return false after exactly one
  // message box.
  fs::copy_file(vs::testing::TestBinary("VsShellTestServer.so"), folder + "/VsFileIo.so",
                fs::copy_options::overwrite_existing);
  CQnApp& app = App();
  app.SetProgramFolder(folder);
  EXPECT_FALSE(app.InitInstance());
  ASSERT_EQ(boxes.boxes.size(), 1u);
  EXPECT_EQ(boxes.boxes[0].text, "Error while initializing.");
  app.SetProgramFolder("");
}

// Another user's session: the machine-wide mutex exists and its record names the user.
void HoldMachineObjects(const std::string& user, HANDLE& mutex, HANDLE& mapping) {
  mutex = CreateMutexA(nullptr, FALSE, kMachineMutexName);
  mapping = CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, 4096, vs::shell::kInstanceRecordName);
  ASSERT_NE(mutex, nullptr);
  ASSERT_NE(mapping, nullptr);
  void* view = MapViewOfFile(mapping, FILE_MAP_WRITE, 0, 0, 4096);
  ASSERT_NE(view, nullptr);
  vs::shell::WriteInstanceRecord(view, 4096, user);
  UnmapViewOfFile(view);
}

TEST_F(StartupTest, AnotherUsersSessionIsNamedInTheMessage) {
  for (const auto& [user, text] : std::vector<std::pair<std::string, std::string>>{
           {"alice", "VelnorSound is in use by alice and couldn't be started."},
           {"", "VelnorSound is in use by another user and couldn't be started."}}) {
    // A recorder for each pass lets both cases expect exactly one box.
    BoxRecorder boxes;
    HANDLE mutex = nullptr, mapping = nullptr;
    HoldMachineObjects(user, mutex, mapping);
    CQnApp& app = App();
    EXPECT_FALSE(app.InitInstance());
    ASSERT_EQ(boxes.boxes.size(), 1u) << user;
    EXPECT_EQ(boxes.boxes[0].text, text);
    EXPECT_EQ(boxes.boxes[0].caption, "VelnorSound5");
    // Ends the refused run before the handles are closed, so the next pass begins with no
    // application and creates its own mutex and record.
    Exit();
    CloseHandle(mapping);
    CloseHandle(mutex);
  }
}

}  // namespace
