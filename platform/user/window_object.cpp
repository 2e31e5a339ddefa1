/*
 * Holds the state behind each window handle and the tree that links the handles. WindowObject
 * keeps a window's data, its class and its owner's queue, while WindowTree alone knows parents and
 * children, so parent queries are passed on to it. Each has its own lock. Most callers go from
 * handle to object through WindowFromHandle, which refuses destroyed windows. A window's end takes
 * Retire plus removal from both the tree and the handle table.
 */
#include "user/window_object.h"

#include <algorithm>

#include "kernel/waitable.h"
#include "user/hook_slot.h"

namespace vs::user {

namespace {

// The extra bytes are addressed in 4-byte steps, each step one pointer-wide slot.
constexpr int kSlotStep = 4;

}  // namespace

// proc_ and extra_ read class_, so class_ must stay declared before them. The extra bytes are
// rounded up to whole slots: 6 bytes give (6 + 3) / 4 = 2.
WindowObject::WindowObject(std::shared_ptr<WindowClass> cls, std::shared_ptr<MessageQueue> queue,
                           const CREATESTRUCT& create)
    : class_(std::move(cls)),
      queue_(std::move(queue)),
      proc_(class_->Procedure()),
      instance_(create.hInstance),
      id_(reinterpret_cast<LONG_PTR>(create.hMenu)),
      style_(create.style),
      exStyle_(create.dwExStyle),
      title_(create.lpszName ? create.lpszName : ""),
      extra_(static_cast<size_t>((class_->WindowExtraBytes() + kSlotStep - 1) / kSlotStep), 0) {
  // Counted until Retire, and this keeps the class from being unregistered.
  class_->windows.fetch_add(1);
}

const std::string& WindowObject::ClassName() const { return class_->Name(); }

std::string WindowObject::Text() const {
  std::lock_guard guard(mutex_);
  return title_;
}

void WindowObject::SetText(std::string text) {
  std::lock_guard guard(mutex_);
  title_ = std::move(text);
}

bool WindowObject::OwnedByCaller() const { return ThreadId() == kernel::CurrentThreadId(); }

void WindowObject::Retire() {
  // The exchange lets only the first call through, so the class count drops once. This is not left
  // to the destructor, because shared pointers may keep the object alive longer.
  if (retired_.exchange(true)) return;
  queue_->PurgeWindow(handle_, destroyed_);
  class_->windows.fetch_sub(1);
}

LONG_PTR* WindowObject::ExtraSlot(int index) {
  // Reuses the const overload's checks. The const may be dropped because this object is itself not
  // const.
  return const_cast<LONG_PTR*>(static_cast<const WindowObject*>(this)->ExtraSlot(index));
}

const LONG_PTR* WindowObject::ExtraSlot(int index) const {
  // With two slots, 0 and 4 are valid, 2 is off the step and 8 is past the end. Index 4 names the
  // second full slot, so pointers stored at 0 and 4 do not overlap. Callers hold mutex_.
  if (index < 0 || index % kSlotStep != 0 || static_cast<size_t>(index / kSlotStep) >= extra_.size()) return nullptr;
  return &extra_[static_cast<size_t>(index / kSlotStep)];
}

bool WindowObject::GetLong(int index, LONG_PTR* value) const {
  // The parent lives in the tree and the procedure is atomic. Both are answered before mutex_ is
  // taken, so it is not held while the tree's lock is acquired.
  if (index == GWLP_HWNDPARENT) {
    *value = reinterpret_cast<LONG_PTR>(WindowTree::Instance().ParentOf(handle_));
    return true;
  }
  if (index == GWLP_WNDPROC) {
    *value = reinterpret_cast<LONG_PTR>(Procedure());
    return true;
  }
  std::lock_guard guard(mutex_);
  switch (index) {
    case GWLP_HINSTANCE: *value = reinterpret_cast<LONG_PTR>(instance_); return true;
    case GWLP_ID: *value = id_; return true;
    case GWLP_USERDATA: *value = userData_; return true;
    case GWL_STYLE: *value = style_; return true;
    // The cast makes an extended style with its top bit set read back negative, as the signed
    // style_ does.
    case GWL_EXSTYLE: *value = static_cast<LONG>(exStyle_); return true;
    default: break;
  }
  const LONG_PTR* slot = ExtraSlot(index);
  if (!slot) {
    SetLastError(ERROR_INVALID_INDEX);
    return false;
  }
  *value = *slot;
  return true;
}

bool WindowObject::SetLong(int index, LONG_PTR value, LONG_PTR* previous) {
  if (index == GWLP_WNDPROC) {
    // A null procedure would be called at the next message.
    if (!value) {
      SetLastError(ERROR_INVALID_PARAMETER);
      return false;
    }
    *previous = reinterpret_cast<LONG_PTR>(proc_.exchange(reinterpret_cast<WNDPROC>(value), std::memory_order_acq_rel));
    return true;
  }
  if (index == GWLP_HWNDPARENT) {
    auto parent = reinterpret_cast<HWND>(value);
    if (parent && parent != HWND_MESSAGE) {
      if (!WindowFromHandle(parent)) return false;
      // Refuses a parent at or below this window, which would close a loop in the tree.
      if (WindowTree::Instance().IsSelfOrAncestor(handle_, parent)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return false;
      }
    }
    *previous = reinterpret_cast<LONG_PTR>(WindowTree::Instance().ParentOf(handle_));
    WindowTree::Instance().SetParent(handle_, parent);
    return true;
  }
  std::lock_guard guard(mutex_);
  LONG_PTR* field = nullptr;
  switch (index) {
    // The instance and the styles are not stored as LONG_PTR, so they are swapped here. The other
    // values share the exchange through field below.
    case GWLP_HINSTANCE: *previous = reinterpret_cast<LONG_PTR>(instance_); instance_ = reinterpret_cast<HINSTANCE>(value); return true;
    case GWLP_ID: field = &id_; break;
    case GWLP_USERDATA: field = &userData_; break;
    case GWL_STYLE: *previous = style_; style_ = static_cast<LONG>(value); return true;
    case GWL_EXSTYLE: *previous = static_cast<LONG>(exStyle_); exStyle_ = static_cast<DWORD>(value); return true;
    default: field = ExtraSlot(index); break;
  }
  if (!field) {
    SetLastError(ERROR_INVALID_INDEX);
    return false;
  }
  *previous = *field;
  *field = value;
  return true;
}

std::shared_ptr<WindowObject> WindowFromHandle(HWND hwnd) {
  auto window = kernel::HandleTable::Instance().Get<WindowObject>(reinterpret_cast<HANDLE>(hwnd));
  // A handle can still be in the table after its window was retired, so finding the object is not
  // enough.
  if (!window || window->Destroyed()) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return nullptr;
  }
  return window;
}

