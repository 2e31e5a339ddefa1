// Which of two streaming runs on one filter is the analysis: the effects that measure first and
// process second (normalize, DC offset in automatic mode) alternate from an analysis at the first
// start after construction or after a new run id. Written by the host and the graph's thread.
#pragma once

#include <atomic>
#include <cstdint>

class TwoRunPasses {
 public:
  static constexpr int32_t kAnalysis = 1;
  static constexpr int32_t kProcessing = 2;

  // At every streaming start: the other pass than the last run's. True for an analysis.
  bool Start() {
    const bool analysis = !analysis_.load();
    analysis_ = analysis;
    return analysis;
  }
  // At every block: the pass of the current run, which replaces what SetPass stored.
  int32_t BlockPass() {
    const int32_t pass = analysis_ ? kAnalysis : kProcessing;
    pass_ = pass;
    return pass;
  }
  // At every stop: no run id, so that any later id starts again.
  void Stop() { runId_ = -1; }

  int32_t Pass() const { return pass_.load(); }
  void SetPass(int32_t pass) { pass_ = pass; }
  int32_t RunId() const { return runId_.load(); }
  // Another id than the stored one makes the next start an analysis.
  void SetRunId(int32_t id) {
    if (runId_.exchange(id) != id) analysis_ = false;
  }

 private:
  std::atomic<int32_t> pass_{kAnalysis};
  std::atomic<bool> analysis_{false};
  std::atomic<int32_t> runId_{-1};
};
