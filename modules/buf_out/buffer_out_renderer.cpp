/*
 * Carries PCM from the chain to a pulling caller through a ring pipe: Deliver writes the
 * upstream's packets into it and ReadData drains it. SetState ties the pipe to the stream,
 * reopening it for a run and aborting it on stop, close and abort, so that a waiting thread gets
 * free. The control methods go through SetState and turn its success into their own codes. Both a
 * stop and a position change also move the upstream.
 */
#include "modules/buf_out/buffer_out_renderer.h"

#include <cstring>
#include <vector>

#include "common/results.h"
#include "common/stream/audio_packet.h"
#include "common/stream/stream_worker.h"
#include "common/wave/wave_format.h"
#include "modules/buf_out/buffer_format_rules.h"
#include "modules/skeleton/module_state.h"

namespace {

constexpr LONG kStatePause = 3;
constexpr LONG kStateAbort = 7;
constexpr WORD kEndNotification = kWorkerLinkedEnd;

}  // namespace

BufferOutRenderer::BufferOutRenderer() {
  // chooser_ holds a reference to secondBase_, so it sees the value the flag has at the time of
  // each choice.
  base_ = CreateBaseStream(this, kPinInput, &chooser_, &secondBase_);
  StreamFormat empty{};
  empty.size = WaveFormat::kSize;
  std::vector<BYTE> zeros(WaveFormat::kSize, 0);
  empty.format = zeros.data();
  ThrowIfFailed(format_.Assign(&empty));
  // Nothing fills the pipe before the first run.
  pipe_.Abort(RingPipe::kStopAborted);
}

// chooser_ and secondBase_ are declared after base_ and so are destroyed before it; the base must
// drop its format source while they still exist.
BufferOutRenderer::~BufferOutRenderer() {
  pipe_.Abort(RingPipe::kStopDestroying);
  if (base_) base_->SetFormatSource(nullptr);
}

IStreamObject* BufferOutRenderer::FindInterface(const StreamId& id) {
  if (id == kClassBufferOut || id == kCategoryRenderer || id == kInterfaceStream) {
    return static_cast<IStreamReader*>(this);
  }
  if (id == kInterfaceControl) return static_cast<IStreamControl*>(this);
  if (id == kInterfaceBufferOutClient) return static_cast<IBufferOutClient*>(this);
  return nullptr;
}

HRESULT BufferOutRenderer::FormatChooser::FindFormat(const StreamFormat* formats, LONG* count) {
  if (!count) return E_POINTER;
  *count = buffer_out::ChooseFormat(formats, *count, secondBase_, ModuleState().hostKind);
  return *count >= 0 ? S_OK : E_FAIL;
}

HRESULT BufferOutRenderer::SetOwner(IStreamObject* owner) {
  if (base_->GetOwner() != owner) base_->SetOwner(owner);
  return S_OK;
}

void BufferOutRenderer::NotifyEnd() {
  if (StreamRef<IStreamWorker> worker = QueryStream<IStreamWorker>(base_->GetOwner(), kClassWorker)) {
    worker->Post(kEndNotification, 0, 0);
  }
}

// Writes through position without a check, so callers must pass a valid pointer.
HRESULT BufferOutRenderer::MoveUpstream(StreamPosition* position) {
  StreamRef<IStreamPin> input(base_->GetInputPin(0));
  if (!input) {
    position->value = 0;
    return S_OK;
  }
  return input->SetPosition(static_cast<IStreamReader*>(this), position);
}

HRESULT BufferOutRenderer::GetDuration(IStreamPin*, StreamPosition* duration) {
  StreamRef<IStreamPin> input(base_->GetInputPin(0));
  if (input) input->GetDuration(static_cast<IStreamReader*>(this), duration);
  return S_OK;
}

HRESULT BufferOutRenderer::GetPosition(IStreamPin*, StreamPosition* position) {
  if (!position) return E_POINTER;
  StreamRef<IStreamPin> input(base_->GetInputPin(0));
  if (!input) return E_FAIL;
  // Asks the upstream in frames, then converts to the unit the caller put in *position: at 44100
  // Hz, 22050 frames become 500 ms.
  StreamPosition frames = MakeStreamPosition(kUnitFrames);
  StreamRef<IStreamRunLock> runLock = QueryStream<IStreamRunLock>(base_->GetOwner(), kInterfaceRunLock);
  if (runLock) runLock->Lock(kWorkerWaitForever);
  const HRESULT asked = input->GetPosition(static_cast<IStreamReader*>(this), &frames);
  // Unlocks before the result is looked at, so a failed query can't leave the chain locked.
  if (runLock) runLock->Unlock();
  if (FAILED(asked)) return asked;
  return ConvertStreamPosition(position, &frames, format_.Get());
}

// Moves the upstream only; the pipe keeps its data, unlike in the overload without a pin.
HRESULT BufferOutRenderer::SetPosition(IStreamPin* pin, StreamPosition* position) {
  if (!position) return E_POINTER;
  if ((pin && pin->GetDirection() == kPinInput) || base_->GetInputPinCount() < 1) {
    position->value = 0;
    return S_OK;
  }
  return MoveUpstream(position);
}

