/*
 * Checks the audio packet through its interface: identity and references, the format it keeps, the
 * conversion between frames, bytes and milliseconds, and the ownership of its buffer. The fixture
 * creates a new packet for each test, and its holder expects the last Release to return 0, so a
 * test has to give back the references it takes. SetWave prepares the format that SetFormat then
 * copies into the packet, and most conversions work only after that. The position getters take a
 * record with the unit filled in and write the value, which Read wraps.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "common/wave/wave_format.h"
#include "streams/packet.h"

namespace {

StreamPosition At(DWORD unit, int64_t value) { return StreamPosition{unit, value}; }

// Releases the packet at the end of a test and checks that nothing else holds it.
struct PacketHolder {
  PacketHolder() {
    void* out = nullptr;
    EXPECT_EQ(AudioPacket::Create(kClassAudioPacket.lo, kClassAudioPacket.hi, &out), S_OK);
    packet = static_cast<IAudioPacket*>(out);
  }
  ~PacketHolder() { EXPECT_EQ(packet->Release(), 0); }
  IAudioPacket* operator->() const { return packet; }
  IAudioPacket* packet = nullptr;
};

class AudioPacketTest : public ::testing::Test {
 protected:
  // A 16-bit PCM format of `channels` at `rate`.
  void SetWave(DWORD rate, WORD channels, WORD bits = 16) {
    wave.SetPcm(rate, bits, channels);
    format.size = WaveFormat::kSize;
    // Points into wave, so a later change to wave is seen by the next SetFormat, but not by a
    // packet that has already copied the format.
    format.format = wave.Bytes();
  }
  // The start value -7 is one that no test expects, so a getter that returns S_OK without writing
  // is noticed.
  int64_t Read(HRESULT (IAudioPacket::*get)(StreamPosition*), DWORD unit) {
    StreamPosition position = At(unit, -7);
    EXPECT_EQ((packet.packet->*get)(&position), S_OK);
    return position.value;
  }

  WaveFormat wave;
  StreamFormat format;
  PacketHolder packet;
};

TEST_F(AudioPacketTest, FactoryAndIdentity) {
  // A marker that shows whether a failed Create writes to its output.
  void* out = reinterpret_cast<void*>(0x1);
  EXPECT_EQ(AudioPacket::Create(kCategoryPacket.lo, kCategoryPacket.hi, &out), E_FAIL);
  EXPECT_EQ(out, reinterpret_cast<void*>(0x1));
  EXPECT_EQ(StreamId::FromValue(packet->GetClassId()), kClassAudioPacket);
  for (StreamId id : {kClassAudioPacket, kCategoryPacket, kInterfaceAudioPacket2}) {
    ASSERT_EQ(packet->QueryInterface(id.lo, id.hi, &out), S_OK) << id.Text();
    // The three ids lead to the same pointer. Each successful query adds a reference, so Release
    // goes back to the 1 that the holder owns.
    EXPECT_EQ(out, packet.packet);
    EXPECT_EQ(packet->Release(), 1);
  }
  EXPECT_EQ(packet->QueryInterface(kCategoryBase.lo, kCategoryBase.hi, &out), E_NOINTERFACE);
}

TEST_F(AudioPacketTest, StartsWithAnEmptyFortyByteFormatAndNoBuffer) {
  const StreamFormat* initial = packet->GetFormat();
  EXPECT_EQ(initial->version, 1u);
  EXPECT_EQ(initial->revision, 1u);
  EXPECT_EQ(initial->kind, 1u);
  EXPECT_EQ(initial->flags, 0u);
  // Stops the test on another size, because the next check reads 40 bytes.
  ASSERT_EQ(initial->size, 40u);
  EXPECT_EQ(std::vector<BYTE>(static_cast<BYTE*>(initial->format), static_cast<BYTE*>(initial->format) + 40),
            std::vector<BYTE>(40, 0));
  EXPECT_EQ(packet->GetData(), nullptr);
  EXPECT_EQ(Read(&IAudioPacket::GetCapacity, kUnitFrames), 0);
  EXPECT_EQ(packet->IsEndOfStream(), 0u);
  EXPECT_EQ(packet->GetTag(), 0u);
}

TEST_F(AudioPacketTest, WithoutAFormatConversionsThatNeedOneFail) {
  StreamPosition bytes = At(kUnitBytes, 100);
  StreamPosition ms = At(kUnitMilliseconds, 100);
  EXPECT_EQ(packet->SetLength(&bytes), E_FAIL);
  EXPECT_EQ(packet->Resize(&ms), E_FAIL);
  EXPECT_EQ(packet->GetCapacity(&ms), E_FAIL);
  BYTE memory[16];
  // The buffer's size comes in bytes and can't be turned into frames without a block align.
  EXPECT_EQ(packet->AttachBuffer(memory, sizeof memory), E_FAIL);
  // Frames need no format.
  StreamPosition frames = At(kUnitFrames, 0);
  // Zero frames also fit a packet whose capacity is still 0.
  EXPECT_EQ(packet->SetLength(&frames), S_OK);
}

TEST_F(AudioPacketTest, SetFormatCopiesTheFormatAsOneBlockAndSizesTheBuffer) {
  SetWave(44100, 2);
  const StreamPosition size = At(kUnitMilliseconds, 200);
  ASSERT_EQ(packet->SetFormat(&format, &size), S_OK);
  wave.SetPcm(8000, 8, 1);  // the packet holds its own copy
  const StreamFormat* own = packet->GetFormat();
  // The format bytes start right behind the 32-byte header, in the same block.
  EXPECT_EQ(static_cast<const BYTE*>(own->format), reinterpret_cast<const BYTE*>(own) + 32);
  EXPECT_EQ(own->Wave()->SamplesPerSec(), 44100u);
  // 200 ms at 44100 Hz are 8820 frames, and at 4 bytes a frame (two 16-bit channels) 35280 bytes.
  // The length starts at 0, so the free space equals the capacity.
  struct Case {
    DWORD unit;
    int64_t capacity;
  } cases[] = {{kUnitFrames, 8820}, {kUnitBytes, 35280}, {kUnitMilliseconds, 200}};
  for (const Case& c : cases) {
    EXPECT_EQ(Read(&IAudioPacket::GetCapacity, c.unit), c.capacity) << c.unit;
    EXPECT_EQ(Read(&IAudioPacket::GetLength, c.unit), 0) << c.unit;
    EXPECT_EQ(Read(&IAudioPacket::GetFreeSpace, c.unit), c.capacity) << c.unit;
  }
  const BYTE* data = static_cast<const BYTE*>(packet->GetData());
  ASSERT_NE(data, nullptr);
  // A new buffer is filled with zeros, which is silence in 16-bit PCM.
  EXPECT_EQ(std::vector<BYTE>(data, data + 35280), std::vector<BYTE>(35280, 0));
  // A unit that is none leaves the record as it was.
  StreamPosition other = At(5, 99);
  EXPECT_EQ(packet->GetCapacity(&other), S_OK);
  EXPECT_EQ(other.value, 99);
}

TEST_F(AudioPacketTest, SetFormatWithoutFormatBytesCopiesTheHeaderOnly) {
  StreamFormat bare;
  bare.size = 40;  // no bytes behind it
  const StreamPosition size = At(kUnitFrames, 10);
  EXPECT_EQ(packet->SetFormat(&bare, &size), S_OK);
  // The source claims 40 bytes, but its pointer is null. The copy says 0, so that a reader who
  // trusts the size doesn't follow the null pointer.
  EXPECT_EQ(packet->GetFormat()->size, 0u);
  EXPECT_EQ(packet->GetFormat()->format, nullptr);
  EXPECT_EQ(packet->SetFormat(nullptr, &size), E_POINTER);
}

TEST_F(AudioPacketTest, AFailedAllocationLeavesNoCapacity) {
  SetWave(44100, 2);
  const StreamPosition fits = At(kUnitFrames, 100);
  ASSERT_EQ(packet->SetFormat(&format, &fits), S_OK);
  // 65535 bytes times 4294967295 frames is just under 2^48. Cut to 32 bits, the product would be
  // 4294901761, a size that might be granted, so the sum needs 64 bits.
  wave.SetBlockAlign(0xFFFF);
  const StreamPosition huge = At(kUnitFrames, 0xFFFFFFFFll);  // about 256 TiB
  EXPECT_EQ(packet->SetFormat(&format, &huge), E_OUTOFMEMORY);
  // The earlier buffer of 100 frames is gone as well; a failed SetFormat doesn't fall back to it.
  EXPECT_EQ(Read(&IAudioPacket::GetCapacity, kUnitFrames), 0);
  EXPECT_EQ(packet->GetData(), nullptr);
}

TEST_F(AudioPacketTest, LengthsConvertToWholeFramesWithinTheCapacity) {
  SetWave(44100, 2);
  const StreamPosition size = At(kUnitFrames, 8820);
  ASSERT_EQ(packet->SetFormat(&format, &size), S_OK);
  // With 4 bytes a frame, 1000 bytes are 250 frames, and 1001 bytes are 250 too, as the remainder
  // is dropped. 100 ms are 4410 frames.
  struct Case {
    StreamPosition length;
    HRESULT result;
    int64_t frames;
  } cases[] = {
      {At(kUnitBytes, 1000), S_OK, 250},
      {At(kUnitBytes, 1001), S_OK, 250},
      {At(kUnitMilliseconds, 100), S_OK, 4410},
      {At(kUnitFrames, 8820), S_OK, 8820},
      {At(kUnitFrames, 8821), E_INVALIDARG, 8820},  // beyond the buffer
      {At(kUnitFrames, -1), E_INVALIDARG, 8820},
      {At(7, 1), S_OK, 8820},  // not a unit: unchanged
  };
  // The rows share one packet and their order counts: the last three expect the 8820 frames set by
  // the row before them.
  for (const Case& c : cases) {
    EXPECT_EQ(packet->SetLength(&c.length), c.result) << c.length.unit << " " << c.length.value;
    EXPECT_EQ(Read(&IAudioPacket::GetLength, kUnitFrames), c.frames) << c.length.unit << " " << c.length.value;
  }
  for (DWORD unit : {kUnitFrames, kUnitBytes, kUnitMilliseconds}) {
    EXPECT_EQ(Read(&IAudioPacket::GetFreeSpace, unit), 0) << unit;
  }
}

TEST_F(AudioPacketTest, StartPositionIsKeptAndConvertedOnRead) {
  SetWave(48000, 2);
  const StreamPosition size = At(kUnitFrames, 10);
  ASSERT_EQ(packet->SetFormat(&format, &size), S_OK);
  // The start is a place in the stream and isn't bound by the buffer: 1500 ms lie far beyond its
  // 10 frames.
  const StreamPosition start = At(kUnitMilliseconds, 1500);
  ASSERT_EQ(packet->SetStartPosition(&start), S_OK);
  // 1500 ms at 48 frames a millisecond are 72000 frames, and at 4 bytes each 288000 bytes.
  EXPECT_EQ(Read(&IAudioPacket::GetStartPosition, kUnitFrames), 72000);
  EXPECT_EQ(Read(&IAudioPacket::GetStartPosition, kUnitBytes), 288000);
  StreamPosition bad = At(9, 0);
  // Unlike GetCapacity, which returns S_OK and leaves the record alone, this getter fails on an
  // unknown unit.
  EXPECT_EQ(packet->GetStartPosition(&bad), E_FAIL);
}

TEST_F(AudioPacketTest, LentBufferIsUsedButNeverResizedOrFreed) {
  SetWave(44100, 3);  // block align 6
  const StreamPosition none = At(kUnitFrames, 0);
  ASSERT_EQ(packet->SetFormat(&format, &none), S_OK);
  std::vector<BYTE> memory(1000, 0x5A);
  ASSERT_EQ(packet->AttachBuffer(memory.data(), 1000), S_OK);
  EXPECT_EQ(packet->GetData(), memory.data());
  // 1000 / 6 is 166 whole frames; the 4 bytes left over aren't used.
  EXPECT_EQ(Read(&IAudioPacket::GetCapacity, kUnitFrames), 166);
  EXPECT_EQ(Read(&IAudioPacket::GetLength, kUnitFrames), 0);
  const StreamPosition more = At(kUnitFrames, 200);
  // The memory belongs to the caller, so the packet can't grow it.
  EXPECT_EQ(packet->Resize(&more), E_FAIL);
  EXPECT_EQ(packet->AttachBuffer(nullptr, 10), E_INVALIDARG);
  EXPECT_EQ(packet->AttachBuffer(memory.data(), -1), E_INVALIDARG);
  // The rejected calls left the lent buffer attached.
  EXPECT_EQ(packet->GetData(), memory.data());
  // SetFormat lets go of the lent buffer and allocates one of its own. The caller's bytes stay as
  // they were.
  ASSERT_EQ(packet->SetFormat(&format, &more), S_OK);
  EXPECT_NE(packet->GetData(), memory.data());
  EXPECT_EQ(memory, std::vector<BYTE>(1000, 0x5A));
  EXPECT_EQ(Read(&IAudioPacket::GetCapacity, kUnitFrames), 200);
}

TEST_F(AudioPacketTest, ResizeKeepsBytesZeroFillsGrowthAndCutsTheLength) {
  SetWave(44100, 1);  // block align 2
  const StreamPosition size = At(kUnitFrames, 4);
  ASSERT_EQ(packet->SetFormat(&format, &size), S_OK);
  std::memset(packet->GetData(), 0x11, 8);
  const StreamPosition full = At(kUnitFrames, 4);
  ASSERT_EQ(packet->SetLength(&full), S_OK);
  // 16 bytes are 8 frames, twice the old capacity.
  const StreamPosition larger = At(kUnitBytes, 16);
  ASSERT_EQ(packet->Resize(&larger), S_OK);
  const BYTE* data = static_cast<const BYTE*>(packet->GetData());
  EXPECT_EQ(std::vector<BYTE>(data, data + 16),
            (std::vector<BYTE>{0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0, 0, 0, 0, 0, 0, 0, 0}));
  // Growth adds room, not data, so the length stays at 4 frames.
  EXPECT_EQ(Read(&IAudioPacket::GetLength, kUnitFrames), 4);
  const StreamPosition smaller = At(kUnitFrames, 3);
  ASSERT_EQ(packet->Resize(&smaller), S_OK);
  // The length can't exceed the capacity, so it drops from 4 to 3 along with it.
  EXPECT_EQ(Read(&IAudioPacket::GetLength, kUnitFrames), 3);
  // Byte 5 is the last one of the three frames kept.
  EXPECT_EQ(static_cast<const BYTE*>(packet->GetData())[5], 0x11);
  // Not one of the three units: the call succeeds and the capacity stays at 3.
  const StreamPosition other = At(2, 100);
  EXPECT_EQ(packet->Resize(&other), S_OK);
  EXPECT_EQ(Read(&IAudioPacket::GetCapacity, kUnitFrames), 3);
}

TEST_F(AudioPacketTest, CloneCopiesTheDataButNotTheFlags) {
  SetWave(44100, 2);
  const StreamPosition size = At(kUnitFrames, 5);
  ASSERT_EQ(packet->SetFormat(&format, &size), S_OK);
  // Fills all 5 frames with values other than zero, so that a copy which is merely zero-filled
  // would differ.
  for (int i = 0; i < 20; ++i) static_cast<BYTE*>(packet->GetData())[i] = static_cast<BYTE>(i + 1);
  const StreamPosition length = At(kUnitFrames, 3);
  const StreamPosition start = At(kUnitFrames, 12345);
  packet->SetLength(&length);
  packet->SetStartPosition(&start);
  packet->SetEndOfStream(1);
  packet->SetTag(77);
  IAudioPacket* copy = nullptr;
  ASSERT_EQ(packet->Clone(&copy), S_OK);
  EXPECT_NE(copy->GetData(), packet->GetData());
  // Compares 20 bytes although the length covers only 3 frames, or 12 bytes: the clone takes over
  // the whole buffer.
  EXPECT_EQ(std::memcmp(copy->GetData(), packet->GetData(), 20), 0);
  EXPECT_EQ(copy->IsEndOfStream(), 0u);
  EXPECT_EQ(copy->GetTag(), 0u);
  StreamPosition value = At(kUnitFrames, 0);
  copy->GetLength(&value);
  EXPECT_EQ(value.value, 3);
  copy->GetStartPosition(&value);
  EXPECT_EQ(value.value, 12345);
  EXPECT_EQ(copy->GetFormat()->Wave()->Compare(wave), 0);
  // The clone has a reference count of its own, so it is released here, apart from the holder's
  // packet.
  EXPECT_EQ(copy->Release(), 0);
}

}  // namespace
