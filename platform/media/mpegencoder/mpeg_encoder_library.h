// Used by the MPEG encoder filter (filters/mpegencoder).
// The MPEG encoder library: contexts that encode uncompressed video and PCM audio into an MPEG-1
// system stream, an MPEG-2 program stream or an elementary stream, written to a file or handed to a
// write callback. Operations return 0 on success; on a failure they set the thread's last system
// error and return a negative value.
//
// The records are in-memory records of this process (pointers are pointer-wide).
#pragma once

#include <cstdint>

#include "kernel/types.h"
#include "media/bitmap_header.h"
#include "media/wave_format.h"

// Encoded bytes for the caller; the callback's result is not looked at.
using EncoderWriteCallback = int32_t (*)(const void* data, int32_t bytes, void* context);

// What the encoder reads and where its output goes.
struct EncoderStreamSetup {
  const BITMAPINFOHEADER* videoHeader;  // the input frames' layout, when video is connected
  const WAVEFORMATEX* audioFormat;      // the input PCM, when audio is connected (else null)
  EncoderWriteCallback videoWrite;      // output of a video-only stream
  EncoderWriteCallback audioWrite;      // output of an audio-only stream
  EncoderWriteCallback muxWrite;        // output of a multiplexed stream
  void* videoContext;
  void* audioContext;
  void* muxContext;
  int32_t videoConnected;
  int32_t audioConnected;
  const char* fileName;  // UTF-8; when set the library writes the file and no callback is used
  int32_t reserved11;
  int32_t reserved12;
  int32_t layout;  // accepted, unused
  int32_t reserved14[7];
};

// The encoder's settings, 55 fields. The fields that this library reads:
//   kGopLength        frames from one intra frame to the next
//   kReferenceDistance frames from one reference frame to the next (1: no B frames)
//   kMpegType         0, 2, 3, 4: MPEG-2 video in a program stream; 1, 5: MPEG-1 video in a
//                     system stream (with one input connected, the elementary stream alone)
//   kFrameRateCode    1 23.976, 2 24, 3 25, 4 29.97, 5 30 frames per second
//   kVideoBitRate     average video bit rate, bits per second
//   kTwoChannels      1 stereo, 0 mono output
//   kAudioBitRateCode 0..9 into 64, 96, 112, 128, 160, 192, 224, 256, 320, 384 kbit/s (stereo)
//                     or 32, 48, 56, 64, 80, 96, 112, 128, 160, 192 kbit/s (mono)
//   kAudioRate        output sample rate in Hz (32000, 44100, 48000, or 16000, 22050, 24000);
//                     the input is resampled when it differs
//   kRateMode         1 constant (minimum = maximum = average), 2 variable up to kMaxVideoBitRate
//   kMaxVideoBitRate  maximum video bit rate of the variable mode, bits per second
//   kFrameLimit       frames the caller means to encode; the caller enforces it
// The other fields are accepted and unused.
struct EncoderOpenParams {
  static constexpr int kCount = 55;
  static constexpr int kGopLength = 0;
  static constexpr int kReferenceDistance = 1;
  static constexpr int kMpegType = 2;
  static constexpr int kFrameRateCode = 3;
  static constexpr int kVideoBitRate = 4;
  static constexpr int kTwoChannels = 11;
  static constexpr int kAudioBitRateCode = 12;
  static constexpr int kAudioRate = 13;
  static constexpr int kRateMode = 15;
  static constexpr int kMaxVideoBitRate = 18;
  static constexpr int kFrameLimit = 22;
  int32_t field[kCount];
};

// One buffer of PCM in the input format.
struct AudioFrameRecord {
  const void* data;
  int32_t reserved;  // not read
  int32_t length;    // bytes
};

static_assert(sizeof(EncoderOpenParams) == 220);

// Results beyond 0 and -1.
inline constexpr int32_t kEncoderNoOutputYet = -3;      // the frame was taken; no bytes came out yet
inline constexpr int32_t kEncoderAudioNotNow = -702;   // the audio runs ahead of the video; retry later

// A new context (0 when none can be made). A context lives until deleted and may be opened and
// closed many times.
VS_PLATFORM_API int32_t GoMotionCreateContext();
VS_PLATFORM_API void GoMotionDeleteContext(int32_t context);
// Opens the encoder of `context` for the inputs of `setup`, with `params`. Fails for a picture
// layout without a conversion, an unsupported size, rate or bit rate, or an output that cannot be
// opened.
VS_PLATFORM_API int32_t OpenGoMotionEncoderEx(int32_t context, const EncoderStreamSetup* setup,
                                              EncoderOpenParams* params);
// The settings in effect since the open.
VS_PLATFORM_API int32_t GetGoMotionParamsEx(int32_t context, EncoderOpenParams* params);
// Encodes one frame in the layout of the setup's header (EncoderFrameBytes of it), twice with
// `repeat`. 0 when bytes came out, kEncoderNoOutputYet when they did not yet. A null frame says
// that the video has ended: audio is no longer held back for it. `status` becomes 0 or more after
// a good frame, negative after a failure.
VS_PLATFORM_API int32_t CompressVideoFrame(int32_t context, const void* frame, int32_t repeat, int32_t* status);
// Takes one buffer of PCM (whole sample frames; a trailing part is dropped). kEncoderAudioNotNow,
// without taking it, while the audio taken runs more than one second ahead of the video encoded.
VS_PLATFORM_API int32_t CompressAudioFrame(int32_t context, const AudioFrameRecord* audio, int32_t* status);
// Encodes what the codecs hold, ends the stream and closes the output.
VS_PLATFORM_API void CloseGoMotionEncoder(int32_t context);

// kbit/s of audio bit rate code `code` (kAudioBitRateCode) for stereo or mono output; 0 for a
// code outside 0..9.
VS_PLATFORM_API int EncoderAudioKbps(int code, bool stereo);

// The bytes of one frame in the layout of `header` (rows of bitmaps padded to 4 bytes), 0 for a
// layout the library has no conversion for or a size outside 1..4096.
VS_PLATFORM_API int64_t EncoderFrameBytes(const BITMAPINFOHEADER& header);
