/*
 * Feeds bytes from a caller's thread into the chain through one held packet. WriteData fills
 * packet_, and TryDeliver offers it downstream under the owner's run lock; EndOfData sends an
 * empty packet marked as the end of the stream by the same path. The packet is made when the state
 * goes to run and dropped on close, so a write before the first run takes nothing. Its size comes
 * from format_ at that moment, so a format is best set before the run. lock_ guards packet_ and
 * the replacement of format_.
 */
#include "modules/buf_in/buffer_in_source.h"

#include <algorithm>
#include <cstring>
#include <thread>

#include "common/results.h"
#include "common/stream/stream_worker.h"
#include "common/wave/wave_format.h"

namespace {

// At the initial 44100 Hz, 16 bits and two channels this is 8820 frames, or 35280 bytes.
constexpr LONG kPacketMilliseconds = 200;
// What the parent's worker hears when this source closes: the end of its stream.
constexpr WORD kEndNotification = kWorkerLinkedEnd;

}  // namespace

BufferInSource::BufferInSource() {
  base_ = CreateBaseStream(this, kPinOutput);
  WaveFormat initial;
  initial.SetPcm(44100, 16, 2);
  ThrowIfFailed(format_.AssignWave(initial));
  base_->SetOwnFormat(format_.Get());
}

// Members are destroyed in reverse order of declaration, so format_ goes before base_; the base
// has to let go of the format first.
BufferInSource::~BufferInSource() {
  if (base_) base_->SetOwnFormat(nullptr);
}

IStreamObject* BufferInSource::FindInterface(const StreamId& id) {
  if (id == kClassBufferIn || id == kCategorySource || id == kInterfaceStream) return static_cast<IStreamReader*>(this);
  if (id == kInterfaceBufferInClient) return static_cast<IBufferInClient*>(this);
  return nullptr;
}

// The owner set here is the object later asked for the run lock and for the worker.
HRESULT BufferInSource::SetOwner(IStreamObject* owner) {
  if (base_->GetOwner() != owner) base_->SetOwner(owner);
  return S_OK;
}

// Without an input pin *duration stays as the caller left it, and the answer is still S_OK.
HRESULT BufferInSource::GetDuration(IStreamPin*, StreamPosition* duration) {
  StreamRef<IStreamPin> input(base_->GetInputPin(0));
  return input ? input->GetDuration(static_cast<IStreamReader*>(this), duration) : S_OK;
}

HRESULT BufferInSource::GetPosition(IStreamPin*, StreamPosition* position) {
  StreamRef<IStreamPin> input(base_->GetInputPin(0));
  return input ? input->GetPosition(static_cast<IStreamReader*>(this), position) : S_OK;
}

HRESULT BufferInSource::SetPosition(IStreamPin* pin, StreamPosition* position) {
  if (!position) return E_POINTER;
  StreamRef<IStreamPin> input(base_->GetInputPin(0));
  // With no input, or when asked through an output pin, the position becomes 0 and the call
  // succeeds.
  if (!input || (pin && pin->GetDirection() == kPinOutput)) {
    position->value = 0;
    return S_OK;
  }
  return input->SetPosition(static_cast<IStreamReader*>(this), position);
}

HRESULT BufferInSource::SetState(IStreamPin* pin, LONG state) {
  if (base_->GetState(pin) == state) return S_OK;
  switch (state) {
    case kStreamRun: {
      const HRESULT recorded = base_->SetState(pin, kStreamRun);
      if (FAILED(recorded)) return recorded;
      if (base_->GetOutputPinCount() < 1) return E_FAIL;
      StreamRef<IAudioPacket> packet;
      // The packet is built before lock_ is taken, so a writer is held up only for the swap. Each
      // run gets a new packet, and bytes left in the former one go with it.
      const HRESULT sized =
          CreateSizedPacket(format_.Get(), MakeStreamPosition(kUnitMilliseconds, kPacketMilliseconds), &packet);
      if (FAILED(sized)) return sized;
      std::lock_guard<std::recursive_mutex> hold(lock_);
      packet_ = packet;
      return S_OK;
    }
    case kStreamStop: {
      // Waits for the fill-and-deliver step in progress; a later pass of the writer sees the stop
      // and ends its loop.
      std::lock_guard<std::recursive_mutex> hold(lock_);
      return base_->SetState(pin, kStreamStop);
    }
    case kStreamClose: {
      if (StreamRef<IStreamWorker> worker = QueryStream<IStreamWorker>(base_->GetOwner(), kClassWorker)) {
        worker->Post(kEndNotification, 0, 0);
      }
      {
        std::lock_guard<std::recursive_mutex> hold(lock_);
        // WriteData and EndOfData take an empty packet_ as the sign to leave.
        packet_.Reset();
      }
      return base_->SetState(pin, kStreamClose);
    }
    // Other states are accepted but not recorded in the base.
    default:
      return S_OK;
  }
}

bool BufferInSource::TryDeliver(HRESULT* result) {
  StreamRef<IStreamRunLock> runLock = QueryStream<IStreamRunLock>(base_->GetOwner(), kInterfaceRunLock);
  if (!runLock) {
    // Without an owner nobody passes the packet on: the chain is not running.
    *result = E_FAIL;
    return true;
  }
  // The callers hold lock_ here. Waiting for the run lock could deadlock with a thread that holds
  // it and wants lock_ in SetState.
  if (runLock->Lock(0) != S_OK) return false;
  *result = base_->Deliver(nullptr, packet_.Get());
  runLock->Unlock();
  return true;
}

