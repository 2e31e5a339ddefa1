/*
 * Keeps menus and accelerator tables as plain objects in one process-wide table and shows pop-ups
 * through Qt. A handle is the address of its object, and the menu functions check it against the
 * table before they use it, then find the item by position or command and read or change it.
 * RunPopupMenu copies a menu into a temporary QMenu after the window has had WM_INITMENUPOPUP,
 * pumps messages while it is open, and returns the choice to TrackPopupMenuEx or the menu bar,
 * which tell the window. TranslateAccelerator sends the same initializing messages before it
 * trusts an item's state.
 */
#include "ui/menus.h"

#include <QAction>
#include <QKeyEvent>
#include <QMenu>
#include <QTimer>
#include <algorithm>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "kernel/errors.h"
#include "kernel/resource_format.h"
#include "kernel/resources.h"
#include "ui/input_state.h"
#include "ui/paint.h"
#include "ui/popup_menu_run.h"
#include "ui/ui_start.h"
#include "ui/window_peer.h"

using vs::kernel::Fail;

namespace {

// Flags passed by callers are split by these two masks; bits such as MF_BYPOSITION and MF_POPUP
// are in neither and are not stored. Whether an item is a pop-up follows from its handle alone.
constexpr UINT kTypeFlags = MF_SEPARATOR | MF_BITMAP | MF_OWNERDRAW | MF_MENUBARBREAK | MF_MENUBREAK | MF_RIGHTJUSTIFY;
constexpr UINT kStateFlags = MF_GRAYED | MF_DISABLED | MF_CHECKED | MF_HILITE | MF_DEFAULT;
// The answer for a missing item, and as a position given to InsertMenu the request to append.
constexpr DWORD kNoItem = 0xFFFFFFFFu;

}  // namespace

struct HMENU__ {
  struct Item {
    UINT type = 0;
    UINT state = 0;
    UINT id = 0;
    // UTF-8 as given, with the '&' of the mnemonic and the tab before the accelerator.
    std::string text;
    // Destroyed along with the menu that holds it. It can also be destroyed on its own, which
    // leaves a stale handle here, so it is checked before it is followed.
    HMENU popup = nullptr;
  };
  bool bar = false;
  std::vector<Item> items;
};

struct HACCEL__ {
  std::vector<ACCEL> entries;
};

namespace {

using Item = HMENU__::Item;

// Every live menu and accelerator table, so that a stale handle fails instead of crashing.
class MenuTable {
 public:
  // Allocated and not deleted, so handles still work while static objects are destroyed at exit.
  static MenuTable& Instance() {
    static auto* table = new MenuTable();
    return *table;
  }
  // The objects are held by unique_ptr so that their addresses, which are the handles, stay the
  // same when the vector grows.
  HMENU Add(bool bar) {
    std::lock_guard guard(mutex_);
    menus_.push_back(std::make_unique<HMENU__>());
    menus_.back()->bar = bar;
    return menus_.back().get();
  }
  // Compares addresses without reading through `menu`, so a stale handle can be passed.
  bool Valid(HMENU menu) {
    std::lock_guard guard(mutex_);
    return std::any_of(menus_.begin(), menus_.end(), [menu](const auto& m) { return m.get() == menu; });
  }
  // The pop-ups are collected under the lock but destroyed after it is released, because the mutex
  // is not recursive and each call locks it again. The menu leaves the table before the recursion,
  // so a pop-up met twice is simply not found the second time.
  void Destroy(HMENU menu) {
    std::vector<HMENU> popups;
    {
      std::lock_guard guard(mutex_);
      auto it = std::find_if(menus_.begin(), menus_.end(), [menu](const auto& m) { return m.get() == menu; });
      if (it == menus_.end()) return;
      for (const Item& item : (*it)->items) {
        if (item.popup) popups.push_back(item.popup);
      }
      menus_.erase(it);
    }
    for (HMENU popup : popups) Destroy(popup);
  }
  HACCEL AddTable(std::vector<ACCEL> entries) {
    std::lock_guard guard(mutex_);
    tables_.push_back(std::make_unique<HACCEL__>(HACCEL__{std::move(entries)}));
    return tables_.back().get();
  }
  HACCEL__* Table(HACCEL table) {
    std::lock_guard guard(mutex_);
    auto it = std::find_if(tables_.begin(), tables_.end(), [table](const auto& t) { return t.get() == table; });
    return it == tables_.end() ? nullptr : it->get();
  }
  // The size tells whether an entry was erased; an unknown handle changes nothing and gives false.
  bool DestroyTable(HACCEL table) {
    std::lock_guard guard(mutex_);
    auto before = tables_.size();
    std::erase_if(tables_, [table](const auto& t) { return t.get() == table; });
    return tables_.size() != before;
  }

