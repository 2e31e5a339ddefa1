// HelixEncoderPage: the RealMedia encoder's property page. It shows and edits the clip information,
// the audio and video settings and the target audiences, through IHelixEncoderSettings and the
// settings block the interface hands out.
#pragma once

#include "filters/helixencoder/helix_encoder_interface.h"
#include "ui/image_list.h"
#include "filters/common/settings_page.h"

class HelixEncoderPage final : public SettingsPropertyPage<IHelixEncoderSettings> {
 public:
  static constexpr int kMinSide = 32;
  static constexpr int kMaxSide = 2048;

  explicit HelixEncoderPage(IUnknown* outer);
  ~HelixEncoderPage() override;
  static CUnknown* CreateInstance(IUnknown* outer, HRESULT* result) { return Create<HelixEncoderPage>(outer, result); }

  HRESULT OnConnect(IUnknown* object) override;
  HRESULT OnDisconnect() override;
  HRESULT OnApplyChanges() override;
  INT_PTR OnReceiveMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) override;

  // The other side of a size that keeps the input's aspect, in multiples of 4 (0 without an input).
  static int AspectSide(int side, int inputSide, int inputOther);

 private:
  void Open();
  void FillAudiences();
  void EnableSizeControls();
  // A size edit changed (`leaving`: it lost the focus).
  void SizeEdited(int edit, bool leaving);
  void AudienceClicked(const NMITEMACTIVATE& click);
  int StateImage(int item) const;
  void SetStateImage(int item, int image);
  bool Checked(int id) const;
  int Selection(int id) const;
  static int CALLBACK CompareRates(LPARAM a, LPARAM b, LPARAM page);

  HelixEncoderSettings* block_ = nullptr;
  HIMAGELIST states_ = nullptr;
  bool applied_ = false;
  bool adjusting_ = false;
};
