// The application framework through a small MDI application: note documents with scrolling views
// in child frames of a main frame with a tool bar and a status bar. Offscreen.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QEnterEvent>
#include <QHelpEvent>
#include <QImage>
#include <QTest>
#include <QToolButton>
#include <QMenu>
#include <QTimer>
#include <QToolTip>
#include <QWidget>
#include <cstdlib>
#include <functional>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "framework_test.h"
#include "kernel/modules.h"
#include "kernel/registry.h"
#include "testing/test_support.h"
#include "ui/framework/framework.h"
#include "ui/framework/reflected_messages.h"
#include "ui/tests/ui_test_support.h"

namespace {

// Which object handled what.
std::vector<std::string>& Log() {
  // Built on first use and shared by the document, view, frame, application and dialog classes,
  // whose handlers add an entry as they run. Tests compare the whole list in order, so SetUp
  // empties it, and a test that checks in stages clears it again in between.
  static std::vector<std::string> log;
  return log;
}

// The number is given out at run time and is no compile-time constant, which is why the message
// map takes it through ON_REGISTERED_MESSAGE.
UINT MsgPing = RegisterWindowMessage("FrameworkTestPing");
constexpr UINT kUserMessage = WM_USER + 5;
constexpr UINT kNotifyCode = 0xFF00u - 7;  // a code of the application's own
constexpr UINT kNotifyFrom = 77;
constexpr UINT kControlCode = 0x0300;  // EN_CHANGE

class CNoteDoc : public CDocument {
  DECLARE_DYNCREATE(CNoteDoc)
 public:
  std::string text;
  int saves = 0;
  BOOL OnNewDocument() override {
    // The base class may refuse; text then keeps what it had.
    if (!CDocument::OnNewDocument()) return FALSE;
    text.clear();
    return TRUE;
  }
  // Reads the file in one go through its stream buffer. A file that cannot be opened returns FALSE
  // before text is touched, and the framework then keeps no document for it. The modified flag is
  // cleared after loading, because the text now equals the file.
  BOOL OnOpenDocument(const char* path) override {
    std::ifstream in(path);
    if (!in) return FALSE;
    std::stringstream s;
    s << in.rdbuf();
    text = s.str();
    SetModifiedFlag(FALSE);
    return TRUE;
  }
  BOOL OnSaveDocument(const char* path) override {
    std::ofstream out(path, std::ios::trunc);
    out << text;
    ++saves;
    SetModifiedFlag(FALSE);
    return out.good();
  }
  void OnClear() {
    Log().push_back("doc:clear");
    text.clear();
    SetModifiedFlag();
    // A null sender leaves no view out, since the change did not come from one of them.
    UpdateAllViews(nullptr);
  }
  // The menu item and the tool bar button both take their state from here, so they go grey
  // together while text is empty.
  void OnUpdateClear(CCmdUI* ui) { ui->Enable(!text.empty()); }
  DECLARE_MESSAGE_MAP()
};
IMPLEMENT_DYNCREATE(CNoteDoc, CDocument)
BEGIN_MESSAGE_MAP(CNoteDoc, CDocument)
  ON_COMMAND(ID_EDIT_CLEARDOC, OnClear)
  ON_UPDATE_COMMAND_UI(ID_EDIT_CLEARDOC, OnUpdateClear)
END_MESSAGE_MAP()

class CNoteView : public CScrollView {
  DECLARE_DYNCREATE(CNoteView)
 public:
  int updates = 0;
  // The cast relies on the template set up in InitInstance, which pairs this view class with
  // CNoteDoc.
  CNoteDoc* Doc() const { return static_cast<CNoteDoc*>(GetDocument()); }
  void OnInitialUpdate() override {
    // In MM_TEXT one unit is one pixel. The height of 1200 is what gives the vertical bar its
    // range of 0 to 1199.
    SetScrollSizes(MM_TEXT, CSize(800, 1200));
    CScrollView::OnInitialUpdate();
  }
  void OnUpdate(CView* sender, LPARAM hint, CObject* object) override {
    // Counts how often the view is told of a change, so a test can see whether it was left out as
    // the sender.
    ++updates;
    CScrollView::OnUpdate(sender, hint, object);
  }
  void OnDraw(CDC* dc) override {
    CRect r(0, 0, 800, 1200);
    dc->FillSolidRect(&r, RGB(255, 255, 240));
    dc->SetBkMode(TRANSPARENT);
    dc->SetTextColor(RGB(0, 0, 128));
    CPen pen(PS_SOLID, 1, RGB(200, 0, 0));
    HGDIOBJ old = dc->SelectObject(&pen);
    dc->MoveTo(0, 20);
    dc->LineTo(800, 20);
    // The old pen goes back before pen is destroyed at the end of the function: a GDI object must
    // not be deleted while it is selected into a context.
    dc->SelectObject(old);
    dc->TextOut(4, 2, Doc() ? Doc()->GetTitle().GetString() : "");
    dc->TextOut(4, 24, Doc() ? Doc()->text.c_str() : "");
  }
  void OnAppend() {
    Log().push_back("view:append:" + std::string(Doc()->GetTitle().GetString()));
    Doc()->text += "x";
    Doc()->SetModifiedFlag();
    // Passes itself as the sender, so the document's other views are updated and this one is not.
    Doc()->UpdateAllViews(this);
  }
  // Checked while the length is odd: one append to an empty text sets the mark, and clearing the
  // text removes it.
  void OnUpdateAppend(CCmdUI* ui) { ui->SetCheck(Doc()->text.size() % 2 == 1); }
  void OnRange(UINT id) { Log().push_back("view:range:" + std::to_string(id)); }
  // Greys the middle entry in menus and bars, but does not block the command itself: sent
  // directly, it still reaches OnRange.
  void OnUpdateRange(CCmdUI* ui) { ui->Enable(ui->m_nID != ID_RANGE_MIDDLE); }
  DECLARE_MESSAGE_MAP()
};
IMPLEMENT_DYNCREATE(CNoteView, CScrollView)
BEGIN_MESSAGE_MAP(CNoteView, CScrollView)
  ON_COMMAND(ID_EDIT_APPEND, OnAppend)
  ON_UPDATE_COMMAND_UI(ID_EDIT_APPEND, OnUpdateAppend)
  ON_COMMAND_RANGE(ID_RANGE_FIRST, ID_RANGE_LAST, OnRange)
  ON_UPDATE_COMMAND_UI_RANGE(ID_RANGE_FIRST, ID_RANGE_LAST, OnUpdateRange)
END_MESSAGE_MAP()

class CChildFrame : public CMDIChildWnd {
  DECLARE_DYNCREATE(CChildFrame)
 public:
  // One entry for each activation message. The flag tells whether this child gained or lost
  // activation, and the handle is the child on the other side of the change, null if there is
  // none.
  std::vector<std::pair<bool, HWND>> activations;
  void OnMark() { Log().push_back("child:mark"); }
  void OnUpdateMark(CCmdUI* ui) { ui->SetText("&Mark in child"); }
  void OnMDIActivate(BOOL activate, CWnd* activated, CWnd* deactivated) {
    activations.emplace_back(activate != 0, activate ? (deactivated ? deactivated->m_hWnd : nullptr)
                                                     : (activated ? activated->m_hWnd : nullptr));
    // The recording comes on top of the framework's own handling, which still has to run.
    CMDIChildWnd::OnMDIActivate(activate, activated, deactivated);
  }
  DECLARE_MESSAGE_MAP()
};
IMPLEMENT_DYNCREATE(CChildFrame, CMDIChildWnd)
BEGIN_MESSAGE_MAP(CChildFrame, CMDIChildWnd)
  ON_COMMAND(ID_VIEW_MARK, OnMark)
  ON_UPDATE_COMMAND_UI(ID_VIEW_MARK, OnUpdateMark)
  ON_WM_MDIACTIVATE()
END_MESSAGE_MAP()

const UINT kButtons[] = {ID_FILE_NEW, ID_FILE_SAVE, ID_SEPARATOR, ID_EDIT_APPEND, ID_EDIT_CLEARDOC, ID_NO_HANDLER};
// The leading separator is the message pane, index 0, which puts the document count at pane 1.
const UINT kIndicators[] = {ID_SEPARATOR,       ID_INDICATOR_DOCS, ID_INDICATOR_KANA,
                            ID_INDICATOR_CAPS, ID_INDICATOR_NUM,  ID_INDICATOR_SCRL};
// The id given to the tool bar that one test builds from a resource. The drop-down entry in the
// main frame's map is bound to it, so the two must agree.
constexpr UINT kToolsBarId = 0xE810;

class CMainFrame : public CMDIFrameWnd {
  DECLARE_DYNCREATE(CMainFrame)
 public:
  CToolBar toolBar;
  CStatusBar statusBar;
  CBitmap images;
  // Returning -1 aborts the creation of the window, and InitInstance sees that as a failed
  // LoadFrame. The base class goes first, as the bars need a working frame, and the layout comes
  // last, when both bars exist.
  int OnCreate(LPCREATESTRUCT cs) {
    if (CMDIFrameWnd::OnCreate(cs) == -1) return -1;
    // 6 is the length of kButtons with its separator; the array and the count have to change
    // together, and so do kIndicators and its count.
    if (!toolBar.Create(this) || !toolBar.SetButtons(kButtons, 6)) return -1;
    toolBar.SetWindowText("Standard");
    // Four plain images, one colour each.
    {
      CClientDC screen(nullptr);
      CDC dc;
      dc.CreateCompatibleDC(&screen);
      // Made compatible with the screen, not with dc: a fresh memory context holds a monochrome
      // bitmap, and a bitmap compatible with it would lose the colours.
      images.CreateCompatibleBitmap(&screen, 64, 16);
      HGDIOBJ old = dc.SelectObject(&images);
      const COLORREF colours[] = {RGB(0, 128, 0), RGB(0, 0, 192), RGB(192, 128, 0), RGB(160, 0, 0)};
      // Image i covers x from i * 16 to i * 16 + 15: a grey cell with a 10 by 10 square set in by
      // 3. For i = 2 the cell starts at 32 and the square at 35.
      for (int i = 0; i < 4; ++i) {
        dc.FillSolidRect(i * 16, 0, 16, 16, RGB(192, 192, 192));
        dc.FillSolidRect(i * 16 + 3, 3, 10, 10, colours[i]);
      }
      // The bitmap has to leave this context before the tool bar is handed it, since a bitmap can
      // be selected into one context at a time.
      dc.SelectObject(old);
    }
    toolBar.SetBitmap(images, CSize(16, 16));
    if (!statusBar.Create(this) || !statusBar.SetIndicators(kIndicators, 6)) return -1;
    RecalcLayout();
    return 0;
  }
  void OnMain() { Log().push_back("main:main"); }
  void OnUpdateDocs(CCmdUI* ui) {
    CString text;
    // Always at least two digits, so a single open document reads "DOCS 01".
    text.Format("DOCS %02d", AfxGetApp()->m_pDocManager->GetOpenDocumentCount());
    ui->SetText(text);
  }
  LRESULT OnPing(WPARAM wp, LPARAM) {
    Log().push_back("main:registered:" + std::to_string(wp));
    // The value has no meaning of its own. The test looks for it as the result of SendMessage, to
    // see that a handler's answer gets back to the sender; 23 and 31 in the handlers below serve
    // the same end.
    return 17;
  }
  LRESULT OnUser(WPARAM wp, LPARAM lp) {
    Log().push_back("main:user:" + std::to_string(wp) + ":" + std::to_string(lp));
    return 23;
  }
  // A notification handler returns nothing and gives its answer through result.
  void OnOwnNotify(NMHDR* hdr, LRESULT* result) {
    Log().push_back("main:notify:" + std::to_string(hdr->idFrom));
    *result = 31;
  }
  void OnEditChange() { Log().push_back("main:control"); }
  void OnToolA() { Log().push_back("main:tool:a"); }
  void OnToolDrop() { Log().push_back("main:tool:drop"); }
  void OnToolDropDown(NMHDR* hdr, LRESULT* result) {
    auto* info = reinterpret_cast<NMTOOLBAR*>(hdr);
    // iItem is the command id of the button whose arrow was pressed, not its position in the bar.
    Log().push_back("main:dropdown:" + std::to_string(info->iItem));
    *result = TBDDRET_DEFAULT;
  }
  // The frame's own answer comes first: one tip is another string's.
  BOOL OnNotify(WPARAM wParam, LPARAM lParam, LRESULT* result) override {
    // hdr is the first member of every notification structure, so it may be read before the code
    // is known. The tip's own fields are touched only after the code has matched.
    auto* info = reinterpret_cast<NMTTDISPINFO*>(lParam);
    if (info->hdr.code == TTN_NEEDTEXT && info->hdr.idFrom == ID_TOOL_DROP) {
      // With a module handle set, lpszText holds a string resource id in place of a text pointer.
      // The base class still runs afterwards and has to leave this choice standing.
      info->hinst = GetModuleHandle(nullptr);
      info->lpszText = MAKEINTRESOURCE(IDS_REDIRECTED_TIP);
    }
    return CMDIFrameWnd::OnNotify(wParam, lParam, result);
  }
  DECLARE_MESSAGE_MAP()
};
IMPLEMENT_DYNCREATE(CMainFrame, CMDIFrameWnd)
BEGIN_MESSAGE_MAP(CMainFrame, CMDIFrameWnd)
  ON_WM_CREATE()
  ON_COMMAND(ID_TOOL_MAIN, OnMain)
  ON_UPDATE_COMMAND_UI(ID_INDICATOR_DOCS, OnUpdateDocs)
  ON_REGISTERED_MESSAGE(MsgPing, OnPing)
  ON_MESSAGE(kUserMessage, OnUser)
  ON_NOTIFY(kNotifyCode, kNotifyFrom, OnOwnNotify)
  ON_EN_CHANGE(kNotifyFrom, OnEditChange)
  ON_NOTIFY(TBN_DROPDOWN, kToolsBarId, OnToolDropDown)
  ON_COMMAND(ID_TOOL_A, OnToolA)
  ON_COMMAND(ID_TOOL_DROP, OnToolDrop)
END_MESSAGE_MAP()

class CSketchApp : public CWinApp {
 public:
  CSketchApp() : CWinApp("Sketch") {}
  int idles = 0;
  BOOL InitInstance() override {
    // Has to come before LoadStdProfileSettings, which reads the recent files from the profile
    // below this key.
    SetRegistryKey("Velnor");
    LoadStdProfileSettings(4);
    // The classes are passed as run-time class records, because the framework creates the
    // document, child frame and view itself on New and Open. That is why all three are declared
    // with DYNCREATE.
    AddDocTemplate(std::make_unique<CMultiDocTemplate>(IDR_NOTETYPE, RUNTIME_CLASS(CNoteDoc), RUNTIME_CLASS(CChildFrame),
                                                       RUNTIME_CLASS(CNoteView)));
    // No test deletes this object: it goes with its window, and m_pMainWnd is null after the
    // window has closed.
    auto* frame = new CMainFrame;
    if (!frame->LoadFrame(IDR_MAINFRAME)) return FALSE;
    m_pMainWnd = frame;
    // A fixed size matters to the picture tests, which demand that the shot and the reference
    // image measure the same.
    frame->MoveWindow(40, 40, 640, 420);
    frame->ShowWindow(SW_SHOW);
    frame->UpdateWindow();
    return TRUE;
  }
  std::function<void()> onFirstIdle;
  BOOL OnIdle(LONG count) override {
    // The old value of idles is tested, so onFirstIdle runs on the first idle call after the
    // counter was 0 and not again until a test resets it.
    if (idles++ == 0 && onFirstIdle) onFirstIdle();
    return CWinApp::OnIdle(count);
  }
  void OnPing() { Log().push_back("app:ping"); }
  DECLARE_MESSAGE_MAP()
};
BEGIN_MESSAGE_MAP(CSketchApp, CWinApp)
  ON_COMMAND(ID_APP_PING, OnPing)
END_MESSAGE_MAP()


class CNameDialog : public CDialog {
 public:
  CNameDialog() : CDialog(IDD_NAME) {}
  CEdit edit;
  CButton split;
  CComboBox types;
  std::string name;
  bool splitChecked = false;
  int type = -1;
  std::vector<UINT> answers;  // posted once the dialog is up, as if the user acted
  BOOL OnInitDialog() override {
    // Until it is subclassed a member has no window behind it, so this comes before the text and
    // the entries are set. A control the template lacks makes the function give up.
    if (!edit.SubclassDlgItem(IDC_NAME_EDIT, this) || !split.SubclassDlgItem(IDC_NAME_CHECK, this) ||
        !types.SubclassDlgItem(IDC_NAME_COMBO, this)) {
      return FALSE;
    }
    edit.SetWindowText("take one");
    for (const char* t : {"Mono", "Stereo", "5.1"}) types.AddString(t);
    types.SetCurSel(1);
    // Posted, so they wait in the queue until the dialog's loop runs and then arrive in list
    // order. The check box message carries the control's handle, as a real notification does; the
    // plain IDOK and IDCANCEL commands carry 0.
    for (UINT id : answers) {
      PostMessage(WM_COMMAND, MAKEWPARAM(id, id == IDC_NAME_CHECK ? BN_CLICKED : 0),
                  id == IDC_NAME_CHECK ? reinterpret_cast<LPARAM>(split.m_hWnd) : 0);
    }
    return TRUE;
  }
  void OnSplitClicked() {
    Log().push_back("dialog:split");
    // The posted message is just the notification and does not alter the button, so the handler
    // sets the check mark itself.
    split.SetCheck(1);
  }
  // Copies the contents out before the base class ends the dialog, because the controls let go of
  // their windows after that. Cancel does not pass through here, so name stays empty then.
  void OnOK() override {
    CString text;
    edit.GetWindowText(text);
    name = text.GetString();
    splitChecked = split.GetCheck() == 1;
    type = types.GetCurSel();
    CDialog::OnOK();
  }
  DECLARE_MESSAGE_MAP()
};
BEGIN_MESSAGE_MAP(CNameDialog, CDialog)
  ON_BN_CLICKED(IDC_NAME_CHECK, OnSplitClicked)
END_MESSAGE_MAP()

// Answers message boxes and file prompts as the test says; records the questions.
struct Answers {
  std::vector<std::string> asked;
  // Cancel by default, so a question a test did not expect keeps the document open and does not
  // throw its changes away.
  int answer = IDCANCEL;
  std::string saveAs;
  // Both hooks capture this object, so it must outlive their use; the destructor takes them out
  // again. Declaring one in an inner block limits the prepared answers to that block.
  Answers() {
    vs::user::SetMessageBoxHook([this](const char* text, const char*, UINT) {
      asked.emplace_back(text);
      return answer;
    });
    AfxSetFilePromptHook([this](CString& name, const char*, bool) {
      // An empty saveAs plays the user who cancels the file prompt.
      if (saveAs.empty()) return false;
      name = saveAs.c_str();
      return true;
    });
  }
  ~Answers() {
    vs::user::SetMessageBoxHook({});
    AfxSetFilePromptHook({});
  }
};

class FrameworkTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(vs::ui::StartUi());
    Log().clear();
    app_ = std::make_unique<CSketchApp>();
    ASSERT_TRUE(app_->InitInstance());
    Pump();
  }
  void TearDown() override {
    // Without this, closing the main window would ask about each modified document, and no
    // prepared answer is in place by now.
    for (auto* doc : Docs()) doc->SetModifiedFlag(FALSE);
    if (app_->m_pMainWnd) app_->m_pMainWnd->SendMessage(WM_CLOSE);
    Pump();
    // Taken down in the reverse order of SetUp: the application object goes while the UI layer
    // still runs.
    app_.reset();
    vs::ui::StopUi();
  }
  static void Pump() { vs::ui::testing::Pump(); }
  CMainFrame* Main() const { return static_cast<CMainFrame*>(app_->m_pMainWnd); }
  // InitInstance registers a single template, so its list holds the test's documents. The result
  // is a copy, which lets a loop close documents while walking over it.
  std::vector<CDocument*> Docs() const { return app_->m_pDocManager->Templates().front()->Documents(); }
  CNoteDoc* NewDoc() {
    app_->OnFileNew();
    Pump();
    // Counts on the newest document standing last in the template's list.
    return static_cast<CNoteDoc*>(Docs().back());
  }
  // A zero high word and no control handle make this look like a menu choice. It is sent, so the
  // routing is over when the call returns.
  LRESULT Command(UINT id) { return Main()->SendMessage(WM_COMMAND, id, 0); }
  // Searches the menu the frame shows at this moment, which changes with the active child: a title
  // can be there with a document open and be gone after the last one closes. The title is compared
  // with its ampersand, and null means not found.
  HMENU Popup(const char* title) const {
    HMENU bar = Main()->GetMenu();
    for (int i = 0; i < GetMenuItemCount(bar); ++i) {
      char text[64] = {};
      GetMenuString(bar, static_cast<UINT>(i), text, sizeof(text), MF_BYPOSITION);
      if (std::string(text) == title) return GetSubMenu(bar, i);
    }
    return nullptr;
  }
  static std::string ItemText(HMENU menu, UINT id) {
    char text[128] = {};
    GetMenuString(menu, id, text, sizeof(text), MF_BYCOMMAND);
    return text;
  }
  static std::vector<std::string> Items(HMENU menu) {
    std::vector<std::string> out;
    for (int i = 0; i < GetMenuItemCount(menu); ++i) {
      char text[128] = {};
      GetMenuString(menu, static_cast<UINT>(i), text, sizeof(text), MF_BYPOSITION);
      out.emplace_back(text);
    }
    return out;
  }
  static std::string Temp(const std::string& name, const std::string& content) {
    const std::string path = vs::testing::TestPath(name);
    vs::testing::WriteFile(path, content);
    return path;
  }

  std::unique_ptr<CSketchApp> app_;
};

