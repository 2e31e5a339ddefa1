// Mp2FrameDecoder: reads an MPEG audio layer II file one frame per call and delivers 16-bit PCM
// in chunks of 3200 bytes.
#pragma once

#include <cstddef>
#include <cstdint>

#include "common/mp2/mp2_header.h"
#include "common/mp2/mp2_bit_reader.h"
#include "common/mp2/mp2_synthesis.h"

// The layout of MPEG1WAVEFORMAT; only channels, sample rate and bit rate are filled.
#pragma pack(push, 1)
struct Mp2StreamInfo {
  uint16_t formatTag;
  uint16_t channels;
  uint32_t sampleRate;
  uint32_t avgBytesPerSec;
  uint16_t blockAlign;
  uint16_t bitsPerSample;
  uint16_t extraSize;
  uint16_t layer;
  uint32_t bitRate;  // kbit/s
  uint16_t mode;
  uint16_t modeExtension;
  uint16_t emphasis;
  uint16_t flags;
  uint32_t timeStampLow;
  uint32_t timeStampHigh;
};
#pragma pack(pop)
static_assert(sizeof(Mp2StreamInfo) == 40);

class Mp2FrameDecoder {
 public:
  static constexpr size_t kChunkBytes = 3200;
  // The most one call writes: two chunks.
  static constexpr size_t kMaxFrameOutput = 2 * kChunkBytes;

  Mp2FrameDecoder();
  ~Mp2FrameDecoder();
  Mp2FrameDecoder(const Mp2FrameDecoder&) = delete;
  Mp2FrameDecoder& operator=(const Mp2FrameDecoder&) = delete;

  // Reads the first frame's format and estimates the duration; E_FAIL when the file starts with no
  // layer II frame of a known rate and a fixed bit rate.
  HRESULT Probe(const char* path, Mp2StreamInfo* info);
  HRESULT Open(const char* path);
  // One frame into `out` (at least kMaxFrameOutput bytes); S_FALSE once the data is used up.
  HRESULT DecodeFrame(uint8_t* out, size_t capacity, size_t* written);
  void Close();

  LONGLONG duration() const { return duration_; }
  uint64_t clippedSamples() const { return clipped_; }
  uint64_t framesDecoded() const { return frames_; }
  uint64_t framesDropped() const { return dropped_; }
  static LONGLONG Duration(uint64_t fileSize, int bitrateKbps, int sampleRate);
  // The synthesis matrix on one sample set: the fast evaluation and the plain sums.
  static void Matrix(const double s[32], double v[64]);
  void MatrixPlain(const double s[32], double v[64]) const;

 private:
  // Finds the next decodable header; false when the data ends first.
  bool Sync();
  void Emit(const int16_t pcm[2][Mp2Synthesis::kSets][32], int frameChannels, uint8_t* out, size_t* written);
  void FlushFifo(uint8_t* out, size_t* written);

  Mp2BitReader reader_;
  Mp2FrameParams params_;
  uint64_t headerStart_ = 0;  // bit position just after the syncword

  int alloc_[2][32] = {};
  int scfsi_[2][32] = {};
  int scale_[2][3][32] = {};
  double matrix_[64][32];
  Mp2Synthesis synthesis_[2];
  Mp2Synthesis::Lanes frameSamples_[2][Mp2Synthesis::kSets / 4][32];
  int16_t framePcm_[2][Mp2Synthesis::kSets][32];

  int layoutChannels_ = 0;  // of the first frame; every chunk keeps it
  int16_t fifo_[1600] = {};
  int fifoFrames_ = 0;
  bool done_ = false;
  uint64_t frames_ = 0;
  uint64_t dropped_ = 0;
  uint64_t clipped_ = 0;
  LONGLONG duration_ = 0;
};
