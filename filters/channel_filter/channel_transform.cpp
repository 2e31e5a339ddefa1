/*
 * Cuts or spreads the channels of interleaved audio within a DirectShow transform filter.
 * CheckInputType stores the input format, and GetMediaType has MakeOutput derive the output format
 * from it and the mask, creating at most one converter. DecideBufferSize, StartStreaming and
 * Transform then rely on those two formats and that converter, so the mask has to be set before
 * the output type is asked for. Transform copies samples unchanged when no converter exists.
 */
#include "filters/channel_filter/channel_transform.h"

#include <bit>
#include <cstring>
#include <new>

#include "filters/common/result_guard.h"

namespace {

// The 16 bytes are the size of PCMWAVEFORMAT, the shortest block that still holds the bits per
// sample which CheckTransform compares.
bool IsAudioWithFormat(const CMediaType* mt) {
  return mt && mt->majortype == MEDIATYPE_Audio && !mt->bTemporalCompression && mt->pbFormat && mt->cbFormat >= 16;
}

}  // namespace

CChannelTransform::CChannelTransform(IUnknown* outer, HRESULT* result)
    : CTransformFilter("VelnorSound Channel Trans Filter", outer, CLSID_ChannelTransform) {}

CChannelTransform::~CChannelTransform() {
  CAutoLock guard(&lock_);
  expander_.reset();
  selector_.reset();
}

CUnknown* CChannelTransform::CreateInstance(IUnknown* outer, HRESULT* result) {
  return new (std::nothrow) CChannelTransform(outer, result);
}

STDMETHODIMP CChannelTransform::NonDelegatingQueryInterface(REFIID riid, void** object) {
  if (riid == IID_IChannelTransform) return GetInterface(static_cast<IChannelTransform*>(this), object);
  return CTransformFilter::NonDelegatingQueryInterface(riid, object);
}

STDMETHODIMP CChannelTransform::SetChannelMask(DWORD mask) {
  channelMask_ = mask;
  return S_OK;
}

// Counts the named positions among the low six bits: 0x37 is binary 110111 and gives 5.
// kAllChannels needs its own case because its only bit is bit 31, which the 0x3F mask would
// remove, giving 0.
WORD CChannelTransform::MaskWidth() const {
  return channelMask_ == kAllChannels ? 6 : static_cast<WORD>(std::popcount(channelMask_ & 0x3Fu));
}

// Accepting a type also stores it in inputFormat_, where MakeOutput, DecideBufferSize and
// Transform read it later. A refused type leaves the earlier format in place.
HRESULT CChannelTransform::CheckInputType(const CMediaType* mt) {
  if (!mt) return E_POINTER;
  if (mt->majortype != MEDIATYPE_Audio || mt->bTemporalCompression) return E_INVALIDARG;
  if (!mt->pbFormat) return VFW_E_TYPE_NOT_ACCEPTED;
  if (mt->cbFormat < 16) return E_INVALIDARG;
  const WaveFormat format = WaveFormat::FromBytes(mt->pbFormat, mt->cbFormat);
  const WORD tag = format.FormatTag();
  if (tag != kWaveFormatPcm && tag != kWaveFormatIeeeFloat && tag != kWaveFormatExtensible) return VFW_E_TYPE_NOT_ACCEPTED;
  inputFormat_ = format;
  return S_OK;
}

// The channel count is left out of the comparison because it is the one property this filter
// changes.
HRESULT CChannelTransform::CheckTransform(const CMediaType* in, const CMediaType* out) {
  if (!IsAudioWithFormat(in) || !IsAudioWithFormat(out)) return E_INVALIDARG;
  const WaveFormat a = WaveFormat::FromBytes(in->pbFormat, in->cbFormat);
  const WaveFormat b = WaveFormat::FromBytes(out->pbFormat, out->cbFormat);
  if (a.FormatTag() != b.FormatTag() || a.BitsPerSample() != b.BitsPerSample() || a.SamplesPerSec() != b.SamplesPerSec()) {
    return E_INVALIDARG;
  }
  return S_OK;
}

// Chooses the conversion from the input count n and the mask's count c. Six channels with mask
// 0x37 give c = 5 and a selector; five channels with kAllChannels give c = 6 and an expander.
// Equal counts, and mono or stereo below c, get neither and pass unchanged. Both converters are
// dropped first so that one made for an earlier format can't survive.
void CChannelTransform::MakeOutput() {
  expander_.reset();
  selector_.reset();
  const WORD c = MaskWidth();
  outputFormat_ = inputFormat_;
  const WORD n = inputFormat_.Channels();
  const bool extensible = inputFormat_.FormatTag() == kWaveFormatExtensible && inputFormat_.ExtraSize() >= kWaveFormatExtensibleExtra;
  if (n < c && n >= 3 && n <= 5) {
    if (!outputFormat_.Change(0, 0, c)) throw CVsSSException(E_INVALIDARG);
    // Without an extensible part the input's speakers are the usual ones for its count.
    const DWORD mask = extensible ? inputFormat_.ChannelMask() : DefaultChannelMask(n);
    expander_ = CreateChannelExpander(outputFormat_.GetValidBits(), n, c, mask);
  } else if (n > c) {
    if (!outputFormat_.Change(0, 0, c)) throw CVsSSException(E_INVALIDARG);
    if (outputFormat_.FormatTag() == kWaveFormatExtensible) outputFormat_.SetChannelMask(channelMask_);
    selector_ = CreateChannelSelector(outputFormat_.GetValidBits(), n, c, channelMask_);
  }
}