TEST_F(FrameworkTest, CommandsReachTheViewDocumentChildFrameMainFrameAndApplication) {
  CNoteDoc* first = NewDoc();
  CNoteDoc* second = NewDoc();
  ASSERT_EQ(Docs().size(), 2u);
  EXPECT_EQ(first->GetTitle(), "Note1");
  EXPECT_EQ(second->GetTitle(), "Note2");
  // The newest document's frame is active: its view takes the view's commands.
  Command(ID_EDIT_APPEND);
  Command(ID_EDIT_CLEARDOC);
  Command(ID_VIEW_MARK);
  Command(ID_TOOL_MAIN);
  Command(ID_APP_PING);
  // No message map has this id, so nothing is logged, and the command after it still gets through.
  Command(ID_NO_HANDLER);
  Command(ID_RANGE_MIDDLE);
  EXPECT_EQ(Log(), (std::vector<std::string>{"view:append:Note2", "doc:clear", "child:mark", "main:main", "app:ping",
                                             "view:range:211"}));
  // Activating the other child moves the routing with it.
  Log().clear();
  Main()->MDIActivate(first->Views().front()->GetParentFrame());
  Command(ID_EDIT_APPEND);
  EXPECT_EQ(Log(), std::vector<std::string>{"view:append:Note1"});
  EXPECT_TRUE(first->IsModified());
  // A document's change reaches its views, the sender excepted.
  auto* view = static_cast<CNoteView*>(first->Views().front());
  // Two calls below, one more update: the second call names this very view as the sender.
  const int before = view->updates;
  first->UpdateAllViews(nullptr);
  first->UpdateAllViews(view);
  EXPECT_EQ(view->updates, before + 1);
}

