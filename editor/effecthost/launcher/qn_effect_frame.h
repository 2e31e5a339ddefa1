// The effect launcher's tool-window frame: a skinned mini frame that holds one launcher view.
#pragma once

#include "editor/kit/qn_mini_frame.h"

class EffectLauncherView;

class CQnEffectFrame : public CQnMiniFrame {
  DECLARE_DYNCREATE(CQnEffectFrame)
 public:
  static constexpr UINT kCaptionOptions = 41;
  static constexpr UINT kTitle = 20490;  // "Effect Launcher"

  CQnEffectFrame() = default;
  // 1 when the frame was made, else 0.
  BOOL Create(CWnd* parent);
  EffectLauncherView* CreateView(const std::string& imagesFolder = std::string());
  EffectLauncherView* View() const { return view_; }

 private:
  EffectLauncherView* view_ = nullptr;
};

// Registers the launcher with the main frame's tool windows.
void InstallEffectLauncher();
