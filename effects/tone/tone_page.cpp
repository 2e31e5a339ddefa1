/*
 * Connects the tone dialog to the filter's parameters. Control handlers write the new value
 * straight to the filter, and the preview reads it back from there through a callback, so the
 * filter holds the one current state. TakeApplied keeps a copy of the three values, and
 * RestoreApplied writes that copy back.
 */
#include "effects/tone/tone_page.h"

#include "effects/tone/tone_resource.h"

TonePropertyPage::TonePropertyPage(IUnknown* outer, HRESULT*)
    : GeneratorPageOf("Tone Property Page", outer, "405", 0),
      preview_([this](int* waveform, double* amplitude) {
        // Without a filter the callback leaves Curve's starting values, waveform 0 and amplitude
        // 0, which draw a flat line.
        if (!Params()) return;
        Params()->GetWaveform(waveform);
        Params()->GetAmplitude(amplitude);
      }),
      pictures_{BitmapPad(IDB_TONE_SINE), BitmapPad(IDB_TONE_SQUARE), BitmapPad(IDB_TONE_TRIANGLE)} {
  MakeAmplitude(amplitude_, IDC_TONE_AMPLITUDE_SLIDER, IDC_TONE_AMPLITUDE, IDC_TONE_AMPLITUDE_SPIN);
  amplitude_.get = Getter(&IToneGeneratorParams::GetAmplitude);
  amplitude_.set = Setter(&IToneGeneratorParams::SetAmplitude);
  MakeFrequency(frequency_, IDC_TONE_FREQUENCY, IDC_TONE_FREQUENCY_SPIN);
  frequency_.get = Getter(&IToneGeneratorParams::GetFrequency);
  frequency_.set = Setter(&IToneGeneratorParams::SetFrequency);
  groups_ = {&amplitude_, &frequency_};
}

HRESULT TonePropertyPage::InitControls() {
  preview_.Attach(GetDlgItem(m_Dlg, IDC_TONE_PREVIEW));
  const int pads[3] = {IDC_TONE_SINE_PICTURE, IDC_TONE_SQUARE_PICTURE, IDC_TONE_TRIANGLE_PICTURE};
  // The pads must be listed in the order of pictures_: sine, square, triangle.
  for (int i = 0; i < 3; ++i) pictures_[i].Attach(GetDlgItem(m_Dlg, pads[i]));
  return EffectPropertyPage::InitControls();
}

void TonePropertyPage::ShowWaveform() {
  // -1 matches no button, so all three are cleared when there is no filter to ask.
  int waveform = -1;
  if (Params()) Params()->GetWaveform(&waveform);
  // The three ids must be consecutive and in waveform order, since the distance from IDC_TONE_SINE
  // is the waveform number, here and in OnCommand.
  for (int id = IDC_TONE_SINE; id <= IDC_TONE_TRIANGLE; ++id) {
    CheckDlgButton(m_Dlg, id, id - IDC_TONE_SINE == waveform ? BST_CHECKED : BST_UNCHECKED);
  }
}

HRESULT TonePropertyPage::UpdateControls(int reason) {
  if (!Connected() || !m_Dlg) return S_OK;
  EffectPropertyPage::UpdateControls(reason);
  ShowWaveform();
  preview_.Repaint();
  return S_OK;
}

// Needs a connected filter, as Params() is used unchecked; the same holds for RestoreApplied.
void TonePropertyPage::TakeApplied() {
  Params()->GetWaveform(&appliedWaveform_);
  Params()->GetFrequency(&appliedFrequency_);
  Params()->GetAmplitude(&appliedAmplitude_);
}

void TonePropertyPage::RestoreApplied() {
  Params()->SetWaveform(appliedWaveform_);
  Params()->SetFrequency(appliedFrequency_);
  Params()->SetAmplitude(appliedAmplitude_);
}

void TonePropertyPage::OnEditCommit(int editId) {
  if (editId == IDC_TONE_AMPLITUDE) {
    Commit(amplitude_);
    MarkDirty();
    preview_.Repaint();
  } else if (editId == IDC_TONE_FREQUENCY) {
    // No repaint here: the picture doesn't depend on the frequency.
    CommitFrequency(frequency_);
    MarkDirty();
  }
}

void TonePropertyPage::OnSpin(int spinId, int delta) {
  if (spinId == IDC_TONE_AMPLITUDE_SPIN) {
    // A delta of 1 or more passes true, 0 or less passes false; its size is not used.
    Step(amplitude_, delta >= 1);
    MarkDirty();
    preview_.Repaint();
  } else if (spinId == IDC_TONE_FREQUENCY_SPIN) {
    StepFrequency(frequency_, delta >= 1);
  }
}

void TonePropertyPage::OnSlider(HWND slider) {
  if (slider != amplitude_.slider.Window()) return;
  SliderChanged(amplitude_);
  MarkDirty();
  preview_.Repaint();
}

void TonePropertyPage::OnCommand(int id, int code) {
  if (code != BN_CLICKED || id < IDC_TONE_SINE || id > IDC_TONE_TRIANGLE) return;
  Params()->SetWaveform(id - IDC_TONE_SINE);
  MarkDirty();
  preview_.Repaint();
}
