/*
 * Turns the settings into a Windows Media profile, sets up the run time's writer with a file sink,
 * and feeds it timed PCM blocks. StartWriting creates the writer, the sink, the packets and the
 * frame size that WriteBlock relies on, so OpenFile has to succeed first. ReleaseWriter takes
 * these run time objects down again, whether from a failed open, CloseFile or the destructor.
 * StartWriting reports failures as return codes, while WriteBlock throws them.
 */
#include "modules/wr_wma/wma_writer.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "com/activation.h"
#include "com/apartment.h"
#include "common/wave/stream_position.h"
#include "kernel/text.h"
#include "media/wmformat/multi_language.h"
#include "modules/wr_wma/wma_catalogue.h"
#include "modules/wr_wma/wma_settings_page.h"

using vs::com::ComPtr;

namespace {

// The media type of a WAVEFORMATEX input: PCM, fixed-size samples of one frame.
WM_MEDIA_TYPE InputType(const WaveFormat& format) {
  WM_MEDIA_TYPE type{};
  type.majortype = WMMEDIATYPE_Audio;
  type.subtype = WMMEDIASUBTYPE_PCM;
  type.bFixedSizeSamples = TRUE;
  type.bTemporalCompression = FALSE;
  type.lSampleSize = format.BlockAlign();
  type.formattype = WMFORMAT_WaveFormatEx;
  type.pUnk = nullptr;
  // A WAVEFORMATEX, so 18 bytes even for plain PCM.
  type.cbFormat = std::max<DWORD>(18, format.GetSize());
  // The type points into the caller's format and copies nothing, so that format must live as long
  // as the type is in use; StartWriting keeps its pcm for this.
  type.pbFormat = const_cast<BYTE*>(format.Bytes());
  return type;
}

// The system's default locale becomes an RFC 1766 tag such as en-us. A stream without
// IWMStreamConfig3 makes this fail, and with it the whole profile.
HRESULT SetLanguage(IWMStreamConfig* config) {
  ComPtr<IMultiLanguage> language;
  HRESULT result = CoCreateInstance(CLSID_CMultiLanguage, nullptr, CLSCTX_ALL, IID_IMultiLanguage,
                                    language.ReleaseAndGetVoidAddressOf());
  if (FAILED(result)) return result;
  BSTR name = nullptr;
  result = language->GetRfc1766FromLcid(GetSystemDefaultLCID(), &name);
  if (FAILED(result)) return result;
  ComPtr<IWMStreamConfig3> third;
  IWMStreamConfig* own = config;
  result = own->QueryInterface(IID_IWMStreamConfig3, third.ReleaseAndGetVoidAddressOf());
  if (SUCCEEDED(result)) result = third->SetLanguage(name);
  // The string belongs to the caller, so it is freed whether or not the stream took it.
  SysFreeString(name);
  return result;
}

}  // namespace

