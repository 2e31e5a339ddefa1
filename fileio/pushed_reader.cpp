/*
 * Turns a reader that pushes packets into one that can be read on demand. PullOf chooses between
 * the reader's own pull and this adapter. StartReading connects the reader to the sink on first
 * use and runs both, ReadPacket then takes bytes out of the sink, and StopReading halts them while
 * leaving the connection in place for the next start. Failures from the reader's side reach
 * ReadPacket through the chain owner.
 */
#include "fileio/pushed_reader.h"

#include <algorithm>
#include <new>

#include "common/stream/audio_packet.h"
#include "common/wave/stream_position.h"
#include "fileio/stream_access.h"

namespace fileio {

vs::Held<ISyncReader> PushedReader::PullOf(IStreamReader* reader) {
  vs::Held<ISyncReader> pull = Query<ISyncReader>(reader, kInterfaceSyncReader);
  // A reader without an output format has nothing to adapt, so the empty pull is returned, as it
  // is for a null reader.
  if (pull || !reader || !reader->GetOutputFormat(nullptr)) return pull;
  auto* pushed = new (std::nothrow) PushedReader(reader);
  if (pushed && !(pushed->owner_.Ready() && pushed->sink_.Ready())) {
    pushed->Release();
    pushed = nullptr;
  }
  pull.Reset(pushed);
  return pull;
}

PushedReader::PushedReader(IStreamReader* reader) {
  reader->AddRef();
  reader_.Reset(reader);
}

PushedReader::~PushedReader() {
  StopReading();
  if (!connected_) return;
  // The reader may live on after this object, so it must not keep pointers to the owner and sink
  // that are members here.
  reader_->SetOwner(nullptr);
  sink_.SetOwner(nullptr);
  if (IStreamPin* out = reader_->GetOutputPin(0)) {
    out->Disconnect();
    out->Release();
  }
}

// A reader without a format yields a null pointer and a count of 0, still with S_OK.
HRESULT PushedReader::GetFormats(const StreamFormat** formats, LONG* count) {
  if (!formats || !count) return E_POINTER;
  *formats = reader_->GetOutputFormat(nullptr);
  *count = *formats ? 1 : 0;
  return S_OK;
}

HRESULT PushedReader::StartReading() {
  if (running_) return S_OK;
  if (!connected_) {
    IStreamPin* out = reader_->GetOutputPin(0);
    IStreamPin* in = sink_.GetInputPin(0);
    const HRESULT connected = out && in ? out->Connect(in) : E_FAIL;
    if (out) out->Release();
    if (in) in->Release();
    if (FAILED(connected)) return connected;
    reader_->SetOwner(&owner_);
    sink_.SetOwner(&owner_);
    connected_ = true;
  }
  // Drops bytes left from an earlier run, which would otherwise come out ahead of the new
  // position.
  sink_.Clear();
  StreamPosition at{kUnitFrames, 0};
  reader_->GetPosition(nullptr, &at);
  frame_ = at.value;
  // The sink runs first so that it is ready for the reader's first packet. StopReading goes the
  // other way and silences the reader first.
  HRESULT started = sink_.SetState(nullptr, kStreamRun);
  if (SUCCEEDED(started)) started = reader_->SetState(nullptr, kStreamRun);
  if (FAILED(started)) return started;
  running_ = true;
  return S_OK;
}

HRESULT PushedReader::StopReading() {
  if (!running_) return S_OK;
  running_ = false;
  reader_->SetState(nullptr, kStreamStop);
  sink_.SetState(nullptr, kStreamStop);
  return S_OK;
}

HRESULT PushedReader::ReadPacket(IAudioPacket* packet) {
  if (!packet) return E_POINTER;
  if (!running_) return E_FAIL;
  const StreamFormat* format = reader_->GetOutputFormat(nullptr);
  const WaveFormat* wave = format ? format->Wave() : nullptr;
  const DWORD align = wave && wave->BlockAlign() ? wave->BlockAlign() : 1;
  StreamPosition capacity{kUnitBytes, 0};
  packet->GetCapacity(&capacity);
  // Rounded down to whole frames, so that no frame is split between packets: 1000 bytes of room at
  // 6 bytes a frame become 996.
  const DWORD room = static_cast<DWORD>(std::max<int64_t>(capacity.value, 0)) / align * align;
  DWORD taken = 0;
  bool ended = false;
  // Each empty Take adds 50 to `waited`, so a silent reader is given up after about 60 seconds,
  // while a reported failure ends the wait at the next turn.
  for (DWORD waited = 0; !sink_.Take(static_cast<BYTE*>(packet->GetData()), room, &taken, &ended, 50); waited += 50) {
    if (const LONG failure = owner_.Failure()) return failure;
    if (waited >= kStallMs) return E_FAIL;
  }
  // A failure can also arrive together with the last bytes, and would otherwise pass for a normal
  // end.
  if (const LONG failure = owner_.Failure()) return failure;
  const StreamPosition start{kUnitFrames, frame_};
  packet->SetStartPosition(&start);
  const StreamPosition length{kUnitBytes, static_cast<int64_t>(taken)};
  packet->SetLength(&length);
  packet->SetEndOfStream(ended ? 1 : 0);
  frame_ += taken / align;
  return S_OK;
}

}  // namespace fileio
