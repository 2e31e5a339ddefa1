// The handle bars: the small modeless bars under the view while it is in the fade handle mode
// (FadeInOutHandleDialog) or the envelope handle mode (FadeHandleDialog). They choose the fade's
// direction and curve, reset the handles, start and stop the preview and give help; applying or
// discarding the edit belongs to the document and the view.
#pragma once

#include "editor/document/handle_bar_view.h"
#include "editor/effecthost/fade_curve.h"
#include "ui/framework/dialog.h"

class HandleBarBase : public CDialog {
 public:
  // Created as a child of `host`, the frame window whose visibility is the bar's.
  BOOL CreateIn(CWnd* host);
  // The transport window that the bar disables while its mode runs.
  void SetControllerWindow(HWND controller) { controller_ = controller; }
  HandleBarView* View() const { return view_; }

 protected:
  HandleBarBase(UINT idTemplate, int mode);
  ~HandleBarBase() override;
  // Stops the attached view's preview when it runs in this bar's mode.
  void StopPreviewOfMode();
  // Shows or hides the host frame; its previous visibility.
  BOOL ShowHost(BOOL show);
  BOOL IsInMode() const { return view_ && view_->GetEditMode() == mode_; }
  void EnableMode(BOOL on);
  void OnPreview();
  void OnHelp();
  // The controls the preview disables besides Preview itself.
  virtual void EnableChoiceControls(BOOL enable);
  LRESULT OnDrawItem(WPARAM wParam, LPARAM lParam);
  LRESULT OnControlColour(WPARAM wParam, LPARAM lParam);
  BOOL OnWndMsg(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) override;
  void OnOK() override {}
  void OnCancel() override {}

  HandleBarView* view_ = nullptr;
  HWND controller_ = nullptr;
  HBRUSH background_ = nullptr;
  int mode_;
};

// Bar 136, for the fade handles.
class FadeInOutHandleDialog : public HandleBarBase {
 public:
  FadeInOutHandleDialog();
  // Stores the bar's choice into the old view's document, takes the new document's choice and
  // shows the bar when the new view is in the fade mode.
  BOOL SetView(HandleBarView* view);
  // 1 when the mode starts (fade in, linear), 0 when it ends.
  void Enable(BOOL on);
  // A click on one of the four choices, or Reset Handle.
  void Choose(UINT id);
  void OnReset();

  UINT Direction() const { return direction_; }
  UINT Curve() const { return curve_; }

 protected:
  void EnableChoiceControls(BOOL enable) override;
  void OnFadeIn() { Choose(5139); }
  void OnFadeOut() { Choose(5140); }
  void OnSine() { Choose(5124); }
  void OnLinear() { Choose(5125); }
  DECLARE_MESSAGE_MAP()

 private:
  void CheckChoice();
  UINT DirectionCommand() const { return direction_ == 5139 ? kHandleFadeIn : kHandleFadeOut; }
  UINT CurveCommand() const { return curve_ == 5125 ? kHandleLinear : kHandleSine; }

  UINT direction_ = 5139;
  UINT curve_ = 5125;
};

// Bar 131, for the envelope handles.
class FadeHandleDialog : public HandleBarBase {
 public:
  FadeHandleDialog();
  BOOL SetView(HandleBarView* view);
  void Enable(BOOL on);
  void OnReset();

 protected:
  DECLARE_MESSAGE_MAP()
};
