// VsFxGain's page under Qt's offscreen platform, created through the plug-in's class object as the
// host creates it and shown in a host dialog: the texts in percent and in decibels, the slider's
// units, the spin steps, Enter committing without pressing the host's default button, two pages at
// once, the shared skin and a plain page without the skin library; and its picture in the layer's
// property frame, offscreen and under Xvfb.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QTest>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "com/activation.h"
#include "com/apartment.h"
#include "com/task_memory.h"
#include "effects/framework/tests/effect_harness.h"
#include "effects/gain/gain_resource.h"
#include "effects/interfaces/gain_params.h"
#include "gain_page_test.h"
#include "kernel/modules.h"
#include "kernel/registry.h"
#include "kernel/resources.h"
#include "testing/test_support.h"
#include "ui/controls.h"
#include "ui/dialogs.h"
#include "ui/property_page.h"
#include "ui/ui_start.h"
#include "user/ui_forwarders.h"

namespace {

using effect_harness::PluginLibrary;
using vs::com::ComPtr;

// Ids of the buttons clicked in the host dialog, in order; SetUp empties the list for each test.
std::vector<int> gHostButtons;
// Texts of the message boxes raised during a test, gathered by the hook that SetUp installs.
std::vector<std::string> gBoxes;

// Records clicks and does nothing else, so an Enter that escapes the page and presses the default
// button shows up as IDOK in gHostButtons.
INT_PTR HostProc(HWND, UINT message, WPARAM wParam, LPARAM) {
  if (message == WM_INITDIALOG) return TRUE;
  if (message == WM_COMMAND && HIWORD(wParam) == BN_CLICKED) {
    gHostButtons.push_back(LOWORD(wParam));
    return TRUE;
  }
  return FALSE;
}

// Runs Qt's events and the window messages in turn, because handling one kind can give rise to the
// other. Four rounds let such follow-up work through without waiting for a set time.
void Pump(HWND dialog) {
  for (int round = 0; round < 4; ++round) {
    QCoreApplication::processEvents();
    MSG msg;
    while (PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE)) {
      // IsDialogMessage handles dialog keys such as Tab and Enter. When it returns true the
      // message is already processed and must not be dispatched a second time.
      if (!IsDialogMessage(dialog, &msg)) {
        TranslateMessage(&msg);
        DispatchMessage(&msg);
      }
    }
  }
}

std::string Text(HWND dialog, int id) {
  // Zeroed, so a missing control reads as an empty text; longer texts are cut to 255 characters.
  char text[256] = {};
  GetDlgItemText(dialog, id, text, sizeof text);
  return text;
}

// Finds the widget that should get simulated keys: the focused one inside the window's widget, or
// that widget itself when nothing inside has the focus. The result is null when the window has no
// widget.
QWidget* FocusTarget(HWND hwnd) {
  QWidget* widget = vs::ui::WidgetOfWindow(hwnd);
  return widget && widget->focusWidget() ? widget->focusWidget() : widget;
}

// A gain filter and its page shown in a host dialog with a default OK button.
struct ShownPage {
  ComPtr<IBaseFilter> filter;
  // A second interface of the same filter, so Gain reads the very value that the page has written.
  ComPtr<IGainParams> params;
  ComPtr<IPropertyPage> page;
  HWND host = nullptr;
  // The page's own dialog, a child of host; the control ids are looked up in it.
  HWND dialog = nullptr;