 private:
  std::mutex mutex_;
  std::vector<std::unique_ptr<HMENU__>> menus_;
  std::vector<std::unique_ptr<HACCEL__>> tables_;
};

// The gate from a handle to its object: null or a handle not in the table fails with
// ERROR_INVALID_MENU_HANDLE.
HMENU__* Menu(HMENU menu) {
  if (!menu || !MenuTable::Instance().Valid(menu)) return Fail<HMENU__*>(ERROR_INVALID_MENU_HANDLE, nullptr);
  return menu;
}

// The item named by position, or by command anywhere in the menu and its pop-ups.
Item* FindItem(HMENU__* menu, UINT item, UINT flags, HMENU__** owner = nullptr) {
  // A position counts in this menu only, never in its pop-ups. The pointer returned points into a
  // vector and is good only until items are inserted or erased there.
  if (flags & MF_BYPOSITION) {
    if (item >= menu->items.size()) return nullptr;
    if (owner) *owner = menu;
    return &menu->items[item];
  }
  // Commands at this level are tried before those in pop-ups, so with a duplicate id the outer
  // item wins.
  for (Item& candidate : menu->items) {
    if (!candidate.popup && candidate.id == item) {
      if (owner) *owner = menu;
      return &candidate;
    }
  }
  for (Item& candidate : menu->items) {
    if (candidate.popup && MenuTable::Instance().Valid(candidate.popup)) {
      if (Item* found = FindItem(candidate.popup, item, flags, owner)) return found;
    }
  }
  // A pop-up is found by its own handle as the command.
  for (Item& candidate : menu->items) {
    if (candidate.popup && reinterpret_cast<UINT_PTR>(candidate.popup) == item) return &candidate;
  }
  return nullptr;
}

// `out` is written only on success, so a caller that fails here still has its old item.
bool MakeItem(UINT flags, UINT_PTR idOrPopup, LPCSTR text, Item* out) {
  Item item;
  item.type = flags & kTypeFlags;
  item.state = flags & (MF_GRAYED | MF_DISABLED | MF_CHECKED | MF_HILITE | MF_DEFAULT);
  if (flags & MF_POPUP) {
    auto popup = reinterpret_cast<HMENU>(idOrPopup);
    if (!Menu(popup)) return false;
    item.popup = popup;
  } else {
    item.id = static_cast<UINT>(idOrPopup);
  }
  // For these types the argument need not be a string, so it must not be read as one. A null text
  // leaves the item's text empty.
  if (!(flags & (MF_SEPARATOR | MF_BITMAP | MF_OWNERDRAW)) && text) item.text = text;
  *out = std::move(item);
  return true;
}

// Builds the pop-ups depth first, each as its own entry in the table, held by its parent item.
HMENU BuildFromTemplate(const std::vector<vs::kernel::rsrc::MenuItem>& items, bool bar) {
  HMENU menu = MenuTable::Instance().Add(bar);
  for (const auto& source : items) {
    Item item;
    item.type = source.type & kTypeFlags;
    item.state = source.state & kStateFlags;
    item.id = source.id;
    item.text = source.text;
    if (source.popup) item.popup = BuildFromTemplate(source.children, false);
    menu->items.push_back(std::move(item));
  }
  return menu;
}

// Qt's text: '&' marks the mnemonic in both; the accelerator after a tab, or after the '\b' that
// right-aligns the rest of an item, shows as a shortcut text.
QString ActionText(const std::string& text) {
  // "Help\bF1" becomes "Help\tF1", and Qt puts what follows the tab in the shortcut column.
  QString shown = QString::fromStdString(text);
  shown.replace(QChar('\b'), QChar('\t'));
  return shown;
}

// A modal run of a pop-up menu, built afresh from the menu object as each pop-up opens, so that
// the states the window sets in WM_INITMENUPOPUP show.
class PopupRun {
 public:
  // The connections made by Watch and Fill hold `this`, so the object must live as long as its
  // menu is shown.
  PopupRun(HWND hwnd, bool notify) : hwnd_(hwnd), notify_(notify) {}

