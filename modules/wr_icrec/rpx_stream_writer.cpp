/*
 * Passes PCM from the stream before it to an RpxCodecFile. AttachFile has to come first, since it
 * creates that object and probes the target; OpenFile then settles the format and opens the
 * recording, WriteBlock hands over the packets and CloseFile ends it. Two flags link these steps:
 * SetState sets aborting_ before the base class acts, so that CloseFile can choose between
 * cancelling and finishing, and recording_ tells CloseFile whether there is anything to end.
 */
#include "modules/wr_icrec/rpx_stream_writer.h"

#include <cstring>

#include "common/wave/stream_position.h"
#include "common/icrec/recording_types.h"
#include "modules/wr_icrec/rpx_settings_page.h"

RpxStreamWriter::RpxStreamWriter() : StreamWriterBase(new RpxSettingsPage()) {}

HRESULT RpxStreamWriter::AttachFile(const char* path) {
  if (!path) return E_POINTER;
  // The terminator needs a place, so 259 characters are the most that fit.
  if (std::strlen(path) >= kPathSize) return HRESULT_FROM_WIN32(ERROR_FILENAME_EXCED_RANGE);
  std::strncpy(target_, path, kPathSize - 1);
  existingFile_ = probe_.Probe(target_);
  try {
    if (!codecFile_) codecFile_ = StreamRef<RpxCodecFile>(new RpxCodecFile());
    codecFile_->SetFileName(target_);
  } catch (const CVsSSException& failure) {
    return failure.Code();
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
  return S_OK;
}

HRESULT RpxStreamWriter::DetachFile() {
  // Only the name is cleared; the object stays and is used again by the next AttachFile.
  if (codecFile_) codecFile_->SetFileName(nullptr);
  return S_OK;
}

HRESULT RpxStreamWriter::SetState(IStreamPin* pin, LONG state) {
  try {
    aborting_ = state == kStateAbort;
    // A stop after an end has nothing to tell a worker that is no longer there.
    if (state == kStreamStop && !Worker()->IsRunning()) return Base()->SetState(pin, state);
    const HRESULT result = StreamWriterBase::SetState(pin, state);
    if (state == kStreamRun && FAILED(result)) {
      // A start that failed leaves no worker ticking.
      Worker()->Send(static_cast<WORD>(kWriterAbortClose), 0, 0);
      Worker()->Stop();
    }
    aborting_ = false;
    return result;
  } catch (const CVsSSException& failure) {
    aborting_ = false;
    return failure.Code();
  }
}

HRESULT RpxStreamWriter::GetPosition(StreamPosition* position) {
  const StreamPosition written = MakeStreamPosition(kUnitBytes, static_cast<int64_t>(written_.load()));
  // Counts the bytes handed to the codec, not the size of the coded file, and converts them by the
  // PCM format.
  return ConvertStreamPosition(position, &written, FormatBlock().Get());
}

LONG RpxStreamWriter::OpenFile() {
  written_ = 0;
  bytesWritten_ = 0;
  millisecondsWritten_ = 0;
  if (!codecFile_) return E_FAIL;
  try {
    if (!TakeConnectionFormat() || InputWave()->SamplesPerSec() == 0 || InputWave()->Channels() == 0) {
      codecFile_->Cancel();
      return E_FAIL;
    }
    StreamRef<WriterSettingsContainer> container = Settings();
    if (!container) return E_FAIL;
    const LONG code = static_cast<RpxWriterSettings*>(container.Get())->recordingType;
    container.Reset();
    const RecordingType* type = FindRecordingType(code);
    if (!type) return E_FAIL;
    WaveFormat target;
    target.SetPcm(static_cast<DWORD>(type->rate), 16, static_cast<WORD>(type->channels));
    const HRESULT requested = RequestFormat(target);
    if (FAILED(requested)) return requested;
    // The format is read again because the request may have changed the connection, and the codec
    // gets exactly the rate, channels and 16 bits of its type or nothing.
    if (!TakeConnectionFormat() || InputWave()->SamplesPerSec() != target.SamplesPerSec() ||
        InputWave()->Channels() != target.Channels() || InputWave()->BitsPerSample() != 16) {
      return VLS_E_UNSUPPORTED_FORMAT;
    }
    codecFile_->SetRecordingType(code);
    codecFile_->Open(existingFile_ ? kRpxOpenAppend : kRpxOpenNew);
    // Set only once Open has returned without throwing. The failure paths below cancel and clear
    // it, so CloseFile does not end the same recording twice.
    recording_ = true;
    const HRESULT packets = CreatePackets(target, nullptr);
    if (FAILED(packets)) {
      codecFile_->Cancel();
      recording_ = false;
      return packets;
    }
  } catch (const CVsSSException& failure) {
    codecFile_->Cancel();
    recording_ = false;
    return failure.Code();
  }
  MarkOpen();
  return S_OK;
}

LONG RpxStreamWriter::WriteBlock() {
  IAudioPacket* packet = nullptr;
  DWORD bytes = 0;
  DWORD frames = 0;
  ReadBlock(&packet, &bytes, &frames);
  // The last, empty packet reaches the codec as well.
  if (bytes > 0 || packet->IsEndOfStream()) codecFile_->Write(packet->GetData(), bytes);
  written_ += bytes;
  bytesWritten_ += bytes;
  framesWritten_ += frames;
  return FinishBlock(packet);
}

LONG RpxStreamWriter::CloseFile() {
  LONG result = S_OK;
  if (codecFile_ && recording_) {
    result = aborting_ ? codecFile_->Cancel() : codecFile_->Finish();
    recording_ = false;
  }
  // The base class closes even if the codec failed, but the codec's error is the one reported.
  const LONG closed = StreamWriterBase::CloseFile();
  return FAILED(result) ? result : closed;
}