  // Returns false at the first step that fails. Close copes with that state, since it checks page
  // and host before using them.
  bool Open(PluginLibrary& plugin) {
    if (plugin.Create(CLSID_GainFilter, &filter) != S_OK || filter.As(&params) != S_OK) return false;
    if (plugin.Create(CLSID_GainPage, &page) != S_OK) return false;
    host = CreateDialogParam(GetModuleHandle(nullptr), MAKEINTRESOURCE(IDD_TEST_HOST), nullptr, &HostProc, 0);
    if (!host) return false;
    IUnknown* object = filter.Get();
    // Binding comes before activation, so the page has parameters to show once its dialog exists.
    if (page->SetObjects(1, &object) != S_OK) return false;
    RECT r{8, 8, 8 + 400, 8 + 160};
    if (page->Activate(host, &r, FALSE) != S_OK) return false;
    // IPropertyPage gives no access to its window, so the dialog is recognised among the host's
    // children by holding the factor's edit box.
    for (HWND child = GetWindow(host, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT)) {
      if (GetDlgItem(child, IDC_GAIN_EDIT)) dialog = child;
    }
    ShowWindow(host, SW_SHOW);
    Pump(host);
    return dialog != nullptr;
  }
  void Close() {
    if (page) {
      // The page is deactivated, unbound and released before the host goes, because destroying the
      // host would take the page's child dialog with it. The filter stays, so its gain can still
      // be read.
      page->Deactivate();
      page->SetObjects(0, nullptr);
      page.Reset();
    }
    if (host && IsWindow(host)) DestroyWindow(host);
    host = nullptr;
  }
  HWND Item(int id) const { return GetDlgItem(dialog, id); }
  float Gain() const {
    float percent = 0;
    params->GetGain(&percent);
    return percent;
  }
  // Types `text` into the factor's box and presses Enter.
  void Type(const std::string& text) {
    HWND edit = Item(IDC_GAIN_EDIT);
    SetFocus(edit);
    // Selects the old text, so that typing replaces it instead of adding to it.
    SendMessage(edit, EM_SETSEL, 0, -1);
    QTest::keyClicks(FocusTarget(edit), QString::fromStdString(text));
    QTest::keyClick(FocusTarget(edit), Qt::Key_Return);
    Pump(host);
  }
};

class GainPageTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The user interface and COM both have to run before a page is created. TearDown undoes these
    // steps in reverse order.
    ASSERT_TRUE(vs::ui::StartUi());
    ASSERT_TRUE(SUCCEEDED(CoInitialize(nullptr)));
    ASSERT_TRUE(plugin.Loaded()) << plugin.Path();
    gHostButtons.clear();
    gBoxes.clear();
    // Answers at once with IDOK, so a warning cannot stop the run by waiting for a user, and keeps
    // the text for the test to examine.
    vs::user::SetMessageBoxHook([](const char* text, const char*, UINT) {
      gBoxes.push_back(text);
      return IDOK;
    });
  }
  void TearDown() override {
    vs::user::SetMessageBoxHook({});
    // The interface pointers are locals of the test bodies and are released before COM is closed
    // here.
    CoUninitialize();
    vs::ui::StopUi();
  }

  PluginLibrary plugin{"VsFxGain"};
};

