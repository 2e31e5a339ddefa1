/*
 * Negotiates an output of the configured rate, depth and channel count, then turns each input
 * sample into that format. The setters only store values; the type checks judge them, and
 * SetMediaType records the agreed formats in input_ and output_. StartStreaming builds the mixer,
 * resampler and depth converter from those formats, so it must run before Transform. Transform and
 * EndOfStream both end in Finish, which works in place in the output buffer; that is why buffer
 * sizes are reckoned at the widest stage.
 */
#include "effects/sampletype/sample_type_filter.h"

#include <algorithm>
#include <cstring>

#include "com/task_memory.h"
#include "common/dsp/sample_engine.h"
#include "dshow/results.h"

namespace {

// Sixteen bytes is the PCM header without its cbSize field, the shortest format block that still
// holds the bits per sample.
bool IsAudioWithFormat(const CMediaType* mt) {
  return mt && *mt->Type() == MEDIATYPE_Audio && mt->Format() && mt->FormatLength() >= 16;
}

// Reads at most kSize bytes, so anything a longer format block carries behind them is ignored.
WaveFormat FormatOf(const CMediaType& mt) {
  return WaveFormat::FromBytes(mt.Format(), std::min<size_t>(mt.FormatLength(), WaveFormat::kSize));
}

WORD BytesOf(const WaveFormat& f) { return sample_forms::BytesPerSample(f); }

}  // namespace

SampleTypeFilter::SampleTypeFilter(IUnknown* outer, HRESULT*) : CTransformFilter("sample type", outer, CLSID_SampleTypeFilter) {}

SampleTypeFilter::~SampleTypeFilter() = default;

HRESULT SampleTypeFilter::NonDelegatingQueryInterface(REFIID riid, void** object) {
  if (!object) return E_POINTER;
  if (riid == IID_ISampleTypeParams) return GetInterface(static_cast<ISampleTypeParams*>(this), object);
  if (riid == IID_ISpecifyPropertyPages) return GetInterface(static_cast<ISpecifyPropertyPages*>(this), object);
  return CTransformFilter::NonDelegatingQueryInterface(riid, object);
}

// Each pair reads and writes one atomic. A setter accepts any value; ConfigurationValid rejects a
// bad one later, when types are negotiated.
#define VS_SAMPLE_TYPE_FIELD(Name, field)            \
  HRESULT SampleTypeFilter::Get##Name(int* value) {  \
    if (!value) return E_POINTER;                    \
    *value = field.load();                           \
    return S_OK;                                     \
  }                                                  \
  HRESULT SampleTypeFilter::Set##Name(int value) {   \
    field = value;                                   \
    return S_OK;                                     \
  }
VS_SAMPLE_TYPE_FIELD(BitsPerSample, bits_)
VS_SAMPLE_TYPE_FIELD(SampleRate, rate_)
VS_SAMPLE_TYPE_FIELD(Quality, quality_)
VS_SAMPLE_TYPE_FIELD(Channels, channels_)
#undef VS_SAMPLE_TYPE_FIELD

HRESULT SampleTypeFilter::GetPages(CAUUID* pages) {
  if (!pages) return E_POINTER;
  // The count stays 0 until the array exists, so a failed allocation never leaves a count without
  // elements. The caller frees the array with CoTaskMemFree.
  pages->cElems = 0;
  pages->pElems = static_cast<GUID*>(CoTaskMemAlloc(sizeof(GUID)));
  if (!pages->pElems) return E_OUTOFMEMORY;
  pages->pElems[0] = CLSID_SampleTypePage;
  pages->cElems = 1;
  return S_OK;
}

bool SampleTypeFilter::ConfigurationValid() const {
  // One load each, so all the comparisons below see the same value even if a setter runs
  // meanwhile.
  const int bits = bits_, channels = channels_;
  return rate_ > 0 && channels >= 1 && channels <= 6 && (bits == 8 || bits == 16 || bits == 20 || bits == 24 || bits == 32);
}

HRESULT SampleTypeFilter::CheckInputType(const CMediaType* mt) { return IsAudioWithFormat(mt) ? S_OK : VFW_E_TYPE_NOT_ACCEPTED; }

HRESULT SampleTypeFilter::CheckTransform(const CMediaType* in, const CMediaType* out) {
  if (!IsAudioWithFormat(in) || !IsAudioWithFormat(out) || !ConfigurationValid()) return VFW_E_TYPE_NOT_ACCEPTED;
  const WaveFormat f = FormatOf(*out);
  const bool same = static_cast<int>(f.SamplesPerSec()) == rate_ && f.BitsPerSample() == bits_ && f.Channels() == channels_;
  return same ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
}

