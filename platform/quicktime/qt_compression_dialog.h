// The layer's compression dialog (inside the layer only).
#pragma once

#include "quicktime/quicktime.h"

namespace vs::quicktime {

// Shows the image or sound settings dialog over `choice`; true when the user chose OK.
bool RunCompressionDialog(bool image, DialogChoice& choice);

}  // namespace vs::quicktime
