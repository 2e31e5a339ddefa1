// The video pass-through filter's class id. Its progress is read through the filter's IMediaSeeking.
#pragma once

#include "com/guid.h"

// {C23A84B6-EC6E-492D-A295-9CB1AAF8049E}
inline constexpr CLSID CLSID_VideoGrab = {0xC23A84B6, 0xEC6E, 0x492D, {0xA2, 0x95, 0x9C, 0xB1, 0xAA, 0xF8, 0x04, 0x9E}};