// Finds the catalogue's format in the run time's own enumeration and copies its bit rate and media
// type into a new stream of an empty profile. The out pointer is written only on success, and the
// caller then owns the reference.
HRESULT BuildWmaProfile(LONG codec, LONG format, bool vbr, DWORD passes, IWMProfile** out) {
  const WmCodec* c = wma_catalogue::Codec(codec);
  const WmCodecFormat* f = wma_catalogue::Format(codec, format);
  if (!out || !c || !f) return E_FAIL;
  ComPtr<IWMProfileManager> manager;
  HRESULT result = WMCreateProfileManager(manager.ReleaseAndGetAddressOf());
  ComPtr<IWMCodecInfo3> info;
  if (SUCCEEDED(result)) result = manager.As(&info);
  ComPtr<IWMProfile> profile;
  if (SUCCEEDED(result)) result = manager->CreateEmptyProfile(WMT_VER_9_0, profile.ReleaseAndGetAddressOf());
  ComPtr<IWMStreamConfig> stream;
  if (SUCCEEDED(result)) result = profile->CreateNewStream(WMMEDIATYPE_Audio, stream.ReleaseAndGetAddressOf());
  if (FAILED(result)) return result;

  // The enumeration the format was found in, so that its index names it.
  const DWORD v = vbr ? 1 : 0;
  result = info->SetCodecEnumerationSetting(WMMEDIATYPE_Audio, c->index, u"_VBRENABLED", WMT_TYPE_BOOL,
                                            reinterpret_cast<const BYTE*>(&v), 4);
  // A codec without a VBR setting refuses even the value off. That is accepted when no VBR is
  // wanted, while a VBR request still fails.
  if (FAILED(result) && !vbr && result == NS_E_UNSUPPORTED_PROPERTY) result = S_OK;
  if (SUCCEEDED(result) && vbr) {
    result = info->SetCodecEnumerationSetting(WMMEDIATYPE_Audio, c->index, u"_PASSESUSED", WMT_TYPE_DWORD,
                                              reinterpret_cast<const BYTE*>(&passes), 4);
  }
  ComPtr<IWMStreamConfig> chosen;
  if (SUCCEEDED(result)) result = info->GetCodecFormat(WMMEDIATYPE_Audio, c->index, f->index, chosen.ReleaseAndGetAddressOf());
  ComPtr<IWMMediaProps> chosenProps;
  if (SUCCEEDED(result)) result = chosen.As(&chosenProps);
  vs::media::HeldMediaType type;
  if (SUCCEEDED(result)) result = type.Read(chosenProps.Get());
  DWORD bitrate = 0;
  if (SUCCEEDED(result)) result = chosen->GetBitrate(&bitrate);
  if (SUCCEEDED(result)) result = stream->SetBitrate(bitrate);
  // The buffer window is in milliseconds, so this is three seconds.
  if (SUCCEEDED(result)) result = stream->SetBufferWindow(3000);
  ComPtr<IWMMediaProps> streamProps;
  if (SUCCEEDED(result)) result = stream.As(&streamProps);
  if (SUCCEEDED(result)) result = streamProps->SetMediaType(type.get());
  if (FAILED(result)) return result;
  ComPtr<IWMPropertyVault> vault;
  // The property is optional here: a stream without a vault, or one that refuses the value, does
  // not stop the profile.
  if (SUCCEEDED(stream.As(&vault))) {
    vault->SetProperty(u"_VBRENABLED", WMT_TYPE_BOOL, reinterpret_cast<const BYTE*>(&v), 4);
  }
  result = SetLanguage(stream.Get());
  if (FAILED(result)) return result;
  char name[32];
  // Gives the name Audio0.
  std::snprintf(name, sizeof(name), "%s%d", "Audio", 0);
  const std::u16string wideName(name, name + std::strlen(name));
  // Stream numbers start at 1, unlike the index 0 by which StartWriting fetches this same stream.
  result = stream->SetStreamNumber(1);
  if (SUCCEEDED(result)) result = stream->SetStreamName(wideName.c_str());
  // The stream is added last, because later changes to its configuration would not reach the
  // profile by themselves.
  if (SUCCEEDED(result)) result = profile->AddStream(stream.Get());
  if (FAILED(result)) return result;
  *out = profile.Detach();
  return S_OK;
}

WmaWriter::WmaWriter() : StreamWriterBase(new WmaSettingsPage()) {}

WmaWriter::~WmaWriter() {
  // A writer still present here was not closed by CloseFile, so it is ended as an abort.
  if (writer_) ReleaseWriter(true);
}

HRESULT WmaWriter::AttachFile(const char* path) {
  const HRESULT result = StreamWriterBase::AttachFile(path);
  hasFile_ = SUCCEEDED(result) && File();
  return result;
}

HRESULT WmaWriter::DetachFile() {
  // Nothing to forget before any file was given.
  if (!hasFile_) return E_FAIL;
  return StreamWriterBase::DetachFile();
}

IStreamObject* WmaWriter::FindInterface(const StreamId& id) {
  IStreamObject* found = StreamWriterBase::FindInterface(id);
  // The page's settings are made for the format the writer will get.
  if (id == kInterfaceSettingsPage && found && TakeConnectionFormat()) {
    // The cast holds because the constructor gives the base a WmaSettingsPage. InputWave is read
    // only after TakeConnectionFormat has succeeded.
    static_cast<WmaSettingsPage*>(Page())->TakeSourceFormat(*InputWave());
  }
  return found;
}

bool WmaWriter::AcceptsInput(const WaveFormat& format) const {
  // This is only a first sieve: a six-channel extensible format passes here, but StartWriting
  // turns it down.
  return format.Channels() <= 2 || format.FormatTag() == kWaveFormatExtensible;
}

