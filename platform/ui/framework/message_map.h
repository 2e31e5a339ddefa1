// Message maps: static tables from window messages, command ids and notifications to handler
// methods, one table per class chained to its base class's table. The ON_ macros fill the table;
// each entry's thunk unpacks the message for the handler's signature.
#pragma once

#include <cstddef>

#include "ui/framework/records.h"
#include "ui/controls.h"
#include "ui/menus.h"


// Codes that OnCmdMsg is asked with besides a control's notification code.
#define CN_COMMAND 0
#define CN_UPDATE_COMMAND_UI (-1)
// Notification of a control through WM_NOTIFY: the code travels as MAKELONG(code, WM_NOTIFY).
#define CN_NOTIFY_FLAG WM_NOTIFY

// Framework messages.
#define WM_IDLEUPDATECMDUI 0x0363
#define WM_INITIALUPDATE 0x0364
#define WM_SETMESSAGESTRING 0x0362

class CCmdTarget;
class CCmdUI;
class CWnd;

namespace vs::fw {

enum class EntryKind : uint8_t {
  End,
  Message,     // a window message (user messages included)
  Registered,  // a registered message: the id is read from a variable
  Command,     // WM_COMMAND for an id range, code 0 (menus, accelerators, buttons' clicks as commands)
  CommandEx,   // as Command; the handler answers whether it handled it
  UpdateUi,    // update handler for an id range
  Control,     // WM_COMMAND with a control's notification code for an id range
  Notify,      // WM_NOTIFY with a code for an id range
  NotifyReflect,   // WM_NOTIFY of this control, reflected back to it by its parent
  ControlReflect,  // WM_COMMAND's notification of this control, reflected back to it
};

// What a thunk unpacks.
struct MsgCall {
  UINT message = 0;
  WPARAM wParam = 0;
  LPARAM lParam = 0;
  UINT id = 0;
  CCmdUI* cmdUI = nullptr;
  NMHDR* nmhdr = nullptr;
  LRESULT* result = nullptr;
};

using MsgThunk = BOOL (*)(CCmdTarget* target, MsgCall& call);

struct MessageMapEntry {
  EntryKind kind;
  UINT message;  // message, or the notification code of Control / Notify
  UINT firstId;
  UINT lastId;
  const UINT* registered;
  MsgThunk thunk;
};

struct MessageMap {
  const MessageMap* (*base)();
  const MessageMapEntry* entries;
};

// ---- Thunks by handler signature ----
template <class T, auto F>
BOOL ThunkVoid(CCmdTarget* t, MsgCall&) {
  (static_cast<T*>(t)->*F)();
  return TRUE;
}
template <class T, auto F>
BOOL ThunkId(CCmdTarget* t, MsgCall& c) {
  (static_cast<T*>(t)->*F)(c.id);
  return TRUE;
}
template <class T, auto F>
BOOL ThunkIdEx(CCmdTarget* t, MsgCall& c) {
  return (static_cast<T*>(t)->*F)(c.id);
}
template <class T, auto F>
BOOL ThunkCmdUi(CCmdTarget* t, MsgCall& c) {
  (static_cast<T*>(t)->*F)(c.cmdUI);
  return TRUE;
}
template <class T, auto F>
BOOL ThunkNotify(CCmdTarget* t, MsgCall& c) {
  (static_cast<T*>(t)->*F)(c.nmhdr, c.result);
  return TRUE;
}
template <class T, auto F>
BOOL ThunkNotifyEx(CCmdTarget* t, MsgCall& c) {
  return (static_cast<T*>(t)->*F)(c.nmhdr, c.result);
}
template <class T, auto F>
BOOL ThunkNotifyRange(CCmdTarget* t, MsgCall& c) {
  (static_cast<T*>(t)->*F)(c.id, c.nmhdr, c.result);
  return TRUE;
}
template <class T, auto F>
BOOL ThunkMessage(CCmdTarget* t, MsgCall& c) {
  *c.result = (static_cast<T*>(t)->*F)(c.wParam, c.lParam);
  return TRUE;
}
// A thunk of its own per window message, for its cracked signature.
template <class T, auto F, class Cracker>
BOOL ThunkWm(CCmdTarget* t, MsgCall& c) {
  *c.result = Cracker::Call(static_cast<T*>(t), F, c.wParam, c.lParam);
  return TRUE;
}

}  // namespace vs::fw

#define DECLARE_MESSAGE_MAP()                              \
 protected:                                                \
  static const ::vs::fw::MessageMap* GetThisMessageMap();  \
  const ::vs::fw::MessageMap* GetMessageMap() const override; \
                                                           \
 public:
#define BEGIN_MESSAGE_MAP(theClass, baseClass)                                               \
  const ::vs::fw::MessageMap* theClass::GetMessageMap() const { return GetThisMessageMap(); } \
  const ::vs::fw::MessageMap* theClass::GetThisMessageMap() {                                 \
    using ThisClass = theClass;                                                               \
    using TheBaseClass = baseClass;                                                           \
    static const ::vs::fw::MessageMapEntry entries[] = {
#define END_MESSAGE_MAP()                                                                     \
  {::vs::fw::EntryKind::End, 0, 0, 0, nullptr, nullptr}                                       \
  }                                                                                           \
  ;                                                                                           \
  static const ::vs::fw::MessageMap map{&TheBaseClass::GetThisMessageMap, entries};           \
  return &map;                                                                                \
  }

