// The writer and its file sink: 16-bit PCM samples of the profile's rate and channels, encoded
// with the standard codec into the ASF file the sink names.
#include <cstddef>
#include <memory>
#include <mutex>

#include "com/com_ptr.h"
#include "kernel/byte_reader.h"
#include "media/wmformat/wm_audio_encoder.h"
#include "media/wmformat/wm_objects.h"

namespace vs::media {
namespace {

// The encoder of one file, shared by the writer that feeds it and the sink that closes it:
// whichever ends first completes the file.
struct EncoderSlot {
  // Held by Finish and by WriteSample for the whole of its Write, so a sink closed on another
  // thread can't destroy the encoder in the middle of a write.
  std::mutex lock;
  std::unique_ptr<WmAudioEncoder> encoder;
  // Only the first call completes the file and gets the encoder's result; later calls find no
  // encoder and return S_OK, even if the first one failed.
  HRESULT Finish() {
    std::lock_guard<std::mutex> hold(lock);
    if (!encoder) return S_OK;
    const HRESULT result = encoder->Finish();
    encoder.reset();
    return result;
  }
};

// Carries the path to the writer and, once writing begins, a share of its encoder slot. It does no
// file work of its own.
class FileSink final : public WmObject<IWMWriterFileSink2> {
 public:
  // Only records the path; the encoder is created on it in BeginWriting, so a path that can't be
  // written is reported there.
  STDMETHODIMP Open(const WCHAR* path) override {
    if (!path || !*path) return E_INVALIDARG;
    path_ = NarrowOf(path);
    closed_ = false;
    return S_OK;
  }
  // Before BeginWriting there is no slot and this only sets the flag; afterwards it completes the
  // file, and the writer's next WriteSample is refused.
  STDMETHODIMP Close() override {
    closed_ = true;
    return slot_ ? slot_->Finish() : S_OK;
  }
  STDMETHODIMP IsClosed(BOOL* closed) override {
    if (!closed) return E_POINTER;
    *closed = closed_ ? TRUE : FALSE;
    return S_OK;
  }

  const std::string& Path() const { return path_; }
  bool Closed() const { return closed_; }
  void Attach(std::shared_ptr<EncoderSlot> slot) { slot_ = std::move(slot); }

 private:
  // The interfaces form one inheritance chain, so the same pointer serves all four.
  void* Find(REFIID riid) override {
    if (riid == IID_IUnknown || riid == IID_IWMWriterSink || riid == IID_IWMWriterFileSink ||
        riid == IID_IWMWriterFileSink2) {
      return static_cast<IWMWriterFileSink2*>(this);
    }
    return nullptr;
  }

