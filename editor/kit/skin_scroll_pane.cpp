/*
 * Gives the plain scroll window its skin: creation takes the bar and arrow sizes from the
 * pictures, then each item the kit wants painted passes through DrawItem to the shared part
 * painter.
 */
#include "editor/kit/skin_scroll_pane.h"

#include "editor/kit/scroll_bar_skins.h"
#include "editor/kit/skin_images.h"

BOOL SkinScrollPane::Create(DWORD style, const RECT& rect, CWnd* parent, UINT id) {
  // OnCreate settles bar_ during this call, so the sizes can be chosen only afterwards.
  if (!SkinScrollWnd::Create(style, rect, parent, id)) return FALSE;
  if (bar_ == SB_VERT) SetBarSize(-1, GetSkinImageSize(112).cx / 4);
  else SetBarSize(GetSkinImageSize(105).cy, -1);
  // Keeps room for both end caps: 4 + 4 = 8 pixels by the skin table.
  SetMinThumbSize(GetSkinImageSize(107).cx + GetSkinImageSize(109).cx);
  return TRUE;
}

int SkinScrollPane::GetVertBarWidth() const { return bar_ == SB_VERT ? GetSkinImageSize(112).cx / 4 : -1; }

int SkinScrollPane::GetHorzBarHeight() const { return bar_ == SB_HORZ ? GetSkinImageSize(105).cy : -1; }

BOOL SkinScrollPane::DrawItem(HDC dc, RECT& rect, UINT bar, UINT item, UINT state) {
  if (item == skin::kPartPageLeftUp || item == skin::kPartPageRightDown) {
    int min = 0, max = 0;
    // A bar with nothing to scroll shows its background picture.
    if (scrollkit::GetScrollRange(m_hWnd, bar == SB_VERT ? SB_VERT : SB_HORZ, &min, &max) && min == max) {
      state |= skin::kStateDisabled;
    }
  }
  return DrawSkinScrollBarPart(dc, rect, bar, item, state);
}
