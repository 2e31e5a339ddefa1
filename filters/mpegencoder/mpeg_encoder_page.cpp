/*
 * Moves the filter's settings between a working copy, copy_, and the dialog's controls. OnConnect
 * fills the copy from the filter, WM_INITDIALOG builds the lists, and OnActivate shows the copy in
 * the controls. User edits pass through OnCommand, which marks the page dirty and keeps dependent
 * controls in step; the numbers themselves stay in the controls until ReadControls collects them
 * on deactivation or apply. The filter sees nothing new before OnApplyChanges hands it the copy
 * together with the recompression options.
 */
#include "filters/mpegencoder/mpeg_encoder_page.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <new>

#include "media/mpegencoder/mpeg_encoder_library.h"
#include "ui/controls.h"
#include "ui/dialogs.h"
#include "user/windows.h"

namespace {

using P = MpegEncoderParams;

// The two radio pairs must keep adjacent ids, since CheckRadioButton clears the whole id range it
// is given before checking one button.
enum Control {
  kNoRecompression = 1005,
  kMpeg1 = 1010,
  kMpeg2 = 1011,
  kFrameRate = 1020,
  kAverage = 1022,
  kConstant = 1023,
  kVariable = 1024,
  kAudioRate = 1025,
  kMaximum = 1030,
};

// The MPEG type radio buttons by type index: MPEG-2, MPEG-1, then four this dialog has not.
const int kTypeButtons[] = {kMpeg2, kMpeg1, 1012, 1013, 1014, 1015};
// The order matters: a rate's position here is its frame rate code minus one, so 29.97 at index 3
// is code 4.
const double kFrameRates[] = {23.97, 24.00, 25.00, 29.97, 30.00};

constexpr UINT kLowestAverage = 500;
constexpr UINT kHighestRate = 14000;

// Any negative setting yields the fallback, which is already in kbps. The division drops the
// remainder, so 1677721 shows as 1677 and is stored as 1677000 when the box is read back.
int32_t Kbps(int32_t bitsPerSecond, int32_t otherwise) { return bitsPerSecond < 0 ? otherwise : bitsPerSecond / 1000; }

// The product is formed in 64 bits and capped, because a typed 2147484 would give 2147484000, just
// above INT32_MAX.
int32_t BitsPerSecond(UINT kbps) {
  return static_cast<int32_t>(std::min<int64_t>(static_cast<int64_t>(kbps) * 1000, INT32_MAX));
}

}  // namespace

MpegEncoderPage::MpegEncoderPage(IUnknown* outer) : CBasePropertyPage("MpegEncoderPage", outer, 106, 2) {
  InitCommonControls();
}

CUnknown* MpegEncoderPage::CreateInstance(IUnknown* outer, HRESULT* result) {
  auto* page = new (std::nothrow) MpegEncoderPage(outer);
  if (!page && result) *result = E_OUTOFMEMORY;
  return page;
}

// The parameters interface is required, the options interface is not: without it the two option
// values keep what they held. Clearing filled_ keeps control notifications ignored until
// FillControls has run for the new object.
HRESULT MpegEncoderPage::OnConnect(IUnknown* object) {
  if (!object) return E_POINTER;
  vs::com::ComPtr<IMpegEncoderParams> params;
  if (FAILED(object->QueryInterface(IID_IMpegEncoderParams, params.ReleaseAndGetVoidAddressOf())) || !params) {
    return E_NOINTERFACE;
  }
  params_ = params;
  params_->GetParams(&copy_);
  filled_ = false;
  video_ = params_->IsVideoConnected() != 0;
  audio_ = params_->IsAudioConnected() != 0;
  vs::com::ComPtr<IMpegEncoderOptions> options;
  if (SUCCEEDED(object->QueryInterface(IID_IMpegEncoderOptions, options.ReleaseAndGetVoidAddressOf())) && options) {
    options->GetOptions(&offerNoRecompression_, &noRecompression_);
  }
  return S_OK;
}

HRESULT MpegEncoderPage::OnDisconnect() {
  if (!params_) return E_UNEXPECTED;
  params_ = nullptr;
  return S_OK;
}

// "No Recompression" switches the video controls off whatever else holds. Otherwise they are on
// when video is connected or when the option is offered, so an offered, unchecked box keeps them
// usable without a video connection.
bool MpegEncoderPage::VideoControlsOn() const {
  return !((!video_ && !offerNoRecompression_) || noRecompression_);
}

