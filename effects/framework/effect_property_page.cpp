/*
 * Keeps a plug-in's dialog and its filter's parameters in step. OnReceiveMessage passes each
 * message through the skin stage and, unless that answered it, the page stage, which routes edits,
 * spins and slider moves to the matching ParamGroup. There the input becomes a value, is handed to
 * the filter through `set` and is shown in the group's other controls. Connection and dialog
 * creation may come in either order: notification starts and the controls are filled once both are
 * there. Pages share the skin state and a map of subclassed edit boxes, so each page must take its
 * own entries out.
 */
#include "effects/framework/effect_property_page.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unordered_map>

#include "com/task_memory.h"
#include "effects/framework/effect_page_help.h"
#include "effects/framework/page_skin.h"
#include "effects/framework/skin_background.h"
#include "effects/framework/skin_button.h"
#include "kernel/text.h"
#include "ui/geometry.h"

namespace {

using vs::fx::PageSkin;

constexpr size_t kHelpTextBytes = 1040;

// The edit boxes whose Enter commits, each with its previous procedure and its own page: two
// pages of one plug-in can be open at once (an effect chain shows them side by side).
struct EnterEdit {
  WNDPROC old;
  EffectPropertyPage* page;
};

// Never destroyed, so an edit box that gets a message during exit still finds a valid map.
std::unordered_map<HWND, EnterEdit>& EnterEdits() {
  static auto* edits = new std::unordered_map<HWND, EnterEdit>();
  return *edits;
}

LRESULT EnterCommitProc(HWND edit, UINT message, WPARAM wParam, LPARAM lParam) {
  auto it = EnterEdits().find(edit);
  if (it == EnterEdits().end()) return DefWindowProc(edit, message, wParam, lParam);
  // A copy, because the erase below ends the entry's life while `old` is still needed for the
  // final call.
  const EnterEdit entry = it->second;
  if (message == WM_KEYDOWN && wParam == VK_RETURN) {
    entry.page->CommitEdit(GetDlgCtrlID(edit));
    return 0;
  }
  // The key is consumed whole: its character must not break the line.
  if (message == WM_CHAR && (wParam == '\r' || wParam == '\n')) return 0;
  // The last message a window gets: the entry goes now, so a later window with the same handle
  // value cannot meet it.
  if (message == WM_NCDESTROY) {
    SetWindowLongPtr(edit, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(entry.old));
    EnterEdits().erase(edit);
  }
  return CallWindowProc(entry.old, edit, message, wParam, lParam);
}

// `integer` must match the format: "%d" needs an int argument, a real format such as "%.1f" a
// double. The cast drops the fraction, so 3.7 shows as 3.
std::string Format(const char* format, double value, bool integer) {
  char text[64];
  if (integer) {
    std::snprintf(text, sizeof text, format, static_cast<int>(value));
  } else {
    std::snprintf(text, sizeof text, format, value);
  }
  return text;
}

// Reads the leading number and ignores what follows: "12 ms" gives 12. For an integer field
// "2.5e2" gives 2, or 250 with `realText`.
double Parse(const std::string& text, bool integer, bool realText = false) {
  // Text that is no number reads as 0; "nan" is no number either, and would pass every clamp.
  if (integer && !realText) return static_cast<double>(std::strtol(text.c_str(), nullptr, 10));
  const double value = std::strtod(text.c_str(), nullptr);
  if (std::isnan(value)) return 0;
  return integer ? std::trunc(value) : value;
}

}  // namespace

EffectPropertyPage::EffectPropertyPage(const char* name, IUnknown* outer, const char* helpTopic, int dialogId,
                                       int titleId)
    : CBasePropertyPage(name, outer, dialogId, titleId), helpTopic_(helpTopic ? helpTopic : "") {}

// The map holds raw pointers to this page, so they must go before it does.
EffectPropertyPage::~EffectPropertyPage() { RemoveEnterCommits(); }

STDMETHODIMP EffectPropertyPage::GetPageInfo(PROPPAGEINFO* info) {
  if (!info) return E_POINTER;
  const HRESULT hr = CBasePropertyPage::GetPageInfo(info);
  if (FAILED(hr)) return hr;
  auto* help = static_cast<LPOLESTR>(CoTaskMemAlloc(kHelpTextBytes));
  if (!help) {
    // A failed call hands nothing over, so the title from the base class is freed here.
    CoTaskMemFree(info->pszTitle);
    info->pszTitle = nullptr;
    return E_OUTOFMEMORY;
  }
  std::memset(help, 0, kHelpTextBytes);
  const std::u16string topic = vs::kernel::Utf8ToUtf16(helpTopic_);
  // Longer topics are cut at 519 units; the zeroed buffer supplies the terminator.
  std::memcpy(help, topic.c_str(), std::min(topic.size(), kHelpTextBytes / sizeof(OLECHAR) - 1) * sizeof(OLECHAR));
  info->pszDocString = nullptr;
  info->pszHelpFile = help;
  info->dwHelpContext = 1;
  return S_OK;
}

