/*
 * Stores audio samples together with their format and translates between the units callers use and
 * whole frames, the unit of capacity_ and length_. SetFormat gives the packet its format and an
 * owned buffer; AttachBuffer replaces that buffer with a caller's memory and needs a format set
 * before. Sizes and lengths coming in pass through ToFrames and those going out through
 * FromFrames, both using the current format. length_ never exceeds capacity_, which the free space
 * calculation relies on.
 */
#include "streams/packet.h"

#include <cstring>
#include <limits>
#include <new>


HRESULT AudioPacket::Create(DWORD idLo, DWORD idHi, void** out) {
  return CreateOwnObject<AudioPacket>(StreamId(idLo, idHi) == kClassAudioPacket, out);
}

IStreamObject* AudioPacket::FindInterface(const StreamId& id) {
  return id == kClassAudioPacket || id == kCategoryPacket || id == kInterfaceAudioPacket2 ? Self() : nullptr;
}

// Capacity and length count frames in the buffer, so they go to zero with it; format and start
// position stay.
void AudioPacket::ReleaseContents() {
  buffer_.Clear();
  capacity_ = length_ = 0;
}

const StreamFormat* AudioPacket::GetFormat() { return format_.Get(); }

// Writes `frames` only when it returns kDone. The 128-bit value keeps milliseconds times rate from
// overflowing before the range check: 1500 ms at 44100 Hz gives 66150 frames.
AudioPacket::Frames AudioPacket::ToFrames(const StreamPosition& position, DWORD& frames) const {
  using Wide = __int128;
  Wide value = 0;
  switch (position.unit) {
    case kUnitBytes:
      if (format_.BlockAlign() == 0) return Frames::kNoFormat;
      // Rounds toward zero, so 10 bytes at block align 4 are 2 frames. By the same rounding -3
      // bytes become 0, which is why the range check below also looks at the original value.
      value = Wide(position.value) / format_.BlockAlign();
      break;
    case kUnitFrames:
      value = position.value;
      break;
    case kUnitMilliseconds:
      if (format_.SampleRate() == 0) return Frames::kNoFormat;
      value = Wide(position.value) * format_.SampleRate() / 1000;
      break;
    default:
      return Frames::kUnknownUnit;
  }
  // A wrapped 32-bit count would describe memory the packet doesn't have.
  if (position.value < 0 || value > std::numeric_limits<DWORD>::max()) return Frames::kOutOfRange;
  frames = static_cast<DWORD>(value);
  return Frames::kDone;
}

// The caller chooses the unit in position->unit and gets the value filled in. With an unknown unit
// the value stays untouched and the result is still S_OK.
HRESULT AudioPacket::FromFrames(DWORD frames, StreamPosition* position) const {
  if (!position) {
    return E_POINTER;
  }
  switch (position->unit) {
    case kUnitBytes:
      if (format_.BlockAlign() == 0) return E_FAIL;
      position->value = static_cast<int64_t>(frames) * format_.BlockAlign();
      return S_OK;
    case kUnitFrames:
      position->value = frames;
      return S_OK;
    case kUnitMilliseconds:
      if (format_.SampleRate() == 0) return E_FAIL;
      // Rounds down, so a round trip can lose frames: 100 frames at 44100 Hz are 2 ms, and 2 ms
      // are 88 frames.
      position->value = static_cast<int64_t>(frames) * 1000 / format_.SampleRate();
      return S_OK;
    default:
      return S_OK;
  }
}

HRESULT AudioPacket::SetFormat(const StreamFormat* format, const StreamPosition* size) {
  if (!format || !size) {
    return E_POINTER;
  }
  // Checked before anything is dropped, so a refused format leaves the packet as it was. It also
  // keeps this case apart from a memory failure, as Assign returns false for both.
  if (format->format && format->size > PacketFormat::kMaxFormatBytes) {
    return E_INVALIDARG;
  }
  // The old counts are in frames of the old block align and mean nothing under the new format.
  // From here on a failure leaves the packet without sample memory.
  buffer_.Clear();
  capacity_ = length_ = 0;
  if (!format_.Assign(*format)) {
    return E_OUTOFMEMORY;
  }
  DWORD frames = 0;
  switch (ToFrames(*size, frames)) {
    case Frames::kDone: break;
    // The new format stays in force, but the packet has no buffer until it is sized.
    case Frames::kUnknownUnit: return S_OK;
    case Frames::kNoFormat: return E_FAIL;
    case Frames::kOutOfRange: return E_INVALIDARG;
  }
  if (!buffer_.Allocate(Bytes(frames))) {
    return E_OUTOFMEMORY;
  }
  capacity_ = frames;
  return S_OK;
}