TEST_F(FrameworkTest, MessageMapsTakeRegisteredUserNotifyAndControlMessages) {
  EXPECT_EQ(Main()->SendMessage(MsgPing, 5, 0), 17);
  EXPECT_EQ(Main()->SendMessage(kUserMessage, 1, 2), 23);
  NMHDR hdr{Main()->m_hWnd, kNotifyFrom, kNotifyCode};
  EXPECT_EQ(Main()->SendMessage(WM_NOTIFY, kNotifyFrom, reinterpret_cast<LPARAM>(&hdr)), 31);
  // A notification with another id or code finds no entry.
  NMHDR other{Main()->m_hWnd, kNotifyFrom + 1, kNotifyCode};
  EXPECT_EQ(Main()->SendMessage(WM_NOTIFY, kNotifyFrom + 1, reinterpret_cast<LPARAM>(&other)), 0);
  // The low word is the control id, the high word the notification code. The handle in lParam
  // marks it as coming from a control and not from a menu.
  Main()->SendMessage(WM_COMMAND, MAKEWPARAM(kNotifyFrom, kControlCode), reinterpret_cast<LPARAM>(Main()->m_hWnd));
  EXPECT_EQ(Log(), (std::vector<std::string>{"main:registered:5", "main:user:1:2", "main:notify:77", "main:control"}));
}

TEST_F(FrameworkTest, UpdateHandlersEnableCheckAndNameMenuItemsAndButtons) {
  // Without a document the frame's own menu shows.
  EXPECT_EQ(Popup("&Edit"), nullptr);
  NewDoc();
  HMENU edit = Popup("&Edit");
  ASSERT_NE(edit, nullptr) << "the document's menu is on the frame while its child is active";
  // Does by hand what opening the menu would do: ask the handlers along the route for the state of
  // each item.
  Main()->UpdateMenuItems(edit);
  auto state = [&](UINT id) { return GetMenuState(edit, id, MF_BYCOMMAND); };
  EXPECT_FALSE(state(ID_EDIT_APPEND) & MF_CHECKED);
  EXPECT_TRUE(state(ID_EDIT_CLEARDOC) & MF_GRAYED) << "an empty document has nothing to clear";
  EXPECT_TRUE(state(ID_NO_HANDLER) & MF_GRAYED) << "no handler anywhere on the route";
  EXPECT_FALSE(state(ID_APP_PING) & MF_GRAYED) << "the application's handler counts";
  EXPECT_FALSE(state(ID_RANGE_FIRST) & MF_GRAYED);
  EXPECT_TRUE(state(ID_RANGE_MIDDLE) & MF_GRAYED);
  EXPECT_FALSE(state(ID_RANGE_LAST) & MF_GRAYED);
  EXPECT_EQ(ItemText(edit, ID_VIEW_MARK), "&Mark in child");
  Command(ID_EDIT_APPEND);
  Main()->UpdateMenuItems(edit);
  // The text is now one character long: odd, hence the check mark, and not empty, hence the
  // document can be cleared.
  EXPECT_TRUE(state(ID_EDIT_APPEND) & MF_CHECKED);
  EXPECT_FALSE(state(ID_EDIT_CLEARDOC) & MF_GRAYED);
  // Idle processing updates the tool bar and the status bar through the same route.
  app_->OnIdle(0);
  EXPECT_TRUE(Main()->toolBar.IsButtonEnabled(ID_EDIT_APPEND));
  EXPECT_TRUE(Main()->toolBar.IsButtonChecked(ID_EDIT_APPEND));
  EXPECT_TRUE(Main()->toolBar.IsButtonEnabled(ID_EDIT_CLEARDOC));
  EXPECT_FALSE(Main()->toolBar.IsButtonEnabled(ID_NO_HANDLER));
  EXPECT_EQ(Main()->statusBar.GetPaneText(1), "DOCS 01");
  Command(ID_EDIT_CLEARDOC);
  // The bars do not follow a command by themselves; another idle pass has to ask the handlers
  // again.
  app_->OnIdle(0);
  EXPECT_FALSE(Main()->toolBar.IsButtonEnabled(ID_EDIT_CLEARDOC));
  EXPECT_FALSE(Main()->toolBar.IsButtonChecked(ID_EDIT_APPEND));
  // The View menu's bar entries show and hide the bars.
  EXPECT_TRUE(Main()->toolBar.IsWindowVisible());
  Command(ID_VIEW_TOOLBAR);
  EXPECT_FALSE(Main()->toolBar.IsWindowVisible());
}

TEST_F(FrameworkTest, WindowMenuListsTheChildrenAndMdiActivateTellsBothSides) {
  CNoteDoc* first = NewDoc();
  CNoteDoc* second = NewDoc();
  auto* firstFrame = static_cast<CChildFrame*>(first->Views().front()->GetParentFrame());
  auto* secondFrame = static_cast<CChildFrame*>(second->Views().front()->GetParentFrame());
  HMENU window = Popup("&Window");
  ASSERT_NE(window, nullptr);
  const auto items = Items(window);
  // The children are listed at the end of the menu, so the checks below count from the back.
  ASSERT_GE(items.size(), 6u);
  EXPECT_EQ(items[items.size() - 2], "&1 Note1");
  EXPECT_EQ(items.back(), "&2 Note2");
  // The entries take consecutive ids from AFX_IDM_FIRST_MDICHILD, so + 1 is the second document.
  EXPECT_TRUE(GetMenuState(window, AFX_IDM_FIRST_MDICHILD + 1, MF_BYCOMMAND) & MF_CHECKED);
  EXPECT_EQ(Main()->MDIGetActive(), secondFrame);
  // Choosing the first entry activates the first child: the second hears of its deactivation.
  firstFrame->activations.clear();
  // Creating the documents has already activated and deactivated these frames, and those records
  // must not mix with the ones checked below.
  secondFrame->activations.clear();
  Command(AFX_IDM_FIRST_MDICHILD);
  EXPECT_EQ(Main()->MDIGetActive(), firstFrame);
  EXPECT_EQ(secondFrame->activations, (std::vector<std::pair<bool, HWND>>{{false, firstFrame->m_hWnd}}));
  EXPECT_EQ(firstFrame->activations, (std::vector<std::pair<bool, HWND>>{{true, secondFrame->m_hWnd}}));
  EXPECT_TRUE(GetMenuState(window, AFX_IDM_FIRST_MDICHILD, MF_BYCOMMAND) & MF_CHECKED);
  CString title;
  Main()->GetWindowText(title);
  EXPECT_EQ(title, "Sketch - Note1");
  // A second window on one document numbers both.
  Command(ID_WINDOW_NEW);
  Pump();
  ASSERT_EQ(first->Views().size(), 2u);
  CString childTitle;
  firstFrame->GetWindowText(childTitle);
  // The number appears as soon as a document has two windows. The new window is the active one, so
  // the main title ends in ":2".
  EXPECT_EQ(childTitle, "Note1:1");
  Main()->GetWindowText(title);
  EXPECT_EQ(title, "Sketch - Note1:2");
  // Closing every window brings the frame's own menu back.
  for (auto* doc : Docs()) doc->OnCloseDocument();
  Pump();
  EXPECT_EQ(Main()->MDIGetActive(), nullptr);
  EXPECT_EQ(Popup("&Window"), nullptr);
  Main()->GetWindowText(title);
  EXPECT_EQ(title, "Sketch");
}