HRESULT SampleTypeFilter::GetMediaType(int position, CMediaType* mt) {
  // The output type is offered only once an input is connected.
  if (!m_pInput || !m_pInput->IsConnected()) return E_UNEXPECTED;
  if (position < 0) return E_INVALIDARG;
  if (position > 0) return VFW_S_NO_MORE_ITEMS;
  if (!mt) return E_POINTER;
  if (!ConfigurationValid()) return VFW_E_TYPE_NOT_ACCEPTED;
  WaveFormat format;
  format.SetDefaultForChannels(static_cast<DWORD>(rate_.load()), static_cast<WORD>(bits_.load()), static_cast<WORD>(channels_.load()));
  const bool extensible = format.FormatTag() == kWaveFormatExtensible;
  // 18 bytes is a WAVEFORMATEX with nothing behind it; the extensible form needs the whole
  // structure.
  const ULONG length = extensible ? static_cast<ULONG>(WaveFormat::kSize) : 18;
  BYTE block[WaveFormat::kSize] = {};
  std::memcpy(block, format.Bytes(), length);
  // Bytes 16 and 17 are cbSize, which must be 0 because no extra bytes follow the plain header.
  if (!extensible) block[16] = block[17] = 0;
  mt->SetType(&MEDIATYPE_Audio);
  const GUID subtype = VS_FOURCC_GUID(format.ResolvedTag());
  mt->SetSubtype(&subtype);
  mt->SetFormatType(&FORMAT_WaveFormatEx);
  mt->SetTemporalCompression(FALSE);
  mt->SetSampleSize(format.BlockAlign());
  if (!mt->SetFormat(block, length)) return E_OUTOFMEMORY;
  return S_OK;
}

HRESULT SampleTypeFilter::SetMediaType(PIN_DIRECTION direction, const CMediaType* mt) {
  if (!IsAudioWithFormat(mt)) return VFW_E_TYPE_NOT_ACCEPTED;
  const WaveFormat f = FormatOf(*mt);
  if (direction == PINDIR_OUTPUT) {
    // Compared again here because the configuration can change after CheckTransform accepted the
    // type.
    if (!ConfigurationValid() || static_cast<int>(f.SamplesPerSec()) != rate_ || f.BitsPerSample() != bits_ || f.Channels() != channels_)
      return VFW_E_TYPE_NOT_ACCEPTED;
    output_.Assign(f);
  } else {
    input_.Assign(f);
  }
  return S_OK;
}

HRESULT SampleTypeFilter::DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* properties) {
  if (!allocator || !properties) return E_POINTER;
  if (m_pInput && m_pInput->IsConnected()) {
    // Starting from the upstream allocator's properties carries its buffer size and count over; if
    // they can't be read, the caller's values stay.
    if (IMemAllocator* upstream = m_pInput->PeekAllocator()) {
      ALLOCATOR_PROPERTIES current{};
      if (SUCCEEDED(upstream->GetProperties(&current))) *properties = current;
    }
  }
  // The input's buffer size is scaled by what can make the data grow, plus a tenth. For 4096 bytes
  // of 16-bit mono at 44100 going to 24-bit stereo at 48000, that is 1.0884 x 1.5 x 2 x 1.1, or
  // 14712 bytes.
  double x = input_.SamplesPerSec() ? static_cast<double>(rate_) / input_.SamplesPerSec() : 1.0;
  const int inBytes = std::max<int>(1, BytesOf(input_));
  // Only a greater depth counts; a smaller one must not shrink the buffer, since the resampler
  // writes at the input's depth before Finish narrows it. 20 bits round up to 3 bytes.
  if (bits_ > input_.BitsPerSample()) x *= static_cast<double>((bits_ + 7) / 8) / inBytes;
  if (input_.Channels() && channels_ > input_.Channels()) x *= channels_ / input_.Channels();
  properties->cbBuffer = static_cast<LONG>(properties->cbBuffer * x * 1.1);
  ALLOCATOR_PROPERTIES granted{};
  const HRESULT hr = allocator->SetProperties(properties, &granted);
  if (FAILED(hr)) return hr;
  *properties = granted;
  return granted.cbBuffer < 512 ? E_FAIL : hr;
}

HRESULT SampleTypeFilter::StartStreaming() {
  workIn_.Assign(input_);
  workOut_.Assign(output_);
  if (input_.Channels() == 2 && output_.Channels() == 1) workIn_.Change(0, 0, 1);
  // The converter keeps the input's sample size and count; depth and spread come after it.
  workOut_.Assign(workIn_);
  workOut_.SetSamplesPerSec(output_.SamplesPerSec());
  // The byte rate follows the new sample rate; the value copied from workIn_ belongs to the old
  // one.
  workOut_.SetAvgBytesPerSec(output_.SamplesPerSec() * workOut_.BlockAlign());
  converter_.reset();
  auto converter = std::make_unique<SampleRateConverter>();
  // The converter is handed pointers to these two members, so they are filled in before this and
  // must stay unchanged while it runs.
  converter->SetFormats(&workIn_, &workOut_);
  // The only place the quality is read: a change while streaming waits for the next start.
  converter->SetQuality(quality_);
  const HRESULT hr = converter->Init();
  if (FAILED(hr)) return hr;
  // Stored only after Init succeeds. After a failure converter_ stays null and Transform answers
  // E_UNEXPECTED.
  converter_ = std::move(converter);
  mixer_ = std::make_unique<ChannelMixer>();
  mixer_->SetFormats(&input_, &input_);
  mixer_->SetStride(input_.Channels());
  depth_ = std::make_unique<BitDepthConverter>();
  depth_->SetFormats(&workOut_, &output_);
  return S_OK;
}

