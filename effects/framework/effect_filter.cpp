/*
 * Wraps an effect's parameter object, which also does the processing, in two kinds of filter: one
 * works in place, the other copies to a separate output sample and may give it another format.
 * Both forward extra interfaces, persistence, presets and the start and stop of streaming to that
 * object, so AttachParams must run before any of these. Connecting records the pin formats,
 * starting hands them to the core, and each sample then passes through its Process with frame
 * counts the core may lower. The copying kind also drains the core at end of stream and reconnects
 * its output when a new input no longer fits.
 */
#include "effects/framework/effect_filter.h"

#include <algorithm>
#include <cstring>

#include "com/com_ptr.h"
#include "com/task_memory.h"
#include "dshow/results.h"
#include "kernel/debug.h"
#include "kernel/resources.h"
#include "kernel/text.h"

namespace {

// The standard sub-format base: {tag-0000-0010-8000-00AA00389B71}.
bool IsAudioWithFormat(const CMediaType* mt) {
  // 16 bytes is the shortest PCM header, so the fields up to the sample size are present.
  return mt && *mt->Type() == MEDIATYPE_Audio && !mt->IsTemporalCompressed() && mt->Format() && mt->FormatLength() >= 16;
}

// Whole frames only: a trailing partial frame is not offered.
int WholeFrames(LONG bytes, WORD blockAlign) { return blockAlign ? static_cast<int>(bytes / blockAlign) : 0; }

}  // namespace

HRESULT CheckEffectInputType(const CMediaType* mt) {
  if (!IsAudioWithFormat(mt)) return E_INVALIDARG;
  const WaveFormat format = WaveFormatOfType(*mt);
  const WORD channels = format.Channels();
  if (channels != 1 && channels != 2 && channels != 6) return E_INVALIDARG;
  WORD tag = format.FormatTag();
  if (tag == kWaveFormatExtensible) {
    // The extensible tag doesn't give the sample type, so that comes from the sub-format, which is
    // only there if the block is full length.
    if (mt->FormatLength() < WaveFormat::kSize || !format.HasStandardSubFormat()) return E_INVALIDARG;
    tag = format.GetSubFormatTag();
  }
  const WORD bits = format.BitsPerSample();
  // Tag and size are checked as a pair: 32-bit integers and 16-bit floats are both refused.
  if ((tag == kWaveFormatPcm && bits == 16) || (tag == kWaveFormatIeeeFloat && bits == 32)) return S_OK;
  return E_INVALIDARG;
}

WaveFormat WaveFormatOfType(const CMediaType& mt) {
  if (!mt.Format()) return WaveFormat();
  // At most kSize bytes are passed on, and fewer when the block is shorter.
  return WaveFormat::FromBytes(mt.Format(), std::min<size_t>(mt.FormatLength(), WaveFormat::kSize));
}

// Shared parts ---------------------------------------------------------------------------------

void EffectFilterParts::AttachParams(EffectParamsBase* params, IUnknown* paramInterface, IUnknown* owner) {
  params_ = params;
  paramInterface_ = paramInterface;
  params_->SetOwner(owner);
  // Preset 0 supplies the starting values.
  params_->ApplyPreset(0);
}

HRESULT EffectFilterParts::QueryParts(REFIID riid, void** object) {
  if (riid == params_->ParamIid()) return GetInterface(paramInterface_, object);
  if (riid == IID_ISpecifyPropertyPages) return GetInterface(static_cast<ISpecifyPropertyPages*>(this), object);
  if (riid == IID_IPersistStream) return GetInterface(static_cast<IPersistStream*>(this), object);
  if (riid == IID_IEffectPresets) return GetInterface(static_cast<IEffectPresets*>(this), object);
  // Both shells take this code as the sign to ask their base class.
  return E_NOINTERFACE;
}

HRESULT EffectFilterParts::GetPages(CAUUID* pages) {
  if (!pages) return E_POINTER;
  // Stays zero until the array is filled, so a failed call leaves an empty list.
  pages->cElems = 0;
  // Room for at least one entry is requested, so the size is never zero and null means out of
  // memory. The caller frees the array with CoTaskMemFree.
  pages->pElems = static_cast<GUID*>(CoTaskMemAlloc(sizeof(GUID) * static_cast<size_t>(std::max(info_.pageCount, 1))));
  if (!pages->pElems) return E_OUTOFMEMORY;
  for (int i = 0; i < info_.pageCount; ++i) pages->pElems[i] = info_.pageClsids[i];
  pages->cElems = static_cast<ULONG>(info_.pageCount);
  return S_OK;
}

