/*
 * Fills the dialog from the filter's settings, reacts to its controls and sends the values back on
 * apply. Most edits stay in the controls until OnApplyChanges reads them, but a click on an
 * audience changes the filter's selection at once, so OnDisconnect restores the selection from the
 * settings block when nothing was applied. The page borrows that block from OnConnect to
 * OnDisconnect. The audience list shows one kind of audience at a time, chosen by the VBR box, and
 * is rebuilt when the box is clicked.
 */
#include "filters/helixencoder/helix_encoder_page.h"

#include <algorithm>
#include <cstdio>
#include <new>
#include <string>

#include "filters/helixencoder/helix_encoder_settings.h"
#include "ui/controls.h"
#include "ui/dialogs.h"
#include "ui/list_view_images.h"
#include "user/ui_forwarders.h"

namespace {

// The dialog's controls.
enum : int {
  // These numbers must match the ids in the dialog template; a control that is not found is
  // silently skipped by the dialog calls used here.
  kAudiences = 1010,
  kTitle = 1011,
  kAuthor = 1012,
  kCopyright = 1013,
  kKeywords = 1014,
  kDescription = 1015,
  kRating = 1016,
  kAudioMode = 1017,
  kResampler = 1018,
  kVideoMode = 1019,
  kVideoCodec = 1020,
  kTwoPass = 1021,
  kResize = 1022,
  kWidth = 1023,
  kWidthSpin = 1024,
  kHeight = 1025,
  kHeightSpin = 1026,
  kKeepAspect = 1027,
  kVbr = 1030,
  kAudienceNote = 1031,
  kWidthLabel = 1032,
  kHeightLabel = 1033,
};

constexpr int kStateBitmap = 102;
// State images count from 1, as 0 means no image. The state bitmap must therefore hold the empty
// box first and the ticked one second.
constexpr int kUnchecked = 1;
constexpr int kChecked = 2;
constexpr int kRateColumn = 50;
constexpr int kLongestText = 512;

// Adds the names in array order, so a combo box index is the setting's number and Selection can be
// stored as it is. This holds only as long as the combo box does not sort its entries.
template <size_t N>
void Fill(HWND combo, const char* const (&names)[N], int selected) {
  for (const char* name : names) SendMessage(combo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(name));
  SendMessage(combo, CB_SETCURSEL, static_cast<WPARAM>(selected), 0);
}

}  // namespace

HelixEncoderPage::HelixEncoderPage(IUnknown* outer) : SettingsPropertyPage("HelixEncoderPage", outer) {}

HelixEncoderPage::~HelixEncoderPage() {
  if (states_) ImageList_Destroy(states_);
}

// Scales by the input's ratio, rounds to the nearest pixel and then goes down to a multiple of 4.
// With a 640x480 input and a width of 322: 480 / 640 * 322 + 0.5 = 242, and 242 / 4 * 4 = 240. The
// zero test keeps the division defined.
int HelixEncoderPage::AspectSide(int side, int inputSide, int inputOther) {
  if (inputSide == 0 || inputOther == 0) return 0;
  const int other = static_cast<int>(double(inputOther) / double(inputSide) * side + 0.5);
  return other / 4 * 4;
}

HRESULT HelixEncoderPage::OnConnect(IUnknown* object) {
  const HRESULT hr = ConnectSettings(object);
  if (FAILED(hr)) return hr;
  block_ = settings_->GetSettingsBlock();
  return S_OK;
}

HRESULT HelixEncoderPage::OnDisconnect() {
  if (!settings_) return S_OK;
  // Without an apply the clicks are taken back: the selection is the block's again.
  if (!applied_ && block_) {
    // The clicks went straight into the filter, so the selection is cleared and built anew in the
    // block's order. This has to come before ReleaseSettings, after which there is no interface to
    // call.
    settings_->ClearAudiences();
    for (int entry : block_->audiences) {
      if (entry < 0) break;
      settings_->SelectAudience(entry);
    }
  }
  ReleaseSettings();
  block_ = nullptr;
  return S_OK;
}

bool HelixEncoderPage::Checked(int id) const { return IsDlgButtonChecked(m_Dlg, id) == BST_CHECKED; }

int HelixEncoderPage::Selection(int id) const {
  // CB_GETCURSEL gives -1 when no entry is selected, and that is passed on.
  return static_cast<int>(SendDlgItemMessage(m_Dlg, id, CB_GETCURSEL, 0, 0));
}

