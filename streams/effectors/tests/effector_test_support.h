// A source and a sink around an effector under test: the source offers one wave format and pushes
// packets through its output pin; the sink keeps a copy of every packet it takes and can refuse.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "common/wave/stream_format_block.h"
#include "common/wave/wave_format.h"
#include "streams/effectors/effector_base.h"
#include "streams/pin.h"

namespace effector_test {

// Gives back the reference at once and returns a borrowed pointer, so tests can chain calls
// without releasing; it is usable only while the node keeps the pin.
inline IStreamPin* Pin(IStreamNode* node, LONG direction) {
  IStreamPin* pin = direction == kPinInput ? node->GetInputPin(0) : node->GetOutputPin(0);
  if (pin) pin->Release();
  return pin;
}

// The least an EffectorBase needs to be built: no secondary interface, and an identifier that only
// fills the control slot.
class TestStream : public EffectorBase {
 public:
  explicit TestStream(StreamId id) : EffectorBase(id, StreamId("TSNONE  ")) {}
  HRESULT Init() { return Construct(); }

 protected:
  IStreamObject* Secondary() override { return nullptr; }
};

// The upstream end. It owns one packet, reused by every Push, and counts the frames taken so that
// start positions run on from packet to packet.
class Source final : public TestStream {
 public:
  explicit Source(const WaveFormat& wave, DWORD flags = kStreamFormatCanSeek) : TestStream(StreamId("TSSOURCE")) {
    Init();
    format.AssignWave(wave, flags);
    Base()->SetOwnFormat(format.Get());
  }
  const StreamFormat* GetOutputFormat(IStreamPin*) override { return format.Get(); }
  HRESULT GetDuration(IStreamPin*, StreamPosition* duration) override {
    // Tests set the duration in frames; the caller gets it in the unit it asked for.
    StreamPosition frames{kUnitFrames, durationFrames};
    return ConvertStreamPosition(duration, &frames, format.Get());
  }
  // Only records the request, so a test can check which unit and value the effector sent upstream;
  // `position` does not move.
  HRESULT SetPosition(IStreamPin*, StreamPosition* position) override {
    lastSeek = *position;
    return S_OK;
  }
  // Pushes `frames` frames of `data` (the source's format) in a packet of `capacity` frames.
  HRESULT Push(const void* data, DWORD frames, bool end = false, DWORD capacity = 0) {
    if (!packet) CreatePacket(&packet);
    // At least one frame, so that an empty end packet still gets a format and a buffer. A capacity
    // above `frames` imitates a partly filled packet.
    const DWORD need = std::max(capacity, std::max<DWORD>(frames, 1));
    // The packet only grows: after a need of 500 frames, a push of 200 reuses the same buffer.
    if (need > allocated) {
      const StreamPosition size{kUnitFrames, need};
      packet->SetFormat(format.Get(), &size);
      allocated = need;
    }
    if (frames) std::memcpy(packet->GetData(), data, static_cast<size_t>(frames) * format.Get()->Wave()->BlockAlign());
    const StreamPosition length{kUnitFrames, frames};
    packet->SetLength(&length);
    const StreamPosition start{kUnitFrames, position};
    packet->SetStartPosition(&start);
    packet->SetEndOfStream(end ? 1 : 0);
    return Offer();
  }
  // Offers the last packet again, as a sender does after a refusal.
  HRESULT Offer() {
    const HRESULT result = Pin(this, kPinOutput)->Deliver(static_cast<IStreamEffector*>(this), packet);
    // After a refusal the position stays, so the packet keeps its start when offered again; any
    // other result, errors included, counts its frames as sent.
    if (result != VLS_E_NOT_TAKEN) {
      StreamPosition length{kUnitFrames, 0};
      packet->GetLength(&length);
      position += length.value;
    }
    return result;
  }
  ~Source() override {
    if (packet) packet->Release();
  }

  StreamFormatBlock format;
  IAudioPacket* packet = nullptr;
  DWORD allocated = 0;
  int64_t position = 0;
  int64_t durationFrames = 0;
  StreamPosition lastSeek{0, 0};
};

// The downstream end. Each packet taken adds its samples to `received` and one entry to each of
// the other lists, so index i describes the same delivery in all of them.
class Sink final : public TestStream {
 public:
  Sink() : TestStream(StreamId("TSSINK  ")) { Init(); }
  HRESULT Deliver(IStreamPin*, IAudioPacket* packet) override {
    // With `refuse` at 2, the next two deliveries are refused without a trace and the third is
    // taken.
    if (refuse > 0) {
      --refuse;
      return VLS_E_NOT_TAKEN;
    }
    StreamPosition bytes{kUnitBytes, 0};
    packet->GetLength(&bytes);
    const BYTE* data = static_cast<const BYTE*>(packet->GetData());
    received.insert(received.end(), data, data + bytes.value);
    StreamPosition start{kUnitFrames, 0};
    packet->GetStartPosition(&start);
    starts.push_back(start.value);
    // Lengths are kept in bytes, while starts are in frames.
    lengths.push_back(bytes.value);
    ends.push_back(packet->IsEndOfStream());
    // Kept without a reference, so good for comparing identity and not for reading the packet
    // later.
    packets.push_back(packet);
    return S_OK;
  }
  // Starts the chain from the sink's end, as a writer does.
  HRESULT Run() { return Pin(this, kPinInput)->SetState(static_cast<IStreamEffector*>(this), kStreamRun); }
  HRESULT Stop() { return Pin(this, kPinInput)->SetState(static_cast<IStreamEffector*>(this), kStreamStop); }
  const StreamFormat* Upstream() { return Pin(this, kPinInput)->GetOutputFormat(static_cast<IStreamEffector*>(this)); }
  // Reads the received bytes as samples of type T; a remainder too short for one T is dropped, so
  // 10 bytes give two 4-byte floats.
  template <typename T>
  std::vector<T> Samples() const {
    std::vector<T> out(received.size() / sizeof(T));
    std::memcpy(out.data(), received.data(), out.size() * sizeof(T));
    return out;
  }

  int refuse = 0;
  std::vector<BYTE> received;
  std::vector<int64_t> starts, lengths;
  std::vector<DWORD> ends;
  std::vector<IAudioPacket*> packets;
};

// source -> effector -> sink, connected through their pins.
struct Chain {
  // Takes over the caller's reference to the effector, which the destructor releases. A failed
  // connection is reported by EXPECT_EQ, but construction goes on.
  Chain(IStreamEffector* effectorNode, const WaveFormat& wave, DWORD flags = kStreamFormatCanSeek)
      : source(new Source(wave, flags)), effector(effectorNode), sink(new Sink()) {
    EXPECT_EQ(Pin(source, kPinOutput)->Connect(Pin(effector, kPinInput)), S_OK);
    EXPECT_EQ(Pin(effector, kPinOutput)->Connect(Pin(sink, kPinInput)), S_OK);
  }
  ~Chain() {
    // Both links are undone while all three nodes still exist, since the pins are reached through
    // them.
    Pin(source, kPinOutput)->Disconnect();
    Pin(effector, kPinOutput)->Disconnect();
    source->Release();
    sink->Release();
    effector->Release();
  }
  Source* source;
  IStreamEffector* effector;
  Sink* sink;
};

}  // namespace effector_test