// Follows one page through percent and then decibels, checking the stored gain beside the texts.
// The steps build on each other: the switch to decibels starts from the clamped value.
TEST_F(GainPageTest, ShowsTheFactorInPercentAndInDecibels) {
  ShownPage shown;
  ASSERT_TRUE(shown.Open(plugin));
  EXPECT_TRUE(gBoxes.empty());
  EXPECT_EQ(IsDlgButtonChecked(shown.dialog, IDC_GAIN_PERCENT), BST_CHECKED);
  EXPECT_EQ(Text(shown.dialog, IDC_GAIN_EDIT), "100.00");
  EXPECT_EQ(Text(shown.dialog, IDC_GAIN_OTHER_UNIT), "% (0.00dB)");
  EXPECT_EQ(Text(shown.dialog, IDC_GAIN_LOW_LABEL), "  0%");
  EXPECT_EQ(Text(shown.dialog, IDC_GAIN_HIGH_LABEL), "  400%");

  shown.Type("0");
  EXPECT_EQ(shown.Gain(), 0.0f);
  // Zero has a text of its own; the -60 dB that the level calculation assumes for it must not
  // appear.
  EXPECT_EQ(Text(shown.dialog, IDC_GAIN_OTHER_UNIT), "% (-inf.)");
  // The text has no leading number, so it parses as 0.
  shown.Type("not a number");
  EXPECT_EQ(shown.Gain(), 0.0f);
  shown.Type("99999999");
  EXPECT_EQ(shown.Gain(), 8388608.0f) << "clamped as the setter clamps";

  // Decibels: "-100" is 0.001 %, and the texts follow the unit.
  SendMessage(shown.Item(IDC_GAIN_DECIBEL), BM_CLICK, 0, 0);
  Pump(shown.host);
  int unit = 0;
  shown.params->GetUnit(&unit);
  EXPECT_EQ(unit, 1);
  EXPECT_EQ(Text(shown.dialog, IDC_GAIN_LOW_LABEL), "-60dB");
  EXPECT_EQ(Text(shown.dialog, IDC_GAIN_HIGH_LABEL), "+12dB");
  // 100 * 10^(-100/20) is 0.001 percent, which two decimals show as 0.00 in the other unit's text.
  shown.Type("-100");
  EXPECT_NEAR(shown.Gain(), 0.001f, 1e-9);
  EXPECT_EQ(Text(shown.dialog, IDC_GAIN_EDIT), "-100.00");
  EXPECT_EQ(Text(shown.dialog, IDC_GAIN_OTHER_UNIT), "dB (0.00%)");
  shown.Type("6");
  // 100 * 10^(6/20) is 199.526.
  EXPECT_NEAR(shown.Gain(), 199.526f, 1e-3);
  EXPECT_EQ(Text(shown.dialog, IDC_GAIN_OTHER_UNIT), "dB (199.53%)");
  shown.Close();
}

// Clicks both ends of the track. The same right end means 400 percent in one unit and +12 dB,
// about 398.1 percent, in the other, so a range left over from the old unit would be noticed.
TEST_F(GainPageTest, TheSliderWorksInTenthsOfAPercentOrOfADecibel) {
  ShownPage shown;
  ASSERT_TRUE(shown.Open(plugin));
  HWND slider = shown.Item(IDC_GAIN_SLIDER);
  RECT client;
  GetClientRect(slider, &client);
  // The track runs from half a thumb (19 pixels wide) plus one to the same short of the right.
  auto clickEnd = [&](bool right) {
    const int x = right ? client.right - 12 : 10;
    // The low word of the last argument is x and the high word y, both in the slider's client
    // area.
    SendMessage(slider, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(x, client.bottom / 2));
    SendMessage(slider, WM_LBUTTONUP, 0, MAKELPARAM(x, client.bottom / 2));
    Pump(shown.host);
  };
  clickEnd(true);
  EXPECT_NEAR(shown.Gain(), 400.0f, 1e-4);
  EXPECT_EQ(Text(shown.dialog, IDC_GAIN_EDIT), "400.00");
  // Home goes to the mark: 100 %.
  SetFocus(slider);
  // Posted and not sent, so that the key passes through the message loop in Pump, as a real key
  // press does.
  PostMessage(slider, WM_KEYDOWN, VK_HOME, 1);
  Pump(shown.host);
  EXPECT_NEAR(shown.Gain(), 100.0f, 1e-4);

  SendMessage(shown.Item(IDC_GAIN_DECIBEL), BM_CLICK, 0, 0);
  Pump(shown.host);
  clickEnd(true);
  // The right end is position 120, and 120 / 200 is the exponent 0.6.
  EXPECT_NEAR(shown.Gain(), 100.0f * std::pow(10.0f, 0.6f), 1e-3) << "+12 dB";
  clickEnd(false);
  // The left end is position -600, so 100 * 10^-3 is 0.1 percent.
  EXPECT_NEAR(shown.Gain(), 0.1f, 1e-5) << "-60 dB";
  shown.Close();
}