// Both answers are success codes, so callers must compare with S_OK.
HRESULT EffectFilterParts::IsDirty() { return params_->IsDirty() ? S_OK : S_FALSE; }
HRESULT EffectFilterParts::Load(IStream* stream) { return params_->Load(stream); }
HRESULT EffectFilterParts::Save(IStream* stream, BOOL clearDirty) { return params_->Save(stream, clearDirty); }

HRESULT EffectFilterParts::GetSizeMax(ULARGE_INTEGER* size) {
  if (!size) return E_POINTER;
  size->QuadPart = GetSaveSize();
  return S_OK;
}

HRESULT EffectFilterParts::GetPresetCount(int* count) {
  if (!count) return E_POINTER;
  *count = params_->PresetCount();
  return S_OK;
}

HRESULT EffectFilterParts::GetPresetName(int index, WCHAR* name, int cch) {
  if (index < 0 || index >= params_->PresetCount()) return E_INVALIDARG;
  if (!name || cch <= 0) return E_POINTER;
  char text[256] = {};
  // A string that can't be loaded gives an empty name and not an error.
  if (LoadStringA(EffectModuleHandle(), params_->PresetStringId(index), text, sizeof(text)) <= 0) text[0] = '\0';
  // Our string tables are UTF-8, the system's text encoding.
  WCHAR wide[256] = {};
  const int n = MultiByteToWideChar(CP_UTF8, 0, text, -1, wide, 256);
  // n includes the terminator, and cch - 1 leaves room for one. A name of 10 characters has n =
  // 11, and with cch 6 the first 5 are copied. A failed conversion has n = 0, which is raised from
  // -1 to 0 characters.
  const int chars = std::max(0, std::min(n - 1, cch - 1));
  std::memcpy(name, wide, sizeof(WCHAR) * static_cast<size_t>(chars));
  name[chars] = 0;
  return S_OK;
}

HRESULT EffectFilterParts::ApplyPreset(int index) { return params_->ApplyPreset(index); }

// In-place variant ------------------------------------------------------------------------------

EffectInPlaceShell::EffectInPlaceShell(const EffectInfo& info, IUnknown* outer, HRESULT* result)
    : CTransInPlaceFilter(info.objectName, outer, *info.filterClsid, result), EffectFilterParts(info) {}

HRESULT EffectInPlaceShell::NonDelegatingQueryInterface(REFIID riid, void** object) {
  if (!object) return E_POINTER;
  // The shared parts are asked first, so their persistence and page interfaces take precedence
  // over the base class's.
  const HRESULT hr = QueryParts(riid, object);
  if (hr != E_NOINTERFACE) return hr;
  if (info_.directProcess && riid == IID_IEffectDirectProcess)
    return GetInterface(static_cast<IEffectDirectProcess*>(this), object);
  return CTransInPlaceFilter::NonDelegatingQueryInterface(riid, object);
}

HRESULT EffectInPlaceShell::GetClassID(CLSID* clsid) { return CTransInPlaceFilter::GetClassID(clsid); }

HRESULT EffectInPlaceShell::CheckInputType(const CMediaType* mt) { return CheckEffectInputType(mt); }

HRESULT EffectInPlaceShell::StartStreaming() {
  ResetCounters();
  // One buffer is both input and output, so both arguments are the same format.
  return params_->StartProcessing(&format_, &format_);
}

HRESULT EffectInPlaceShell::StopStreaming() { return params_->StopProcessing(); }

HRESULT EffectInPlaceShell::SetMediaType(PIN_DIRECTION direction, const CMediaType* mt) {
  format_.Assign(WaveFormatOfType(*mt));
  CTransInPlaceFilter::SetMediaType(direction, mt);
  // The core gets the format before the notice, so it already has the new one when told of the
  // change.
  params_->SetInputFormat(&format_);
  params_->Notify(direction == PINDIR_INPUT ? kNotifyInputFormat : kNotifyOutputFormat);
  return S_OK;
}

