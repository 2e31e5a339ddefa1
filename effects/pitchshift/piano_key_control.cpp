/*
 * Draws and hit-tests a piano keyboard through one GDI polygon region per key, so a click finds
 * the same shape that was painted. Build fills regions_ in the order 12 * octave + key, and KeyAt,
 * PaintKey and the posted index all rely on that order. A click runs from WindowProc through KeyAt
 * to SelectKey, which repaints the old and new keys, and then goes to the parent window. The
 * control owns the regions and deletes them before a rebuild and on destruction.
 */
#include "effects/pitchshift/piano_key_control.h"

namespace {

// The white key left of each key in the octave, in white-key steps.
constexpr int kWhiteSteps[12] = {0, 0, 1, 1, 2, 3, 3, 4, 4, 5, 5, 6};

}  // namespace

PianoKeyControl::~PianoKeyControl() { DeleteRegions(); }

// The 1 added to the white width makes up for the border column that neighbours share. For a
// client 504 wide and 6 octaves, an octave gets 84, whiteWidth is int(84.5 / 7) + 1 = 13 and
// blackWidth 6; keys then step by 12, and 7 * 12 * 6 fills the 504 again. No octaves gives all
// zeros, which Paint refuses.
PianoKeyControl::Sizes PianoKeyControl::LayoutOf(const RECT& client, int octaves) {
  Sizes s;
  if (octaves <= 0) return s;
  const int perOctave = (client.right - client.left) / octaves;
  s.whiteWidth = static_cast<int>((perOctave + 0.5) / 7) + 1;
  s.blackWidth = static_cast<int>(s.whiteWidth * 0.5);
  s.height = client.bottom - client.top;
  s.blackHeight = static_cast<int>(s.height * 0.55 + 0.5);
  return s;
}

std::vector<POINT> PianoKeyControl::KeyOutline(const RECT& client, const Sizes& s, int octave, int key) {
  const int W = s.whiteWidth, B = s.blackWidth, H = s.blackHeight, h = B / 2;
  const int t = client.top, b = client.bottom;
  // Neighbouring white keys share their border column.
  const int x = client.left + 7 * (W - 1) * octave + kWhiteSteps[key] * (W - 1);
  if (IsBlack(key)) {
    // Centres the black key on the border between two white keys. With W = 13, B = 6 and x = 0,
    // that border is column 12 and the outline runs from 9 to 16, three columns either side.
    const int x0 = x + W - h - 1;
    return {{x0, t + 1}, {x0, t + 1 + H}, {x0 + B + 1, t + 1 + H}, {x0 + B + 1, t + 1}};
  }
  // White keys are notched only where a black key overlaps them: 0 and 5 on the right, 4 and 11 on
  // the left, the rest on both sides.
  switch (key) {
    case 0:
    case 5:
      return {{x, t}, {x, b}, {x + W, b}, {x + W, t + H}, {x + W - h, t + H}, {x + W - h, t}};
    case 4:
    case 11:
      return {{x, t + H}, {x, b}, {x + W, b}, {x + W, t}, {x + h, t}, {x + h, t + H}};
    default:
      return {{x, t + H}, {x, b}, {x + W, b}, {x + W, t + H}, {x + W - h, t + H}, {x + W - h, t}, {x + h, t}, {x + h, t + H}};
  }
}

// Clearing the list after the deletes keeps a later call from freeing the same handles twice.
void PianoKeyControl::DeleteRegions() {
  for (HRGN region : regions_) DeleteObject(region);
  regions_.clear();
}

BOOL PianoKeyControl::Build(const RECT& client, int octaves) {
  if (octaves <= 0) return FALSE;
  octaves_ = octaves;
  client_ = client;
  sizes_ = LayoutOf(client, octaves);
  if (!sizes_.whiteWidth || !sizes_.blackWidth || !sizes_.height || !sizes_.blackHeight) return FALSE;
  DeleteRegions();
  for (int octave = 0; octave < octaves; ++octave) {
    for (int key = 0; key < 12; ++key) {
      const auto points = KeyOutline(client, sizes_, octave, key);
      // One entry is pushed for each key even if the region could not be created, so the index
      // still names the key; readers test for a null handle.
      regions_.push_back(CreatePolygonRgn(points.data(), static_cast<int>(points.size()), WINDING));
    }
  }
  return TRUE;
}

