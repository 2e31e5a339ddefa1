// The skinned windows' own tool tips. `ToolTipWnd` is a one-line tip its owner places; `TipsWindow`
// holds hot rectangles ("tools") of an owner window, follows the mouse through the messages the
// owner relays, shows the tool's text once the cursor has rested for 500 ms and hides it after a
// delay. Only one tip shows at a time in the whole program. GUI thread only.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "ui/framework/wnd.h"

// The tip background the system's tool-tip control reports on `owner`.
COLORREF SystemTipColor(HWND owner);
// Height 12, proof quality, Shift-JIS on a Japanese user interface.
HFONT CreateTipFont(const char* face);

class ToolTipWnd : public CWnd {
 public:
  explicit ToolTipWnd(HWND owner);
  ~ToolTipWnd() override;
  void Show(const char* text, int x, int y);
  const std::string& Text() const { return text_; }

 protected:
  void OnPaint();

 private:
  HWND owner_;
  HFONT font_ = nullptr;
  std::string text_;
  COLORREF background_;

  DECLARE_MESSAGE_MAP()
};

// One hot rectangle, in the owner's window coordinates.
class TipTool {
 public:
  TipTool(int id, const RECT& rect, std::string text) : id_(id), rect_(rect), text_(std::move(text)) {}
  virtual ~TipTool() = default;
  virtual bool FindById(int id) const { return id_ == id; }
  virtual bool HitTest(POINT point) const { return PtInRect(&rect_, point) != FALSE; }
  int Id() const { return id_; }
  const RECT& Rect() const { return rect_; }
  const std::string& Text() const { return text_; }

 private:
  int id_;
  RECT rect_;
  std::string text_;
};

class TipsWindow : public CWnd {
 public:
  static constexpr UINT_PTR kRestTimer = 1;
  static constexpr UINT_PTR kHideTimer = 2;
  static constexpr UINT kRestMs = 500;
  static constexpr UINT kDefaultFormat = 2053;  // centred both ways, no prefix

  TipsWindow(HWND owner, const char* face);
  ~TipsWindow() override;
  BOOL CreateTip(DWORD extraStyle);

  // Relays the owner's mouse and key messages; 1 for those it relays.
  virtual BOOL FilterMessage(HWND window, UINT message);
  // Kills the tip timer and hides whatever tip shows.
  virtual void Cancel();
  virtual void SetAutoHide(UINT milliseconds) { autoHide_ = milliseconds; }
  virtual void Enable(BOOL on);
  virtual void RelayEvent(HWND window, UINT message);
  // The list's nodes, the first empty one included.
  virtual int ToolCount() const { return static_cast<int>(tools_.size()); }
  virtual TipTool* CurrentTool() const { return current_; }
  // Id 0 removes the newest tool. 1 when one went.
  virtual BOOL RemoveTool(int id);
  virtual BOOL AddTool(const char* text, const RECT& rect, int id);
  virtual void Draw(HDC dc);

  void SetFormat(UINT flags) { format_ = flags; }
  UINT Format() const { return format_; }
  BOOL IsEnabled() const { return enabled_; }
  bool IsShown() const { return shown_; }
  const std::string& Text() const { return text_; }
  HWND Owner() const { return owner_; }
  COLORREF Background() const { return background_; }
  void SetBackground(COLORREF color) { background_ = color; }

  // The size a text takes in the tip (text plus the 8-pixel margin) and where a tip of that size
  // under `cursor` goes inside `limit`.
  SIZE MeasureText(HDC dc, const std::string& text) const;
  static POINT PlaceTip(POINT cursor, SIZE size, int cursorHeight, const RECT& limit);
  // The tips window showing a tip, if any.
  static TipsWindow* Showing();

 protected:
  void OnPaint();
  void OnTimer(UINT_PTR id);

 private:
  void ShowTip();
  void Hide();
  TipTool* ToolAt(POINT screen) const;
  void StartTimer(UINT_PTR id, UINT milliseconds);

  HFONT font_ = nullptr;
  std::string text_;
  UINT format_ = kDefaultFormat;
  UINT autoHide_ = 2000;
  BOOL enabled_ = FALSE;
  bool shown_ = false;
  std::vector<std::unique_ptr<TipTool>> tools_;
  TipTool* current_ = nullptr;
  HWND owner_;
  COLORREF background_;

  DECLARE_MESSAGE_MAP()
};

// A created tips window with the system tip colour, or null when it cannot be made. Nonzero
// `format` replaces the default DrawText flags.
std::unique_ptr<TipsWindow> CreateTipsWindow(HWND owner, DWORD extraStyle, UINT format);
