// The pitch shift page: a six-octave keyboard whose lowest key is -36 semitones, the shift shown
// and typed as a frequency factor, and "Same Length", which only shifts of at most an octave keep.
// Every change goes to the filter at once.
#pragma once

#include <string>

#include "effects/framework/effect_property_page.h"
#include "effects/interfaces/pitch_shift_params.h"
#include "effects/pitchshift/piano_key_control.h"
#include "effects/pitchshift/pitch_shift_effect.h"

class PitchShiftPage final : public EffectPage<IPitchShiftParams> {
 public:
  static constexpr int kLowest = -36;
  static constexpr int kHighest = 35;

  PitchShiftPage(IUnknown* outer, HRESULT* result);

  HRESULT InitControls() override;
  HRESULT UpdateControls(int reason) override;
  INT_PTR OnReceiveMessage(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) override;

  static double FactorOf(int semitones);
  // The edit's text of a shift: the factor to four places.
  static std::string FactorText(int semitones);
  // The nearest whole shift to a typed factor; text that is no number, zero or negative gives the
  // lowest.
  static int SemitonesOfText(const std::string& text);
  // Only shifts within an octave keep the length.
  static bool KeepsLength(int semitones) { return semitones >= -12 && semitones <= 12; }

  PianoKeyControl& Keyboard() { return keyboard_; }

 protected:
  void OnEditCommit(int editId) override;
  void OnCommand(int id, int code) override;

 private:
  BOOL CommitValues();

  int semitones_ = 0;
  int sameLength_ = 0;
  PianoKeyControl keyboard_;
};
