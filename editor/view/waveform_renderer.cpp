#include "editor/view/waveform_renderer.h"

#include <new>
#include <vector>

#include "editor/document/document_links.h"
#include "editor/document/edit_host.h"
#include "editor/kit/shared_fonts.h"
#include "editor/kit/skin_images.h"
#include "ui/framework/wnd.h"

COLORREF ViewColour(int index) { return index < 0 ? GetSysColor(-index) : GetSkinColor(index); }

RECT ToRect(const ViewRect& r) { return RECT{r.left, r.top, r.right, r.bottom}; }

void FillSolid(HDC dc, const ViewRect& rect, COLORREF colour) {
  if (rect.Empty()) return;
  // An opaque empty text fills with the background colour and makes no brush: a paint fills
  // hundreds of rectangles.
  const RECT r = ToRect(rect);
  const COLORREF background = SetBkColor(dc, colour);
  ExtTextOut(dc, 0, 0, ETO_OPAQUE, &r, "", 0, nullptr);
  SetBkColor(dc, background);
}

void SolidLine(HDC dc, int x1, int y1, int x2, int y2, COLORREF colour) {
  HPEN pen = CreatePen(PS_SOLID, 1, colour);
  HGDIOBJ old = SelectObject(dc, pen);
  MoveToEx(dc, x1, y1, nullptr);
  LineTo(dc, x2, y2);
  SelectObject(dc, old);
  DeleteObject(pen);
}

namespace {

// A solid 1-pixel pen selected while it lives.
class PenScope {
 public:
  PenScope(HDC dc, COLORREF colour) : dc_(dc), pen_(CreatePen(PS_SOLID, 1, colour)) {}
  ~PenScope() { DeleteObject(pen_); }
  HPEN Pen() const { return pen_; }

 private:
  HDC dc_;
  HPEN pen_;
};

// Lines in the order given, those of one pen in a row handed to the context in one call: a row
// of the waveform is thousands of them. The current position ends where the last line ended.
class LineBatch {
 public:
  // `lines`: how many are to come, so that the list is not copied as it grows.
  LineBatch(HDC dc, HPEN pen, size_t lines) : dc_(dc), pen_(pen), old_(SelectObject(dc, pen)) {
    points_.reserve(2 * lines);
    counts_.reserve(lines);
  }
  ~LineBatch() {
    Flush();
    if (moved_) MoveToEx(dc_, end_.x, end_.y, nullptr);
    SelectObject(dc_, old_);
  }
  LineBatch(const LineBatch&) = delete;
  LineBatch& operator=(const LineBatch&) = delete;

  void Add(HPEN pen, int x1, int y1, int x2, int y2) {
    if (pen != pen_) {
      Flush();
      SelectObject(dc_, pen);
      pen_ = pen;
    }
    points_.push_back({x1, y1});
    points_.push_back({x2, y2});
    end_ = {x2, y2};
    moved_ = true;
  }
  void Add(HPEN pen, const StrokeLine& line) { Add(pen, line.x1, line.y1, line.x2, line.y2); }

  // Before drawing anything else, so that it lands over the lines before it.
  void Flush() {
    if (points_.empty()) return;
    counts_.assign(points_.size() / 2, 2);
    PolyPolyline(dc_, points_.data(), counts_.data(), static_cast<DWORD>(counts_.size()));
    points_.clear();
  }

 private:
  HDC dc_;
  HPEN pen_;
  HGDIOBJ old_;
  std::vector<POINT> points_;
  std::vector<DWORD> counts_;
  POINT end_{};
  bool moved_ = false;
};

}  // namespace

bool WaveformRenderer::DrawTrack(HDC dc, const ViewGeometry& geometry, int track, const ViewRect& clip,
                                 PencilState pencil, int spanPoints) {
  TrackStrokes strokes;
  try {
    strokes = WaveformStrokes(geometry, pencil, spanPoints).Track(track, clip);
  } catch (const std::bad_alloc&) {
    // Shown once inside WM_PAINT: a box on every paint would repaint into the next box.
    if (!failureShown_) {
      failureShown_ = true;
      DocumentAppLink* app = GetDocumentAppLink();
      if (EditHost* host = app ? app->GetEditHost() : nullptr) host->MessageBoxById(kStringAllocationFailed, MB_OK);
    }
    return false;
  }
  ReportReadFailure(track, strokes.readResult);
  for (const ChannelStrokes& row : strokes.rows) DrawChannel(dc, clip, row);
  failureShown_ = false;
  return true;
}

