// Test helpers for effect pages under Qt's offscreen platform: a page created through its plug-in's
// class object, connected to a filter and shown in a host dialog (IDD_PAGE_HOST of page_host.rc,
// which the test adds to its resources), with typing, clicking and the boxes the page shows.
#pragma once

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QTest>
#include <QWidget>
#include <cstdlib>
#include <string>
#include <vector>

#include "com/apartment.h"
#include "com/com_ptr.h"
#include "effects/framework/tests/effect_harness.h"
#include "kernel/modules.h"
#include "kernel/resources.h"
#include "ui/controls.h"
#include "ui/dialogs.h"
#include "ui/property_page.h"
#include "ui/tests/ui_test_support.h"
#include "ui/ui_start.h"
#include "user/ui_forwarders.h"

#define IDD_PAGE_HOST 100

namespace page_host {

inline void Pump(HWND dialog) {
  for (int round = 0; round < 4; ++round) {
    QCoreApplication::processEvents();
    MSG msg;
    while (PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE)) {
      if (!dialog || !IsDialogMessage(dialog, &msg)) {
        TranslateMessage(&msg);
        DispatchMessage(&msg);
      }
    }
  }
}

inline std::string Text(HWND dialog, int id) {
  char text[256] = {};
  GetDlgItemText(dialog, id, text, sizeof text);
  return text;
}

inline INT_PTR HostProc(HWND, UINT message, WPARAM, LPARAM) { return message == WM_INITDIALOG ? TRUE : FALSE; }

// A page shown in a host dialog over `filter`.
struct ShownPage {
  vs::com::ComPtr<IBaseFilter> filter;
  vs::com::ComPtr<IPropertyPage> page;
  HWND host = nullptr;
  HWND dialog = nullptr;

  // `probeId`: a control of the page's dialog, by which its window is found.
  bool Open(effect_harness::PluginLibrary& plugin, REFCLSID pageClsid, IBaseFilter* over, int probeId) {
    filter = over;
    if (plugin.Create(pageClsid, &page) != S_OK) return false;
    host = CreateDialogParam(GetModuleHandle(nullptr), MAKEINTRESOURCE(IDD_PAGE_HOST), nullptr, &HostProc, 0);
    if (!host) return false;
    IUnknown* object = filter.Get();
    if (page->SetObjects(1, &object) != S_OK) return false;
    RECT r{8, 8, 8 + 460, 8 + 260};
    if (page->Activate(host, &r, FALSE) != S_OK) return false;
    for (HWND child = GetWindow(host, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT)) {
      if (GetDlgItem(child, probeId)) dialog = child;
    }
    ShowWindow(host, SW_SHOW);
    page_host::Pump(host);
    return dialog != nullptr;
  }
  void Close() {
    if (page) {
      page->Deactivate();
      page->SetObjects(0, nullptr);
      page.Reset();
    }
    if (host && IsWindow(host)) DestroyWindow(host);
    host = nullptr;
  }
  ~ShownPage() { Close(); }

  HWND Item(int id) const { return GetDlgItem(dialog, id); }
  std::string Text(int id) const { return page_host::Text(dialog, id); }
  void Pump() const { page_host::Pump(host); }
  // Types `text` into the edit box `id` (replacing what it holds) and presses Enter.
  void Type(int id, const std::string& text) const {
    HWND edit = Item(id);
    SetFocus(edit);
    SendMessage(edit, EM_SETSEL, 0, -1);
    if (text.empty()) SendMessage(edit, WM_CLEAR, 0, 0);
    QWidget* widget = vs::ui::WidgetOfWindow(edit);
    QWidget* target = widget && widget->focusWidget() ? widget->focusWidget() : widget;
    QTest::keyClicks(target, QString::fromStdString(text));
    QTest::keyClick(target, Qt::Key_Return);
    Pump();
  }
  void Click(int id) const {
    SendMessage(Item(id), BM_CLICK, 0, 0);
    Pump();
  }
  // The up-down control `id` pressed up (delta 1) or down (-1), as its notification says it.
  void Spin(int id, int delta) const {
    NMUPDOWN n{};
    n.hdr.hwndFrom = Item(id);
    n.hdr.idFrom = static_cast<UINT_PTR>(id);
    n.hdr.code = UDN_DELTAPOS;
    n.iDelta = delta;
    SendMessage(dialog, WM_NOTIFY, static_cast<WPARAM>(id), reinterpret_cast<LPARAM>(&n));
    Pump();
  }
  // Sends the page a notification of its parameter object, as the object posts them.
  void Notify(int code) const {
    SendMessage(dialog, WM_COMMAND, MAKEWPARAM(32700, code), 0);
    Pump();
  }
};