  // The window hears of the item the user highlights, as WM_MENUSELECT.
  void Watch(QMenu* qmenu, HMENU menu) {
    if (!notify_) return;
    QObject::connect(qmenu, &QMenu::hovered, qmenu, [this, qmenu, menu](QAction* action) {
      if (!IsWindow(hwnd_)) return;
      UINT flags = MF_HILITE;
      // Fill stores the command as the action's data; an action without data reports 0.
      UINT id = action->data().isValid() ? action->data().toUInt() : 0;
      if (action->menu()) {
        flags |= MF_POPUP;
        // A pop-up is named by position instead of by id. The action's index equals the item's
        // position because Fill adds one action per item, separators included.
        id = static_cast<UINT>(qmenu->actions().indexOf(action));
      }
      SendMessage(hwnd_, WM_MENUSELECT, MAKEWPARAM(id, flags), reinterpret_cast<LPARAM>(menu));
    });
  }

  // Clears first because a submenu is filled again each time it opens; without that its items
  // would pile up.
  void Fill(QMenu* qmenu, HMENU menu, int index) {
    qmenu->clear();
    if (notify_ && IsWindow(hwnd_)) {
      SendMessage(hwnd_, WM_INITMENUPOPUP, reinterpret_cast<WPARAM>(menu), MAKELPARAM(index, 0));
    }
    // Looked up only after the message, since the handler may change the items or destroy the
    // menu.
    HMENU__* object = Menu(menu);
    if (!object) return;
    for (size_t i = 0; i < object->items.size(); ++i) {
      const Item& item = object->items[i];
      if (item.type & MF_SEPARATOR) {
        qmenu->addSeparator();
        continue;
      }
      const bool enabled = !(item.state & (MF_GRAYED | MF_DISABLED));
      if (item.popup) {
        QMenu* sub = qmenu->addMenu(ActionText(item.text));
        sub->setEnabled(enabled);
        HMENU popup = item.popup;
        Watch(sub, popup);
        const int position = static_cast<int>(i);
        // Submenus are filled when they are about to show, so the window gets WM_INITMENUPOPUP for
        // a submenu only if the user opens it, with its position in the parent.
        QObject::connect(sub, &QMenu::aboutToShow, sub, [this, sub, popup, position] { Fill(sub, popup, position); });
        continue;
      }
      QAction* action = qmenu->addAction(ActionText(item.text));
      action->setEnabled(enabled);
      // Checkable only while checked. Qt's own toggle on a click affects this temporary action
      // alone; MF_CHECKED in the menu object stays until the program changes it.
      action->setCheckable((item.state & MF_CHECKED) != 0);
      action->setChecked((item.state & MF_CHECKED) != 0);
      action->setData(item.id);
    }
  }

 private:
  HWND hwnd_;
  bool notify_;
};

}  // namespace

HMENU CreateMenu() { return MenuTable::Instance().Add(true); }
HMENU CreatePopupMenu() { return MenuTable::Instance().Add(false); }

// Takes the whole tree below the menu with it. A parent that still lists this menu is not updated.
BOOL DestroyMenu(HMENU menu) {
  if (!Menu(menu)) return FALSE;
  MenuTable::Instance().Destroy(menu);
  return TRUE;
}

// Asks the table directly instead of through Menu(), so a negative answer does not go through
// Fail.
BOOL IsMenu(HMENU menu) { return menu && MenuTable::Instance().Valid(menu) ? TRUE : FALSE; }