  std::string path_;
  bool closed_ = false;
  std::shared_ptr<EncoderSlot> slot_;
};

// Expected order: SetProfile, optionally SetInputProps, AddSink, BeginWriting, WriteSample
// repeatedly, EndWriting. While slot_ is set, the profile and the sink can't be replaced.
class Writer final : public WmObject<IWMWriter, IWMWriterAdvanced> {
 public:
  // Takes a profile of exactly one stream and derives from it the encoder's settings and a default
  // PCM input. A refused profile leaves the earlier settings as they were.
  STDMETHODIMP SetProfile(IWMProfile* profile) override {
    if (!profile) return E_POINTER;
    if (slot_) return NS_E_INVALID_REQUEST;
    DWORD count = 0;
    com::ComPtr<IWMStreamConfig> stream;
    if (FAILED(profile->GetStreamCount(&count)) || count != 1 || FAILED(profile->GetStream(0, stream.ReleaseAndGetAddressOf()))) {
      return NS_E_INVALID_OUTPUT_FORMAT;
    }
    com::ComPtr<IWMMediaProps> props;
    if (FAILED(stream.As(&props))) return NS_E_INVALID_OUTPUT_FORMAT;
    vs::media::HeldMediaType type;
    WmType output;
    if (FAILED(type.Read(props.Get())) || FAILED(WmType::From(type.get(), &output))) return NS_E_INVALID_OUTPUT_FORMAT;
    // Only the standard codec encodes here.
    if (output.major != WMMEDIATYPE_Audio || output.subtype != WMMEDIASUBTYPE_WMAudioV8 ||
        output.formatType != WMFORMAT_WaveFormatEx) {
      return NS_E_INVALID_OUTPUT_FORMAT;
    }
    const kernel::ByteReader wave(output.format);
    channels_ = wave.U16At(2);
    rate_ = wave.U32At(4);
    // The format block holds bytes per second, the encoder takes bits: 16000 becomes 128000.
    bitrate_ = wave.U32At(8) * 8;
    language_.clear();
    com::ComPtr<IWMStreamConfig3> third;
    WORD length = 0;
    // The length counts the terminator, so 1 means an empty language; "en-us" gives 6 and is cut
    // back to 5 below.
    if (SUCCEEDED(stream.As(&third)) && SUCCEEDED(third->GetLanguage(nullptr, &length)) && length > 1) {
      std::u16string language(length, u'\0');
      if (SUCCEEDED(third->GetLanguage(language.data(), &length))) {
        language.resize(length - 1);
        language_ = NarrowOf(language.c_str());
      }
    }
    // An 18-byte WAVEFORMATEX, written little-endian; its last two bytes stay 0 as no extra data
    // follows. For 44100 Hz stereo the block is 4 bytes and the byte rate 176400.
    std::vector<BYTE> pcm(18, 0);
    auto put = [&](size_t at, DWORD v, int bytes) {
      for (int i = 0; i < bytes; ++i) pcm[at + i] = static_cast<BYTE>(v >> (8 * i));
    };
    put(0, 1, 2);
    put(2, channels_, 2);
    put(4, rate_, 4);
    put(8, rate_ * channels_ * 2, 4);
    put(12, channels_ * 2u, 2);
    put(14, 16, 2);
    // Replaces whatever SetInputProps stored earlier, so that call belongs after this one.
    input_ = WmType::Audio(pcm);
    profiled_ = true;
    return S_OK;
  }
  STDMETHODIMP GetInputCount(DWORD* count) override {
    if (!count) return E_POINTER;
    *count = profiled_ ? 1 : 0;
    return S_OK;
  }
  STDMETHODIMP GetInputProps(DWORD input, IWMInputMediaProps** props) override {
    if (!props) return E_POINTER;
    *props = nullptr;
    if (!profiled_) return NS_E_NOT_CONFIGURED;
    if (input != 0) return E_INVALIDARG;
    *props = new WmInputProps(input_);
    return S_OK;
  }
  STDMETHODIMP SetInputProps(DWORD input, IWMInputMediaProps* props) override {
    if (!props) return E_POINTER;
    if (!profiled_) return NS_E_NOT_CONFIGURED;
    if (input != 0) return E_INVALIDARG;
    vs::media::HeldMediaType type;
    WmType wanted;
    if (FAILED(type.Read(props)) || FAILED(WmType::From(type.get(), &wanted))) return NS_E_INVALID_INPUT_FORMAT;
    // The encoder takes 16-bit PCM at the stream's own rate and channels; it converts nothing.
    const kernel::ByteReader w(wanted.format);
    const WORD tag = w.U16At(0);
    // Plain PCM has tag 1. The extensible form has tag 0xFFFE and needs 40 bytes; its sub-format
    // GUID starts at byte 24, and the first two bytes of that hold the real tag.
    const bool pcm = tag == 1 || (tag == 0xFFFE && wanted.format.size() >= 40 && w.U16At(24) == 1);
    if (wanted.major != WMMEDIATYPE_Audio || wanted.subtype != WMMEDIASUBTYPE_PCM || !pcm || w.U16At(14) != 16 ||
        w.U16At(2) != channels_ || w.U32At(4) != rate_) {
      return NS_E_INVALID_INPUT_FORMAT;
    }
    // Kept for GetInputProps only; the encoder is created from the profile's values.
    input_ = wanted;
    return S_OK;
  }
  STDMETHODIMP BeginWriting() override {
    if (!profiled_ || !sink_) return NS_E_NOT_CONFIGURED;
    if (slot_) return NS_E_INVALID_REQUEST;
    if (sink_->Path().empty()) return NS_E_NOT_CONFIGURED;
    // Stays local until the encoder exists, so after a failed Create the writer isn't left in the
    // writing state and may try again.
    auto slot = std::make_shared<EncoderSlot>();
    const HRESULT created = WmAudioEncoder::Create(sink_->Path(), rate_, channels_, bitrate_, language_, &slot->encoder);
    if (FAILED(created)) return created;
    sink_->Attach(slot);
    slot_ = std::move(slot);
    return S_OK;
  }
  // If the sink was closed first this returns S_OK, as the encoder's result went to that Close.
  // Dropping the slot lets BeginWriting run again.
  STDMETHODIMP EndWriting() override {
    if (!slot_) return NS_E_INVALID_REQUEST;
    const HRESULT finished = slot_->Finish();
    slot_.reset();
    return finished;
  }
  STDMETHODIMP AllocateSample(DWORD size, INSSBuffer** sample) override {
    if (!sample) return E_POINTER;
    *sample = new WmBuffer(size);
    return S_OK;
  }
  // Time and flags are ignored.
  STDMETHODIMP WriteSample(DWORD input, QWORD, DWORD, INSSBuffer* sample) override {
    if (!sample) return E_POINTER;
    if (input != 0) return E_INVALIDARG;
    if (!slot_) return NS_E_INVALID_REQUEST;
    BYTE* data = nullptr;
    DWORD length = 0;
    if (FAILED(sample->GetBufferAndLength(&data, &length))) return E_INVALIDARG;
    // Bytes per frame of 16-bit samples: with 2 channels it is 4, so 4096 bytes are passed on as
    // 1024 frames, and a buffer ending inside a frame is refused.
    const DWORD align = channels_ * 2u;
    if (length % align != 0) return E_INVALIDARG;
    std::lock_guard<std::mutex> hold(slot_->lock);
    // The sink was closed under the writer: nothing more goes into the file.
    if (!slot_->encoder) return NS_E_INVALID_REQUEST;
    return slot_->encoder->Write(reinterpret_cast<const int16_t*>(data), length / align);
  }
  STDMETHODIMP Flush() override { return S_OK; }

