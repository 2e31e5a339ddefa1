// The skin state all pages of one plug-in share: how many page dialogs exist, the button painter
// and the background made for the first and deleted with the last, and the background bitmap the
// pages last got (owned by the background; the sliders copy it behind themselves).
#pragma once

#include <memory>

#include "ui/gdi.h"

namespace vs::fx {

class SkinButton;
class SkinBackground;

struct PageSkinState {
  PageSkinState();
  ~PageSkinState();
  int pageCount = 0;
  std::unique_ptr<SkinButton> button;
  std::unique_ptr<SkinBackground> background;
  HBITMAP currentBitmap = nullptr;
};

PageSkinState& PageSkin();

}  // namespace vs::fx