WindowTree& WindowTree::Instance() {
  static WindowTree* tree = new WindowTree();
  return *tree;
}

void WindowTree::Add(HWND hwnd, DWORD threadId) {
  std::lock_guard guard(mutex_);
  nodes_[hwnd].threadId = threadId;
}

void WindowTree::Remove(HWND hwnd) {
  std::lock_guard guard(mutex_);
  auto it = nodes_.find(hwnd);
  if (it == nodes_.end()) return;
  // Null is not a key in nodes_, so a top-level window finds no parent here and nothing is erased.
  if (auto parent = nodes_.find(it->second.parent); parent != nodes_.end()) std::erase(parent->second.children, hwnd);
  // The children stay in the tree as top-level windows.
  for (HWND child : it->second.children) {
    if (auto c = nodes_.find(child); c != nodes_.end()) c->second.parent = nullptr;
  }
  nodes_.erase(it);
}

void WindowTree::SetParent(HWND child, HWND parent) {
  if (parent == HWND_MESSAGE) parent = nullptr;
  std::lock_guard guard(mutex_);
  auto it = nodes_.find(child);
  if (it == nodes_.end()) return;
  // The old link is cut before the new one is made, so a child is listed under one parent at a
  // time. An unknown parent leaves it top-level, and a known one gets it as last child.
  if (auto old = nodes_.find(it->second.parent); old != nodes_.end()) std::erase(old->second.children, child);
  auto next = nodes_.find(parent);
  it->second.parent = next == nodes_.end() ? nullptr : parent;
  if (next != nodes_.end()) next->second.children.push_back(child);
}

