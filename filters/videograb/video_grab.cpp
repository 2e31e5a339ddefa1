/*
 * Passes video samples through untouched and works out a playback position from what has gone by.
 * Connecting the input picks the way of counting from the format type and stores the bit rate, the
 * frame time and the upstream's duration. StartStreaming clears the counters, Transform advances
 * them for each sample, and GetCurrentPosition turns them into 100-nanosecond units on request.
 * Seeking itself is not offered: only the position and the stored duration are answered here.
 */
#include "filters/videograb/video_grab.h"

#include <exception>
#include <new>

#include "com/com_ptr.h"
#include "dshow/format_blocks.h"
#include "dshow/results.h"

using vs::com::ComPtr;

namespace {

// A failed call on the way to the upstream duration; it never leaves the filter.
class CQnVnException : public std::exception {
 public:
  explicit CQnVnException(HRESULT code) : code_(code) {}
  const char* what() const noexcept override { return "video grab failure"; }
  virtual HRESULT Code() const { return code_; }

 private:
  HRESULT code_;
};

// Turns a failed result into an exception, so that ReadUpstreamDuration can list its steps in a
// row; its catch turns it back into the same code.
void Check(HRESULT hr) {
  if (FAILED(hr)) throw CQnVnException(hr);
}

bool IsMpegFormat(const GUID& format) { return format == FORMAT_MPEG2Video || format == FORMAT_MPEGVideo; }

}  // namespace

VideoGrabFilter::VideoGrabFilter(IUnknown* outer, HRESULT* result)
    : CTransInPlaceFilter(nullptr, outer, CLSID_VideoGrab, result, true) {}

CUnknown* VideoGrabFilter::CreateInstance(IUnknown* outer, HRESULT* result) {
  auto* filter = new (std::nothrow) VideoGrabFilter(outer, result);
  if (!filter && result) *result = E_OUTOFMEMORY;
  return filter;
}

HRESULT VideoGrabFilter::NonDelegatingQueryInterface(REFIID riid, void** object) {
  if (!object) return E_POINTER;
  if (riid == IID_IMediaSeeking) return GetInterface(static_cast<IMediaSeeking*>(this), object);
  return CTransInPlaceFilter::NonDelegatingQueryInterface(riid, object);
}

// Looks at the kind of type only; the length of the format block is tested in SetMediaType.
HRESULT VideoGrabFilter::CheckInputType(const CMediaType* mt) {
  if (*mt->Type() != MEDIATYPE_Video || !mt->Format()) return VFW_E_TYPE_NOT_ACCEPTED;
  const GUID& format = *mt->FormatType();
  return format == FORMAT_VideoInfo || IsMpegFormat(format) ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
}

HRESULT VideoGrabFilter::SetMediaType(PIN_DIRECTION direction, const CMediaType* mt) {
  if (direction == PINDIR_OUTPUT) return S_OK;
  // Cleared before the tests, so a refused type leaves the filter counting frames.
  timeStampMode_ = false;
  if (*mt->Type() != MEDIATYPE_Video || !mt->Format()) return VFW_E_TYPE_NOT_ACCEPTED;
  const GUID& format = *mt->FormatType();
  const bool mpeg = IsMpegFormat(format);
  // Both MPEG video infos begin with a video info header: the rate and frame time lie where they do
  // in a VIDEOINFOHEADER.
  if ((format != FORMAT_VideoInfo && !mpeg) || mt->FormatLength() < offsetof(VIDEOINFOHEADER, bmiHeader)) {
    return VFW_E_TYPE_NOT_ACCEPTED;
  }
  const auto* info = reinterpret_cast<const VIDEOINFOHEADER*>(mt->Format());
  bitRate_ = info->dwBitRate;
  frameTime_ = info->AvgTimePerFrame;
  timeStampMode_ = mpeg;
  return S_OK;
}