// The user's hand on several children: a press on one's body or caption activates it, a double
// click on a caption maximizes that child in front, and Ctrl+F6 and Ctrl+Tab cycle the children,
// the maximized state going with the active one.
TEST_F(FrameworkTest, ClicksActivateAChildADoubleClickMaximizesItAndCtrlF6AndCtrlTabCycle) {
  // Cycling follows the order of creation, and the lambdas below take an index into this array.
  CNoteDoc* docs[] = {NewDoc(), NewDoc(), NewDoc()};
  auto frame = [&](int i) { return static_cast<CChildFrame*>(docs[i]->Views().front()->GetParentFrame()); };
  auto view = [&](int i) { return docs[i]->Views().front()->m_hWnd; };
  SetActiveWindow(Main()->m_hWnd);
  // Side by side, each child has its body and caption uncovered and open to a click.
  Main()->MDITile(MDITILE_VERTICAL);
  Pump();
  ASSERT_EQ(Main()->MDIGetActive(), frame(2));
  QWidget* top = vs::ui::testing::TopLevelWidget(Main()->m_hWnd);
  ASSERT_NE(top, nullptr);
  // The messages go through the application's translation, as its message loop sends them.
  auto pump = [&] {
    // One queue feeds the other: a Qt event can post window messages, and dispatching those can
    // post Qt events again. A single round might stop halfway.
    for (int round = 0; round < 4; ++round) {
      QCoreApplication::processEvents();
      MSG msg;
      while (PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE)) {
        // A message taken by the translation is finished; dispatching it as well would handle the
        // key twice.
        if (app_->PreTranslateMessage(&msg)) continue;
        TranslateMessage(&msg);
        DispatchMessage(&msg);
      }
    }
  };
  auto press = [&](POINT screen, int presses) {
    RECT main{};
    GetWindowRect(Main()->m_hWnd, &main);
    // Turns a screen point into one relative to the top-level widget: with the frame at (40, 40),
    // the point (60, 90) becomes (20, 50).
    const QPoint at(screen.x - main.left, screen.y - main.top);
    // Two press and release pairs at the same spot have to be recognised as a double click; no
    // ready-made double-click event is posted.
    for (int i = 0; i < presses; ++i) {
      vs::ui::testing::PostMouseEvent(top, at, QEvent::MouseButtonPress, Qt::LeftButton, Qt::LeftButton);
      vs::ui::testing::PostMouseEvent(top, at, QEvent::MouseButtonRelease, Qt::LeftButton, Qt::NoButton);
    }
    pump();
  };
  auto caption = [&](int i) {
    RECT r{};
    GetWindowRect(frame(i)->m_hWnd, &r);
    return POINT{r.left + 30, r.top + 8};
  };
  auto key = [&](int code, Qt::KeyboardModifiers modifiers) {
    // Keys go where the keyboard focus is, as they would from a real keyboard, and to the top
    // level when no widget has it.
    QWidget* to = QApplication::focusWidget() ? QApplication::focusWidget() : top;
    // postEvent takes over the event and deletes it after delivery, so there is no delete here.
    QCoreApplication::postEvent(to, new QKeyEvent(QEvent::KeyPress, code, modifiers));
    QCoreApplication::postEvent(to, new QKeyEvent(QEvent::KeyRelease, code, modifiers));
    // The modifiers go up before the key is handled, as a quick hand lets them.
    QCoreApplication::postEvent(to, new QKeyEvent(QEvent::KeyRelease, Qt::Key_Control, Qt::NoModifier));
    QCoreApplication::postEvent(to, new QKeyEvent(QEvent::KeyRelease, Qt::Key_Shift, Qt::NoModifier));
    pump();
  };
  auto title = [&] {
    CString text;
    Main()->GetWindowText(text);
    return std::string(text.GetString());
  };

  POINT body{20, 40};
  ClientToScreen(view(0), &body);
  press(body, 1);
  EXPECT_EQ(Main()->MDIGetActive(), frame(0));
  // Activation has to bring the keyboard focus into the child's view, not just raise its frame.
  EXPECT_EQ(GetFocus(), view(0));
  EXPECT_EQ(title(), "Sketch - Note1");
  press(caption(1), 1);
  EXPECT_EQ(Main()->MDIGetActive(), frame(1));
  EXPECT_EQ(GetFocus(), view(1));

  // The first press activates the third child, and the second completes the double click that
  // maximizes it.
  press(caption(2), 2);
  EXPECT_EQ(Main()->MDIGetActive(), frame(2));
  EXPECT_TRUE(frame(2)->IsZoomed());
  RECT client{};
  ::GetWindowRect(Main()->m_hWndMDIClient, &client);
  const POINT middle{(client.left + client.right) / 2, (client.top + client.bottom) / 2};
  // Being zoomed is not enough, the child must also lie in front. The window found at the middle
  // may be the view inside the frame, so a descendant is accepted too.
  HWND shown = WindowFromPoint(middle);
  EXPECT_TRUE(shown == frame(2)->m_hWnd || ::IsChild(frame(2)->m_hWnd, shown));
  EXPECT_EQ(title(), "Sketch - Note3");

  // Creation order, round: the third's next is the first.
  key(Qt::Key_F6, Qt::ControlModifier);
  EXPECT_EQ(Main()->MDIGetActive(), frame(0));
  // The maximized state moves along: the child now active is zoomed and the one left behind is
  // restored.
  EXPECT_TRUE(frame(0)->IsZoomed());
  EXPECT_FALSE(frame(2)->IsZoomed());
  EXPECT_EQ(GetFocus(), view(0));
  key(Qt::Key_Tab, Qt::ControlModifier);
  EXPECT_EQ(Main()->MDIGetActive(), frame(1));
  // Qt reports Shift+Tab as a key of its own, Key_Backtab.
  key(Qt::Key_Backtab, Qt::ControlModifier | Qt::ShiftModifier);
  EXPECT_EQ(Main()->MDIGetActive(), frame(0));
  key(Qt::Key_F6, Qt::ControlModifier | Qt::ShiftModifier);
  EXPECT_EQ(Main()->MDIGetActive(), frame(2));
  // Ctrl+F4 closes the active child; F6 alone is no child key.
  key(Qt::Key_F6, Qt::NoModifier);
  EXPECT_EQ(Main()->MDIGetActive(), frame(2));
  key(Qt::Key_F4, Qt::ControlModifier);
  // The third child was active, so its document is gone and docs[2] must not be used any more. The
  // template is reached through the first document, which is still open.
  EXPECT_EQ(docs[0]->GetDocTemplate()->Documents().size(), 2u);
}

TEST_F(FrameworkTest, ClosingAModifiedDocumentAsksAndFollowsTheAnswer) {
  Answers answers;
  CNoteDoc* doc = NewDoc();
  Command(ID_EDIT_APPEND);
  ASSERT_TRUE(doc->IsModified());
  // Cancel keeps the document.
  answers.answer = IDCANCEL;
  Command(ID_FILE_CLOSE);
  ASSERT_EQ(Docs().size(), 1u);
  EXPECT_EQ(answers.asked, std::vector<std::string>{"Save changes to Note1?"});
  // Yes on an untitled document asks for a name; no name given keeps it open.
  answers.answer = IDYES;
  Command(ID_FILE_CLOSE);
  ASSERT_EQ(Docs().size(), 1u);
  // Yes with a name saves there and closes.
  answers.saveAs = vs::testing::TestPath("saved.note");
  Command(ID_FILE_CLOSE);
  Pump();
  EXPECT_TRUE(Docs().empty());
  EXPECT_EQ(vs::testing::ReadFile(answers.saveAs), "x");
  // No closes without saving; an unmodified document is not asked about.
  CNoteDoc* other = app_->OpenDocumentFile(answers.saveAs.c_str()) ? static_cast<CNoteDoc*>(Docs().back()) : nullptr;
  ASSERT_NE(other, nullptr);
  EXPECT_EQ(other->text, "x");
  Command(ID_EDIT_APPEND);
  answers.asked.clear();
  answers.answer = IDNO;
  Command(ID_FILE_CLOSE);
  Pump();
  EXPECT_TRUE(Docs().empty());
  // A document with a file is asked about by its path, where the untitled one was named by its
  // title.
  EXPECT_EQ(answers.asked, std::vector<std::string>{"Save changes to " + answers.saveAs + "?"});
  // The second "x", appended after opening, was dropped with the answer No; a save would have left
  // "xx".
  EXPECT_EQ(vs::testing::ReadFile(answers.saveAs), "x");
  // Closing the main window asks for every modified document; Cancel keeps it all.
  NewDoc();
  Command(ID_EDIT_APPEND);
  answers.answer = IDCANCEL;
  Main()->SendMessage(WM_CLOSE);
  EXPECT_NE(app_->m_pMainWnd, nullptr);
  // The document is still modified here; TearDown clears the flag before it closes the window.
  EXPECT_EQ(Docs().size(), 1u);
}

TEST_F(FrameworkTest, SaveAndSaveAsWriteTheFileAndRenameTheDocument) {
  Answers answers;
  const std::string path = Temp("a.note", "abc");
  auto* doc = static_cast<CNoteDoc*>(app_->OpenDocumentFile(path.c_str()));
  ASSERT_NE(doc, nullptr);
  EXPECT_EQ(doc->GetTitle(), "a.note");
  EXPECT_EQ(app_->OpenDocumentFile(path.c_str()), doc) << "an open path is not opened twice";
  Command(ID_EDIT_APPEND);
  Command(ID_FILE_SAVE);
  EXPECT_EQ(vs::testing::ReadFile(path), "abcx");
  EXPECT_FALSE(doc->IsModified());
  answers.saveAs = vs::testing::TestPath("b.note");
  Command(ID_FILE_SAVE_AS);
  // Save As takes its name from the prompt hook, and the document lives on under the new path,
  // with the file name alone as its title.
  EXPECT_EQ(doc->GetPathName(), answers.saveAs.c_str());
  EXPECT_EQ(doc->GetTitle(), "b.note");
  EXPECT_EQ(vs::testing::ReadFile(answers.saveAs), "abcx");
  // A file that does not open leaves no document behind.
  EXPECT_EQ(app_->OpenDocumentFile(vs::testing::TestPath("missing.note").c_str()), nullptr);
  EXPECT_EQ(Docs().size(), 1u);
  // Neither save put up a question, so the one text recorded is the report about the missing file.
  EXPECT_EQ(answers.asked.size(), 1u) << "a missing file is reported";
}

TEST_F(FrameworkTest, RecentFilesListInTheMenuAndSurviveTheProgram) {
  const std::string a = Temp("one.note", "1"), b = Temp("two.note", "2"), c = Temp("three.note", "3");
  // Opened as a, b, c the list reads c, b, a. Closing and reopening a moves it to the front: a, c,
  // b.
  for (const auto& p : {a, b, c}) ASSERT_NE(app_->OpenDocumentFile(p.c_str()), nullptr);
  // Opening an open document again only brings it forward; after closing, it opens anew.
  Docs().front()->OnCloseDocument();
  ASSERT_NE(app_->OpenDocumentFile(a.c_str()), nullptr);
  CRecentFileList* list = app_->RecentFiles();
  ASSERT_EQ(list->GetCount(), 3);
  EXPECT_EQ((*list)[0], a.c_str()) << "opening again moves the entry to the front";
  EXPECT_EQ((*list)[1], c.c_str());
  HMENU file = Popup("&File");
  Main()->UpdateMenuItems(file);
  const auto items = Items(file);
  // A path of more than 40 characters is shown as "..." and its last 37, which makes 40 again. The
  // length of the test folder's path varies, so both forms are worked out here.
  auto shown = [](const std::string& p) { return p.size() > 40 ? "..." + p.substr(p.size() - 37) : p; };
  const auto at = std::find(items.begin(), items.end(), "&1 " + shown(a));
  ASSERT_NE(at, items.end());
  EXPECT_EQ(*(at + 1), "&2 " + shown(c));
  EXPECT_EQ(*(at + 2), "&3 " + shown(b));
  EXPECT_FALSE(GetMenuState(file, ID_FILE_MRU_FILE1 + 2, MF_BYCOMMAND) & MF_GRAYED);
  // The list goes to the profile at exit and comes back at the next start.
  for (auto* doc : Docs()) doc->OnCloseDocument();
  // Called directly, because this test does not go through Run, which would do it at the end.
  app_->ExitInstance();
  EXPECT_EQ(app_->GetProfileString("Recent File List", "File1"), a.c_str());
  // The file goes but its entry stays: the list does not notice until the entry is chosen.
  std::remove(c.c_str());
  Main()->SendMessage(WM_CLOSE);
  // Emptied first, since a plain assignment would construct the second application while the first
  // still existed.
  app_.reset();
  app_ = std::make_unique<CSketchApp>();
  ASSERT_TRUE(app_->InitInstance());
  ASSERT_EQ(app_->RecentFiles()->GetCount(), 3);
  // Choosing an entry opens it; an entry whose file is gone leaves the list.
  Command(ID_FILE_MRU_FILE1 + 2);
  ASSERT_EQ(Docs().size(), 1u);
  EXPECT_EQ(Docs().front()->GetPathName(), b.c_str());
  {
    Answers answers;
    answers.answer = IDOK;
    // Opening b has moved it to the front, so the list is b, a, c and the third entry is now the
    // deleted c. Choosing it brings up a message, which the local answers take care of, and leaves
    // b and a.
    Command(ID_FILE_MRU_FILE1 + 2);
  }
  EXPECT_EQ(app_->RecentFiles()->GetCount(), 2);
  EXPECT_EQ((*app_->RecentFiles())[0], b.c_str());
}

