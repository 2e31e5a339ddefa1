// The controller window's face: layout, button frames, hit testing, the time display, the
// remaining-time counter and the mouse.
#include <cstdio>

#include "common/format/audio_format.h"
#include "common/format/temp_files.h"
#include "common/stream/stream_exception.h"
#include "editor/document/edit_host.h"
#include "editor/kit/offscreen_dc.h"
#include "editor/kit/skin_images.h"
#include "editor/tools/transport/control_view.h"

namespace tw = transport_word;

namespace {

// One button's place in both window sizes. The small image id is the button id itself, so only the
// large one is stored. `frames` counts the equally wide frames lying side by side in the button's
// image.
struct Placement {
  int smallX, smallY, largeId, largeX, largeY, frames;
};
// Index: button id - 27.
constexpr Placement kButtons[13] = {{199, 31, 43, 298, 48, 8}, {172, 31, 44, 263, 48, 4}, {2, 31, 45, 2, 48, 4},
                                    {30, 31, 46, 44, 48, 8},   {82, 31, 47, 128, 48, 4},  {56, 31, 48, 86, 48, 4},
                                    {109, 31, 49, 170, 48, 8}, {136, 31, 50, 212, 48, 8}, {219, 5, 51, 323, 11, 8},
                                    {149, 5, 52, 232, 11, 8},  {2, 65, 53, 2, 93, 2},     {235, 31, 54, 343, 48, 4},
                                    {263, 31, 55, 378, 48, 4}};
constexpr POINT kTimeSmall{13, 8}, kTimeLarge{11, 11}, kCounterSmall{213, 68}, kCounterLarge{307, 97};
// Tool ids 0..12: the button and its string.
constexpr struct {
  // The position in this table becomes the tool id in HitTest, so reordering the rows renumbers
  // the tools.
  int button;
  UINT text;
} kTools[13] = {{27, 22001}, {28, 22002}, {29, 22003}, {30, 22004}, {31, 22005}, {32, 22006}, {33, 22007},
                {34, 22008}, {35, 22009}, {36, 22010}, {37, 22011}, {39, 22034}, {38, 22035}};
// HitTest keeps the last button that matches, so if two rectangles overlap, the later entry here
// wins.
constexpr int kHitOrder[13] = {27, 28, 29, 30, 31, 32, 33, 34, 35, 36, 37, 39, 38};
constexpr UINT kStringCounter = 20217;

int ImageOf(int button, bool small) { return small ? button : kButtons[button - kButtonLoop].largeId; }

}  // namespace

void CQnControlView::SetSmall(bool small) {
  small_ = small;
  CreateSoundCtrl(1);
}

// Places everything for the current size. A button image is a horizontal strip of frames, so the
// button is as wide as the image divided by the frame count: a strip 200 wide with 8 frames gives
// a button 25 wide. `small_` must already hold the wanted size.
void CQnControlView::LayoutParts() {
  if (small_) {
    timeFont_.SetMetrics(40, 11, 16, 13);
    counterFont_.SetMetrics(41, 8, 11, 13);
  } else {
    timeFont_.SetMetrics(56, 19, 28, 13);
    counterFont_.SetMetrics(57, 11, 15, 13);
  }
  for (int i = 0; i < 13; ++i) {
    const Placement& p = kButtons[i];
    const SIZE size = GetSkinImageSize(ImageOf(kButtonLoop + i, small_));
    const int x = small_ ? p.smallX : p.largeX, y = small_ ? p.smallY : p.largeY;
    buttons_[i] = RECT{x, y, x + size.cx / p.frames, y + size.cy};
  }
}