HRESULT EffectInPlaceShell::Transform(IMediaSample* sample) {
  BYTE* data = nullptr;
  HRESULT hr = sample->GetPointer(&data);
  if (FAILED(hr)) return hr;
  const WORD align = format_.BlockAlign();
  // The block size is zero until a usable format has been set, and no frame count can be worked
  // out from it.
  if (!align) return E_UNEXPECTED;
  int frames = WholeFrames(sample->GetActualDataLength(), align);
  const int offered = frames;
  const int flag = sample->IsDiscontinuity() == S_OK ? kProcessDiscontinuity : kProcessContinue;
  hr = params_->Process(flag, data, &frames);
  // The core may lower the count, but the sample must not claim more than arrived. With six 16-bit
  // channels a frame is 12 bytes, so 1000 bytes hold 83 frames and the sample ends up with at most
  // 996.
  frames = std::clamp(frames, 0, offered);
  sample->SetActualDataLength(static_cast<LONG>(frames) * align);
  framesIn_ += offered;
  framesOut_ += frames;
  // The core's code goes back unchanged. S_FALSE makes the base class drop the sample instead of
  // delivering it.
  return hr;
}

HRESULT EffectInPlaceShell::Begin(int channels, int sampleRate) {
  // The count must fit the 16-bit channel field it is cast to below.
  if (channels <= 0 || channels > 0xFFFF || sampleRate <= 0) return E_INVALIDARG;
  WaveFormat format;
  // Process takes a float buffer, so the format is fixed at 32-bit float and just the rate and
  // channel count vary.
  if (!format.SetExtensibleFloat(static_cast<DWORD>(sampleRate), 32, static_cast<WORD>(channels), 32, 0)) return E_INVALIDARG;
  format_.Assign(format);
  params_->SetInputFormat(&format_);
  return StartStreaming();
}

HRESULT EffectInPlaceShell::Process(float* buffer, int frames, int drain, int) {
  // A drain call produces no samples and leaves the buffer alone, in line with the tail length of
  // 0 reported below.
  if (drain) {
    params_->ForgetApplied();
    return S_FALSE;
  }
  if (!buffer && frames > 0) return E_POINTER;
  int done = frames;
  return params_->Process(kProcessContinue, reinterpret_cast<BYTE*>(buffer), &done);
}

HRESULT EffectInPlaceShell::GetTailLength(int, int* tail) {
  if (tail) *tail = 0;
  return S_FALSE;
}

HRESULT EffectInPlaceShell::End() { return StopStreaming(); }
HRESULT EffectInPlaceShell::IsChanged() { return params_->IsChanged() ? S_OK : S_FALSE; }
HRESULT EffectInPlaceShell::ApplyChanges(int force, int, int) { return params_->ApplyChanges(force != 0); }

// Copy variant ----------------------------------------------------------------------------------

namespace {

// The input pin asks downstream whether the output type a new input would give is acceptable.
class EffectInputPin final : public CTransformInputPin {
 public:
  // shell_ is a plain pointer, because the filter owns its pins and outlives them.
  EffectInputPin(EffectCopyShell* filter, HRESULT* result) : CTransformInputPin("effect input", filter, result, u"Input"), shell_(filter) {}

  HRESULT CheckMediaType(const CMediaType* mt) override {
    const HRESULT hr = shell_->CheckInputType(mt);
    if (FAILED(hr)) return hr;
    auto* output = static_cast<CTransformOutputPin*>(shell_->GetPin(1));
    if (!output || !output->IsConnected()) return S_OK;
    if (SUCCEEDED(shell_->CheckTransform(mt, &output->CurrentMediaType()))) return S_OK;
    // The connected output doesn't fit this input, so accepting it means reconnecting later.
    // Downstream is asked beforehand whether it would take the new type.
    CMediaType wanted;
    const HRESULT made = shell_->OutputTypeFor(*mt, &wanted);
    if (FAILED(made)) return made;
    return output->GetConnected()->QueryAccept(&wanted);
  }

  // The output is sized from this pin's allocator, which upstream names only after the connection
  // completed: a reconnection of the output that the new input asked for happens here.
  STDMETHODIMP NotifyAllocator(IMemAllocator* allocator, BOOL readOnly) override {
    // The base call has to come first: it stores the allocator that DecideBufferSize reads during
    // the reconnection.
    const HRESULT hr = CTransformInputPin::NotifyAllocator(allocator, readOnly);
    if (FAILED(hr)) return hr;
    return shell_->ReconnectOutputIfPending();
  }

 private:
  EffectCopyShell* shell_;
};

}  // namespace

EffectCopyShell::EffectCopyShell(const EffectInfo& info, IUnknown* outer, HRESULT*)
    : CTransformFilter(info.objectName, outer, *info.filterClsid), EffectFilterParts(info) {}

