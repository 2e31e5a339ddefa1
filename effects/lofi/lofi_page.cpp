/*
 * Moves values both ways between a lo-fi parameter object and its dialog. A slider or button event
 * writes one parameter, then calls UpdateControls with that control's id, which reads what it
 * shows back through Get. A notification id has no case in OnCommand and reaches the same method,
 * where it refreshes everything.
 */
#include "effects/lofi/lofi_page.h"

#include "effects/framework/effect_page_help.h"
#include "effects/lofi/lofi_resource.h"

namespace {

// The help file's contexts by control.
constexpr DWORD kHelpIds[] = {IDC_LOFI_AMOUNT, 5, 0, 0};

}  // namespace

LoFiPage::LoFiPage(IUnknown* outer, HRESULT*) : EffectPage("lo-fi page", outer, "427") {}

// The result stays 0 when no parameter object is connected or the getter writes nothing; the
// getter's HRESULT is dropped.
int LoFiPage::Get(HRESULT (STDMETHODCALLTYPE ILoFiParams::*getter)(int*)) const {
  int v = 0;
  if (Params()) (Params()->*getter)(&v);
  return v;
}

HRESULT LoFiPage::InitControls() {
  AttachSlider(slider_, IDC_LOFI_AMOUNT, false);
  slider_.tickStyle = 2;
  slider_.SetTickCount(16);
  slider_.minimum = 1;
  slider_.maximum = 16;
  slider_.resetValue = 2;
  slider_.keyStep = 1;
  CheckDlgButton(m_Dlg, IDC_LOFI_FREQUENCY, BST_CHECKED);
  CheckDlgButton(m_Dlg, IDC_LOFI_TYPE_AVERAGE, BST_CHECKED);
  return UpdateControls(IDC_LOFI_AMOUNT);
}

void LoFiPage::ShowType() {
  const int type = Get(&ILoFiParams::GetType);
  // The ids are 1022, 1023 and 1025, so they can't be computed as a base plus the type. A type
  // other than 0 or 1 shows as smear.
  const int id = type == 0 ? IDC_LOFI_TYPE_AVERAGE : type == 1 ? IDC_LOFI_TYPE_RANDOM : IDC_LOFI_TYPE_SMEAR;
  CheckRadioButton(m_Dlg, IDC_LOFI_TYPE_AVERAGE, IDC_LOFI_TYPE_SMEAR, id);
}

HRESULT LoFiPage::UpdateControls(int id) {
  if (!Connected() || !m_Dlg) return S_OK;
  const bool all = id == 0 || id == kPageNotifyId;
  if (all) {
    slider_.SetValue(Get(&ILoFiParams::GetAmount));
    slider_.Invalidate();
  }
  if (all || id == IDC_LOFI_TYPE_AVERAGE || id == IDC_LOFI_TYPE_RANDOM || id == IDC_LOFI_TYPE_SMEAR) ShowType();
  if (all || id == IDC_LOFI_FREQUENCY) CheckDlgButton(m_Dlg, IDC_LOFI_FREQUENCY, Get(&ILoFiParams::GetReduceFrequency) ? BST_CHECKED : BST_UNCHECKED);
  if (all || id == IDC_LOFI_BITS) CheckDlgButton(m_Dlg, IDC_LOFI_BITS, Get(&ILoFiParams::GetReduceBits) ? BST_CHECKED : BST_UNCHECKED);
  return S_OK;
}

void LoFiPage::OnSlider(HWND slider) {
  if (slider != slider_.Window()) return;
  // The cast drops a fraction: 3.7 is stored as 3.
  Params()->SetAmount(static_cast<int>(slider_.GetValue()));
  UpdateControls(IDC_LOFI_AMOUNT);
}

void LoFiPage::OnCommand(int id, int) {
  switch (id) {
    case IDC_LOFI_TYPE_AVERAGE:
      Params()->SetType(0);
      break;
    case IDC_LOFI_TYPE_RANDOM:
      Params()->SetType(1);
      break;
    case IDC_LOFI_TYPE_SMEAR:
      Params()->SetType(2);
      break;
    case IDC_LOFI_FREQUENCY:
      // The box decides the new value, so a flag the host has changed meanwhile is overwritten by
      // what the box shows.
      Params()->SetReduceFrequency(IsDlgButtonChecked(m_Dlg, id) == BST_CHECKED ? 1 : 0);
      break;
    case IDC_LOFI_BITS:
      Params()->SetReduceBits(IsDlgButtonChecked(m_Dlg, id) == BST_CHECKED ? 1 : 0);
      break;
    default:
      break;
  }
  UpdateControls(id);
}

INT_PTR LoFiPage::OnReceiveMessage(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_HELP) {
    ShowPageHelp(dialog, reinterpret_cast<const HELPINFO*>(lParam), kHelpIds);
    return TRUE;
  }
  return EffectPage::OnReceiveMessage(dialog, message, wParam, lParam);
}
