// File Open, File New and the recent files: the filter built from the helper's types, the initial
// folder, the IC recorder's version check, and the pending options the commands leave for the
// document, with the real file helper of the program folder.
#include <filesystem>
#include <fstream>

#include "common/registry/settings_store.h"
#include "editor/kit/app_settings.h"
#include "editor/shell/control_menu.h"
#include "editor/shell/main_frame.h"
#include "editor/shell/open_filter.h"
#include "editor/shell/qn_app.h"
#include "editor/kit/resource.h"
#include "kernel/registry.h"
#include "kernel/system_info.h"
#include "shell_test_support.h"

namespace {

using namespace shell_test;

// Extensions are given without dots and separated by semicolons; a lone * stands for any file.
FileTypeRecord Type(LONG code, const char* description, const char* extensions) {
  FileTypeRecord type;
  type.code = code;
  type.description = description;
  type.extensions = extensions;
  return type;
}

// The flags match the types by position, so the false in third place drops Dictation and its
// pattern from every entry.
TEST(OpenFilter, EntriesAndAllSoundFiles) {
  const std::vector<FileTypeRecord> types = {Type(2, "Wave", "wav;wave"), Type(7, "Raw", "raw;*"),
                                             Type(21, "Dictation", "dss"), Type(3, "AIFF", "aif;aiff")};
  EXPECT_EQ(PatternsOf("wav;wave"), "*.wav;*.wave");
  // Raw keeps its *.* in its own entry but loses it in All Sound Files, which would otherwise
  // match every file.
  const OpenFilter filter = BuildOpenFilter(types, {true, true, false, true}, "All Sound Files", "All Files");
  EXPECT_EQ(filter.text,
            "Wave|*.wav;*.wave|Raw|*.raw;*.*|AIFF|*.aif;*.aiff|All Sound Files|*.wav;*.wave;*.raw;*.aif;*.aiff|"
            "All Files(*.*)|*.*||");
  // These are positions in the types list, not type codes: AIFF is the third entry shown but has
  // index 3, because Dictation was left out. The two "All" entries name no type and hold -1.
  EXPECT_EQ(filter.entryTypes, (std::vector<LONG>{0, 1, 3, -1, -1}));
  // Only a ";*.*" is cut: a list that is the wildcard alone goes to the sound files whole.
  EXPECT_EQ(BuildOpenFilter({Type(7, "Raw", "*")}, {}, "S", "A").text, "Raw|*.*|S|*.*|A(*.*)|*.*||");
}

TEST(OpenFilter, FoldersVersionsAndChosenPaths) {
  // The separator added is the one the path already uses, and one already there is not doubled. An
  // empty folder stays empty and does not become the root.
  EXPECT_EQ(InitialOpenFolder("/data/sound"), "/data/sound/");
  EXPECT_EQ(InitialOpenFolder("/data/sound/"), "/data/sound/");
  EXPECT_EQ(InitialOpenFolder("C:\\Sound"), "C:\\Sound\\");
  EXPECT_EQ(InitialOpenFolder(""), "");
  const struct {
    const char* version;
    int sign;
  } versions[] = {{"2.2", 0}, {"2.10", 1}, {"3.0", 1}, {"2.1", -1}, {"1.99", -1}, {"2.2.1", 1}, {"", -1}};
  // Parts are compared as numbers, so 2.10 is above 2.2 because 10 exceeds 2. A further part makes
  // a version higher, and an empty version is below any other here.
  for (const auto& v : versions) {
    const int got = CompareVersions(v.version, "2.2");
    // Reduces the result to -1, 0 or 1, so the test depends on the sign alone and not on the size
    // of the difference.
    EXPECT_EQ((got > 0) - (got < 0), v.sign) << v.version;
  }
  // The written zero and the literal's own make the double zero that ends the dialog's list. The
  // size is passed because strlen would stop at the first zero.
  const char one[] = "/a/b.wav\0";
  EXPECT_EQ(ChosenPaths(one, sizeof(one)), (std::vector<std::string>{"/a/b.wav"}));
  // With several files the first string is the folder and the rest are bare names, each joined to
  // it; a single string is a full path already.
  const char many[] = "/a\0x.wav\0y.aif\0z.au\0";
  EXPECT_EQ(ChosenPaths(many, sizeof(many)), (std::vector<std::string>{"/a/x.wav", "/a/y.aif", "/a/z.au"}));
}

// RegCreateKeyExA opens the key if it exists, so repeated calls add values to the same key or
// replace them.
void WriteMachineText(const char* key, const char* name, const std::string& text) {
  HKEY handle = nullptr;
  ASSERT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, key, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &handle, nullptr),
            ERROR_SUCCESS);
  RegSetValueExA(handle, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()), static_cast<DWORD>(text.size() + 1));
  RegCloseKey(handle);
}

