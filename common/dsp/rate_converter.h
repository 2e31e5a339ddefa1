// Changes the sample rate of interleaved PCM by band-limited interpolation: each output sample is
// a sum of the input samples around its time, weighted by a windowed sinc
//   h(u) = sin(pi u / W) / (pi u) x (0.5 + 0.5 cos(pi u / (W T))),  W = 1.2 x max(1, fin / fout),
// over N = floor(2 W T) taps starting at ceil(t - W T). The output is centred on the input (no delay).
//
// Output frame k lies at input time k x fin / fout, computed exactly from the integer rates, so a
// long run never drifts. When the ratio of the rates repeats within a few thousand outputs the
// weights of every phase are computed once; otherwise each output computes its own.
//
// Before the first input frame the history is silence. Flush ends the stream: it produces every
// output frame whose time lies before the end of the input (ceil(frames in x fout / fin) frames in
// all), reading silence beyond the end.
#pragma once

#include <cstdint>
#include <vector>

#include "common/dsp/sample_engine.h"
#include "kernel/errors.h"

class RateConverter : public SampleEngine {
 public:
  // Single precision accumulates in 32-bit floats; extended precision in the processor's extended
  // type with 64-bit weights. The small-angle form of the sinc starts below 0.01 or 0.001.
  enum class Precision { kSingle, kExtended };

  static constexpr DWORD kChunkFrames = 1024;
  static constexpr LONG kDefaultTaps = 8;

  explicit RateConverter(Precision precision = Precision::kSingle) : precision_(precision) {}

  // The single form where the processor has SSE2, the extended form otherwise.
  static Precision PreferredPrecision();

  // Takes effect at the next Init.
  void SetTapSize(LONG taps) { taps0_ = taps; }
  // Whether the eight-lane kernel may be used where the processor has AVX2 (the default); false
  // keeps to the kernels of every x86-64 processor, with the same results. From the next Init.
  void AllowWideKernel(bool allow) { wideAllowed_ = allow; }
  bool UsesWideKernel() const { return lanes_ > 0; }
  // From the input and output formats (same channels and bits, rates differ): parameters, tables
  // and an empty history. E_OUTOFMEMORY (nothing held) when memory can't be had; E_INVALIDARG for
  // formats without rate or channels, or a tap count below 1.
  HRESULT Init();
  void FreeBuffers();
  // Back to the start of a stream with the same parameters.
  void Restart();

  // Converts `frames` input frames and writes at most `capacity` output frames; output frames that
  // don't fit stay due and come with the next call (one without frames writes only those).
  // *produced gets the frames written.
  HRESULT Process(const void* input, DWORD frames, void* output, DWORD capacity, DWORD* produced);
  // Writes the output frames still due at the end of the stream, at most `capacity`; a later
  // Process starts a new stream.
  HRESULT Flush(void* output, DWORD capacity, DWORD* produced);

  // Bounds for sizing output buffers: one Process call of `frames` frames, and a Flush.
  DWORD MaxOutputFrames(DWORD frames) const;
  DWORD MaxFlushFrames() const;
  DWORD GetChunkFrames() const { return kChunkFrames; }

  // The design, for tests and the converter's users.
  double Width() const { return width_; }
  double WindowLength() const { return length_; }
  LONG Taps() const { return taps_; }
  LONG TapCount() const { return count_; }
  uint64_t OutputCount() const { return k_; }
  uint64_t InputCount() const { return inputFrames_; }
  // The kernel h(u) in double precision with the form's small-angle switch.
  double Kernel(double u) const;

 private:
  // Weights of output k into `weights`; the first tap's input frame.
  int64_t Place(uint64_t k, const float** weights);
  int64_t FirstTap(uint64_t k) const;
  void ComputeWeights(double frac, int64_t offset, float* single, double* extended) const;
  // Produces outputs while their windows are held and room is left; `limit` caps k.
  DWORD Produce(BYTE* output, DWORD capacity, uint64_t limit);
  // The next kGroupOutputs outputs of the tabled single form, of one or two channels, together:
  // false, with nothing written, when not all of them are due, fit, or have their windows held.
  bool ProduceGroup(BYTE* target, DWORD capacity, uint64_t limit, int64_t heldEnd);
  static constexpr int kGroupOutputs = 4;
  // The eight-lane form: `blocks` runs of lanes_ outputs from k_ (a multiple of lanes_) together;
  // false, with nothing written, when not all are due, fit, or have their windows held.
  bool ProduceLanes(BYTE* target, DWORD capacity, uint64_t limit, int64_t heldEnd, int blocks);
  void BuildLanes();
  void Append(const BYTE* input, DWORD frames);
  void AppendSilence(DWORD frames);
  void DropBefore(int64_t frame);

  Precision precision_;
  LONG taps0_ = kDefaultTaps;
  WORD channels_ = 0;
  uint64_t phases_ = 1;  // P: output frames per period of the ratio
  uint64_t step_ = 1;    // Q: input frames per period
  double width_ = 0;
  double length_ = 0;
  LONG taps_ = 0;   // T
  LONG count_ = 0;  // N
  bool tabled_ = false;
  std::vector<int64_t> offsets_;     // per phase: first tap relative to floor(t)
  std::vector<float> weights_;       // per phase (or one scratch row): N weights
  std::vector<double> weightsWide_;  // the same for the extended form
  // The eight-lane form, lanes_ outputs of all channels to a vector. Per row of lanes_ outputs (from
  // a multiple of lanes_ within the period): laneSteps_ x 8 weights, zero outside each lane's own
  // taps; the base of the row's loads relative to its first output's first tap; and the first tap
  // of the next row relative to this one's. The history keeps laneKeep_ frames before the next
  // output's window, which the bases reach back to.
  bool wideAllowed_ = true;
  int lanes_ = 0;
  uint64_t laneRows_ = 0;
  LONG laneSteps_ = 0;
  int64_t laneKeep_ = 0;
  std::vector<float> laneWeights_;
  std::vector<int64_t> laneBase_;
  std::vector<int64_t> laneAdvance_;
  int64_t lastNonFinite_ = 0;  // the last frame of the history holding a sample that isn't finite
  std::vector<float> history_;       // decoded input frames from historyFirst_ on
  int64_t historyFirst_ = 0;
  uint64_t k_ = 0;
  uint64_t inputFrames_ = 0;
  bool flushed_ = false;
  bool ready_ = false;
};
