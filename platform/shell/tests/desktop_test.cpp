// Known folders, desktop entries, the opener and folder browsing.
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include <gtest/gtest.h>

#include "kernel/errors.h"
#include "shell/desktop_entry.h"
#include "shell/folder_browse.h"
#include "shell/known_folders.h"
#include "shell/opener.h"
#include "shell/win_help.h"
#include "testing/test_support.h"
#include "user/ui_forwarders.h"

namespace {

using namespace vs::shell;
using vs::testing::ReadFile;
using vs::testing::TestPath;

// Points HOME and the XDG variables into a folder of the test's own. The steps build on each
// other: the documents folder is asked for before user-dirs.dirs exists and again after it is
// written, so the second answer also shows that the first was not kept.
TEST(KnownFolders, FollowTheXdgFolders) {
  std::string home = TestPath("home");
  std::filesystem::create_directories(home + "/Papers");
  std::filesystem::create_directories(home + "/cfg");
  setenv("HOME", home.c_str(), 1);
  setenv("XDG_CONFIG_HOME", (home + "/cfg").c_str(), 1);
  // This value ends in a slash, while the path expected below has none.
  setenv("XDG_DATA_HOME", (home + "/data/").c_str(), 1);

  // Without user-dirs.dirs and without ~/Documents the documents folder is the home folder.
  EXPECT_EQ(KnownFolderPath(KnownFolder::Documents), home);
  vs::testing::WriteFile(home + "/cfg/user-dirs.dirs", "# comment\nXDG_DOCUMENTS_DIR=\"$HOME/Papers\"\n");
  EXPECT_EQ(KnownFolderPath(KnownFolder::Documents), home + "/Papers");
  EXPECT_EQ(KnownFolderPath(KnownFolder::AppData), home + "/cfg");
  EXPECT_EQ(KnownFolderPath(KnownFolder::LocalAppData), home + "/data");
  std::string temporary = KnownFolderPath(KnownFolder::Temporary);
  struct stat st {};
  ASSERT_EQ(::stat(temporary.c_str(), &st), 0);
  // The temporary folder must be open to its owner alone.
  EXPECT_EQ(st.st_mode & 0777, 0700u);

  char path[MAX_PATH];
  EXPECT_EQ(SHGetFolderPathA(nullptr, CSIDL_PERSONAL, nullptr, 0, path), S_OK);
  EXPECT_EQ(std::string(path), home + "/Papers");
  // The test itself made only Papers and cfg, so the data folder found afterwards comes from the
  // code under test.
  EXPECT_EQ(SHGetFolderPathA(nullptr, CSIDL_LOCAL_APPDATA | CSIDL_FLAG_CREATE, nullptr, 0, path), S_OK);
  EXPECT_TRUE(std::filesystem::is_directory(home + "/data"));
  // A folder number that is not known must also empty the buffer, which still holds the path from
  // the call before.
  EXPECT_EQ(SHGetFolderPathA(nullptr, 0x7F, nullptr, 0, path), E_INVALIDARG);
  EXPECT_EQ(path[0], 0);
}

TEST(DesktopEntry, ExecArgumentsAreQuotedAndCarryNoFieldCodes) {
  struct Case {
    const char* argument;
    const char* quoted;
  } cases[] = {
      {"/opt/vs/bin/VsEditor", "/opt/vs/bin/VsEditor"},
      {"/opt/my vs/VsEditor", "\"/opt/my vs/VsEditor\""},
      {"/a/$(rm)/`x`", "\"/a/\\$(rm)/\\`x\\`\""},
      {"/a/100%f", "/a/100%%f"},
      {"/a/say \"hi\"\\", "\"/a/say \\\"hi\\\"\\\\\""},
      {"", "\"\""},
  };
  for (const Case& c : cases) EXPECT_EQ(QuoteExecArgument(c.argument), c.quoted) << c.argument;
  // The input holds a real line break, which would end the value early; it becomes a backslash and
  // an n.
  EXPECT_EQ(EscapeDesktopValue("a\\b\nc"), "a\\\\b\\nc");
}

TEST(DesktopEntry, ShortcutAndDocumentTypeAreWritten) {
  std::string folder = TestPath("links");
  std::filesystem::create_directories(folder);
  // The link name is given with a backslash and ".lnk", yet the file appears under a forward slash
  // as ".desktop". The entry's Name comes from the program, VsEditor, and not from the link,
  // Editor.
  ASSERT_EQ(CreateLink((folder + "\\Editor.lnk").c_str(), "/opt/vs/VsEditor", "/opt/vs", "/opt/vs/vs.png", 0), 1);
  std::string link = folder + "/Editor.desktop";
  EXPECT_EQ(ReadFile(link),
            "[Desktop Entry]\nType=Application\nName=VsEditor\nExec=/opt/vs/VsEditor\nPath=/opt/vs\n"
            "Icon=/opt/vs/vs.png\n");
  // A missing parent folder is a failure, reported as 0.
  EXPECT_EQ(CreateLink((folder + "/missing/x.lnk").c_str(), "/opt/vs/VsEditor", "", "", 0), 0);
  EXPECT_EQ(CreateLink("", "/opt/vs/VsEditor", "", "", 0), 0);

  setenv("XDG_DATA_HOME", TestPath("data").c_str(), 1);
  // The angle brackets in the description and the space in the program path make the checks below
  // cover XML escaping and Exec quoting.
  DocumentType type{"VelnorSound.MultiTrack", "application/x-vs-multitrack", "Multitrack <session>", {"ses"},
                    "/opt/vs dir/VsEditor"};
  ASSERT_EQ(RegisterDocumentType(type), S_OK);
  std::string xml = ReadFile(TestPath("data/mime/packages/VelnorSound.MultiTrack.xml"));
  EXPECT_NE(xml.find("<mime-type type=\"application/x-vs-multitrack\">"), std::string::npos) << xml;
  EXPECT_NE(xml.find("<glob pattern=\"*.ses\"/>"), std::string::npos);
  EXPECT_NE(xml.find("Multitrack &lt;session&gt;"), std::string::npos);
  std::string entry = ReadFile(TestPath("data/applications/VelnorSound.MultiTrack.desktop"));
  EXPECT_NE(entry.find("Exec=\"/opt/vs dir/VsEditor\" %F\n"), std::string::npos) << entry;
  EXPECT_NE(entry.find("MimeType=application/x-vs-multitrack;\n"), std::string::npos);
  // Only the program changes here, so the refusal is due to its relative path.
  type.program = "relative/VsEditor";
  EXPECT_EQ(RegisterDocumentType(type), E_INVALIDARG);
}

// Polls up to 1000 times, 10 ms apart, so about ten seconds at most. The child renames its
// finished file into place, so a file that exists is complete. After a timeout the read goes ahead
// and the caller's comparison is left to fail.
std::string WaitForFile(const std::string& path) {
  for (int i = 0; i < 1000 && ::access(path.c_str(), F_OK) != 0; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  return ReadFile(path);
}

// Checks the argument vector and the help location first as plain values, then starts a real child
// that records what it received.
TEST(Opener, TakesAnArgumentVectorAndNoShell) {
  EXPECT_EQ(OpenerArguments("-rf"), (std::vector<std::string>{"xdg-open", "./-rf"}));
  EXPECT_EQ(OpenerArguments("C:\\a b.txt"), (std::vector<std::string>{"xdg-open", "C:/a b.txt"}));
  EXPECT_EQ(HelpTopicLocation("/opt/vs/help.html", ""), "/opt/vs/help.html");
  EXPECT_EQ(HelpTopicLocation("/opt/vs/my help.html", "mixer"), "file:///opt/vs/my%20help.html#mixer");

  std::string record = TestPath("opened.txt");
  setenv("VS_SHELL_RECORD", record.c_str(), 1);
  std::string canary = TestPath("canary");
  // If a shell ever saw this name, the substitution in it would create the canary file.
  std::string target = TestPath("a b $(touch " + canary + ").wav");
  ASSERT_TRUE(OpenWithDesktop(target, vs::testing::TestBinary("VsShellChild").c_str()));
  // The child writes one argument per line, so the target on a single line shows that it arrived
  // as one argument, spaces included.
  EXPECT_EQ(WaitForFile(record), target + "\n");
  // This holds only after the wait above, when the child has surely run.
  EXPECT_NE(::access(canary.c_str(), F_OK), 0);
  unsetenv("VS_SHELL_RECORD");

  EXPECT_FALSE(OpenWithDesktop("/x", TestPath("no-such-opener").c_str()));
  EXPECT_FALSE(OpenWithDesktop(""));
}

// The refused calls come first, while no record exists, so one check after them covers them all.
// Each later success removes the record before the next call; otherwise WaitForFile would return
// at once with the old content.
TEST(WinHelp, OpensOnlyAnExistingHelpFileAtItsTopicAndQuitsQuietly) {
  std::string record = TestPath("help-opened.txt");
  setenv("VS_SHELL_RECORD", record.c_str(), 1);
  SetHelpOpener(vs::testing::TestBinary("VsShellChild").c_str());
  const std::string help = TestPath("VSLEVEL.HLP");
  vs::testing::WriteFile(help, "help");

  EXPECT_TRUE(WinHelp(nullptr, help.c_str(), HELP_QUIT, 0));
  // Quitting needs no file name.
  EXPECT_TRUE(WinHelp(nullptr, nullptr, HELP_QUIT, 0));
  EXPECT_FALSE(WinHelp(nullptr, TestPath("MISSING.HLP").c_str(), HELP_CONTEXT, 2));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
  EXPECT_FALSE(WinHelp(nullptr, TestPath("").c_str(), HELP_CONTENTS, 0));
  EXPECT_FALSE(WinHelp(nullptr, help.c_str(), 0x7777, 0));
  EXPECT_NE(::access(record.c_str(), F_OK), 0) << "nothing is opened for a refused call";

  ASSERT_TRUE(WinHelp(nullptr, help.c_str(), HELP_CONTEXT, 2));
  EXPECT_EQ(WaitForFile(record), "file://" + help + "#2\n");
  ::unlink(record.c_str());

  // The control's topic from the page's table; the file's start for a control it does not list.
  WNDCLASS wc{};
  wc.lpfnWndProc = &DefWindowProc;
  wc.lpszClassName = "VsHelpTestControl";
  RegisterClass(&wc);
  HWND control = CreateWindowEx(0, wc.lpszClassName, "", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, nullptr, nullptr);
  ASSERT_TRUE(control);
  SetWindowLongPtr(control, GWLP_ID, 1023);
  // Pairs of control id and topic, ended by a zero id. The control has id 1023, so the search
  // passes 203 and finds topic 9.
  const DWORD ids[] = {203, 7, 1023, 9, 0, 0};
  ASSERT_TRUE(WinHelp(control, help.c_str(), HELP_WM_HELP, reinterpret_cast<ULONG_PTR>(ids)));
  EXPECT_EQ(WaitForFile(record), "file://" + help + "#9\n");
  ::unlink(record.c_str());
  const DWORD none[] = {0, 0};
  ASSERT_TRUE(WinHelp(control, help.c_str(), HELP_WM_HELP, reinterpret_cast<ULONG_PTR>(none)));
  EXPECT_EQ(WaitForFile(record), help + "\n");
  DestroyWindow(control);

  // The opener is shared by the whole process, so it goes back to the default for later tests.
  SetHelpOpener(nullptr);
  unsetenv("VS_SHELL_RECORD");
}

// The hook stands in for the user: it first names a folder that does not exist, then a good one.
// Two requests and one message box show that the wrong choice was reported and the question asked
// again.
TEST(FolderBrowse, InvalidChoiceIsToldAndTheBrowseStaysOpen) {
  std::string good = TestPath("out");
  std::filesystem::create_directories(good);
  std::vector<std::string> asked;
  SetFolderBrowseHook([&](const FolderBrowse& request) -> std::optional<std::string> {
    asked.push_back(request.title);
    return asked.size() == 1 ? TestPath("not-there") : good;
  });
  std::vector<std::string> boxes;
  vs::user::SetMessageBoxHook([&](const char* text, const char*, UINT) {
    boxes.push_back(text);
    return IDOK;
  });
  std::optional<std::string> chosen = BrowseForFolder(nullptr, {"Set", good, "Invalid folder name."});
  ASSERT_TRUE(chosen);
  EXPECT_EQ(*chosen, good);
  EXPECT_EQ(asked, (std::vector<std::string>{"Set", "Set"}));
  EXPECT_EQ(boxes, std::vector<std::string>{"Invalid folder name."});

  // An empty answer stands for a cancelled browse, which must give no folder.
  SetFolderBrowseHook([](const FolderBrowse&) { return std::optional<std::string>(); });
  EXPECT_FALSE(BrowseForFolder(nullptr, {"Set", "", ""}));
  SetFolderBrowseHook({});
  // The hook refers to the local `boxes`, so it must be gone before the test returns.
  vs::user::SetMessageBoxHook({});
}

}  // namespace