HMENU LoadMenu(HINSTANCE instance, LPCSTR name) {
  std::span<const BYTE> data;
  if (!vs::kernel::FindResourceData(reinterpret_cast<HMODULE>(instance), RT_MENU, name, 0, data)) return nullptr;
  vs::kernel::rsrc::MenuTemplate source;
  // The whole template is read before the first menu is made, so bad data leaves nothing behind in
  // the table.
  if (!vs::kernel::rsrc::ReadMenuTemplate(data, source)) return Fail<HMENU>(ERROR_INVALID_DATA, nullptr);
  return BuildFromTemplate(source.items, true);
}
HMENU LoadMenuA(HINSTANCE instance, LPCSTR name) { return LoadMenu(instance, name); }

// `position` is an index with MF_BYPOSITION, otherwise the command to insert before, which may be
// inside a pop-up; the new item then goes into that pop-up. If a bar's File pop-up holds 101 and
// 102, inserting before 102 puts the item at index 1 of File. On failure no menu changes.
BOOL InsertMenu(HMENU menu, UINT position, UINT flags, UINT_PTR idOrPopup, LPCSTR text) {
  HMENU__* object = Menu(menu);
  Item item;
  if (!object || !MakeItem(flags, idOrPopup, text, &item)) return FALSE;
  HMENU__* owner = object;
  size_t at = object->items.size();
  if (position != kNoItem) {
    if (flags & MF_BYPOSITION) {
      // An index past the end appends: 10 in a menu of three items becomes 3.
      at = std::min<size_t>(position, object->items.size());
    } else if (Item* found = FindItem(object, position, MF_BYCOMMAND, &owner)) {
      at = static_cast<size_t>(found - owner->items.data());
    } else {
      return Fail<BOOL>(ERROR_MENU_ITEM_NOT_FOUND, FALSE);
    }
  }
  owner->items.insert(owner->items.begin() + static_cast<long>(at), std::move(item));
  return TRUE;
}
BOOL InsertMenuA(HMENU menu, UINT position, UINT flags, UINT_PTR idOrPopup, LPCSTR text) {
  return InsertMenu(menu, position, flags, idOrPopup, text);
}

BOOL AppendMenu(HMENU menu, UINT flags, UINT_PTR idOrPopup, LPCSTR text) {
  // kNoItem skips the search for a place, so the item goes to the end of `menu` itself.
  return InsertMenu(menu, kNoItem, (flags & ~MF_BYPOSITION) | MF_BYPOSITION, idOrPopup, text);
}
BOOL AppendMenuA(HMENU menu, UINT flags, UINT_PTR idOrPopup, LPCSTR text) { return AppendMenu(menu, flags, idOrPopup, text); }

// Replaces the whole item, state included: a checked item modified without MF_CHECKED loses its
// check.
BOOL ModifyMenu(HMENU menu, UINT position, UINT flags, UINT_PTR idOrPopup, LPCSTR text) {
  HMENU__* object = Menu(menu);
  if (!object) return FALSE;
  Item* found = FindItem(object, position, flags);
  if (!found) return Fail<BOOL>(ERROR_MENU_ITEM_NOT_FOUND, FALSE);
  Item item;
  if (!MakeItem(flags, idOrPopup, text, &item)) return FALSE;
  // A pop-up passed again with the same handle is kept, so an item can be renamed without losing
  // its submenu; one that is replaced is destroyed.
  if (found->popup && found->popup != item.popup) MenuTable::Instance().Destroy(found->popup);
  *found = std::move(item);
  return TRUE;
}
BOOL ModifyMenuA(HMENU menu, UINT position, UINT flags, UINT_PTR idOrPopup, LPCSTR text) {
  return ModifyMenu(menu, position, flags, idOrPopup, text);
}

namespace {

BOOL Remove(HMENU menu, UINT position, UINT flags, bool destroy) {
  HMENU__* object = Menu(menu);
  if (!object) return FALSE;
  HMENU__* owner = object;
  Item* found = FindItem(object, position, flags, &owner);
  if (!found) return Fail<BOOL>(ERROR_MENU_ITEM_NOT_FOUND, FALSE);
  // Copied before the erase, after which `found` no longer points to this item.
  HMENU popup = found->popup;
  owner->items.erase(owner->items.begin() + (found - owner->items.data()));
  if (destroy && popup) MenuTable::Instance().Destroy(popup);
  return TRUE;
}

}  // namespace

