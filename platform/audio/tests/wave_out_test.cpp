/*
 * Plays silent buffers through the waveOut calls on the null back ends and checks when, in what
 * order and by which route headers come back. The tests of timing, pause and reset run on "null",
 * which keeps real time; those that only need completion run on "null-fast". Completions are tried
 * through a function, an event, a thread queue and a window. Buffers owns the headers and sound
 * data and CallbackLog records messages, so both must outlive the device's use of them. The last
 * tests cover format checks, error codes and the texts for them.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "audio/tests/wave_out_support.h"
#include "audio/wave_out.h"
#include "kernel/sync.h"
#include "kernel/threads.h"
#include "kernel/waits.h"
#include "testing/test_support.h"
#include "user/messages.h"

namespace {

using namespace vs::audio::testing;

TEST(WaveOut, NullFastPlaysHeadersInOrder) {
  UseBackend("null-fast");
  ASSERT_EQ(waveOutGetNumDevs(), 1u);
  // Opens through WAVE_MAPPER instead of a device number, so the mapper's choice of device is
  // covered too.
  PlayInOrder(WAVE_MAPPER);
}

TEST(WaveOut, HeadersAreDoneOnlyOnceHeardAtTheRealTimeRate) {
  UseBackend("null");
  ASSERT_EQ(VsWaveOutSetBuffering(20, 4), MMSYSERR_NOERROR);
  WAVEFORMATEX format = PcmFormatOf(1, 8000, 16);
  // The event resets itself when a wait succeeds. The wait just after the open uses up that first
  // signal, so the later wait can only be ended by the finished header.
  HANDLE event = CreateEvent(nullptr, FALSE, FALSE, nullptr);
  HWAVEOUT device = nullptr;
  ASSERT_EQ(waveOutOpen(&device, 0, &format, reinterpret_cast<DWORD_PTR>(event), 0, CALLBACK_EVENT), 0u);
  ASSERT_EQ(WaitForSingleObject(event, 0), WAIT_OBJECT_0) << "the open is signalled too";
  // 100 ms of sound: the ring holds 80 ms, so nothing can be done before 20 ms have been heard.
  Buffers buffers(1, 800 * 2);
  // The clock starts before the write, so the measured time covers the whole playback.
  auto start = std::chrono::steady_clock::now();
  ASSERT_EQ(waveOutPrepareHeader(device, &buffers.headers[0], sizeof(WAVEHDR)), 0u);
  ASSERT_EQ(waveOutWrite(device, &buffers.headers[0], sizeof(WAVEHDR)), 0u);
  EXPECT_EQ(WaitForSingleObject(event, 5000), WAIT_OBJECT_0);
  auto elapsed = std::chrono::steady_clock::now() - start;
  EXPECT_TRUE(buffers.headers[0].dwFlags & WHDR_DONE);
  // Copying the last of the data into the ring could happen after 100 - 80 = 20 ms. A bound of 90
  // ms tells that apart from sound that was really played, with 10 ms of tolerance.
  EXPECT_GE(elapsed, std::chrono::milliseconds(90));
  EXPECT_EQ(Played(device), 800u);
  EXPECT_EQ(waveOutClose(device), 0u);
  CloseHandle(event);
  // The setting is made without a device handle and so is not tied to the one just closed; it is
  // replaced here so that 20 and 4 do not carry over to other tests.
  VsWaveOutSetBuffering(0, 0);
}

TEST(WaveOut, PauseRestartAndResetAtAnyTime) {
  UseBackend("null");
  WAVEFORMATEX format = PcmFormatOf(2, 48000, 16);
  CallbackLog log;
  HWAVEOUT device = nullptr;
  ASSERT_EQ(waveOutOpen(&device, WAVE_MAPPER, &format, reinterpret_cast<DWORD_PTR>(&CallbackLog::Callback),
                        reinterpret_cast<DWORD_PTR>(&log), CALLBACK_FUNCTION),
            0u);
  // Paused before anything is written: the queue fills, nothing plays.
  ASSERT_EQ(waveOutPause(device), 0u);
  Buffers buffers(3, 48000 * 4);  // a second each
  for (WAVEHDR& header : buffers.headers) {
    ASSERT_EQ(waveOutPrepareHeader(device, &header, sizeof(header)), 0u);
    ASSERT_EQ(waveOutWrite(device, &header, sizeof(header)), 0u);
    // A write while paused must still take the header into the queue.
    EXPECT_TRUE(header.dwFlags & WHDR_INQUEUE);
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(30));
  EXPECT_EQ(Played(device), 0u);

  ASSERT_EQ(waveOutRestart(device), 0u);
  std::this_thread::sleep_for(std::chrono::milliseconds(40));
  ASSERT_EQ(waveOutPause(device), 0u);
  // The position is read after the pause, so it must be exactly the value found again 30 ms later.
  ULONGLONG paused = Played(device);
  EXPECT_GT(paused, 0u);
  std::this_thread::sleep_for(std::chrono::milliseconds(30));
  EXPECT_EQ(Played(device), paused) << "the position moved while paused";

  // Reset while paused returns every header, in order, and the position goes back to 0.
  ASSERT_EQ(waveOutReset(device), 0u);
  // No wait comes before this, so the reset must have made the three callbacks by the time it
  // returns.
  std::vector<DWORD_PTR> done = log.Params(WOM_DONE);
  ASSERT_EQ(done.size(), 3u);
  for (size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(done[i], reinterpret_cast<DWORD_PTR>(&buffers.headers[i]));
    EXPECT_EQ(buffers.headers[i].dwFlags & (WHDR_DONE | WHDR_INQUEUE), static_cast<DWORD>(WHDR_DONE));
  }
  EXPECT_EQ(Played(device), 0u);

  // Still paused after the reset; a restart plays from 0, and a reset while running stops it.
  ASSERT_EQ(waveOutWrite(device, &buffers.headers[0], sizeof(WAVEHDR)), 0u);
  // The header went back into the queue without a new prepare, as a reset leaves it prepared.
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_EQ(Played(device), 0u);
  ASSERT_EQ(waveOutRestart(device), 0u);
  std::this_thread::sleep_for(std::chrono::milliseconds(30));
  EXPECT_GT(Played(device), 0u);
  ASSERT_EQ(waveOutReset(device), 0u);
  // Three completions came from the first reset and one from this one. The buffer lasts a second
  // and only about 30 ms were played, so it cannot have ended by itself.
  EXPECT_EQ(log.Params(WOM_DONE).size(), 4u);
  EXPECT_EQ(Played(device), 0u);
  for (WAVEHDR& header : buffers.headers) EXPECT_EQ(waveOutUnprepareHeader(device, &header, sizeof(header)), 0u);
  EXPECT_EQ(waveOutClose(device), 0u);
}

TEST(WaveOut, DoneReachesAThreadQueue) {
  UseBackend("null-fast");
  MSG msg;
  PeekMessage(&msg, nullptr, 0, 0, PM_NOREMOVE);  // gives this thread its queue
  WAVEFORMATEX format = PcmFormatOf(2, 44100, 16);
  HWAVEOUT device = nullptr;
  // With CALLBACK_THREAD the callback argument is a thread id, and messages are posted to that
  // thread's queue.
  ASSERT_EQ(waveOutOpen(&device, 0, &format, GetCurrentThreadId(), 0, CALLBACK_THREAD), 0u);
  Buffers buffers(1, 4000);
  ASSERT_EQ(waveOutPrepareHeader(device, &buffers.headers[0], sizeof(WAVEHDR)), 0u);
  ASSERT_EQ(waveOutWrite(device, &buffers.headers[0], sizeof(WAVEHDR)), 0u);
  std::vector<UINT> messages;
  // Collects messages up to the completion. GetMessage gives 0 on WM_QUIT and -1 on an error, and
  // the assertion ends the test on either.
  while (messages.empty() || messages.back() != MM_WOM_DONE) {
    ASSERT_GT(GetMessage(&msg, nullptr, 0, 0), 0);
    messages.push_back(msg.message);
  }
  EXPECT_EQ(messages.front(), static_cast<UINT>(MM_WOM_OPEN));
  // msg still holds the last message taken, the completion: wParam carries the device and lParam
  // the header.
  EXPECT_EQ(msg.wParam, reinterpret_cast<WPARAM>(device));
  EXPECT_EQ(msg.lParam, reinterpret_cast<LPARAM>(&buffers.headers[0]));
  EXPECT_EQ(waveOutClose(device), 0u);
}

TEST(WaveOut, DoneReachesAWindow) {
  UseBackend("null-fast");
  HWND window = CreateMessageWindow();
  ASSERT_NE(window, nullptr);
  WAVEFORMATEX format = PcmFormatOf(2, 44100, 16);
  HWAVEOUT device = nullptr;
  ASSERT_EQ(waveOutOpen(&device, 0, &format, reinterpret_cast<DWORD_PTR>(window), 0, CALLBACK_WINDOW), 0u);
  Buffers buffers(2, 4000);
  for (WAVEHDR& header : buffers.headers) {
    ASSERT_EQ(waveOutPrepareHeader(device, &header, sizeof(WAVEHDR)), 0u);
    ASSERT_EQ(waveOutWrite(device, &header, sizeof(WAVEHDR)), 0u);
  }
  std::vector<LPARAM> done;
  MSG msg;
  while (done.size() < 2) {
    ASSERT_GT(GetMessage(&msg, nullptr, 0, 0), 0);
    // The window also gets the open message, and the thread's queue may hold others; only
    // completions count towards the two awaited.
    if (msg.message != MM_WOM_DONE) continue;
    EXPECT_EQ(msg.hwnd, window);
    EXPECT_EQ(msg.wParam, reinterpret_cast<WPARAM>(device));
    done.push_back(msg.lParam);
  }
  EXPECT_EQ(done[0], reinterpret_cast<LPARAM>(&buffers.headers[0]));
  EXPECT_EQ(done[1], reinterpret_cast<LPARAM>(&buffers.headers[1]));
  EXPECT_EQ(waveOutClose(device), 0u);
  // The window goes last, so it exists for as long as the device may post to it.
  DestroyWindow(window);
}

// A callback that closes its own device once its buffer is done: the device ends on its own thread.
struct ClosingCallback {
  // Runs on the device's side of the call and finds its object through the instance value given to
  // waveOutOpen. The result is stored before the event is set, so the waiting test reads a
  // finished value.
  static void CALLBACK Callback(HANDLE device, UINT message, DWORD_PTR instance, DWORD_PTR, DWORD_PTR) {
    auto* self = reinterpret_cast<ClosingCallback*>(instance);
    if (message == WOM_DONE) {
      self->result = waveOutClose(static_cast<HWAVEOUT>(device));
      SetEvent(self->closed);
    }
  }
  HANDLE closed = CreateEvent(nullptr, TRUE, FALSE, nullptr);
  // Starts as an error, so the test cannot pass on a result that was never written.
  MMRESULT result = MMSYSERR_ERROR;
};

TEST(WaveOut, ACallbackMayCloseItsDevice) {
  UseBackend("null-fast");
  // The device gets a plain pointer to this object, so it must live until the callback has run.
  ClosingCallback callback;
  WAVEFORMATEX format = PcmFormatOf(2, 44100, 16);
  HWAVEOUT device = nullptr;
  ASSERT_EQ(waveOutOpen(&device, 0, &format, reinterpret_cast<DWORD_PTR>(&ClosingCallback::Callback),
                        reinterpret_cast<DWORD_PTR>(&callback), CALLBACK_FUNCTION),
            0u);
  Buffers buffers(1, 4000);
  ASSERT_EQ(waveOutPrepareHeader(device, &buffers.headers[0], sizeof(WAVEHDR)), 0u);
  ASSERT_EQ(waveOutWrite(device, &buffers.headers[0], sizeof(WAVEHDR)), 0u);
  // The limit of 5 seconds turns a close that blocks inside the callback into a failure instead of
  // a hang.
  ASSERT_EQ(WaitForSingleObject(callback.closed, 5000), WAIT_OBJECT_0);
  EXPECT_EQ(callback.result, static_cast<MMRESULT>(MMSYSERR_NOERROR));
  // The callback has closed the device, so its handle must now be refused like any other dead one.
  EXPECT_EQ(waveOutReset(device), static_cast<MMRESULT>(MMSYSERR_INVALHANDLE));
  CloseHandle(callback.closed);
}

// Byte counts are frames times the block align of the container, whatever the significant bits.
TEST(WaveOut, ByteCountsFollowTheContainer) {
  UseBackend("null-fast");
  // blockAlign is written out by hand: two channels of 20 bits are stored in 3 bytes each, giving
  // 6, the same as for 24 bits.
  struct Case {
    WORD tag;
    WORD bits;
    WORD validBits;  // extensible only
    WORD blockAlign;
  } cases[] = {
      {WAVE_FORMAT_PCM, 16, 0, 4},         {WAVE_FORMAT_PCM, 24, 0, 6},
      {WAVE_FORMAT_PCM, 20, 0, 6},         {WAVE_FORMAT_EXTENSIBLE, 24, 20, 6},
      {WAVE_FORMAT_EXTENSIBLE, 32, 24, 8}, {WAVE_FORMAT_IEEE_FLOAT, 32, 0, 8},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "bits " << c.bits << " valid " << c.validBits);
    WAVEFORMATEXTENSIBLE format{};
    format.Format = PcmFormatOf(2, 44100, c.bits);
    format.Format.wFormatTag = c.tag;
    // Replaces whatever PcmFormatOf worked out, so the table alone decides the frame size under
    // test.
    format.Format.nBlockAlign = c.blockAlign;
    if (c.tag == WAVE_FORMAT_EXTENSIBLE) {
      format.Format.cbSize = 22;
      format.Samples.wValidBitsPerSample = c.validBits;
      format.SubFormat = KSDATAFORMAT_SUBTYPE_PCM;
    }
    CallbackLog log;
    HWAVEOUT device = nullptr;
    ASSERT_EQ(waveOutOpen(&device, 0, &format.Format, reinterpret_cast<DWORD_PTR>(&CallbackLog::Callback),
                          reinterpret_cast<DWORD_PTR>(&log), CALLBACK_FUNCTION),
              0u);
    // 1000 frames and a partial frame, which is not played.
    Buffers buffers(1, 1000u * c.blockAlign + c.blockAlign - 1);
    // With a block align of 6 the buffer has 6005 bytes: 1000 frames and 5 bytes that make no
    // whole frame.
    ASSERT_EQ(waveOutPrepareHeader(device, &buffers.headers[0], sizeof(WAVEHDR)), 0u);
    ASSERT_EQ(waveOutWrite(device, &buffers.headers[0], sizeof(WAVEHDR)), 0u);
    ASSERT_TRUE(log.WaitFor(WOM_DONE, 1));
    // wType tells waveOutGetPosition which unit to answer in, so the same position is asked for
    // twice.
    MMTIME bytes{TIME_BYTES, {}};
    MMTIME samples{TIME_SAMPLES, {}};
    ASSERT_EQ(waveOutGetPosition(device, &bytes, sizeof(MMTIME)), 0u);
    ASSERT_EQ(waveOutGetPosition(device, &samples, sizeof(MMTIME)), 0u);
    // The remainder is left out of the count: 6000 bytes for a block align of 6, not 6005.
    EXPECT_EQ(bytes.u.cb, 1000u * c.blockAlign);
    EXPECT_EQ(samples.u.sample, 1000u);
    EXPECT_EQ(waveOutClose(device), 0u);
  }
}

TEST(WaveOut, RefusesFormatsNoDeviceCanPlay) {
  UseBackend("null-fast");
  // The rows are meant to fail for one reason each. In the first, 24-bit stereo needs 2 * 3 = 6
  // bytes a frame but claims 8.
  struct Case {
    const char* what;
    WORD tag, bits, blockAlign, channels;
  } cases[] = {
      {"block align not the container", WAVE_FORMAT_PCM, 24, 8, 2},
      {"unknown tag", 2, 16, 4, 2},
      {"float of 16 bits", WAVE_FORMAT_IEEE_FLOAT, 16, 4, 2},
      {"no channels", WAVE_FORMAT_PCM, 16, 0, 0},
      {"extensible without its extension", WAVE_FORMAT_EXTENSIBLE, 16, 4, 2},
  };
  for (const Case& c : cases) {
    WAVEFORMATEX format = PcmFormatOf(c.channels, 44100, c.bits);
    format.wFormatTag = c.tag;
    format.nBlockAlign = c.blockAlign;
    // Starts as a value that is not null, so the check below proves that the failed open cleared
    // it.
    HWAVEOUT device = reinterpret_cast<HWAVEOUT>(1);
    EXPECT_EQ(waveOutOpen(&device, 0, &format, 0, 0, CALLBACK_NULL), static_cast<MMRESULT>(WAVERR_BADFORMAT)) << c.what;
    EXPECT_EQ(device, nullptr) << c.what;
  }
  WAVEFORMATEX good = PcmFormatOf(2, 44100, 16);
  // A query only asks whether the format would be accepted and opens nothing, so it needs no place
  // for a handle.
  EXPECT_EQ(waveOutOpen(nullptr, 0, &good, 0, 0, WAVE_FORMAT_QUERY), 0u);
}

TEST(WaveOut, BadArgumentsAndOrderOfCalls) {
  UseBackend("null");
  WAVEFORMATEX format = PcmFormatOf(2, 44100, 16);
  HWAVEOUT device = nullptr;
  EXPECT_EQ(waveOutOpen(&device, 1, &format, 0, 0, CALLBACK_NULL), static_cast<MMRESULT>(MMSYSERR_BADDEVICEID));
  // The flag promises a window, but the callback argument is 0.
  EXPECT_EQ(waveOutOpen(&device, 0, &format, 0, 0, CALLBACK_WINDOW), static_cast<MMRESULT>(MMSYSERR_INVALPARAM));
  EXPECT_EQ(waveOutOpen(&device, 0, &format, 0, 0, 0x00070000), static_cast<MMRESULT>(MMSYSERR_INVALFLAG));
  // Without the query flag the same null handle pointer is an error.
  EXPECT_EQ(waveOutOpen(nullptr, 0, &format, 0, 0, CALLBACK_NULL), static_cast<MMRESULT>(MMSYSERR_INVALPARAM));
  EXPECT_EQ(waveOutPause(reinterpret_cast<HWAVEOUT>(0x1234)), static_cast<MMRESULT>(MMSYSERR_INVALHANDLE));

  ASSERT_EQ(waveOutOpen(&device, 0, &format, 0, 0, CALLBACK_NULL), 0u);
  // 441000 frames are ten seconds of sound, so the header is still queued during the checks that
  // expect WAVERR_STILLPLAYING.
  Buffers buffers(1, 441000 * 4);
  WAVEHDR& header = buffers.headers[0];
  EXPECT_EQ(waveOutWrite(device, &header, sizeof(header)), static_cast<MMRESULT>(WAVERR_UNPREPARED));
  // The size argument lets the call recognise a structure shorter than it needs; one byte less is
  // enough to be refused.
  EXPECT_EQ(waveOutPrepareHeader(device, &header, sizeof(header) - 1), static_cast<MMRESULT>(MMSYSERR_INVALPARAM));
  EXPECT_EQ(waveOutPrepareHeader(device, nullptr, sizeof(header)), static_cast<MMRESULT>(MMSYSERR_INVALPARAM));
  ASSERT_EQ(waveOutPrepareHeader(device, &header, sizeof(header)), 0u);
  ASSERT_EQ(waveOutWrite(device, &header, sizeof(header)), 0u);
  EXPECT_EQ(waveOutWrite(device, &header, sizeof(header)), static_cast<MMRESULT>(WAVERR_STILLPLAYING));
  EXPECT_EQ(waveOutUnprepareHeader(device, &header, sizeof(header)), static_cast<MMRESULT>(WAVERR_STILLPLAYING));
  // A refused close leaves the handle usable, which the reset and unprepare after it rely on.
  EXPECT_EQ(waveOutClose(device), static_cast<MMRESULT>(WAVERR_STILLPLAYING));
  ASSERT_EQ(waveOutReset(device), 0u);
  EXPECT_EQ(waveOutUnprepareHeader(device, &header, sizeof(header)), 0u);
  EXPECT_EQ(waveOutClose(device), 0u);
  // The first close ended the handle, so a second one reports it as invalid.
  EXPECT_EQ(waveOutClose(device), static_cast<MMRESULT>(MMSYSERR_INVALHANDLE));
}

TEST(WaveOut, CapabilitiesAndErrorTexts) {
  UseBackend("null");
  WAVEOUTCAPSA caps{};
  ASSERT_EQ(waveOutGetDevCapsA(0, &caps, sizeof(caps)), 0u);
  EXPECT_STREQ(caps.szPname, "Null");
  // dwFormats is a set of bits, so only the one for 44.1 kHz, 16-bit stereo is tested and others
  // may be set as well.
  EXPECT_EQ(caps.dwFormats & WAVE_FORMAT_4S16, static_cast<DWORD>(WAVE_FORMAT_4S16));
  EXPECT_EQ(waveOutGetDevCapsA(WAVE_MAPPER, &caps, sizeof(caps)), 0u);
  EXPECT_EQ(waveOutGetDevCapsA(1, &caps, sizeof(caps)), static_cast<MMRESULT>(MMSYSERR_BADDEVICEID));
  EXPECT_EQ(waveOutGetDevCapsA(0, &caps, sizeof(caps) - 1), static_cast<MMRESULT>(MMSYSERR_INVALPARAM));

  char text[MAXERRORLENGTH];
  ASSERT_EQ(waveOutGetErrorTextA(WAVERR_BADFORMAT, text, sizeof(text)), 0u);
  EXPECT_NE(std::string(text).find("format"), std::string::npos);
  // Too small for the text: it must be cut to 5 characters and still end with a zero.
  char small[6];
  ASSERT_EQ(waveOutGetErrorTextA(MMSYSERR_BADDEVICEID, small, sizeof(small)), 0u);
  EXPECT_EQ(std::strlen(small), 5u);
  EXPECT_EQ(waveOutGetErrorTextA(12345, text, sizeof(text)), static_cast<MMRESULT>(MMSYSERR_BADERRNUM));
  // Code 0 has a text of its own, so the null buffer is the reason for this refusal.
  EXPECT_EQ(waveOutGetErrorTextA(0, nullptr, 10), static_cast<MMRESULT>(MMSYSERR_INVALPARAM));
}

}  // namespace
