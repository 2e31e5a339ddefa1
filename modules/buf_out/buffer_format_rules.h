// Which upstream formats the buffer renderer takes: linear PCM and float its caller can read.
#pragma once

#include "common/wave/stream_position.h"

namespace buffer_out {

// The first acceptable of `count` candidates, searched from the last to the first; -1 when none.
// `secondBase` says whether the renderer's base stream negotiates wide formats; `hostLevel` is the
// host's kind (400 for the editor).
LONG ChooseFormat(const StreamFormat* candidates, LONG count, bool secondBase, DWORD hostLevel);

}  // namespace buffer_out
