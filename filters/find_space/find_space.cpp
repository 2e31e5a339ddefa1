/*
 * Connects SpaceDetector to a DirectShow renderer. Accepting a media type stores the channel count
 * and sample rate, starting the stream passes them to the detector with the buffer size, and each
 * sample rendered is then one detector block. The IFindSpace methods read the detector's results
 * and set its thresholds.
 */
#include "filters/find_space/find_space.h"

#include <new>

#include "common/wave/wave_format.h"
#include "filters/common/property_pages.h"

// ---- filter ----

CFindSpaceFilter::CFindSpaceFilter(IUnknown* outer, HRESULT* result)
    : CBaseRenderer(CLSID_FindSpace, "VelnorSound3 Find Space", outer, result) {}

// Returns null if memory runs out, since the allocation does not throw.
CUnknown* CFindSpaceFilter::CreateInstance(IUnknown* outer, HRESULT* result) {
  return new (std::nothrow) CFindSpaceFilter(outer, result);
}

// Answers for the two interfaces this class adds and leaves the rest to the base renderer.
STDMETHODIMP CFindSpaceFilter::NonDelegatingQueryInterface(REFIID riid, void** object) {
  if (riid == IID_IFindSpace) return GetInterface(static_cast<IFindSpace*>(this), object);
  if (riid == IID_ISpecifyPropertyPages) return GetInterface(static_cast<ISpecifyPropertyPages*>(this), object);
  return CBaseRenderer::NonDelegatingQueryInterface(riid, object);
}

STDMETHODIMP_(LONG) CFindSpaceFilter::GetSpaceCount() { return static_cast<LONG>(detector_.Points().size()); }

STDMETHODIMP_(int64_t) CFindSpaceFilter::GetSpacePosition(LONG index) {
  const auto& points = detector_.Points();
  // The caller keeps the index inside the count; outside it there is no position.
  if (index < 0 || static_cast<size_t>(index) >= points.size()) return -1;
  return points[static_cast<size_t>(index)];
}

// Floor and limit apply from the next block, but silenceMs is turned into a block count when
// streaming starts, so a change during a run waits for the next one.
STDMETHODIMP_(LONG) CFindSpaceFilter::SetSpaceParameters(LONG floor, LONG limit, LONG silenceMs) {
  detector_.SetParameters(floor, limit, silenceMs);
  return 0;
}

STDMETHODIMP CFindSpaceFilter::GetPages(CAUUID* pages) { return OnePropertyPage(pages, CLSID_FindSpacePropertyPage); }

HRESULT CFindSpaceFilter::CheckMediaType(const CMediaType* mt) {
  // 16 bytes reach just past the bits-per-sample field, the last one read below.
  if (!mt || mt->majortype != MEDIATYPE_Audio || mt->formattype != FORMAT_WaveFormatEx || !mt->pbFormat ||
      mt->cbFormat < 16) {
    return VFW_E_TYPE_NOT_ACCEPTED;
  }
  const WaveFormat format = WaveFormat::FromBytes(mt->pbFormat, mt->cbFormat);
  const WORD tag = format.FormatTag();
  if ((tag != kWaveFormatPcm && tag != kWaveFormatExtensible) || format.BitsPerSample() != 16 || format.Channels() < 1) {
    return VFW_E_TYPE_NOT_ACCEPTED;
  }
  // Accepting a type has a side effect: the count kept here is what OnStartStreaming gives the
  // detector.
  channels_ = format.Channels();
  return S_OK;
}

HRESULT CFindSpaceFilter::SetMediaType(const CMediaType* mt) {
  if (!mt || !mt->pbFormat || mt->cbFormat < 16) return VFW_E_TYPE_NOT_ACCEPTED;
  sampleRate_ = WaveFormat::FromBytes(mt->pbFormat, mt->cbFormat).SamplesPerSec();
  return CBaseRenderer::SetMediaType(mt);
}

HRESULT CFindSpaceFilter::OnStartStreaming() {
  // Stays 0 if there is no allocator or it reports no properties; the detector then keeps its
  // earlier block count.
  LONG bufferBytes = 0;
  if (IMemAllocator* allocator = m_pInputPin->PeekAllocator()) {
    ALLOCATOR_PROPERTIES props{};
    if (SUCCEEDED(allocator->GetProperties(&props))) bufferBytes = props.cbBuffer;
  }
  detector_.Start(channels_, sampleRate_, bufferBytes);
  // No clock: the run goes as fast as the source delivers.
  return SetSyncSource(nullptr);
}

HRESULT CFindSpaceFilter::DoRenderSample(IMediaSample* sample) {
  BYTE* data = nullptr;
  // An unusable or empty sample is skipped with S_OK, so it does not end the stream.
  if (!sample || FAILED(sample->GetPointer(&data)) || !data) return S_OK;
  const LONG length = sample->GetActualDataLength();
  // The length goes over in bytes; Step works out the frames itself.
  if (length > 0) detector_.Step(reinterpret_cast<const int16_t*>(data), static_cast<DWORD>(length));
  return S_OK;
}

// ---- page ----

CFindSpacePropertyPage::CFindSpacePropertyPage(IUnknown* outer)
    : CBasePropertyPage("Find Space Property Page", outer, 101, 1) {}

CUnknown* CFindSpacePropertyPage::CreateInstance(IUnknown* outer, HRESULT*) {
  return new (std::nothrow) CFindSpacePropertyPage(outer);
}
