// The effect launcher: the editor's effects and channel tools as a grid of picture buttons in two
// tabbed groups, five rows visible with a skinned scroll bar. A button sends its menu command to the
// active multitrack view as the menu would, and shows disabled while the document can't run it.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "editor/kit/skin_parts.h"
#include "editor/kit/skin_scroll_wnd.h"
#include "editor/kit/tips_window.h"
#include "editor/kit/tool_window_hooks.h"
#include "ui/framework/view.h"

class CQnMultiTrackDoc;

class EffectLauncherView : public CView, public EffectLauncherHost {
 public:
  static constexpr UINT kScrollBarId = 100;
  static constexpr int kVisibleRows = 5;
  static constexpr int kColumns = 4;
  static constexpr int kButtonsLeft = 12;
  static constexpr int kButtonsTop = 37;
  static constexpr int kTabsLeft = 7;
  static constexpr int kTabsTop = 5;
  static constexpr int kScrollBarWidth = 16;
  static constexpr UINT kCancelCommand = 1129;
  enum MouseState { kHoldingTab = 0, kHoldingButton = 1, kIdle = 3 };

  EffectLauncherView();
  ~EffectLauncherView() override;

  // A visible child of `frame` filling it; the pictures come from `imagesFolder` (ending in a
  // separator; empty: the program's images folder).
  BOOL Create(CWnd* frame, const std::string& imagesFolder = std::string());

  // The multitrack view that receives the commands (a CView that is a MultiTrackViewLink); none
  // disables every button.
  void SetView(CView* view);
  CView* View() const { return view_; }

  // ---- EffectLauncherHost ----
  CWnd* Window() override { return this; }
  void RecalcLayout() override;
  LONG GetState() override;
  void GetTrackSizes(SIZE* minimum, SIZE* maximum) override;
  MultiTrackViewLink* GetAttachedView() override;
  void AttachView(MultiTrackViewLink* view) override;

  // ---- what the tests read and drive ----
  struct Button {
    std::unique_ptr<SkinButtonPart> part;
    std::string picture;  // the path it was made from
    int command = 0;
    UINT tip = 0;
    bool enabled = false;
  };
  const std::vector<Button>& Group(int group) const { return groups_[group]; }
  int CurrentGroup() const { return current_; }
  int FocusIndex() const { return focus_; }
  int FirstRow() const { return firstRow_; }
  int RowCount() const;
  // The hit: 0 a tab, 1 a button of the current group, 3 nothing; the index in `index`.
  int HitTest(POINT point, int* index) const;
  // The keys as the view takes them; `shift` for Shift+Tab.
  void HandleKey(UINT key, bool shift);
  // The tool-tip texts registered, in layout order.
  std::vector<std::string> TipTexts() const;
  // The state cell a button of the current group is drawn in, and whether the focus frame shows.
  int ButtonState(int index) const;
  bool FocusFrameShown() const;
  void UpdateScrollBar();
  SkinScrollWnd& ScrollBar() { return scrollBar_; }

  void OnDraw(CDC* dc) override;

 protected:
  int OnCreate(LPCREATESTRUCT cs);
  void OnSize(UINT type, int cx, int cy);
  void OnPaint();
  BOOL OnEraseBkgnd(CDC* dc);
  void OnLButtonDown(UINT flags, CPoint point);
  void OnLButtonUp(UINT flags, CPoint point);
  void OnMouseMove(UINT flags, CPoint point);
  void OnKeyDown(UINT key, UINT repeat, UINT flags);
  void OnVScroll(UINT code, UINT pos, HWND bar);
  BOOL OnMouseWheel(UINT flags, short delta, CPoint point);
  BOOL PreTranslateMessage(MSG* msg) override;
  DECLARE_MESSAGE_MAP()

 private:
  CQnMultiTrackDoc* Document() const;
  MultiTrackViewLink* ViewLink() const;
  LONG ActiveTool() const;
  void Paint(HDC dc);
  void SendCommand(int command);
  void ScrollTo(int row);
  int MaxRow() const;
  void EnsureFocusVisible();
  bool RolledUp() const;
  bool InsideClient(const RECT& rect) const;
  int ButtonCount() const { return static_cast<int>(groups_[current_].size()); }

  std::string imagesFolder_;
  CView* view_ = nullptr;
  SkinScrollWnd scrollBar_;
  std::unique_ptr<TipsWindow> tips_;
  std::vector<int> tipIds_;
  std::vector<std::string> tipTexts_;
  std::vector<std::unique_ptr<SkinButtonPart>> tabs_;
  std::vector<Button> groups_[2];
  int current_ = 0;
  int focus_ = 0;
  int hot_ = -1;
  int pressed_ = -1;
  int mouseState_ = kIdle;
  // A held button looks pressed only while the pointer is over it.
  bool pressedLook_ = false;
  // Enter draws the focused button pressed while its command runs.
  bool enterPressed_ = false;
  int firstRow_ = 0;
  SIZE minimum_{128, 128};
  SIZE maximum_{-1, -1};
};