// A second connect first drops the old parameters. Without a dialog, registration and filling wait
// for WM_INITDIALOG.
HRESULT EffectPropertyPage::OnConnect(IUnknown* filter) {
  if (!filter) return E_POINTER;
  if (Connected()) OnDisconnect();
  if (FAILED(QueryParams(filter))) return E_NOINTERFACE;
  if (m_Dlg) {
    RegisterNotify(m_Dlg, kPageNotifyId);
    UpdateControls(0);
  }
  return S_OK;
}

HRESULT EffectPropertyPage::OnDisconnect() {
  if (!Connected()) return E_UNEXPECTED;
  // Must precede ReleaseParams, since the registration is withdrawn through the interface released
  // there.
  if (m_Dlg) RegisterNotify(m_Dlg, 0);
  ReleaseParams();
  return S_OK;
}

HRESULT EffectPropertyPage::InitControls() {
  for (ParamGroup* g : groups_) {
    AttachSlider(g->slider, g->sliderId, g->vertical);
    // Range converted to slider units: a maximum of 12 at scale 10 becomes 120. `resetValue` and
    // `keyStep` are in those units already.
    g->slider.minimum = g->minimum * g->scale;
    g->slider.maximum = g->maximum * g->scale;
    g->slider.resetValue = g->resetValue;
    g->slider.keyStep = g->keyStep;
    if (g->spinId) {
      // The low word carries the maximum and the high word the minimum, both signed 16-bit: -20
      // travels as 0xFFEC.
      SendDlgItemMessage(m_Dlg, g->spinId, UDM_SETRANGE, 0,
                         MAKELPARAM(static_cast<WORD>(static_cast<int>(g->maximum)), static_cast<WORD>(static_cast<int>(g->minimum))));
    }
    if (g->editId) InstallEnterCommit(g->editId);
  }
  return S_OK;
}

HRESULT EffectPropertyPage::UpdateControls(int) {
  if (!Connected()) return S_OK;
  for (ParamGroup* g : groups_) {
    if (!g->get) continue;
    const double value = g->get();
    g->slider.SetValue(value * g->scale);
    g->slider.Invalidate();
    ShowGroup(*g, value);
  }
  return S_OK;
}

void EffectPropertyPage::AttachControl(vs::fx::SkinControl& control, int staticId) {
  HWND pad = GetDlgItem(m_Dlg, staticId);
  if (!pad || !control.Attach(pad)) return;
  RECT r;
  GetWindowRect(pad, &r);
  // GetWindowRect answers in screen coordinates, while SetWindowPos places a child in its parent's
  // client coordinates.
  vs::fx::ScreenRectToClient(m_Dlg, &r);
  SetWindowPos(pad, nullptr, r.left, r.top, r.right - r.left, r.bottom - r.top, SWP_NOZORDER);
}

void EffectPropertyPage::AttachSlider(vs::fx::SkinSlider& slider, int staticId, bool vertical) {
  slider.SetCursorModule(EffectModuleHandle());
  HWND pad = GetDlgItem(m_Dlg, staticId);
  if (!pad || !slider.Attach(pad)) return;
  slider.SetVertical(vertical);
  RECT r;
  GetWindowRect(pad, &r);
  vs::fx::ScreenRectToClient(m_Dlg, &r);
  SetWindowPos(pad, nullptr, r.left, r.top, r.right - r.left, r.bottom - r.top, SWP_NOZORDER);
}

// Truncates toward zero, then clamps: with limits 0 and 5, 3.9 gives 3 and 7.2 gives 5. Writing it
// back puts the slider on the value returned.
int EffectPropertyPage::WholeSliderValue(vs::fx::SkinSlider& slider, int low, int high) {
  const int value = std::clamp(static_cast<int>(std::trunc(slider.GetValue())), low, high);
  slider.SetValue(value);
  return value;
}

