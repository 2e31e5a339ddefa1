/*
 * Runs a VST plug-in as a DirectShow transform filter for 16-bit PCM or 32-bit float audio of one
 * or two channels. Negotiation comes first: the connected input type determines the single output
 * type offered, and SetMediaType records both pin formats. StartStreaming then lays out the planar
 * float buffers used for processing. Receive depends on both steps; it splits each sample to fit
 * the output buffers and passes the frames through ProcessFrames to ProcessBlock, which converts
 * to float, calls the plug-in and converts back.
 */
#include "editor/effecthost/vst_host_filter.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "com/com_ptr.h"
#include "dshow/media_types.h"
#include "dshow/results.h"

namespace {

constexpr CLSID CLSID_VstHostFilter = {0x7651B1B6, 0x4851, 0x47A8, {0xA7, 0xCF, 0x03, 0x4E, 0x85, 0xF1, 0xF2, 0x76}};
constexpr WORD kTagPcm = 1;
constexpr WORD kTagFloat = 3;
constexpr WORD kTagExtensible = 0xFFFE;

// The plain tag of a format block (the sub-format's of an extensible one); 0 when unreadable.
WORD PlainTag(const BYTE* format, ULONG length) {
  // The tag, channel count, rate and bit depth all lie within the first 16 bytes.
  if (!format || length < 16) return 0;
  WORD tag;
  std::memcpy(&tag, format, 2);
  if (tag != kTagExtensible) return tag;
  // A full extensible block is 40 bytes long, with its sub-format GUID at offset 24. The first two
  // bytes of that GUID hold the plain tag, so extensible PCM yields 1.
  if (length < 40) return 0;
  WORD sub;
  std::memcpy(&sub, format + 24, 2);
  return sub;
}

// Truncates toward zero and saturates: 0.5 becomes 16384, and 1.0, scaled to 32768, becomes 32767.
// The lower test is negated so that NaN also takes that branch and gives -32768; converting NaN to
// an integer would be undefined.
int16_t ToPcm16(float value) {
  const float scaled = value * 32768.0f;
  if (!(scaled > -32768.0f)) return -32768;
  if (scaled >= 32767.0f) return 32767;
  return static_cast<int16_t>(static_cast<int32_t>(scaled));
}

}  // namespace

HRESULT CreateVstHostFilter(const std::shared_ptr<VstPlugin>& plugin, IBaseFilter** filter) {
  if (!filter) return E_POINTER;
  *filter = nullptr;
  if (!plugin) return E_INVALIDARG;
  HRESULT result = S_OK;
  auto* object = new (std::nothrow) VstHostFilter(plugin, &result);
  if (!object) return E_OUTOFMEMORY;
  // This temporary reference keeps the object alive during the query. On success the release
  // leaves the caller's reference; on failure it is the last one and destroys the filter.
  object->NonDelegatingAddRef();
  if (result >= 0) result = object->NonDelegatingQueryInterface(IID_IBaseFilter, reinterpret_cast<void**>(filter));
  object->NonDelegatingRelease();
  return result;
}

VstHostFilter::VstHostFilter(std::shared_ptr<VstPlugin> plugin, HRESULT*)
    : CTransformFilter("VstHostFilter", nullptr, CLSID_VstHostFilter), plugin_(std::move(plugin)) {
  // Its owner opens the plug-in once, the first time it is wrapped.
  plugin_->Open();
}

VstHostFilter::~VstHostFilter() = default;

STDMETHODIMP VstHostFilter::NonDelegatingQueryInterface(REFIID riid, void** object) {
  if (riid == IID_IVstHostFilter) return GetInterface(static_cast<IVstHostFilter*>(this), object);
  return CTransformFilter::NonDelegatingQueryInterface(riid, object);
}

STDMETHODIMP VstHostFilter::GetChannels(LONG* channels) {
  if (!channels || !plugin_) return E_INVALIDARG;
  *channels = plugin_->Outputs();
  return S_OK;
}