LONG WmaWriter::OpenFile() {
  // The worker's thread talks to the run time from here until the stop.
  if (!comInitialized_) comInitialized_ = SUCCEEDED(CoInitialize(nullptr));
  // WriteBlock takes its time stamps from this count, so each file has to begin at zero.
  millisecondsWritten_ = 0;
  const LONG started = StartWriting();
  if (FAILED(started)) {
    if (writer_ || sink_) ReleaseWriter(true);
    ReleasePackets();
    // CoInitialize also succeeds when the thread had COM already, and that call needs its own
    // CoUninitialize too. The flag keeps the pair balanced, and CloseFile will not repeat it.
    if (comInitialized_) {
      CoUninitialize();
      comInitialized_ = false;
    }
  }
  return started;
}

LONG WmaWriter::StartWriting() {
  if (!File()) return E_FAIL;
  if (!TakeConnectionFormat() || InputWave()->SamplesPerSec() == 0 || InputWave()->Channels() == 0) return E_FAIL;
  StreamRef<WriterSettingsContainer> container = Settings();
  if (!container) return E_FAIL;
  const auto& settings = *static_cast<WmaWriterSettings*>(container.Get());
  try {
    HRESULT result = S_OK;
    if (!settings.HasProfile()) {
      // Settings that name no codec, with index -1, end here before any run time object is made.
      if (!wma_catalogue::Format(settings.codec, settings.format)) return E_FAIL;
      result = BuildWmaProfile(settings.codec, settings.format, settings.vbr, settings.twoPass ? 2 : 1,
                               profile_.ReleaseAndGetAddressOf());
    } else {
      ComPtr<IWMProfileManager> manager;
      result = WMCreateProfileManager(manager.ReleaseAndGetAddressOf());
      if (SUCCEEDED(result)) result = manager->LoadProfileByID(settings.profileId, profile_.ReleaseAndGetAddressOf());
      // No profile of that id: nothing is written.
      if (FAILED(result)) return E_FAIL;
    }
    if (FAILED(result)) return result;

    // The profile's stream says what the encoder takes: 16-bit PCM of its rate and channels.
    ComPtr<IWMStreamConfig> stream;
    ComPtr<IWMMediaProps> streamProps;
    result = profile_->GetStream(0, stream.ReleaseAndGetAddressOf());
    if (SUCCEEDED(result)) result = stream.As(&streamProps);
    vs::media::HeldMediaType coded;
    if (SUCCEEDED(result)) result = coded.Read(streamProps.Get());
    if (FAILED(result)) return result;
    const WaveFormat target = WaveFormat::FromBytes(coded->pbFormat, coded->cbFormat);
    // No codec here writes more than two channels.
    if (InputWave()->Channels() > 2 || target.Channels() > 2) return E_FAIL;

    const WaveFormat input = *InputWave();
    // Input that already matches is left alone; otherwise the chain is asked to convert. A 48 kHz
    // 24-bit stereo source with a 44.1 kHz stereo profile leads to a request for 44.1 kHz, 16-bit
    // stereo.
    if (input.FormatTag() != kWaveFormatPcm || input.BitsPerSample() != 16 || input.SamplesPerSec() != target.SamplesPerSec() ||
        input.Channels() != target.Channels()) {
      WaveFormat wanted;
      wanted.SetPcm(target.SamplesPerSec(), 16, target.Channels());
      const HRESULT requested = RequestFormat(wanted);
      if (FAILED(requested)) return requested;
      if (!TakeConnectionFormat()) return E_FAIL;
      std::memcpy(FormatBlock().Get()->format, wanted.Bytes(), WaveFormat::kSize);
    }
    // Read again, because the request above may have changed the connection's format.
    const WaveFormat pcm = *InputWave();
    // Bytes per frame, 4 for 16-bit stereo, by which WriteBlock turns frames into sizes.
    encoderAlign_ = pcm.BlockAlign();

    result = WMCreateWriter(nullptr, writer_.ReleaseAndGetAddressOf());
    // The profile comes first because it defines the inputs whose properties are fetched next.
    if (SUCCEEDED(result)) result = writer_->SetProfile(profile_.Get());
    ComPtr<IWMInputMediaProps> inputProps;
    if (SUCCEEDED(result)) result = writer_->GetInputProps(0, inputProps.ReleaseAndGetAddressOf());
    WM_MEDIA_TYPE inputType = InputType(pcm);
    if (SUCCEEDED(result)) result = inputProps->SetMediaType(&inputType);
    // The properties object is separate from the writer, so the new type counts only once it is
    // handed back.
    if (SUCCEEDED(result)) result = writer_->SetInputProps(0, inputProps.Get());
    if (FAILED(result)) return result;

    char path[260] = {};
    File()->GetFileName(path, sizeof(path));
    WCHAR widePath[520] = {};
    // The sink wants a wide path. An empty name or a failed conversion stops the start before a
    // file is created.
    if (!path[0] || MultiByteToWideChar(CP_ACP, 0, path, -1, widePath, 520) == 0) return E_UNEXPECTED;

    ComPtr<IWMWriterFileSink> sink;
    result = WMCreateWriterFileSink(sink.ReleaseAndGetAddressOf());
    if (SUCCEEDED(result)) result = sink.As(&sink_);
    if (SUCCEEDED(result)) result = writer_.As(&advanced_);
    if (SUCCEEDED(result)) result = advanced_->AddSink(sink_.Get());
    // The sink must be attached and open before BeginWriting, so that the writer's output has a
    // file to go to.
    if (SUCCEEDED(result)) result = sink_->Open(widePath);
    if (SUCCEEDED(result)) result = writer_->BeginWriting();
    if (FAILED(result)) return result;

    const HRESULT packets = CreatePackets(pcm, nullptr, kSampleMs);
    if (FAILED(packets)) {
      // The sink has to close before the file can be deleted. This also clears writer_ and sink_,
      // so OpenFile does not release them twice.
      ReleaseWriter(true);
      std::remove(path);
      return packets;
    }
  } catch (const CVsSSException& failure) {
    // OpenFile cleans up by the return code, so an exception from the helpers is turned into one.
    return failure.Code();
  }
  MarkOpen();
  return S_OK;
}

