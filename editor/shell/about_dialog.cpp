/*
 * Shows the About box with its version texts and a scrolling credits pane. The box fills in its
 * texts, grows to take in a placeholder control, and creates the pane in that place. The pane
 * hosts the credits as a child dialog, and scrolling slides that dialog upwards behind the pane's
 * client area. The scroll range comes from the two heights, so a dialog that fits, or is absent,
 * does not scroll. The version functions read the writing engine's own version and that of its
 * library file.
 */
#include "editor/shell/about_dialog.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "editor/shell/about_ids.h"
#include "editor/shell/directx_probe.h"
#include "editor/kit/program_dll.h"
#include "editor/kit/scrollkit/scroll_kit.h"
#include "kernel/modules.h"
#include "kernel/paths.h"
#include "ui/dialogs.h"

namespace credits {

// A 500-pixel dialog in a 200-pixel client can scroll by 300; one that fits gives 0, never a
// negative range.
int RangeMax(int dialogHeight, int clientHeight) { return std::max(0, dialogHeight - clientHeight); }

int NewPosition(UINT code, int trackPos, int current, int clientHeight, int dialogHeight) {
  const int max = RangeMax(dialogHeight, clientHeight);
  if (max == 0) return current;
  int position = current;
  switch (code) {
    case SB_LINEUP: position -= 5; break;
    case SB_LINEDOWN: position += 5; break;
    case SB_PAGEUP: position -= clientHeight; break;
    case SB_PAGEDOWN: position += clientHeight; break;
    case SB_THUMBTRACK: position = trackPos; break;
    case SB_TOP: position = 0; break;
    case SB_BOTTOM: position = max; break;
    // Other codes, such as the end of a scroll, leave the position alone.
    default: return current;
  }
  // With a range of 300, a page of 200 down from 290 gives 490, held at 300.
  return std::clamp(position, 0, max);
}

}  // namespace credits

namespace {

constexpr const char* kProduct = "VelnorSound5";
constexpr const char* kVersion = "5.00";
constexpr const char* kEdition = "";
constexpr int kRevision = 4;
constexpr HRESULT kEngineNotInstalled = static_cast<HRESULT>(0x83F20012);

const WritingEngineQuery& Query() { return GetWritingEngineQuery(); }

}  // namespace

// ---- Credits pane ----

BEGIN_MESSAGE_MAP(CreditsPane, CWnd)
ON_WM_CREATE()
ON_WM_SIZE()
ON_WM_PAINT()
ON_WM_VSCROLL()
END_MESSAGE_MAP()

CreditsPane::CreditsPane() : templateId_(IDD_CREDITS) {}
CreditsPane::~CreditsPane() = default;

BOOL CreditsPane::Create(const RECT& rect, CWnd* parent, UINT id) {
  const char* windowClass = RegisterClassOnce(0, nullptr, nullptr, nullptr);
  return CreateEx(WS_EX_CLIENTEDGE, windowClass, "", WS_CHILD | WS_VISIBLE | WS_CLIPCHILDREN | WS_VSCROLL | WS_TABSTOP,
                  rect, parent, id);
}