// Later steps read what earlier ones put into the controls: EnableSizeControls needs the resize
// box and FillAudiences the VBR box, so those boxes are set first.
void HelixEncoderPage::Open() {
  IHelixEncoderSettings* s = settings_;
  Fill(GetDlgItem(m_Dlg, kAudioMode), kAudioModeNames, s->GetAudioMode());
  if (!s->IsAudioConnected()) {
    EnableWindow(GetDlgItem(m_Dlg, kAudioMode), FALSE);
    // Without audio the resampler box stays usable if the option is on, so that it can still be
    // switched off.
    EnableWindow(GetDlgItem(m_Dlg, kResampler), s->GetHighQualityResampler() == 1);
  }
  Fill(GetDlgItem(m_Dlg, kVideoMode), kVideoModeNames, s->GetVideoMode());
  Fill(GetDlgItem(m_Dlg, kVideoCodec), kCodecNames, s->GetVideoCodec());

  int width = block_->outputWidth, height = block_->outputHeight;
  if (width == 0 || height == 0) s->GetInputVideoSize(&width, &height);
  SetDlgItemInt(m_Dlg, kWidth, static_cast<UINT>(width), FALSE);
  SetDlgItemInt(m_Dlg, kHeight, static_cast<UINT>(height), FALSE);
  CheckDlgButton(m_Dlg, kResize, block_->resize ? BST_CHECKED : BST_UNCHECKED);
  // UDM_SETRANGE takes the maximum in the low word and the minimum in the high word.
  for (int spin : {kWidthSpin, kHeightSpin}) SendDlgItemMessage(m_Dlg, spin, UDM_SETRANGE, 0, MAKELONG(kMaxSide, kMinSide));
  SendDlgItemMessage(m_Dlg, kWidthSpin, UDM_SETPOS, 0, MAKELONG(width, 0));
  SendDlgItemMessage(m_Dlg, kHeightSpin, UDM_SETPOS, 0, MAKELONG(height, 0));
  // Set after both size edits are filled. Filling them raises EN_CHANGE, and with this box already
  // ticked SizeEdited would replace a stored height with one worked out from the input's aspect.
  CheckDlgButton(m_Dlg, kKeepAspect, block_->keepAspectRatio ? BST_CHECKED : BST_UNCHECKED);
  EnableSizeControls();
  if (!s->IsVideoConnected()) {
    for (int id : {kVideoMode, kVideoCodec, kTwoPass, kResize}) EnableWindow(GetDlgItem(m_Dlg, id), FALSE);
  }

  Fill(GetDlgItem(m_Dlg, kRating), kRatingNames, block_->contentRating);
  CheckDlgButton(m_Dlg, kResampler, s->GetHighQualityResampler() ? BST_CHECKED : BST_UNCHECKED);
  CheckDlgButton(m_Dlg, kTwoPass, s->IsTwoPassActive() ? BST_CHECKED : BST_UNCHECKED);
  SetDlgItemText(m_Dlg, kTitle, block_->title);
  SetDlgItemText(m_Dlg, kAuthor, block_->author);
  SetDlgItemText(m_Dlg, kCopyright, block_->copyright);
  SetDlgItemText(m_Dlg, kKeywords, block_->keywords);
  SetDlgItemText(m_Dlg, kDescription, block_->description);

  HWND list = GetDlgItem(m_Dlg, kAudiences);
  // Made once per page and kept, so opening the dialog again does not build a second list.
  if (!states_) {
    states_ = ImageList_Create(16, 16, ILC_COLOR32 | ILC_MASK, 2, 0);
    if (HBITMAP bitmap = LoadBitmap(ResourceModule(), MAKEINTRESOURCE(kStateBitmap))) {
      // Pure red in the bitmap becomes transparent. The image list keeps its own copy of the
      // pixels, so the bitmap can be deleted right after.
      ImageList_AddMasked(states_, bitmap, RGB(255, 0, 0));
      DeleteObject(bitmap);
    }
  }
  SendMessage(list, LVM_SETIMAGELIST, LVSIL_STATE, reinterpret_cast<LPARAM>(states_));
  RECT client{};
  GetClientRect(list, &client);
  LVCOLUMN column{LVCF_WIDTH | LVCF_TEXT, 0, int(client.right - client.left) - kRateColumn,
                  const_cast<char*>("Audience"), 0, 0};
  SendMessage(list, LVM_INSERTCOLUMN, 0, reinterpret_cast<LPARAM>(&column));
  column.cx = kRateColumn;
  column.pszText = const_cast<char*>("Rate/Quality");
  SendMessage(list, LVM_INSERTCOLUMN, 1, reinterpret_cast<LPARAM>(&column));
  CheckDlgButton(m_Dlg, kVbr, block_->vbr ? BST_CHECKED : BST_UNCHECKED);
  FillAudiences();
}