HRESULT EffectCopyShell::NonDelegatingQueryInterface(REFIID riid, void** object) {
  if (!object) return E_POINTER;
  const HRESULT hr = QueryParts(riid, object);
  if (hr != E_NOINTERFACE) return hr;
  return CTransformFilter::NonDelegatingQueryInterface(riid, object);
}

HRESULT EffectCopyShell::GetClassID(CLSID* clsid) { return CTransformFilter::GetClassID(clsid); }

CBasePin* EffectCopyShell::GetPin(int n) {
  // Both pins are made on the first request for either, so m_pInput alone shows whether the pair
  // exists.
  if (!m_pInput) {
    HRESULT hr = S_OK;
    m_pInput = new (std::nothrow) EffectInputPin(this, &hr);
    if (!m_pInput) return nullptr;
    m_pOutput = new (std::nothrow) CTransformOutputPin("effect output", this, &hr, u"Output");
    if (!m_pOutput) {
      // An input left without its output would make the next call take the pair as complete.
      delete m_pInput;
      m_pInput = nullptr;
      return nullptr;
    }
  }
  if (n == 0) return m_pInput;
  if (n == 1) return m_pOutput;
  return nullptr;
}

// Not on the data path: Receive calls the core itself, because one input sample can fill several
// output samples.
HRESULT EffectCopyShell::Transform(IMediaSample*, IMediaSample*) { return E_INVALIDARG; }

HRESULT EffectCopyShell::CheckInputType(const CMediaType* mt) { return CheckEffectInputType(mt); }

HRESULT EffectCopyShell::CheckTransform(const CMediaType* in, const CMediaType* out) {
  if (!IsAudioWithFormat(in) || !IsAudioWithFormat(out)) return E_INVALIDARG;
  const WaveFormat a = WaveFormatOfType(*in);
  const WaveFormat b = WaveFormatOfType(*out);
  if (a.FormatTag() != b.FormatTag() || a.BitsPerSample() != b.BitsPerSample() || a.SamplesPerSec() != b.SamplesPerSec())
    return E_INVALIDARG;
  // The tag, sample size and rate must be equal; whether the channel counts agree is for the core
  // to say.
  return params_->ChannelCountDiffers(a, b) ? E_INVALIDARG : S_OK;
}

HRESULT EffectCopyShell::DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* properties) {
  if (!allocator || !properties) return E_POINTER;
  if (m_pInput && m_pInput->IsConnected()) {
    // The upstream buffer sizes, where known, replace the requested ones, so the core sizes its
    // output by the samples that will arrive.
    if (IMemAllocator* upstream = m_pInput->PeekAllocator()) {
      ALLOCATOR_PROPERTIES current{};
      if (SUCCEEDED(upstream->GetProperties(&current))) *properties = current;
    }
  }
  return params_->SetOutputAllocator(allocator, properties);
}

HRESULT EffectCopyShell::FixOutputFormat(WaveFormat* format) {
  const HRESULT hr = params_->AdjustOutputFormat(format);
  // The core may have changed the channels, so the dependent fields are worked out again. Six
  // 16-bit channels at 48000 Hz give 12 bytes a frame and 576000 bytes a second.
  const WORD align = static_cast<WORD>(format->Channels() * (format->BitsPerSample() / 8));
  format->SetBlockAlign(align);
  format->SetAvgBytesPerSec(align * format->SamplesPerSec());
  return hr;
}

HRESULT EffectCopyShell::OutputTypeFor(const CMediaType& input, CMediaType* output) {
  // The whole type is copied first, so what isn't replaced below carries over from the input.
  const HRESULT copied = output->Set(input);
  if (FAILED(copied)) return copied;
  WaveFormat format = WaveFormatOfType(input);
  const HRESULT hr = FixOutputFormat(&format);
  if (FAILED(hr)) return hr;
  // The plain forms as an 18-byte head; the extensible form whole.
  const ULONG length = format.FormatTag() == kWaveFormatExtensible ? static_cast<ULONG>(WaveFormat::kSize) : 18;
  BYTE block[WaveFormat::kSize] = {};
  std::memcpy(block, format.Bytes(), length);
  // These two bytes hold the size of the extra data, and none follows the short form.
  if (format.FormatTag() != kWaveFormatExtensible) block[16] = block[17] = 0;
  if (!output->SetFormat(block, length)) return E_OUTOFMEMORY;
  // The subtype has to match the new format block, so it is built from the resolved tag and not
  // kept from the input.
  const GUID subtype = VS_FOURCC_GUID(format.ResolvedTag());
  output->SetSubtype(&subtype);
  if (output->IsFixedSize()) output->SetSampleSize(format.BlockAlign());
  return hr;
}

