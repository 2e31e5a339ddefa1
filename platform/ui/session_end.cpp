/*
 * Turns the two ways a desktop session ends, Qt's commit-data request and SIGTERM, into one
 * question to the top-level windows. The signal handler just writes a byte to a pipe, and a socket
 * notifier carries on from there on the GUI thread, where messages may be sent. EndSession asks
 * and then reports the answer; if no window refused, the process exits without running
 * destructors. WatchSessionEnd sets this up once and needs the application object to exist.
 */
#include "ui/session_end.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <QGuiApplication>
#include <QSessionManager>
#include <QSocketNotifier>
#include <QTimer>
#include <cstdio>

#include "kernel/debug.h"
#include "ui/ui_start.h"
#include "ui/window_peer.h"

namespace vs::ui {

namespace {

int gSignalPipe[2] = {-1, -1};

void OnTerminate(int) {
  const char byte = 1;
  // Only the write is safe here; the GUI thread does the rest.
  [[maybe_unused]] ssize_t n = ::write(gSignalPipe[1], &byte, 1);
}

// The windows have let the session end and heard so: nothing of the program runs after.
[[noreturn]] void EndProcess() {
  // _exit skips the flushing of stdio buffers that a normal exit does, so it is done by hand.
  std::fflush(nullptr);
  ::_exit(0);
}

}  // namespace

bool EndSession(DWORD flags) {
  if (!IsGuiThread()) return false;
  // Handles are collected first because a window procedure may destroy windows while it answers;
  // each handle is tested again before use.
  std::vector<HWND> asked;
  bool ends = true;
  for (WindowPeer* peer : PeerTable::Instance().All()) {
    if (peer->isWindow()) asked.push_back(peer->Handle());
  }
  std::vector<HWND> told;
  for (HWND hwnd : asked) {
    if (!IsWindow(hwnd)) continue;
    // Recorded before the question is sent, so the window that refuses also hears WM_ENDSESSION
    // with FALSE. Windows after it are neither asked nor told.
    told.push_back(hwnd);
    if (!SendMessage(hwnd, WM_QUERYENDSESSION, 0, static_cast<LPARAM>(flags))) {
      ends = false;
      break;
    }
  }
  for (HWND hwnd : told) {
    if (IsWindow(hwnd)) SendMessage(hwnd, WM_ENDSESSION, ends ? TRUE : FALSE, static_cast<LPARAM>(flags));
  }
  return ends;
}

void WatchSessionEnd() {
  static bool watching = false;
  if (watching) return;
  watching = true;
  QObject::connect(qApp, &QGuiApplication::commitDataRequest, qApp, [](QSessionManager& manager) {
    if (!EndSession(ENDSESSION_LOGOFF)) {
      manager.cancel();
      return;
    }
    // The answer reaches the session manager first.
    QTimer::singleShot(0, qApp, [] { EndProcess(); });
  });
  // Non-blocking at both ends: a full pipe cannot hang the signal handler, and the draining loop
  // below stops once the pipe is empty.
  if (::pipe2(gSignalPipe, O_CLOEXEC | O_NONBLOCK) != 0) {
    OutputDebugStringA("VsPlatformUi: no pipe for SIGTERM; the session's end is not heard\n");
    return;
  }
  auto* notifier = new QSocketNotifier(gSignalPipe[0], QSocketNotifier::Read, qApp);
  QObject::connect(notifier, &QSocketNotifier::activated, qApp, [] {
    char bytes[16];
    // Reads everything waiting, so several signals in a row lead to one question.
    while (::read(gSignalPipe[0], bytes, sizeof(bytes)) > 0) {
    }
    if (EndSession(ENDSESSION_CLOSEAPP)) EndProcess();
    OutputDebugStringA("VsPlatformUi: SIGTERM refused by a window; the program goes on\n");
  });
  struct sigaction action {};
  // Installed last, when the pipe and its notifier exist, so the handler has a valid descriptor to
  // write to.
  action.sa_handler = &OnTerminate;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  ::sigaction(SIGTERM, &action, nullptr);
}

}  // namespace vs::ui