HRESULT VideoGrabFilter::ReadUpstreamDuration(IPin* upstream) {
  try {
    if (!upstream) throw CQnVnException(E_POINTER);
    ComPtr<IMediaSeeking> seeking;
    // The pin is asked first, then the filter that owns it, since either may carry IMediaSeeking.
    if (FAILED(upstream->QueryInterface(IID_IMediaSeeking, seeking.ReleaseAndGetVoidAddressOf()))) {
      PIN_INFO info{};
      Check(upstream->QueryPinInfo(&info));
      ComPtr<IBaseFilter> filter;
      // QueryPinInfo returns the filter with a reference added; Attach takes that one over, so it
      // is released exactly once.
      filter.Attach(info.pFilter);
      if (!filter) throw CQnVnException(E_NOINTERFACE);
      Check(filter->QueryInterface(IID_IMediaSeeking, seeking.ReleaseAndGetVoidAddressOf()));
    }
    LONGLONG duration = 0;
    Check(seeking->GetDuration(&duration));
    // Stored only when every step has succeeded; a failure leaves the earlier value.
    duration_ = duration;
    return S_OK;
  } catch (const CQnVnException& e) {
    return e.Code();
  }
}

HRESULT VideoGrabFilter::CompleteConnect(PIN_DIRECTION direction, IPin* receiver) {
  // An upstream that gives no duration fails the input connection with its own error code. The
  // output side needs no such query.
  if (direction == PINDIR_INPUT) {
    const HRESULT hr = ReadUpstreamDuration(receiver);
    if (FAILED(hr)) return hr;
  }
  return CTransInPlaceFilter::CompleteConnect(direction, receiver);
}

HRESULT VideoGrabFilter::StartStreaming() {
  // Every start of streaming counts afresh.
  frames_ = 0;
  bytes_ = 0;
  latestStart_ = 0;
  return S_OK;
}

HRESULT VideoGrabFilter::Transform(IMediaSample* sample) {
  // Frame counting ignores stamps altogether.
  if (!timeStampMode_) {
    ++frames_;
    return S_OK;
  }
  REFERENCE_TIME start = 0, stop = 0;
  if (SUCCEEDED(sample->GetTime(&start, &stop))) {
    // Pictures can arrive out of display order, so the highest start is kept: 0, 400000, 200000
    // leaves 400000.
    if (start > latestStart_) latestStart_ = start;
  } else if (latestStart_ == 0) {
    bytes_ += sample->GetActualDataLength();
    ++frames_;
  }
  return S_OK;
}

HRESULT VideoGrabFilter::GetCapabilities(DWORD* capabilities) {
  if (!capabilities) return E_NOINTERFACE;
  *capabilities = kCapabilities;
  return S_OK;
}

HRESULT VideoGrabFilter::CheckCapabilities(DWORD* capabilities) {
  if (!capabilities) return E_POINTER;
  // Clears the supported bits from the request; whatever remains is unsupported. The mask itself
  // is not changed.
  return (*capabilities & ~kCapabilities) ? S_FALSE : S_OK;
}

HRESULT VideoGrabFilter::GetDuration(LONGLONG* duration) {
  if (!duration) return E_POINTER;
  *duration = duration_;
  return S_OK;
}

HRESULT VideoGrabFilter::GetCurrentPosition(LONGLONG* current) {
  if (!current) return E_POINTER;
  // Each counter is read once, so the value tested is the value used even while samples are
  // arriving.
  const REFERENCE_TIME latest = latestStart_;
  const LONGLONG bytes = bytes_;
  const DWORD rate = bitRate_;
  // A stamp comes first, then bytes at the bit rate, then frames. 1000000 bytes at 8000000 bits
  // per second give 10000000 units, one second. MPEG without stamps and with a bit rate of 0 falls
  // through to frames, which also avoids dividing by zero. The frame count is widened before it is
  // multiplied, because 7000 frames of 333667 units already exceed 32 bits.
  if (timeStampMode_ && latest > 0) {
    *current = latest;
  } else if (bytes != 0 && rate != 0) {
    *current = static_cast<LONGLONG>(static_cast<double>(bytes) * 8 * 10000000) / rate;
  } else {
    *current = static_cast<LONGLONG>(frames_) * frameTime_;
  }
  return S_OK;
}