#define VS_FW_ENTRY(kind, message, first, last, reg, thunk) {::vs::fw::EntryKind::kind, static_cast<UINT>(message), static_cast<UINT>(first), static_cast<UINT>(last), reg, thunk},

#define ON_COMMAND(id, fn) VS_FW_ENTRY(Command, WM_COMMAND, id, id, nullptr, (&::vs::fw::ThunkVoid<ThisClass, &ThisClass::fn>))
#define ON_COMMAND_EX(id, fn) VS_FW_ENTRY(CommandEx, WM_COMMAND, id, id, nullptr, (&::vs::fw::ThunkIdEx<ThisClass, &ThisClass::fn>))
#define ON_COMMAND_RANGE(first, last, fn) VS_FW_ENTRY(Command, WM_COMMAND, first, last, nullptr, (&::vs::fw::ThunkId<ThisClass, &ThisClass::fn>))
#define ON_COMMAND_EX_RANGE(first, last, fn) VS_FW_ENTRY(CommandEx, WM_COMMAND, first, last, nullptr, (&::vs::fw::ThunkIdEx<ThisClass, &ThisClass::fn>))
#define ON_UPDATE_COMMAND_UI(id, fn) VS_FW_ENTRY(UpdateUi, WM_COMMAND, id, id, nullptr, (&::vs::fw::ThunkCmdUi<ThisClass, &ThisClass::fn>))
#define ON_UPDATE_COMMAND_UI_RANGE(first, last, fn) VS_FW_ENTRY(UpdateUi, WM_COMMAND, first, last, nullptr, (&::vs::fw::ThunkCmdUi<ThisClass, &ThisClass::fn>))
#define ON_CONTROL(code, id, fn) VS_FW_ENTRY(Control, code, id, id, nullptr, (&::vs::fw::ThunkVoid<ThisClass, &ThisClass::fn>))
#define ON_CONTROL_RANGE(code, first, last, fn) VS_FW_ENTRY(Control, code, first, last, nullptr, (&::vs::fw::ThunkId<ThisClass, &ThisClass::fn>))
#define ON_NOTIFY(code, id, fn) VS_FW_ENTRY(Notify, code, id, id, nullptr, (&::vs::fw::ThunkNotify<ThisClass, &ThisClass::fn>))
#define ON_NOTIFY_RANGE(code, first, last, fn) VS_FW_ENTRY(Notify, code, first, last, nullptr, (&::vs::fw::ThunkNotifyRange<ThisClass, &ThisClass::fn>))
// A control's own notifications, offered back to it by its parent before the parent's map.
#define ON_NOTIFY_REFLECT(code, fn) VS_FW_ENTRY(NotifyReflect, code, 0, 0, nullptr, (&::vs::fw::ThunkNotify<ThisClass, &ThisClass::fn>))
// The handler answers whether it handled the notification; FALSE lets it go on to the parent.
#define ON_NOTIFY_REFLECT_EX(code, fn) VS_FW_ENTRY(NotifyReflect, code, 0, 0, nullptr, (&::vs::fw::ThunkNotifyEx<ThisClass, &ThisClass::fn>))
#define ON_CONTROL_REFLECT(code, fn) VS_FW_ENTRY(ControlReflect, code, 0, 0, nullptr, (&::vs::fw::ThunkVoid<ThisClass, &ThisClass::fn>))
#define ON_MESSAGE(message, fn) VS_FW_ENTRY(Message, message, 0, 0, nullptr, (&::vs::fw::ThunkMessage<ThisClass, &ThisClass::fn>))
#define ON_REGISTERED_MESSAGE(variable, fn) VS_FW_ENTRY(Registered, 0, 0, 0, &(variable), (&::vs::fw::ThunkMessage<ThisClass, &ThisClass::fn>))
#define ON_THREAD_MESSAGE(message, fn) ON_MESSAGE(message, fn)

// Button and list notifications by code.
#define ON_BN_CLICKED(id, fn) ON_CONTROL(0 /*BN_CLICKED*/, id, fn)
#define ON_BN_DOUBLECLICKED(id, fn) ON_CONTROL(5 /*BN_DOUBLECLICKED*/, id, fn)
#define ON_EN_CHANGE(id, fn) ON_CONTROL(0x0300 /*EN_CHANGE*/, id, fn)
#define ON_EN_KILLFOCUS(id, fn) ON_CONTROL(0x0200 /*EN_KILLFOCUS*/, id, fn)
#define ON_CBN_SELCHANGE(id, fn) ON_CONTROL(1 /*CBN_SELCHANGE*/, id, fn)
#define ON_LBN_SELCHANGE(id, fn) ON_CONTROL(1 /*LBN_SELCHANGE*/, id, fn)
#define ON_LBN_DBLCLK(id, fn) ON_CONTROL(2 /*LBN_DBLCLK*/, id, fn)