HRESULT SampleTypeFilter::StopStreaming() {
  // Drops the resampler's history with it. Converting is false from here on, so a late EndOfStream
  // drains nothing.
  converter_.reset();
  return S_OK;
}

// The resampler writes at the input's depth and Finish then widens in place, so the larger size of
// the two counts. 1024 frames of 16-bit mono to 24-bit stereo at the same rate need 1024 x 3 x 2 =
// 6144 bytes.
size_t SampleTypeFilter::NeededBytes(int frames) const {
  const int converted = Converting() ? converter_->MaxOutputFrames(frames) : frames;
  const size_t widest = std::max(BytesOf(workOut_), BytesOf(output_));
  return static_cast<size_t>(converted) * widest * std::max(workOut_.Channels(), output_.Channels());
}

LONG SampleTypeFilter::Finish(BYTE* buffer, int frames) const {
  // Depth comes before the channel step, which copies samples of the output's size. Comparing bits
  // alone isn't enough: 32-bit integers and floats have the same size but different contents.
  if (workOut_.BitsPerSample() != output_.BitsPerSample() || workOut_.IsFloat() != output_.IsFloat()) depth_->Convert(buffer, static_cast<DWORD>(frames));
  const WORD bytes = BytesOf(output_);
  if (workOut_.Channels() == 1 && output_.Channels() == 2) {
    ChannelMixer::DuplicateMono(buffer, static_cast<DWORD>(frames), bytes);
    // 100 mono frames at 24 bits fill 300 bytes before the doubling and 600 after it.
    return static_cast<LONG>(frames) * 2 * bytes;
  }
  return static_cast<LONG>(frames) * workOut_.Channels() * bytes;
}

HRESULT SampleTypeFilter::Transform(IMediaSample* in, IMediaSample* out) {
  if (!converter_ || !mixer_ || !depth_) return E_UNEXPECTED;
  BYTE* source = nullptr;
  BYTE* target = nullptr;
  if (FAILED(in->GetPointer(&source)) || FAILED(out->GetPointer(&target))) return E_POINTER;
  const WORD inAlign = static_cast<WORD>(input_.Channels() * BytesOf(input_));
  if (!inAlign) return E_UNEXPECTED;
  // An incomplete frame at the end of the sample is dropped by the division.
  const int frames = in->GetActualDataLength() / inAlign;
  // Checked before the first write, because the later stages take no buffer size.
  if (NeededBytes(frames) > static_cast<size_t>(out->GetSize())) return E_FAIL;
  const BYTE* data = source;
  if (input_.Channels() == 2 && output_.Channels() == 1) {
    // The input sample may be shared: the mix goes to a buffer of the filter's own.
    mixed_.resize(static_cast<size_t>(frames) * BytesOf(input_));
    mixer_->MixToMono(source, static_cast<DWORD>(frames), mixed_.data());
    data = mixed_.data();
  }
  // Holds as it stands when the rates are equal; otherwise Convert replaces it.
  int produced = frames;
  if (Converting()) {
    const HRESULT hr = converter_->Convert(data, frames, target, &produced);
    if (FAILED(hr)) return hr;
  } else {
    std::memcpy(target, data, static_cast<size_t>(frames) * workIn_.Channels() * BytesOf(workIn_));
  }
  out->SetActualDataLength(Finish(target, produced));
  return S_OK;
}

HRESULT SampleTypeFilter::EndOfStream() {
  HRESULT first = S_OK;
  // Each pass fills one output buffer, until Flush has no frames left. Without a rate change
  // nothing is held back, and the loop is skipped.
  while (Converting() && m_pOutput && m_pOutput->IsConnected()) {
    IMediaSample* out = nullptr;
    HRESULT hr = m_pOutput->GetDeliveryBuffer(&out, nullptr, nullptr, 0);
    if (FAILED(hr)) {
      first = hr;
      break;
    }
    // The drained frames go out without time stamps.
    out->SetTime(nullptr, nullptr);
    BYTE* target = nullptr;
    out->GetPointer(&target);
    // Sized for the widest stage, as Finish may grow the data in place: 16-bit mono to 24-bit
    // stereo takes 6 bytes a frame, so 4096 bytes hold 682 frames.
    const size_t frameBytes = std::max(BytesOf(workOut_), BytesOf(output_)) * static_cast<size_t>(std::max(workOut_.Channels(), output_.Channels()));
    const int capacity = static_cast<int>(out->GetSize() / frameBytes);
    int produced = 0;
    hr = converter_->Flush(target, capacity, &produced);
    if (SUCCEEDED(hr) && produced > 0) {
      out->SetActualDataLength(Finish(target, produced));
      hr = m_pOutput->Deliver(out);
    }
    // Released before either break below, so that no path keeps the buffer.
    out->Release();
    if (FAILED(hr)) {
      first = hr;
      break;
    }
    if (produced == 0) break;
  }
  // The end of the stream goes on even when draining failed; the first failure is still what the
  // caller gets.
  const HRESULT passed = CTransformFilter::EndOfStream();
  return FAILED(first) ? first : passed;
}
