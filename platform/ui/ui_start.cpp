#include "ui/ui_start.h"

#include <QAbstractEventDispatcher>
#include <QApplication>
#include <QThread>
#include <QTimer>
#include <atomic>
#include <memory>
#include <mutex>

#include "kernel/errors.h"
#include "kernel/threads.h"
#include "ui/input_state.h"
#include "ui/qt_event_loop.h"
#include "ui/session_end.h"
#include "ui/window_peer.h"

namespace vs::ui {

namespace {

std::mutex gMutex;
std::atomic<DWORD> gGuiThread{0};

QApplication* Application() {
  // Qt keeps argc by reference: both must outlive the application, which lives as long as the process.
  static int argc = 1;
  static char name[] = "VsPlatformUi";
  static char* argv[] = {name, nullptr};
  static QApplication* app = new QApplication(argc, argv);
  return app;
}

// Another program taking the activation deactivates ours; coming back activates Qt's active window.
// Checked a turn later: Qt reports the focus leaving a hidden window before it reaches the one
// activated next, which is no deactivation of the program.
void FollowApplicationState() {
  static bool connected = false;
  if (connected) return;
  connected = true;
  QObject::connect(qApp, &QGuiApplication::applicationStateChanged, qApp, [] {
    QTimer::singleShot(0, qApp, [] {
      if (!IsGuiThread()) return;
      auto& state = InputState::Instance();
      if (QGuiApplication::applicationState() != Qt::ApplicationActive) {
        if (state.active) ChangeActive(nullptr, WA_INACTIVE);
        return;
      }
      if (state.active) return;
      if (WindowPeer* peer = PeerOfWidget(QApplication::activeWindow()); peer && peer->isWindow()) {
        ChangeActive(peer->Handle(), WA_ACTIVE);
      }
    });
  });
}

}  // namespace

BOOL StartUi() {
  std::lock_guard guard(gMutex);
  DWORD self = GetCurrentThreadId();
  if (gGuiThread == self) return TRUE;
  if (gGuiThread) return kernel::Fail<BOOL>(ERROR_ACCESS_DENIED, FALSE);
  if (QCoreApplication::instance() && QCoreApplication::instance()->thread() != QThread::currentThread()) {
    return kernel::Fail<BOOL>(ERROR_ACCESS_DENIED, FALSE);
  }
  if (!QCoreApplication::instance()) Application();
  gGuiThread = self;
  user::SetEventLoopHook(std::make_shared<QtEventLoopHook>(QAbstractEventDispatcher::instance()));
  FollowApplicationState();
  WatchSessionEnd();
  return TRUE;
}

void StopUi() {
  std::lock_guard guard(gMutex);
  if (gGuiThread != GetCurrentThreadId()) return;
  user::SetEventLoopHook(nullptr);
  gGuiThread = 0;
}

bool IsGuiThread() {
  DWORD gui = gGuiThread.load(std::memory_order_acquire);
  return gui != 0 && gui == GetCurrentThreadId();
}

}  // namespace vs::ui