// A pop-up removed this way stays in the table until the caller destroys it or puts it in another
// menu that is destroyed.
BOOL RemoveMenu(HMENU menu, UINT position, UINT flags) { return Remove(menu, position, flags, false); }
BOOL DeleteMenu(HMENU menu, UINT position, UINT flags) { return Remove(menu, position, flags, true); }

DWORD EnableMenuItem(HMENU menu, UINT item, UINT flags) {
  HMENU__* object = Menu(menu);
  Item* found = object ? FindItem(object, item, flags) : nullptr;
  if (!found) return kNoItem;
  DWORD previous = found->state & (MF_GRAYED | MF_DISABLED);
  // Both bits are replaced together, since MF_ENABLED is 0 and can only be expressed by clearing
  // them. A checked, grayed item (9) enabled with 0 keeps 8, and the answer is the old 1.
  found->state = (found->state & ~(MF_GRAYED | MF_DISABLED)) | (flags & (MF_GRAYED | MF_DISABLED));
  return previous;
}

DWORD CheckMenuItem(HMENU menu, UINT item, UINT flags) {
  HMENU__* object = Menu(menu);
  Item* found = object ? FindItem(object, item, flags) : nullptr;
  if (!found) return kNoItem;
  DWORD previous = found->state & MF_CHECKED;
  // Only the check bit changes; MF_UNCHECKED is 0 and clears it.
  found->state = (found->state & ~MF_CHECKED) | (flags & MF_CHECKED);
  return previous;
}

UINT GetMenuState(HMENU menu, UINT item, UINT flags) {
  HMENU__* object = Menu(menu);
  Item* found = object ? FindItem(object, item, flags) : nullptr;
  if (!found) return kNoItem;
  UINT state = found->state | found->type;
  if (found->popup) {
    HMENU__* popup = Menu(found->popup);
    // An enabled pop-up of three items gives 0x310: the count 3 shifted to 0x300, plus MF_POPUP. A
    // pop-up already destroyed counts as 0 items.
    state |= MF_POPUP | (static_cast<UINT>(popup ? popup->items.size() : 0) << 8);
  }
  return state;
}

int GetMenuItemCount(HMENU menu) {
  HMENU__* object = Menu(menu);
  return object ? static_cast<int>(object->items.size()) : -1;
}

UINT GetMenuItemID(HMENU menu, int position) {
  HMENU__* object = Menu(menu);
  if (!object || position < 0 || static_cast<size_t>(position) >= object->items.size()) return kNoItem;
  const Item& item = object->items[static_cast<size_t>(position)];
  return item.popup ? kNoItem : item.id;
}

// Null means a command item as well as a bad menu or position.
HMENU GetSubMenu(HMENU menu, int position) {
  HMENU__* object = Menu(menu);
  if (!object || position < 0 || static_cast<size_t>(position) >= object->items.size()) return nullptr;
  return object->items[static_cast<size_t>(position)].popup;
}

int GetMenuString(HMENU menu, UINT item, LPSTR buffer, int bufferMax, UINT flags) {
  HMENU__* object = Menu(menu);
  Item* found = object ? FindItem(object, item, flags) : nullptr;
  if (!found) return 0;
  // Without a buffer the answer is the full length in bytes, not counting the terminator.
  if (!buffer || bufferMax <= 0) return static_cast<int>(found->text.size());
  // One byte is kept for the terminator, and a cut is moved back to the start of a UTF-8
  // character. With "aé" (3 bytes) and a buffer of 3, n starts at 2, inside the é, and drops to 1,
  // so only "a" is copied.
  size_t n = std::min(found->text.size(), static_cast<size_t>(bufferMax - 1));
  while (n > 0 && n < found->text.size() && (static_cast<unsigned char>(found->text[n]) & 0xC0) == 0x80) --n;
  found->text.copy(buffer, n);
  buffer[n] = '\0';
  return static_cast<int>(n);
}
int GetMenuStringA(HMENU menu, UINT item, LPSTR buffer, int bufferMax, UINT flags) {
  return GetMenuString(menu, item, buffer, bufferMax, flags);
}

