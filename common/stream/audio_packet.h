// The audio packet: a block of sample frames with its wave format, valid length, start position and
// two flags for its users. Packets are made by the class registry ("VNPACA  ") and shared by every
// module through this interface.
#pragma once

#include "common/stream/stream_object.h"
#include "common/wave/stream_position.h"

inline constexpr StreamId kClassAudioPacket("VNPACA  ");
inline constexpr StreamId kInterfaceAudioPacket2("VNPACK2 ");

// Sizes and lengths are read in milliseconds (1), frames (3) or bytes (4); other units change
// nothing and answer 0. A conversion that needs a block align or rate the format lacks answers E_FAIL.
class IAudioPacket : public IStreamObject {
 public:
  // The packet's own format block, valid until the next SetFormat or the packet's end.
  virtual const StreamFormat* GetFormat() = 0;
  // Copies the format, drops the buffer and allocates a zero-filled one of `size`; length 0.
  // E_OUTOFMEMORY (capacity 0, no buffer) when it can't be had.
  virtual HRESULT SetFormat(const StreamFormat* format, const StreamPosition* size) = 0;
  // A packet with the same format, capacity, bytes, length and start position; flags and tag 0.
  virtual HRESULT Clone(IAudioPacket** out) = 0;
  // Fill the value in the unit the caller put in the record.
  virtual HRESULT GetCapacity(StreamPosition* size) = 0;
  virtual HRESULT GetLength(StreamPosition* length) = 0;
  // E_INVALIDARG, length unchanged, for a negative length or one beyond the capacity.
  virtual HRESULT SetLength(const StreamPosition* length) = 0;
  virtual HRESULT GetFreeSpace(StreamPosition* space) = 0;
  // Stored as given, unit and value.
  virtual HRESULT SetStartPosition(const StreamPosition* position) = 0;
  // The stored start converted into the caller's unit (ConvertStreamPosition's result).
  virtual HRESULT GetStartPosition(StreamPosition* position) = 0;
  // Capacity x block align bytes; null without a buffer.
  virtual void* GetData() = 0;
  virtual void SetEndOfStream(DWORD flag) = 0;
  virtual DWORD IsEndOfStream() = 0;
  virtual void SetTag(DWORD tag) = 0;
  virtual DWORD GetTag() = 0;
  // Uses the caller's memory, which the caller keeps alive and frees: capacity bytes / block align,
  // length 0.
  virtual HRESULT AttachBuffer(void* data, LONG bytes) = 0;
  // Keeps the bytes, zero-fills growth, cuts the length to the new capacity. E_FAIL for a lent
  // buffer or a failed allocation, which leaves the packet as it was.
  virtual HRESULT Resize(const StreamPosition* size) = 0;

 protected:
  ~IAudioPacket() = default;
};
