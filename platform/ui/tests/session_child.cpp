// A program that the session tests end: it notes what its windows hear in a log file.
//   session_child plain-yes|plain-no|framework <log>
#include <cstdio>
#include <cstring>
#include <string>

#include "ui/framework/framework.h"
#include "ui/ui_start.h"

namespace {

// Set from the command line before the first Note call.
std::string gLog;
bool gAgree = true;

// Opens and closes the file for each line, so a line is readable by the waiting test at once and
// survives the process being killed. If the file can't be opened the line is dropped.
void Note(const std::string& line) {
  FILE* f = std::fopen(gLog.c_str(), "a");
  if (!f) return;
  std::fprintf(f, "%s\n", line.c_str());
  std::fclose(f);
}

// The answer to the query decides the outcome; WM_ENDSESSION then reports it in wParam, giving
// "end 1" when the session ends and "end 0" when it was refused.
LRESULT Proc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_QUERYENDSESSION) {
    Note("query");
    return gAgree ? TRUE : FALSE;
  }
  if (message == WM_ENDSESSION) Note("end " + std::to_string(wParam));
  return DefWindowProc(hwnd, message, wParam, lParam);
}

class CSessionApp : public CWinApp {
 public:
  CSessionApp() : CWinApp("Session") {}
  BOOL InitInstance() override {
    auto* frame = new CFrameWnd;
    if (!frame->Create(nullptr, "Session", WS_OVERLAPPEDWINDOW | WS_VISIBLE, CRect(10, 10, 300, 200))) return FALSE;
    m_pMainWnd = frame;
    // Written only once the window exists, since the test sends its signal on seeing it.
    Note("ready");
    return TRUE;
  }
  int ExitInstance() override {
    Note("exit-instance");
    return CWinApp::ExitInstance();
  }
};

}  // namespace

// The failure codes 2 to 5 differ from 0, including the one after the plain message loop, so an
// exit code of 0 in a plain mode means that the session's end finished the program.
int main(int argc, char** argv) {
  if (argc < 3) return 2;
  gLog = argv[2];
  const std::string mode = argv[1];
  if (!vs::ui::StartUi()) return 3;
  if (mode == "framework") {
    CSessionApp app;
    return AfxWinMain(&app);
  }
  gAgree = mode == "plain-yes";
  WNDCLASS wc{};
  wc.lpfnWndProc = &Proc;
  wc.lpszClassName = "VsSessionChild";
  RegisterClass(&wc);
  if (!CreateWindowEx(0, "VsSessionChild", "child", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 10, 10, 200, 100, nullptr,
                      nullptr, nullptr, nullptr)) {
    return 4;
  }
  Note("ready");
  MSG msg;
  while (GetMessage(&msg, nullptr, 0, 0) > 0) DispatchMessage(&msg);
  return 5;
}