TEST_F(FrameworkTest, SavedBarStateIsRestored) {
  // Puts the bars into two states a fresh frame does not have: one hidden, the other floating at a
  // known point.
  Main()->ShowControlBar(&Main()->toolBar, FALSE);
  Main()->FloatControlBar(&Main()->statusBar, CPoint(300, 200));
  Main()->SaveBarState("ToolBars\\State");
  EXPECT_EQ(app_->GetProfileInt("ToolBars\\State-Summary", "Bars", 0), 2u);
  // A new main frame comes up with both bars docked and shown, then takes the saved state.
  HWND floating = Main()->statusBar.m_pFloatFrame->m_hWnd;
  Main()->SendMessage(WM_CLOSE);
  Pump();
  ASSERT_EQ(app_->m_pMainWnd, nullptr);
  EXPECT_FALSE(IsWindow(floating)) << "a floating bar's frame goes with the main frame";
  // The same application object brings up another main frame, and from here on Main() gives the
  // new one.
  ASSERT_TRUE(app_->InitInstance());
  EXPECT_TRUE(Main()->toolBar.IsWindowVisible());
  EXPECT_FALSE(Main()->statusBar.IsFloating());
  // Applies the saved state to bars that are there already, so it has to follow the creation of
  // the frame.
  Main()->LoadBarState("ToolBars\\State");
  EXPECT_FALSE(Main()->toolBar.IsWindowVisible());
  ASSERT_TRUE(Main()->statusBar.IsFloating());
  CRect r;
  Main()->statusBar.m_pFloatFrame->GetWindowRect(&r);
  EXPECT_EQ(r.TopLeft(), CPoint(300, 200));
  EXPECT_TRUE(Main()->statusBar.m_pFloatFrame->GetExStyle() & WS_EX_TOOLWINDOW);
  // Docking it again puts it back along the bottom edge.
  Main()->DockControlBar(&Main()->statusBar);
  EXPECT_FALSE(Main()->statusBar.IsFloating());
  EXPECT_EQ(Main()->statusBar.GetParent(), Main());
}

TEST_F(FrameworkTest, AToolBarFromItsResourceTakesImageListsDropsDownAndShowsTipsAndPrompts) {
  CToolBar bar;
  ASSERT_TRUE(bar.CreateEx(Main(), TBSTYLE_FLAT,
                           WS_CHILD | WS_VISIBLE | CBRS_TOP | CBRS_GRIPPER | CBRS_TOOLTIPS | CBRS_FLYBY | CBRS_SIZE_DYNAMIC,
                           CRect(0, 0, 0, 0), kToolsBarId));
  ASSERT_TRUE(bar.LoadToolBar(IDR_TOOLS));
  // The separator counts as an item, which puts the drop-down button at index 3. The list of Qt
  // buttons further down has no separator, and the same button is at 2 there.
  ASSERT_EQ(bar.GetCount(), 4);
  EXPECT_EQ((std::vector<UINT>{bar.GetItemID(0), bar.GetItemID(1), bar.GetItemID(2), bar.GetItemID(3)}),
            (std::vector<UINT>{ID_TOOL_A, ID_SEPARATOR, ID_TOOL_B, ID_TOOL_DROP}));
  CToolBarCtrl& ctrl = bar.GetToolBarCtrl();
  EXPECT_EQ(ctrl.GetButtonSize(), static_cast<DWORD>(MAKELONG(15, 15))) << "the images' size and the bar's edges";
  EXPECT_TRUE(bar.GetStyle() & TBSTYLE_TOOLTIPS);
  EXPECT_FALSE(bar.GetStyle() & CBRS_GRIPPER) << "bar styles stay the bar's";
  CRect window, client;
  bar.GetWindowRect(&window);
  bar.GetClientRect(&client);
  EXPECT_EQ(window.Width() - client.Width(), 8) << "the gripper's room";
  // The bitmap of the toolbar's name gave the images; the program puts its own lists in their place.
  CImageList* images = ctrl.GetImageList();
  ASSERT_NE(images, nullptr);
  EXPECT_EQ(images->GetImageCount(), 3);
  // -1 removes all images but keeps the list, so the Add below starts over at index 0.
  EXPECT_TRUE(images->Remove(-1));
  CBitmap strip;
  ASSERT_TRUE(strip.LoadBitmap(IDR_TOOLS));
  // The colour is the mask: pixels of this grey become transparent, which the alpha check further
  // down relies on.
  EXPECT_EQ(images->Add(&strip, RGB(192, 192, 192)), 0);
  CImageList disabled;
  ASSERT_TRUE(disabled.Create("ToolsDisabled", 8, 0, RGB(192, 192, 192)));
  EXPECT_EQ(disabled.GetImageCount(), 3);
  EXPECT_EQ(ctrl.SetDisabledImageList(&disabled), nullptr);
  // The bar gives back the very pointer it was handed and not a copy, so disabled has to live as
  // long as the bar's window uses it.
  EXPECT_EQ(ctrl.GetDisabledImageList(), &disabled);
  // Gives the drop-down button an arrow part of its own. A click there sends TBN_DROPDOWN, a click
  // on the rest the button's command.
  ctrl.SetExtendedStyle(TBSTYLE_EX_DRAWDDARROWS);
  TBBUTTONINFO info{};
  info.cbSize = sizeof(info);
  // dwMask names the fields that count, so the button's other properties stay as they are.
  info.dwMask = TBIF_STYLE;
  info.fsStyle = BTNS_DROPDOWN;
  ASSERT_TRUE(ctrl.SetButtonInfo(ID_TOOL_DROP, &info));
  EXPECT_EQ(bar.GetButtonStyle(3) & 0xFF, static_cast<UINT>(BTNS_DROPDOWN));
  app_->OnIdle(0);  // ID_TOOL_B has no handler: it is disabled
  Pump();
  // Goes past the window API to the Qt widgets that draw the bar, to check the pictures and to
  // click on them.
  auto tools = vs::ui::WidgetOfWindow(bar.m_hWnd)->findChildren<QToolButton*>();
  ASSERT_EQ(tools.size(), 3);
  auto centre = [&](int i, QIcon::Mode mode) { return tools[i]->icon().pixmap(8, 8, mode).toImage().pixel(4, 4); };
  EXPECT_EQ(centre(0, QIcon::Normal), qRgb(0, 128, 0));
  EXPECT_EQ(qAlpha(tools[0]->icon().pixmap(8, 8).toImage().pixel(0, 0)), 0) << "the mask colour is clear";
  EXPECT_FALSE(tools[1]->isEnabled());
  EXPECT_EQ(centre(1, QIcon::Disabled), qRgb(128, 128, 128));
  // The arrow reaches the frame's notify handler.
  QTest::mouseClick(tools[2], Qt::LeftButton, {}, QPoint(tools[2]->width() - 3, tools[2]->height() / 2));
  Pump();
  // 3 pixels from the left edge is the button's body; the click before was 3 pixels from the right
  // edge, on the arrow.
  QTest::mouseClick(tools[2], Qt::LeftButton, {}, QPoint(3, tools[2]->height() / 2));
  Pump();
  EXPECT_EQ(Log(), (std::vector<std::string>{"main:dropdown:222", "main:tool:drop"}));

  // Tips: the part of the command's string after "\n", unless the frame named another.
  auto tip = [&](int i) {
    QPoint at = tools[i]->rect().center();
    QHelpEvent help(QEvent::ToolTip, at, tools[i]->mapToGlobal(at));
    // The help event is sent directly, so the tip comes up without the usual wait of a resting
    // pointer.
    QApplication::sendEvent(tools[i], &help);
    return QToolTip::text().toStdString();
  };
  EXPECT_EQ(tip(0), "Add Note");
  // This is the button whose text CMainFrame::OnNotify replaces with another string resource.
  EXPECT_EQ(tip(2), "Redirected tip");
  // Fly-by: the part before "\n" in the message pane while the pointer is on a button.
  Main()->statusBar.SetPaneText(0, "Idle");
  QEnterEvent enter(QPointF(2, 2), QPointF(2, 2), QPointF(2, 2));
  QEvent leave(QEvent::Leave);
  QApplication::sendEvent(tools[0], &enter);
  EXPECT_EQ(Main()->statusBar.GetPaneText(0), "Add a note");
  QApplication::sendEvent(tools[0], &leave);
  // The pointer goes straight from one button to another. The text kept for later must remain
  // "Idle" and not become "Add a note", the prompt shown in between.
  QApplication::sendEvent(tools[2], &enter);
  Pump();
  EXPECT_EQ(Main()->statusBar.GetPaneText(0), "Pick a kind");
  QApplication::sendEvent(tools[2], &leave);
  Pump();
  EXPECT_EQ(Main()->statusBar.GetPaneText(0), "Idle") << "leaving the bar brings the pane's text back";
  // disabled and the other locals were declared after bar and are destroyed before it, so the
  // window that uses them has to go first.
  bar.DestroyWindow();
}

// While a menu is open, the message pane shows the highlighted item's prompt; a pop-up item shows
// none, and closing the menu brings the pane's text back.
TEST_F(FrameworkTest, AHighlightedMenuItemShowsItsPromptInTheMessagePane) {
  HMENU menu = CreatePopupMenu();
  HMENU sub = CreatePopupMenu();
  AppendMenu(sub, MF_STRING, ID_TOOL_B, "B");
  AppendMenu(menu, MF_STRING, ID_TOOL_A, "&Note");
  AppendMenu(menu, MF_POPUP, reinterpret_cast<UINT_PTR>(sub), "More");
  Main()->statusBar.SetPaneText(0, "Idle");
  std::vector<std::string> shown;
  // TrackPopupMenu does not return until the menu is closed, so the steps are queued beforehand
  // and run inside its loop.
  QTimer::singleShot(0, [&] {
    auto* open = qobject_cast<QMenu*>(QApplication::activePopupWidget());
    ASSERT_TRUE(open);
    for (int i : {0, 1, 0}) {
      open->setActiveAction(open->actions()[i]);
      shown.push_back(Main()->statusBar.GetPaneText(0).GetString());
    }
    // Closes the menu; without it the TrackPopupMenu call below would go on waiting.
    QTest::keyClick(open, Qt::Key_Escape);
  });
  TrackPopupMenu(menu, TPM_RETURNCMD, 100, 100, 0, Main()->m_hWnd, nullptr);
  Pump();
  EXPECT_EQ(shown, (std::vector<std::string>{"Add a note", "", "Add a note"}));
  EXPECT_EQ(std::string(Main()->statusBar.GetPaneText(0).GetString()), "Idle");
  // Destroys sub as well, since a submenu belongs to the menu it was appended to.
  DestroyMenu(menu);
}

