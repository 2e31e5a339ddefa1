// The generic editor of a VST plug-in without its own: three parameters side by side in panels,
// each with its name, value text and unit, a frame and a marker on the selected one, and a
// horizontal scroll bar when there are more than three. A click selects a parameter (scrolling
// by one at either edge) and tells the parent with WM_NOTIFY code 1.
#pragma once

#include <memory>
#include <string>

#include "ui/framework/wnd.h"

class KnobCtrl;
class SkinImage;
class VstPlugin;

class VstParameterBrowser : public CWnd {
 public:
  static constexpr int kColumns = 3;
  static constexpr int kPanelWidth = 105;
  static constexpr UINT kNotifySelected = 1;

  VstParameterBrowser();
  ~VstParameterBrowser() override;

  // A child (id 1) of `parent` in `rect`; `knob` follows the selected parameter's value.
  BOOL Create(VstPlugin* plugin, const RECT& rect, CWnd* parent, KnobCtrl* knob, const std::string& imagesFolder);

  int First() const { return first_; }
  int Selected() const { return selected_; }
  HWND ScrollBar() const { return bar_; }
  // What the panel of parameter `index` shows: name, value and unit, each trimmed.
  std::string Name(int index) const;
  std::string Display(int index) const;
  std::string Label(int index) const;
  void Scroll(UINT code, int position);

 protected:
  void OnPaint();
  void OnLButtonDown(UINT flags, CPoint point);
  void OnHScroll(UINT code, UINT pos, HWND bar);
  BOOL OnEraseBkgnd(CDC* dc);
  DECLARE_MESSAGE_MAP()

 private:
  int Count() const;
  void DrawPanel(HDC dc, int column, int parameter, int textHeight);

  VstPlugin* plugin_ = nullptr;
  KnobCtrl* knob_ = nullptr;
  HWND bar_ = nullptr;
  int first_ = 0;
  int selected_ = 0;
  std::unique_ptr<SkinImage> marker_;
};

// Text with spaces, tabs and line ends taken off both ends.
std::string TrimText(const std::string& text);