// The frame number is a sum: 1 for disabled, 2 for held down with the pointer over it, 4 for
// switched on. A Play button held while playing shows 4 + 2 = 6. Buttons with four frames never
// set `on`, so they stay within 0 to 3.
int CQnControlView::GetButtonFrame(int id) const {
  // This button has only two frames, off and on, so it must leave before the sum and before the
  // busy test.
  if (id == kButtonRecordWhilePlaying) return IsRecordWhilePlaying() ? 1 : 0;
  // While the view is busy the remaining buttons look disabled and off, even one whose state is
  // on.
  if (view_ && view_->IsBusy()) return 1;
  bool on = false, enabled = false;
  switch (id) {
    case kButtonLoop: on = IsLoop(), enabled = CanLoop(); break;
    case kButtonGoToStart: enabled = CanGoToStart(); break;
    case kButtonRewind:
    case kButtonFastForward: enabled = CanSeek(); break;
    case kButtonPlay: on = IsPlaying(), enabled = CanPlay(); break;
    case kButtonStop: enabled = CanStop(); break;
    // Pause is also lit while recording is set but the take has not started yet.
    case kButtonPause: on = IsPaused() || (IsRecording() && !takeStarted_), enabled = CanPause(); break;
    case kButtonRecord: on = IsRecording(), enabled = CanRecord(); break;
    case kButtonReadAutomation: on = GetAutomationRead(), enabled = CanSetAutomation(); break;
    case kButtonWriteAutomation: on = GetAutomationWrite(), enabled = CanSetAutomation(); break;
    case kButtonPreviousMarker:
    case kButtonNextMarker: enabled = CanEdit(); break;
    default: return 0;
  }
  return (on ? 4 : 0) + (enabled ? 0 : 1) + (pressed_ == id && hover_ == id ? 2 : 0);
}

// Returns the button under the point, or 0. A disabled button does not count, so pressing it has
// no effect. The marker buttons and record-while-playing fall to the default and count regardless
// of state; ApplyGoToMarker and OnLButtonDown make those checks themselves.
int CQnControlView::HitTest(int x, int y) {
  if (tools_.empty()) {
    if (m_hWnd && !tips_) {
      tips_ = CreateTipsWindow(m_hWnd, 0, 0);
      if (tips_) tips_->Enable(TRUE);
    }
    for (int i = 0; i < 13; ++i) {
      tools_.push_back(Tool{static_cast<UINT>(i), ButtonRect(kTools[i].button), shell_->LoadText(kTools[i].text)});
      if (tips_) tips_->AddTool(tools_.back().text.c_str(), tools_.back().rect, i);
    }
  }
  const POINT point{x, y};
  int hit = 0;
  for (int id : kHitOrder) {
    if (!PtInRect(&buttons_[id - kButtonLoop], point)) continue;
    bool counts = true;
    switch (id) {
      case kButtonLoop: counts = CanLoop(); break;
      case kButtonGoToStart: counts = CanGoToStart(); break;
      case kButtonRewind:
      case kButtonFastForward: counts = CanSeek(); break;
      case kButtonPlay: counts = CanPlay(); break;
      case kButtonStop: counts = CanStop(); break;
      case kButtonPause: counts = CanPause(); break;
      case kButtonRecord: counts = CanRecord(); break;
      case kButtonReadAutomation:
      case kButtonWriteAutomation: counts = CanSetAutomation(); break;
      default: break;
    }
    if (counts) hit = id;
  }
  return hit;
}

// SamplesToTime answers in tenths of a millisecond, hence the factor 0.0001. With no view, 66150
// samples at the assumed 44100 give 15000, that is 1.5 seconds, shown as 00:00:01.50. Hundredths
// are cut off, not rounded.
std::string CQnControlView::TimeText() const {
  const double t = view_ ? view_->SamplesToTime(position_) : static_cast<double>(position_) * 10000.0 / 44100.0;
  const double seconds = t * 0.0001;
  const int64_t whole = static_cast<int64_t>(seconds);
  char text[64], full[80];
  std::snprintf(text, sizeof text, "%02d:%02d:%02d", static_cast<int>(whole / 3600), static_cast<int>((whole / 60) % 60),
                static_cast<int>(whole % 60));
  std::snprintf(full, sizeof full, "%s.%02d", text, static_cast<int>((seconds - static_cast<double>(whole)) * 100));
  return full;
}

