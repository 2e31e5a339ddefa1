// The compressed formats on libavcodec.
#pragma once

#include "media/codec_driver.h"

namespace vs::media {

std::unique_ptr<Driver> MakeG711Driver();
std::unique_ptr<Driver> MakeImaAdpcmDriver();
std::unique_ptr<Driver> MakeMsAdpcmDriver();
std::unique_ptr<Driver> MakeGsmDriver();
std::unique_ptr<Driver> MakeG726Driver();

}  // namespace vs::media
