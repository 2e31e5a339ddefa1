// The silence generator's page: nothing to set, so a blank dialog that reports its help topic.
#pragma once

#include "effects/framework/effect_module.h"
#include "effects/interfaces/silence_generator_params.h"
#include "ui/property_page.h"

class SilencePropertyPage final : public CBasePropertyPage, private EffectModuleObject {
 public:
  SilencePropertyPage(IUnknown* outer, HRESULT* result);
  ~SilencePropertyPage() override;

  STDMETHODIMP GetPageInfo(PROPPAGEINFO* info) override;
  HRESULT OnConnect(IUnknown* filter) override;
  HRESULT OnDisconnect() override;
  HRESULT OnActivate() override;
  HRESULT OnDeactivate() override;
  // While active it claims WM_DESTROY and WM_COMMAND and nothing else.
  INT_PTR OnReceiveMessage(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) override;

 private:
  ISilenceGeneratorParams* params_ = nullptr;
  bool active_ = false;
};
