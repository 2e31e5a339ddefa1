/*
 * Paints marker labels and marker lines with GDI from lists whose positions, images and colour
 * indices are already worked out. The label pass restores the font, text colour and background
 * mode it changed.
 */
#include "editor/view/marker_drawing.h"

#include "editor/kit/shared_fonts.h"
#include "editor/kit/skin_images.h"
#include "editor/view/waveform_renderer.h"

void DrawMarkerLabels(HDC dc, const MarkerLabels& labels) {
  if (!labels.drawn || labels.labels.empty()) return;
  CFont* font = GetStaticGdiObject(kMarkerFont);
  HGDIOBJ oldFont = font && font->m_hObject ? SelectObject(dc, font->m_hObject) : nullptr;
  const int oldMode = SetBkMode(dc, TRANSPARENT);
  const COLORREF oldColour = GetTextColor(dc);
  for (const MarkerLabel& label : labels.labels) {
    // Flags come before the name check, so a marker with an empty name still shows its flags.
    for (const MarkerFlag& flag : label.flags) DrawSkinImage(dc, flag.image, flag.x, flag.y);
    if (label.name.empty()) continue;
    SetTextColor(dc, ViewColour(label.colour));
    RECT r{label.nameLeft, labels.nameBand.top, labels.nameBand.right, labels.nameBand.bottom};
    DrawText(dc, label.name.c_str(), static_cast<int>(label.name.size()), &r, DT_SINGLELINE | DT_TOP | DT_LEFT);
  }
  SetTextColor(dc, oldColour);
  SetBkMode(dc, oldMode);
  if (oldFont) SelectObject(dc, oldFont);
}

void DrawMarkerLineList(HDC dc, const std::vector<MarkerLine>& lines) {
  for (const MarkerLine& line : lines) {
    const ViewRect& r = line.rect;
    if (r.Empty()) continue;
    // Without a skin image for the line, the rectangle is filled with view colour 11 instead.
    if (GetSkinImage(line.image)) DrawSkinImageTiled(dc, line.image, r.left, r.top, r.right, r.bottom);
    else FillSolid(dc, r, ViewColour(11));
  }
}
