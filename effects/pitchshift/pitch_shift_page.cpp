/*
 * Keeps the keyboard, the factor box and the filter's settings in step. A clicked key or a typed
 * factor becomes semitones_, and CommitValues then sends it to the filter and refreshes the
 * controls. UpdateControls goes the other way, reading the filter first. The keyboard must be
 * attached before its octaves are set, because its keys are built from the window's size.
 */
#include "effects/pitchshift/pitch_shift_page.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "effects/pitchshift/pitch_shift_resource.h"

namespace {

const double kBase = std::pow(2.0, 1.0 / 12.0);

}  // namespace

PitchShiftPage::PitchShiftPage(IUnknown* outer, HRESULT*) : EffectPage("pitch shift page", outer, "424") {}

double PitchShiftPage::FactorOf(int semitones) { return std::pow(kBase, semitones); }

std::string PitchShiftPage::FactorText(int semitones) {
  char text[64];
  std::snprintf(text, sizeof text, "%1.4f", FactorOf(semitones));
  return text;
}

int PitchShiftPage::SemitonesOfText(const std::string& text) {
  // strtod gives 0 for text that is no number; the clamp raises that to the lowest factor, 0.125,
  // and so keeps the logarithm below away from zero.
  const double factor = std::clamp(std::strtod(text.c_str(), nullptr), FactorOf(kLowest), FactorOf(kHighest));
  // Inverts FactorOf and rounds to the nearest semitone: 1.5 gives about 7.02, so 7.
  const long rounded = std::lround(std::log10(factor) / std::log10(kBase));
  return static_cast<int>(std::clamp<long>(rounded, kLowest, kHighest));
}

HRESULT PitchShiftPage::InitControls() {
  keyboard_.Detach();
  AttachControl(keyboard_, IDC_PS_KEYBOARD);
  // From -36 to 35 there are 72 keys, which makes 6 octaves.
  keyboard_.SetOctaves((kHighest - kLowest + 1) / 12);
  keyboard_.SetBaseKey(kLowest);
  InstallEnterCommit(IDC_PS_FACTOR);
  return S_OK;
}

HRESULT PitchShiftPage::UpdateControls(int) {
  if (!Params() || !m_Dlg) return S_FALSE;
  Params()->GetSemitones(&semitones_);
  Params()->GetSameLength(&sameLength_);
  CheckDlgButton(m_Dlg, IDC_PS_SAME_LENGTH, sameLength_ ? BST_CHECKED : BST_UNCHECKED);
  // Writes back the values just read, which also brings the factor text, the key and the box's
  // enabled state up to date.
  CommitValues();
  return S_OK;
}

BOOL PitchShiftPage::CommitValues() {
  SetItemText(IDC_PS_FACTOR, FactorText(semitones_));
  if (Params()) {
    Params()->SetSemitones(semitones_);
    Params()->SetSameLength(sameLength_);
  }
  keyboard_.SelectKey(semitones_);
  // Beyond an octave the box shows what is done, while the filter keeps the stored choice.
  const bool keeps = KeepsLength(semitones_);
  CheckDlgButton(m_Dlg, IDC_PS_SAME_LENGTH, keeps && sameLength_ ? BST_CHECKED : BST_UNCHECKED);
  EnableWindow(GetDlgItem(m_Dlg, IDC_PS_SAME_LENGTH), keeps);
  return TRUE;
}

void PitchShiftPage::OnEditCommit(int editId) {
  if (editId != IDC_PS_FACTOR) return;
  // CommitValues replaces the typed text with the factor of the chosen semitone, so 1.5 turns into
  // 1.4983.
  semitones_ = SemitonesOfText(ItemText(IDC_PS_FACTOR, 64));
  keyboard_.SelectKey(semitones_);
  CommitValues();
}

void PitchShiftPage::OnCommand(int id, int code) {
  if (id != IDC_PS_SAME_LENGTH || code != BN_CLICKED) return;
  sameLength_ = IsDlgButtonChecked(m_Dlg, IDC_PS_SAME_LENGTH) == BST_CHECKED ? 1 : 0;
  Params()->SetSameLength(sameLength_);
}

INT_PTR PitchShiftPage::OnReceiveMessage(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == kPianoKeyMessage) {
    if (!Connected()) return TRUE;
    // The index counts from the lowest key: index 36 is -36 + 36 = 0, no shift.
    semitones_ = keyboard_.BaseKey() + static_cast<int>(wParam);
    CommitValues();
    return TRUE;
  }
  if (message == WM_PAINT && keyboard_.Window()) {
    // The keyboard paints itself whole when any of it is uncovered.
    RECT update{}, keys{}, both{};
    // This has to run before the base class handles the message, since painting empties the update
    // region. FALSE asks only for the rectangle, without erasing.
    if (GetUpdateRect(dialog, &update, FALSE)) {
      GetWindowRect(keyboard_.Window(), &keys);
      // The window rectangle is in screen coordinates; its two corners are mapped to the dialog's
      // to be compared with the update rectangle.
      MapWindowPoints(nullptr, dialog, reinterpret_cast<POINT*>(&keys), 2);
      if (IntersectRect(&both, &update, &keys)) InvalidateRect(keyboard_.Window(), nullptr, FALSE);
    }
  }
  return EffectPage::OnReceiveMessage(dialog, message, wParam, lParam);
}
