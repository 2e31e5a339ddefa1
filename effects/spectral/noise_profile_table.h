// A noise profile: entries of a 25-band key (the spectral flatness of each critical band, dB) and
// the mean noise power spectrum, learnt from noise; and the per-bin gain mask of a frame against the
// entry whose key is nearest to the frame's.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "effects/spectral/fft_holders.h"
#include "effects/spectral/learning_workers.h"
#include "effects/spectral/sample_ring.h"

// A table row, shared between the table, the table files and any copy.
using TableRow = std::shared_ptr<const std::vector<float>>;

inline constexpr int kBandCount = 25;
inline constexpr float kFlatnessFloor = -60.0f;

class NoiseProfileTable {
 public:
  NoiseProfileTable() = default;
  ~NoiseProfileTable();
  NoiseProfileTable(const NoiseProfileTable&) = delete;
  NoiseProfileTable& operator=(const NoiseProfileTable&) = delete;

  // Learning samples; appends an entry each time frames-per-entry frames are available. Stops
  // early once `maxEntries` are held; returns the samples taken. With workers, an entry's frames
  // are analysed by one of them while learning goes on; the rows read complete all the same.
  int Learn(const float* samples, int count, size_t maxEntries = static_cast<size_t>(-1));
  // A recording played as an endless loop of `length` samples: `unrolled` holds it, repeated, to
  // at least `length` + the span of an entry's frames, so that such a span from any point of the
  // loop lies in one piece.
  struct Loop {
    std::shared_ptr<const std::vector<float>> unrolled;
    size_t length = 0;
  };
  // Learn of the `count` samples of `loop` from `position` on (it moves on, modulo the length): the
  // same entries. With workers, entries whose frames all come from the loop are analysed from it
  // in place, not copied; Learn between two calls starts the loop afresh.
  int LearnLoop(const Loop& loop, size_t& position, int count);
  // The samples an entry's frames cover, one hop apart.
  int EntrySpan() const {
    return (framesPerEntry_ - 1) * (reader_.FrameLength() - reader_.OffsetB()) + reader_.FrameLength();
  }
  // The threads that analyse entries from now on; none analyses them on the caller.
  void SetWorkers(LearningWorkers* workers);
  // The band key of P (L bins) into key[0 .. 24].
  void ComputeBandKey(const float* power, int bins, float* key) const;
  // The gain of each of the L bins of P: 1.0 where P rises strictly above activation factor x the
  // nearest entry's noise, the floor gain elsewhere; the floor everywhere when there is no entry.
  void MatchAndMask(const float* power, int bins, std::vector<float>& mask);

  // Rows as learnt and stored (spectra of the learning frame's N/2 + 1 or N values).
  std::vector<TableRow>& Keys() {
    Settle();
    return keys_;
  }
  std::vector<TableRow>& Spectra() {
    Settle();
    return spectra_;
  }
  // The spectra on the bins of the frames being matched, which MatchAndMask compares with.
  std::vector<TableRow>& MatchSpectra() { return matchSpectra_; }
  size_t Entries() const { return keys_.size(); }
  void Clear();

  // The reader, its ring holding every sample learnt as the pushes would have left it.
  FrameReader& Reader() {
    FillOwedRing();
    return reader_;
  }
  PowerSpectrumAnalyzer& Analyzer() { return analyzer_; }

  void SetFramesPerEntry(int frames) { framesPerEntry_ = frames; }
  void SetSampleRate(int rate) { sampleRate_ = rate; }
  int SampleRate() const { return sampleRate_; }
  void SetWindowIndex(int index) { windowIndex_ = index; }
  int WindowIndex() const { return windowIndex_; }
  void SetActivationFactor(float factor) { activationFactor_ = factor; }
  float ActivationFactor() const { return activationFactor_; }
  void SetFloorGain(float gain) { floorGain_ = gain; }
  float FloorGain() const { return floorGain_; }
  // The frame length the stored spectra were learnt with.
  void SetLearntFrameLength(int n) { learntFrameLength_ = n; }
  int LearntFrameLength() const { return learntFrameLength_; }

