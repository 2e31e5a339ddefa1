#include "ui/ui_start.h"

#include <QAbstractEventDispatcher>
#include <QApplication>
#include <QThread>
#include <atomic>
#include <memory>
#include <mutex>

#include "kernel/errors.h"
#include "kernel/threads.h"
#include "ui/qt_event_loop.h"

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