HWND WindowTree::ParentOf(HWND child) const {
  std::lock_guard guard(mutex_);
  auto it = nodes_.find(child);
  return it == nodes_.end() ? nullptr : it->second.parent;
}

bool WindowTree::IsSelfOrAncestor(HWND ancestor, HWND hwnd) const {
  std::lock_guard guard(mutex_);
  // Ends at a top-level window or an unknown handle. Callers use it before linking, to keep the
  // tree free of loops.
  for (HWND at = hwnd; at;) {
    if (at == ancestor) return true;
    auto it = nodes_.find(at);
    at = it == nodes_.end() ? nullptr : it->second.parent;
  }
  return false;
}

// Recurses with the lock already held, since std::mutex cannot be locked twice by one thread. The
// handle itself is listed even if it has no node.
void WindowTree::SubtreeLocked(HWND hwnd, std::vector<HWND>& out) const {
  out.push_back(hwnd);
  auto it = nodes_.find(hwnd);
  if (it == nodes_.end()) return;
  for (HWND child : it->second.children) SubtreeLocked(child, out);
}

std::vector<HWND> WindowTree::Subtree(HWND hwnd) const {
  std::vector<HWND> out;
  std::lock_guard guard(mutex_);
  SubtreeLocked(hwnd, out);
  return out;
}

// Returns a copy, so ForgetWindowsOfThread can remove nodes while it goes through the list.
std::vector<HWND> WindowTree::WindowsOfThread(DWORD threadId) const {
  std::vector<HWND> out;
  std::lock_guard guard(mutex_);
  for (const auto& [hwnd, node] : nodes_) {
    if (node.threadId == threadId) out.push_back(hwnd);
  }
  return out;
}

std::vector<HWND> WindowTree::TopLevel() const {
  std::vector<HWND> out;
  std::lock_guard guard(mutex_);
  for (const auto& [hwnd, node] : nodes_) {
    if (!node.parent) out.push_back(hwnd);
  }
  return out;
}

// On false the result is left unwritten and the last error tells why.
bool CallWindowOnOwnerThread(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) {
  auto window = WindowFromHandle(hwnd);
  if (!window) return false;
  if (!window->OwnedByCaller()) {
    SetLastError(ERROR_WINDOW_OF_OTHER_THREAD);
    return false;
  }
  *result = window->Procedure()(hwnd, message, wParam, lParam);
  return true;
}

// The window is looked up at delivery, as it may have been destroyed after the message was sent.
bool DeliverSentMessage(const SentMessage& sent, LRESULT* result) {
  return CallWindowOnOwnerThread(sent.hwnd, sent.message, sent.wParam, sent.lParam, result);
}

void ForgetWindowsOfThread(DWORD threadId) {
  auto& tree = WindowTree::Instance();
  for (HWND hwnd : tree.WindowsOfThread(threadId)) {
    auto window = kernel::HandleTable::Instance().Get<WindowObject>(reinterpret_cast<HANDLE>(hwnd));
    // Checks the owner on the object too, so a window of another thread is not retired.
    if (window && window->ThreadId() == threadId) {
      if (!window->IsMessageOnly()) {
        if (auto hook = InstalledHook()) hook->DestroyPeer(hwnd);
      }
      window->Retire();
      kernel::HandleTable::Instance().Remove(reinterpret_cast<HANDLE>(hwnd));
    }
    // Runs even when the object is already gone, so no node is left behind. Children owned by
    // other threads become top-level.
    tree.Remove(hwnd);
  }
}

}  // namespace vs::user
