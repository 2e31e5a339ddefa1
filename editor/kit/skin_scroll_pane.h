// The skinned scroll window of the effect launcher and the mixer view: its bar is sized from the
// skin's scroll-bar pictures and every part is drawn from them.
#pragma once

#include "editor/kit/skin_scroll_wnd.h"

class SkinScrollPane : public SkinScrollWnd {
 public:
  SkinScrollPane() { skinDrawing_ = true; }
  BOOL Create(DWORD style, const RECT& rect, CWnd* parent, UINT id) override;
  // A quarter of picture 112's width for a vertical bar, else -1.
  int GetVertBarWidth() const;
  // Picture 105's height for a horizontal bar, else -1.
  int GetHorzBarHeight() const;

 protected:
  BOOL DrawItem(HDC dc, RECT& rect, UINT bar, UINT item, UINT state) override;
};