 private:
  void AppendEntry();
  // Whether entries go to the workers; and whether the next one's frames, when the ring holds
  // `countAtEntry` samples, are taken from the loop in place: its span from `before` samples on
  // lies in the loop's unrolled samples from `at`; the `before` samples ahead, pushed before the
  // loop began, are copied from the ring.
  bool WorkersTakeEntries() const;
  bool NextEntryHeld(int countAtEntry, size_t& at, int& before) const;
  // Adds the band key and power spectrum of one windowed frame of n to an entry's sums.
  static void AddFrame(PowerSpectrumAnalyzer& analyzer, const float* frame, int n, int rate, std::vector<float>& key,
                       std::vector<float>& spectrum);
  static void AverageEntry(int frames, std::vector<float>& key, std::vector<float>& spectrum);
  static void BandKey(int sampleRate, const float* power, int bins, float* key);
  // Bins first .. end of band `band`; false for a band with none.
  static bool BandBins(int sampleRate, int bins, int band, int& first, int& end);
  // BandKey of up to four spectra at once (lane l's bins at planes[l]); the same keys bit for bit,
  // as four independent product chains run side by side.
  static void BandKeys4(int sampleRate, const float* const planes[4], int lanes, int bins, float (*keys)[kBandCount]);
  // The sums of an entry's band keys and power spectra over `frames` frames of n, each windowed by
  // `window` (none when null); the same sums as AddFrame, frame by frame. Frames 0 .. headFrames - 1
  // lie `hop` apart from `head`, the others `hop` apart from `rest`.
  static void AnalyseEntry(const float* head, int headFrames, const float* rest, const float* window, int n, int hop,
                           int frames, int rate, std::vector<float>& key, std::vector<float>& spectrum);
  // Until the workers have analysed every entry appended.
  void Settle() { WaitForEntries(0); }
  // Until no more than `most` entries are being analysed or queued; the caller analyses queued
  // ones itself meanwhile, as one more worker.
  void WaitForEntries(int most);
  // Writes into the ring the loop's samples that LearnLoop skipped and that later frames may still
  // read: done once, when the ring is next used other than by the same loop going on.
  void FillOwedRing();

  std::vector<TableRow> keys_;
  std::vector<TableRow> spectra_;
  std::vector<TableRow> matchSpectra_;
  std::vector<float> currentKey_ = std::vector<float>(kBandCount);
  FrameReader reader_;
  PowerSpectrumAnalyzer analyzer_;
  std::vector<float> frame_;
  int framesPerEntry_ = 10;
  int sampleRate_ = 44100;
  int windowIndex_ = 1;
  float activationFactor_ = 2.0f;
  float floorGain_ = 0.0f;
  int learntFrameLength_ = 0;
  LearningWorkers* workers_ = nullptr;
  // Shared with the jobs, which finish after the table has stopped waiting for them.
  std::shared_ptr<PendingJobs> pending_ = std::make_shared<PendingJobs>();
  std::shared_ptr<SpareBuffers> spare_ = std::make_shared<SpareBuffers>();
  // Samples pushed into the reader's ring since the table was made; and, while learning from a
  // loop, the loop, where in it and at which count of pushed samples it began.
  int64_t pushed_ = 0;
  Loop loop_;
  size_t loopPhase_ = 0;
  int64_t loopStart_ = 0;
  // The ring as the last LearnLoop left it: changed since (resized), the loop begins afresh.
  uint32_t loopRead_ = 0, loopWrite_ = 0;
  int loopCapacity_ = -1;
  // Whether the ring's slots from the next entry's first frame on still lack the loop's samples.
  bool ringOwed_ = false;
};

// A spectrum row learnt with frames of `learntLength` and window `windowType` (1..4, no window for
// any other), as it stands on the `frameLength / 2 + 1` bins of a Hann-windowed frame: each bin
// takes the mean power of the learnt bins within half a bin of its frequency (interpolated when the
// learnt bins are coarser), scaled by `energyRatio`, the frame window's energy over the learning
// window's (FrameBinsEnergyRatio).
std::vector<float> RowOnFrameBins(const std::vector<float>& row, int learntLength, int frameLength, double energyRatio);
double FrameBinsEnergyRatio(int learntLength, int windowType, int frameLength);