void BufferInSource::Backoff() { std::this_thread::sleep_for(std::chrono::milliseconds(1)); }

// Cuts the data into packets and repeats each one until the chain takes it. A stop or a missing
// packet ends the loop with S_OK and the count so far, which may be less than length; a failed
// delivery returns its code and leaves *written alone.
HRESULT BufferInSource::WriteData(const void* data, DWORD length, LONG* written) {
  if (!data && length) return E_POINTER;
  const BYTE* bytes = static_cast<const BYTE*>(data);
  DWORD done = 0;
  HRESULT failure = S_OK;
  while (length > 0) {
    if (base_->GetState(nullptr) == kStreamStop) break;
    bool again = false;
    {
      std::lock_guard<std::recursive_mutex> hold(lock_);
      if (!packet_) break;
      StreamPosition held = MakeStreamPosition(kUnitBytes);
      packet_->GetLength(&held);
      // A length other than zero means that an earlier pass filled the packet and the chain turned
      // it away. It is offered again as it is, without a second copy.
      if (held.value == 0) {
        StreamPosition capacity = MakeStreamPosition(kUnitBytes);
        packet_->GetCapacity(&capacity);
        // With 300000 bytes to write and room for 35280, eight packets go out full and the ninth
        // carries 17760.
        const DWORD n = static_cast<DWORD>(std::min<int64_t>(length, std::max<int64_t>(capacity.value, 0)));
        if (n) std::memcpy(packet_->GetData(), bytes + done, n);
        const StreamPosition filled = MakeStreamPosition(kUnitBytes, n);
        packet_->SetLength(&filled);
        packet_->SetEndOfStream(n == 0 ? 1 : 0);
        held.value = n;
      }
      HRESULT delivered = S_OK;
      if (!TryDeliver(&delivered)) {
        again = true;
      } else if (delivered == VLS_E_NOT_TAKEN) {
        packet_->SetEndOfStream(0);
        again = true;
      } else if (FAILED(delivered)) {
        failure = delivered;
      } else {
        // Length zero lets the next pass fill the packet again. The bytes are counted only here,
        // after the chain has taken them.
        const StreamPosition empty = MakeStreamPosition(kUnitBytes, 0);
        packet_->SetLength(&empty);
        const DWORD n = static_cast<DWORD>(held.value);
        if (n == 0) break;  // a packet without room can't carry the rest
        done += n;
        length -= n;
      }
    }
    if (FAILED(failure)) return failure;
    // Sleeps after lock_ is released, so that a stop or close can get in between two tries.
    if (again) Backoff();
  }
  if (written) *written = static_cast<LONG>(done);
  return S_OK;
}

HRESULT BufferInSource::EndOfData() {
  // 1 is a success code that stays when nothing was offered: there was no packet, or the source
  // was stopped. If a stop follows a refusal, the result is VLS_E_NOT_TAKEN instead.
  HRESULT result = 1;
  for (;;) {
    bool again = false;
    {
      std::lock_guard<std::recursive_mutex> hold(lock_);
      if (!packet_) break;
      const StreamPosition empty = MakeStreamPosition(kUnitBytes, 0);
      packet_->SetLength(&empty);
      packet_->SetEndOfStream(1);
      if (base_->GetState(nullptr) == kStreamStop) break;
      HRESULT delivered = S_OK;
      if (TryDeliver(&delivered)) {
        result = delivered;
        again = delivered == VLS_E_NOT_TAKEN;
      } else {
        again = true;
      }
    }
    if (!again) break;
    Backoff();
  }
  return result;
}

HRESULT BufferInSource::SetPcmFormat(LONG rate, LONG bits, LONG channels) {
  WaveFormat format;
  const auto r = static_cast<DWORD>(rate);
  const auto c = static_cast<WORD>(channels);
  // 32 bits mean float here, never integer. More than two channels need the extensible form with a
  // speaker mask: 48000, 32, 6 gives extensible float with mask 0x3F.
  if (bits == 32) {
    if (channels <= 2) {
      format.SetFloat32(r, c);
    } else {
      format.SetExtensibleFloat(r, 32, c, 32, DefaultChannelMask(c));
    }
  } else {
    const auto b = static_cast<WORD>(bits);
    if (channels <= 2) {
      format.SetPcm(r, b, c);
    } else {
      format.SetExtensiblePcm(r, b, c, b, DefaultChannelMask(c));
    }
  }
  return SetWaveFormat(&format);
}

// Builds the new block first, so a failure leaves the old format in force. A packet already held
// keeps its size until the next run makes another.
HRESULT BufferInSource::SetWaveFormat(const WaveFormat* format) {
  if (!format) return E_POINTER;
  WaveFormat copy;
  copy.Assign(*format);
  StreamFormatBlock replacement;
  const HRESULT made = replacement.AssignWave(copy);
  if (FAILED(made)) return made;
  {
    std::lock_guard<std::recursive_mutex> hold(lock_);
    format_ = std::move(replacement);
    base_->SetOwnFormat(format_.Get());
  }
  StreamRef<IStreamPin> output(base_->GetOutputPin(0));
  return output ? output->Renegotiate(static_cast<IStreamReader*>(this)) : S_OK;
}
