/*
 * Records from the null input through the waveIn calls and checks the data, the header flags and
 * the error codes. ExpectedSample works out on its own what a stored sample should be, and the
 * first test compares whole recordings with it. The others follow a header from prepare through
 * add, start, and stop or reset to unprepare, and try calls out of that order. CallbackLog
 * collects the messages of the device, so a test can wait for completions and compare their order.
 * Each test picks its back end before it touches a device.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <thread>
#include <vector>

#include "audio/null_signal.h"
#include "audio/tests/audio_test_support.h"
#include "audio/wave_in.h"

namespace {

using namespace vs::audio::testing;

// One sample of the null signal as a format stores it, worked out from the signal's definition.
std::vector<BYTE> ExpectedSample(WORD tag, WORD container, WORD validBits, ULONGLONG frame, UINT channel) {
  // The signal is a 32-bit signed value for each frame and channel, and the narrower formats take
  // its top bits.
  int32_t value = vs::audio::NullSignalValue(frame, channel);
  std::vector<BYTE> bytes(container);
  if (tag == WAVE_FORMAT_IEEE_FLOAT) {
    // Dividing by 2^31 brings the full integer range to -1 to 1: a value of 0x40000000 becomes
    // 0.5.
    float f = static_cast<float>(value / 2147483648.0);
    std::memcpy(bytes.data(), &f, 4);
    return bytes;
  }
  // Clears the bits below the significant ones: for 20 valid bits the mask is ~0x00000FFF =
  // 0xFFFFF000. 32 is handled apart because shifting a 32-bit value by 32 is undefined.
  uint32_t kept = static_cast<uint32_t>(value) & (validBits == 32 ? 0xFFFFFFFFu : ~(0xFFFFFFFFu >> validBits));
  // 8-bit PCM is unsigned with its middle at 0x80, so the sign bit is flipped: a value of 0 is
  // stored as 0x80.
  if (container == 1) return {static_cast<BYTE>((kept >> 24) ^ 0x80)};
  // Moves the top bytes down to the container's width, then writes them lowest byte first. In 3
  // bytes, 0x12345000 becomes 0x123450, stored as 50 34 12; valid bits fewer than the container's
  // thus sit at its top.
  uint32_t stored = kept >> (32 - 8 * container);
  for (WORD b = 0; b < container; ++b) bytes[b] = static_cast<BYTE>(stored >> (8 * b));
  return bytes;
}

TEST(WaveIn, NullInputDeliversTheTestSignalBitExact) {
  UseBackend("null-fast");
  struct Case {
    // bits is the width of the container in bits and container the same in bytes; validBits is how
    // many of them carry signal.
    WORD tag, channels, bits, validBits, container;
  } cases[] = {
      {WAVE_FORMAT_PCM, 1, 8, 8, 1},           {WAVE_FORMAT_PCM, 2, 16, 16, 2},
      {WAVE_FORMAT_PCM, 2, 24, 24, 3},         {WAVE_FORMAT_EXTENSIBLE, 2, 24, 20, 3},
      {WAVE_FORMAT_EXTENSIBLE, 6, 32, 24, 4},  {WAVE_FORMAT_IEEE_FLOAT, 2, 32, 32, 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "tag " << c.tag << " channels " << c.channels << " valid " << c.validBits);
    WAVEFORMATEXTENSIBLE format{};
    format.Format = PcmFormatOf(c.channels, 44100, c.bits);
    format.Format.wFormatTag = c.tag;
    if (c.tag == WAVE_FORMAT_EXTENSIBLE) {
      // The extension is the 22 bytes by which WAVEFORMATEXTENSIBLE is longer than WAVEFORMATEX.
      format.Format.cbSize = 22;
      format.Samples.wValidBitsPerSample = c.validBits;
      format.SubFormat = KSDATAFORMAT_SUBTYPE_PCM;
    }
    const UINT blockAlign = format.Format.nBlockAlign;
    CallbackLog log;
    HWAVEIN device = nullptr;
    ASSERT_EQ(waveInOpen(&device, WAVE_MAPPER, &format.Format, reinterpret_cast<DWORD_PTR>(&CallbackLog::Callback),
                         reinterpret_cast<DWORD_PTR>(&log), CALLBACK_FUNCTION),
              0u);
    // Three buffers of 1000 frames and a partial frame, which stays empty.
    const UINT frames = 1000;
    // For 16-bit stereo this is 4003 bytes, 1000 frames and 3 spare bytes. The fill of 0x55 shows
    // later whether the spare bytes were touched.
    std::vector<std::vector<char>> data(3, std::vector<char>(frames * blockAlign + blockAlign - 1, 0x55));
    std::vector<WAVEHDR> headers(3);
    for (size_t i = 0; i < 3; ++i) {
      headers[i].lpData = data[i].data();
      headers[i].dwBufferLength = static_cast<DWORD>(data[i].size());
      ASSERT_EQ(waveInPrepareHeader(device, &headers[i], sizeof(WAVEHDR)), 0u);
      ASSERT_EQ(waveInAddBuffer(device, &headers[i], sizeof(WAVEHDR)), 0u);
    }
    ASSERT_EQ(waveInStart(device), 0u);
    ASSERT_TRUE(log.WaitFor(WIM_DATA, 3));
    ASSERT_EQ(waveInStop(device), 0u);
    std::vector<DWORD_PTR> done = log.Params(WIM_DATA);
    // Mismatches are counted and checked once, so a wrong format gives one failure and not one for
    // every sample.
    size_t mismatches = 0;
    for (size_t i = 0; i < 3; ++i) {
      EXPECT_EQ(done[i], reinterpret_cast<DWORD_PTR>(&headers[i]));
      EXPECT_EQ(headers[i].dwFlags & (WHDR_DONE | WHDR_INQUEUE), static_cast<DWORD>(WHDR_DONE));
      ASSERT_EQ(headers[i].dwBytesRecorded, frames * blockAlign);
      for (UINT f = 0; f < frames; ++f) {
        for (UINT ch = 0; ch < c.channels; ++ch) {
          // The frame number runs on across the buffers: frame 5 of the third buffer is 2005. A
          // frame lost or repeated between two buffers therefore shows up as mismatches.
          std::vector<BYTE> want = ExpectedSample(c.tag, c.container, c.validBits, i * frames + f, ch);
          mismatches += std::memcmp(headers[i].lpData + f * blockAlign + ch * c.container, want.data(), c.container) != 0;
        }
      }
      // With a block align of 1 there are no spare bytes, and this index would lie past the end of
      // the data.
      if (blockAlign > 1) {
        EXPECT_EQ(static_cast<BYTE>(headers[i].lpData[frames * blockAlign]), 0x55) << "the partial frame was written";
      }
    }
    EXPECT_EQ(mismatches, 0u);
    for (WAVEHDR& header : headers) EXPECT_EQ(waveInUnprepareHeader(device, &header, sizeof(WAVEHDR)), 0u);
    EXPECT_EQ(waveInClose(device), 0u);
  }
}

TEST(WaveIn, StopReturnsThePartBufferAndResetReturnsTheRest) {
  UseBackend("null");
  WAVEFORMATEX format = PcmFormatOf(2, 48000, 16);
  CallbackLog log;
  HWAVEIN device = nullptr;
  ASSERT_EQ(waveInOpen(&device, 0, &format, reinterpret_cast<DWORD_PTR>(&CallbackLog::Callback),
                       reinterpret_cast<DWORD_PTR>(&log), CALLBACK_FUNCTION),
            0u);
  // A buffer of a second is far longer than the waits below, so the stop finds the first one
  // partly filled.
  std::vector<std::vector<char>> data(2, std::vector<char>(48000 * 4));  // a second each
  std::vector<WAVEHDR> headers(2);
  for (size_t i = 0; i < 2; ++i) {
    headers[i].lpData = data[i].data();
    headers[i].dwBufferLength = static_cast<DWORD>(data[i].size());
    ASSERT_EQ(waveInPrepareHeader(device, &headers[i], sizeof(WAVEHDR)), 0u);
    ASSERT_EQ(waveInAddBuffer(device, &headers[i], sizeof(WAVEHDR)), 0u);
  }
  // Not started: nothing is recorded.
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_EQ(headers[0].dwBytesRecorded, 0u);

  ASSERT_EQ(waveInStart(device), 0u);
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  ASSERT_EQ(waveInStop(device), 0u);
  // The log is read with no wait, so the stop must have delivered the part buffer before it
  // returned.
  ASSERT_EQ(log.Params(WIM_DATA).size(), 1u);
  EXPECT_TRUE(headers[0].dwFlags & WHDR_DONE);
  EXPECT_GT(headers[0].dwBytesRecorded, 0u);
  EXPECT_LT(headers[0].dwBytesRecorded, headers[0].dwBufferLength);
  // Stereo 16-bit frames take 4 bytes, and a stop must not cut one in two.
  EXPECT_EQ(headers[0].dwBytesRecorded % 4, 0u);
  EXPECT_TRUE(headers[1].dwFlags & WHDR_INQUEUE) << "an empty buffer stays queued on a stop";
  // The second buffer is still queued, so the close is refused and the device stays open for the
  // calls that follow.
  EXPECT_EQ(waveInClose(device), static_cast<MMRESULT>(WAVERR_STILLPLAYING));

  MMTIME time{TIME_SAMPLES, {}};
  ASSERT_EQ(waveInGetPosition(device, &time, sizeof(time)), 0u);
  // The position counts frames, hence the division by 4. It may be ahead of what the buffer
  // received, but not behind it.
  EXPECT_GE(time.u.sample, headers[0].dwBytesRecorded / 4);

  ASSERT_EQ(waveInReset(device), 0u);
  ASSERT_EQ(log.Params(WIM_DATA).size(), 2u);
  EXPECT_EQ(headers[1].dwFlags & (WHDR_DONE | WHDR_INQUEUE), static_cast<DWORD>(WHDR_DONE));
  // A buffer returned by a reset before any sound reached it is marked done with 0 bytes, which is
  // how a program tells it from a recording.
  EXPECT_EQ(headers[1].dwBytesRecorded, 0u);
  ASSERT_EQ(waveInGetPosition(device, &time, sizeof(time)), 0u);
  EXPECT_EQ(time.u.sample, 0u);

  // A restart records again into a buffer added anew.
  ASSERT_EQ(waveInAddBuffer(device, &headers[1], sizeof(WAVEHDR)), 0u);
  // The header was not unprepared after the reset, so it could be added again without a new
  // prepare.
  ASSERT_EQ(waveInStart(device), 0u);
  std::this_thread::sleep_for(std::chrono::milliseconds(30));
  ASSERT_EQ(waveInReset(device), 0u);
  EXPECT_GT(headers[1].dwBytesRecorded, 0u);
  for (WAVEHDR& header : headers) EXPECT_EQ(waveInUnprepareHeader(device, &header, sizeof(WAVEHDR)), 0u);
  EXPECT_EQ(waveInClose(device), 0u);
  EXPECT_TRUE(log.WaitFor(WIM_CLOSE, 1));
}

TEST(WaveIn, BadArgumentsAndOrderOfCalls) {
  UseBackend("null-fast");
  ASSERT_EQ(waveInGetNumDevs(), 1u);
  WAVEINCAPSA caps{};
  ASSERT_EQ(waveInGetDevCapsA(0, &caps, sizeof(caps)), 0u);
  EXPECT_STREQ(caps.szPname, "Null");
  // There is one device, so 0 is the only valid index; 3 here and 2 below are out of range.
  EXPECT_EQ(waveInGetDevCapsA(3, &caps, sizeof(caps)), static_cast<MMRESULT>(MMSYSERR_BADDEVICEID));

  WAVEFORMATEX format = PcmFormatOf(2, 44100, 16);
  HWAVEIN device = nullptr;
  EXPECT_EQ(waveInOpen(&device, 2, &format, 0, 0, CALLBACK_NULL), static_cast<MMRESULT>(MMSYSERR_BADDEVICEID));
  // 16-bit stereo needs 2 * 2 = 4 bytes a frame, so 3 contradicts the other fields.
  format.nBlockAlign = 3;
  EXPECT_EQ(waveInOpen(&device, 0, &format, 0, 0, CALLBACK_NULL), static_cast<MMRESULT>(WAVERR_BADFORMAT));
  format = PcmFormatOf(2, 44100, 16);
  ASSERT_EQ(waveInOpen(&device, 0, &format, 0, 0, CALLBACK_NULL), 0u);
  std::vector<char> data(400);
  WAVEHDR header{};
  header.lpData = data.data();
  header.dwBufferLength = 400;
  EXPECT_EQ(waveInAddBuffer(device, &header, sizeof(header)), static_cast<MMRESULT>(WAVERR_UNPREPARED));
  ASSERT_EQ(waveInPrepareHeader(device, &header, sizeof(header)), 0u);
  ASSERT_EQ(waveInAddBuffer(device, &header, sizeof(header)), 0u);
  // The header is already in the queue; a second add and an unprepare are both refused until the
  // device gives it back.
  EXPECT_EQ(waveInAddBuffer(device, &header, sizeof(header)), static_cast<MMRESULT>(WAVERR_STILLPLAYING));
  EXPECT_EQ(waveInUnprepareHeader(device, &header, sizeof(header)), static_cast<MMRESULT>(WAVERR_STILLPLAYING));
  // The device was never started, yet the reset must still release the queued header or the
  // unprepare and close would fail.
  EXPECT_EQ(waveInReset(device), 0u);
  EXPECT_EQ(waveInUnprepareHeader(device, &header, sizeof(header)), 0u);
  EXPECT_EQ(waveInClose(device), 0u);
  EXPECT_EQ(waveInStart(device), static_cast<MMRESULT>(MMSYSERR_INVALHANDLE));
}

}  // namespace
