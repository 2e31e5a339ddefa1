// The layer's DSS standard-play speech coder: 288 samples at 12000 Hz become one 41-byte frame of
// 14 reflection coefficients and, for each of four 72-sample subframes, a pitch lag with its gain and
// seven pulses with a common gain. The search is an analysis by synthesis, on the error weighted so
// that it hides under the formants, and it keeps the decoder's excitation history and synthesis
// filter in step, bit for bit, so every frame is coded against what the decoder will really hold.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace vs::media {

class DssSpEncoder {
 public:
  static constexpr int kFrameSamples = 288;
  static constexpr size_t kFrameBytes = 41;

  DssSpEncoder() { Reset(); }
  // Back to the state of a new file.
  void Reset();
  // One frame of `kFrameSamples` samples into `kFrameBytes` bytes, most significant bit first.
  void Encode(const int16_t* pcm, uint8_t* frame);

  static constexpr int kSubframes = 4;
  static constexpr int kSubframe = 72;
  static constexpr int kOrder = 14;
  static constexpr int kPulses = 7;
  static constexpr int kHistory = 187;

  // What one frame carries, before packing.
  struct Parameters {
    std::array<int, kOrder> filter{};
    std::array<int, kSubframes> pitchLag{};
    std::array<int, kSubframes> adaptiveGain{};
    std::array<int, kSubframes> pulseGain{};
    std::array<std::array<int, kPulses>, kSubframes> pulsePosition{};  // descending
    std::array<std::array<int, kPulses>, kSubframes> pulseLevel{};
  };
  static void Pack(const Parameters& parameters, uint8_t* frame);

 private:
  void Analyse(const double* speech, Parameters* parameters);
  void CodeSubframe(int index, const double* target, Parameters* parameters);

  std::array<double, 72 + kFrameSamples> window_{};  // the previous 72 samples, then the frame
  std::array<int32_t, kHistory> history_{};          // the decoder's excitation, newest first from 1
  std::array<int32_t, kOrder + 1> synthesis_{};      // the decoder's synthesis filter memory
  std::array<int32_t, kOrder + 1> filter_{};         // Q13 direct form, as the decoder builds it
  std::array<double, kOrder + 1> weightZeros_{};  // the perceptual weighting A(z/g1) / A(z/g2)
  std::array<double, kOrder + 1> weightPoles_{};
  std::array<double, kOrder + 1> errorMemory_{};     // past coding errors, newest at 1
  std::array<double, kOrder + 1> weightedMemory_{};  // past weighted errors, newest at 1
  std::array<double, kSubframe> impulse_{};          // of the filter and the weighting together
  std::array<std::array<double, kSubframe>, kSubframe> phi_{};
};

}  // namespace vs::media
