// Converting audio to another sample rate, bit depth and resampling quality: every track of a
// multitrack is rendered, one at a time, through the graph source, the sample type filter and the
// tracks writer into new data and peak files, listed as stream instances tagged with the track's
// id. Runs on the calling thread; progress goes to a window by message 1034.
#pragma once

#include <cstdint>

#include "com/com_ptr.h"
#include "dshow/interfaces.h"
#include "engine/core/instance_interfaces.h"
#include "engine/core/track_interfaces.h"
#include "kernel/types.h"

class RenderGraph {
 public:
  RenderGraph() = default;
  virtual ~RenderGraph() = default;
  RenderGraph(const RenderGraph&) = delete;
  RenderGraph& operator=(const RenderGraph&) = delete;

  // `reserved` is not read; `quality` is the converter's precision. The selection of the
  // multitrack is the same afterwards on every path. 0x83E80005 when cancelled.
  HRESULT Render(IMultiTrack* multitrack, LONG targetRate, LONG targetBits, HWND progress, LONG reserved, LONG quality,
                 IEnumStreamInstance* output);

 private:
  HRESULT Build();
  HRESULT SetTargetFormat(LONG rate, LONG bits, WORD channels, LONG quality);
  HRESULT Connect();
  HRESULT Disconnect();
  HRESULT RunAndWait();
  void Release();

  vs::com::ComPtr<IFilterGraph> graph_;
  vs::com::ComPtr<IBaseFilter> source_;
  vs::com::ComPtr<IBaseFilter> converter_;
  vs::com::ComPtr<IBaseFilter> writer_;
  HWND progress_ = nullptr;
};

// The argument record of RenderEngine::CreateMultiTrack.
struct RenderRequest {
  IEnumStreamInstance* input = nullptr;  // one track per instance
  LONG sourceRate = 0;
  int16_t sourceBits = 0;
  LONG sourceExtra = 0;  // not read
  IEnumStreamInstance* output = nullptr;
  LONG targetRate = 0;
  int16_t targetBits = 0;
  LONG targetExtra = 0;  // not read
  HWND progress = nullptr;
  LONG reserved = 0;  // not read
  LONG quality = 8;
};

namespace RenderEngine {
// Builds a private multitrack of the input's format with one track per instance, renders it to
// the target format into `output`, and lets the multitrack go.
HRESULT CreateMultiTrack(const RenderRequest& request);
}  // namespace RenderEngine