HRESULT EffectCopyShell::GetMediaType(int position, CMediaType* mt) {
  if (!m_pInput || !m_pInput->IsConnected()) return E_UNEXPECTED;
  if (position < 0) return E_INVALIDARG;
  // One type is offered, derived from the connected input. This is a success code, so callers must
  // compare with S_OK.
  if (position > 0) return VFW_S_NO_MORE_ITEMS;
  if (!mt) return E_POINTER;
  return OutputTypeFor(m_pInput->CurrentMediaType(), mt);
}

HRESULT EffectCopyShell::StartStreaming() {
  ResetCounters();
  return params_->StartProcessing(&input_, &output_);
}

HRESULT EffectCopyShell::StopStreaming() { return params_->StopProcessing(); }

HRESULT EffectCopyShell::SetMediaType(PIN_DIRECTION direction, const CMediaType* mt) {
  // These records, and not the pins' media types, supply the frame sizes during streaming.
  WaveFormat& record = direction == PINDIR_INPUT ? input_ : output_;
  record.Assign(WaveFormatOfType(*mt));
  CTransformFilter::SetMediaType(direction, mt);
  if (direction == PINDIR_INPUT) {
    params_->SetInputFormat(&input_);
  } else {
    params_->SetOutputFormat(&output_);
  }
  params_->Notify(direction == PINDIR_INPUT ? kNotifyInputFormat : kNotifyOutputFormat);
  return S_OK;
}

HRESULT EffectCopyShell::CompleteConnect(PIN_DIRECTION direction, IPin*) {
  if (direction == PINDIR_OUTPUT) return S_OK;
  if (m_pOutput && m_pOutput->IsConnected() &&
      FAILED(CheckTransform(&m_pInput->CurrentMediaType(), &m_pOutput->CurrentMediaType()))) {
    // Reconnecting goes through the graph, so outside one the new input is refused.
    if (!m_pGraph) return VFW_E_NOT_IN_GRAPH;
    // Noted only, because the input's allocator isn't settled yet; the input pin acts on it in
    // NotifyAllocator.
    reconnectPending_ = true;
  }
  return S_OK;
}

HRESULT EffectCopyShell::ReconnectOutputIfPending() {
  if (!reconnectPending_) return S_OK;
  // Cleared before the attempt, so a failure or a vanished output doesn't leave a request for a
  // later connection.
  reconnectPending_ = false;
  if (!m_pOutput || !m_pOutput->IsConnected()) return S_OK;
  return ReconnectPin(m_pOutput, nullptr);
}

