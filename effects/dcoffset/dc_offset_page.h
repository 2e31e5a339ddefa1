// The DC offset page: automatic or manual mode, the manual offset in the unit of the document's
// bit depth, and a drawing of a sine shifted by the offset.
#pragma once

#include <string>

#include "effects/framework/effect_property_page.h"
#include "effects/interfaces/dc_offset_params.h"
#include "ui/gdi.h"

// The sine of the page, shifted up by the offset; grey in automatic mode.
class DcOffsetDrawing final : public vs::fx::SkinControl {
 public:
  struct Colors {
    COLORREF ground, bars, wave;
  };
  static Colors ColorsOf(int mode);
  // The shift of an offset as a fraction of the half height: offset/128, offset/32768 or offset x 0.0001.
  static double Shift(int offset, int bits);

  void Draw(HDC dc, const RECT& client) const;
  void Invalidate();
  LRESULT WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) override;

  int mode = 0;
  int offset = 0;
  int bits = 16;
};

class DcOffsetPage final : public EffectPage<IDcOffsetParams> {
 public:
  DcOffsetPage(IUnknown* outer, HRESULT* result);

  HRESULT InitControls() override;
  HRESULT UpdateControls(int reason) override;

  // The range of the manual offset and its up-down step by bit depth.
  struct Range {
    int low, high, step;
  };
  static Range RangeOf(int bits);
  static bool InPercent(int bits) { return bits != 8 && bits != 16; }
  // The box's text of an offset, and the offset of a committed text.
  static std::string TextOf(int offset, int bits);
  static int ParseOffset(const std::string& text, int bits);

  const DcOffsetDrawing& Drawing() const { return drawing_; }

 protected:
  void OnEditCommit(int editId) override;
  void OnSpin(int spinId, int delta) override;
  void OnCommand(int id, int code) override;

 private:
  int Mode() const;
  int Offset() const;
  int Bits() const;
  void EnableManual(bool on);
  void Redraw();

  DcOffsetDrawing drawing_;
};
