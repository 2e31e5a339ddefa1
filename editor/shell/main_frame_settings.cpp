// The main frame's Settings command: the sheet, and what follows a confirmed one.
#include "common/registry/settings_store.h"
#include "editor/document/qn_multitrack_doc.h"
#include "editor/shell/audio_device_dialog.h"
#include "editor/shell/env_sheet.h"
#include "editor/kit/app_settings.h"
#include "editor/kit/resource.h"
#include "editor/kit/resource_text.h"
#include "editor/shell/main_frame.h"
#include "editor/shell/qn_app.h"
#include "engine/devices/asio_exports.h"
#include "ui/framework/doc_template.h"

namespace {

// Runs the settings sheet and the audio device dialog and carries confirmed changes to the
// documents, plug-in menus and tool windows. The helper here visits the multitrack documents of
// all templates, and does nothing without an application or document manager. OnSettings saves the
// values before it rebuilds anything, since the rebuilt parts read them back.
template <typename F>
void ForEachMultiTrackDoc(F&& f) {
  CQnApp* app = QnApp();
  if (!app || !app->m_pDocManager) return;
  for (const auto& tmpl : app->m_pDocManager->Templates()) {
    for (CDocument* document : tmpl->Documents()) {
      if (auto* doc = dynamic_cast<CQnMultiTrackDoc*>(document)) f(*doc);
    }
  }
}

}  // namespace

void CMainFrame::OnSettings() {
  ResourceText caption;
  CQnEnvSheet sheet(caption.Load(IDS_SETTINGS_CAPTION), this, static_cast<UINT>(settingsPage_));
  const INT_PTR result = sheet.DoModal();
  // Taken before the result is tested, so the last page is remembered after a cancel too.
  settingsPage_ = sheet.StartPage();
  if (result != IDOK) return;
  BeginWaitCursor();
  const int changed = sheet.SaveValues();
  ForEachMultiTrackDoc([](CQnMultiTrackDoc& doc) {
    if (WaveEditTool* tool = doc.GetEditTool()) tool->PushTrackSelection(-1);
  });
  // Each list is rebuilt before its submenu is reset, so that a later fill draws on the new list.
  // The VST list takes its folder from the application's defaults.
  BuildDirectXPluginMenu();
  ResetPluginMenu(IDS_PLUGIN_DIRECTX);
  BuildDmoPluginMenu();
  ResetPluginMenu(IDS_PLUGIN_DMO);
  BuildVstPluginMenu();
  ResetPluginMenu(IDS_PLUGIN_VST);
  EndWaitCursor();
  if (changed) {
    ForEachMultiTrackDoc([](CQnMultiTrackDoc& doc) {
      for (CView* view : doc.Views()) {
        if (dynamic_cast<MultiTrackViewLink*>(view) && view->m_hWnd) view->Invalidate();
      }
    });
  }
  // ToolHost finds windows that already exist, so confirming the settings does not create a
  // controller or mixer.
  if (auto* controller = static_cast<ControllerHost*>(ToolHost(ToolWindow::Controller))) controller->OnDeviceSettingsChanged();
  if (auto* mixer = static_cast<MixerHost*>(ToolHost(ToolWindow::Mixer))) mixer->Rebuild();
}

void CMainFrame::OnUpdateSettings(CCmdUI* cmdUI) {
  bool idle = true;
  // One multitrack view with a busy transport is enough to disable the command; documents without
  // such a view don't count.
  ForEachMultiTrackDoc([&idle](CQnMultiTrackDoc& doc) {
    if (MultiTrackViewLink* view = doc.GetMultiTrackView(); view && !view->IsTransportIdle()) idle = false;
  });
  cmdUI->Enable(idle && !IsControllerRecording());
}

void CMainFrame::OnAudioDeviceSettings() {
  auto* controller = static_cast<ControllerHost*>(ToolHost(ToolWindow::Controller));
  VnAsioSetupDeviceMode(1);
  AudioDeviceDialog dialog(this);
  const INT_PTR result = dialog.DoModal();
  // Mode 1 lasts just as long as the dialog, so it is taken back before the result is looked at,
  // on cancel as well.
  VnAsioSetupDeviceMode(0);
  if (result != IDOK) return;
  // The engine's multitracks take no ASIO mode of their own, so the documents need no call here.
  ApplyAsioMode(ReadSettingInt(kSettingsSection, "AsioUse", 0));
  if (controller) controller->OnDeviceSettingsChanged();
}
