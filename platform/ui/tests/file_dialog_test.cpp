// The file dialogs: the extra template, the file-type list and the hooks on selection, type change
// and acceptance.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "file_dialog_test.h"
#include "kernel/modules.h"
#include "kernel/resources.h"
#include "testing/test_support.h"
#include "ui/file_dialog.h"
#include "ui/framework/file_dialog_wnd.h"
#include "ui/ui_start.h"
#include "ui/window_functions.h"

namespace {

// Gives a test control while the blocking GetOpenFileName or DoModal call is still running. The
// init-done handlers post this message, the dialog's own loop delivers it, and it runs the test's
// script, which selects, types and presses. A script has to close the dialog, or the blocking call
// would not return.
constexpr UINT kRunScript = WM_APP + 7;

// At file scope because the hook is a plain function and can capture nothing. The values outlive a
// test, so SetUp clears the events and the refusal count, and TearDown drops the script, whose
// captures refer to the test's locals.
std::vector<std::string> gEvents;
std::function<void(HWND dialog, HWND extra)> gScript;
// How many more OK notifications the hook turns down; each refusal takes one off.
int gRefuseOk = 0;

std::string FilePath(HWND dialog) {
  char buffer[1024] = {};
  SendMessage(dialog, CDM_GETFILEPATH, sizeof buffer, reinterpret_cast<LPARAM>(buffer));
  return buffer;
}

// Runs for the child dialog made from the extra template, so the standard dialog is the parent of
// extra. The return value tells whether the message was handled; the answer to a notification
// travels separately, in DWLP_MSGRESULT.
UINT_PTR Hook(HWND extra, UINT message, WPARAM, LPARAM lParam) {
  if (message == WM_INITDIALOG) {
    // At initialisation lParam is the caller's OPENFILENAME. Logging lCustData, set to 5 by the
    // fixture, shows that the structure came through.
    gEvents.push_back("init:" + std::to_string(reinterpret_cast<LPOPENFILENAME>(lParam)->lCustData));
    return TRUE;
  }
  if (message == kRunScript) {
    if (gScript) gScript(GetParent(extra), extra);
    return TRUE;
  }
  if (message != WM_NOTIFY) return FALSE;
  auto* notify = reinterpret_cast<LPOFNOTIFY>(lParam);
  HWND dialog = GetParent(extra);
  switch (notify->hdr.code) {
    case CDN_INITDONE:
      gEvents.push_back("initdone");
      // Posted, not sent, so that the dialog finishes opening before the script starts on its
      // controls.
      PostMessage(extra, kRunScript, 0, 0);
      return TRUE;
    case CDN_SELCHANGE:
      // Keeps what follows the last slash. Without a slash rfind gives npos, npos + 1 wraps to 0
      // and the text is logged whole.
      gEvents.push_back("sel:" + FilePath(dialog).substr(FilePath(dialog).rfind('/') + 1));
      return TRUE;
    // nFilterIndex counts from 1, so choosing entry 1 of the combo box is logged as "type:2".
    case CDN_TYPECHANGE: gEvents.push_back("type:" + std::to_string(notify->lpOFN->nFilterIndex)); return TRUE;
    case CDN_FOLDERCHANGE: gEvents.push_back("folder"); return TRUE;
    case CDN_FILEOK:
      gEvents.push_back("ok:" + FilePath(dialog).substr(FilePath(dialog).rfind('/') + 1));
      // A nonzero result refuses the file and keeps the dialog open. The result is set before the
      // counter drops: with gRefuseOk at 1, the first OK is refused and the second accepted.
      SetWindowLongPtr(extra, DWLP_MSGRESULT, gRefuseOk > 0 ? 1 : 0);
      if (gRefuseOk > 0) --gRefuseOk;
      return TRUE;
  }
  return FALSE;
}

std::vector<std::string> ListItems(HWND dialog) {
  HWND list = GetDlgItem(dialog, lst1);
  std::vector<std::string> items;
  LRESULT count = SendMessage(list, LB_GETCOUNT, 0, 0);
  for (int i = 0; i < count; ++i) {
    char text[256] = {};
    SendMessage(list, LB_GETTEXT, i, reinterpret_cast<LPARAM>(text));
    items.push_back(text);
  }
  return items;
}

// LB_SETCURSEL raises no LBN_SELCHANGE, so the notification is sent by hand. ASSERT_NE returns
// from this function alone: with a name that is not listed the test fails, but the script goes on.
void Select(HWND dialog, const std::string& name) {
  HWND list = GetDlgItem(dialog, lst1);
  std::vector<std::string> items = ListItems(dialog);
  auto at = std::find(items.begin(), items.end(), name);
  ASSERT_NE(at, items.end()) << name;
  SendMessage(list, LB_SETCURSEL, at - items.begin(), 0);
  SendMessage(dialog, WM_COMMAND, MAKEWPARAM(lst1, LBN_SELCHANGE), reinterpret_cast<LPARAM>(list));
}

// index counts from 0, one below the nFilterIndex it leads to. CB_SETCURSEL is as silent as its
// list box counterpart, hence the command sent after it.
void ChooseType(HWND dialog, int index) {
  HWND types = GetDlgItem(dialog, cmb1);
  SendMessage(types, CB_SETCURSEL, index, 0);
  SendMessage(dialog, WM_COMMAND, MAKEWPARAM(cmb1, CBN_SELCHANGE), reinterpret_cast<LPARAM>(types));
}

// Sent, so the click has been dealt with when the call returns and a script can act on the outcome
// straight away.
void Press(HWND dialog, int id) { SendMessage(dialog, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), 0); }

class FileDialogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(vs::ui::StartUi());
    folder_ = vs::testing::TestPath("sounds");
    std::filesystem::create_directories(folder_ + "/sub");
    // b.WAV shows that the *.wav filter ignores case; notes.txt must be left out by the wave and
    // MPEG filters.
    for (const char* name : {"a.wav", "b.WAV", "c.mp3", "notes.txt"}) vs::testing::WriteFile(folder_ + "/" + name, "x");
    gEvents.clear();
    gRefuseOk = 0;
    vs::user::SetMessageBoxHook([this](const char* text, const char*, UINT type) {
      boxes_.push_back(text);
      // The low four bits of type hold the button set, the higher ones the icon and other flags. A
      // yes/no question gets answer_, anything else OK.
      return (type & 0xF) == MB_YESNO ? answer_ : IDOK;
    });
    ofn_ = {};
    ofn_.lStructSize = sizeof ofn_;
    ofn_.hInstance = GetModuleHandle(nullptr);
    // Pairs of label and pattern, each string ended by a null. The literal's own terminator adds
    // the second null that closes the list.
    ofn_.lpstrFilter = "Wave (*.wav)\0*.wav\0MPEG (*.mp3)\0*.mp3\0All Files (*.*)\0*.*\0";
    ofn_.nFilterIndex = 1;
    file_[0] = 0;
    ofn_.lpstrFile = file_;
    ofn_.nMaxFile = sizeof file_;
    // Points into folder_, so that string must not change while a dialog uses the structure.
    ofn_.lpstrInitialDir = folder_.c_str();
    ofn_.lCustData = 5;
    ofn_.lpfnHook = &Hook;
    // The hook and template members count only because OFN_ENABLEHOOK and OFN_ENABLETEMPLATE are
    // set; the template is looked up in hInstance.
    ofn_.Flags = OFN_EXPLORER | OFN_ENABLEHOOK | OFN_ENABLETEMPLATE | OFN_HIDEREADONLY | OFN_PATHMUSTEXIST;
    ofn_.lpTemplateName = MAKEINTRESOURCE(IDD_FD_EXTRA);
  }
  void TearDown() override {
    gScript = nullptr;
    vs::user::SetMessageBoxHook({});
  }

  std::string folder_;
  OPENFILENAME ofn_;
  char file_[1024];
  std::vector<std::string> boxes_;
  int answer_ = IDNO;
};

