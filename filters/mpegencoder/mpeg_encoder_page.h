// MpegEncoderPage: the encoder filter's settings page (dialog 106): the audio bit rate, the MPEG
// type, the frame rate, the bit-rate mode with its average and maximum, and "No Recompression".
#pragma once

#include "com/com_ptr.h"
#include "filters/mpegencoder/mpeg_encoder_interface.h"
#include "ui/property_page.h"

class MpegEncoderPage final : public CBasePropertyPage {
 public:
  explicit MpegEncoderPage(IUnknown* outer);
  static CUnknown* CreateInstance(IUnknown* outer, HRESULT* result);

  HRESULT OnConnect(IUnknown* object) override;
  HRESULT OnDisconnect() override;
  HRESULT OnActivate() override;
  HRESULT OnDeactivate() override;
  HRESULT OnApplyChanges() override;
  INT_PTR OnReceiveMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) override;

 private:
  void OpenDialog();
  void FillControls();
  void OnCommand(int id, int code);
  // The mode buttons after the MPEG type: off (constant shown) for MPEG-1 or no recompression.
  void FollowType(bool mpeg1);
  void EnableVideoControls(bool on);
  void ReadControls();
  bool VideoControlsOn() const;

  vs::com::ComPtr<IMpegEncoderParams> params_;
  MpegEncoderParams copy_{};
  bool video_ = false;
  bool audio_ = false;
  LONG offerNoRecompression_ = 0;
  LONG noRecompression_ = 0;
  int mode_ = 1;
  bool filled_ = false;
};