// The arrow keys in the edit box drive the spin control: one step up from 100 gives 102, then two
// steps down give 98.
TEST_F(GainPageTest, TheSpinStepsByTwoPercent) {
  ShownPage shown;
  ASSERT_TRUE(shown.Open(plugin));
  HWND edit = shown.Item(IDC_GAIN_EDIT);
  SetFocus(edit);
  QTest::keyClick(FocusTarget(edit), Qt::Key_Up);
  Pump(shown.host);
  EXPECT_NEAR(shown.Gain(), 102.0f, 1e-4);
  QTest::keyClick(FocusTarget(edit), Qt::Key_Down);
  QTest::keyClick(FocusTarget(edit), Qt::Key_Down);
  Pump(shown.host);
  EXPECT_NEAR(shown.Gain(), 98.0f, 1e-4);
  EXPECT_EQ(Text(shown.dialog, IDC_GAIN_EDIT), "98.00");
  shown.Close();
}

TEST_F(GainPageTest, EnterCommitsWithoutPressingTheHostsDefaultButton) {
  ShownPage shown;
  ASSERT_TRUE(shown.Open(plugin));
  shown.Type("50");
  EXPECT_NEAR(shown.Gain(), 50.0f, 1e-4);
  EXPECT_EQ(Text(shown.dialog, IDC_GAIN_EDIT), "50.00") << "no line break left behind";
  // The host's OK button is its default, so an Enter not consumed by the page would have recorded
  // IDOK.
  EXPECT_TRUE(std::find(gHostButtons.begin(), gHostButtons.end(), IDOK) == gHostButtons.end());
  // Leaving the box commits too.
  HWND edit = shown.Item(IDC_GAIN_EDIT);
  SetFocus(edit);
  SendMessage(edit, EM_SETSEL, 0, -1);
  // No Return this time: moving the focus to the slider below has to do the commit.
  QTest::keyClicks(FocusTarget(edit), "25");
  Pump(shown.host);
  SetFocus(shown.Item(IDC_GAIN_SLIDER));
  Pump(shown.host);
  EXPECT_NEAR(shown.Gain(), 25.0f, 1e-4);
  shown.Close();
}

// Covers what two pages in one process must keep apart, their filters and edit boxes, and what
// they share, the background brush.
TEST_F(GainPageTest, TwoPagesOpenAtOnceCommitToTheirOwnFiltersAndShareOneSkin) {
  ShownPage first, second;
  ASSERT_TRUE(first.Open(plugin));
  ASSERT_TRUE(second.Open(plugin));
  first.Type("30");
  second.Type("70");
  // Going back to the first page after using the second shows that a commit is not tied to the
  // page opened or used last.
  first.Type("40");
  EXPECT_NEAR(first.Gain(), 40.0f, 1e-4);
  EXPECT_NEAR(second.Gain(), 70.0f, 1e-4);

  // Both dialogs answer with the plug-in's one background brush, which lives until the last goes.
  HDC dc = GetDC(first.dialog);
  // A dialog answers this message with its background brush; equal handles from both dialogs mean
  // one shared object.
  const auto brush = reinterpret_cast<HBRUSH>(SendMessage(first.dialog, WM_CTLCOLORDLG, reinterpret_cast<WPARAM>(dc),
                                                          reinterpret_cast<LPARAM>(first.dialog)));
  ReleaseDC(first.dialog, dc);
  ASSERT_TRUE(brush);
  dc = GetDC(second.dialog);
  EXPECT_EQ(reinterpret_cast<HBRUSH>(SendMessage(second.dialog, WM_CTLCOLORDLG, reinterpret_cast<WPARAM>(dc),
                                                  reinterpret_cast<LPARAM>(second.dialog))),
            brush);
  ReleaseDC(second.dialog, dc);
  LOGBRUSH info{};
  first.Close();
  // GetObject returns 0 for a handle that no longer exists, which makes it a test of the brush's
  // lifetime.
  EXPECT_NE(GetObject(brush, sizeof info, &info), 0) << "still in use by the second page";
  second.Close();
  EXPECT_EQ(GetObject(brush, sizeof info, &info), 0) << "deleted with the last page";
  EXPECT_TRUE(gBoxes.empty());
}

