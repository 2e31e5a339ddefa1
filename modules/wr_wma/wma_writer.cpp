#include "modules/wr_wma/wma_writer.h"

#include <cstdio>
#include <cstring>

#include "common/wave/stream_position.h"
#include "modules/wr_wma/wma_settings_page.h"

WmaWriter::WmaWriter() : StreamWriterBase(new WmaSettingsPage()) {}

WmaWriter::~WmaWriter() {
  if (encoder_) encoder_->Finish();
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
    static_cast<WmaSettingsPage*>(Page())->TakeSourceFormat(*InputWave());
  }
  return found;
}

bool WmaWriter::AcceptsInput(const WaveFormat& format) const {
  return format.Channels() <= 2 || format.FormatTag() == kWaveFormatExtensible;
}

LONG WmaWriter::OpenFile() {
  millisecondsWritten_ = 0;
  if (!File()) return E_FAIL;
  if (!TakeConnectionFormat() || InputWave()->SamplesPerSec() == 0 || InputWave()->Channels() == 0) return E_FAIL;
  StreamRef<WriterSettingsContainer> container = Settings();
  if (!container) return E_FAIL;
  const auto& settings = *static_cast<WmaWriterSettings*>(container.Get());
  LONG codec = settings.codec, format = settings.format;
  if (settings.HasProfile()) {
    const std::optional<wma_catalogue::SystemProfile> profile = wma_catalogue::FindSystemProfile(settings.profileId);
    if (!profile) return E_FAIL;
    codec = profile->codec;
    format = profile->format;
  }
  const WmCodecFormat* chosen = wma_catalogue::Format(codec, format);
  // No codec here writes more than two channels.
  if (!chosen || InputWave()->Channels() > 2) return E_FAIL;
  const WaveFormat target = wma_catalogue::WaveOf(*chosen);
  if (target.Channels() > 2) return E_FAIL;
  try {
    const WaveFormat input = *InputWave();
    // The encoder takes 16-bit PCM at the format's rate and channels; the stream before the
    // writer converts whatever differs.
    if (input.FormatTag() != kWaveFormatPcm || input.BitsPerSample() != 16 || input.SamplesPerSec() != target.SamplesPerSec() ||
        input.Channels() != target.Channels()) {
      WaveFormat wanted;
      wanted.SetPcm(target.SamplesPerSec(), 16, target.Channels());
      const HRESULT requested = RequestFormat(wanted);
      if (FAILED(requested)) return requested;
      if (!TakeConnectionFormat()) return E_FAIL;
      std::memcpy(FormatBlock().Get()->format, wanted.Bytes(), WaveFormat::kSize);
    }
    const WaveFormat pcm = *InputWave();
    char path[1024] = {};
    File()->GetFileName(path, sizeof(path));
    if (!path[0]) return E_FAIL;
    const HRESULT created = vs::media::WmAudioEncoder::Create(path, pcm.SamplesPerSec(), pcm.Channels(),
                                                              target.AvgBytesPerSec() * 8, vs::media::SystemLanguageTag(),
                                                              &encoder_);
    if (FAILED(created)) return created;
    const HRESULT packets = CreatePackets(pcm, nullptr, kSampleMs);
    if (FAILED(packets)) {
      encoder_.reset();
      std::remove(path);
      return packets;
    }
  } catch (const CVsSSException& failure) {
    encoder_.reset();
    ReleasePackets();
    return failure.Code();
  }
  MarkOpen();
  return S_OK;
}

LONG WmaWriter::WriteBlock() {
  IAudioPacket* packet = nullptr;
  DWORD bytes = 0;
  DWORD frames = 0;
  ReadBlock(&packet, &bytes, &frames);
  if (frames > 0 && encoder_) {
    const HRESULT written = encoder_->Write(static_cast<const int16_t*>(packet->GetData()), frames);
    if (FAILED(written)) throw CVsSSException(VLS_E_WRITE_FAILED);
  }
  return FinishBlock(packet);
}

LONG WmaWriter::CloseFile() {
  LONG result = S_OK;
  if (encoder_) {
    result = encoder_->Finish();
    encoder_.reset();
  }
  const LONG closed = StreamWriterBase::CloseFile();
  return FAILED(result) ? result : closed;
}