HRESULT BufferOutRenderer::SetState(IStreamPin* pin, LONG state) {
  if (base_->GetState(pin) == state) return S_OK;
  switch (state) {
    case kStreamRun: {
      // The whole connection format, not only its header: positions are converted with it.
      if (StreamRef<IStreamPin> input = StreamRef<IStreamPin>(base_->GetInputPin(0))) {
        const StreamFormat* upstream = input->GetOutputFormat(static_cast<IStreamReader*>(this));
        if (upstream && upstream->Wave()) {
          StreamFormatBlock copy;
          if (SUCCEEDED(copy.Assign(upstream))) format_ = std::move(copy);
        }
        // Reopened before the base goes to run, so the first packets find a usable pipe. Without
        // an input pin the pipe stays as it was.
        pipe_.Resize(-1);
      }
      return base_->SetState(pin, kStreamRun);
    }
    case kStreamStop: {
      // Comes first, so that a thread waiting in the pipe returns before the base changes state.
      pipe_.Abort(RingPipe::kStopAborted);
      const HRESULT stopped = base_->SetState(pin, kStreamStop);
      if (FAILED(stopped)) return stopped;
      NotifyEnd();
      // Rewinds the upstream, so the next run starts from the beginning. The stop has already
      // succeeded, so the result of the move doesn't count.
      StreamPosition start = MakeStreamPosition(kUnitBytes, 0);
      MoveUpstream(&start);
      return S_OK;
    }
    case kStreamClose:
      pipe_.Abort(RingPipe::kStopAborted);
      NotifyEnd();
      return base_->SetState(pin, kStreamClose);
    // Unlike a stop, this neither tells the worker nor rewinds the upstream.
    case kStateAbort:
      // Nothing will fill the pipe any more: a reader waiting in it returns.
      pipe_.Abort(RingPipe::kStopAborted);
      return base_->SetState(pin, state);
    default:
      return base_->SetState(pin, state);
  }
}

HRESULT BufferOutRenderer::Deliver(IStreamPin*, IAudioPacket* packet) {
  if (!packet) return E_POINTER;
  StreamPosition length = MakeStreamPosition(kUnitBytes);
  packet->GetLength(&length);
  const DWORD bytes = length.value > 0 ? static_cast<DWORD>(length.value) : 0;
  const DWORD taken = bytes ? pipe_.Write(packet->GetData(), bytes) : 0;
  // A short write means that the pipe gave up, as after an abort. The end mark is set only once
  // all bytes are in; an empty end packet sets it too.
  if (taken < bytes) return VLS_E_NOT_TAKEN;
  if (packet->IsEndOfStream()) pipe_.SetEndOfData(1);
  return S_OK;
}

HRESULT BufferOutRenderer::ReadData(void* buffer, DWORD length, DWORD* got) {
  const DWORD read = buffer && length ? pipe_.Read(buffer, length) : 0;
  if (got) *got = read;
  // Data win over the end mark: the last bytes come with S_OK and the end code follows on the next
  // call. S_OK with *got at 0 means no data but not the end, as after an abort.
  if (read > 0) return S_OK;
  return pipe_.IsEnded() ? VLS_S_BUFFER_END : S_OK;
}

HRESULT BufferOutRenderer::Run() {
  // SetState does nothing when the state is unchanged, so a running stream is stopped first; since
  // a stop rewinds, this starts it over.
  if (GetState() == kStreamRun) {
    const HRESULT stopped = SetState(nullptr, kStreamStop);
    if (FAILED(stopped)) return stopped;
  }
  const HRESULT result = SetState(nullptr, kStreamRun);
  return result == S_OK ? VLS_S_RUNNING : result;
}

HRESULT BufferOutRenderer::Stop() {
  const HRESULT result = SetState(nullptr, kStreamStop);
  return SUCCEEDED(result) ? VLS_S_STOPPED : result;
}

HRESULT BufferOutRenderer::Pause() {
  // Works as a toggle between run and pause; in other states it changes nothing and returns S_OK.
  const LONG state = GetState();
  if (state == kStatePause) return SetState(nullptr, kStreamRun);
  if (state == kStreamRun) return SetState(nullptr, kStatePause);
  return S_OK;
}

HRESULT BufferOutRenderer::Shutdown() {
  const HRESULT result = SetState(nullptr, kStreamClose);
  return SUCCEEDED(result) ? VLS_S_PAUSED : result;
}

HRESULT BufferOutRenderer::Abort() {
  const HRESULT result = SetState(nullptr, kStateAbort);
  return SUCCEEDED(result) ? VLS_S_STOPPED : result;
}

HRESULT BufferOutRenderer::SetPosition(StreamPosition* position) {
  if (!position) return E_POINTER;
  // Drops the old data and frees a blocked writer before the upstream moves. The pipe reopens only
  // after a successful move; otherwise it stays aborted.
  pipe_.Abort(RingPipe::kStopAborted);
  const HRESULT moved = MoveUpstream(position);
  if (SUCCEEDED(moved)) pipe_.Resize(-1);
  return moved;
}