TEST_F(FrameworkTest, KeyIndicatorsShowWhileTheirToggleKeyIsOn) {
  CStatusBar& status = Main()->statusBar;
  // SB_GETTEXT gives what the pane shows at the moment. GetPaneText, used below, gives the
  // indicator's text even while its key is off.
  auto shown = [&](UINT id) {
    char text[64] = {};
    status.SendMessage(SB_GETTEXT, static_cast<WPARAM>(status.CommandToIndex(id)), reinterpret_cast<LPARAM>(text));
    return std::string(text);
  };
  // The string table's text, else the framework's.
  EXPECT_EQ(status.GetPaneText(status.CommandToIndex(ID_INDICATOR_CAPS)), "CAPS");
  EXPECT_EQ(status.GetPaneText(status.CommandToIndex(ID_INDICATOR_NUM)), "NUM");
  EXPECT_EQ(status.GetPaneText(status.CommandToIndex(ID_INDICATOR_KANA)), "KANA");
  QWidget* widget = vs::ui::testing::TopLevelWidget(Main()->m_hWnd);
  ASSERT_NE(widget, nullptr);
  // The low bit of the key state is the toggle. It may be on when the test starts, so it is
  // switched off first to have a known beginning.
  const bool capsWasOn = GetKeyState(VK_CAPITAL) & 1;
  if (capsWasOn) QTest::keyClick(widget, Qt::Key_CapsLock);
  Pump();
  app_->OnIdle(0);
  EXPECT_EQ(shown(ID_INDICATOR_CAPS), "");
  QTest::keyClick(widget, Qt::Key_CapsLock);
  Pump();
  app_->OnIdle(0);
  EXPECT_EQ(shown(ID_INDICATOR_CAPS), "CAPS");
  EXPECT_EQ(shown(ID_INDICATOR_KANA), "") << "there is no kana key";
  EXPECT_EQ(shown(ID_INDICATOR_SCRL), GetKeyState(VK_SCROLL) & 1 ? "SCRL" : "");
  // Leaves the toggle off, so that it does not carry over into later tests.
  QTest::keyClick(widget, Qt::Key_CapsLock);
  Pump();
  app_->OnIdle(0);
  EXPECT_EQ(shown(ID_INDICATOR_CAPS), "");
}

TEST_F(FrameworkTest, TheMessageLoopRunsIdleProcessingAndEndsOnQuit) {
  NewDoc();
  // onFirstIdle fires only while the counter stands at 0, so anything counted before this point
  // has to be wiped out.
  app_->idles = 0;
  // The messages come once the loop has gone idle.
  app_->onFirstIdle = [this] {
    // The order matters: the user message is handled first, and the close after it ends the loop.
    Main()->PostMessage(kUserMessage, 3, 4);
    Main()->PostMessage(WM_CLOSE);
  };
  Answers answers;  // nothing is modified: no question
  const int code = app_->Run();
  EXPECT_EQ(code, 0);
  EXPECT_GT(app_->idles, 0);
  EXPECT_EQ(Log(), std::vector<std::string>{"main:user:3:4"});
  EXPECT_EQ(app_->m_pMainWnd, nullptr);
  EXPECT_TRUE(answers.asked.empty());
}

TEST_F(FrameworkTest, TheScrollViewClampsItsPositionAndMovesTheOrigin) {
  CNoteDoc* doc = NewDoc();
  auto* view = static_cast<CNoteView*>(doc->Views().front());
  // Much smaller than the 800 by 1200 extent, so there is room to scroll both ways.
  view->GetParentFrame()->MoveWindow(0, 0, 300, 200);
  Pump();
  CRect client;
  view->GetClientRect(&client);
  view->ScrollToPosition(CPoint(100000, 50));
  // x stops at the extent less the visible width: with a client area 280 wide, 100000 would become
  // 520. y is within range and stays 50.
  EXPECT_EQ(view->GetScrollPosition(), CPoint(800 - client.Width(), 50));
  view->SendMessage(WM_VSCROLL, SB_TOP);
  EXPECT_EQ(view->GetScrollPosition().y, 0);
  view->SendMessage(WM_VSCROLL, SB_PAGEDOWN);
  EXPECT_EQ(view->GetScrollPosition().y, client.Height());
  // MAKEWPARAM puts the scroll code in the low word and the thumb's position, 70, in the high
  // word.
  view->SendMessage(WM_VSCROLL, MAKEWPARAM(SB_THUMBTRACK, 70));
  EXPECT_EQ(view->GetScrollPosition().y, 70);
  SCROLLINFO bar{sizeof(SCROLLINFO), SIF_ALL, 0, 0, 0, 0, 0};
  ASSERT_TRUE(GetScrollInfo(view->m_hWnd, SB_VERT, &bar));
  EXPECT_EQ(bar.nPos, 70);
  // 1200 pixels are numbered 0 to 1199. With a page set, the furthest position is nMax - nPage +
  // 1, the same limit the view keeps.
  EXPECT_EQ(bar.nMax, 1199);
  EXPECT_EQ(bar.nPage, static_cast<UINT>(client.Height()));
  CClientDC dc(view);
  view->OnPrepareDC(&dc);
  // The origin moves against the scroll position, so the point scrolled to lands on the client
  // area's corner and OnDraw can go on using document coordinates.
  EXPECT_EQ(dc.GetViewportOrg(), CPoint(-(800 - client.Width()), -70));
}


TEST_F(FrameworkTest, DialogsRunFromTemplatesThroughTheirMessageMaps) {
  CNameDialog ok;
  // The check box comes before OK, so its handler has set the mark by the time OnOK reads it.
  ok.answers = {IDC_NAME_CHECK, IDOK};
  EXPECT_EQ(ok.DoModal(), IDOK);
  EXPECT_EQ(ok.name, "take one");
  EXPECT_TRUE(ok.splitChecked);
  EXPECT_EQ(ok.type, 1);
  EXPECT_EQ(Log(), std::vector<std::string>{"dialog:split"});
  EXPECT_EQ(ok.m_hWnd, nullptr) << "the object lets go of the ended dialog";
  EXPECT_EQ(ok.edit.m_hWnd, nullptr);
  CNameDialog cancel;
  cancel.answers = {IDCANCEL};
  EXPECT_EQ(cancel.DoModal(), IDCANCEL);
  EXPECT_TRUE(cancel.name.empty()) << "Cancel reads nothing back";
  // Modeless: the dialog lives until destroyed.
  CNameDialog modeless;
  ASSERT_TRUE(modeless.Create(IDD_NAME, Main()));
  // Create returns with OnInitDialog already run, so the list is filled although no dialog loop
  // was started.
  EXPECT_EQ(modeless.types.GetCount(), 3);
  CString second;
  modeless.types.GetLBText(1, second);
  EXPECT_EQ(second, "Stereo");
  modeless.DestroyWindow();
  EXPECT_EQ(modeless.m_hWnd, nullptr);
}

// A modal dialog whose template gives it no place opens centred over its owner; the modeless one
// keeps the template's place in the owner's client area.
TEST_F(FrameworkTest, AModalDialogWithoutAPlaceOpensCentredOverItsOwner) {
  struct Placed : CNameDialog {
    RECT at{};
    void OnOK() override {
      // The last moment at which the window still exists; after DoModal there is none left to
      // measure.
      GetWindowRect(&at);
      CNameDialog::OnOK();
    }
  } dialog;
  dialog.answers = {IDOK};
  ASSERT_EQ(dialog.DoModal(), IDOK);
  RECT owner{};
  Main()->GetWindowRect(&owner);
  const int dx = (dialog.at.left + dialog.at.right) / 2 - (owner.left + owner.right) / 2;
  const int dy = (dialog.at.top + dialog.at.bottom) / 2 - (owner.top + owner.bottom) / 2;
  // One pixel is allowed, because halving an odd sum rounds.
  EXPECT_LE(std::abs(dx), 1) << dialog.at.left << "," << dialog.at.top;
  EXPECT_LE(std::abs(dy), 1) << dialog.at.left << "," << dialog.at.top;
  CNameDialog modeless;
  ASSERT_TRUE(modeless.Create(IDD_NAME, Main()));
  RECT at{};
  modeless.GetWindowRect(&at);
  POINT origin{0, 0};
  // The client area's corner on the screen. The modeless dialog has to start within 8 pixels of
  // it, where the centred one would lie far off.
  Main()->ClientToScreen(&origin);
  EXPECT_LT(at.left, origin.x + 8);
  EXPECT_LT(at.top, origin.y + 8);
  modeless.DestroyWindow();
}

TEST(FrameworkCommandLine, ArgumentsBecomeTheShellCommand) {
  struct Case {
    std::vector<std::string> args;
    ShellCommand command;
    const char* file;
    bool embedded;
    bool splash;
  };
  // "/tmp/a.vls" begins with a slash like a switch and still has to be taken as a file. A file
  // name alone means open, after "/p" it means print, and "-Embedding" and "/nologo" turn the
  // splash off.
  const Case cases[] = {
      {{}, ShellCommand::FileNew, "", false, true},
      {{"/tmp/a.vls"}, ShellCommand::FileOpen, "/tmp/a.vls", false, true},
      {{"-Embedding"}, ShellCommand::FileNew, "", true, false},
      {{"/p", "b.vls"}, ShellCommand::FilePrint, "b.vls", false, true},
      {{"/nologo", "c.vls"}, ShellCommand::FileOpen, "c.vls", false, false},
      {{"/dde"}, ShellCommand::FileDDE, "", false, true},
  };
  for (const auto& c : cases) {
    CWinApp app("Args");
    app.SetCommandLine(c.args);
    CCommandLineInfo info;
    app.ParseCommandLine(info);
    EXPECT_EQ(info.m_nShellCommand, c.command) << (c.args.empty() ? "" : c.args.front());
    EXPECT_EQ(info.m_strFileName, c.file);
    EXPECT_EQ(info.m_bRunEmbedded != 0, c.embedded);
    EXPECT_EQ(info.m_bShowSplash != 0, c.splash);
  }
}

