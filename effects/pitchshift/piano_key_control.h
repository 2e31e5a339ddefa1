// A keyboard of whole octaves over a static control: one selected key, and a click on a key posted
// to the parent as kPianoKeyMessage with the key's index from the lowest key. The keys are regions
// built once by SetOctaves; a resize lays the sizes out again but leaves the keys where they were.
#pragma once

#include <vector>

#include "effects/framework/skin_control.h"
#include "ui/gdi.h"
#include "ui/paint.h"

inline constexpr UINT kPianoKeyMessage = WM_USER + 500;

class PianoKeyControl final : public vs::fx::SkinControl {
 public:
  struct Sizes {
    int whiteWidth = 0, blackWidth = 0, height = 0, blackHeight = 0;
  };

  PianoKeyControl() = default;
  ~PianoKeyControl() override;

  LRESULT WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) override;

  // 0 for n <= 0 or when the layout has an empty size; 1 when n is the current count or the keys
  // were rebuilt from the window's client rectangle.
  BOOL SetOctaves(int n);
  BOOL SetBaseKey(int key) {
    baseKey_ = key;
    return TRUE;
  }
  // 0 outside baseKey .. baseKey + 12 * octaves - 1; otherwise selects and repaints at once.
  BOOL SelectKey(int key);

  // The sizes of `octaves` octaves over `client`.
  static Sizes LayoutOf(const RECT& client, int octaves);
  static bool IsBlack(int keyInOctave) { return keyInOctave == 1 || keyInOctave == 3 || keyInOctave == 6 || keyInOctave == 8 || keyInOctave == 10; }
  // The outline of a key, as its region is built.
  static std::vector<POINT> KeyOutline(const RECT& client, const Sizes& sizes, int octave, int keyInOctave);
  // The keys' regions over `client`, as SetOctaves builds them from the window.
  BOOL Build(const RECT& client, int octaves);
  // The index from the lowest key of the first key holding `p`; -1 on none.
  int KeyAt(POINT p) const;
  // The width of the keyboard's top line.
  int KeyboardWidth() const { return (7 * sizes_.whiteWidth - 7) * octaves_; }

  int BaseKey() const { return baseKey_; }
  int Octaves() const { return octaves_; }
  int Selected() const { return selectedOctave_ < 0 ? -1 : 12 * selectedOctave_ + selectedKey_; }
  const Sizes& CurrentSizes() const { return sizes_; }

 private:
  void DeleteRegions();
  void PaintKey(HDC dc, int octave, int key) const;
  void Paint(HDC dc) const;

  int baseKey_ = 0;
  int octaves_ = 0;
  RECT client_{};
  Sizes sizes_;
  std::vector<HRGN> regions_;
  int selectedOctave_ = -1, selectedKey_ = -1;
};
