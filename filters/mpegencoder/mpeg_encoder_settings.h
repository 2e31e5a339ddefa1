// What the MPEG encoder filter makes of its settings: the encoder library's parameter record, the
// description text and the checks of settings read from a saved graph.
#pragma once

#include <string>

#include "filters/mpegencoder/mpeg_encoder_interface.h"
#include "media/mpegencoder/mpeg_encoder_library.h"

// Frames per second of a frame rate code (1..5), or `otherwise`.
float FrameRateOfCode(int code, float otherwise);

// The library's record from `params`, each negative value replaced by its default.
void FillEncoderOpenParams(const MpegEncoderParams& params, bool twoChannels, EncoderOpenParams* out);

// The settings as lines joined with "\r\n".
std::string MpegEncoderDescription(const MpegEncoderParams& params, bool videoConnected, bool noRecompression);

// Puts -1 in place of each value outside its known range, with a debug line; the count replaced.
int ResetUnknownValues(MpegEncoderParams* params);