// Three things must hold together: the folder value, a version that is new enough and the program
// file in that folder. Each refusal below lacks just one of them, apart from the first, which has
// none.
TEST(OpenFilter, IcRecorderNeedsItsEditor) {
  UsePrivateDataFolder();
  const char* key = "SoftWare\\Keru Corporation\\Parlo Editor";
  EXPECT_FALSE(IcRecorderAvailable());
  const std::string folder = vs::testing::TestPath("parlo");
  std::filesystem::create_directories(folder);
  WriteMachineText(key, "AppDir", folder);
  WriteMachineText(key, "Version", "2.10");
  EXPECT_FALSE(IcRecorderAvailable()) << "no program in the folder";
  // The temporary stream is closed at the end of the statement, so the file is there for the next
  // check. Its content is no program, so only its presence counts.
  std::ofstream(folder + "/PrlEdit.exe") << "x";
  EXPECT_TRUE(IcRecorderAvailable());
  // The program is still in place, so the version alone decides. 2.10 passed and 2.1 does not,
  // though they would be equal as decimal numbers.
  WriteMachineText(key, "Version", "2.1");
  EXPECT_FALSE(IcRecorderAvailable());
}

TEST(OpenFilter, DssNeedsItsDecoderInTheSystemFolder) {
  EXPECT_TRUE(DssDecoderAvailable()) << "the layer's decoder library is in the system folder";
  const std::string folder = vs::testing::TestPath("system");
  std::filesystem::create_directories(folder);
  EXPECT_FALSE(DssDecoderAvailable(folder)) << "no library";
  const std::string library = folder + "/DSSCORE.DLL";
  // The right name is not enough: the file has to load as a library.
  std::ofstream(library) << "not a library";
  EXPECT_FALSE(DssDecoderAvailable(folder));
  // This one does load, and is refused for the functions it lacks. Overwriting must be allowed
  // because the text file already has this name.
  std::filesystem::copy_file(vs::testing::ProgramDir() + "/VsPlatformMedia.so", library,
                             std::filesystem::copy_options::overwrite_existing);
  EXPECT_FALSE(DssDecoderAvailable(folder)) << "a library without the decoder's entries";
  // Another folder: the refused library may stay loaded under its path.
  char system[MAX_PATH] = {};
  GetSystemDirectoryA(system, sizeof(system));
  const std::string other = vs::testing::TestPath("system2");
  std::filesystem::create_directories(other);
  std::filesystem::copy_file(std::string(system) + "/DSSCORE.DLL", other + "/DSSCORE.DLL",
                             std::filesystem::copy_options::overwrite_existing);
  EXPECT_TRUE(DssDecoderAvailable(other));
}

// A transport whose state the test sets directly; 1 is the idle state, the only one tried here
// that leaves opening enabled.
class Controller final : public ControllerLink {
 public:
  LONG state = 1;
  LONG GetSoundCtrlState() override { return state; }
  bool IsRecording() override { return false; }
  bool IsPaused() override { return false; }
};