HRESULT VstHostFilter::CheckInputType(const CMediaType* mt) {
  if (!mt || *mt->Type() != MEDIATYPE_Audio || *mt->FormatType() != FORMAT_WaveFormatEx) return E_INVALIDARG;
  const WORD tag = PlainTag(mt->Format(), mt->FormatLength());
  WORD channels, bits;
  std::memcpy(&channels, mt->Format() + 2, 2);
  std::memcpy(&bits, mt->Format() + 14, 2);
  if (channels < 1 || channels > 2) return E_INVALIDARG;
  // These are the two sample layouts ProcessBlock can read; it picks int16_t or float from the tag
  // alone, so another depth would be misread.
  if ((tag == kTagPcm && bits == 16) || (tag == kTagFloat && bits == 32)) return S_OK;
  return E_INVALIDARG;
}

// The sample kind and rate must match, because nothing here resamples. Channel counts may differ,
// since ProcessBlock maps between them: mono to stereo at 44100 passes, 44100 to 48000 does not.
HRESULT VstHostFilter::CheckTransform(const CMediaType* in, const CMediaType* out) {
  if (!in || !out || !in->Format() || !out->Format()) return E_INVALIDARG;
  if (*in->Type() != MEDIATYPE_Audio || *out->Type() != MEDIATYPE_Audio) return E_INVALIDARG;
  if (in->FormatLength() < 16 || out->FormatLength() < 16) return E_INVALIDARG;
  if (in->IsTemporalCompressed() || out->IsTemporalCompressed()) return E_INVALIDARG;
  if (PlainTag(in->Format(), in->FormatLength()) != PlainTag(out->Format(), out->FormatLength())) return E_INVALIDARG;
  DWORD inRate, outRate;
  std::memcpy(&inRate, in->Format() + 4, 4);
  std::memcpy(&outRate, out->Format() + 4, 4);
  return inRate == outRate ? S_OK : E_INVALIDARG;
}

HRESULT VstHostFilter::GetMediaType(int position, CMediaType* mt) {
  if (!m_pInput || !m_pInput->IsConnected()) return E_UNEXPECTED;
  if (position < 0) return E_INVALIDARG;
  if (position > 0) return VFW_S_NO_MORE_ITEMS;
  const CMediaType& in = m_pInput->CurrentMediaType();
  HRESULT result = mt->Set(in);
  if (result < 0) return result;
  // A plain format of the plug-in's output channels.
  WAVEFORMATEX format{};
  // Only the 16 common bytes are copied and the tag is made plain, so an extensible input is
  // offered onward without its extension. The fields that depend on the channel count are then
  // recomputed: two 16-bit outputs at 44100 give a block of 4 bytes and 176400 bytes a second.
  std::memcpy(&format, in.Format(), 16);
  format.wFormatTag = PlainTag(in.Format(), in.FormatLength());
  format.nChannels = static_cast<WORD>(plugin_->Outputs());
  format.nBlockAlign = static_cast<WORD>(format.nChannels * (format.wBitsPerSample / 8));
  format.nAvgBytesPerSec = format.nSamplesPerSec * format.nBlockAlign;
  format.cbSize = 0;
  if (!mt->SetFormat(reinterpret_cast<const BYTE*>(&format), sizeof(format))) return E_OUTOFMEMORY;
  mt->SetSubtype(format.wFormatTag == kTagPcm ? &MEDIASUBTYPE_PCM : &MEDIASUBTYPE_IEEE_FLOAT);
  mt->SetSampleSize(format.nBlockAlign);
  return S_OK;
}

HRESULT VstHostFilter::SetMediaType(PIN_DIRECTION direction, const CMediaType* mt) {
  if (!mt || !mt->Format() || mt->FormatLength() < 16) return E_INVALIDARG;
  PinFormat format;
  std::memcpy(&format.channels, mt->Format() + 2, 2);
  std::memcpy(&format.rate, mt->Format() + 4, 4);
  std::memcpy(&format.bits, mt->Format() + 14, 2);
  // Computed from depth and channels, not taken from the block, so that the frame arithmetic in
  // Receive agrees with the strides ProcessBlock uses.
  format.blockAlign = static_cast<WORD>((format.bits / 8) * format.channels);
  format.isFloat = PlainTag(mt->Format(), mt->FormatLength()) != kTagPcm;
  (direction == PINDIR_INPUT ? input_ : output_) = format;
  plugin_->SetSampleRate(static_cast<float>(format.rate));
  plugin_->Dispatch(kVstSetSampleRate, 0, 0, nullptr, static_cast<float>(format.rate));
  return S_OK;
}

