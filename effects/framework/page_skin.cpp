#include "effects/framework/page_skin.h"

#include "effects/framework/skin_background.h"
#include "effects/framework/skin_button.h"

namespace vs::fx {

PageSkinState::PageSkinState() = default;
PageSkinState::~PageSkinState() = default;

PageSkinState& PageSkin() {
  // Left at exit: its pictures belong to a picture layer that is gone by then.
  static auto* state = new PageSkinState();
  return *state;
}

}  // namespace vs::fx