TEST(FrameworkProfile, ValuesLiveUnderTheProgramKey) {
  CWinApp app("VelnorSound5 US");
  app.SetRegistryKey("Velnor");
  EXPECT_EQ(app.GetAppRegistryPath(), "Software\\Velnor\\VelnorSound5 US");
  EXPECT_EQ(app.GetProfileInt("Settings", "Missing", 42), 42u);
  EXPECT_TRUE(app.WriteProfileInt("Settings", "TimeUnit", 0x80101));
  EXPECT_EQ(app.GetProfileInt("Settings", "TimeUnit", 0), 0x80101u);
  EXPECT_TRUE(app.WriteProfileString("Settings", "TempPath", "/tmp/vn5u"));
  EXPECT_EQ(app.GetProfileString("Settings", "TempPath"), "/tmp/vn5u");
  // A string read as a number gives the default.
  EXPECT_EQ(app.GetProfileInt("Settings", "TempPath", 7), 7u);
  // The 0 in the middle shows that the data goes by its length and does not end at a zero byte.
  const BYTE bytes[] = {1, 0, 255};
  EXPECT_TRUE(app.WriteProfileBinary("Settings", "Order", bytes, 3));
  std::vector<BYTE> back;
  EXPECT_TRUE(app.GetProfileBinary("Settings", "Order", back));
  EXPECT_EQ(back, (std::vector<BYTE>{1, 0, 255}));
  // A null value removes the entry, so the read that follows falls back to its default.
  EXPECT_TRUE(app.WriteProfileString("Settings", "TempPath", nullptr));
  EXPECT_EQ(app.GetProfileString("Settings", "TempPath", "gone"), "gone");
  // The value was written where other readers look for it.
  HKEY key = nullptr;
  ASSERT_EQ(RegOpenKeyEx(HKEY_CURRENT_USER, "Software\\Velnor\\VelnorSound5 US\\Settings", 0, KEY_READ, &key),
            ERROR_SUCCESS);
  RegCloseKey(key);
}

TEST(FrameworkRecords, StringsPointsSizesAndRectangles) {
  CString s;
  s.Format("%s,%d,%d", "C:\\a.vls", 1, 0);
  EXPECT_EQ(s, "C:\\a.vls,1,0");
  // The path has 8 characters, so the first comma is at 8, the 1 at 9 and the last comma at 10.
  EXPECT_EQ(s.ReverseFind(','), 10);
  EXPECT_EQ(s.Mid(s.ReverseFind(',') + 1), "0");
  EXPECT_EQ(s.Left(3), "C:\\");
  // A count beyond the end is cut to the length, and a start beyond the end gives an empty string.
  EXPECT_EQ(s.Right(100), s);
  EXPECT_EQ(s.Mid(50), "");
  CString t = " mixed Case ";
  EXPECT_EQ(CString(t).Trim().MakeUpper(), "MIXED CASE");
  // Returns the number of replacements. The ampersands it puts in are not searched again, or the
  // work would never end.
  EXPECT_EQ(CString("a&b&c").Replace("&", "&&"), 2);
  EXPECT_EQ(CString("abc").CompareNoCase("ABC"), 0);
  const char* args[] = {"Note1", "x"};
  // Two arguments are passed, so %3 has none and vanishes, while the blank before it stays.
  EXPECT_EQ(AfxFormatStrings("Save %1 as %2? %3", args, 2), "Save Note1 as x? ");
  CString big;
  // A width of 300 shows that the result is not cut to a small fixed buffer.
  big.Format("%0300d", 5);
  EXPECT_EQ(big.GetLength(), 300);

  CRect r(10, 20, 110, 70);
  EXPECT_EQ(r.Width(), 100);
  EXPECT_EQ(r.Height(), 50);
  EXPECT_EQ(r.CenterPoint(), CPoint(60, 45));
  EXPECT_TRUE(r.PtInRect(CPoint(10, 20)));
  EXPECT_FALSE(r.PtInRect(CPoint(110, 20))) << "the right edge is outside";
  CRect i;
  // The larger of the lefts and tops, the smaller of the rights and bottoms: 100, 60, 110, 70.
  EXPECT_TRUE(i.IntersectRect(r, CRect(100, 60, 200, 200)));
  EXPECT_EQ(i, CRect(100, 60, 110, 70));
  EXPECT_FALSE(i.IntersectRect(r, CRect(200, 200, 300, 300)));
  EXPECT_TRUE(i.IsRectNull());
  CRect u;
  EXPECT_TRUE(u.UnionRect(r, CRect()));
  EXPECT_EQ(u, r) << "an empty rectangle adds nothing";
  CRect n(5, 5, 1, 1);
  n.NormalizeRect();
  EXPECT_EQ(n, CRect(1, 1, 5, 5));
  // Each half of an LPARAM has 16 bits, where -3 is stored as 0xFFFD; read without its sign it
  // would come out as 65533.
  EXPECT_EQ(CPoint(MAKELPARAM(-3, 4)), CPoint(-3, 4)) << "message coordinates are signed";
  EXPECT_EQ(CPoint(5, 5) - CPoint(2, 1), CSize(3, 4));
}

TEST(FrameworkWaitCursor, NestedWaitsKeepTheHourglassUntilTheOutermostEnds) {
  ASSERT_TRUE(vs::ui::StartUi());
  HCURSOR wait = LoadCursor(nullptr, IDC_WAIT);
  {
    CWaitCursor outer;
    EXPECT_EQ(GetCursor(), wait);
    {
      CWaitCursor inner;
      EXPECT_EQ(CWaitCursor::Depth(), 2);
    }
    // Ending the inner wait takes the depth from 2 to 1; the former cursor returns at 0.
    EXPECT_EQ(GetCursor(), wait);
  }
  EXPECT_NE(GetCursor(), wait);
  EXPECT_EQ(CWaitCursor::Depth(), 0);
  vs::ui::StopUi();
}

// ---- The main frame's picture ----

QString ReferencePath() { return QStringLiteral(VS_UI_TEST_DIR "/framework_mainframe.png"); }

using vs::ui::testing::Difference;

// The whole window of `hwnd` against the reference image `name` of the test folder. A deliberate
// change of the look is taken into the reference by running the test once with
// VS_UPDATE_REFERENCE_IMAGES=1 set.
void ExpectLooksLikeReference(HWND hwnd, const QString& name) {
  QWidget* widget = vs::ui::testing::TopLevelWidget(hwnd);
  ASSERT_NE(widget, nullptr);
  // The first grab makes the widgets lay out and paint. What that sets off is pumped through
  // before the second grab, which is the picture compared.
  widget->grab();
  vs::ui::testing::Pump();
  // The shot and the reference are brought to the same format, so that neither the file's pixel
  // format nor an alpha channel counts as a difference.
  const QImage shot = widget->grab().toImage().convertToFormat(QImage::Format_RGB32);
  const QString path = QStringLiteral(VS_UI_TEST_DIR "/") + name;
  // With the variable set the function returns before comparing, so such a run tells nothing about
  // the look.
  if (std::getenv("VS_UPDATE_REFERENCE_IMAGES")) {
    ASSERT_TRUE(shot.save(path));
    return;
  }
  QImage reference(path);
  ASSERT_FALSE(reference.isNull()) << path.toStdString();
  reference = reference.convertToFormat(QImage::Format_RGB32);
  ASSERT_EQ(shot.size(), reference.size()) << name.toStdString();
  const double diff = Difference(shot, reference, 40);
  const QString actual = QDir::currentPath() + "/" + QString(name).replace(".png", "_actual.png");
  // Saved only when over the limit, so a passing run leaves no file behind.
  if (diff > 0.01) shot.save(actual);
  EXPECT_LE(diff, 0.01) << "the picture taken is " << actual.toStdString()
                        << "; after a deliberate change of the look, run once with VS_UPDATE_REFERENCE_IMAGES=1";
}

TEST_F(FrameworkTest, CaptionsAndFramesOfAFrameAndAModalDialogFollowTheirActivation) {
  Main()->SetWindowText("Sketch");
  SetActiveWindow(Main()->m_hWnd);
  app_->OnIdle(0);
  Pump();
  ExpectLooksLikeReference(Main()->m_hWnd, "framework_frame_active.png");
  CNameDialog dialog;
  // Modeless, so the test stays in control and can move the activation back and forth.
  ASSERT_TRUE(dialog.Create(IDD_NAME, Main()));
  dialog.ShowWindow(SW_SHOW);
  SetActiveWindow(dialog.m_hWnd);
  Pump();
  ExpectLooksLikeReference(dialog.m_hWnd, "framework_dialog_active.png");
  ExpectLooksLikeReference(Main()->m_hWnd, "framework_frame_inactive.png");
  // A new text shows in the caption at once.
  dialog.SetWindowText("Renamed");
  SetActiveWindow(Main()->m_hWnd);
  Pump();
  ExpectLooksLikeReference(dialog.m_hWnd, "framework_dialog_inactive.png");
  dialog.DestroyWindow();
}

TEST_F(FrameworkTest, TheMainFrameLooksLikeItsReferenceImage) {
  CNoteDoc* first = NewDoc();
  first->text = "first document";
  NewDoc()->text = "second";
  // Cascading puts the children in a regular arrangement before the picture is taken.
  Command(ID_WINDOW_CASCADE);
  app_->OnIdle(0);
  // The texts were written straight into the members, which tells no view about them; this makes
  // the views redraw.
  for (auto* doc : Docs()) doc->UpdateAllViews(nullptr);
  Pump();
  QWidget* widget = vs::ui::testing::TopLevelWidget(Main()->m_hWnd);
  ASSERT_NE(widget, nullptr);
  widget->grab();
  Pump();
  const QImage shot = widget->grab().toImage().convertToFormat(QImage::Format_RGB32);
  if (std::getenv("VS_UPDATE_REFERENCE_IMAGES")) {
    ASSERT_TRUE(shot.save(ReferencePath()));
    // Reported as skipped and not as passed, since nothing was compared.
    GTEST_SKIP() << "reference image written";
  }
  QImage reference(ReferencePath());
  ASSERT_FALSE(reference.isNull()) << ReferencePath().toStdString();
  reference = reference.convertToFormat(QImage::Format_RGB32);
  ASSERT_EQ(shot.size(), reference.size());
  const double diff = Difference(shot, reference, 40);
  if (diff > 0.01) shot.save(QDir::currentPath() + "/framework_mainframe_actual.png");
  EXPECT_LE(diff, 0.01) << "the picture taken is framework_mainframe_actual.png in the working folder; after a "
                           "deliberate change of the look, run once with VS_UPDATE_REFERENCE_IMAGES=1";
}


// An edit that colours itself through the colour messages its parent hands back.
class SelfColouredEdit : public CEdit {
 public:
  // The window goes first, because it may ask for the brush as long as it lives.
  ~SelfColouredEdit() override {
    if (m_hWnd) DestroyWindow();
    DeleteObject(brush_);
  }
  // The colour request goes to the parent, which has no handler for it and hands it back to the
  // edit under an OCM_ number. The returned brush fills the background, and the colour set on the
  // context lies behind the text.
  LRESULT OnColour(WPARAM dc, LPARAM) {
    ++asked;
    SetBkColor(reinterpret_cast<HDC>(dc), RGB(200, 30, 40));
    return reinterpret_cast<LRESULT>(brush_);
  }
  HBRUSH Brush() const { return brush_; }
  int asked = 0;

 private:
  HBRUSH brush_ = CreateSolidBrush(RGB(200, 30, 40));
  DECLARE_MESSAGE_MAP()
};

// An editable control asks with the edit message, a read-only or disabled one with the static
// message, so both lead to the same handler.
BEGIN_MESSAGE_MAP(SelfColouredEdit, CEdit)
ON_MESSAGE(OCM_CTLCOLOREDIT, OnColour)
ON_MESSAGE(OCM_CTLCOLORSTATIC, OnColour)
END_MESSAGE_MAP()