TEST_F(GainPageTest, WithoutTheSkinLibraryThePageIsPlainAndWarnsOfNothing) {
  // The plug-in alone in a folder of its own: no skin library beside it.
  const std::string folder = vs::testing::TestPath("alone");
  std::filesystem::create_directories(folder);
  const std::string path = folder + "/VsFxGain" + vs::kernel::ModuleSuffix();
  // The copy is a module with a path of its own, so a library lying beside the original is not
  // beside this one.
  std::filesystem::copy_file(plugin.Path(), path);
  HMODULE alone = LoadLibrary(path.c_str());
  ASSERT_TRUE(alone);
  using GetClassObjectFn = HRESULT (*)(REFCLSID, REFIID, void**);
  auto get = reinterpret_cast<GetClassObjectFn>(reinterpret_cast<void*>(GetProcAddress(alone, "DllGetClassObject")));
  ASSERT_TRUE(get);
  {
    // This scope releases the factories, the filter and the page before FreeLibrary, since their
    // code lies in the module being unloaded.
    ComPtr<IClassFactory> filters, pages;
    ASSERT_EQ(get(CLSID_GainFilter, IID_IClassFactory, filters.ReleaseAndGetVoidAddressOf()), S_OK);
    ASSERT_EQ(get(CLSID_GainPage, IID_IClassFactory, pages.ReleaseAndGetVoidAddressOf()), S_OK);
    ComPtr<IUnknown> filter;
    ComPtr<IPropertyPage> page;
    ASSERT_EQ(filters->CreateInstance(nullptr, IID_IUnknown, filter.ReleaseAndGetVoidAddressOf()), S_OK);
    ASSERT_EQ(pages->CreateInstance(nullptr, IID_IPropertyPage, page.ReleaseAndGetVoidAddressOf()), S_OK);
    HWND host = CreateDialogParam(GetModuleHandle(nullptr), MAKEINTRESOURCE(IDD_TEST_HOST), nullptr, &HostProc, 0);
    IUnknown* object = filter.Get();
    ASSERT_EQ(page->SetObjects(1, &object), S_OK);
    RECT r{8, 8, 408, 168};
    // Activation has to succeed with no skin at hand; a failure here would mean that the page
    // depends on it.
    ASSERT_EQ(page->Activate(host, &r, FALSE), S_OK);
    ShowWindow(host, SW_SHOW);
    Pump(host);
    EXPECT_TRUE(gBoxes.empty()) << "a missing skin library alone warns of nothing";
    HWND dialog = GetWindow(host, GW_CHILD);
    while (dialog && !GetDlgItem(dialog, IDC_GAIN_EDIT)) dialog = GetWindow(dialog, GW_HWNDNEXT);
    ASSERT_TRUE(dialog);
    // The plain background: its fill, with no picture.
    HDC dc = GetDC(dialog);
    const auto brush = reinterpret_cast<HBRUSH>(
        SendMessage(dialog, WM_CTLCOLORDLG, reinterpret_cast<WPARAM>(dc), reinterpret_cast<LPARAM>(dialog)));
    ReleaseDC(dialog, dc);
    ASSERT_TRUE(brush);
    LOGBRUSH info{};
    ASSERT_NE(GetObject(brush, sizeof info, &info), 0);
    // The plain fill is a pattern brush too, so the style is what is checked and not a solid
    // colour.
    EXPECT_EQ(info.lbStyle, static_cast<UINT>(BS_PATTERN));
    page->Deactivate();
    page->SetObjects(0, nullptr);
    DestroyWindow(host);
  }
  FreeLibrary(alone);
}

