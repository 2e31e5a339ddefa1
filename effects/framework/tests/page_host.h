// Test helpers for effect pages under Qt's offscreen platform: a page created through its plug-in's
// class object, connected to a filter and shown in a host dialog (IDD_PAGE_HOST of page_host.rc,
// which the test adds to its resources), with typing, clicking and the boxes the page shows.
#pragma once

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QImage>
#include <QTest>
#include <QWidget>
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

}  // namespace page_host
