// The main frame's plug-in lists and the lazy filling and resetting of the Plugins submenus.
#include <set>

#include "editor/effecthost/dx_plugin_enumerator.h"
#include "editor/kit/resource.h"
#include "editor/kit/resource_text.h"
#include "editor/shell/main_frame.h"
#include "editor/shell/qn_app.h"
#include "ui/framework/doc_template.h"

// Holds three plug-in lists, which the Build methods replace and the getters read by number: 0
// DirectX, 1 VST, 2 DMO. Filling a popup ties each list to command identifiers counted from that
// list's own first command, so submenus filled earlier go stale when a list is rebuilt. Callers
// therefore rebuild a list first and then call ResetPluginMenu with the matching title.
void CMainFrame::BuildDirectXPluginMenu() { directXList_ = BuildDirectXPluginList(); }

void CMainFrame::BuildVstPluginMenu() {
  CQnApp* app = QnApp();
  vstList_ = BuildVstPluginList(app ? app->Defaults().vstPath : std::string());
}

void CMainFrame::BuildDmoPluginMenu() { dmoList_ = BuildDmoPluginList(); }

const PluginList* CMainFrame::GetPluginList(int list) {
  return list == 0 ? directXList_.get() : list == 1 ? vstList_.get() : list == 2 ? dmoList_.get() : nullptr;
}

// Null for an unknown list number or a list not built yet. The record belongs to the list, so
// don't keep it across a rebuild.
const PluginRecord* CMainFrame::GetPluginRecord(int list, int index) {
  const PluginList* plugins = GetPluginList(list);
  return plugins ? plugins->Record(index) : nullptr;
}

void CMainFrame::FillPluginSubmenu(HMENU popup) {
  if (directXList_) ::FillPluginSubmenu(popup, ID_PLUGIN_DIRECTX_NONE, *directXList_, kFirstDirectXPluginCommand);
  if (vstList_) ::FillPluginSubmenu(popup, ID_PLUGIN_VST_NONE, *vstList_, kFirstVstPluginCommand);
  if (dmoList_) ::FillPluginSubmenu(popup, ID_PLUGIN_DMO_NONE, *dmoList_, kFirstDmoPluginCommand);
}

void CMainFrame::ResetPluginMenu(UINT titleId) {
  UINT placeholder = 0;
  switch (titleId) {
    case IDS_PLUGIN_DIRECTX: placeholder = ID_PLUGIN_DIRECTX_NONE; break;
    case IDS_PLUGIN_DMO: placeholder = ID_PLUGIN_DMO_NONE; break;
    case IDS_PLUGIN_VST: placeholder = ID_PLUGIN_VST_NONE; break;
    default: return;
  }
  // Every menu that holds the submenus, not only the one shown: a copy left filled would map its
  // commands onto the rebuilt list.
  std::set<HMENU> menus = {::GetMenu(m_hWnd), m_hMenuDefault};
  for (HWND child : m_wndMDIClient.children) {
    // The set drops handles that several frames or templates share, so each menu is reset once.
    if (auto* frame = dynamic_cast<CMDIChildWnd*>(CWnd::FromHandlePermanent(child))) menus.insert(frame->m_hMenuShared);
  }
  if (CQnApp* app = QnApp()) {
    for (HMENU menu : app->DocumentMenus()) menus.insert(menu);
    if (app->m_pDocManager) {
      for (const auto& tmpl : app->m_pDocManager->Templates()) menus.insert(tmpl->m_hMenuShared);
    }
  }
  ResourceText text;
  const std::string title = text.Load(titleId);
  ResourceText none;
  // Held as a bare pointer, so the object that loaded it stays in scope until the loop below is
  // done.
  const char* placeholderText = none.Load(IDS_NOT_FOUND);
  for (HMENU menu : menus) {
    if (menu && ::IsMenu(menu)) ResetPluginSubmenu(menu, title.c_str(), placeholder, placeholderText);
  }
  // Windows does not repaint a changed menu bar by itself.
  DrawMenuBar();
}