BOOL SetMenu(HWND hwnd, HMENU menu) {
  if (!vs::ui::PeerTable::Instance().Find(hwnd)) return FALSE;
  // Refused for a child because storing the menu would overwrite its id.
  if (vs::ui::IsChildStyle(hwnd)) return Fail<BOOL>(ERROR_INVALID_PARAMETER, FALSE);
  if (menu && !Menu(menu)) return FALSE;
  // A top-level window keeps its menu in the slot a child keeps its id in.
  SetWindowLongPtr(hwnd, GWLP_ID, reinterpret_cast<LONG_PTR>(menu));
  // Nothing moves or resizes; SWP_FRAMECHANGED alone makes the window work out its frame again,
  // with or without the menu's band.
  return SetWindowPos(hwnd, nullptr, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE | SWP_FRAMECHANGED);
}

HMENU GetMenu(HWND hwnd) {
  // A child's slot holds its id, which must not be taken for a menu.
  if (!IsWindow(hwnd) || vs::ui::IsChildStyle(hwnd)) return nullptr;
  return reinterpret_cast<HMENU>(GetWindowLongPtr(hwnd, GWLP_ID));
}

BOOL DrawMenuBar(HWND hwnd) {
  if (!vs::ui::PeerTable::Instance().Find(hwnd)) return FALSE;
  return RedrawWindow(hwnd, nullptr, nullptr, RDW_FRAME | RDW_INVALIDATE);
}

namespace {

// Left and Right on a bar's top pop-up move to the bar's neighbouring item, as Qt's own bar does.
class BarKeys : public QObject {
 public:
  // Filters the top pop-up only, not its submenus. `step` stays 0 unless Left or Right closes the
  // menu.
  explicit BarKeys(QMenu* menu) : menu_(menu) { menu->installEventFilter(this); }
  int step = 0;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (watched != menu_ || event->type() != QEvent::KeyPress) return false;
    const int key = static_cast<QKeyEvent*>(event)->key();
    QAction* active = menu_->activeAction();
    // Right on an enabled item with a submenu is left to Qt, which opens it; on other items, or
    // with none active, it moves to the next bar item.
    if (key == Qt::Key_Left || (key == Qt::Key_Right && !(active && active->menu() && active->isEnabled()))) {
      step = key == Qt::Key_Left ? -1 : 1;
      menu_->close();
      return true;
    }
    return false;
  }

 private:
  QMenu* menu_;
};

// While the menu is open, posted messages and timers keep being dispatched as in any modal loop.
constexpr int kPumpIntervalMs = 10;
void PumpMessages() {
  MSG msg;
  while (PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE)) {
    // The quit message was taken off the queue here, so it is posted again for the outer loop.
    // Returning at once keeps this loop from fetching it again without end.
    if (msg.message == WM_QUIT) {
      PostQuitMessage(static_cast<int>(msg.wParam));
      return;
    }
    TranslateMessage(&msg);
    DispatchMessage(&msg);
  }
}

}  // namespace

namespace vs::ui {

PopupResult RunPopupMenu(HMENU menu, int index, QPoint at, UINT flags, HWND hwnd, bool notify, bool fromBar) {
  QMenu qmenu;
  PopupRun run(hwnd, notify);
  run.Watch(&qmenu, menu);
  run.Fill(&qmenu, menu, index);
  // Measured after Fill, because the size depends on the items.
  const QSize size = qmenu.sizeHint();
  // The point names the edge or center given by the flags, while Qt wants the top left: a menu 120
  // wide at x 500 starts at 380 when right-aligned and at 440 when centered.
  if (flags & TPM_RIGHTALIGN) at.rx() -= size.width();
  if (flags & TPM_CENTERALIGN) at.rx() -= size.width() / 2;
  if (flags & TPM_BOTTOMALIGN) at.ry() -= size.height();
  if (flags & TPM_VCENTERALIGN) at.ry() -= size.height() / 2;
  std::unique_ptr<BarKeys> keys = fromBar ? std::make_unique<BarKeys>(&qmenu) : nullptr;
  QTimer pump;
  // The timer fires inside exec's event loop, which is what keeps the program's own messages
  // moving while the menu is open.
  QObject::connect(&pump, &QTimer::timeout, &pump, &PumpMessages);
  pump.start(kPumpIntervalMs);
  QAction* chosen = qmenu.exec(at);
  pump.stop();
  // Flags of 0xFFFF with no menu tell the window that the menu has closed. The window is checked
  // because a message pumped meanwhile may have destroyed it.
  if (notify && IsWindow(hwnd)) SendMessage(hwnd, WM_MENUSELECT, MAKEWPARAM(0, 0xFFFF), 0);
  PopupResult result;
  // 0 stands for no choice, so an item whose id is 0 cannot be told from a dismissed menu.
  result.command = chosen && chosen->data().isValid() ? chosen->data().toUInt() : 0;
  if (keys && !chosen) result.step = keys->step;
  return result;
}

}  // namespace vs::ui

