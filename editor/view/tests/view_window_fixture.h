// The multitrack view in the program over its real application and the engine: File New opens a
// document in a child frame with the view; tracks are written through the engine's data stream.
#pragma once

#include <QApplication>
#include <QImage>
#include <QMenu>
#include <QTest>
#include <QTimer>
#include <QWidget>

#include <cmath>
#include <cstring>

#include "app_test_support.h"
#include "tool_window_test_hosts.h"
#include "common/registry/settings_store.h"
#include "editor/kit/app_settings.h"
#include "editor/document/qn_multitrack_doc.h"
#include "editor/document/testing/test_document.h"
#include "editor/shell/child_frame.h"
#include "editor/kit/controls_resource.h"
#include "editor/shell/main_frame.h"
#include "editor/kit/skin_images.h"
#include "editor/view/envelope_drag.h"
#include "editor/view/envelope_span.h"
#include "editor/view/marker_label_edit.h"
#include "editor/viewmodel/marker_layout.h"
#include "editor/view/multitrack_view.h"
#include "ui/tests/scripted_input.h"
#include "engine/core/track_interfaces.h"

using namespace shell_test;

namespace {

// A track's interleaved 16-bit samples: channel c holds a sine of `periods[c]` samples per cycle
// at amplitude `level` of full scale.
std::vector<BYTE> Sines(int64_t frames, WORD channels, double level) {
  std::vector<BYTE> data(static_cast<size_t>(frames) * channels * 2);
  for (int64_t i = 0; i < frames; ++i) {
    for (WORD c = 0; c < channels; ++c) {
      const double period = 400.0 + 150.0 * c;
      const auto v = static_cast<int16_t>(std::lround(32767.0 * level * std::sin(2 * M_PI * static_cast<double>(i) / period)));
      std::memcpy(&data[(static_cast<size_t>(i) * channels + c) * 2], &v, 2);
    }
  }
  return data;
}

class ViewWindowTest : public AppTest {
 protected:
  void SetUp() override {
    AppTest::SetUp();
    WriteSettingString(kSettingsSection, "Position", "0:1:-1:-1:-1:-1:0:0:1000:700");
    InstallMultiTrackView();
    InstallMarkerLabelEditor(&NewApp());
    ASSERT_TRUE(app_->InitInstance());
    ASSERT_FALSE(app_->m_pDocManager->Templates().empty());
    app_->NewDocument();  // File New itself asks for the document type first
    Pump();
    auto documents = app_->m_pDocManager->Templates().front()->Documents();
    ASSERT_EQ(documents.size(), 1u);
    doc_ = dynamic_cast<CQnMultiTrackDoc*>(documents.front());
    ASSERT_NE(doc_, nullptr);
    child_ = dynamic_cast<CChildFrame*>(app_->MainFrame()->MDIGetActive());
    ASSERT_NE(child_, nullptr);
    view_ = dynamic_cast<CQnMultiTrackView*>(doc_->GetMultiTrackView());
    ASSERT_NE(view_, nullptr);
    // The frame's view and the document's link are the same window.
    ASSERT_EQ(::GetParent(view_->m_hWnd), child_->m_hWnd);
    child_->MoveWindow(0, 0, 900, 560);
    // File New's empty track goes: each test makes its own.
    ASSERT_GE(doc_->GetMultiTrack()->RemoveTrack(0), 0);
    doc_->SetOutputChannelMode(0);  // stereo output, whatever the profile last kept
    Pump();
  }
  void TearDown() override {
    if (doc_) doc_->m_bModified = FALSE;
    SetDocumentTemplateMaker({});
    AppTest::TearDown();
    // The tool windows' hosts outlive their frames, which go with the main frame.
    tool_test::TestHosts::Unregister();
    hosts_.reset();
  }

