// The base of every object that receives commands, the runtime class record that lets templates
// create documents, frames and views by class, and the update object of commands.
#pragma once

#include <memory>

#include "ui/framework/cstring.h"
#include "ui/framework/message_map.h"

class CObject;

// A class's name, its base and, for dynamic creation, its factory.
struct VS_PLATFORM_API CRuntimeClass {
  const char* className;
  const CRuntimeClass* base;
  CObject* (*create)();
  CObject* CreateObject() const { return create ? create() : nullptr; }
  bool IsDerivedFrom(const CRuntimeClass* other) const;
};

class VS_PLATFORM_API CObject {
 public:
  virtual ~CObject() = default;
  static const CRuntimeClass classCObject;
  virtual const CRuntimeClass* GetRuntimeClass() const { return &classCObject; }
  bool IsKindOf(const CRuntimeClass* cls) const { return GetRuntimeClass()->IsDerivedFrom(cls); }
};

#define RUNTIME_CLASS(cls) (&cls::class##cls)
#define DECLARE_DYNAMIC(cls)                          \
 public:                                              \
  static const CRuntimeClass class##cls;              \
  const CRuntimeClass* GetRuntimeClass() const override;
#define DECLARE_DYNCREATE(cls) \
  DECLARE_DYNAMIC(cls)         \
  static CObject* CreateObject();
#define IMPLEMENT_DYNAMIC(cls, base)                                                   \
  const CRuntimeClass cls::class##cls{#cls, RUNTIME_CLASS(base), nullptr};             \
  const CRuntimeClass* cls::GetRuntimeClass() const { return &class##cls; }
#define IMPLEMENT_DYNCREATE(cls, base)                                                 \
  CObject* cls::CreateObject() { return new cls; }                                     \
  const CRuntimeClass cls::class##cls{#cls, RUNTIME_CLASS(base), &cls::CreateObject};   \
  const CRuntimeClass* cls::GetRuntimeClass() const { return &class##cls; }

// Filled by OnCmdMsg when a caller only asks whether a handler exists (no handler is called).
struct AFX_CMDHANDLERINFO {
  CCmdTarget* target = nullptr;
};

class VS_PLATFORM_API CCmdTarget : public CObject {
  DECLARE_DYNAMIC(CCmdTarget)
 public:
  // Looks for a handler of the command in this object's message maps; code CN_COMMAND,
  // CN_UPDATE_COMMAND_UI (extra: the CCmdUI), a control's notification code, or
  // MAKELONG(code, WM_NOTIFY) (extra: the AFX_NOTIFY). Routing classes extend it.
  virtual BOOL OnCmdMsg(UINT id, int code, void* extra, AFX_CMDHANDLERINFO* handlerInfo);
  // Runs the hourglass for a command that takes long.
  void BeginWaitCursor();
  void EndWaitCursor();
  void RestoreWaitCursor();

  static const ::vs::fw::MessageMap* GetThisMessageMap();
  virtual const ::vs::fw::MessageMap* GetMessageMap() const { return GetThisMessageMap(); }

 protected:
  // The first entry of the maps (this class, then bases) for the kind, message or code and id.
  static const ::vs::fw::MessageMapEntry* FindEntry(const ::vs::fw::MessageMap* map, ::vs::fw::EntryKind kind,
                                                    UINT message, UINT id);
};

// WM_NOTIFY's payload for OnCmdMsg.
struct AFX_NOTIFY {
  LRESULT* result;
  NMHDR* nmhdr;
};

// Tells one item (menu item, tool-bar button, status pane, dialog control) its state during
// updating: the update handler calls Enable, SetCheck, SetRadio or SetText.
class VS_PLATFORM_API CCmdUI {
 public:
  virtual ~CCmdUI() = default;
  UINT m_nID = 0;
  UINT m_nIndex = 0;
  UINT m_nIndexMax = 0;
  HMENU m_pMenu = nullptr;  // the item's menu, or null
  HMENU m_pSubMenu = nullptr;
  CWnd* m_pOther = nullptr;  // the bar or window of the item, or null
  BOOL m_bEnableChanged = FALSE;
  BOOL m_bContinueRouting = FALSE;

  virtual void Enable(BOOL on = TRUE);
  virtual void SetCheck(int check = 1);  // 0 clear, 1 checked, 2 indeterminate
  virtual void SetRadio(BOOL on = TRUE);
  virtual void SetText(const char* text);
  void ContinueRouting() { m_bContinueRouting = TRUE; }
  // Routes the update through the target; when no update handler answers and disableIfNoHandler is
  // set, the item is disabled unless a command handler exists. True when a handler answered.
  BOOL DoUpdate(CCmdTarget* target, BOOL disableIfNoHandler);
};