LONG WmaWriter::WriteBlock() {
  IAudioPacket* packet = nullptr;
  DWORD bytes = 0;
  DWORD frames = 0;
  // Taken before the block is read, so that the sample carries the time of its start and not of
  // its end.
  const DWORD before = millisecondsWritten_;
  ReadBlock(&packet, &bytes, &frames);
  if (frames > 0 && writer_) {
    ComPtr<INSSBuffer> sample;
    // A full 200 ms block at 44.1 kHz in 16-bit stereo has 8820 frames, which makes 35280 bytes.
    HRESULT result = writer_->AllocateSample(frames * encoderAlign_, sample.ReleaseAndGetAddressOf());
    BYTE* data = nullptr;
    DWORD capacity = 0;
    if (SUCCEEDED(result)) result = sample->GetBufferAndLength(&data, &capacity);
    if (SUCCEEDED(result)) {
      std::memcpy(data, packet->GetData(), frames * encoderAlign_);
      result = sample->SetLength(frames * encoderAlign_);
    }
    // Sample times count units of 100 ns, so 200 ms becomes 2000000. The widening comes before the
    // multiplication because 32 bits would overflow after about seven minutes.
    if (SUCCEEDED(result)) result = writer_->WriteSample(0, QWORD{before} * 10000, 0, sample.Get());
    if (FAILED(result)) throw CVsSSException(result);
  }
  // Runs for an empty block too, and its result is what the caller gets.
  return FinishBlock(packet);
}

LONG WmaWriter::ReleaseWriter(bool abort) {
  LONG result = S_OK;
  // Keeps the first failure and lets the remaining steps run, so a failed EndWriting still leads
  // to a closed sink.
  auto keep = [&](HRESULT r) {
    if (SUCCEEDED(result) && FAILED(r)) result = r;
  };
  if (abort && sink_) keep(sink_->Close());
  if (writer_) {
    if (abort) {
      // The sink is closed already on this path, so the results of these two calls are not kept.
      writer_->Flush();
      writer_->EndWriting();
    } else {
      keep(writer_->EndWriting());
      keep(writer_->Flush());
    }
  }
  writer_.Reset();
  if (!abort && sink_) keep(sink_->Close());
  advanced_.Reset();
  sink_.Reset();
  profile_.Reset();
  return result;
}

LONG WmaWriter::CloseFile() {
  // The writer is ended before the base closes, and the base closes even if that failed. COM goes
  // last, once the writer's objects are released, and a failure of the writer outranks the base's
  // result.
  const LONG result = writer_ ? ReleaseWriter(AbortingClose()) : S_OK;
  const LONG closed = StreamWriterBase::CloseFile();
  if (comInitialized_) {
    CoUninitialize();
    comInitialized_ = false;
  }
  return FAILED(result) ? result : closed;
}