BOOL TrackPopupMenuEx(HMENU menu, UINT flags, int x, int y, HWND hwnd, void*) {
  if (!Menu(menu)) return FALSE;
  if (!vs::ui::PeerTable::Instance().Find(hwnd)) return FALSE;
  // TPM_NONOTIFY silences the messages about the menu, but the chosen command is still posted
  // below unless TPM_RETURNCMD is given.
  const bool notify = !(flags & TPM_NONOTIFY);
  if (notify) {
    // TRUE marks a tracked pop-up; the menu bar sends FALSE.
    SendMessage(hwnd, WM_ENTERMENULOOP, TRUE, 0);
    SendMessage(hwnd, WM_INITMENU, reinterpret_cast<WPARAM>(menu), 0);
  }
  const UINT command = vs::ui::RunPopupMenu(menu, 0, QPoint(x, y), flags, hwnd, notify, false).command;
  if (notify && IsWindow(hwnd)) SendMessage(hwnd, WM_EXITMENULOOP, TRUE, 0);
  if (flags & TPM_RETURNCMD) {
    // An answer of 0 can mean failure or no choice; clearing the last error lets the caller tell
    // them apart.
    SetLastError(ERROR_SUCCESS);
    return static_cast<BOOL>(command);
  }
  if (command && IsWindow(hwnd)) PostMessage(hwnd, WM_COMMAND, MAKEWPARAM(command, 0), 0);
  return TRUE;
}

BOOL TrackPopupMenu(HMENU menu, UINT flags, int x, int y, int, HWND hwnd, LPCRECT) {
  return TrackPopupMenuEx(menu, flags, x, y, hwnd, nullptr);
}

HACCEL CreateAcceleratorTable(LPACCEL entries, int count) {
  // An empty table is refused here, as in LoadAccelerators. The entries are copied, so the caller
  // keeps its array.
  if (!entries || count <= 0) return Fail<HACCEL>(ERROR_INVALID_PARAMETER, nullptr);
  return MenuTable::Instance().AddTable(std::vector<ACCEL>(entries, entries + count));
}

HACCEL LoadAccelerators(HINSTANCE instance, LPCSTR name) {
  std::span<const BYTE> data;
  if (!vs::kernel::FindResourceData(reinterpret_cast<HMODULE>(instance), RT_ACCELERATOR, name, 0, data)) return nullptr;
  std::vector<vs::kernel::rsrc::AccelEntry> source;
  if (!vs::kernel::rsrc::ReadAcceleratorTable(data, source) || source.empty()) {
    return Fail<HACCEL>(ERROR_INVALID_DATA, nullptr);
  }
  std::vector<ACCEL> entries;
  // The mask keeps the low seven bits, which include all the accelerator flags up to FALT (0x10).
  for (const auto& e : source) entries.push_back(ACCEL{static_cast<BYTE>(e.flags & 0x7F), e.key, e.command});
  return MenuTable::Instance().AddTable(std::move(entries));
}
HACCEL LoadAcceleratorsA(HINSTANCE instance, LPCSTR name) { return LoadAccelerators(instance, name); }

BOOL DestroyAcceleratorTable(HACCEL table) {
  return MenuTable::Instance().DestroyTable(table) ? TRUE : Fail<BOOL>(ERROR_INVALID_HANDLE, FALSE);
}