  void AddTrack(WORD channels, int64_t frames, double level = 0.8, int64_t start = 0) {
    ComPtr<ITrack> track;
    ASSERT_GE(doc_->GetMultiTrack()->CreateTrack(nullptr, channels, track.ReleaseAndGetAddressOf(), -1), 0);
    vs::editortest::UseStoreFolder();
    ComPtr<IStreamInstance> instance = vs::editortest::MakeInstanceOf(Sines(frames, channels, level), channels, 44100, 16);
    ASSERT_TRUE(instance);
    ASSERT_GE(track->InsertClip(vs::editortest::ClipOf(instance.Get()).Get(), start, 0), 0);
  }
  // The three-track document: mono, stereo, 5.1.
  void ThreeTracks() {
    AddTrack(1, 30000);
    AddTrack(2, 44100, 0.5, 5000);
    AddTrack(6, 20000, 0.9);
    Refresh();
  }
  // The reference scene: the three tracks with a cue, a selection and the volume envelope.
  void ThreeTrackScene() {
    ThreeTracks();
    doc_->SetViewOption(kOptionMarkers, TRUE);
    doc_->SetViewOption(kOptionVolumeEnvelope, TRUE);
    MarkerRecord cue{};
    cue.type = kMarkerCue;
    cue.track = -1;
    cue.start = cue.end = 12000;
    SetMarkerName(cue, "Intro");
    doc_->Markers().Add(&cue);
    doc_->GetEditTool()->SelectChannelRows(0, -1, 0);
    doc_->GetEditTool()->SetSelection(20000, 26000, 1);
    view_->RecalcLayout();
    Refresh();
  }
  void Refresh() {
    doc_->GetEditTool()->SyncRowCount();
    doc_->GetEditTool()->SelectChannelRows(0, -1, 0);
    view_->OnFitToWindow();
    view_->ClampScrollToLength();
    view_->RefreshAll();
    Pump();
  }
  HWND PaneHwnd() const { return view_->Pane().m_hWnd; }
  QImage Shot(HWND hwnd) {
    ::InvalidateRect(hwnd, nullptr, FALSE);
    ::UpdateWindow(hwnd);
    return Screen(hwnd);
  }
  // What the window shows now, without repainting it first.
  QImage Screen(HWND hwnd) {
    Pump();
    HWND top = hwnd;
    while (GetWindowLongPtr(top, GWL_STYLE) & WS_CHILD) top = GetParent(top);
    QWidget* widget = vs::ui::testing::TopLevelWidget(top);
    RECT r{}, t{};
    GetWindowRect(hwnd, &r);
    GetWindowRect(top, &t);
    return widget->grab(QRect(r.left - t.left, r.top - t.top, r.right - r.left, r.bottom - r.top))
        .toImage()
        .convertToFormat(QImage::Format_RGB32);
  }
  // The pixels the window holds now, read through its own context (a grab would repaint it).
  static std::vector<COLORREF> Held(HWND hwnd) {
    RECT client{};
    ::GetClientRect(hwnd, &client);
    std::vector<COLORREF> out;
    HDC dc = ::GetDC(hwnd);
    for (int y = 0; y < client.bottom; ++y) {
      for (int x = 0; x < client.right; ++x) out.push_back(GetPixel(dc, x, y));
    }
    ::ReleaseDC(hwnd, dc);
    return out;
  }
  // The pixels a window holds equal those a whole repaint of it then gives.
  static void ExpectAsRepainted(HWND hwnd) {
    RECT client{};
    ::GetClientRect(hwnd, &client);
    const std::vector<COLORREF> held = Held(hwnd);
    ::InvalidateRect(hwnd, nullptr, FALSE);
    ::UpdateWindow(hwnd);
    const std::vector<COLORREF> full = Held(hwnd);
    ASSERT_EQ(held.size(), full.size());
    int differing = 0;
    for (size_t i = 0; i < full.size(); ++i) {
      if (held[i] != full[i] && differing++ < 5) ADD_FAILURE() << "differs at " << i % client.right << "," << i / client.right;
    }
    EXPECT_EQ(differing, 0);
  }
  // Opens the pane's context menu at a client point and answers the first item of the menu shown
  // (empty when none showed), closing it.
  std::string ContextMenuAt(POINT at) {
    POINT screen = at;
    ::ClientToScreen(PaneHwnd(), &screen);
    return FirstMenuItem(PaneHwnd(), MAKELPARAM(screen.x, screen.y));
  }
  // Sends WM_CONTEXTMENU with the point to the window and answers the first item of the menu shown
  // (empty when none showed), closing it.
  std::string FirstMenuItem(HWND window, LPARAM point) {
    std::string first;
    QTimer watch;
    watch.setInterval(10);
    QObject::connect(&watch, &QTimer::timeout, [&] {
      if (auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget())) {
        if (!menu->actions().isEmpty()) first = menu->actions().front()->text().remove(QLatin1Char('&')).toStdString();
        menu->close();
      }
    });
    watch.start();
    ::SendMessage(window, WM_CONTEXTMENU, reinterpret_cast<WPARAM>(window), point);
    Pump();
    watch.stop();
    return first;
  }
  // The undo steps' names, newest first.
  std::vector<std::string> UndoSteps() { return StepsOf(doc_); }
  static std::vector<std::string> StepsOf(CQnMultiTrackDoc* document) {
    std::vector<std::string> out;
    ComPtr<IEnumEditCommand> steps;
    if (document->GetHistory()->EnumUndo(steps.ReleaseAndGetAddressOf()) < 0) return out;
    ComPtr<IEditCommand> step;
    while (steps->Next(step.ReleaseAndGetAddressOf()) == S_OK && step) {
      char name[256] = {};
      step->GetName(name, sizeof(name));
      out.emplace_back(name);
    }
    return out;
  }
  static QRgb Skin(int n) {
    const COLORREF c = GetSkinColor(n);
    return qRgb(GetRValue(c), GetGValue(c), GetBValue(c));
  }
  static std::string Dir() { return VS_VIEW_TEST_DIR; }

  CQnMultiTrackDoc* doc_ = nullptr;
  CChildFrame* child_ = nullptr;
  CQnMultiTrackView* view_ = nullptr;
  std::unique_ptr<tool_test::TestHosts> hosts_;
};

}  // namespace