// Rebuilds the rows from the filter's audiences, leaving out those that cannot be read or are of
// the other kind. Ticks come from the filter's selection, not from the old rows, so they survive a
// switch of the VBR box and back.
void HelixEncoderPage::FillAudiences() {
  HWND list = GetDlgItem(m_Dlg, kAudiences);
  SendMessage(list, LVM_DELETEALLITEMS, 0, 0);
  const int vbr = Checked(kVbr) ? 1 : 0;
  SetDlgItemText(m_Dlg, kAudienceNote, vbr ? "Only one target may be selected." : "Several lists may be selected.");
  bool oneChecked = false;
  const int count = settings_->GetAudienceCount();
  for (int i = 0; i < count; ++i) {
    const char* name = nullptr;
    int kind = 0, rate = 0;
    if (FAILED(settings_->GetAudienceInfo(i, &name, &kind, &rate)) || kind != vbr) continue;
    const std::string text = name ? name : "";
    // With VBR only one audience is used: the first selected one is shown.
    const bool checked = settings_->IsAudienceSelected(i) && !(vbr && oneChecked);
    oneChecked = oneChecked || checked;
    LVITEM item{};
    item.mask = LVIF_TEXT | LVIF_PARAM | LVIF_STATE;
    item.iItem = static_cast<int>(SendMessage(list, LVM_GETITEMCOUNT, 0, 0));
    item.pszText = const_cast<char*>(text.c_str());
    // The row remembers its audience's index, because skipping and sorting make row numbers differ
    // from it. If audience 1 is VBR and the box is clear, audiences 0 and 2 become rows 0 and 1
    // before the sort.
    item.lParam = i;
    item.state = INDEXTOSTATEIMAGEMASK(checked ? kChecked : kUnchecked);
    item.stateMask = LVIS_STATEIMAGEMASK;
    const int at = static_cast<int>(SendMessage(list, LVM_INSERTITEM, 0, reinterpret_cast<LPARAM>(&item)));
    char rateText[16];
    std::snprintf(rateText, sizeof rateText, "%d", rate);
    LVITEM sub{};
    sub.iSubItem = 1;
    sub.pszText = rateText;
    SendMessage(list, LVM_SETITEMTEXT, static_cast<WPARAM>(at), reinterpret_cast<LPARAM>(&sub));
  }
  // Windows hands the WPARAM to the compare function as its third argument, which is how a static
  // function reaches this page.
  SendMessage(list, LVM_SORTITEMS, reinterpret_cast<WPARAM>(this), reinterpret_cast<LPARAM>(&CompareRates));
}

// a and b are the rows' lParam values, that is audience indexes, not row numbers. The rates start
// at 0, so a row whose rate cannot be read has a defined place in the order.
int CALLBACK HelixEncoderPage::CompareRates(LPARAM a, LPARAM b, LPARAM page) {
  IHelixEncoderSettings* s = reinterpret_cast<HelixEncoderPage*>(page)->settings_;
  const char* name = nullptr;
  int kind = 0, rateA = 0, rateB = 0;
  s->GetAudienceInfo(static_cast<int>(a), &name, &kind, &rateA);
  s->GetAudienceInfo(static_cast<int>(b), &name, &kind, &rateB);
  return rateA < rateB ? -1 : rateA > rateB ? 1 : 0;
}

void HelixEncoderPage::EnableSizeControls() {
  const BOOL on = Checked(kResize);
  for (int id : {kWidthLabel, kHeightLabel, kWidth, kHeight, kWidthSpin, kHeightSpin, kKeepAspect}) {
    EnableWindow(GetDlgItem(m_Dlg, id), on);
  }
}