// The recording interface goes before playback, so during a take the display follows the frames
// recorded. With a reset, or with neither interface, the position becomes 0.
void CQnControlView::UpdatePosition(bool reset) {
  int64_t position = 0;
  if (!reset) {
    if (recording_) recording_->GetRecordedFrames(&position);
    else if (playback_) playback_->GetPosition(&position);
  }
  position_ = position;
  RedrawTime();
}

// Measures the volume of the temporary folder. A recorded size that can't be read counts as 0.
// `budgetLimit_` lives on between calls, because RecordableBytes fixes the budget of a take in it.
int64_t CQnControlView::GetRecordableBytes() {
  PathPair pair;
  const std::string folder = GetProgramTempFolder(pair);
  const DiskSpaceInfo disk = DiskSpaceInfo::Query(folder, volumeQuery_);
  int64_t recorded = 0;
  if (IsRecording() && recording_ && recording_->GetRecordedSize(&recorded) < 0) recorded = 0;
  return RecordableBytes(disk, IsRecording(), recorded, &budgetLimit_);
}

// Turns the recordable bytes into time. The format is the recording format, else the document's
// rate and bits in stereo, else 44100/16/2. BytesToTime counts in 100 ns units: 635040000 bytes at
// 176400 bytes per second are 3600 seconds, shown as 1:00:00.
std::string CQnControlView::CounterText() {
  AudioFormatTriple format = RecordFormat();
  if (format.rate == 0 && view_) {
    EditDocument* doc = view_->Document();
    format = AudioFormatTriple{doc->GetSampleRate(), doc->GetBitsPerSample(), 2};
  }
  if (format.rate == 0) format = AudioFormatTriple{44100, 16, 2};
  const AudioFormat audio(format.rate, format.bits, format.channels);
  const int64_t bytes = GetRecordableBytes();
  int64_t seconds = audio.BytesToTime(bytes) / 10000000;
  if (seconds <= 0) {
    // The counter is composed again on each redraw, so the flag keeps the message from being
    // posted more than once. Posting lets the current drawing finish before OnEngineNotify handles
    // the full disk.
    if (GetRecordingState() == 2 && !diskFullReported_) {
      diskFullReported_ = true;
      if (m_hWnd) PostMessage(kMessageEngineNotify, static_cast<WPARAM>(static_cast<uint32_t>(kCodeDiskFull)), 0);
    }
    seconds = 0;
  }
  std::string pattern = shell_->LoadText(kStringCounter);
  if (pattern.empty()) pattern = "%d:%02d:%02d";
  char text[64], shown[16];
  std::snprintf(text, sizeof text, pattern.c_str(), static_cast<int>(seconds / 3600),
                static_cast<int>((seconds % 3600) / 60), static_cast<int>(seconds % 60));
  // Exactly nine characters come out: a shorter text is padded on the left, a longer one loses its
  // right end.
  std::snprintf(shown, sizeof shown, "%9.9s", text);
  return shown;
}

// A null `dc` draws straight onto the window, outside a paint cycle; without a window nothing is
// drawn.
void CQnControlView::DrawTime(HDC dc) {
  const POINT at = small_ ? kTimeSmall : kTimeLarge;
  const std::string text = TimeText();
  if (dc) {
    timeFont_.DrawText(dc, at.x, at.y, text.c_str());
  } else if (m_hWnd) {
    HDC own = ::GetDC(m_hWnd);
    timeFont_.DrawText(own, at.x, at.y, text.c_str());
    ::ReleaseDC(m_hWnd, own);
  }
}

// The text is composed before `dc` is looked at, so even a call that draws nothing runs the
// disk-full check in CounterText.
void CQnControlView::DrawCounter(HDC dc) {
  const POINT at = small_ ? kCounterSmall : kCounterLarge;
  const std::string text = CounterText();
  if (dc) {
    counterFont_.DrawText(dc, at.x, at.y, text.c_str());
  } else if (m_hWnd) {
    HDC own = ::GetDC(m_hWnd);
    counterFont_.DrawText(own, at.x, at.y, text.c_str());
    ::ReleaseDC(m_hWnd, own);
  }
}

