// The object behind a window handle.
#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "kernel/handles.h"
#include "user/message_queue.h"
#include "user/window_class.h"

namespace vs::user {

class WindowObject : public kernel::KernelObject {
 public:
  WindowObject(std::shared_ptr<WindowClass> cls, std::shared_ptr<MessageQueue> queue, const CREATESTRUCT& create);

  kernel::ObjectKind Kind() const override { return kernel::ObjectKind::Window; }
  bool ClosedByCloseHandle() const override { return false; }

  HWND Handle() const { return handle_; }
  void SetHandle(HWND handle) { handle_ = handle; }
  MessageQueue& Queue() const { return *queue_; }
  DWORD ThreadId() const { return queue_->ThreadId(); }
  bool OwnedByCaller() const;

  const std::string& ClassName() const;
  WNDPROC Procedure() const { return proc_.load(std::memory_order_acquire); }
  std::atomic<bool>& DestroyedFlag() { return destroyed_; }
  bool Destroyed() const { return destroyed_.load(std::memory_order_acquire); }
  // Whether the window lives only in the queues (no peer in the UI layer).
  bool IsMessageOnly() const { return !hasPeer_; }
  void SetHasPeer() { hasPeer_ = true; }
  // Marks the start of DestroyWindow; false if it had already started (or creation is still running).
  bool BeginDestroy() { return !destroying_.exchange(true); }
  // WM_NCCREATE accepted the window: DestroyWindow may destroy it from now on.
  void EndCreation() { destroying_.store(false); }
  // The window stops existing: posts fail, its messages and timers go, its class may be unregistered.
  void Retire();

  // Get/SetWindowLong(Ptr); false with the last error for a bad index.
  bool GetLong(int index, LONG_PTR* value) const;
  bool SetLong(int index, LONG_PTR value, LONG_PTR* previous);
  // The window text (DefWindowProc's WM_SETTEXT and WM_GETTEXT).
  std::string Text() const;
  void SetText(std::string text);

 private:
  LONG_PTR* ExtraSlot(int index);
  const LONG_PTR* ExtraSlot(int index) const;

  HWND handle_ = nullptr;
  std::shared_ptr<WindowClass> class_;
  std::shared_ptr<MessageQueue> queue_;
  std::atomic<WNDPROC> proc_;
  std::atomic<bool> destroyed_{false};
  std::atomic<bool> destroying_{false};
  std::atomic<bool> retired_{false};
  bool hasPeer_ = false;

  mutable std::mutex mutex_;
  HINSTANCE instance_;
  LONG_PTR id_;
  LONG_PTR userData_ = 0;
  LONG style_;
  DWORD exStyle_;
  std::string title_;
  std::vector<LONG_PTR> extra_;
};

// The live window a handle names, or null with ERROR_INVALID_WINDOW_HANDLE.
std::shared_ptr<WindowObject> WindowFromHandle(HWND hwnd);

// The window tree: every live window with its thread, parent and children, under one lock.
class WindowTree {
 public:
  static WindowTree& Instance();
  void Add(HWND hwnd, DWORD threadId);
  void Remove(HWND hwnd);
  // HWND_MESSAGE and null are kept as null: a top-level or message-only window.
  void SetParent(HWND child, HWND parent);
  HWND ParentOf(HWND child) const;
  // Whether `ancestor` is `hwnd` or one of its ancestors.
  bool IsSelfOrAncestor(HWND ancestor, HWND hwnd) const;
  // `hwnd` and its descendants, parents before children.
  std::vector<HWND> Subtree(HWND hwnd) const;
  std::vector<HWND> WindowsOfThread(DWORD threadId) const;
  // The windows without a parent, in no particular order.
  std::vector<HWND> TopLevel() const;

 private:
  struct Node {
    DWORD threadId = 0;
    HWND parent = nullptr;
    std::vector<HWND> children;
  };
  void SubtreeLocked(HWND hwnd, std::vector<HWND>& out) const;
  mutable std::mutex mutex_;
  std::unordered_map<HWND, Node> nodes_;
};

// Calls a window's procedure on its own thread; false when the window is gone or owned elsewhere.
bool CallWindowOnOwnerThread(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result);
// The delivery of messages sent from other threads.
bool DeliverSentMessage(const SentMessage& sent, LRESULT* result);
// The thread ends: its windows stop existing without further messages.
void ForgetWindowsOfThread(DWORD threadId);

}  // namespace vs::user
