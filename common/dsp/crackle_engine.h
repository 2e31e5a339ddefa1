// Cuts the interleaved sample stream into 50 ms blocks and repairs each block with the block
// before and after it (Declicker), so its output lags the input by one block. Flush gives out
// what is still held at the end of the stream.
#pragma once

#include <vector>

#include "common/dsp/declicker.h"
#include "common/dsp/sample_engine.h"

class CrackleEngine : public SampleEngine {
 public:
  // Format for input and output, declicker, zeroed blocks, back to the first block.
  HRESULT SetFormat(const WaveFormat* format);
  void SetSensitivity(double x) { declicker_.SetThreshold(x); }
  const Declicker& GetDeclicker() const { return declicker_; }
  DWORD BlockFrames() const { return declicker_.GetLengths().block; }

  // Takes `frames` frames and writes every completed block into `output` (whole blocks of L
  // frames, at most frames + L - 1 of them); *produced gets the frames written.
  HRESULT Process(const void* input, DWORD frames, void* output, DWORD* produced);
  // Writes the held frames (up to 2 L - 1) and starts again with the first block.
  HRESULT Flush(void* output, DWORD* produced);

  // Frames to take before the next block is written (1 .. 2 L).
  DWORD FramesToNextBlock() const;
  // The most frames one Process may take while writing at most `capacity` frames; 0 when even the
  // next frame would write a block that does not fit.
  DWORD FramesFitting(DWORD capacity) const;
  // Frames taken and not yet written.
  DWORD HeldFrames() const;

 private:
  HRESULT Release(DWORD validFrames, BYTE* output);
  void Rotate();

  std::vector<double> previous_, current_, next_, window_;
  int state_ = 1;
  bool first_ = true;  // the previous block of the next window is silence before the stream
  DWORD fill_ = 0;
  DWORD size_ = 0;  // N = channels x L
  WORD channels_ = 0;
  Declicker declicker_;
};
