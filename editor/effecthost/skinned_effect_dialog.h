// What the effect dialogs that host an effect's own property pages share: the skinned look (its
// background, owner-drawn buttons and tabs, control colours and caption), the page host, and
// letting go of both when the window goes.
#pragma once

#include "editor/effecthost/dialog_controls.h"
#include "editor/effecthost/effect_dialog_skin.h"
#include "editor/effecthost/effect_page_host.h"
#include "ui/framework/dialog.h"

class SkinnedEffectDialog : public CDialog {
 public:
  SkinnedEffectDialog(UINT templateId, CWnd* parent);
  ~SkinnedEffectDialog() override;

  const EffectPageHost& Pages() const { return pages_; }

 protected:
  BOOL PreTranslateMessage(MSG* msg) override;
  BOOL OnWndMsg(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) override;
  LRESULT OnDrawItem(WPARAM wParam, LPARAM lParam);
  LRESULT OnDestroy(WPARAM wParam, LPARAM lParam);
  // The dialog's own steps at WM_DESTROY, after the pages and the skin have gone.
  virtual void OnDestroyDialog() {}

  EffectPageHost pages_;
  EffectDialogSkin skin_;
  DECLARE_MESSAGE_MAP()
};