HRESULT VstHostFilter::DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* request) {
  ALLOCATOR_PROPERTIES wanted = *request;
  vs::com::ComPtr<IMemAllocator> upstream;
  // The upstream allocator's sizes replace the request when they can be had, so that an output
  // buffer is planned for a whole input sample.
  if (m_pInput && m_pInput->IsConnected() && m_pInput->GetAllocator(upstream.ReleaseAndGetAddressOf()) >= 0 &&
      upstream) {
    upstream->GetProperties(&wanted);
  }
  const LONG inChannels = std::max<LONG>(1, input_.channels);
  // Extra output channels need more room: mono into a stereo plug-in turns 4096 bytes into 8192.
  // For stereo into mono the integer division gives 0, which is raised to 1 so that the size never
  // shrinks.
  wanted.cbBuffer *= std::max<LONG>(1, plugin_->Outputs() / inChannels);
  if (wanted.cBuffers < 1) wanted.cBuffers = 1;
  if (wanted.cbAlign < 1) wanted.cbAlign = 1;
  ALLOCATOR_PROPERTIES actual{};
  const HRESULT result = allocator->SetProperties(&wanted, &actual);
  if (result < 0) return result;
  *request = actual;
  // The allocator may grant other values than were asked for, so the granted size is the one
  // tested.
  return actual.cbBuffer < 512 ? E_FAIL : S_OK;
}

HRESULT VstHostFilter::StartStreaming() {
  // Four planes of kVstBlockFrames floats: two for input, then two for output. With a single input
  // or output the second pointer repeats the first, so both stay valid.
  buffers_.assign(static_cast<size_t>(4) * kVstBlockFrames, 0.0f);
  inputs_[0] = buffers_.data();
  inputs_[1] = plugin_->Inputs() == 2 ? inputs_[0] + kVstBlockFrames : inputs_[0];
  outputs_[0] = buffers_.data() + 2 * kVstBlockFrames;
  outputs_[1] = plugin_->Outputs() == 2 ? outputs_[0] + kVstBlockFrames : outputs_[0];
  // Switching the plug-in off and on again makes each run begin with a fresh resume.
  plugin_->Dispatch(kVstMainsChanged, 0, 0);
  plugin_->Dispatch(kVstMainsChanged, 0, 1);
  return S_OK;
}

HRESULT VstHostFilter::StopStreaming() { return S_OK; }

HRESULT VstHostFilter::Receive(IMediaSample* sample) {
  if (!sample) return E_POINTER;
  // The block sizes are divisors below, and buffers_ stays empty until StartStreaming has run.
  if (input_.blockAlign == 0 || output_.blockAlign == 0 || buffers_.empty()) return E_UNEXPECTED;
  REFERENCE_TIME start = 0, stop = 0;
  const bool timed = sample->GetTime(&start, &stop) >= 0;
  IMediaSample* out = nullptr;
  HRESULT result = m_pOutput->GetDeliveryBuffer(&out, timed ? &start : nullptr, timed ? &stop : nullptr, 0);
  if (result < 0) return result;
  if (timed) out->SetTime(&start, &stop);
  out->SetSyncPoint(sample->IsSyncPoint() == S_OK);
  out->SetDiscontinuity(sample->IsDiscontinuity() == S_OK);
  LONGLONG mediaStart = 0, mediaStop = 0;
  if (sample->GetMediaTime(&mediaStart, &mediaStop) >= 0) out->SetMediaTime(&mediaStart, &mediaStop);

  BYTE* data = nullptr;
  sample->GetPointer(&data);
  LONG remaining = sample->GetActualDataLength();
  // Each pass fills and delivers one output sample. With 4096 bytes of 16-bit mono going to stereo
  // in 4096-byte buffers, a pass takes 1024 frames or 2048 input bytes, so two passes are needed.
  for (;;) {
    BYTE* target = nullptr;
    out->GetPointer(&target);
    const LONG frames = std::min<LONG>(remaining / input_.blockAlign, out->GetSize() / output_.blockAlign);
    ProcessFrames(data, target, frames);
    out->SetActualDataLength(frames * output_.blockAlign);
    result = m_pOutput->Deliver(out);
    const LONG consumed = frames * input_.blockAlign;
    out->Release();
    out = nullptr;
    // The sample is already released here, so every return is free to leave. Zero frames means
    // that less than one whole frame remains or fits; without that test the loop would not end.
    if (result < 0 || consumed >= remaining || frames == 0) return result;
    data += consumed;
    remaining -= consumed;
    // The rest goes out in further samples without times.
    result = m_pOutput->GetDeliveryBuffer(&out, nullptr, nullptr, 0);
    if (result < 0) return result;
  }
}