// Records what the framework is asked to open, with the pending type index at that moment.
class RecordingApp final : public CQnApp {
 public:
  // Pending() changes between the files of one command, so its values are copied at each call.
  // Returning null means no document is made, and the paths need not exist.
  CDocument* OpenDocumentFile(const char* path) override {
    opened.emplace_back(path, Pending().fileTypeIndex);
    types.push_back(Pending().documentType);
    return nullptr;
  }
  std::vector<std::pair<std::string, LONG>> opened;
  std::vector<LONG> types;
};

class OpenCommandsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    UsePrivateDataFolder();
    ASSERT_TRUE(vs::ui::StartUi());
    app_ = std::make_unique<RecordingApp>();
    ASSERT_TRUE(app_->InitInstance());
  }
  // The window is destroyed and its remaining messages handled while the application object still
  // exists; ExitInstance and the release follow, and the UI stops last.
  void TearDown() override {
    if (app_->m_pMainWnd && app_->m_pMainWnd->m_hWnd) app_->m_pMainWnd->DestroyWindow();
    Pump();
    app_->ExitInstance();
    app_.reset();
    vs::ui::StopUi();
  }
  std::unique_ptr<RecordingApp> app_;
};

// The dialog's filter index counts from 1, so 3 becomes type index 2 for the first file. The other
// two files get -1 and do not inherit the choice.
TEST_F(OpenCommandsTest, ThreeChosenFilesOnlyTheFirstTakesTheType) {
  WriteSettingString(kSettingsSection, "LastLoadDir", "/old");
  WriteSettingInt(kSettingsSection, "ChannelSplit", 1);
  std::string filter, folder, title;
  DWORD options = 0;
  app_->SetOpenDialog([&](OPENFILENAME& dialog) {
    // The filter is a run of zero-terminated strings ended by an empty one, so each step skips the
    // text and its zero. Joining them with bars makes it searchable.
    for (const char* at = dialog.lpstrFilter; *at; at += std::strlen(at) + 1) filter += std::string(at) + "|";
    folder = dialog.lpstrInitialDir ? dialog.lpstrInitialDir : "";
    title = dialog.lpstrTitle;
    options = dialog.Flags;
    const char answer[] = "/sounds\0a.aif\0b.wav\0c.au\0";
    // Copying by sizeof takes the inner zeros and the closing double zero along.
    std::memcpy(dialog.lpstrFile, answer, sizeof(answer));
    dialog.nFilterIndex = 3;  // AIFF, the third type of the helper
    return TRUE;
  });
  app_->OnFileOpen();
  EXPECT_EQ(title, "Open");
  // Together these are OFN_FILEMUSTEXIST, OFN_PATHMUSTEXIST, OFN_ALLOWMULTISELECT and
  // OFN_HIDEREADONLY.
  EXPECT_EQ(options, 0x1A04u);
  EXPECT_EQ(folder, "/old/");
  // The helper's five types, then the two "All" entries.
  for (const char* pattern : {"*.wav", "*.aif", "*.au", "*.raw", "*.vls"}) EXPECT_NE(filter.find(pattern), std::string::npos);
  EXPECT_NE(filter.find("All Sound Files|"), std::string::npos);
  EXPECT_NE(filter.find("All Files(*.*)|*.*|"), std::string::npos);
  ASSERT_EQ(app_->opened.size(), 3u);
  EXPECT_EQ(app_->opened[0], std::make_pair(std::string("/sounds/a.aif"), LONG{2}));
  EXPECT_EQ(app_->opened[1], std::make_pair(std::string("/sounds/b.wav"), LONG{-1}));
  EXPECT_EQ(app_->opened[2].second, -1);
  EXPECT_TRUE(app_->Pending().splitChannels);
  std::string stored;
  ReadSettingString(kSettingsSection, "LastLoadDir", "", stored);
  EXPECT_EQ(stored, "/sounds/");
}