void MpegEncoderPage::OpenDialog() {
  HWND rates = GetDlgItem(m_Dlg, kFrameRate);
  for (double rate : kFrameRates) {
    char text[16];
    std::snprintf(text, sizeof text, "%5.2f", rate);
    SendMessage(rates, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text));
  }
  HWND audio = GetDlgItem(m_Dlg, kAudioRate);
  // The codes are added in order from 0, so the list index is itself the audio bit rate code and
  // needs no offset, unlike the frame rate list.
  for (int code = 0; code <= 9; ++code) {
    char text[16];
    std::snprintf(text, sizeof text, "%3d", EncoderAudioKbps(code, true));
    SendMessage(audio, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text));
  }
  if (offerNoRecompression_) {
    CheckDlgButton(m_Dlg, kNoRecompression, noRecompression_ ? BST_CHECKED : BST_UNCHECKED);
    EnableVideoControls(!noRecompression_);
  } else {
    EnableWindow(GetDlgItem(m_Dlg, kNoRecompression), FALSE);
  }
  if (!VideoControlsOn()) EnableVideoControls(false);
}

void MpegEncoderPage::EnableVideoControls(bool on) {
  for (int id : {kAverage, kFrameRate, kConstant, kVariable, kMpeg1, kMpeg2}) EnableWindow(GetDlgItem(m_Dlg, id), on);
  // The maximum has a meaning in variable mode alone, so it also depends on the radio button
  // checked at this moment.
  EnableWindow(GetDlgItem(m_Dlg, kMaximum), on && IsDlgButtonChecked(m_Dlg, kVariable) == BST_CHECKED);
}

// Shows constant for MPEG-1 without touching mode_, so a user who picked variable, clicks MPEG-1
// and then MPEG-2 gets variable back.
void MpegEncoderPage::FollowType(bool mpeg1) {
  const bool on = !mpeg1 && !noRecompression_ && VideoControlsOn();
  EnableWindow(GetDlgItem(m_Dlg, kConstant), on);
  EnableWindow(GetDlgItem(m_Dlg, kVariable), on);
  const bool variable = !mpeg1 && !noRecompression_ && mode_ == 2;
  CheckRadioButton(m_Dlg, kConstant, kVariable, variable ? kVariable : kConstant);
  EnableWindow(GetDlgItem(m_Dlg, kMaximum), variable && VideoControlsOn());
}

void MpegEncoderPage::FillControls() {
  const int32_t* p = copy_.value;
  SetDlgItemInt(m_Dlg, kAverage, static_cast<UINT>(Kbps(p[P::kAverageBitRate], 4000)), FALSE);
  SetDlgItemInt(m_Dlg, kMaximum, static_cast<UINT>(Kbps(p[P::kMaximumBitRate], 8000)), FALSE);
  // mode_ has to be set before FollowType below, which reads it to choose the radio button.
  mode_ = p[P::kRateMode] == -1 ? 1 : p[P::kRateMode];
  int type = p[P::kMpegType] == -1 ? 0 : p[P::kMpegType];
  // Types 2 to 5 have no button here and are shown as MPEG-2, so reading the controls back turns
  // them into type 0.
  if (type != 0 && type != 1) type = 0;
  CheckRadioButton(m_Dlg, kMpeg1, kMpeg2, kTypeButtons[type]);
  FollowType(type == 1);
  // Converts the code to a list index; the default selects index 3, which is 29.97.
  const int rate = p[P::kFrameRateCode] == -1 ? 3 : p[P::kFrameRateCode] - 1;
  SendDlgItemMessage(m_Dlg, kFrameRate, CB_SETCURSEL, static_cast<WPARAM>(rate), 0);
  const int audio = p[P::kAudioBitRateCode] == -1 ? 5 : p[P::kAudioBitRateCode];
  SendDlgItemMessage(m_Dlg, kAudioRate, CB_SETCURSEL, static_cast<WPARAM>(audio), 0);
  // Set last, so that the change notifications raised by filling the edit boxes don't mark the
  // page dirty.
  filled_ = true;
}

HRESULT MpegEncoderPage::OnActivate() {
  if (m_Dlg) FillControls();
  return S_OK;
}

HRESULT MpegEncoderPage::OnDeactivate() {
  filled_ = false;
  if (m_Dlg) ReadControls();
  return S_OK;
}

