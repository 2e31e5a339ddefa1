// The document's job tests: the effect host's test application with a few helpers of their own:
// constant signals, the bytes of an instance, mixing values, the enabling answer of a command, a
// main window with a menu, the effect dialogs' services and the answer to a modal dialog.
#pragma once

#include <QTimer>

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "editor/effecthost/effect_dialog_services.h"
#include "editor/effecthost/tests/effect_host_fixture.h"
#include "ui/framework/cmd_target.h"
#include "ui/framework/dialog.h"
#include "ui/menus.h"
#include "ui/dialogs.h"
#include "ui/window_functions.h"
#include "user/windows.h"

namespace vs::documentjobstest {

using vs::com::ComPtr;
using vs::effecthosttest::Samples16;

class RecordingCmdUi : public CCmdUI {
 public:
  void Enable(BOOL on) override { enabled = on; }
  BOOL enabled = -1;
};

// A top-level window whose menu holds one popup with the given commands.
struct MenuWindow {
  explicit MenuWindow(const std::vector<std::pair<UINT, const char*>>& items) {
    HMENU bar = CreateMenu();
    HMENU popup = CreatePopupMenu();
    for (const auto& [id, text] : items) AppendMenuA(popup, MF_STRING, id, text);
    AppendMenuA(bar, MF_POPUP, reinterpret_cast<UINT_PTR>(popup), "&Effects");
    hwnd = CreateWindowExA(0, "STATIC", "main", WS_OVERLAPPEDWINDOW, 0, 0, 200, 100, nullptr, bar, nullptr, nullptr);
  }
  ~MenuWindow() {
    if (hwnd) DestroyWindow(hwnd);
  }
  HWND hwnd = nullptr;
};

// The effect dialogs' progress and reports, to the test's progress window.
class EffectServices final : public EffectDialogServices {
 public:
  explicit EffectServices(HWND progress) : progress_(progress) { SetEffectServices(this); }
  ~EffectServices() override { SetEffectServices(nullptr); }
  HWND OpenProgress(CWnd*) override { return progress_; }
  void CloseProgress() override {}
  int ReportError(HRESULT code, const char*, UINT) override {
    errors.push_back(code);
    return IDOK;
  }
  BOOL OpenHelpTopic(DWORD) override { return TRUE; }
  std::vector<HRESULT> errors;

 private:
  HWND progress_;
};

class DocumentJobsTest : public vs::effecthosttest::EffectHostTest {
 protected:
  // `frames` frames of `channels` channels, every sample `value` (16-bit).
  static std::vector<BYTE> Constant(WORD channels, size_t frames, int16_t value) {
    std::vector<BYTE> bytes(frames * channels * 2);
    for (size_t i = 0; i < frames * channels; ++i) {
      bytes[2 * i] = static_cast<BYTE>(value & 0xFF);
      bytes[2 * i + 1] = static_cast<BYTE>((value >> 8) & 0xFF);
    }
    return bytes;
  }
  static std::vector<BYTE> FirstInstanceBytes(IEnumStreamInstance* list) {
    std::vector<BYTE> bytes;
    ComPtr<IStreamInstance> instance;
    if (!list || list->Reset() < 0 || list->Next(instance.ReleaseAndGetAddressOf(), nullptr) != S_OK) return bytes;
    int64_t size = 0;
    instance->GetDataSize(&size);
    bytes.resize(static_cast<size_t>(size));
    DWORD read = 0;
    if (size > 0) instance->ReadData(0, bytes.data(), static_cast<DWORD>(size), &read);
    bytes.resize(read);
    return bytes;
  }
  static void SetVolume(CQnMultiTrackDoc* document, LONG track, float volume) {
    ComPtr<ITrack> engineTrack;
    document->GetMultiTrack()->GetTrack(static_cast<DWORD>(track), engineTrack.ReleaseAndGetAddressOf());
    if (engineTrack) engineTrack->SetVolume(volume);
  }
  static float Volume(CQnMultiTrackDoc* document, LONG track) {
    ComPtr<ITrack> engineTrack;
    float volume = -1;
    document->GetMultiTrack()->GetTrack(static_cast<DWORD>(track), engineTrack.ReleaseAndGetAddressOf());
    if (engineTrack) engineTrack->GetVolume(&volume);
    return volume;
  }
  CQnMultiTrackDoc* NewestDocument() {
    const auto documents = winApp_->m_pDocManager->Templates().front()->Documents();
    return documents.empty() ? nullptr : dynamic_cast<CQnMultiTrackDoc*>(documents.back());
  }
  static bool Enabled(CQnMultiTrackDoc* document, UINT id) {
    RecordingCmdUi ui;
    ui.m_nID = id;
    document->OnUpdateEffectCommand(&ui);
    return ui.enabled == TRUE;
  }
  // Calls `answer` once a dialog other than `skip` is the active window (within about 10 s).
  static void WhenDialogRuns(std::function<void(HWND)> answer, HWND skip = nullptr, int tries = 500) {
    QTimer::singleShot(20, [answer, skip, tries] {
      HWND active = GetActiveWindow();
      if (active && active != skip && dynamic_cast<CDialog*>(CWnd::FromHandlePermanent(active))) {
        answer(active);
      } else if (tries > 0) {
        WhenDialogRuns(answer, skip, tries - 1);
      }
    });
  }
};

}  // namespace vs::documentjobstest
