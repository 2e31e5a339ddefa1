// A source filter of one output pin "Output" that delivers what its producer fills, in one media
// type, until the producer says the stream has ended.
#pragma once

#include <functional>

#include "com/com_ptr.h"
#include "dshow/source.h"

namespace fileio {

class PushSource final : public CSource {
 public:
  // Fills `data` (`capacity` bytes) and tells its length and times: S_OK delivers it, S_FALSE ends
  // the stream, a failure aborts the run.
  using Producer = std::function<HRESULT(BYTE* data, LONG capacity, LONG* length, REFERENCE_TIME* start,
                                         REFERENCE_TIME* stop)>;

  static vs::com::ComPtr<PushSource> Create(const CMediaType& type, LONG bufferBytes, Producer producer);
  IBaseFilter* Filter() { return this; }
  IPin* Pin();

 private:
  class Stream;
  PushSource(HRESULT* result);

  CMediaType type_;
  LONG bufferBytes_ = 0;
  Producer producer_;
  Stream* stream_ = nullptr;  // owned by the filter's pin list
};

}  // namespace fileio
