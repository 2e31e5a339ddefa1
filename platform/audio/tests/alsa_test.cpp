/*
 * Runs the wave and DirectSound interfaces against real ALSA PCMs that need no sound card. The
 * null PCM stands for a working device, and generated .asoundrc files add one device that cannot
 * be opened and one whose writes fail. Each test selects the backend, finds its device by name in
 * the enumeration and then drives the public calls. The configuration has to be written and HOME
 * set before the devices are listed. Failures reach the tests through callbacks, return codes or
 * the buffer status.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <string>

#include "audio/tests/wave_out_support.h"
#include "audio/direct_sound.h"
#include "audio/wave_in.h"
#include "com/com_ptr.h"
#include "kernel/handles.h"
#include "kernel/sync.h"
#include "kernel/waits.h"
#include "testing/test_support.h"

namespace {

using namespace vs::audio::testing;

// The real ALSA path, on ALSA's own null PCM, which needs no sound card.
TEST(WaveOut, AlsaNullPcmPlaysHeadersInOrder) {
  UseBackend(nullptr);
  UINT count = waveOutGetNumDevs();
  // The count is one past the last id, so it serves as "not found" until the name turns up.
  UINT nullId = count;
  for (UINT id = 0; id < count; ++id) {
    char name[256];
    ASSERT_EQ(VsWaveOutGetDeviceName(id, name, sizeof(name)), MMSYSERR_NOERROR);
    if (std::string(name) == "null") nullId = id;
  }
  ASSERT_LT(nullId, count) << "ALSA lists no null PCM";
  PlayInOrder(nullId);
}

// ALSA's list, with a device of our own that names a card that does not exist: "default" comes
// first, every hinted PCM follows, a long name is kept whole, and opening the broken one fails.
TEST(WaveOut, AlsaEnumerationAndAMissingDevice) {
  UseBackend(nullptr);
  const std::string longName = "vs_test_device_whose_name_is_longer_than_the_caps_field";
  // The temporary stream is closed at the end of this statement, so the file is complete before
  // ALSA reads it.
  std::ofstream(vs::testing::TestPath(".asoundrc"))
      << "pcm." << longName << " { type hw; card 99; hint { show on; description \"Broken\" } }\n";
  // ALSA looks for .asoundrc in the home directory, so HOME must point at the test's own directory
  // before the first enumeration.
  setenv("HOME", vs::testing::TestRoot().c_str(), 1);
  UINT count = waveOutGetNumDevs();
  ASSERT_GE(count, 3u);
  std::vector<std::string> names;
  for (UINT id = 0; id < count; ++id) {
    char name[256];
    ASSERT_EQ(VsWaveOutGetDeviceName(id, name, sizeof(name)), 0u);
    names.push_back(name);
  }
  EXPECT_EQ(names[0], "default");
  // If the name is missing, find returns the end and the index equals count, which the next
  // assertion catches.
  UINT broken = static_cast<UINT>(std::find(names.begin(), names.end(), longName) - names.begin());
  ASSERT_LT(broken, count);
  WAVEOUTCAPSA caps{};
  ASSERT_EQ(waveOutGetDevCapsA(broken, &caps, sizeof(caps)), 0u);
  // The caps field has room for MAXPNAMELEN - 1 characters and the terminator, so the 55-character
  // name is cut there, while the device name call returned it whole.
  EXPECT_EQ(std::string(caps.szPname), longName.substr(0, MAXPNAMELEN - 1));
  char tooSmall[8];
  // A buffer that cannot hold the whole name is refused instead of being given a shortened one.
  EXPECT_EQ(VsWaveOutGetDeviceName(broken, tooSmall, sizeof(tooSmall)), static_cast<MMRESULT>(MMSYSERR_INVALPARAM));

  WAVEFORMATEX format = PcmFormatOf(2, 44100, 16);
  HWAVEOUT device = nullptr;
  // The device is listed because its hint says so, but it names card 99, so the fault shows only
  // on opening. The handle must stay null.
  EXPECT_EQ(waveOutOpen(&device, broken, &format, 0, 0, CALLBACK_NULL), static_cast<MMRESULT>(MMSYSERR_BADDEVICEID));
  EXPECT_EQ(device, nullptr);
  // The count itself is the first id that is out of range.
  EXPECT_EQ(waveOutOpen(&device, count, &format, 0, 0, CALLBACK_NULL), static_cast<MMRESULT>(MMSYSERR_BADDEVICEID));
}

}  // namespace

namespace {

TEST(WaveIn, AlsaNullPcmFillsBuffers) {
  vs::audio::testing::UseBackend(nullptr);
  UINT count = waveInGetNumDevs();
  UINT nullId = count;
  for (UINT id = 0; id < count; ++id) {
    char name[256];
    ASSERT_EQ(VsWaveInGetDeviceName(id, name, sizeof(name)), 0u);
    if (std::string(name) == "null") nullId = id;
  }
  ASSERT_LT(nullId, count);
  WAVEFORMATEX format = vs::audio::testing::PcmFormatOf(2, 44100, 16);
  vs::audio::testing::CallbackLog log;
  HWAVEIN device = nullptr;
  // The log's address travels as the callback's instance value, so the log has to outlive the open
  // device.
  ASSERT_EQ(waveInOpen(&device, nullId, &format, reinterpret_cast<DWORD_PTR>(&vs::audio::testing::CallbackLog::Callback),
                       reinterpret_cast<DWORD_PTR>(&log), CALLBACK_FUNCTION),
            0u);
  // Each buffer holds 4410 frames of 4 bytes, which is 100 ms at 44100 Hz. The headers point into
  // these vectors, so they must not be resized while queued.
  std::vector<std::vector<char>> data(2, std::vector<char>(4410 * 4));
  std::vector<WAVEHDR> headers(2);
  for (size_t i = 0; i < 2; ++i) {
    headers[i].lpData = data[i].data();
    headers[i].dwBufferLength = static_cast<DWORD>(data[i].size());
    ASSERT_EQ(waveInPrepareHeader(device, &headers[i], sizeof(WAVEHDR)), 0u);
    // Both buffers are queued before the start, so recording has somewhere to go from the first
    // frame.
    ASSERT_EQ(waveInAddBuffer(device, &headers[i], sizeof(WAVEHDR)), 0u);
  }
  ASSERT_EQ(waveInStart(device), 0u);
  ASSERT_TRUE(log.WaitFor(WIM_DATA, 2));
  // A buffer that comes back because it is full reports its whole length as recorded.
  EXPECT_EQ(headers[0].dwBytesRecorded, headers[0].dwBufferLength);
  EXPECT_EQ(headers[1].dwBytesRecorded, headers[1].dwBufferLength);
  ASSERT_EQ(waveInReset(device), 0u);
  EXPECT_EQ(waveInClose(device), 0u);
}

}  // namespace

namespace {

// An entry without a GUID, such as the primary device, is skipped before its name is compared.
// Returning TRUE keeps the enumeration going, and the match is copied out through the context
// pointer.
BOOL CALLBACK FindNull(LPGUID guid, LPCSTR description, LPCSTR, LPVOID context) {
  if (guid && std::string(description) == "null") *static_cast<GUID*>(context) = *guid;
  return TRUE;
}

// A looping buffer on ALSA's null PCM: the cursor goes round and the notifications come.
TEST(DirectSound, AlsaNullPcmLoopsAndNotifies) {
  vs::audio::testing::UseBackend(nullptr);
  GUID device = GUID_NULL;
  ASSERT_EQ(DirectSoundEnumerateA(&FindNull, &device), DS_OK);
  ASSERT_NE(device, GUID_NULL);
  vs::com::ComPtr<IDirectSound> sound;
  ASSERT_EQ(DirectSoundCreate(&device, sound.ReleaseAndGetAddressOf(), nullptr), DS_OK);
  WAVEFORMATEX format = vs::audio::testing::PcmFormatOf(2, 44100, 16);
  DSBUFFERDESC desc{};
  desc.dwSize = sizeof(desc);
  // Without the position notify flag the buffer would refuse the IDirectSoundNotify interface
  // requested below.
  desc.dwFlags = DSBCAPS_CTRLPOSITIONNOTIFY | DSBCAPS_GETCURRENTPOSITION2;
  // 17640 bytes are 4410 frames of 4 bytes, so one round lasts 100 ms.
  desc.dwBufferBytes = 17640;
  desc.lpwfxFormat = &format;
  vs::com::ComPtr<IDirectSoundBuffer> buffer;
  ASSERT_EQ(sound->CreateSoundBuffer(&desc, buffer.ReleaseAndGetAddressOf(), nullptr), DS_OK);
  vs::com::ComPtr<IDirectSoundNotify> notify;
  ASSERT_EQ(buffer->QueryInterface(IID_IDirectSoundNotify, notify.ReleaseAndGetVoidAddressOf()), S_OK);
  // An auto-reset event: the first successful wait clears it, so the second can succeed only if
  // the cursor passes the offset again.
  HANDLE middle = CreateEvent(nullptr, FALSE, FALSE, nullptr);
  // Byte 8820 is frame 2205, the middle of the buffer.
  DSBPOSITIONNOTIFY position{8820, middle};
  // Positions have to be set before Play, because a playing buffer refuses them.
  ASSERT_EQ(notify->SetNotificationPositions(1, &position), DS_OK);
  ASSERT_EQ(buffer->Play(0, 0, DSBPLAY_LOOPING), DS_OK);
  EXPECT_EQ(WaitForSingleObject(middle, 5000), WAIT_OBJECT_0);
  EXPECT_EQ(WaitForSingleObject(middle, 5000), WAIT_OBJECT_0) << "the second round";
  EXPECT_EQ(buffer->Stop(), DS_OK);
  // Closed after Stop, which returns once the feeding thread has applied the restart and no longer
  // looks for passed offsets.
  CloseHandle(middle);
}

}  // namespace

namespace {

// ALSA's file plugin writing to /dev/full fails every write, as a device that went away does.
void UseFailingDevice() {
  vs::audio::testing::UseBackend(nullptr);
  // The file plugin passes the sound on to the null PCM and copies it to a file. /dev/full accepts
  // being opened but reports a full disk on writing, so the device opens normally and fails later.
  std::ofstream(vs::testing::TestPath(".asoundrc"))
      << "pcm.vs_failing { type file; slave.pcm \"null\"; file \"/dev/full\"; format \"raw\";"
         " hint { show on; description \"Failing\" } }\n";
  setenv("HOME", vs::testing::TestRoot().c_str(), 1);
}

// WAVE_MAPPER means that the device was not listed; the caller asserts against it before opening.
UINT FailingId() {
  for (UINT id = 0; id < waveOutGetNumDevs(); ++id) {
    char name[256];
    if (VsWaveOutGetDeviceName(id, name, sizeof(name)) == 0 && std::string(name) == "vs_failing") return id;
  }
  return WAVE_MAPPER;
}

TEST(WaveOut, AFailingDeviceGivesTheBuffersBackAndFailsTheNextWrite) {
  UseFailingDevice();
  UINT id = FailingId();
  ASSERT_NE(id, WAVE_MAPPER);
  WAVEFORMATEX format = vs::audio::testing::PcmFormatOf(2, 44100, 16);
  vs::audio::testing::CallbackLog log;
  HWAVEOUT device = nullptr;
  ASSERT_EQ(waveOutOpen(&device, id, &format, reinterpret_cast<DWORD_PTR>(&vs::audio::testing::CallbackLog::Callback),
                        reinterpret_cast<DWORD_PTR>(&log), CALLBACK_FUNCTION),
            0u);
  // Each buffer is one second of sound: 44100 frames of 4 bytes.
  vs::audio::testing::Buffers buffers(2, 44100 * 4);
  for (WAVEHDR& header : buffers.headers) ASSERT_EQ(waveOutPrepareHeader(device, &header, sizeof(header)), 0u);
  // The first write cannot fail: the device fails only once it has data. The second may find it gone.
  ASSERT_EQ(waveOutWrite(device, &buffers.headers[0], sizeof(WAVEHDR)), 0u);
  MMRESULT second = waveOutWrite(device, &buffers.headers[1], sizeof(WAVEHDR));
  ASSERT_TRUE(second == MMSYSERR_NOERROR || second == MMSYSERR_NODRIVER) << second;
  // A refused second write never entered the queue, so no completion may be expected for it.
  size_t queued = second == MMSYSERR_NOERROR ? 2 : 1;
  // Buffers in the queue when the device fails must still be returned, or the caller would wait
  // for them forever.
  ASSERT_TRUE(log.WaitFor(WOM_DONE, queued));
  for (size_t i = 0; i < queued; ++i) EXPECT_TRUE(buffers.headers[i].dwFlags & WHDR_DONE);
  // Both outcomes of the second write meet here: once the queued buffers are back, the failure is
  // known and a write has to report it.
  EXPECT_EQ(waveOutWrite(device, &buffers.headers[0], sizeof(WAVEHDR)), static_cast<MMRESULT>(MMSYSERR_NODRIVER));
  // Unpreparing and closing must still work on a failed device, so that the caller can clean up.
  for (WAVEHDR& header : buffers.headers) EXPECT_EQ(waveOutUnprepareHeader(device, &header, sizeof(header)), 0u);
  EXPECT_EQ(waveOutClose(device), 0u);
}

BOOL CALLBACK FindFailing(LPGUID guid, LPCSTR description, LPCSTR, LPVOID context) {
  if (guid && std::string(description) == "vs_failing") *static_cast<GUID*>(context) = *guid;
  return TRUE;
}

TEST(DirectSound, AFailingDeviceLosesTheBufferUntilRestored) {
  UseFailingDevice();
  GUID device = GUID_NULL;
  ASSERT_EQ(DirectSoundEnumerateA(&FindFailing, &device), DS_OK);
  ASSERT_NE(device, GUID_NULL);
  vs::com::ComPtr<IDirectSound> sound;
  ASSERT_EQ(DirectSoundCreate(&device, sound.ReleaseAndGetAddressOf(), nullptr), DS_OK);
  WAVEFORMATEX format = vs::audio::testing::PcmFormatOf(2, 44100, 16);
  DSBUFFERDESC desc{};
  desc.dwSize = sizeof(desc);
  desc.dwBufferBytes = 17640;
  desc.lpwfxFormat = &format;
  vs::com::ComPtr<IDirectSoundBuffer> buffer;
  ASSERT_EQ(sound->CreateSoundBuffer(&desc, buffer.ReleaseAndGetAddressOf(), nullptr), DS_OK);
  // Looping keeps the feeding thread writing until the device reports its failure.
  ASSERT_EQ(buffer->Play(0, 0, DSBPLAY_LOOPING), DS_OK);
  DWORD status = DSBSTATUS_PLAYING;
  // The failure arrives on the feeding thread, so the status is polled, for at least a second if
  // it never comes.
  for (int i = 0; i < 500 && !(status & DSBSTATUS_BUFFERLOST); ++i) {
    Sleep(2);
    ASSERT_EQ(buffer->GetStatus(&status), DS_OK);
  }
  // The exact comparison also proves that the playing and looping bits are gone: the thread clears
  // playing_ in the same locked section that marks the buffer lost.
  EXPECT_EQ(status, static_cast<DWORD>(DSBSTATUS_BUFFERLOST));
  void* p1 = nullptr;
  DWORD b1 = 0;
  EXPECT_EQ(buffer->Lock(0, 100, &p1, &b1, nullptr, nullptr, 0), DSERR_BUFFERLOST);
  EXPECT_EQ(buffer->Play(0, 0, DSBPLAY_LOOPING), DSERR_BUFFERLOST);
  // Opening succeeds again, since this device fails only on data. The buffer is not played
  // afterwards, so it stays usable for the Lock below.
  ASSERT_EQ(buffer->Restore(), DS_OK);
  EXPECT_EQ(buffer->Lock(0, 100, &p1, &b1, nullptr, nullptr, 0), DS_OK);
  EXPECT_EQ(buffer->Unlock(p1, b1, nullptr, 0), DS_OK);
}

}  // namespace