// UI, COM and a hook that keeps the message boxes the page shows.
class PageTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(vs::ui::StartUi());
    ASSERT_TRUE(SUCCEEDED(CoInitialize(nullptr)));
    boxes().clear();
    vs::user::SetMessageBoxHook([](const char* text, const char*, UINT) {
      boxes().push_back(text);
      return IDOK;
    });
  }
  void TearDown() override {
    vs::user::SetMessageBoxHook({});
    CoUninitialize();
    vs::ui::StopUi();
  }
  static std::vector<std::string>& boxes() {
    static std::vector<std::string> shown;
    return shown;
  }
};

// A window's picture in the form the reference images are compared in.
inline QImage Grab(HWND window) {
  QWidget* widget = vs::ui::WidgetOfWindow(window);
  if (!widget) return {};
  widget->grab();  // the first grab lays out and polishes; the second shows the settled page
  return widget->grab().toImage().convertToFormat(QImage::Format_RGB32);
}

// The share of pixels that differ visibly from the reference.
inline double Difference(const QImage& a, const QImage& b) { return vs::ui::testing::Difference(a, b, 40); }

// The part of the dialog's picture under control `id`: a control's own widget does not hold what
// its window procedure draws.
inline QImage GrabItem(const ShownPage& shown, int id) {
  RECT r;
  GetWindowRect(shown.Item(id), &r);
  POINT origin{r.left, r.top};
  ScreenToClient(shown.dialog, &origin);
  return Grab(shown.dialog).copy(origin.x, origin.y, r.right - r.left, r.bottom - r.top);
}

// Compares the whole of `shown`'s dialog with `folder`/`name`.png. A deliberate change of the look
// is taken into the references by running once with VS_UPDATE_REFERENCE_IMAGES=1 set (offscreen);
// a picture that differs is saved beside the test as `name`_actual.png.
inline void ExpectLooksLikeReference(const ShownPage& shown, const char* folder, const char* name, int width = 480,
                                     int height = 520) {
  SetWindowPos(shown.host, nullptr, 0, 0, width + 40, height + 40, SWP_NOMOVE | SWP_NOZORDER);
  RECT whole{4, 4, 4 + width, 4 + height};
  shown.page->Move(&whole);
  SetFocus(nullptr);
  shown.Pump();
  const QImage shot = Grab(shown.dialog);
  ASSERT_FALSE(shot.isNull()) << name;
  const QString path = QStringLiteral("%1/%2.png").arg(QString::fromUtf8(folder), QString::fromUtf8(name));
  if (std::getenv("VS_UPDATE_REFERENCE_IMAGES") && QGuiApplication::platformName() == QStringLiteral("offscreen")) {
    ASSERT_TRUE(shot.save(path));
    return;
  }
  QImage reference(path);
  ASSERT_FALSE(reference.isNull()) << path.toStdString();
  const double diff = Difference(shot, reference.convertToFormat(QImage::Format_RGB32));
  if (diff > 0.01) shot.save(QDir::currentPath() + QStringLiteral("/%1_actual.png").arg(QString::fromUtf8(name)));
  EXPECT_LE(diff, 0.01) << name;
}

// Presses `key` on the skinned slider `id`.
inline void SliderKey(const ShownPage& shown, int id, WPARAM key) {
  HWND slider = shown.Item(id);
  SetFocus(slider);
  PostMessage(slider, WM_KEYDOWN, key, 1);
  shown.Pump();
}

}  // namespace page_host