// A new profile opens files as stereo documents: from the command line (the pending type after
// start-up) and from File > Open alike, until the multichannel switch is turned on.
TEST_F(OpenCommandsTest, FilesOpenAsStereoDocumentsUntilTheMultichannelSwitchIsOn) {
  EXPECT_EQ(app_->Defaults().documentType, 0u);
  EXPECT_EQ(app_->Pending().documentType, 0);
  app_->SetOpenDialog([&](OPENFILENAME& dialog) {
    const char answer[] = "/sounds/a.wav\0";
    std::memcpy(dialog.lpstrFile, answer, sizeof(answer));
    return TRUE;
  });
  app_->OnFileOpen();
  // Only the default changes here, not the pending type, so the second command must copy the
  // default anew to record 1.
  app_->Defaults().documentType = 1;
  app_->OnFileOpen();
  EXPECT_EQ(app_->types, (std::vector<LONG>{0, 1}));
}

// The pending values are set to marks that a cancelled dialog must not touch. Only the word at
// offset 4 of the format record changes, to -1, even though nothing was chosen.
TEST_F(OpenCommandsTest, CancelLeavesThePendingOptionsButTheTypeWord) {
  WriteSettingString(kSettingsSection, "LastLoadDir", "");
  PendingOpen& pending = app_->Pending();
  pending.fileTypeIndex = 4;
  pending.splitChannels = TRUE;
  const LONG marked = 7;
  // The mark only has to differ from -1, so that the later check proves the word was written.
  std::memcpy(pending.formatRecord + 4, &marked, 4);
  std::string folder = "unset";
  app_->SetOpenDialog([&](OPENFILENAME& dialog) {
    folder = dialog.lpstrInitialDir ? dialog.lpstrInitialDir : "";
    return FALSE;
  });
  std::vector<std::string> paths;
  EXPECT_EQ(app_->OpenDocumentFiles(paths, ID_FILE_IMPORT, 0), FALSE);
  EXPECT_EQ(folder, "");
  EXPECT_TRUE(paths.empty());
  EXPECT_EQ(pending.fileTypeIndex, 4);
  EXPECT_TRUE(pending.splitChannels);
  LONG word = 0;
  std::memcpy(&word, pending.formatRecord + 4, 4);
  EXPECT_EQ(word, -1);
  std::string stored;
  // Cancelling stores no folder, so the empty value from the start of the test remains.
  ReadSettingString(kSettingsSection, "LastLoadDir", "", stored);
  EXPECT_EQ(stored, "");
}

TEST_F(OpenCommandsTest, TheTransportGraysOpenAndTheRecentFiles) {
  Controller controller;
  CMainFrame* frame = app_->MainFrame();
  frame->SetControllerView(&controller);
  HMENU menu = CreatePopupMenu();
  // The items need consecutive ids, since the update handler reaches the recent files by counting
  // up from the first.
  for (UINT id = ID_FILE_MRU_FIRST_CMD; id < ID_FILE_MRU_FIRST_CMD + 3; ++id) AppendMenu(menu, MF_STRING, id, "file");
  auto grayed = [&](UINT id) { return (GetMenuState(menu, id, MF_BYCOMMAND) & MF_GRAYED) != 0; };
  CCmdUI update;
  update.m_pMenu = menu;
  update.m_nID = ID_FILE_MRU_FIRST_CMD;
  update.m_nIndex = 0;
  update.m_nIndexMax = 3;
  for (LONG state : {1L, 2L, 3L}) {
    controller.state = state;
    // The list needs an entry, as an empty one would leave the item gray in the idle state too.
    // Adding the same path in later rounds does not add a second entry.
    app_->AddToRecentFileList("/sounds/x.wav");
    app_->OnUpdateRecentFileMenu(&update);
    const bool busy = state != 1;
    EXPECT_EQ(grayed(ID_FILE_MRU_FIRST_CMD), busy) << state;
    EXPECT_EQ(app_->IsTransportBusy(), busy);
  }
  // The frame holds a plain pointer to the local controller and outlives it until TearDown, so the
  // pointer is cleared here.
  frame->SetControllerView(nullptr);
  DestroyMenu(menu);
}

}  // namespace
