// The frame of a floating tool window: a mini frame whose caption, borders and caption buttons are
// drawn and operated by its caption skin, which can roll the window up to its title bar.
#pragma once

#include <memory>

#include "editor/kit/caption_skin.h"
#include "ui/framework/frames.h"

// Frame styles of tool windows: activation follows the owner, and the frame sizes.
inline constexpr DWORD MFS_SYNCACTIVE = 0x00000100L;
inline constexpr DWORD MFS_THICKFRAME = WS_THICKFRAME;
// The framework's question whether a floating frame should look active; answered, never sent here.
inline constexpr UINT WM_FLOATSTATUS = 0x036D;

class CQnMiniFrame : public CMiniFrameWnd {
  DECLARE_DYNCREATE(CQnMiniFrame)
 public:
  CQnMiniFrame();
  ~CQnMiniFrame() override;

  // Re-lays the hosted window out for the mode; the controller's frame does.
  virtual void ApplyMode() {}
  virtual void OnHelpButton() {}
  virtual void SetButtons(UINT flags);
  virtual void SetTrackSizes(int minWidth, int minHeight, int maxWidth, int maxHeight);
  virtual void GetTrackSizes(SIZE* minimum, SIZE* maximum);
  virtual RECT GetBorders();
  virtual void EnableCaptionSkin(UINT flags);
  // The name the effect hosts know it by.
  void ShowWindowState(UINT flags) { EnableCaptionSkin(flags); }

  void SetClient(CWnd* client);
  CWnd* GetClient() const { return client_; }
  bool IsRolledUp() const { return caption_->IsRolledUp(); }
  void SetRolledUp(bool on) { caption_->SetRolledUp(on); }
  // The normal rectangle corrected to the track sizes, then set.
  void ApplyPlacement(const WINDOWPLACEMENT& placement);
  void RestorePlacement(const WINDOWPLACEMENT& placement, bool rolledUp);
  int Mode() const { return mode_; }
  void SetMode(int mode) { mode_ = mode; }
  bool IsSkinned() const { return skinned_; }
  CaptionSkin& Caption() { return *caption_; }
  // False once the frame has deleted itself.
  std::shared_ptr<const bool> Lifetime() const { return alive_; }

  BOOL PreTranslateMessage(MSG* msg) override;
  BOOL OnCmdMsg(UINT id, int code, void* extra, AFX_CMDHANDLERINFO* handlerInfo) override;
  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
  void PostNcDestroy() override;

 protected:
  // The skinned answers; false hands the message on to the platform.
  bool SkinnedMessage(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result);
  void OnGetMinMaxInfo(MINMAXINFO* info);
  BOOL OnSetCursor(LRESULT hit);

  CWnd* client_ = nullptr;
  int mode_ = 1;
  bool skinned_ = false;
  std::unique_ptr<CaptionSkin> caption_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

// The normal rectangle of `placement` corrected to the track sizes.
RECT CorrectToTrackSizes(RECT normal, SIZE minimum, SIZE maximum);
