// Conversion between one channel of an ASIO driver's buffer, in the driver's sample type, and 32-bit
// float. MSB types are byte-swapped in the driver's buffer itself: before reading on capture, after
// writing on render. Types outside the listed ones are neither read nor written.
#pragma once

#include "audio/asio.h"

// False for a type that is not converted.
bool AsioTypeConverts(ASIOSampleType type);

// Capture: `frames` samples of `driver` (swapped in place for MSB types) into `out`.
bool AsioToFloat(ASIOSampleType type, void* driver, float* out, LONG frames);

// Render: `frames` samples of `in` (already within -1.0 .. 1.0) into `driver`.
bool AsioFromFloat(ASIOSampleType type, const float* in, void* driver, LONG frames);