  // Only this file's own sink class is accepted, since BeginWriting needs its Path and Attach;
  // null fails the cast too. A second sink replaces the first.
  STDMETHODIMP AddSink(IWMWriterSink* sink) override {
    auto* file = dynamic_cast<FileSink*>(sink);
    if (!file) return E_INVALIDARG;
    if (slot_) return NS_E_INVALID_REQUEST;
    sink_ = file;
    return S_OK;
  }
  // Null removes whichever sink is set. Removal during writing doesn't stop it, because the writer
  // and the sink each hold the slot.
  STDMETHODIMP RemoveSink(IWMWriterSink* sink) override {
    if (!sink) {
      sink_ = nullptr;
      return S_OK;
    }
    if (dynamic_cast<FileSink*>(sink) != sink_.Get()) return E_INVALIDARG;
    sink_ = nullptr;
    return S_OK;
  }

 private:
  // A writer released without EndWriting still completes its file, but the result is lost.
  ~Writer() override {
    if (slot_) slot_->Finish();
  }
  // Both bases derive from IUnknown separately; answering it through IWMWriter every time keeps
  // the object's identity pointer the same.
  void* Find(REFIID riid) override {
    if (riid == IID_IUnknown || riid == IID_IWMWriter) return static_cast<IWMWriter*>(this);
    if (riid == IID_IWMWriterAdvanced) return static_cast<IWMWriterAdvanced*>(this);
    return nullptr;
  }

  bool profiled_ = false;
  DWORD rate_ = 0;
  WORD channels_ = 0;
  DWORD bitrate_ = 0;
  std::string language_;
  WmType input_;
  com::ComPtr<FileSink> sink_;
  // Set from BeginWriting to EndWriting, even when the sink has already finished the encoder
  // inside it.
  std::shared_ptr<EncoderSlot> slot_;
};

}  // namespace
}  // namespace vs::media

HRESULT WMCreateWriter(IUnknown*, IWMWriter** writer) {
  if (!writer) return E_POINTER;
  vs::media::RegisterRunTimeClasses();
  *writer = new vs::media::Writer();
  return S_OK;
}

// The new sink has no path; until Open gives it one, BeginWriting answers NS_E_NOT_CONFIGURED.
HRESULT WMCreateWriterFileSink(IWMWriterFileSink** sink) {
  if (!sink) return E_POINTER;
  vs::media::RegisterRunTimeClasses();
  *sink = new vs::media::FileSink();
  return S_OK;
}
