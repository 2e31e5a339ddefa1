#include "quicktime/qt_compression_dialog.h"

namespace vs::quicktime {

bool RunCompressionDialog(bool, DialogChoice&) { return false; }

}  // namespace vs::quicktime
