// Mp2FrameEncoder: 16-bit PCM in, one MPEG audio layer II frame per 1152 sample frames out,
// written straight into a file.
#pragma once

#include <cstdint>
#include <memory>

#include "common/mp2/mp2_header.h"
#include "common/mp2/mp2_bit_writer.h"
#include "common/mp2/mp2_psycho_model.h"
#include "media/wave_format.h"

// The filterbank's matrix in its symmetric form, by coefficient and row, so that the sixteen rows'
// sums run side by side.
struct Mp2MatrixRows {
  double evenA[9][16], oddA[8][16], evenB[7][16], oddB[8][16];
};

class Mp2FrameEncoder {
 public:
  Mp2FrameEncoder();
  virtual ~Mp2FrameEncoder();
  Mp2FrameEncoder(const Mp2FrameEncoder&) = delete;
  Mp2FrameEncoder& operator=(const Mp2FrameEncoder&) = delete;

  // Refuses a format of other than 1 or 2 channels of 16-bit PCM at a layer II rate, and a bit rate
  // outside that rate's list, with E_INVALIDARG; E_OUTOFMEMORY or the system error otherwise.
  HRESULT Open(const char* path, const WAVEFORMATEX& format, int bitrateKbps);
  // 1152 interleaved sample frames.
  HRESULT EncodeFrame(const int16_t* pcm);
  HRESULT Close();
  bool isOpen() const { return writer_.isOpen(); }
  static int IsBitRateSupported(const WAVEFORMATEX& format, int bitrateKbps);

  // The stages, public so that each can be checked on its own.
  void AnalysisFilter(int ch, const int16_t* samples, double out[3][12][32]);
  // One block of the filterbank's matrix: the symmetric evaluation and the plain sums.
  void Matrix(const double y[64], double s[32]) const;
  void MatrixPlain(const double y[64], double s[32]) const;
  static int ScaleFactorIndex(double peak);
  // The scale factor selection of one subband: adjusts `index` and returns the scfsi.
  static int SelectScaleFactors(int subband, int index[3]);
  // Fills the allocation indices; `budget` is the frame's bits in and the bits left over out.
  int AllocateBits(const double smr[2][32], const int scfsi[2][32], int alloc[2][32], int* budget,
                   const Mp2FrameParams& params);
  void ComputeAllocationLimits();

  const Mp2FrameParams& params() const { return params_; }
  const int* allocationLimits() const { return limit_; }
  const double (*levels() const)[32] { return level_; }
  double (*levels())[32] { return level_; }
  const int (*allocation() const)[32] { return alloc_; }
  const int (*scfsi() const)[32] { return scfsi_; }
  int channels() const { return channels_; }
  int wholeSlots() const { return wholeSlots_; }
  double fractionalSlots() const { return fraction_; }
  Mp2PsychoModel& model() { return model_; }
  double analysisWindow(int i) const { return window_[i]; }
  // The offsets X of the last frame's offset search, round by round.
  const double* offsetRounds(int* count) const {
    *count = offsetRoundCount_;
    return offsetRounds_;
  }

 protected:
  // Allocates the working blocks; false when memory runs out.
  virtual bool AllocateBuffers();

 private:
  struct Blocks {
    double subband[2][3][12][32];
    int codes[2][3][12][32];
  };

  void Quantize(int ch);
  void Pack(int leftover);

  Mp2FrameParams params_;
  int channels_ = 0;
  int bitrate_ = 0;
  int wholeSlots_ = 0;
  double fraction_ = 0;
  double lag_ = 0;
  std::unique_ptr<Blocks> blocks_;

  int16_t pcm_[2][1152] = {};
  int scaleIndex_[2][3][32] = {};
  int scfsi_[2][32] = {};
  double maxScale_[2][32] = {};
  double smr_[2][32] = {};
  double level_[2][32] = {};
  int alloc_[2][32] = {};

  // Per channel the frame's samples and the 480 before them, newest first, so that every block's
  // window reads one straight run.
  static constexpr int kHistory = 480;
  double history_[2][1152 + kHistory] = {};
  double window_[512];
  double matrix_[32][64];
  Mp2MatrixRows rows_;

  int limit_[15] = {};
  double reciprocal_[64];
  static constexpr int kOffsetRoundsKept = 64;
  double offsetRounds_[kOffsetRoundsKept] = {};
  int offsetRoundCount_ = 0;

  Mp2BitWriter writer_;
  Mp2PsychoModel model_;
};
