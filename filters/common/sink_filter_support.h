// What the sink filters that encode into a file share: the seeking pass-through to their input pin,
// made on the first request; the completion they report only while running, or at the next Run;
// the 4-byte value of their persistent stream.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>

#include "dshow/base_filter.h"
#include "dshow/seeking.h"

class PositionPassThrough {
 public:
  PositionPassThrough() = default;
  PositionPassThrough(const PositionPassThrough&) = delete;
  PositionPassThrough& operator=(const PositionPassThrough&) = delete;
  ~PositionPassThrough();

  // IMediaPosition or IMediaSeeking of `owner`, passed on to `pin`; made under `lock`.
  HRESULT Query(CCritSec& lock, const char* name, IUnknown* owner, IPin* pin, REFIID riid, void** object);

 private:
  CPosPassThru* passThrough_ = nullptr;
};

class PendingCompletion {
 public:
  // EC_COMPLETE (EC_ERRORABORT for a failed `result`) now when `running`, else at the next Run: the
  // graph counts completions from the start of a run.
  void Complete(CBaseFilter& filter, bool running, HRESULT result);
  // After a successful Run.
  void AtRun(CBaseFilter& filter);
  // At Stop.
  void Clear();

 private:
  void Notify(CBaseFilter& filter, HRESULT result);

  std::mutex lock_;
  bool pending_ = false;
  HRESULT result_ = S_OK;
};

// The file name of IFileSinkFilter::SetFileName into `path` (UTF-8): E_POINTER for null, 206 as an
// HRESULT for more than 260 characters, 123 for a name whose UTF-8 form is `maxBytes` or longer.
HRESULT TakeSinkName(LPCWSTR name, size_t maxBytes, std::string* path);
// IFileSinkFilter::GetCurFile of `path`: the name in task memory, the type zeroed; `whenNone` for
// an empty path.
HRESULT GiveSinkName(const std::string& path, LPWSTR* name, AM_MEDIA_TYPE* mt, HRESULT whenNone);

// A little-endian 32-bit value at the stream's position.
HRESULT WriteStreamInt32(IStream* stream, int32_t value);
// E_FAIL when fewer than 4 bytes are there.
HRESULT ReadStreamInt32(IStream* stream, int32_t* value);