// The help file text is the "400" that the page's constructor hands to its base class.
TEST_F(GainPageTest, ReportsItsHelpTopicAndItsTitle) {
  ComPtr<IPropertyPage> page;
  ASSERT_EQ(plugin.Create(CLSID_GainPage, &page), S_OK);
  PROPPAGEINFO info{};
  ASSERT_EQ(page->GetPageInfo(&info), S_OK);
  EXPECT_EQ(std::u16string(info.pszTitle), u"Gain");
  EXPECT_EQ(std::u16string(info.pszHelpFile), u"400");
  EXPECT_EQ(info.dwHelpContext, 1u);
  EXPECT_GT(info.size.cx, 0);
  // GetPageInfo passes ownership of both strings to the caller, who frees them with the COM
  // allocator.
  CoTaskMemFree(info.pszTitle);
  CoTaskMemFree(info.pszHelpFile);
  EXPECT_EQ(page->GetPageInfo(nullptr), E_POINTER);
  // A page bound to something without the gain's parameters stays unconnected.
  ComPtr<IPropertyPage> other;
  ASSERT_EQ(plugin.Create(CLSID_GainPage, &other), S_OK);
  // The page itself serves as an object that lacks IGainParams, so binding has to be refused.
  IUnknown* wrong = page.Get();
  EXPECT_EQ(page->SetObjects(1, &wrong), E_NOINTERFACE);
}

// ---- The picture in the layer's property frame ----

QString ReferencePath() { return QStringLiteral(VS_GAIN_TEST_DIR "/gain_page.png"); }

// Registers the page's class in this test's own hive, so that the property frame finds it.
void RegisterPageClass(const std::string& library) {
  // The current user's hive can be written without administrator rights.
  HKEY key = nullptr;
  const std::string name = "Software\\Classes\\CLSID\\{8F63BDF2-B09A-11D4-837F-00105ACE673C}\\InprocServer32";
  ASSERT_EQ(RegCreateKeyEx(HKEY_CURRENT_USER, name.c_str(), 0, nullptr, 0, KEY_WRITE, nullptr, &key, nullptr),
            ERROR_SUCCESS);
  // The null name sets the key's default value, where COM looks for the library path. A REG_SZ
  // size includes the closing null, hence the + 1.
  RegSetValueEx(key, nullptr, 0, REG_SZ, reinterpret_cast<const BYTE*>(library.c_str()),
                static_cast<DWORD>(library.size() + 1));
  RegCloseKey(key);
}

// Filled by TakeShot and emptied before each frame is shown, so a null image afterwards means that
// no page was found.
QImage gShot;

// Runs as the property frame's hook: finds the page, takes its picture and closes the frame again.
void TakeShot(HWND frame) {
  HWND page = nullptr;
  // The page may lie several levels below the frame, so the window tree is searched with a stack
  // until a window holding the edit box turns up.
  std::vector<HWND> stack{frame};
  while (!stack.empty() && !page) {
    HWND w = stack.back();
    stack.pop_back();
    for (HWND c = GetWindow(w, GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT)) {
      if (GetDlgItem(c, IDC_GAIN_EDIT)) page = c;
      stack.push_back(c);
    }
  }
  // With no focused control, a blinking caret or a focus mark cannot make two pictures differ.
  SetFocus(nullptr);
  Pump(frame);
  if (page) {
    QWidget* widget = vs::ui::WidgetOfWindow(page);
    // The first picture is thrown away. Taking it makes the page paint once, and the pump handles
    // what that sets off before the real picture.
    widget->grab();
    Pump(frame);
    gShot = widget->grab().toImage().convertToFormat(QImage::Format_RGB32);
  }
  // Sent even when no page was found, since the frame would otherwise stay open and hold up the
  // test.
  SendMessage(frame, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), 0);
}

