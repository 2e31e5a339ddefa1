// QtWriterPropertyPage: the writer's chosen sound format and video codec, the compression dialogs
// and the no-recompression box.
#pragma once

#include "filters/qtwriter/qt_writer_settings.h"
#include "filters/common/settings_page.h"

// Works on a filter that offers IQtWriterSettings; the connected pointer comes from the base
// class.
class QtWriterPropertyPage final : public SettingsPropertyPage<IQtWriterSettings> {
 public:
  explicit QtWriterPropertyPage(IUnknown* outer);
  static CUnknown* CreateInstance(IUnknown* outer, HRESULT* result) { return Create<QtWriterPropertyPage>(outer, result); }

  HRESULT OnConnect(IUnknown* object) override;
  HRESULT OnDisconnect() override;
  HRESULT OnApplyChanges() override;
  // Nothing is written on leaving the page; a changed box waits for OnApplyChanges.
  HRESULT OnDeactivate() override { return S_OK; }
  INT_PTR OnReceiveMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) override;

 private:
  void FillAudioList();
  void FillVideoList();
  void UpdateEnabling();
  void VideoDialog();
  void AudioDialog();

  // Points into the filter's own settings, from OnConnect until OnDisconnect; null outside that
  // time.
  QtWriterSettings* block_ = nullptr;
  // Read once in OnConnect, so a pin connected later does not show on an open page.
  bool videoConnected_ = true;
  bool audioConnected_ = true;
  UnsignedFixed rate_ = 0;
  int16_t sampleSize_ = 0;
  int16_t channels_ = 0;
  OSType format_ = 0;
  SCSpatialSettings spatial_{};
  char codecName_[256] = {};
  // Follows the box through UpdateEnabling and may differ from the block until the page is
  // applied.
  bool noRecompression_ = false;
};
