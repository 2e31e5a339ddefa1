// What the WaveOut tests of both back ends share.
#pragma once

#include <gtest/gtest.h>

#include <vector>

#include "audio/tests/audio_test_support.h"
#include "audio/wave_out.h"

namespace vs::audio::testing {

// Headers and their data, sized in frames.
struct Buffers {
  // bytes is the length of one buffer, so callers multiply frames by the block align. The headers
  // point into data, which must not be resized or moved from while a device holds them.
  Buffers(size_t count, size_t bytes) : data(count, std::vector<char>(bytes)), headers(count) {
    for (size_t i = 0; i < count; ++i) {
      headers[i].lpData = data[i].data();
      headers[i].dwBufferLength = static_cast<DWORD>(bytes);
    }
  }
  std::vector<std::vector<char>> data;
  std::vector<WAVEHDR> headers;
};

inline ULONGLONG Played(HWAVEOUT device) {
  ULONGLONG frames = 0;
  // EXPECT is used because ASSERT returns without a value and so cannot stand in a function that
  // returns one.
  EXPECT_EQ(VsWaveOutGetPlayedFrames(device, &frames), MMSYSERR_NOERROR);
  return frames;
}

// A failed ASSERT leaves only this function, not the test that called it.
inline void PlayInOrder(UINT deviceId) {
  WAVEFORMATEX format = PcmFormatOf(2, 44100, 16);
  CallbackLog log;
  HWAVEOUT device = nullptr;
  ASSERT_EQ(waveOutOpen(&device, deviceId, &format, reinterpret_cast<DWORD_PTR>(&CallbackLog::Callback),
                        reinterpret_cast<DWORD_PTR>(&log), CALLBACK_FUNCTION),
            MMSYSERR_NOERROR);
  // Four buffers of 4410 frames at 4 bytes, 100 ms each.
  Buffers buffers(4, 4410 * 4);
  for (WAVEHDR& header : buffers.headers) {
    ASSERT_EQ(waveOutPrepareHeader(device, &header, sizeof(header)), MMSYSERR_NOERROR);
    ASSERT_EQ(waveOutWrite(device, &header, sizeof(header)), MMSYSERR_NOERROR);
  }
  ASSERT_TRUE(log.WaitFor(WOM_DONE, 4));
  std::vector<DWORD_PTR> done = log.Params(WOM_DONE);
  for (size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(done[i], reinterpret_cast<DWORD_PTR>(&buffers.headers[i])) << "completion " << i;
    // Completion clears the queue flag but keeps the header prepared, since only an unprepare ends
    // that.
    EXPECT_EQ(buffers.headers[i].dwFlags & (WHDR_DONE | WHDR_INQUEUE | WHDR_PREPARED), WHDR_DONE | WHDR_PREPARED);
  }
  EXPECT_EQ(Played(device), 4u * 4410);
  MMTIME time{};
  time.wType = TIME_BYTES;
  ASSERT_EQ(waveOutGetPosition(device, &time, sizeof(time)), MMSYSERR_NOERROR);
  // 17640 frames of 4 bytes are 70560 bytes.
  EXPECT_EQ(time.u.cb, 4u * 4410 * 4);
  for (WAVEHDR& header : buffers.headers) EXPECT_EQ(waveOutUnprepareHeader(device, &header, sizeof(header)), 0u);
  EXPECT_EQ(waveOutClose(device), MMSYSERR_NOERROR);
  EXPECT_TRUE(log.WaitFor(WOM_CLOSE, 1));
  EXPECT_EQ(log.Params(WOM_OPEN).size(), 1u);
}

}  // namespace vs::audio::testing
