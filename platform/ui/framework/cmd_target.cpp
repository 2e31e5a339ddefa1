/*
 * Finds the handler for a command, update request or notification by walking message maps from the
 * object's own class towards its bases, then calls it through the entry's thunk. An item's state
 * is refreshed over the same route: the update object passes itself as the extra argument, and the
 * handler calls back into it to change the menu item or window. Two flags on that object carry the
 * handler's answer back to the router and to the default enabling.
 */
#include "ui/framework/cmd_target.h"

#include "ui/framework/wnd.h"

using vs::fw::EntryKind;
using vs::fw::MessageMap;
using vs::fw::MessageMapEntry;

const CRuntimeClass CObject::classCObject{"CObject", nullptr, nullptr};

bool CRuntimeClass::IsDerivedFrom(const CRuntimeClass* other) const {
  // Compares record addresses, not names; a class counts as derived from itself, and a null
  // argument gives false.
  for (const CRuntimeClass* c = this; c; c = c->base) {
    if (c == other) return true;
  }
  return false;
}

IMPLEMENT_DYNAMIC(CCmdTarget, CObject)

const MessageMap* CCmdTarget::GetThisMessageMap() {
  static const MessageMapEntry entries[] = {{EntryKind::End, 0, 0, 0, nullptr, nullptr}};
  static const MessageMap map{nullptr, entries};
  return &map;
}

// The first match wins, so a derived class's entry hides its base's, and within one map the
// earlier of two overlapping id ranges is taken.
const MessageMapEntry* CCmdTarget::FindEntry(const MessageMap* map, EntryKind kind, UINT message, UINT id) {
  for (; map; map = map->base ? map->base() : nullptr) {
    for (const MessageMapEntry* e = map->entries; e->kind != EntryKind::End; ++e) {
      if (e->kind != kind) continue;
      switch (kind) {
        case EntryKind::Message:
          if (e->message == message) return e;
          break;
        case EntryKind::Registered:
          // The id is read through the pointer at each lookup, and zero is skipped so that an
          // unset id can't match message 0.
          if (e->registered && *e->registered != 0 && *e->registered == message) return e;
          break;
        case EntryKind::Notify:
        // The caller must pass a code already cut to 16 bits: -2 is stored as 0xFFFFFFFE and
        // matches 0xFFFE.
        case EntryKind::NotifyReflect:
          // Notification codes travel in the low word (most are negative numbers).
          if ((e->message & 0xFFFF) == message && id >= e->firstId && id <= e->lastId) return e;
          break;
        default:
          if (e->message == message && id >= e->firstId && id <= e->lastId) return e;
          break;
      }
    }
  }
  return nullptr;
}

BOOL CCmdTarget::OnCmdMsg(UINT id, int code, void* extra, AFX_CMDHANDLERINFO* handlerInfo) {
  const MessageMap* map = GetMessageMap();
  vs::fw::MsgCall call;
  call.id = id;
  const MessageMapEntry* entry = nullptr;
  if (code == CN_UPDATE_COMMAND_UI) {
    entry = FindEntry(map, EntryKind::UpdateUi, WM_COMMAND, id);
    call.cmdUI = static_cast<CCmdUI*>(extra);
  } else if (HIWORD(static_cast<DWORD>(code)) == WM_NOTIFY) {
    entry = FindEntry(map, EntryKind::Notify, LOWORD(static_cast<DWORD>(code)), id);
    if (auto* notify = static_cast<AFX_NOTIFY*>(extra)) {
      call.nmhdr = notify->nmhdr;
      call.result = notify->result;
    }
    // Handlers of notifications that take no result still get somewhere to write one.
    static thread_local LRESULT spare;
    if (!call.result) call.result = &spare;
  } else if (code == CN_COMMAND) {
    // Each lookup walks the whole chain, so a base's Command entry beats a derived class's
    // CommandEx entry.
    entry = FindEntry(map, EntryKind::Command, WM_COMMAND, id);
    if (!entry) entry = FindEntry(map, EntryKind::CommandEx, WM_COMMAND, id);
    // A click is a command: ON_BN_CLICKED entries answer code 0 too.
    if (!entry) entry = FindEntry(map, EntryKind::Control, 0, id);
  } else {
    entry = FindEntry(map, EntryKind::Control, static_cast<UINT>(code) & 0xFFFF, id);
  }
  if (!entry) return FALSE;
  if (handlerInfo) {
    handlerInfo->target = this;
    return TRUE;
  }
  // Cleared before the call so that only this handler's ContinueRouting makes the result FALSE,
  // which lets a routing caller try further targets.
  if (code == CN_UPDATE_COMMAND_UI && call.cmdUI) call.cmdUI->m_bContinueRouting = FALSE;
  const BOOL handled = entry->thunk(this, call);
  if (code == CN_UPDATE_COMMAND_UI && call.cmdUI && call.cmdUI->m_bContinueRouting) return FALSE;
  return handled;
}

void CCmdTarget::BeginWaitCursor() { CWaitCursor::Begin(); }
void CCmdTarget::EndWaitCursor() { CWaitCursor::End(); }
void CCmdTarget::RestoreWaitCursor() { CWaitCursor::RestoreCursor(); }

// ---- CCmdUI ----

void CCmdUI::Enable(BOOL on) {
  if (m_pMenu) {
    if (!m_pSubMenu) EnableMenuItem(m_pMenu, m_nIndex, MF_BYPOSITION | (on ? MF_ENABLED : (MF_DISABLED | MF_GRAYED)));
  } else if (m_pOther) {
    m_pOther->EnableWindow(on);
  }
  // Set even when nothing was changed, as for a submenu, so DoUpdate leaves the handler's decision
  // alone.
  m_bEnableChanged = TRUE;
}

void CCmdUI::SetCheck(int check) {
  if (m_pMenu && !m_pSubMenu) CheckMenuItem(m_pMenu, m_nIndex, MF_BYPOSITION | (check ? MF_CHECKED : MF_UNCHECKED));
}

void CCmdUI::SetRadio(BOOL on) { SetCheck(on ? 1 : 0); }

void CCmdUI::SetText(const char* text) {
  if (!m_pMenu || m_pSubMenu) {
    if (m_pOther) m_pOther->SetWindowText(text);
    return;
  }
  // ModifyMenu replaces the state too: keep enabling and checking as they were.
  const UINT state = GetMenuState(m_pMenu, m_nIndex, MF_BYPOSITION) & (MF_GRAYED | MF_DISABLED | MF_CHECKED);
  ModifyMenu(m_pMenu, m_nIndex, MF_BYPOSITION | MF_STRING | state, m_nID, text);
}

BOOL CCmdUI::DoUpdate(CCmdTarget* target, BOOL disableIfNoHandler) {
  if (m_nID == 0 || !target) return TRUE;
  m_bEnableChanged = FALSE;
  BOOL handled = target->OnCmdMsg(m_nID, CN_UPDATE_COMMAND_UI, this, nullptr);
  if (!handled && disableIfNoHandler && !m_bEnableChanged) {
    // Passing the info record makes OnCmdMsg look without running the command; its TRUE or FALSE
    // becomes the enabled state.
    AFX_CMDHANDLERINFO info;
    Enable(target->OnCmdMsg(m_nID, CN_COMMAND, this, &info));
  }
  return handled;
}
