// MPEG layer 3: decoded through mpg123, encoded through LAME, constant bit rates at the nine MPEG rates.
#pragma once

#include "media/codec_driver.h"

namespace vs::media {

std::unique_ptr<Driver> MakeMp3Driver();

}  // namespace vs::media