void CQnControlView::DrawButtons(HDC dc) {
  // Unlike the two text displays, a null `dc` here repaints the whole window at once; the
  // resulting WM_PAINT comes back through Paint with a real one.
  if (!dc) {
    if (m_hWnd) {
      Invalidate(FALSE);
      UpdateWindow();
    }
    return;
  }
  for (int i = 0; i < 13; ++i) {
    const int id = kButtonLoop + i;
    const RECT& r = buttons_[i];
    const int width = r.right - r.left;
    DrawSkinImagePart(dc, ImageOf(id, small_), r.left, r.top, r.right, r.bottom, GetButtonFrame(id) * width, 0);
  }
}

// Composes the window in memory and copies it over in one go, which avoids flicker. The background
// has to come first, since it would cover the displays and buttons.
void CQnControlView::Paint(HDC dc) {
  RECT client{};
  if (m_hWnd) GetClientRect(&client);
  // Without a window, or with an empty client area, the background image gives the size.
  if (client.right <= 0 || client.bottom <= 0) {
    const SIZE size = GetSkinImageSize(small_ ? 26 : 42);
    client = RECT{0, 0, size.cx, size.cy};
  }
  OffscreenDC offscreen;
  HDC memory = offscreen.Create(dc, client);
  if (!memory) return;
  DrawSkinImage(memory, small_ ? 26 : 42, 0, 0);
  DrawTime(memory);
  DrawButtons(memory);
  DrawCounter(memory);
  BitBlt(dc, 0, 0, client.right, client.bottom, memory, 0, 0, SRCCOPY);
}

// WindowProc answers WM_PAINT itself through Paint, so ordinary repainting does not come this way.
void CQnControlView::OnDraw(CDC* dc) {
  if (dc) DrawSkinImage(dc->m_hDC, small_ ? 26 : 42, 0, 0);
}

void CQnControlView::RedrawButtons() { DrawButtons(nullptr); }
void CQnControlView::RedrawTime() {
  if (m_hWnd) DrawTime(nullptr);
}
void CQnControlView::RedrawCounter() {
  if (m_hWnd) DrawCounter(nullptr);
}

// ---------------------------------------------------------------- mouse

void CQnControlView::OnMouseMove(POINT point) {
  // The hover is followed only while a button is held: dragging off it drops the pressed look, and
  // coming back restores it.
  if (!pressed_) return;
  const int hit = HitTest(point.x, point.y);
  if (hit != hover_) {
    hover_ = hit;
    RedrawButtons();
  }
}

// Only marks the button as pressed; its command runs on release. Rewind and fast forward also
// start repeating here, so that holding them keeps seeking.
void CQnControlView::OnLButtonDown(POINT point) {
  const int hit = HitTest(point.x, point.y);
  pressed_ = hover_ = hit;
  if (!hit) return;
  if (hit == kButtonRecordWhilePlaying && !CanRecordWhilePlaying()) {
    pressed_ = hover_ = 0;
    return;
  }
  if (hit == kButtonRewind || hit == kButtonFastForward) {
    KillRepeatTimer();
    shuttleDirection_ = hit == kButtonRewind ? -1 : 1;
    StartRepeatTimer();
    if (!repeatTimer_) return;
    MidiLights(hit == kButtonRewind, hit == kButtonFastForward, false, true);
  }
  // With the capture held, the release arrives here even when the pointer has left the window.
  if (m_hWnd) SetCapture();
  RedrawButtons();
}

