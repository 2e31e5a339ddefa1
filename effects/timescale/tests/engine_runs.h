// Runs a time-scale engine over a whole signal as a filter does: blocks of `block` frames into an
// output of `capacity` frames a call, then draining calls until the tail is out.
#pragma once

#include <cmath>
#include <functional>
#include <vector>

#include "effects/timescale/time_scale_engine.h"

namespace engine_runs {

struct Run {
  std::vector<float> out;
  std::vector<int> writes;  // frames written by each call
  HRESULT hr = S_OK;
};

inline std::vector<float> Tone(size_t frames, size_t channels, double rate, double hz, double amplitude) {
  std::vector<float> x(frames * channels);
  for (size_t i = 0; i < frames; ++i)
    for (size_t c = 0; c < channels; ++c)
      x[i * channels + c] = static_cast<float>(amplitude * std::sin(2 * std::acos(-1.0) * hz * static_cast<double>(i) / rate));
  return x;
}

inline Run Stretch(const std::vector<float>& in, WORD channels, DWORD rate, float ratio, size_t block = 4096, size_t capacity = 0,
                   const std::function<void(TimeScaleEngine&)>& configure = {}) {
  Run run;
  WaveFormat format;
  format.SetFloat32(rate, channels);
  TimeScaleEngine engine;
  engine.SetInputFormat(&format);
  engine.SetOutputFormat(&format);
  if (FAILED(run.hr = engine.Init()) || FAILED(run.hr = engine.SetRatio(ratio))) return run;
  const size_t frames = in.size() / channels;
  if (capacity == 0) capacity = 4 * block + 65536;
  std::vector<float> buffer(capacity * channels);
  const auto call = [&](const float* at, size_t n, bool drain) {
    if (configure) configure(engine);
    engine.SetDraining(drain ? 1 : 0);
    auto written = static_cast<int32_t>(capacity);
    run.hr = engine.Process(at, static_cast<uint32_t>(n), buffer.data(), &written);
    run.writes.push_back(written);
    run.out.insert(run.out.end(), buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(written) * channels);
  };
  for (size_t at = 0; at < frames && SUCCEEDED(run.hr); at += block) call(in.data() + at * channels, std::min(block, frames - at), false);
  for (int guard = 0; SUCCEEDED(run.hr) && !engine.Drained() && guard < 100000; ++guard) call(nullptr, 0, true);
  return run;
}

}  // namespace engine_runs
