// The seeking pass-through of a media filter: created at the first IMediaSeeking or IMediaPosition
// request, aggregated with the filter and aimed at one of its input pins, kept until the filter goes.
#pragma once

#include <mutex>

#include "dshow/seeking.h"

class SeekingPassThrough {
 public:
  SeekingPassThrough() = default;
  ~SeekingPassThrough();
  SeekingPassThrough(const SeekingPassThrough&) = delete;
  SeekingPassThrough& operator=(const SeekingPassThrough&) = delete;

  // Answers `riid` through the pass-through object, making it on first use: E_OUTOFMEMORY, or its
  // construction's failure (the object is then discarded).
  HRESULT Query(IUnknown* owner, IPin* pin, REFIID riid, void** object);
  static bool Answers(REFIID riid) { return riid == IID_IMediaSeeking || riid == IID_IMediaPosition; }

 private:
  std::mutex lock_;
  CPosPassThru* object_ = nullptr;
};
