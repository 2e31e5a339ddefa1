/*
 * Shows one start-up picture in a window that owns itself. ShowSplash makes the object if the
 * splash is enabled and none exists, OnCreate centres it and starts the timer, and the timer or
 * KeepSplashOnTop destroys it. PostNcDestroy then deletes the object, and its destructor clears
 * the shared pointer behind Current.
 */
#include "editor/shell/splash_wnd.h"

#include "editor/kit/offscreen_dc.h"
#include "ui/framework/app.h"
#include "ui/monitors.h"

namespace {

bool& Enabled() {
  static bool enabled = false;
  return enabled;
}

SplashWnd*& Current() {
  static SplashWnd* current = nullptr;
  return current;
}

}  // namespace

BEGIN_MESSAGE_MAP(SplashWnd, CWnd)
ON_WM_CREATE()
ON_WM_PAINT()
ON_WM_TIMER()
END_MESSAGE_MAP()

SplashWnd::SplashWnd(std::unique_ptr<SkinImage> image) : image_(std::move(image)) {}

// The comparison keeps an object that isn't the current splash from clearing the pointer to
// another one.
SplashWnd::~SplashWnd() {
  if (Current() == this) Current() = nullptr;
}

BOOL SplashWnd::CreateFor(CWnd* parent) {
  const SIZE size = image_->GetSize();
  const char* windowClass = RegisterClassOnce(0, LoadCursor(nullptr, IDC_ARROW), nullptr, nullptr);
  return CreateEx(WS_EX_TOOLWINDOW, windowClass, "", WS_POPUP | WS_VISIBLE, 0, 0, size.cx, size.cy,
                  parent ? parent->m_hWnd : nullptr, nullptr);
}

int SplashWnd::OnCreate(LPCREATESTRUCT) {
  if (Default() == -1) return -1;
  // Centred on the screen's work area.
  RECT window{}, area{};
  GetWindowRect(&window);
  SystemParametersInfo(SPI_GETWORKAREA, 0, &area, 0);
  const int w = window.right - window.left, h = window.bottom - window.top;
  // With a work area from 0 to 1920 and a window 400 wide, the left edge is (1920 - 400) / 2 =
  // 760.
  SetWindowPos(nullptr, area.left + (area.right - area.left - w) / 2, area.top + (area.bottom - area.top - h) / 2, 0, 0,
               SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
  SetTimer(kTimer, kShowMs);
  return 0;
}

void SplashWnd::OnPaint() {
  PAINTSTRUCT paint;
  HDC dc = BeginPaint(m_hWnd, &paint);
  RECT client{};
  GetClientRect(&client);
  OffscreenDC offscreen;
  // The picture is composed in memory and copied in one step to avoid flicker. Without a memory DC
  // nothing is drawn, yet EndPaint must still run.
  if (HDC memory = offscreen.Create(dc, client)) {
    image_->Draw(memory, 0, 0);
    BitBlt(dc, 0, 0, client.right, client.bottom, memory, 0, 0, SRCCOPY);
  }
  EndPaint(m_hWnd, &paint);
}

void SplashWnd::OnTimer(UINT_PTR id) {
  if (id != kTimer) return;
  // This deletes the object through PostNcDestroy, so no member may be used after it.
  DestroyWindow();
  if (CWinApp* app = AfxGetApp(); app && app->m_pMainWnd && app->m_pMainWnd->m_hWnd) app->m_pMainWnd->UpdateWindow();
}

// Requires every splash to be made with new.
void SplashWnd::PostNcDestroy() { delete this; }

void EnableSplash(bool enable) { Enabled() = enable; }

void ShowSplash(CWnd* parent, const std::string& imagesFolder) {
  if (!Enabled() || Current()) return;
  auto image = std::make_unique<SkinImage>(imagesFolder + "SPLASH");
  if (!image->IsLoaded()) return;
  auto* splash = new SplashWnd(std::move(image));
  Current() = splash;
  if (!splash->CreateFor(parent)) {
    Current() = nullptr;
    delete splash;
    return;
  }
  // Paints at once, without waiting for the message loop, which start-up may not reach for some
  // time.
  splash->UpdateWindow();
}

void KeepSplashOnTop(BOOL close) {
  SplashWnd* splash = Current();
  if (!splash || !splash->m_hWnd) return;
  if (close) {
    splash->DestroyWindow();
    return;
  }
  ::SetWindowPos(splash->m_hWnd, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
  splash->RedrawWindow(nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);
  // Reusing the timer's id replaces the running one, so the time left becomes 2 seconds from now.
  splash->SetTimer(SplashWnd::kTimer, SplashWnd::kKeepMs);
}

SplashWnd* CurrentSplash() { return Current(); }