// While the user types, the number is taken as it is; clamping waits until the edit loses the
// focus. Otherwise the 6 typed on the way to 640 would at once become 32.
void HelixEncoderPage::SizeEdited(int edit, bool leaving) {
  const bool width = edit == kWidth;
  int value = static_cast<int>(GetDlgItemInt(m_Dlg, edit, nullptr, FALSE));
  if (leaving) {
    value = std::clamp(value, kMinSide, kMaxSide);
    SetDlgItemInt(m_Dlg, edit, static_cast<UINT>(value), FALSE);
  }
  SendDlgItemMessage(m_Dlg, width ? kWidthSpin : kHeightSpin, UDM_SETPOS, 0, MAKELONG(value & 0xFFFF, 0));
  // Writing the other edit below raises its EN_CHANGE before SetDlgItemInt returns. The flag stops
  // that nested call here, which would otherwise recompute the side the user is typing in.
  if (!Checked(kKeepAspect) || adjusting_) return;
  adjusting_ = true;
  int inputWidth = 0, inputHeight = 0;
  settings_->GetInputVideoSize(&inputWidth, &inputHeight);
  const int other = width ? AspectSide(value, inputWidth, inputHeight) : AspectSide(value, inputHeight, inputWidth);
  SetDlgItemInt(m_Dlg, width ? kHeight : kWidth, static_cast<UINT>(other), FALSE);
  SendDlgItemMessage(m_Dlg, width ? kHeightSpin : kWidthSpin, UDM_SETPOS, 0, MAKELONG(other & 0xFFFF, 0));
  adjusting_ = false;
}

int HelixEncoderPage::StateImage(int item) const {
  const auto state = static_cast<UINT>(
      SendDlgItemMessage(m_Dlg, kAudiences, LVM_GETITEMSTATE, static_cast<WPARAM>(item), LVIS_STATEIMAGEMASK));
  // Undoes INDEXTOSTATEIMAGEMASK, which shifts the index up by 12 bits: a ticked row has state
  // 0x2000, which gives 2.
  return static_cast<int>(state >> 12);
}

void HelixEncoderPage::SetStateImage(int item, int image) {
  LVITEM state{};
  state.state = INDEXTOSTATEIMAGEMASK(image);
  state.stateMask = LVIS_STATEIMAGEMASK;
  SendDlgItemMessage(m_Dlg, kAudiences, LVM_SETITEMSTATE, static_cast<WPARAM>(item), reinterpret_cast<LPARAM>(&state));
}

void HelixEncoderPage::AudienceClicked(const NMITEMACTIVATE& click) {
  HWND list = GetDlgItem(m_Dlg, kAudiences);
  LVHITTESTINFO hit{click.ptAction, 0, -1, 0};
  const int clicked = static_cast<int>(SendMessage(list, LVM_HITTEST, 0, reinterpret_cast<LPARAM>(&hit)));
  if (clicked < 0) return;
  auto audienceOf = [&](int item) {
    LVITEM data{};
    data.mask = LVIF_PARAM;
    data.iItem = item;
    SendMessage(list, LVM_GETITEM, 0, reinterpret_cast<LPARAM>(&data));
    return static_cast<int>(data.lParam);
  };
  // With VBR the rows are first cleared, the clicked one included, so the toggle below finds it
  // unticked and ticks it. A click on the ticked row thus keeps it selected.
  if (Checked(kVbr)) {
    const int count = static_cast<int>(SendMessage(list, LVM_GETITEMCOUNT, 0, 0));
    for (int i = 0; i < count; ++i) {
      SetStateImage(i, kUnchecked);
      settings_->DeselectAudience(audienceOf(i));
    }
  }
  if (StateImage(clicked) == kUnchecked) {
    SetStateImage(clicked, kChecked);
    settings_->SelectAudience(audienceOf(clicked));
  } else {
    SetStateImage(clicked, kUnchecked);
    settings_->DeselectAudience(audienceOf(clicked));
  }
  SetDirty();
}