void EffectPropertyPage::SetUpSlider(vs::fx::SkinSlider& slider, int staticId, double minimum, double maximum,
                                     double reset, double step, bool vertical) {
  slider.Detach();
  AttachSlider(slider, staticId, vertical);
  slider.minimum = minimum;
  slider.maximum = maximum;
  slider.resetValue = reset;
  slider.keyStep = step;
}

void EffectPropertyPage::InstallEnterCommit(int editId) {
  HWND edit = GetDlgItem(m_Dlg, editId);
  // A second install would store EnterCommitProc as its own predecessor and make it call itself
  // without end.
  if (!edit || EnterEdits().count(edit)) return;
  auto old = reinterpret_cast<WNDPROC>(GetWindowLongPtr(edit, GWLP_WNDPROC));
  // Entered before the switch below, so the new procedure finds its entry from the first message.
  EnterEdits()[edit] = EnterEdit{old, this};
  SetWindowLongPtr(edit, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&EnterCommitProc));
  enterEdits_.push_back(edit);
}

void EffectPropertyPage::RemoveEnterCommits() {
  for (HWND edit : enterEdits_) {
    auto it = EnterEdits().find(edit);
    // The box may have been destroyed already, or its handle value reused by a box of another
    // page.
    if (it == EnterEdits().end() || it->second.page != this) continue;
    if (IsWindow(edit)) SetWindowLongPtr(edit, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(it->second.old));
    EnterEdits().erase(it);
  }
  enterEdits_.clear();
}

std::string EffectPropertyPage::ItemText(int id, int limit) const {
  // One more for the terminator. A missing control leaves the text empty, which Parse reads as 0.
  std::string text(static_cast<size_t>(limit) + 1, '\0');
  GetDlgItemText(m_Dlg, id, text.data(), limit + 1);
  text.resize(std::strlen(text.c_str()));
  return text;
}

void EffectPropertyPage::SetItemText(int id, const std::string& text) { SetDlgItemText(m_Dlg, id, text.c_str()); }

void EffectPropertyPage::ShowGroup(ParamGroup& g, double value) {
  if (g.editId) SetItemText(g.editId, Format(g.format, value, g.integer));
  if (g.derivedId && g.derived) SetItemText(g.derivedId, g.derived(value));
}

void EffectPropertyPage::Commit(ParamGroup& g) {
  // With range 0 to 100 and format "%.1f", "150" becomes 100 and "12.34" becomes 12.3 after the
  // round trip through `shown`.
  double value = std::clamp(Parse(ItemText(g.editId, 256), g.integer, g.realText), g.minimum, g.maximum);
  // What the edit shows is what the filter gets.
  const std::string shown = Format(g.format, value, g.integer);
  SetItemText(g.editId, shown);
  value = Parse(shown, g.integer);
  if (g.set) g.set(value);
  if (g.derivedId && g.derived) SetItemText(g.derivedId, g.derived(value));
  g.slider.SetValue(value * g.scale);
  g.slider.Invalidate();
}

void EffectPropertyPage::Step(ParamGroup& g, bool up) {
  if (!g.get) return;
  // Starts from the filter's value, so text typed but not committed is overwritten. At 98 with
  // step 5 and maximum 100 the result is 100.
  const double value = std::clamp(g.get() + (up ? g.spinStep : -g.spinStep), g.minimum, g.maximum);
  if (g.set) g.set(value);
  g.slider.SetValue(value * g.scale);
  g.slider.Invalidate();
  ShowGroup(g, value);
}

void EffectPropertyPage::SliderChanged(ParamGroup& g) {
  // Rounds to what the format can show: slider 57.6 at scale 10 is 5.76, which "%.1f" makes 5.8.
  // The slider itself is not moved to the rounded value.
  const double value = Parse(Format(g.format, g.slider.GetValue() / g.scale, g.integer), g.integer);
  if (g.set) g.set(value);
  ShowGroup(g, value);
}

void EffectPropertyPage::OnEditCommit(int editId) {
  for (ParamGroup* g : groups_) {
    if (g->editId == editId) Commit(*g);
  }
}

void EffectPropertyPage::OnSpin(int spinId, int delta) {
  for (ParamGroup* g : groups_) {
    // The sign picks the direction; a delta of 5 still moves one `spinStep`.
    if (g->spinId == spinId) Step(*g, delta >= 1);
  }
}

void EffectPropertyPage::OnSlider(HWND slider) {
  for (ParamGroup* g : groups_) {
    if (g->slider.Window() == slider) SliderChanged(*g);
  }
}