int CreditsPane::OnCreate(LPCREATESTRUCT) {
  if (Default() == -1) return -1;
  // The layer draws no bars of its own: the kit runs this window's.
  scrollkit::Initialize(m_hWnd);
  credits_ = std::make_unique<CDialog>();
  if (!credits_->Create(templateId_, this)) {
    // Failing to make the dialog does not fail the pane: it stays open and empty, with a height of
    // 0 reported for the credits.
    credits_.reset();
    return 0;
  }
  // Puts the dialog at the pane's origin, which is scroll position 0.
  credits_->SetWindowPos(nullptr, 0, 0, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
  return 0;
}

int CreditsPane::DialogHeight() const {
  if (!credits_ || !credits_->m_hWnd) return 0;
  RECT r{};
  credits_->GetWindowRect(&r);
  return r.bottom - r.top;
}

void CreditsPane::OnSize(UINT, int, int cy) {
  Default();
  // Sets only the range, from 0 to the hidden height, again at each resize.
  SCROLLINFO info{sizeof(info), SIF_RANGE, 0, credits::RangeMax(DialogHeight(), cy), 0, 0, 0};
  scrollkit::SetScrollInfo(m_hWnd, SB_VERT, &info, TRUE);
}

void CreditsPane::OnPaint() {
  PAINTSTRUCT paint;
  HDC dc = BeginPaint(m_hWnd, &paint);
  RECT client{};
  GetClientRect(&client);
  // Paints only the background; the pane clips its children, so the fill does not cover the
  // credits dialog.
  FillRect(dc, &client, GetSysColorBrush(COLOR_BTNFACE));
  EndPaint(m_hWnd, &paint);
}

void CreditsPane::OnVScroll(UINT code, UINT pos, HWND) {
  int min = 0, max = 0;
  scrollkit::GetScrollRange(m_hWnd, SB_VERT, &min, &max);
  if (max == 0) return;
  RECT client{};
  GetClientRect(&client);
  SCROLLINFO info{sizeof(info), SIF_POS, 0, 0, 0, 0, 0};
  scrollkit::GetScrollInfo(m_hWnd, SB_VERT, &info);
  const int position = credits::NewPosition(code, static_cast<int>(pos), info.nPos, client.bottom, DialogHeight());
  // Also covers a missing dialog: its height of 0 makes the new position equal the current one, so
  // credits_ is not used below.
  if (position == info.nPos) return;
  // Scrolling down moves the dialog up: position 60 puts its top at -60.
  credits_->SetWindowPos(nullptr, 0, -position, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
  // The mask still holds only SIF_POS, so the range stays as OnSize set it.
  info.nPos = position;
  scrollkit::SetScrollInfo(m_hWnd, SB_VERT, &info, TRUE);
  Default();
}

// ---- About box ----

AboutDialog::AboutDialog(CWnd* parent) : CDialog(IDD_ABOUTBOX, parent) {}

BOOL AboutDialog::OnInitDialog() {
  CDialog::OnInitDialog();
  SetDlgItemText(m_hWnd, IDC_ABOUT_PRODUCT, kProduct);
  char version[64];
  std::snprintf(version, sizeof(version), "Version: %s%s R%d", kVersion, kEdition, kRevision);
  SetDlgItemText(m_hWnd, IDC_ABOUT_VERSION, version);
  std::string engine;
  GetWritingEngineVersionText(engine);
  SetDlgItemText(m_hWnd, IDC_ABOUT_WRITING_ENGINE, engine.c_str());

  HWND place = ::GetDlgItem(m_hWnd, IDC_ABOUT_CREDITS_PLACE);
  RECT placed{}, window{};
  ::GetWindowRect(place, &placed);
  GetWindowRect(&window);
  // Both rectangles are in screen coordinates, so the new height ends 10 pixels below the
  // placeholder: a window top of 100 and a placeholder bottom of 400 give 310.
  SetWindowPos(nullptr, 0, 0, window.right - window.left, placed.bottom + 10 - window.top,
               SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
  ::GetWindowRect(place, &placed);
  // The pane is a child window, so it needs client coordinates.
  ScreenToClient(&placed);
  if (HWND line = ::GetDlgItem(m_hWnd, IDC_ABOUT_CREDITS_LINE)) ::ShowWindow(line, SW_HIDE);
  pane_.Create(placed, this, IDC_ABOUT_CREDITS_PANE);
  ::ShowWindow(place, SW_HIDE);
  return TRUE;
}

// ---- Versions ----

bool GetFileVersionText(const char* path, std::string& text) {
  uint64_t version = 0;
  if (!path || FAILED(ReadFileVersion(path, &version))) return false;
  char buffer[64];
  // Each 16 bits are one part, highest first: 0x0005000000040001 reads as 5.0.4.1.
  std::snprintf(buffer, sizeof(buffer), "%d.%d.%d.%d", static_cast<int>(version >> 48 & 0xFFFF),
                static_cast<int>(version >> 32 & 0xFFFF), static_cast<int>(version >> 16 & 0xFFFF),
                static_cast<int>(version & 0xFFFF));
  text = buffer;
  return true;
}

// The library's file as the loader names it in `folder` (".dll" becomes this system's suffix).
static std::string DiscWriterPath(const std::string& folder) {
  return vs::kernel::LibraryPath(vs::kernel::JoinPath(folder, "VsDiscWriter.dll"));
}

// Appends to the caller's text, and adds nothing when there is no query or it fails for another
// reason than a missing engine.
void GetWritingEngineVersionText(std::string& text) {
  if (!Query()) return;
  char version[16] = {};
  const HRESULT hr = Query()(version);
  // This code is itself a failure, so it must be tested before FAILED, which would return without
  // the message.
  if (hr == kEngineNotInstalled) {
    text += "Writing Engine Version (Not Installed.)";
    return;
  }
  if (FAILED(hr)) return;
  text += "Writing Engine Version ";
  // The length is bounded by the buffer, so a version filling all 16 characters needs no
  // terminator.
  text.append(version, strnlen(version, sizeof(version)));
  std::string file;
  // The file's version is an extra: if it cannot be read, the engine's version stands alone.
  if (GetFileVersionText(DiscWriterPath(ProgramDllFolder()).c_str(), file)) {
    text += " (" + file + ")";
  }
}

bool IsDiscWriterInstalled(const std::string& programFolder) {
  // Only the success of the read counts; the version text is dropped. A file whose version cannot
  // be read therefore counts as not installed.
  std::string version;
  return GetFileVersionText(DiscWriterPath(programFolder).c_str(), version);
}
