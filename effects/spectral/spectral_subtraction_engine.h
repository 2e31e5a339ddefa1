// The top of the spectral core: one channel processor per channel of an interleaved stream, the
// conversion of its samples to full scale +-1.0 and back, and the noise profile's learning,
// loading and saving. Channels never interact. One thread at a time; no lock.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "effects/spectral/channel_processor.h"
#include "effects/spectral/learning_workers.h"
#include "kernel/types.h"
#include "media/wave_format.h"

class SpectralSubtractionEngine {
 public:
  // The removal analyses and filters frames of this length.
  static constexpr int kRemovalFrame = 1024;

  SpectralSubtractionEngine();
  virtual ~SpectralSubtractionEngine();
  SpectralSubtractionEngine(const SpectralSubtractionEngine&) = delete;
  SpectralSubtractionEngine& operator=(const SpectralSubtractionEngine&) = delete;

  // Rebuilds the channel processors, in removal mode, for the format; all state is discarded.
  void SetFormat(const WAVEFORMATEX* format);

  // Writes at most `capacity` finished frames to `out`, and consumes input only while every
  // output ring has room for the block that input could complete. `*consumed` receives the input
  // frames taken; returns the frames written. Finished frames that don't fit stay for the next
  // call, so a capacity of one frame still makes progress.
  uint32_t Process(const uint8_t* in, uint32_t frames, uint8_t* out, uint32_t capacity, uint32_t* consumed);

  // The activation factor and the floor gain of every channel's table.
  void SetParamA(double value);
  void SetParamB(double value);

  // Re-tunes every channel for learning with frames of N sharing `overlap`, `framesPerEntry`
  // frames to an entry, at most `maxEntries` entries, through window `windowIndex`.
  void ConfigureLearning(int frameLength, int overlap, int framesPerEntry, int maxEntries, int windowIndex);
  // Learns from the block until each channel's table holds MaxSize entries.
  void LearnBlock(const uint8_t* in, uint32_t frames);

  // Learns the tables afresh from the recordings of `folder` in passes of rate x AvgNum samples
  // until channel 0's table holds MaxSize entries (or a pass adds none), then switches every
  // channel back to removal. E_FAIL, with empty tables, for settings out of range or no usable
  // recording.
  HRESULT LoadRawProfile(const std::string& folder, int frameSize, int overlap, int avgNum, int maxSize,
                         int windowType);
  // Writes every channel's tables, each file under a temporary name renamed into place.
  HRESULT SaveTables(const std::string& folder);
  // Reads every channel's tables, learnt with frames of `frameSize` through window `windowType`.
  // E_FAIL, with empty tables, for bad settings or a missing, damaged or inconsistent file.
  HRESULT LoadTables(const std::string& folder, int frameSize, int windowType);

  size_t ChannelCount() const { return channels_.size(); }
  ChannelProcessor& Channel(size_t index) { return *channels_[index]; }
  int SampleRate() const { return sampleRate_; }

 private:
  void Drain(uint8_t* out, uint32_t capacity, uint32_t& written);
  void ClearTables();
  // Every channel's table learns with the workers, started when learning begins.
  void StartWorkers();
  void StopWorkers();
  // The learnt spectra of every table, put on the bins of the removal frame.
  void BinMatchSpectra(int learntLength, int windowType);
  // BinMatchSpectra when LoadRawProfile left it for the first Process: the learning filter never
  // removes with its tables.
  void BinPendingSpectra();

  const WAVEFORMATEX* inputFormat_ = nullptr;
  const WAVEFORMATEX* outputFormat_ = nullptr;
  int inputBytes_ = 2;
  int outputBytes_ = 2;
  // Before the channels: their tables wait for the workers' jobs when they go.
  std::unique_ptr<LearningWorkers> workers_;
  std::vector<std::unique_ptr<ChannelProcessor>> channels_;
  int sampleRate_ = 0;
  bool binsPending_ = false;
  int pendingLength_ = 0;
  int pendingWindow_ = 0;
  int avgNum_ = 10;
  int maxSize_ = 100;
  std::vector<float> scratch_;
};

// Settings a stored profile must hold to be used.
bool IsValidProfileFrame(int frameSize);
bool IsValidProfileWindow(int windowType);