void CQnControlView::ButtonAction(int id) {
  switch (id) {
    case kButtonLoop: ToggleLoop(); break;
    case kButtonGoToStart: GoToStart(); break;
    case kButtonRewind:
      // The release makes one step of its own, so a click shorter than the first timer tick still
      // seeks.
      SeekBackward();
      Midi(kMidiRewind, false);
      break;
    case kButtonFastForward:
      SeekForward();
      Midi(kMidiFastForward, false);
      break;
    case kButtonPreviousMarker: GoToPreviousMarker(); break;
    case kButtonNextMarker: GoToNextMarker(); break;
    case kButtonPlay: Play(); break;
    case kButtonStop: Stop(); break;
    case kButtonPause: TogglePause(); break;
    case kButtonRecord: StartRecording(); break;
    case kButtonReadAutomation: ToggleReadAutomation(); break;
    case kButtonWriteAutomation: ToggleWriteAutomation(); break;
    case kButtonRecordWhilePlaying: ToggleRecordWhilePlaying(); break;
    default: break;
  }
}

// Runs the command only when the mouse is released over the button that was pressed and HitTest
// still accepts it. The lines after that run in either case, so dragging off rewind also ends the
// repeat.
void CQnControlView::OnLButtonUp(POINT point) {
  if (!pressed_) return;
  if (m_hWnd) ReleaseCapture();
  const int id = pressed_;
  if (view_ && HitTest(point.x, point.y) == id) {
    view_->ShowCursorLine(false);
    try {
      ButtonAction(id);
    } catch (const CVsSSException& e) {
      // Play and StartRecording throw. Catching here keeps the exception inside the mouse handler
      // and lets the timer and the pressed state be cleared below.
      if (e.Code() < 0) shell_->ReportError(e.Code());
    }
    // Tested again because the command may have unbound the view.
    if (view_) {
      view_->TakeFocus();
      view_->ShowCursorLine(true);
    }
  }
  KillRepeatTimer();
  if (id == kButtonRewind || id == kButtonFastForward) shuttleDirection_ = 0;
  pressed_ = hover_ = 0;
  RedrawButtons();
}

// A double click on the time display sets the shown position to zero. The engine is not told, and
// the click is ignored during playback or a started take.
void CQnControlView::OnLButtonDblClk(POINT point) {
  if (IsPlaying() || takeStarted_) return;
  const RECT area = small_ ? RECT{3, 7, 136, 26} : RECT{3, 5, 296, 48};
  if (!PtInRect(&area, point)) return;
  position_ = 0;
  RedrawTime();
}

LRESULT CQnControlView::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
  // While the mouse is captured the coordinates can be negative: -5 arrives as 65531, and the cast
  // to short brings back -5.
  const POINT point{static_cast<short>(LOWORD(lParam)), static_cast<short>(HIWORD(lParam))};
  // The tip sees the mouse first; the first contact makes it.
  if (message == WM_MOUSEMOVE && tools_.empty()) HitTest(point.x, point.y);
  if (tips_) tips_->FilterMessage(m_hWnd, message);
  switch (message) {
    case WM_PAINT: {
      PAINTSTRUCT ps;
      HDC dc = ::BeginPaint(m_hWnd, &ps);
      if (!IsRectEmpty(&ps.rcPaint)) Paint(dc);
      ::EndPaint(m_hWnd, &ps);
      return 0;
    }
    // Claims the background is erased, since Paint covers the client area itself; a real erase
    // would flicker.
    case WM_ERASEBKGND: return 1;
    case WM_MOUSEMOVE: OnMouseMove(point); return 0;
    case WM_LBUTTONDOWN: OnLButtonDown(point); return 0;
    case WM_LBUTTONUP: OnLButtonUp(point); return 0;
    case WM_LBUTTONDBLCLK: OnLButtonDblClk(point); return 0;
    case WM_TIMER: OnRepeatTimer(); return 0;
    // The code travels as 32 bits in wParam; going through uint32_t restores its sign on 64-bit
    // builds too.
    case kMessageEngineNotify: OnEngineNotify(static_cast<HRESULT>(static_cast<uint32_t>(wParam))); return 0;
    case MM_MIXM_LINE_CHANGE:
    case MM_MIXM_CONTROL_CHANGE: OnMixerChange(); return 0;
    default: break;
  }
  return CView::WindowProc(message, wParam, lParam);
}