TEST_F(FileDialogTest, HooksHearSelectionAndTypeChangeAndTheTemplateIsShown) {
  ofn_.Flags |= OFN_FILEMUSTEXIST;
  gRefuseOk = 1;
  std::vector<std::string> waveList, mpegList;
  gScript = [&](HWND dialog, HWND extra) {
    EXPECT_TRUE(GetDlgItem(extra, IDC_FD_SPLIT));
    EXPECT_FALSE(GetDlgItem(extra, stc32));  // the placeholder gives way to the standard part
    RECT extraRect{}, listRect{};
    GetWindowRect(extra, &extraRect);
    GetWindowRect(GetDlgItem(dialog, lst1), &listRect);
    EXPECT_GE(extraRect.top, listRect.bottom);  // below the standard controls, not over them
    waveList = ListItems(dialog);
    Select(dialog, "a.wav");
    ChooseType(dialog, 1);
    mpegList = ListItems(dialog);
    Select(dialog, "c.mp3");
    // OFN_FILEMUSTEXIST turns this name away with a message box before the hook is asked, so no
    // "ok:missing.mp3" is among the expected events.
    SetDlgItemText(dialog, edt1, "missing.mp3");
    Press(dialog, IDOK);  // not there: told, the dialog stays
    SetDlgItemText(dialog, edt1, "c.mp3");
    Press(dialog, IDOK);  // the hook refuses it once
    Press(dialog, IDOK);
  };
  ASSERT_TRUE(GetOpenFileName(&ofn_));
  EXPECT_EQ(waveList, (std::vector<std::string>{"../", "sub/", "a.wav", "b.WAV"}));
  EXPECT_EQ(mpegList, (std::vector<std::string>{"../", "sub/", "c.mp3"}));
  EXPECT_EQ(gEvents, (std::vector<std::string>{"init:5", "initdone", "sel:a.wav", "type:2", "sel:c.mp3", "ok:c.mp3",
                                               "ok:c.mp3"}));
  ASSERT_EQ(boxes_.size(), 1u);
  EXPECT_NE(boxes_[0].find("missing.mp3"), std::string::npos);
  EXPECT_EQ(std::string(file_), folder_ + "/c.mp3");
  EXPECT_EQ(ofn_.nFilterIndex, 2u);
  // Both offsets index the returned path: one is where the file name starts, the other the
  // character after the dot.
  EXPECT_EQ(std::string(file_ + ofn_.nFileOffset), "c.mp3");
  EXPECT_EQ(std::string(file_ + ofn_.nFileExtension), "mp3");
}

TEST_F(FileDialogTest, MultipleSelectionGivesTheFolderAndEachName) {
  ofn_.Flags |= OFN_ALLOWMULTISELECT | OFN_FILEMUSTEXIST;
  gScript = [&](HWND dialog, HWND) {
    Select(dialog, "sub/");  // a folder is no file: the name stays empty
    SetDlgItemText(dialog, edt1, "\"a.wav\" \"b.WAV\"");
    Press(dialog, IDOK);
  };
  ASSERT_TRUE(GetOpenFileName(&ofn_));
  EXPECT_EQ(std::string(file_), folder_);
  EXPECT_EQ(std::string(file_ + ofn_.nFileOffset), "a.wav");
  // The buffer holds the folder, then each name, all ended by nulls, and one null more. "a.wav"
  // takes 5 characters and its null, so the next name starts at 6, and the closing null is at 12.
  EXPECT_EQ(std::string(file_ + ofn_.nFileOffset + 6), "b.WAV");
  EXPECT_EQ(file_[ofn_.nFileOffset + 12], 0);
}

TEST_F(FileDialogTest, SaveAddsTheDefaultExtensionAndAsksBeforeReplacing) {
  ofn_.Flags |= OFN_OVERWRITEPROMPT;
  gScript = [&](HWND dialog, HWND) {
    // Set in the running dialog: the typed "a" has no extension, becomes a.wav and meets the file
    // made in SetUp.
    SendMessage(dialog, CDM_SETDEFEXT, 0, reinterpret_cast<LPARAM>("wav"));
    SetDlgItemText(dialog, edt1, "a");
    Press(dialog, IDOK);  // a.wav exists: "No" keeps the dialog
    answer_ = IDYES;
    Press(dialog, IDOK);
  };
  ASSERT_TRUE(GetSaveFileName(&ofn_));
  EXPECT_EQ(std::string(file_), folder_ + "/a.wav");
  EXPECT_EQ(boxes_.size(), 2u);

  gScript = [](HWND dialog, HWND) {
    SetDlgItemText(dialog, edt1, "sub");
    Press(dialog, IDOK);  // a folder name opens the folder
    char folder[1024] = {};
    SendMessage(dialog, CDM_GETFOLDERPATH, sizeof folder, reinterpret_cast<LPARAM>(folder));
    gEvents.push_back(folder);
    Press(dialog, IDCANCEL);
  };
  gEvents.clear();
  EXPECT_FALSE(GetSaveFileName(&ofn_));
  // A zero code tells a cancelled dialog from a failed one. The wrong structure size further down
  // also gives FALSE, but with CDERR_STRUCTSIZE.
  EXPECT_EQ(CommDlgExtendedError(), 0u);
  EXPECT_EQ(gEvents, (std::vector<std::string>{"init:5", "initdone", "folder", folder_ + "/sub"}));

  ofn_.lStructSize = 4;
  EXPECT_FALSE(GetOpenFileName(&ofn_));
  EXPECT_EQ(CommDlgExtendedError(), static_cast<DWORD>(CDERR_STRUCTSIZE));
}

