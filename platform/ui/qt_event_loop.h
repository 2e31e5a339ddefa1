// The Qt event loop as the message queues' event-loop hook.
#pragma once

#include <atomic>

#include <QTimer>

#include "user/event_loop_hook.h"

class QAbstractEventDispatcher;

namespace vs::ui {

class QtEventLoopHook : public user::EventLoopHook {
 public:
  explicit QtEventLoopHook(QAbstractEventDispatcher* dispatcher);

  void QueueHasInput() override;
  void WaitForInput(DWORD timeoutMs) override;
  void ProcessPendingEvents() override;
  bool CreatePeer(HWND hwnd, const CREATESTRUCT& create) override;
  void PeerCreated(HWND hwnd) override;
  void DestroyPeer(HWND hwnd) override;
  bool DefaultProcessing(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) override;
  bool TranslateKey(const MSG& msg) override;
  void ProcedureChanged(HWND hwnd) override;

 private:
  QAbstractEventDispatcher* const dispatcher_;
  std::atomic<bool> input_{false};
  // Set during a PeekMessage turn: a Peek inside it does not start another.
  bool inTurn_ = false;
  // Ends a bounded wait; lives on the GUI thread.
  QTimer deadline_;
};

}  // namespace vs::ui