TEST_F(FrameworkTest, AnEditPaintsTheBackgroundItAnswersForItsParent) {
  SelfColouredEdit edit;
  ASSERT_TRUE(edit.CreateEx(0, WC_EDIT, "", WS_CHILD | WS_VISIBLE | ES_READONLY, 10, 10, 120, 24, Main()->m_hWnd,
                            reinterpret_cast<HMENU>(static_cast<UINT_PTR>(1099))));
  // The parent's map has no colour handler: the edit's own answers, for both colour messages.
  HDC dc = ::GetDC(edit.m_hWnd);
  EXPECT_EQ(Main()->SendMessage(WM_CTLCOLOREDIT, reinterpret_cast<WPARAM>(dc), reinterpret_cast<LPARAM>(edit.m_hWnd)),
            reinterpret_cast<LRESULT>(edit.Brush()));
  EXPECT_EQ(Main()->SendMessage(WM_CTLCOLORSTATIC, reinterpret_cast<WPARAM>(dc), reinterpret_cast<LPARAM>(edit.m_hWnd)),
            reinterpret_cast<LRESULT>(edit.Brush()));
  ::ReleaseDC(edit.m_hWnd, dc);
  // A message about no control of the framework stays unanswered.
  EXPECT_EQ(Main()->SendMessage(WM_CTLCOLOREDIT, 0, 0), 0);
  Pump();
  QWidget* widget = vs::ui::WidgetOfWindow(edit.m_hWnd);
  ASSERT_NE(widget, nullptr);
  const QImage shot = widget->grab().toImage();
  EXPECT_GE(edit.asked, 1);
  // The pixel is 6 in from the right edge and half way down. The mask drops the alpha byte, so
  // just the colour is compared.
  EXPECT_EQ(QColor(shot.pixel(shot.width() - 6, shot.height() / 2)).rgb() & 0xFFFFFF, qRgb(200, 30, 40) & 0xFFFFFFu);
}

// The drag frame on a memory context: moving it leaves only the new frame, drawing it twice
// leaves the pixels as they were, and the border is the halftone pattern.
TEST(FrameworkDragRect, MovingTheFrameLeavesOnlyTheNewOneAndDrawingItTwiceRestores) {
  ASSERT_TRUE(vs::ui::StartUi());
  CClientDC screen(nullptr);
  CDC dc;
  ASSERT_TRUE(dc.CreateCompatibleDC(&screen));
  CBitmap bitmap;
  ASSERT_TRUE(bitmap.CreateCompatibleBitmap(&screen, 60, 40));
  HGDIOBJ old = dc.SelectObject(&bitmap);
  const COLORREF ground = RGB(40, 80, 120);
  dc.FillSolidRect(0, 0, 60, 40, ground);
  auto pixels = [&] {
    std::vector<COLORREF> out;
    for (int y = 0; y < 40; ++y) {
      for (int x = 0; x < 60; ++x) out.push_back(dc.GetPixel(x, y));
    }
    return out;
  };
  const std::vector<COLORREF> before = pixels();
  const RECT first{5, 5, 30, 25}, moved{20, 10, 50, 35};
  const SIZE border{5, 5};
  dc.DrawDragRect(&first, border, nullptr, border);
  // Inverting turns a channel v into 255 - v, so 40, 80, 120 becomes 215, 175, 135. The check
  // below compares two truth values: exactly one of the neighbours has to be inverted, whichever
  // it is.
  const COLORREF inverted = RGB(255 - 40, 255 - 80, 255 - 120);
  // The pattern inverts every other pixel of the border and nothing inside it.
  EXPECT_NE(dc.GetPixel(5, 5) == inverted, dc.GetPixel(6, 5) == inverted);
  // The border is 5 wide and covers 5 to 9, so (15, 15) lies inside the frame.
  EXPECT_EQ(dc.GetPixel(15, 15), ground);
  // Given the former rectangle, the call erases that frame by inverting the same pixels a second
  // time, and draws the new one.
  dc.DrawDragRect(&moved, border, &first, border);
  for (int y = 0; y < 40; ++y) {
    for (int x = 0; x < 60; ++x) {
      // True on the new frame's border: inside the outer rectangle but not in the one shrunk by 5.
      // Here x runs from 20 to 49 and y from 10 to 34, less the inner 25 to 44 and 15 to 29.
      // Outside the border no trace of the first frame may remain.
      const bool inNew = x >= moved.left && x < moved.right && y >= moved.top && y < moved.bottom &&
                         !(x >= moved.left + 5 && x < moved.right - 5 && y >= moved.top + 5 && y < moved.bottom - 5);
      if (!inNew) EXPECT_EQ(dc.GetPixel(x, y), ground) << x << "," << y;
    }
  }
  // Erasing the last frame alone restores the picture.
  dc.DrawDragRect(nullptr, border, &moved, border);
  EXPECT_EQ(pixels(), before);
  // bitmap is destroyed before dc, as it was declared later, so it must be out of the context by
  // then.
  dc.SelectObject(old);
}

}  // namespace

// ---- Dialog bars and the modal state ----

namespace {

// A frame with a dialog bar whose commands and update requests it answers, and a log of WM_ENABLE.
class CBarFrame : public CFrameWnd {
 public:
  CDialogBar bar;
  std::vector<std::string> log;
  bool comboEnabled = false;
  int OnCreate(LPCREATESTRUCT cs) {
    if (CFrameWnd::OnCreate(cs) == -1) return -1;
    return bar.Create(this, IDD_BAR, CBRS_TOP, IDC_BAR_ID) ? 0 : -1;
  }
  // Places the bars along the edges and gives the space left to the child with the id
  // AFX_IDW_PANE_FIRST. The range 0 to 0xFFFF covers any child id.
  void RecalcLayout(BOOL) override { RepositionBars(0, 0xFFFF, AFX_IDW_PANE_FIRST); }
  void OnGo() { log.push_back("go"); }
  void OnComboChanged() { log.push_back("combo"); }
  void OnUpdateCombo(CCmdUI* ui) { ui->Enable(comboEnabled); }
  void OnUpdateCheck(CCmdUI* ui) { ui->SetCheck(1); }
  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override {
    // Records the messages that really arrive, so a nested modal state that disabled the frame
    // twice would show up.
    if (message == WM_ENABLE) log.push_back(wParam ? "enable" : "disable");
    return CFrameWnd::WindowProc(message, wParam, lParam);
  }
  DECLARE_MESSAGE_MAP()
};
BEGIN_MESSAGE_MAP(CBarFrame, CFrameWnd)
  ON_WM_CREATE()
  ON_COMMAND(IDC_BAR_GO, OnGo)
  ON_CBN_SELCHANGE(IDC_BAR_COMBO, OnComboChanged)
  ON_UPDATE_COMMAND_UI(IDC_BAR_COMBO, OnUpdateCombo)
  ON_UPDATE_COMMAND_UI(IDC_BAR_CHECK, OnUpdateCheck)
END_MESSAGE_MAP()

}  // namespace

TEST_F(FrameworkTest, ADialogBarRoutesItsControlsThroughTheFrame) {
  // Made with new and not deleted here: a frame window's object goes with its window, so frame is
  // not to be used after DestroyWindow.
  auto* frame = new CBarFrame;
  ASSERT_TRUE(frame->Create(nullptr, "Bars", WS_OVERLAPPEDWINDOW, CRect(0, 0, 400, 200)));
  CWnd pane;
  // RepositionBars finds the pane by this id; with another one it would keep its 10 by 10 size.
  ASSERT_TRUE(pane.Create(nullptr, "", WS_CHILD | WS_VISIBLE, CRect(0, 0, 10, 10), frame, AFX_IDW_PANE_FIRST));
  frame->ShowWindow(SW_SHOW);
  frame->RecalcLayout(TRUE);
  Pump();
  HWND bar = frame->bar.m_hWnd;
  ASSERT_NE(bar, nullptr);
  EXPECT_EQ(::GetDlgCtrlID(bar), IDC_BAR_ID);
  // The bar lies along the top at its template's height; the pane takes the rest.
  CRect barRect, paneRect, client;
  frame->GetClientRect(&client);
  ::GetWindowRect(bar, &barRect);
  pane.GetWindowRect(&paneRect);
  // Window rectangles come in screen coordinates and have to be converted before they are compared
  // with the client area.
  frame->ScreenToClient(&barRect);
  frame->ScreenToClient(&paneRect);
  EXPECT_EQ(barRect.top, 0);
  EXPECT_EQ(barRect.Width(), client.Width());
  EXPECT_GT(barRect.Height(), 20);
  EXPECT_EQ(paneRect.top, barRect.bottom);
  EXPECT_EQ(paneRect.bottom, client.bottom);

  // Commands and notifications of the controls reach the frame's handlers.
  ::SendMessage(::GetDlgItem(bar, IDC_BAR_GO), BM_CLICK, 0, 0);
  HWND combo = ::GetDlgItem(bar, IDC_BAR_COMBO);
  ::SendMessage(combo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>("one"));
  ::SendMessage(bar, WM_COMMAND, MAKEWPARAM(IDC_BAR_COMBO, CBN_SELCHANGE), reinterpret_cast<LPARAM>(combo));
  EXPECT_EQ(frame->log, (std::vector<std::string>{"go", "combo"}));

  // Updates: the handlers' states; a push button without a handler goes grey, other controls stay.
  frame->bar.OnUpdateCmdUI(frame, TRUE);
  EXPECT_FALSE(::IsWindowEnabled(combo));
  EXPECT_TRUE(::IsWindowEnabled(::GetDlgItem(bar, IDC_BAR_GO)));
  EXPECT_FALSE(::IsWindowEnabled(::GetDlgItem(bar, IDC_BAR_ORPHAN)));
  EXPECT_EQ(::SendMessage(::GetDlgItem(bar, IDC_BAR_CHECK), BM_GETCHECK, 0, 0), BST_CHECKED);
  // Changing the flag does nothing by itself; the next update asks the handler again and enables
  // the box.
  frame->comboEnabled = true;
  frame->bar.OnUpdateCmdUI(frame, TRUE);
  EXPECT_TRUE(::IsWindowEnabled(combo));

  // The modal state disables the frame once, however deep it nests.
  frame->log.clear();
  frame->BeginModalState();
  frame->BeginModalState();
  EXPECT_TRUE(frame->InModalState());
  EXPECT_FALSE(frame->IsWindowEnabled());
  // The depth falls from 2 to 1, so the frame stays disabled until the next call brings it to 0.
  frame->EndModalState();
  EXPECT_FALSE(frame->IsWindowEnabled());
  frame->EndModalState();
  frame->EndModalState();  // one too many does nothing
  EXPECT_FALSE(frame->InModalState());
  EXPECT_TRUE(frame->IsWindowEnabled());
  // Two begins and three ends, yet one message each way.
  EXPECT_EQ(frame->log, (std::vector<std::string>{"disable", "enable"}));
  frame->DestroyWindow();
  Pump();
}