// One matching pattern of the semicolon list is enough, and it has to cover the whole name, so
// "a.wav.bak" fails "*.wav". "*.*" takes "noext" although there is no dot in it, and "?" stands
// for a single character, the 1 in take1.wav.
TEST(FilePatterns, MatchIgnoringCase) {
  struct Case {
    const char* name;
    const char* patterns;
    bool match;
  } cases[] = {
      {"a.wav", "*.wav", true},   {"A.WAV", "*.wav;*.wave", true}, {"a.wave", "*.wav;*.wave", true},
      {"a.mp3", "*.wav", false},  {"noext", "*.*", true},          {"a.wav.bak", "*.wav", false},
      {"take1.wav", "take?.wav", true},
  };
  for (const Case& c : cases) EXPECT_EQ(vs::ui::MatchesFilePatterns(c.name, c.patterns), c.match) << c.name;
}



// The framework's file dialog: its handlers, its refusal at OK, and a multiple selection larger
// than the name buffer it was given.
class RecordingFileDialog : public CFileDialog {
 public:
  using CFileDialog::CFileDialog;
  std::vector<std::string> events;
  std::function<void(RecordingFileDialog&)> script;
  int refuse = 0;

 protected:
  BOOL OnInitDialog() override {
    // IDC_FD_SPLIT comes from the extra template, so finding it in the object's own window shows
    // that the template was loaded.
    events.push_back(::GetDlgItem(m_hWnd, IDC_FD_SPLIT) ? "init:template" : "init");
    return TRUE;
  }
  void OnInitDone() override {
    events.push_back("initdone");
    PostMessage(kRunScript);
  }
  void OnFileNameChange() override { events.push_back("sel:" + std::string(GetFileName().GetString())); }
  void OnFolderChange() override { events.push_back("folder"); }
  void OnTypeChange() override { events.push_back("type:" + std::to_string(m_ofn.nFilterIndex)); }
  // TRUE refuses the file. refuse-- is compared by its old value: starting from 1, the first call
  // refuses and the second sees 0 and accepts.
  BOOL OnFileNameOK() override {
    events.push_back("ok:" + std::string(GetFileName().GetString()));
    return refuse-- > 0;
  }
  LRESULT OnRunScript(WPARAM, LPARAM) {
    if (script) script(*this);
    return 0;
  }
  DECLARE_MESSAGE_MAP()
};

BEGIN_MESSAGE_MAP(RecordingFileDialog, CFileDialog)
  ON_MESSAGE(kRunScript, OnRunScript)
END_MESSAGE_MAP()

