// The audio packet "VNPACA  ": sample memory, its format, valid length, start position and flags.
// It has no lock: one thread at a time fills or reads it; only the count is interlocked.
#pragma once

#include "common/stream/audio_packet.h"
#include "common/stream/stream_object_base.h"
#include "streams/packet_buffer.h"
#include "streams/packet_format.h"

class AudioPacket final : public StreamObjectBase<IAudioPacket> {
 public:
  AudioPacket() = default;

  // The factory of "VNPACA  ".
  static HRESULT Create(DWORD idLo, DWORD idHi, void** out);

  const StreamFormat* GetFormat() override;
  HRESULT SetFormat(const StreamFormat* format, const StreamPosition* size) override;
  HRESULT Clone(IAudioPacket** out) override;
  HRESULT GetCapacity(StreamPosition* size) override;
  HRESULT GetLength(StreamPosition* length) override;
  HRESULT SetLength(const StreamPosition* length) override;
  HRESULT GetFreeSpace(StreamPosition* space) override;
  HRESULT SetStartPosition(const StreamPosition* position) override;
  HRESULT GetStartPosition(StreamPosition* position) override;
  void* GetData() override;
  void SetEndOfStream(DWORD flag) override;
  DWORD IsEndOfStream() override;
  void SetTag(DWORD tag) override;
  DWORD GetTag() override;
  HRESULT AttachBuffer(void* data, LONG bytes) override;
  HRESULT Resize(const StreamPosition* size) override;

 private:
  StreamId ClassId() const override { return kClassAudioPacket; }
  IStreamObject* FindInterface(const StreamId& id) override;
  void ReleaseContents() override;

  enum class Frames { kDone, kUnknownUnit, kNoFormat, kOutOfRange };

  ~AudioPacket() = default;
  // A size or length in frames; kOutOfRange for negative values and those beyond 32 bits.
  Frames ToFrames(const StreamPosition& position, DWORD& frames) const;
  HRESULT FromFrames(DWORD frames, StreamPosition* position) const;
  size_t Bytes(DWORD frames) const { return static_cast<size_t>(frames) * format_.BlockAlign(); }

  DWORD endOfStream_ = 0;
  DWORD tag_ = 0;
  DWORD capacity_ = 0;
  DWORD length_ = 0;
  PacketBuffer buffer_;
  StreamPosition start_{kUnitFrames, 0};
  PacketFormat format_;
};
