/*
 * Runs a recording from the incoming PCM stream to a finished DSS file. OpenFile agrees the format
 * with the stream before it and creates the file, WriteBlock codes one packet as one frame, and
 * CloseFile finishes the file. FinishRecording is shared by CloseFile and several failure paths of
 * OpenFile, and it also moves the job number on.
 */
#include "modules/wr_dss/dss_stream_writer.h"

#include <cstring>

#include "common/stream/stream_manager_interface.h"
#include "common/stream/stream_profile.h"
#include "modules/skeleton/module_state.h"
#include "modules/wr_dss/dss_settings_page.h"

DssStreamWriter::DssStreamWriter() : StreamWriterBase(new DssSettingsPage()) {}

LONG DssStreamWriter::OpenFile() {
  millisecondsWritten_ = 0;
  bytesWritten_ = 0;
  if (!File()) return E_FAIL;
  try {
    if (!TakeConnectionFormat() || InputWave()->SamplesPerSec() == 0 || InputWave()->Channels() == 0) {
      FinishRecording();
      return E_FAIL;
    }
    StreamRef<WriterSettingsContainer> container = Settings();
    if (!container) return E_FAIL;
    const auto& settings = *static_cast<DssWriterSettings*>(container.Get());
    // Reduces the stored form to the two the encoder knows, so 16 or 17 from a profile records as
    // standard play.
    form_ = DssEncoderFile::IsLongPlay(settings.form) ? 2 : 1;
    const DWORD jobNumber = settings.jobNumber;
    // `settings` refers into the container, so the form and job number are copied out before the
    // reference is dropped.
    container.Reset();

    WaveFormat target;
    target.SetPcm(DssEncoderFile::Rate(form_), 16, 1);
    const HRESULT requested = RequestFormat(target);
    if (FAILED(requested)) return requested;
    // The connection format is read again after the request, because the encoder can only take
    // exactly this rate in 16-bit mono.
    if (!TakeConnectionFormat() || InputWave()->SamplesPerSec() != target.SamplesPerSec() ||
        InputWave()->Channels() != 1 || InputWave()->BitsPerSample() != 16) {
      return VLS_E_UNSUPPORTED_FORMAT;
    }

    char path[4096] = {};
    File()->GetFileName(path, sizeof(path) - 1);
    encoder_.SetFileName(path);
    const HRESULT created = encoder_.CreateDssFile(form_);
    if (FAILED(created)) return created;
    encoder_.SetJobNumber(jobNumber);
    // The packet time equals one coded frame: 24 ms at 12000 Hz is 288 samples, and 30 ms at 8000
    // Hz is 240.
    const HRESULT packets = CreatePackets(target, nullptr, DssEncoderFile::FrameMs(form_));
    if (FAILED(packets)) {
      FinishRecording();
      return packets;
    }
  } catch (const CVsSSException& failure) {
    FinishRecording();
    return failure.Code();
  }
  MarkOpen();
  return S_OK;
}

LONG DssStreamWriter::WriteBlock() {
  IAudioPacket* packet = nullptr;
  DWORD bytes = 0;
  DWORD frames = 0;
  ReadBlock(&packet, &bytes, &frames);
  if (bytes > 0) {
    // The stream's last packet may be short: the frame is coded with silence after it.
    const size_t frameBytes = DssEncoderFile::FrameSamples(form_) * sizeof(int16_t);
    auto* data = static_cast<BYTE*>(packet->GetData());
    // A last packet of 200 samples in standard play has 400 of 576 bytes, so 176 zero bytes
    // follow. bytesWritten_ below counts the 400 PCM bytes, not the padding or the coded size.
    if (bytes < frameBytes) std::memset(data + bytes, 0, frameBytes - bytes);
    ThrowIfFailed(encoder_.WriteFrame(reinterpret_cast<const int16_t*>(data)));
    bytesWritten_ += bytes;
    framesWritten_ += frames;
  }
  // Outside the size check, so that an empty packet can also end the stream. The later Flush in
  // FinishRecording then does nothing.
  if (packet->IsEndOfStream()) ThrowIfFailed(encoder_.Flush());
  return FinishBlock(packet);
}

LONG DssStreamWriter::CloseFile() {
  const LONG finished = FinishRecording();
  const LONG closed = StreamWriterBase::CloseFile();
  // A failure to finish the DSS file takes precedence over the base class result, but the base is
  // closed in either case.
  return FAILED(finished) ? finished : closed;
}

LONG DssStreamWriter::FinishRecording() {
  LONG result = S_OK;
  if (encoder_.IsOpen()) {
    // A stop before the end of the stream keeps what was coded: the pending bytes become the last block.
    result = encoder_.Flush();
    const HRESULT finished = encoder_.FinishDssFile();
    // The first failure is the one returned, yet the file is closed even when the flush failed.
    if (SUCCEEDED(result)) result = finished;
  }
  // Runs even when no file was open, so a start that fails through here uses up a number too.
  AdvanceJobNumber();
  return result;
}

void DssStreamWriter::AdvanceJobNumber() {
  StreamRef<WriterSettingsContainer> container = Settings();
  if (!container) return;
  auto& settings = *static_cast<DssWriterSettings*>(container.Get());
  settings.jobNumber = DssWriterSettings::NextJobNumber(settings.jobNumber);
  IStreamManager* manager = ModuleState().manager;
  IStreamProfile* profile = nullptr;
  if (manager && SUCCEEDED(manager->GetProfile(&profile)) && profile) {
    // Saved at once, so the next number does not depend on a later save of the settings. Without a
    // manager or profile it changes only in memory.
    settings.Persist(profile, 1);
    profile->Release();
  }
}