void WaveformRenderer::ReportReadFailure(int track, HRESULT result) {
  // Only the program's own codes have a text to show; a track reading again may fail again.
  const bool told = (static_cast<uint32_t>(result) & 0xFFFF0000u) == 0x83E80000u;
  if (!told) {
    readFailures_.erase(track);
    return;
  }
  // Once per failing track: a box inside WM_PAINT on every paint would repaint into the next box.
  if (!readFailures_.insert(track).second) return;
  if (DocumentAppLink* app = GetDocumentAppLink()) app->ReportError(result, nullptr, MB_OK | MB_ICONEXCLAMATION);
}

void WaveformRenderer::DrawChannel(HDC dc, const ViewRect& clip, const ChannelStrokes& row) {
  const ViewRect& a = row.area;
  if (a.Empty()) return;
  FillSolid(dc, a, ViewColour(row.background));
  if (row.selected) FillSolid(dc, row.selectionFill, ViewColour(row.selectionColour));
  for (const GridLine& line : row.grid) {
    FillSolid(dc, ViewRect{line.x, line.area.top, line.x + 1, line.area.bottom}, ViewColour(line.colour));
  }
  for (const ReferenceLine& line : row.reference) {
    FillSolid(dc, ViewRect{line.left, line.y, line.right, line.y + 1}, ViewColour(line.colour));
  }
  IntersectClipRect(dc, a.left, a.top, a.right, a.bottom);
  if (!row.columns.empty()) {
    const COLORREF waveColour = ViewColour(row.waveColour), selectedColour = ViewColour(row.selectedColour);
    PenScope normal(dc, waveColour), selected(dc, selectedColour);
    auto penFor = [&](int colour) { return colour == row.waveColour ? normal.Pen() : selected.Pen(); };
    HBRUSH waveBrush = nullptr, selectedBrush = nullptr;
    {
      LineBatch lines(dc, normal.Pen(), 3 * row.columns.size());
      for (const WaveColumn& c : row.columns) {
        if (c.point) {
          const bool sel = c.colour != row.waveColour;
          HBRUSH& brush = sel ? selectedBrush : waveBrush;
          if (!brush) brush = CreateSolidBrush(sel ? selectedColour : waveColour);
          const RECT r{c.x - 2, c.y2 - 2, c.x + 3, c.y2 + 3};
          lines.Flush();
          FillRect(dc, &r, brush);
          continue;
        }
        lines.Add(penFor(c.colour), c.x, c.y1, c.x, c.y2);
        const HPEN connector = penFor(c.toPreviousMinimum.colour);
        lines.Add(connector, c.toPreviousMinimum);
        if (c.hasToPreviousMaximum) lines.Add(connector, c.toPreviousMaximum);
      }
    }
    if (waveBrush) DeleteObject(waveBrush);
    if (selectedBrush) DeleteObject(selectedBrush);
  }
  if (row.label.shown) {
    CFont* font = GetStaticGdiObject(kChannelLabelFont);
    HGDIOBJ oldFont = font && font->m_hObject ? SelectObject(dc, font->m_hObject) : nullptr;
    const int oldMode = SetBkMode(dc, TRANSPARENT);
    const COLORREF oldColour = SetTextColor(dc, ViewColour(16));
    RECT r = ToRect(row.label.rect);
    DrawText(dc, row.label.text.c_str(), static_cast<int>(row.label.text.size()), &r, DT_SINGLELINE);
    OffsetRect(&r, -1, -1);
    SetTextColor(dc, ViewColour(19));
    DrawText(dc, row.label.text.c_str(), static_cast<int>(row.label.text.size()), &r, DT_SINGLELINE);
    SetTextColor(dc, oldColour);
    SetBkMode(dc, oldMode);
    if (oldFont) SelectObject(dc, oldFont);
  }
  SelectClipRgn(dc, nullptr);
  (void)clip;
}
