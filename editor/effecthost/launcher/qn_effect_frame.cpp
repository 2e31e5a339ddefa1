/*
 * Makes the skinned pop-up frame and the launcher view inside it, and registers both steps as
 * callbacks, of which createHosted expects a frame made by createFrame and returns null for one of
 * another class.
 */
#include "editor/effecthost/launcher/qn_effect_frame.h"

#include <memory>

#include "editor/effecthost/launcher/effect_launcher_view.h"
#include "editor/kit/resource_text.h"
#include "editor/kit/tool_window_hooks.h"

IMPLEMENT_DYNCREATE(CQnEffectFrame, CQnMiniFrame)

BOOL CQnEffectFrame::Create(CWnd* parent) {
  ShowWindowState(kCaptionOptions);
  ResourceText title;
  const RECT empty{0, 0, 0, 0};
  // Taken before creation, because a failed creation can destroy the frame object; the flag can
  // still be read afterwards.
  const std::shared_ptr<const bool> alive = Lifetime();
  if (!CQnMiniFrame::Create(nullptr, title.Load(kTitle), WS_POPUP | WS_THICKFRAME | MFS_SYNCACTIVE, empty, parent, 0))
    return 0;
  return *alive ? 1 : 0;
}

EffectLauncherView* CQnEffectFrame::CreateView(const std::string& imagesFolder) {
  auto* view = new EffectLauncherView;
  // The view deletes itself with its window.
  if (!view->Create(this, imagesFolder)) return nullptr;
  view_ = view;
  SetClient(view);
  RecalcLayout();
  return view_;
}

void InstallEffectLauncher() {
  ToolWindowHooks& hooks = GetToolWindowHooks();
  hooks.effectLauncher.createFrame = [](CFrameWnd* main) -> CFrameWnd* {
    auto* frame = new CQnEffectFrame;
    const std::shared_ptr<const bool> alive = frame->Lifetime();
    if (!frame->Create(main)) {
      // Deletes the frame only if it hasn't already gone during the failed creation.
      if (*alive) delete frame;
      return nullptr;
    }
    return frame;
  };
  hooks.effectLauncher.createHosted = [](CFrameWnd* frame) -> EffectLauncherHost* {
    auto* effect = dynamic_cast<CQnEffectFrame*>(frame);
    return effect ? effect->CreateView() : nullptr;
  };
}