HRESULT EffectCopyShell::Receive(IMediaSample* sample) {
  REFERENCE_TIME start = 0, stop = 0;
  const bool timed = sample->GetTime(&start, &stop) == S_OK;
  IMediaSample* out = nullptr;
  HRESULT hr = m_pOutput->GetDeliveryBuffer(&out, timed ? &start : nullptr, timed ? &stop : nullptr, 0);
  if (FAILED(hr)) return hr;
  // Just the first output sample of an input carries its times; further ones go out without.
  out->SetTime(timed ? &start : nullptr, timed ? &stop : nullptr);
  out->SetSyncPoint(sample->IsSyncPoint() == S_OK);
  out->SetDiscontinuity(sample->IsDiscontinuity() == S_OK);
  LONGLONG mediaStart = 0, mediaStop = 0;
  if (sample->GetMediaTime(&mediaStart, &mediaStop) == S_OK) out->SetMediaTime(&mediaStart, &mediaStop);
  // With differing channel counts the first buffer carries the output type, so downstream can read
  // the frames by it.
  if (params_->ChannelCountDiffers(input_, output_)) {
    CMediaType type;
    if (SUCCEEDED(GetMediaType(0, &type))) out->SetMediaType(&type);
  }

  int flag = sample->IsDiscontinuity() == S_OK ? kProcessDiscontinuity : kProcessContinue;
  BYTE* in = nullptr;
  sample->GetPointer(&in);
  LONG remaining = sample->GetActualDataLength();
  const WORD inAlign = input_.BlockAlign();
  const WORD outAlign = output_.BlockAlign();
  // Without both frame sizes no frames could be counted.
  if (!inAlign || !outAlign) {
    out->Release();
    return E_UNEXPECTED;
  }
  // One pass per output buffer. With 1000 frames offered and room for 400, a core that maps frames
  // one to one delivers 400, 400 and 200.
  for (;;) {
    BYTE* dst = nullptr;
    out->GetPointer(&dst);
    const int capacity = WholeFrames(out->GetSize(), outAlign);
    const int offered = WholeFrames(remaining, inAlign);
    int outFrames = capacity;
    int inFrames = offered;
    // The counts go in as what is offered and come back as what was used and produced.
    hr = params_->Process(flag, in, &inFrames, dst, &outFrames);
    if (FAILED(hr)) {
      out->Release();
      return hr;
    }
    // Clamped so that the read position can't pass the end of the sample, nor the output length
    // its buffer.
    inFrames = std::clamp(inFrames, 0, offered);
    outFrames = std::clamp(outFrames, 0, capacity);
    hr = DeliverOutput(out, outFrames);
    out->Release();
    out = nullptr;
    if (FAILED(hr)) return hr;
    framesIn_ += inFrames;
    const LONG consumed = static_cast<LONG>(inFrames) * inAlign;
    if (consumed >= remaining) return hr;
    in += consumed;
    remaining -= consumed;
    if (remaining < inAlign) return hr;  // a trailing partial frame is dropped
    // With neither count moving, the next pass would be the same again, without end.
    if (inFrames == 0 && outFrames == 0) {
      OutputDebugStringA("effect filter: the core neither consumed nor produced; whole input frames are lost\n");
      return E_FAIL;
    }
    // A break in the stream applies to the first pass only; repeating the flag would report a new
    // one inside the same sample.
    flag = kProcessContinue;
    hr = m_pOutput->GetDeliveryBuffer(&out, nullptr, nullptr, 0);
    if (FAILED(hr)) return hr;
    // Buffers come from a pool and may hold marks from earlier use, so they are cleared.
    out->SetTime(nullptr, nullptr);
    out->SetMediaTime(nullptr, nullptr);
    out->SetSyncPoint(FALSE);
    out->SetDiscontinuity(FALSE);
  }
}

HRESULT EffectCopyShell::DeliverOutput(IMediaSample* out, int frames) {
  out->SetActualDataLength(static_cast<LONG>(frames) * output_.BlockAlign());
  const HRESULT hr = m_pOutput->Deliver(out);
  // Only frames that downstream accepted are counted. The caller still holds its reference to out
  // and releases it.
  if (SUCCEEDED(hr)) framesOut_ += frames;
  return hr;
}

HRESULT EffectCopyShell::EndOfStream() {
  if (!m_pOutput) return S_OK;
  HRESULT first = S_OK;
  const WORD outAlign = output_.BlockAlign();
  // The core may still hold frames, so they are fetched before the end is announced. Without an
  // output format the loop is skipped.
  while (outAlign) {
    IMediaSample* out = nullptr;
    HRESULT hr = m_pOutput->GetDeliveryBuffer(&out, nullptr, nullptr, 0);
    if (FAILED(hr)) {
      // A failure stops the draining but not the end-of-stream call below, without which
      // downstream would go on waiting.
      first = hr;
      break;
    }
    out->SetTime(nullptr, nullptr);
    BYTE* dst = nullptr;
    out->GetPointer(&dst);
    const int capacity = WholeFrames(out->GetSize(), outAlign);
    int outFrames = capacity;
    // Draining passes no input. S_FALSE means the core is finished; any other success asks for
    // another pass.
    hr = params_->Process(kProcessDrain, nullptr, nullptr, dst, &outFrames);
    if (FAILED(hr)) {
      out->Release();
      first = hr;
      break;
    }
    outFrames = std::clamp(outFrames, 0, capacity);
    if (outFrames > 0) {
      const HRESULT delivered = DeliverOutput(out, outFrames);
      if (FAILED(delivered)) {
        out->Release();
        first = delivered;
        break;
      }
    }
    out->Release();
    // Done, or a pass without output: a core that says neither must not spin this thread.
    if (hr == S_FALSE || outFrames == 0) break;
  }
  const HRESULT ended = m_pOutput->DeliverEndOfStream();
  // A draining failure takes precedence over the result of announcing the end.
  return FAILED(first) ? first : ended;
}