// Copies the whole capacity, not just the valid length. The copy owns its memory even when this
// packet's buffer is lent.
HRESULT AudioPacket::Clone(IAudioPacket** out) {
  if (!out) {
    return E_POINTER;
  }
  void* created = nullptr;
  if (FAILED(Create(kClassAudioPacket.lo, kClassAudioPacket.hi, &created))) {
    return E_OUTOFMEMORY;
  }
  // The untyped pointer goes back to IAudioPacket first, so that the downcast can apply any offset
  // between the two types.
  auto* copy = static_cast<AudioPacket*>(static_cast<IAudioPacket*>(created));
  if (!copy->format_.Assign(*format_.Get()) || !copy->buffer_.Allocate(Bytes(capacity_))) {
    copy->Release();
    return E_OUTOFMEMORY;
  }
  if (capacity_ && buffer_.Data()) {
    std::memcpy(copy->buffer_.Data(), buffer_.Data(), Bytes(capacity_));
  }
  copy->capacity_ = capacity_;
  copy->length_ = length_;
  copy->start_ = start_;
  *out = copy;
  return S_OK;
}

HRESULT AudioPacket::GetCapacity(StreamPosition* size) { return FromFrames(capacity_, size); }

HRESULT AudioPacket::GetLength(StreamPosition* length) { return FromFrames(length_, length); }

HRESULT AudioPacket::SetLength(const StreamPosition* length) {
  if (!length) {
    return E_POINTER;
  }
  DWORD frames = 0;
  switch (ToFrames(*length, frames)) {
    case Frames::kDone: break;
    case Frames::kUnknownUnit: return S_OK;
    case Frames::kNoFormat: return E_FAIL;
    case Frames::kOutOfRange: return E_INVALIDARG;
  }
  // Readers of the packet take length x block align bytes from the buffer.
  if (frames > capacity_) {
    return E_INVALIDARG;
  }
  length_ = frames;
  return S_OK;
}

// Can't wrap below zero: SetLength refuses more than the capacity, Resize trims the length, and
// replacing the buffer resets it.
HRESULT AudioPacket::GetFreeSpace(StreamPosition* space) { return FromFrames(capacity_ - length_, space); }

HRESULT AudioPacket::SetStartPosition(const StreamPosition* position) {
  if (!position) {
    return E_POINTER;
  }
  // Kept in the caller's unit and converted only when read, with the format the packet has then.
  start_ = *position;
  return S_OK;
}

HRESULT AudioPacket::GetStartPosition(StreamPosition* position) {
  return ConvertStreamPosition(position, &start_, format_.Get());
}

void* AudioPacket::GetData() { return buffer_.Data(); }

void AudioPacket::SetEndOfStream(DWORD flag) { endOfStream_ = flag; }

DWORD AudioPacket::IsEndOfStream() { return endOfStream_; }

void AudioPacket::SetTag(DWORD tag) { tag_ = tag; }

DWORD AudioPacket::GetTag() { return tag_; }

HRESULT AudioPacket::AttachBuffer(void* data, LONG bytes) {
  if (bytes < 0 || (!data && bytes > 0)) {
    return E_INVALIDARG;
  }
  // A new packet has an all-zero format and fails here until SetFormat gives it a block align.
  if (format_.BlockAlign() == 0) {
    return E_FAIL;
  }
  buffer_.Lend(data);
  // An incomplete frame at the end is left out: 10 bytes at block align 4 give a capacity of 2.
  // The length starts at 0 even if the memory holds samples, so SetLength must follow.
  capacity_ = static_cast<DWORD>(bytes) / format_.BlockAlign();
  length_ = 0;
  return S_OK;
}

HRESULT AudioPacket::Resize(const StreamPosition* size) {
  if (!size) {
    return E_POINTER;
  }
  if (buffer_.IsLent()) {
    return E_FAIL;
  }
  DWORD frames = 0;
  switch (ToFrames(*size, frames)) {
    case Frames::kDone: break;
    case Frames::kUnknownUnit: return S_OK;
    case Frames::kNoFormat: return E_FAIL;
    case Frames::kOutOfRange: return E_INVALIDARG;
  }
  if (frames == capacity_) {
    return S_OK;
  }
  // Pointers from an earlier GetData may be stale after this. On failure the buffer and both
  // counts are unchanged.
  if (!buffer_.Reallocate(Bytes(capacity_), Bytes(frames))) {
    return E_FAIL;
  }
  capacity_ = frames;
  // Shrinking from 100 to 50 frames cuts a length of 80 to 50; growing leaves it at 80.
  if (length_ > capacity_) {
    length_ = capacity_;
  }
  return S_OK;
}