HRESULT CChannelTransform::GetMediaType(int position, CMediaType* mt) {
  if (!mt) return E_POINTER;
  if (position < 0) return E_INVALIDARG;
  if (position > 0) return VFW_S_NO_MORE_ITEMS;
  // MakeOutput and the converter factories report failure by throwing, so they run inside the
  // guard and the outcome is tested as an HRESULT.
  const HRESULT made = GuardedResult([&] {
    MakeOutput();
    return S_OK;
  });
  if (FAILED(made)) return made;
  mt->SetType(&MEDIATYPE_Audio);
  // Float stays float: a PCM subtype would misname the samples.
  mt->SetSubtype(outputFormat_.IsFloat() ? &MEDIASUBTYPE_IEEE_FLOAT : &MEDIASUBTYPE_PCM);
  mt->SetFormatType(&FORMAT_WaveFormatEx);
  mt->SetTemporalCompression(FALSE);
  mt->bFixedSizeSamples = TRUE;
  mt->lSampleSize = outputFormat_.BlockAlign();
  if (!mt->SetFormat(outputFormat_.Bytes(), outputFormat_.GetSize())) return E_OUTOFMEMORY;
  return S_OK;
}

// Starts from the upstream allocator's properties when the input is connected, then scales the
// buffer size by the channel ratio: 12000 bytes at six channels become 12000 / 6 * 5 = 10000 at
// five.
HRESULT CChannelTransform::DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* request) {
  if (!allocator || !request) return E_POINTER;
  if (m_pInput && m_pInput->IsConnected()) {
    if (IMemAllocator* input = m_pInput->PeekAllocator()) input->GetProperties(request);
  }
  const WORD in = inputFormat_.Channels();
  // A channel count of zero would divide by zero in the next step.
  if (in == 0) return E_UNEXPECTED;
  request->cbBuffer = request->cbBuffer / in * outputFormat_.Channels();
  ALLOCATOR_PROPERTIES actual{};
  const HRESULT hr = allocator->SetProperties(request, &actual);
  if (FAILED(hr)) return hr;
  *request = actual;
  return S_OK;
}

HRESULT CChannelTransform::StartStreaming() {
  // Sizes the expander in output bytes. At 16 bits, 48000 Hz and six output channels this is 2 *
  // 48000 * 6 = 576000 bytes, one second of audio. Until this has run GetInputSize is 0, and
  // Transform fails on a non-empty sample.
  if (expander_) expander_->Prepare((outputFormat_.BitsPerSample() + 7) / 8 * outputFormat_.SamplesPerSec() * 6);
  return S_OK;
}

HRESULT CChannelTransform::Transform(IMediaSample* in, IMediaSample* out) {
  BYTE* source = nullptr;
  BYTE* target = nullptr;
  HRESULT hr = in->GetPointer(&source);
  if (FAILED(hr)) return hr;
  hr = out->GetPointer(&target);
  if (FAILED(hr)) return hr;
  const LONG actual = in->GetActualDataLength();
  const DWORD length = actual > 0 ? static_cast<DWORD>(actual) : 0;
  const DWORD room = out->GetSize() > 0 ? static_cast<DWORD>(out->GetSize()) : 0;
  DWORD written = 0;
  if (expander_) {
    // The packed input is copied into the expander's own buffer, so it must fit what Prepare made
    // room for.
    if (expander_->GetInputSize() < length) return E_FAIL;
    std::memcpy(expander_->GetBuffer(), source, length);
    // Expand writes straight into the target, so the expanded size is checked beforehand: 1000
    // bytes of five channels need 1000 / 5 * 6 = 1200. The selector fills its own buffer, so there
    // the check can follow the conversion.
    if (length / inputFormat_.Channels() * outputFormat_.Channels() > room) return E_FAIL;
    written = expander_->Expand(target, length);
  } else if (selector_) {
    written = selector_->Convert(source, length);
    if (written > room) return E_FAIL;
    std::memcpy(target, selector_->GetBuffer(), written);
  } else {
    if (length > room) return E_FAIL;
    std::memcpy(target, source, length);
    written = length;
  }
  // The converted length usually differs from the input's, and the downstream filter reads only as
  // many bytes as are set here.
  return out->SetActualDataLength(static_cast<LONG>(written));
}