BOOL PianoKeyControl::SetOctaves(int n) {
  if (n <= 0) return FALSE;
  if (n == octaves_) return TRUE;
  RECT client{};
  // Without a window the rectangle stays empty; its black width comes out as int(1 * 0.5) = 0 and
  // Build returns FALSE.
  if (window_) GetClientRect(window_, &client);
  return Build(client, n);
}

int PianoKeyControl::KeyAt(POINT p) const {
  for (size_t i = 0; i < regions_.size(); ++i) {
    if (regions_[i] && PtInRegion(regions_[i], p.x, p.y)) return static_cast<int>(i);
  }
  return -1;
}

void PianoKeyControl::PaintKey(HDC dc, int octave, int key) const {
  const size_t index = static_cast<size_t>(12 * octave + key);
  // A selected key, black or white, is filled with the button shadow colour. Only white keys get a
  // frame.
  if (index >= regions_.size() || !regions_[index]) return;
  const bool selected = octave == selectedOctave_ && key == selectedKey_;
  HBRUSH black = static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH));
  HBRUSH fill = selected ? GetSysColorBrush(COLOR_BTNSHADOW)
                         : static_cast<HBRUSH>(GetStockObject(IsBlack(key) ? BLACK_BRUSH : WHITE_BRUSH));
  FillRgn(dc, regions_[index], fill);
  if (!IsBlack(key)) FrameRgn(dc, regions_[index], black, 1, 1);
}

void PianoKeyControl::Paint(HDC dc) const {
  if (!sizes_.whiteWidth || !sizes_.blackWidth || !sizes_.height || !sizes_.blackHeight) return;
  for (int octave = 0; octave < octaves_; ++octave)
    for (int key = 0; key < 12; ++key) PaintKey(dc, octave, key);
  // The previous pen goes back into the device context before returning, because the context
  // belongs to the caller.
  HGDIOBJ old = SelectObject(dc, GetStockObject(BLACK_PEN));
  MoveToEx(dc, client_.left, client_.top, nullptr);
  LineTo(dc, client_.left + KeyboardWidth(), client_.top);
  SelectObject(dc, old);
}

BOOL PianoKeyControl::SelectKey(int key) {
  if (key < baseKey_ || key > baseKey_ + 12 * octaves_ - 1) return FALSE;
  const int previousOctave = selectedOctave_, previousKey = selectedKey_;
  // The range check above keeps key - baseKey_ from being negative, so division and remainder give
  // a valid octave and key. With a base of -36, key 0 is 36 steps up: octave 3, key 0.
  selectedOctave_ = (key - baseKey_) / 12;
  selectedKey_ = (key - baseKey_) % 12;
  if (HDC dc = window_ ? GetDC(window_) : nullptr) {
    // The selection has already moved, so this paints the former key in its normal colour. Octave
    // -1 means nothing was selected before.
    if (previousOctave >= 0) PaintKey(dc, previousOctave, previousKey);
    PaintKey(dc, selectedOctave_, selectedKey_);
    ReleaseDC(window_, dc);
  }
  return TRUE;
}

LRESULT PianoKeyControl::WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_SIZE: {
      CallOldWndProc(window, message, wParam, lParam);
      // The sizes follow the window; the keys stay until the next SetOctaves.
      GetClientRect(window, &client_);
      sizes_ = LayoutOf(client_, octaves_);
      return 0;
    }
    case WM_PAINT: {
      PAINTSTRUCT ps;
      HDC dc = BeginPaint(window, &ps);
      GetClientRect(window, &client_);
      sizes_ = LayoutOf(client_, octaves_);
      if (dc) Paint(dc);
      // EndPaint must answer BeginPaint even when no device context was obtained.
      EndPaint(window, &ps);
      return 0;
    }
    case WM_ERASEBKGND:
      // Reports the background as erased, so it isn't cleared before the keys are painted over it.
      return 1;
    case WM_LBUTTONDOWN: {
      // The casts to short keep the sign: a coordinate word of 0xFFFF is -1, not 65535.
      const POINT p{static_cast<short>(LOWORD(lParam)), static_cast<short>(HIWORD(lParam))};
      if (regions_.empty()) {
        selectedOctave_ = selectedKey_ = -1;
        return 0;
      }
      const int index = KeyAt(p);
      // The message carries the index from the lowest key, so the parent has to add the base key
      // to get the key number.
      if (index >= 0 && SelectKey(baseKey_ + index)) PostMessage(GetParent(window), kPianoKeyMessage, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(window));
      return 0;
    }
    default:
      return CallOldWndProc(window, message, wParam, lParam);
  }
}