namespace {

// The innermost pop-up of `menu` that holds command `id`, and its position in its parent.
HMENU PopupHolding(HMENU menu, UINT id, int* index) {
  // Searches depth first and sets `index` only where the command is found. If View, at 1 in the
  // bar, holds Zoom at 2 and Zoom holds the command, the answer is Zoom with index 2. A command
  // directly on `menu` itself gives null.
  const int count = GetMenuItemCount(menu);
  for (int i = 0; i < count; ++i) {
    HMENU sub = GetSubMenu(menu, i);
    if (!sub) continue;
    if (HMENU inner = PopupHolding(sub, id, index)) return inner;
    for (int j = 0, n = GetMenuItemCount(sub); j < n; ++j) {
      if (!GetSubMenu(sub, j) && GetMenuItemID(sub, j) == id) {
        *index = i;
        return sub;
      }
    }
  }
  return nullptr;
}

}  // namespace

// Answers nonzero when the key was used up, so the caller should not dispatch the message as well.
// Entries are tried in order, and the first match decides.
int TranslateAccelerator(HWND hwnd, HACCEL handle, LPMSG msg) {
  HACCEL__* table = MenuTable::Instance().Table(handle);
  if (!table || !msg) return Fail<int>(table ? ERROR_INVALID_PARAMETER : ERROR_INVALID_HANDLE, 0);
  if (!IsWindow(hwnd)) return Fail<int>(ERROR_INVALID_WINDOW_HANDLE, 0);
  const bool keyDown = msg->message == WM_KEYDOWN || msg->message == WM_SYSKEYDOWN;
  const bool character = msg->message == WM_CHAR || msg->message == WM_SYSCHAR;
  if (!keyDown && !character) return 0;
  bool shift = false, ctrl = false, alt = false;
  if (keyDown && vs::ui::IsGuiThread()) {
    // Takes the modifiers that belong to this message; the other branch reads the key state, whose
    // high bit means pressed.
    vs::ui::InputState::Instance().ModifiersOf(*msg, &shift, &ctrl, &alt);
  } else {
    shift = GetKeyState(VK_SHIFT) & 0x8000;
    ctrl = GetKeyState(VK_CONTROL) & 0x8000;
    alt = GetKeyState(VK_MENU) & 0x8000;
  }
  for (const ACCEL& entry : table->entries) {
    const bool virtualKey = entry.fVirt & FVIRTKEY;
    // Virtual-key entries match only key-down messages and character entries only character
    // messages, so one key press is not matched twice by the same entry.
    if (virtualKey ? !keyDown : !character) continue;
    if (entry.key != static_cast<WORD>(msg->wParam)) continue;
    // Modifiers must match exactly: an entry for Ctrl+S is not taken for Ctrl+Shift+S. A character
    // entry skips Shift and Ctrl, which are already reflected in the character, but Alt is
    // compared for both kinds.
    if (virtualKey && (((entry.fVirt & FSHIFT) != 0) != shift || ((entry.fVirt & FCONTROL) != 0) != ctrl)) continue;
    if (((entry.fVirt & FALT) != 0) != alt) continue;
    // A disabled item of the window's menu stops its accelerator too, in the state the window
    // would give it if its pop-up opened now: the one a pop-up last showed may be stale.
    if (HMENU menu = GetMenu(hwnd); menu && IsMenu(menu)) {
      int index = -1;
      // Only the pop-up holding the command is initialized; a command that is in none gets neither
      // message.
      if (HMENU popup = PopupHolding(menu, entry.cmd, &index)) {
        SendMessage(hwnd, WM_INITMENU, reinterpret_cast<WPARAM>(menu), 0);
        SendMessage(hwnd, WM_INITMENUPOPUP, reinterpret_cast<WPARAM>(popup), MAKELPARAM(index, 0));
      }
      UINT state = GetMenuState(menu, entry.cmd, MF_BYCOMMAND);
      // A command missing from the menu is still sent; kNoItem has the disabled bits set, so it
      // must be ruled out first. For a disabled item TRUE means the key is swallowed.
      if (state != kNoItem && (state & (MF_GRAYED | MF_DISABLED))) return TRUE;
    }
    // Sent, not posted as a menu choice is, so the command has been handled on return; the high
    // word 1 marks an accelerator.
    SendMessage(hwnd, WM_COMMAND, MAKEWPARAM(entry.cmd, 1), 0);
    return TRUE;
  }
  return 0;
}
int TranslateAcceleratorA(HWND hwnd, HACCEL table, LPMSG msg) { return TranslateAccelerator(hwnd, table, msg); }