// Gives the share of pixels in which at least one colour channel is off by more than 40, so slight
// differences in smoothing do not count. Pictures of different sizes count as wholly different. At
// 400 by 160 pixels, a result of 0.01 stands for 640 pixels.
double Difference(const QImage& a, const QImage& b) {
  if (a.size() != b.size()) return 1.0;
  long long off = 0;
  for (int y = 0; y < a.height(); ++y) {
    for (int x = 0; x < a.width(); ++x) {
      const QRgb p = a.pixel(x, y), q = b.pixel(x, y);
      if (std::abs(qRed(p) - qRed(q)) > 40 || std::abs(qGreen(p) - qGreen(q)) > 40 || std::abs(qBlue(p) - qBlue(q)) > 40) {
        ++off;
      }
    }
  }
  return static_cast<double>(off) / (a.width() * a.height());
}

// A deliberate change of the look is taken into the reference by running once with
// VS_UPDATE_REFERENCE_IMAGES=1 set (offscreen).
void ShowInPropertyFrameAndCompare(PluginLibrary& plugin, double tolerance) {
  RegisterPageClass(plugin.Path());
  ComPtr<IBaseFilter> filter;
  ASSERT_EQ(plugin.Create(CLSID_GainFilter, &filter), S_OK);
  ComPtr<IGainParams> params;
  ASSERT_EQ(filter.As(&params), S_OK);
  // A value away from the default, so that a page which ignored the filter's gain would look
  // different.
  params->SetGain(144.25f);
  gShot = QImage();
  vs::ui::SetPropertyFrameHook(&TakeShot);
  // Returns after TakeShot has cancelled the frame, so the picture can be checked straight away.
  EXPECT_EQ(vs::ui::ShowFilterPropertyPages(nullptr, filter.Get(), "Gain"), S_OK);
  vs::ui::SetPropertyFrameHook(nullptr);
  ASSERT_FALSE(gShot.isNull());
  // The offscreen platform alone may write the reference; a run on another display goes on to
  // compare, even with the variable set.
  if (std::getenv("VS_UPDATE_REFERENCE_IMAGES") && QGuiApplication::platformName() == QStringLiteral("offscreen")) {
    ASSERT_TRUE(gShot.save(ReferencePath()));
    GTEST_SKIP() << "reference image written";
  }
  QImage reference(ReferencePath());
  ASSERT_FALSE(reference.isNull()) << ReferencePath().toStdString();
  // Both pictures need the same pixel format before their channels are compared.
  reference = reference.convertToFormat(QImage::Format_RGB32);
  const double diff = Difference(gShot, reference);
  // Saved just when the comparison fails, to be looked at beside the reference.
  if (diff > tolerance) gShot.save(QDir::currentPath() + "/gain_page_actual.png");
  EXPECT_LE(diff, tolerance) << "the picture taken is gain_page_actual.png in the working folder";
}

TEST_F(GainPageTest, LooksLikeItsReferenceImageInThePropertyFrame) { ShowInPropertyFrameAndCompare(plugin, 0.01); }

// Under Xvfb with the xcb platform: a display of its own and the child case below in a process on it.
TEST(GainPageXcb, ShowsInThePropertyFrameUnderXvfb) {
  // A negative status means that the display server could not be used, which skips the test; any
  // other status but 0 is a failure.
  const int status = vs::testing::RunOnXvfb("GainPageXcbChild.*");
  if (status < 0) GTEST_SKIP() << "Xvfb is not there";
  EXPECT_EQ(status, 0);
}

// A suite name of its own lets the filter above select this case without the rest of GainPageTest.
class GainPageXcbChild : public GainPageTest {};

TEST_F(GainPageXcbChild, OnTheDisplay) {
  // An ordinary run of the test program reaches this case as well, without the display it needs,
  // and skips it.
  if (!std::getenv("VS_XCB_CHILD")) GTEST_SKIP() << "runs inside ShowsInThePropertyFrameUnderXvfb";
  ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb"));
  // Allows three times the offscreen difference, because the reference picture comes from the
  // offscreen platform.
  ShowInPropertyFrameAndCompare(plugin, 0.03);
}

}  // namespace