TEST_F(FileDialogTest, TheFrameworkDialogHearsEachStepAndARefusalKeepsItOpen) {
  // The first argument picks open (TRUE) or save (FALSE). The filter uses bars where the plain
  // structure has nulls, and two bars end it.
  RecordingFileDialog dialog(TRUE, nullptr, nullptr, OFN_HIDEREADONLY | OFN_FILEMUSTEXIST | OFN_ENABLETEMPLATE,
                             "Wave (*.wav)|*.wav|MPEG (*.mp3)|*.mp3|All Files (*.*)|*.*||");
  dialog.m_ofn.hInstance = GetModuleHandle(nullptr);
  dialog.m_ofn.lpTemplateName = MAKEINTRESOURCE(IDD_FD_EXTRA);
  dialog.m_ofn.lpstrInitialDir = folder_.c_str();
  dialog.refuse = 1;
  std::string during;
  dialog.script = [&](RecordingFileDialog& d) {
    // The list, the type box and the buttons belong to the standard dialog, not to the window the
    // object wraps.
    HWND standard = d.GetStandardDialog();
    Select(standard, "a.wav");
    // Asked while the dialog is up, the path follows the current selection; after DoModal the same
    // call gives the accepted file.
    during = d.GetPathName().GetString();
    ChooseType(standard, 1);
    Select(standard, "c.mp3");
    d.SetControlText(edt1, "c.mp3");
    Press(standard, IDOK);  // refused once
    Press(standard, IDOK);
  };
  ASSERT_EQ(dialog.DoModal(), IDOK);
  EXPECT_EQ(dialog.events, (std::vector<std::string>{"init:template", "initdone", "sel:a.wav", "type:2", "sel:c.mp3",
                                                     "ok:c.mp3", "ok:c.mp3"}));
  EXPECT_EQ(during, folder_ + "/a.wav");
  EXPECT_EQ(std::string(dialog.GetPathName().GetString()), folder_ + "/c.mp3");
  EXPECT_EQ(dialog.GetPathNames(), std::vector<std::string>{folder_ + "/c.mp3"});
  EXPECT_FALSE(dialog.m_hWnd);

  RecordingFileDialog cancelled(TRUE);
  cancelled.script = [](RecordingFileDialog& d) { Press(d.GetStandardDialog(), IDCANCEL); };
  EXPECT_EQ(cancelled.DoModal(), IDCANCEL);
  EXPECT_EQ(cancelled.events, (std::vector<std::string>{"init", "initdone"}));
}

TEST_F(FileDialogTest, AMultipleSelectionLargerThanTheNameBufferIsKeptWhole) {
  // A folder of its own, so that the other tests' listings stay as they are.
  const std::string many = vs::testing::TestPath("many");
  std::filesystem::create_directories(many);
  std::vector<std::string> names;
  std::string text;
  // The names have 40 or 41 characters, 2450 in all before quotes and blanks, far beyond the 64
  // bytes of the buffer below.
  for (int i = 0; i < 60; ++i) {
    names.push_back("a long name of a sound file number " + std::to_string(i) + ".wav");
    vs::testing::WriteFile(many + "/" + names.back(), "x");
    text += "\"" + names.back() + "\" ";
  }
  RecordingFileDialog dialog(TRUE, nullptr, nullptr, OFN_HIDEREADONLY | OFN_FILEMUSTEXIST | OFN_ALLOWMULTISELECT,
                             "Wave (*.wav)|*.wav||");
  dialog.m_ofn.lpstrInitialDir = many.c_str();
  char small[64] = {};
  dialog.m_ofn.lpstrFile = small;
  dialog.m_ofn.nMaxFile = sizeof small;
  dialog.script = [&](RecordingFileDialog& d) {
    d.SetControlText(edt1, text.c_str());
    Press(d.GetStandardDialog(), IDOK);
  };
  ASSERT_EQ(dialog.DoModal(), IDOK);
  // The paths cannot have come whole through small, so they have to be kept elsewhere, complete
  // and in the order typed.
  const std::vector<std::string> paths = dialog.GetPathNames();
  ASSERT_EQ(paths.size(), names.size());
  for (size_t i = 0; i < names.size(); ++i) EXPECT_EQ(paths[i], many + "/" + names[i]);
  EXPECT_EQ(CommDlgExtendedError(), 0u);
}

TEST_F(FileDialogTest, TheFrameworkSaveDialogTakesTheDefaultExtensionSetWhileItRuns) {
  RecordingFileDialog dialog(FALSE, nullptr, "song", OFN_HIDEREADONLY, "Wave (*.wav)|*.wav||");
  dialog.m_ofn.lpstrInitialDir = folder_.c_str();
  dialog.script = [](RecordingFileDialog& d) {
    // The extension set here decides the name, not the *.wav filter: "song" becomes song.aif.
    d.SetDefExt("aif");
    Press(d.GetStandardDialog(), IDOK);
  };
  ASSERT_EQ(dialog.DoModal(), IDOK);
  EXPECT_EQ(std::string(dialog.GetPathName().GetString()), folder_ + "/song.aif");
  EXPECT_EQ(std::string(dialog.GetFileName().GetString()), "song.aif");
}

}  // namespace
