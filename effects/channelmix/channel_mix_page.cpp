/*
 * Runs the property page of both channel effects, keeping no levels of its own: the effect's
 * parameter object holds them. A handler writes the new value through Params(), then reads it back
 * to refresh the texts and, where needed, the slider, so the page shows what the effect stored
 * after limiting it. Three scales meet here: levels and texts are in percent, sliders count tenths
 * of a percent, and spins step by whole percents.
 */
#include "effects/channelmix/channel_mix_page.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "effects/channelmix/channel_mix_resource.h"

namespace {

// Holds what differs between the two pages. The primary template has no body, so a page over
// another interface does not compile. Reset values are in slider units: 1000 is 100.0 % and 500 is
// 50.0 %.
template <typename Interface>
struct PageTraits;
template <>
struct PageTraits<IMonoToStereoParams> {
  static constexpr const char* kName = "mono to stereo page";
  static constexpr const char* kTopic = "450";
  static constexpr double kReset = 1000;
};
template <>
struct PageTraits<IStereoToMonoParams> {
  static constexpr const char* kName = "stereo to mono page";
  static constexpr const char* kTopic = "451";
  static constexpr double kReset = 500;
};

}  // namespace

template <typename Interface>
ChannelMixPage<Interface>::ChannelMixPage(IUnknown* outer, HRESULT*)
    : EffectPage<Interface>(PageTraits<Interface>::kName, outer, PageTraits<Interface>::kTopic) {}

template <typename Interface>
std::string ChannelMixPage<Interface>::LevelText(float level) {
  char text[32];
  std::snprintf(text, sizeof text, "%3.1f", level);
  return text;
}

// Treats the level as an amplitude ratio to 100 %, so 50 gives -6.0dB. The text starts with the
// percent sign that LevelText leaves out.
template <typename Interface>
std::string ChannelMixPage<Interface>::DecibelText(float level) {
  // Written as a negation so that NaN lands here too, along with zero and negative levels, which
  // have no finite logarithm.
  if (!(level > 0)) return "% (-inf.)";
  char text[48];
  std::snprintf(text, sizeof text, "%% (%2.1fdB)", 20.0 * std::log10(level / 100.0));
  return text;
}

// Adds a half and truncates to round to tenths: 33.37 becomes 334.2, then 334, then 33.4. Text
// without a leading number counts as 0. The range is not checked here; the parameter setter limits
// it, so 250 is stored as 100.
template <typename Interface>
float ChannelMixPage<Interface>::ParseLevel(const std::string& text) {
  const double v = std::strtod(text.substr(0, 128).c_str(), nullptr);
  return static_cast<float>(std::trunc(v * 10.0 + 0.5) * 0.1);
}

// Gives 0 while there is no parameter object.
template <typename Interface>
float ChannelMixPage<Interface>::Level(bool left) const {
  float level = 0;
  if (this->Params()) (left ? this->Params()->GetLeftLevel(&level) : this->Params()->GetRightLevel(&level));
  return level;
}

template <typename Interface>
void ChannelMixPage<Interface>::SetLevel(bool left, float level) {
  if (left) {
    this->Params()->SetLeftLevel(level);
  } else {
    this->Params()->SetRightLevel(level);
  }
}

template <typename Interface>
void ChannelMixPage<Interface>::SetIfDifferent(int id, const std::string& text) {
  // Setting an edit's text moves its caret and raises change notifications, so equal text is left
  // alone.
  if (this->ItemText(id, 128) != text) this->SetItemText(id, text);
}

template <typename Interface>
void ChannelMixPage<Interface>::RefreshTexts() {
  for (Row* row : {&left_, &right_}) {
    const float level = Level(row == &left_);
    SetIfDifferent(row->editId, LevelText(level));
    SetIfDifferent(row->textId, DecibelText(level));
  }
}

template <typename Interface>
void ChannelMixPage<Interface>::MoveSlider(bool left) {
  Row& row = left ? left_ : right_;
  // Percent to tenths: 33.4 goes to position 334. OnSlider applies the inverse factor, and both
  // must fit the range set in InitControls.
  row.slider.SetValue(Level(left) * 10.0);
  row.slider.Invalidate();
}