void VstHostFilter::ProcessFrames(const BYTE* in, BYTE* out, int32_t frames) {
  while (frames > 0) {
    // The planes hold kVstBlockFrames frames each, so longer runs are cut to that size.
    const int32_t n = std::min(frames, kVstBlockFrames);
    ProcessBlock(in, out, n);
    in += static_cast<size_t>(n) * input_.blockAlign;
    out += static_cast<size_t>(n) * output_.blockAlign;
    frames -= n;
  }
}

void VstHostFilter::ProcessBlock(const BYTE* in, BYTE* out, int32_t n) {
  const bool stereoIn = input_.channels == 2;
  const bool twoInputs = plugin_->Inputs() == 2;
  float* in0 = inputs_[0];
  float* in1 = inputs_[1];
  if (!input_.isFloat) {
    const auto* x = reinterpret_cast<const int16_t*>(in);
    for (int32_t i = 0; i < n; ++i) {
      if (!stereoIn) {
        in0[i] = x[i] / 32768.0f;
        if (twoInputs) in1[i] = in0[i];
      } else if (!twoInputs) {
        // Dividing the sum by 65536 scales and averages in one step: 16384 and 0 give 0.25.
        in0[i] = (static_cast<float>(x[2 * i]) + static_cast<float>(x[2 * i + 1])) / 65536.0f;
      } else {
        in0[i] = x[2 * i] / 32768.0f;
        in1[i] = x[2 * i + 1] / 32768.0f;
      }
    }
  } else {
    const auto* x = reinterpret_cast<const float*>(in);
    for (int32_t i = 0; i < n; ++i) {
      if (!stereoIn) {
        in0[i] = x[i];
        if (twoInputs) in1[i] = x[i];
      } else if (!twoInputs) {
        in0[i] = (x[2 * i] + x[2 * i + 1]) * 0.5f;
      } else {
        in0[i] = x[2 * i];
        in1[i] = x[2 * i + 1];
      }
    }
  }
  plugin_->Process(inputs_, outputs_, n);

  const bool stereoOut = output_.channels == 2;
  const bool twoOutputs = plugin_->Outputs() == 2;
  const float* out0 = outputs_[0];
  const float* out1 = outputs_[1];
  if (!output_.isFloat) {
    auto* y = reinterpret_cast<int16_t*>(out);
    for (int32_t i = 0; i < n; ++i) {
      if (!stereoOut) {
        if (!twoOutputs) {
          y[i] = ToPcm16(out0[i]);
        } else {
          // Sums in double before halving, so two loud channels do not clip early: 0.5 and 0.25
          // give 24576, then 12288. The clamp comes last, on the average.
          const double sum = std::trunc((static_cast<double>(out0[i]) + out1[i]) * 32768.0);
          const double half = std::trunc(sum / 2.0);
          y[i] = static_cast<int16_t>(std::clamp(half, -32768.0, 32767.0));
        }
      } else if (!twoOutputs) {
        y[2 * i] = y[2 * i + 1] = ToPcm16(out0[i]);
      } else {
        y[2 * i] = ToPcm16(out0[i]);
        y[2 * i + 1] = ToPcm16(out1[i]);
      }
    }
  } else {
    auto* y = reinterpret_cast<float*>(out);
    for (int32_t i = 0; i < n; ++i) {
      if (!stereoOut) {
        y[i] = twoOutputs ? (out0[i] + out1[i]) * 0.5f : out0[i];
      } else if (!twoOutputs) {
        y[2 * i] = y[2 * i + 1] = out0[i];
      } else {
        y[2 * i] = out0[i];
        y[2 * i + 1] = out1[i];
      }
    }
  }
}
