// The G.711 quantizer: libavcodec rounds to the nearest level at segment edges, while the recommendation
// truncates the magnitude within its segment; files must hold the recommendation's codes.
#pragma once

#include <memory>

#include "media/block_converter.h"

namespace vs::media {

std::unique_ptr<Converter> MakeG711Encoder(WORD tag, WORD channels);

}  // namespace vs::media