template <typename Interface>
HRESULT ChannelMixPage<Interface>::InitControls() {
  for (Row* row : {&left_, &right_}) {
    this->AttachSlider(row->slider, row->sliderId, false);
    row->slider.tickStyle = 2;
    row->slider.minimum = 0;
    row->slider.maximum = 1000;
    row->slider.resetValue = PageTraits<Interface>::kReset;
    // Ten tenths, so a key step is 1 %, the same as a spin step.
    row->slider.keyStep = 10;
    // UDM_SETRANGE takes the maximum in the low word and the minimum in the high word.
    SendDlgItemMessage(this->m_Dlg, row->spinId, UDM_SETRANGE, 0, MAKELPARAM(100, 0));
    this->InstallEnterCommit(row->editId);
  }
  return S_OK;
}

template <typename Interface>
HRESULT ChannelMixPage<Interface>::UpdateControls(int) {
  // May be called before the page has a filter or a window; there is nothing to show then.
  if (!this->Connected() || !this->m_Dlg) return S_OK;
  MoveSlider(true);
  MoveSlider(false);
  int on = 0;
  this->Params()->GetReversePhaseLeft(&on);
  CheckDlgButton(this->m_Dlg, left_.reverseId, on ? BST_CHECKED : BST_UNCHECKED);
  this->Params()->GetReversePhaseRight(&on);
  CheckDlgButton(this->m_Dlg, right_.reverseId, on ? BST_CHECKED : BST_UNCHECKED);
  RefreshTexts();
  return S_OK;
}

template <typename Interface>
void ChannelMixPage<Interface>::OnEditCommit(int editId) {
  if (editId != left_.editId && editId != right_.editId) return;
  // Both edits are taken, as both may hold typed text.
  SetLevel(true, ParseLevel(this->ItemText(left_.editId, 128)));
  SetLevel(false, ParseLevel(this->ItemText(right_.editId, 128)));
  // Replaces the typed text with the stored level, so a typed 250 turns into 100.0.
  RefreshTexts();
  MoveSlider(true);
  MoveSlider(false);
}

template <typename Interface>
void ChannelMixPage<Interface>::OnSpin(int spinId, int delta) {
  if (spinId != left_.spinId && spinId != right_.spinId) return;
  const bool left = spinId == left_.spinId;
  // Only the sign of delta counts: 33.4 steps to 34.4, while 99.5 stops at 100.
  const float level = std::clamp(Level(left) + (delta > 0 ? 1.0f : -1.0f), 0.0f, 100.0f);
  SetLevel(left, level);
  RefreshTexts();
  MoveSlider(left);
}

template <typename Interface>
void ChannelMixPage<Interface>::OnSlider(HWND slider) {
  // Both sliders report here, so the row is found by window handle.
  Row* row = slider == left_.slider.Window() ? &left_ : slider == right_.slider.Window() ? &right_ : nullptr;
  if (!row) return;
  SetLevel(row == &left_, static_cast<float>(row->slider.GetValue() * 0.1));
  // The slider already stands at its new position, so only the texts follow.
  RefreshTexts();
}

// Flips the stored flag instead of reading the check box, so the two agree after a click only if
// they agreed before it; UpdateControls sets the boxes from the flags.
template <typename Interface>
void ChannelMixPage<Interface>::OnCommand(int id, int code) {
  if (code != BN_CLICKED || (id != left_.reverseId && id != right_.reverseId)) return;
  int on = 0;
  if (id == left_.reverseId) {
    this->Params()->GetReversePhaseLeft(&on);
    this->Params()->SetReversePhaseLeft(!on);
  } else {
    this->Params()->GetReversePhaseRight(&on);
    this->Params()->SetReversePhaseRight(!on);
  }
}

template class ChannelMixPage<IMonoToStereoParams>;
template class ChannelMixPage<IStereoToMonoParams>;
