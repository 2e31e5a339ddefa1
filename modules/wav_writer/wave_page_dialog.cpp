// Dialog 504 of the WAV writer's settings page, bound to the page's state (WaveSettingsPage).
#include <memory>

#include "modules/skeleton/dialogs/page_dialog.h"
#include "modules/wav_writer/wave_settings_page.h"
#include "ui/window_functions.h"

namespace {

constexpr int kDialog = 504;
constexpr int kSubtypes = 512, kFormats = 513, kRates = 516, kDepths = 517, kChannels = 518;
constexpr int kSubtypeLabel = 515, kRateLabel = 524, kDepthLabel = 525, kChannelLabel = 526, kPcmLabel = 527;
constexpr int kCheckBox = 529;

// Refills a combo box from the list. A selected value of -1 is passed on as it is and leaves the
// combo without a selection.
void ShowList(HWND dialog, int id, const PageList& list) {
  HWND combo = GetDlgItem(dialog, id);
  if (!combo) return;
  SendMessage(combo, CB_RESETCONTENT, 0, 0);
  for (size_t i = 0; i < list.texts.size(); ++i) {
    const auto at = SendMessage(combo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(list.texts[i].c_str()));
    // The data goes to the position CB_ADDSTRING returned rather than to i, because a sorting
    // combo may insert elsewhere. A negative result is an error code and gets no data.
    if (at >= 0) SendMessage(combo, CB_SETITEMDATA, static_cast<WPARAM>(at), static_cast<LPARAM>(list.data[i]));
  }
  SendMessage(combo, CB_SETCURSEL, static_cast<WPARAM>(list.selected), 0);
  page_dialog::ShowControl(dialog, id, list.shown, list.enabled);
}

// Only the selection travels back, as an index into list.texts, so the combo must keep the order
// in which ShowList filled it. CB_ERR (-1) or an index past the end becomes -1.
void ReadList(HWND dialog, int id, PageList& list) {
  const auto at = SendDlgItemMessage(dialog, id, CB_GETCURSEL, 0, 0);
  list.selected = at >= 0 && at < static_cast<LRESULT>(list.texts.size()) ? static_cast<int>(at) : -1;
}

class Binding final : public WavePageDialog {
 public:
  HWND Create(WaveSettingsPage& page, HWND parent) override {
    return page_dialog::CreateModuleDialog(kDialog, parent, &Binding::Procedure, reinterpret_cast<LPARAM>(&page));
  }

  void Show(WaveSettingsPage& page) override {
    HWND d = page.window;
    ShowList(d, kFormats, page.formats);
    ShowList(d, kSubtypes, page.subtypes);
    ShowList(d, kRates, page.rates);
    ShowList(d, kDepths, page.depths);
    ShowList(d, kChannels, page.channels);
    const std::pair<int, const PageControl*> controls[] = {{kSubtypeLabel, &page.subtypeLabel},
                                                           {kRateLabel, &page.rateLabel},
                                                           {kDepthLabel, &page.depthLabel},
                                                           {kChannelLabel, &page.channelLabel},
                                                           {kPcmLabel, &page.pcmLabel},
                                                           {kCheckBox, &page.checkBox}};
    for (const auto& [id, control] : controls) page_dialog::ShowControl(d, id, control->shown, control->enabled);
    CheckDlgButton(d, kCheckBox, page.checked ? BST_CHECKED : BST_UNCHECKED);
  }

  void Read(WaveSettingsPage& page) override {
    HWND d = page.window;
    ReadList(d, kFormats, page.formats);
    ReadList(d, kSubtypes, page.subtypes);
    ReadList(d, kRates, page.rates);
    ReadList(d, kDepths, page.depths);
    ReadList(d, kChannels, page.channels);
    // While the box is disabled its state is not the user's choice, so page.checked keeps its
    // value.
    if (page.checkBox.enabled) page.checked = IsDlgButtonChecked(d, kCheckBox) == BST_CHECKED;
  }

 private:
  static INT_PTR Procedure(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
};

// Declared before gInstaller, so it is constructed earlier and destroyed later: the registered
// pointer is withdrawn while the binding still exists.
Binding gBinding;
page_dialog::KeptBrush gBrush;

struct Installer {
  Installer() { SetWavePageDialog(&gBinding); }
  ~Installer() { SetWavePageDialog(nullptr); }
} gInstaller;

INT_PTR Binding::Procedure(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_INITDIALOG) {
    auto* page = reinterpret_cast<WaveSettingsPage*>(lParam);
    SetWindowLongPtr(dialog, DWLP_USER, lParam);
    // Must be set before Exchange(0), which reaches the controls only when the page has a window.
    page->window = dialog;
    page_dialog::PlacePage(dialog, page->Rectangle());
    page->Exchange(0);
    return 0;
  }
  auto* page = reinterpret_cast<WaveSettingsPage*>(GetWindowLongPtr(dialog, DWLP_USER));
  // The slot is zero before WM_INITDIALOG and after WM_DESTROY; messages at those times get
  // default handling.
  if (!page) return 0;
  if (message == WM_DESTROY) {
    page->window = nullptr;
    SetWindowLongPtr(dialog, DWLP_USER, 0);
    return 0;
  }
  if (page_dialog::IsColourMessage(message)) {
    return page_dialog::AnswerColour(page_dialog::ColoursOf(*page), gBrush, message, wParam);
  }
  if (message != WM_COMMAND) return 0;
  const int id = LOWORD(wParam);
  const int code = HIWORD(wParam);
  const bool formatChange = id == kFormats && code == CBN_SELCHANGE;
  const bool rateChange = (id == kRates || id == kDepths) && code == CBN_SELCHANGE;
  const bool checkClick = id == kCheckBox;
  if (!formatChange && !rateChange && !checkClick) return 0;
  gBinding.Read(*page);
  // The handlers end in Exchange(1), which would normally read the controls again. After
  // FormatChanged has rebuilt the subtypes, the combo still holds the old ones, and its index
  // would replace the new selection. With the flag set, Exchange skips both Read and Show, and the
  // one Show below displays the result.
  page->inCommand = true;
  if (formatChange) page->FormatChanged();
  if (rateChange) page->RateOrDepthChanged();
  if (checkClick) page->CheckBoxClicked(IsDlgButtonChecked(dialog, kCheckBox) == BST_CHECKED);
  page->inCommand = false;
  gBinding.Show(*page);
  return 0;
}

}  // namespace
