// Used by the DSS writer module (modules/wr_dss).
// The layer's DSS speech encoders, one coded frame per call. The state of each file is kept by the
// address of its context word and starts anew when the caller sets the word to 9; it lasts until the
// library is unloaded. Long play is G.723.1 at 6.3 kbit/s through libavcodec; standard play is the
// layer's own coder (dss_sp_encoder.h).
#pragma once

#include "kernel/types.h"

inline constexpr int kDssNewFileContext = 9;

// 288 samples at 12000 Hz into one 41-byte frame; 0 when coded.
VS_EXPORT int DSS_StdEncoder(const short* pcm, unsigned char* frame, int* context);
// 240 samples at 8000 Hz into one 24-byte frame; 0 when coded.
VS_EXPORT int DSS_LngEncoder(const short* pcm, unsigned char* frame, int* context);