// Leaves `answered` false for messages the page stage must see too, such as WM_INITDIALOG and
// WM_DESTROY.
INT_PTR EffectPropertyPage::SkinStage(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam, bool* answered) {
  auto& skin = PageSkin();
  *answered = false;
  switch (message) {
    case WM_INITDIALOG:
      if (skin.pageCount == 0) {
        skin.button = std::make_unique<vs::fx::SkinButton>();
        skin.background = std::make_unique<vs::fx::SkinBackground>();
      }
      ++skin.pageCount;
      skin.currentBitmap = skin.background ? skin.background->GetBitmap(dialog) : nullptr;
      if (!skin.currentBitmap) {
        char text[64];
        std::snprintf(text, sizeof text, "%s.dll not found.", "VsFxSkin");
        MessageBox(dialog, text, "Velnor Message", MB_ICONWARNING);
      }
      return 0;
    case WM_SIZE:
    case WM_SHOWWINDOW:
      if (message == WM_SHOWWINDOW && !wParam) return 0;
      if (!skin.background) skin.background = std::make_unique<vs::fx::SkinBackground>();
      skin.currentBitmap = skin.background->GetBitmap(dialog);
      return 0;
    case WM_DRAWITEM: {
      const auto* item = reinterpret_cast<const DRAWITEMSTRUCT*>(lParam);
      if (!item || item->CtlType != ODT_BUTTON || !skin.button) return 0;
      skin.button->DrawItem(dialog, static_cast<int>(wParam), item, skin.currentBitmap);
      *answered = true;
      return TRUE;
    }
    case WM_CTLCOLORMSGBOX:
    case WM_CTLCOLORBTN:
    case WM_CTLCOLORDLG:
    case WM_CTLCOLORSCROLLBAR:
    case WM_CTLCOLORSTATIC: {
      HBRUSH brush = skin.background ? skin.background->Brush() : nullptr;
      if (!brush) return 0;
      // Lets the brush show through behind the text. Colour messages are among those whose result
      // a dialog procedure returns directly.
      SetBkMode(reinterpret_cast<HDC>(wParam), TRANSPARENT);
      *answered = true;
      return reinterpret_cast<INT_PTR>(brush);
    }
    case WM_DESTROY:
      // The count is held at 0, because WM_INITDIALOG recreates the skin only on exactly 0. The
      // bitmap belongs to the background, so its handle is cleared with it.
      if (--skin.pageCount <= 0) {
        skin.pageCount = 0;
        skin.button.reset();
        skin.background.reset();
        skin.currentBitmap = nullptr;
      }
      return 0;
    default:
      return 0;
  }
}

INT_PTR EffectPropertyPage::PageStage(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_INITDIALOG:
      // Set first: InitControls and UpdateControls look their controls up through it.
      m_Dlg = dialog;
      if (Connected()) RegisterNotify(dialog, kPageNotifyId);
      InitControls();
      UpdateControls(0);
      return TRUE;
    case WM_DESTROY:
      // The window is about to go, so the filter must stop notifying it. The null `m_Dlg` below
      // then tells OnConnect and OnDisconnect that there is no dialog.
      if (Connected()) RegisterNotify(dialog, 0);
      ShowPageHelp(dialog, nullptr, nullptr);
      RemoveEnterCommits();
      m_Dlg = nullptr;
      return FALSE;
    case WM_COMMAND:
      if (!Connected()) return FALSE;
      // Leaving an edit box commits it just as Enter does.
      if (HIWORD(wParam) == EN_KILLFOCUS) {
        OnEditCommit(LOWORD(wParam));
      } else {
        OnCommand(LOWORD(wParam), HIWORD(wParam));
      }
      return FALSE;
    case WM_NOTIFY: {
      const auto* header = reinterpret_cast<const NMHDR*>(lParam);
      if (!Connected() || !header || header->code != UDN_DELTAPOS) return FALSE;
      OnSpin(static_cast<int>(header->idFrom), reinterpret_cast<const NMUPDOWN*>(lParam)->iDelta);
      return TRUE;
    }
    case WM_HSCROLL:
      if (!Connected() || !lParam) return FALSE;
      OnSlider(reinterpret_cast<HWND>(lParam));
      return TRUE;
    case WM_HELP:
      // The host opens help from the topic GetPageInfo reports.
      return TRUE;
    default:
      return FALSE;
  }
}

INT_PTR EffectPropertyPage::OnReceiveMessage(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  bool answered = false;
  const INT_PTR skinAnswer = SkinStage(dialog, message, wParam, lParam, &answered);
  if (answered) return skinAnswer;
  return PageStage(dialog, message, wParam, lParam);
}