void MpegEncoderPage::ReadControls() {
  int32_t* p = copy_.value;
  const UINT average = GetDlgItemInt(m_Dlg, kAverage, nullptr, FALSE);
  const UINT maximum = GetDlgItemInt(m_Dlg, kMaximum, nullptr, FALSE);
  // With nothing selected CB_GETCURSEL gives -1, which is stored here as the default; the frame
  // rate below then becomes 0, which FillEncoderOpenParams replaces with code 4.
  p[P::kAudioBitRateCode] = static_cast<int32_t>(SendDlgItemMessage(m_Dlg, kAudioRate, CB_GETCURSEL, 0, 0));
  p[P::kFrameRateCode] = static_cast<int32_t>(SendDlgItemMessage(m_Dlg, kFrameRate, CB_GETCURSEL, 0, 0)) + 1;
  p[P::kMpegType] = 0;
  for (int i = 0; i < 6; ++i) {
    if (IsDlgButtonChecked(m_Dlg, kTypeButtons[i]) == BST_CHECKED) {
      p[P::kMpegType] = i;
      break;
    }
  }
  p[P::kRateMode] = IsDlgButtonChecked(m_Dlg, kVariable) == BST_CHECKED && IsDlgButtonChecked(m_Dlg, kConstant) != BST_CHECKED ? 2 : 1;
  p[P::kAverageBitRate] = BitsPerSecond(average);
  p[P::kMaximumBitRate] = BitsPerSecond(maximum);
  // Both rates are stored twice, and the copies must agree: the description text takes its average
  // from kAverageBitRateShown, while the encoder's video bit rate comes from kAverageBitRate.
  p[P::kAverageBitRateShown] = p[P::kAverageBitRate];
  p[P::kMaximumBitRateAgain] = p[P::kMaximumBitRate];
  p[P::kTypeCompanion] = p[P::kMpegType] == 2 || p[P::kMpegType] == 5 ? 12 : 2;
}

HRESULT MpegEncoderPage::OnApplyChanges() {
  if (!params_) return S_OK;
  // Picks up edits still held by the controls; settings without a control go back to the filter as
  // OnConnect received them.
  if (m_Dlg) ReadControls();
  params_->SetParams(&copy_);
  vs::com::ComPtr<IMpegEncoderOptions> options;
  if (SUCCEEDED(params_->QueryInterface(IID_IMpegEncoderOptions, options.ReleaseAndGetVoidAddressOf())) && options) {
    options->SetOptions(offerNoRecompression_, noRecompression_);
  }
  return S_OK;
}

void MpegEncoderPage::OnCommand(int id, int code) {
  // The first switch filters notifications and marks the page dirty; what gets past it needs a
  // control updated in the second. List selections stop here because ReadControls fetches them
  // later.
  switch (id) {
    case kMpeg1:
    case kMpeg2:
    case kConstant:
    case kVariable:
    case kNoRecompression:
      if (code != BN_CLICKED) return;
      SetDirty();
      break;
    case kAudioRate:
    case kFrameRate:
      if (code == CBN_SELCHANGE) SetDirty();
      return;
    case kAverage:
    case kMaximum:
      if (code == EN_CHANGE) SetDirty();
      // Limits are applied when the box loses focus, not per keystroke, since typing 6000 passes
      // through 6, which would be raised at once.
      if (code != EN_KILLFOCUS) return;
      break;
    default: return;
  }
  switch (id) {
    case kMpeg1: FollowType(true); break;
    case kMpeg2: FollowType(false); break;
    case kConstant:
      mode_ = 1;
      EnableWindow(GetDlgItem(m_Dlg, kMaximum), FALSE);
      break;
    case kVariable:
      mode_ = 2;
      EnableWindow(GetDlgItem(m_Dlg, kMaximum), TRUE);
      break;
    case kNoRecompression:
      noRecompression_ = IsDlgButtonChecked(m_Dlg, kNoRecompression) == BST_CHECKED ? 1 : 0;
      EnableVideoControls(!noRecompression_);
      break;
    case kAverage: {
      const UINT average = GetDlgItemInt(m_Dlg, kAverage, nullptr, FALSE);
      // An empty box reads as 0 and becomes 500; 20000 becomes 14000.
      SetDlgItemInt(m_Dlg, kAverage, std::clamp(average, kLowestAverage, kHighestRate), FALSE);
      break;
    }
    case kMaximum: {
      const UINT average = GetDlgItemInt(m_Dlg, kAverage, nullptr, FALSE);
      const UINT maximum = GetDlgItemInt(m_Dlg, kMaximum, nullptr, FALSE);
      // The maximum is lifted to the average first and then capped: with an average of 6000, an
      // entry of 5000 becomes 6000.
      SetDlgItemInt(m_Dlg, kMaximum, std::min(std::max(maximum, average), kHighestRate), FALSE);
      break;
    }
    default: break;
  }
}

INT_PTR MpegEncoderPage::OnReceiveMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_INITDIALOG) {
    m_Dlg = hwnd;
    OpenDialog();
    return TRUE;
  }
  // Commands are handled only between FillControls and OnDeactivate, and still go on to the base
  // class.
  if (message == WM_COMMAND && filled_) OnCommand(LOWORD(wParam), HIWORD(wParam));
  return CBasePropertyPage::OnReceiveMessage(hwnd, message, wParam, lParam);
}
