/*
 * Shows the reverb's parameters as sliders and radio buttons and writes user changes back. Both
 * pages share the ReverbPage code and differ in the field list they hand to its protected
 * constructor, where each field pairs a control with a getter and a setter. InitControls sets the
 * ranges, UpdateControls pulls values from the parameter object, and OnSlider and OnCommand push
 * them to it.
 */
#include "effects/reverb/reverb_page.h"

#include <cmath>

#include "effects/reverb/reverb_resource.h"

// Each row gives control, minimum, maximum, home, step, orientation, getter and setter. The ranges
// repeat the limits of the parameter object.
ReverbPage::ReverbPage(IUnknown* outer, HRESULT*)
    : ReverbPage(outer, IDD_REVERB_PAGE, 1,
                 {{IDC_REVERB_LENGTH, 0, 3000, 1500, 10, false, &IReverbParams::GetReverbLength, &IReverbParams::SetReverbLength},
                  {IDC_REVERB_OUTPUT, 0, 20000, 10000, 100, false, &IReverbParams::GetOutputLevel, &IReverbParams::SetOutputLevel}},
                 true) {}

ReverbPage::ReverbPage(IUnknown* outer, int dialogId, int titleId, std::vector<Field> fields, bool radios)
    : EffectPage(dialogId == IDD_REVERB_PAGE ? "reverb page" : "reverb page 2", outer, "423", dialogId, titleId),
      sliders_(fields.size()),
      radios_(radios) {
  // The controls cannot be copied: each slot is filled where it lies.
  for (size_t i = 0; i < fields.size(); ++i) sliders_[i].field = fields[i];
}

// The home values here and on the first page equal the first preset's settings.
ReverbAdvancedPage::ReverbAdvancedPage(IUnknown* outer, HRESULT*)
    : ReverbPage(outer, IDD_REVERB_ADVANCED_PAGE, 2,
                 {{IDC_REVERB_EARLY_TIME, 0, 500, 0, 10, false, &IReverbParams::GetEarlyReflectionTime,
                   &IReverbParams::SetEarlyReflectionTime},
                  {IDC_REVERB_SPREAD, 0, 10, 2, 1, false, &IReverbParams::GetSpread, &IReverbParams::SetSpread},
                  {IDC_REVERB_DRY, 0, 20000, 5000, 100, false, &IReverbParams::GetDryLevel, &IReverbParams::SetDryLevel},
                  {IDC_REVERB_EQ_LOW, 0, 240, 100, 1, true, &IReverbParams::GetEqLow, &IReverbParams::SetEqLow},
                  {IDC_REVERB_EQ_MIDDLE, 0, 240, 120, 1, true, &IReverbParams::GetEqMiddle, &IReverbParams::SetEqMiddle},
                  {IDC_REVERB_EQ_HIGH, 0, 240, 120, 1, true, &IReverbParams::GetEqHigh, &IReverbParams::SetEqHigh}},
                 false) {}

// Relies on the button identifiers being consecutive in type order: the first plus 2 gives type 2.
// UpdateControls uses the same mapping in reverse.
int ReverbPage::TypeOfButton(int id) {
  return id >= IDC_REVERB_ROOM_SMALL && id <= IDC_REVERB_HALL_LARGE ? id - IDC_REVERB_ROOM_SMALL : -1;
}

HRESULT ReverbPage::InitControls() {
  for (Slider& s : sliders_) {
    const Field& f = s.field;
    SetUpSlider(s.control, f.id, f.minimum, f.maximum, f.home, f.step, f.vertical);
  }
  return S_OK;
}

HRESULT ReverbPage::UpdateControls(int) {
  if (!Params() || !m_Dlg) return S_FALSE;
  for (Slider& s : sliders_) {
    int value = 0;
    (Params()->*s.field.get)(&value);
    s.control.SetValue(value);
    s.control.Invalidate();
  }
  if (radios_) {
    int type = 0;
    Params()->GetReflectionType(&type);
    CheckRadioButton(m_Dlg, IDC_REVERB_ROOM_SMALL, IDC_REVERB_RADIO_LAST, IDC_REVERB_ROOM_SMALL + type);
  }
  return S_OK;
}

// The window handle picks the field; the fraction of a position is dropped, so 1234.7 is stored as
// 1234.
void ReverbPage::OnSlider(HWND slider) {
  for (Slider& s : sliders_) {
    if (s.control.Window() == slider) (Params()->*s.field.set)(static_cast<int>(std::trunc(s.control.GetValue())));
  }
}

void ReverbPage::OnCommand(int id, int) {
  // The parameter object's change notice arrives as a command, and the whole page is read again.
  if (id == kPageNotifyId) {
    UpdateControls(0);
    return;
  }
  const int type = radios_ ? TypeOfButton(id) : -1;
  if (type < 0) return;
  CheckRadioButton(m_Dlg, IDC_REVERB_ROOM_SMALL, IDC_REVERB_RADIO_LAST, id);
  Params()->SetReflectionType(type);
}