INT_PTR HelixEncoderPage::OnReceiveMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_INITDIALOG:
      m_Dlg = hwnd;
      if (settings_) Open();
      return TRUE;
    case WM_COMMAND: {
      if (!settings_) return FALSE;
      const int id = LOWORD(wParam);
      const UINT code = HIWORD(wParam);
      if (id == kResize && code == BN_CLICKED) EnableSizeControls();
      if (id == kVbr && code == BN_CLICKED) FillAudiences();
      if ((id == kWidth || id == kHeight) && (code == EN_CHANGE || code == EN_KILLFOCUS)) {
        SizeEdited(id, code == EN_KILLFOCUS);
      }
      SetDirty();
      return TRUE;
    }
    case WM_VSCROLL: {
      const HWND spin = reinterpret_cast<HWND>(lParam);
      const int id = spin ? GetDlgCtrlID(spin) : 0;
      if (id == kWidthSpin || id == kHeightSpin) {
        // The position is in the low word and the high word reports an error, hence the mask.
        // Writing the edit raises EN_CHANGE, so the kept aspect follows the arrows as well.
        const LRESULT position = SendMessage(spin, UDM_GETPOS, 0, 0);
        SetDlgItemInt(m_Dlg, id == kWidthSpin ? kWidth : kHeight, static_cast<UINT>(position & 0xFFFF), FALSE);
      }
      return TRUE;
    }
    case WM_NOTIFY: {
      const auto* header = reinterpret_cast<const NMHDR*>(lParam);
      if (!header || !settings_) return FALSE;
      if (static_cast<int>(header->idFrom) == kAudiences) {
        if (header->code == NM_CLICK) AudienceClicked(*reinterpret_cast<const NMITEMACTIVATE*>(lParam));
      } else {
        SetDirty();
      }
      return TRUE;
    }
    case WM_DESTROY:
      return 1;
    default:
      return FALSE;
  }
}

HRESULT HelixEncoderPage::OnApplyChanges() {
  if (!settings_ || !block_ || !m_Dlg) return S_OK;
  IHelixEncoderSettings* s = settings_;
  int width = static_cast<int>(GetDlgItemInt(m_Dlg, kWidth, nullptr, FALSE));
  int height = static_cast<int>(GetDlgItemInt(m_Dlg, kHeight, nullptr, FALSE));
  if (Checked(kResize)) {
    block_->resize = 1;
  } else {
    block_->resize = 0;
    // With resizing off the numbers in the edits do not count: the output gets the input's size.
    s->GetInputVideoSize(&width, &height);
  }
  block_->keepAspectRatio = Checked(kKeepAspect) ? 1 : 0;
  // Without video these controls are disabled, so the filter's video settings are left as they
  // are.
  if (s->IsVideoConnected()) {
    s->SetTwoPass(Checked(kTwoPass) ? 1 : 0);
    s->SetVideoMode(Selection(kVideoMode));
    s->SetVideoCodec(Selection(kVideoCodec));
    s->SetOutputSize(width, height);
  }
  s->SetAudioMode(Selection(kAudioMode));
  s->SetHighQualityResampler(Checked(kResampler) ? 1 : 0);
  s->SetVbr(Checked(kVbr) ? 1 : 0);
  block_->vbr = Checked(kVbr) ? 1 : 0;
  HWND list = GetDlgItem(m_Dlg, kAudiences);
  const int count = static_cast<int>(SendMessage(list, LVM_GETITEMCOUNT, 0, 0));
  int checked = 0;
  for (int i = 0; i < count; ++i) checked += StateImage(i) == kChecked ? 1 : 0;
  // Counts the rows on show, not the filter's selection. On E_ABORT applied_ is not set, so the
  // page does not take the clicks as accepted.
  if (checked == 0) {
    MessageBoxA(m_Dlg, "Please specify the target audience.", "RealMedia", MB_OK | MB_ICONWARNING);
    return E_ABORT;
  }
  char text[kLongestText + 1];
  // Pairs an edit with the setter for its text. The calling convention is part of the pointer type
  // and must match that of the interface's methods.
  const std::pair<int, void (STDMETHODCALLTYPE IHelixEncoderSettings::*)(const char*)> texts[] = {
      {kTitle, &IHelixEncoderSettings::SetTitle},
      {kAuthor, &IHelixEncoderSettings::SetAuthor},
      {kCopyright, &IHelixEncoderSettings::SetCopyright},
      {kKeywords, &IHelixEncoderSettings::SetKeywords},
      {kDescription, &IHelixEncoderSettings::SetDescription}};
  for (const auto& [id, set] : texts) {
    text[0] = '\0';
    GetDlgItemText(m_Dlg, id, text, sizeof text);
    (s->*set)(text);
  }
  s->SetContentRating(Selection(kRating));
  // Tells OnDisconnect to leave the audience selection as the clicks made it.
  applied_ = true;
  return S_OK;
}
