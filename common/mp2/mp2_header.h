// The layer II frame header, the coding parameters derived from it, the rate look-ups and the
// frame CRC, shared by the encoder and the decoder.
#pragma once

#include <cstdint>
#include <memory>

#include "common/mp2/mp2_tables.h"

struct Mp2FrameHeader {
  int32_t version;  // 1 = MPEG-1, 0 = low sampling frequencies
  int32_t layer;
  int32_t errorProtection;
  int32_t bitrateIndex;
  int32_t samplingFrequency;
  int32_t padding;
  int32_t privateBit;
  int32_t mode;  // 0 stereo, 1 joint stereo, 2 dual channel, 3 single channel
  int32_t modeExtension;
  int32_t copyright;
  int32_t original;
  int32_t emphasis;
};
static_assert(sizeof(Mp2FrameHeader) == 48);

struct Mp2FrameParams {
  Mp2FrameHeader header{};
  int actualMode = 0;
  int channels = 0;
  int sblimit = 0;
  int jsbound = 0;
  std::unique_ptr<Layer2AllocTable> alloc;
  int tableNumber = -1;
};

constexpr int kMp2SamplesPerFrame = 1152;

// Index 0-2 of a sampling rate in Hz and its version through `version`; -1 (version untouched) otherwise.
int SampleRateIndex(int rateHz, int* version);
// Index 0-14 of a bit rate in kbit/s for `layer` in `version`, or -1.
int BitRateIndex(int layer, int kbps, int version);
// Chooses and loads the allocation table for the header; returns sblimit. Throws std::bad_alloc.
int SelectAllocTable(Mp2FrameParams& params);
void DeriveFrameParams(Mp2FrameParams& params);
void ComputeFrameCrc(const Mp2FrameParams& params, const int alloc[2][32], const int scfsi[2][32], uint32_t* crc);

// The bit rates the encoder offers for a sampling rate and channel count, highest first; null (and
// count 0) for a rate without a layer II version.
const int* AllowedBitRates(int rateHz, int channels, int* count);
bool IsAllowedBitRate(int rateHz, int channels, int kbps);

// The 32 header bits, syncword included, and back. Unpack reports whether the word holds a syncword.
uint32_t PackFrameHeader(const Mp2FrameHeader& header);
bool UnpackFrameHeader(uint32_t word, Mp2FrameHeader* header);
// A header this system can decode: layer II, a known rate and a bit rate other than free format.
bool IsDecodableHeader(const Mp2FrameHeader& header);
// Bit rate in kbit/s and sampling rate in Hz of a header with valid indices.
int HeaderBitRate(const Mp2FrameHeader& header);
int HeaderSampleRate(const Mp2FrameHeader& header);
// Slots (bytes) of a frame without padding: trunc(1152 / f x bit rate / 8).
int FrameSlots(const Mp2FrameHeader& header);
