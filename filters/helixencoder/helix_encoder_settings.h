// The settings block's defaults and its bytes: written and read field by field, little-endian.
#pragma once

#include <span>

#include "filters/helixencoder/helix_encoder_interface.h"

// Zero, keep-aspect-ratio set, every audience entry -1.
void SetDefaultSettings(HelixEncoderSettings* block);
void WriteSettings(const HelixEncoderSettings& block, std::span<BYTE, sizeof(HelixEncoderSettings)> out);
// False, with `block` untouched, for bytes of another size, texts that do not end within their
// 256 bytes, or modes, codec or rating outside their ranges.
bool ReadSettings(std::span<const BYTE> bytes, HelixEncoderSettings* block);
