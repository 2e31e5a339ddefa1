/*
 * Runs the DirectSound interface against the null back end: enumeration, position notifications,
 * buffer locking, and the checks on descriptions, formats and cooperative levels. Each test picks
 * the back end before its first DirectSound call; most then open a device through OpenDevice and
 * create secondary buffers through Secondary. Both helpers report a failure with EXPECT and still
 * return the pointer they hold, so it is the test's own ASSERT that ends it.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "audio/direct_sound.h"
#include "audio/tests/audio_test_support.h"
#include "com/com_ptr.h"
#include "kernel/handles.h"
#include "kernel/sync.h"
#include "kernel/waits.h"

namespace {

using namespace vs::audio::testing;
using vs::com::ComPtr;

struct Enumerated {
  bool hasGuid;
  GUID guid;
  std::string description;
};

// The context is the vector to fill. A null GUID, which marks the primary driver, is stored as
// GUID_NULL with hasGuid false, and the description is copied so the entry outlives the callback.
// Returning TRUE keeps the enumeration going.
BOOL CALLBACK Collect(LPGUID guid, LPCSTR description, LPCSTR, LPVOID context) {
  auto* list = static_cast<std::vector<Enumerated>*>(context);
  list->push_back({guid != nullptr, guid ? *guid : GUID_NULL, description});
  return TRUE;
}

// A null guid opens the default device. The priority level is set here because SetFormat on the
// primary buffer is refused below it. The checks are EXPECT because gtest's ASSERT macros cannot
// be used in a function that returns a value.
ComPtr<IDirectSound> OpenDevice(LPCGUID guid = nullptr) {
  ComPtr<IDirectSound> sound;
  EXPECT_EQ(DirectSoundCreate(guid, sound.ReleaseAndGetAddressOf(), nullptr), DS_OK);
  if (sound) {
    EXPECT_EQ(sound->SetCooperativeLevel(CreateMessageWindow(), DSSCL_PRIORITY), DS_OK);
  }
  return sound;
}

// The description points at the caller's format, so that must stay alive for the call. Fields not
// set here stay zero.
ComPtr<IDirectSoundBuffer> Secondary(IDirectSound* sound, WAVEFORMATEX* format, DWORD bytes, DWORD flags) {
  DSBUFFERDESC desc{};
  desc.dwSize = sizeof(desc);
  desc.dwFlags = flags;
  desc.dwBufferBytes = bytes;
  desc.lpwfxFormat = format;
  ComPtr<IDirectSoundBuffer> buffer;
  EXPECT_EQ(sound->CreateSoundBuffer(&desc, buffer.ReleaseAndGetAddressOf(), nullptr), DS_OK);
  return buffer;
}

// DSBCAPS_CTRLPOSITIONNOTIFY is what makes IDirectSoundNotify available on the buffer;
// DSBCAPS_GLOBALFOCUS keeps it audible when another window has the focus.
constexpr DWORD kStreamingFlags = DSBCAPS_GETCURRENTPOSITION2 | DSBCAPS_GLOBALFOCUS | DSBCAPS_CTRLPOSITIONNOTIFY;

TEST(DirectSound, EnumerationPutsThePrimaryDriverFirstAndGuidsOpenTheirDevice) {
  UseBackend("null");
  std::vector<Enumerated> list;
  ASSERT_EQ(DirectSoundEnumerateA(&Collect, &list), DS_OK);
  ASSERT_EQ(list.size(), 2u);
  EXPECT_FALSE(list[0].hasGuid);
  EXPECT_TRUE(list[1].hasGuid);
  EXPECT_EQ(list[1].description, "Null");
  std::vector<Enumerated> again;
  ASSERT_EQ(DirectSoundEnumerateA(&Collect, &again), DS_OK);
  EXPECT_EQ(again[1].guid, list[1].guid) << "a device keeps its GUID";

  ComPtr<IDirectSound> sound;
  EXPECT_EQ(DirectSoundCreate(&list[1].guid, sound.ReleaseAndGetAddressOf(), nullptr), DS_OK);
  GUID other = list[1].guid;
  // Flipping the lowest bit gives a well-formed GUID that differs from the enumerated one, so the
  // lookup itself must fail.
  other.Data1 ^= 1;
  EXPECT_EQ(DirectSoundCreate(&other, sound.ReleaseAndGetAddressOf(), nullptr), DSERR_NODRIVER);
  // ReleaseAndGetAddressOf dropped the device opened above before the call, so null here means the
  // failed call stored nothing.
  EXPECT_EQ(sound.Get(), nullptr);
  EXPECT_EQ(DirectSoundCreate(nullptr, nullptr, nullptr), DSERR_INVALIDPARAM);
  EXPECT_EQ(DirectSoundEnumerateA(nullptr, nullptr), DSERR_INVALIDPARAM);
}

// The engine's play cycle: a looping buffer of two halves, an event at the start of each. When an
// event fires, the cursor is in that half, so the other one may be refilled.
TEST(DirectSound, HalfBufferNotificationsFireForTheRightHalf) {
  UseBackend("null");
  ComPtr<IDirectSound> sound = OpenDevice();
  ASSERT_TRUE(sound);
  WAVEFORMATEX format = PcmFormatOf(1, 8000, 16);
  const DWORD bytes = 6400;  // 400 ms: halves long enough for a loaded machine
  // Mono 16-bit at 8000 Hz is 16000 bytes a second, so a half of 3200 bytes lasts 200 ms.
  const DWORD half = bytes / 2;
  ComPtr<IDirectSoundBuffer> buffer = Secondary(sound.Get(), &format, bytes, kStreamingFlags);
  ASSERT_TRUE(buffer);
  ComPtr<IDirectSoundNotify> notify;
  ASSERT_EQ(buffer->QueryInterface(IID_IDirectSoundNotify, notify.ReleaseAndGetVoidAddressOf()), S_OK);
  // The events reset themselves: a successful wait consumes the signal, so a later wait with a
  // zero time-out only sees a new one.
  HANDLE start = CreateEvent(nullptr, FALSE, FALSE, nullptr);
  HANDLE middle = CreateEvent(nullptr, FALSE, FALSE, nullptr);
  HANDLE stopped = CreateEvent(nullptr, FALSE, FALSE, nullptr);
  // DSBPN_OFFSETSTOP is no position in the buffer; its event fires when the buffer stops.
  DSBPOSITIONNOTIFY positions[] = {{0, start}, {half, middle}, {DSBPN_OFFSETSTOP, stopped}};
  ASSERT_EQ(notify->SetNotificationPositions(3, positions), DS_OK);

  ASSERT_EQ(buffer->Play(0, 0, DSBPLAY_LOOPING), DS_OK);
  EXPECT_EQ(notify->SetNotificationPositions(3, positions), DSERR_INVALIDCALL) << "positions are fixed while playing";
  DWORD status = 0;
  ASSERT_EQ(buffer->GetStatus(&status), DS_OK);
  EXPECT_EQ(status, static_cast<DWORD>(DSBSTATUS_PLAYING | DSBSTATUS_LOOPING));
  // The second round gets its start event only if the buffer wrapped and the notifications fire
  // again on each pass.
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    ASSERT_EQ(WaitForSingleObject(start, 2000), WAIT_OBJECT_0);
    DWORD play = 0, write = 0;
    // Both cursors come from one call so that their distance is consistent. The check below adds
    // the buffer size before subtracting, which keeps the unsigned distance right across the end:
    // play 6300 and write 100 would give (100 + 6400 - 6300) % 6400 = 200.
    ASSERT_EQ(buffer->GetCurrentPosition(&play, &write), DS_OK);
    EXPECT_LT(play, half);
    EXPECT_EQ(WaitForSingleObject(middle, 0), static_cast<DWORD>(WAIT_TIMEOUT)) << "the half came with the start";
    // The write cursor runs a little ahead of the play cursor, never as far as the other half.
    EXPECT_LT((write + bytes - play) % bytes, bytes / 4 + 2);
    ASSERT_EQ(WaitForSingleObject(middle, 2000), WAIT_OBJECT_0);
    ASSERT_EQ(buffer->GetCurrentPosition(&play, nullptr), DS_OK);
    EXPECT_GE(play, half);
    EXPECT_EQ(WaitForSingleObject(start, 0), static_cast<DWORD>(WAIT_TIMEOUT));
  }
  ASSERT_EQ(buffer->Stop(), DS_OK);
  // The zero time-out requires the stop event to be set by the time Stop() returns.
  EXPECT_EQ(WaitForSingleObject(stopped, 0), WAIT_OBJECT_0);
  DWORD stoppedAt = 0;
  ASSERT_EQ(buffer->GetCurrentPosition(&stoppedAt, nullptr), DS_OK);
  // In 30 ms a running cursor would move about 480 bytes, enough to show up in the comparison.
  Sleep(30);
  DWORD later = 0;
  ASSERT_EQ(buffer->GetCurrentPosition(&later, nullptr), DS_OK);
  EXPECT_EQ(later, stoppedAt) << "the cursor moved after a stop";
  ASSERT_EQ(buffer->GetStatus(&status), DS_OK);
  EXPECT_EQ(status, 0u);
  // The buffer was given the event handles, so it is released before they are closed.
  notify = nullptr;
  buffer = nullptr;
  CloseHandle(start);
  CloseHandle(middle);
  CloseHandle(stopped);
}

TEST(DirectSound, LockSplitsAtTheEndAndChecksItsArguments) {
  UseBackend("null");
  ComPtr<IDirectSound> sound = OpenDevice();
  WAVEFORMATEX format = PcmFormatOf(2, 44100, 16);
  ComPtr<IDirectSoundBuffer> buffer = Secondary(sound.Get(), &format, 4000, kStreamingFlags);
  ASSERT_TRUE(buffer);
  void* p1 = nullptr;
  void* p2 = nullptr;
  DWORD b1 = 0, b2 = 0;
  // 3000 + 2000 runs 1000 bytes past the end of the 4000-byte buffer, so the lock comes back as
  // 1000 bytes at offset 3000 and 1000 bytes at offset 0.
  ASSERT_EQ(buffer->Lock(3000, 2000, &p1, &b1, &p2, &b2, 0), DS_OK);
  EXPECT_EQ(b1, 1000u);
  EXPECT_EQ(b2, 1000u);
  ASSERT_NE(p2, nullptr);
  EXPECT_EQ(static_cast<char*>(p1) - static_cast<char*>(p2), 3000);
  // Different fill values let the lock of the whole buffer below tell the two parts apart: byte 0
  // belongs to the second part and byte 3999 to the first.
  std::memset(p1, 1, b1);
  std::memset(p2, 2, b2);
  EXPECT_EQ(buffer->Unlock(p1, b1, p2, b2), DS_OK);
  // With DSBLOCK_ENTIREBUFFER the size argument is ignored; without the flag, the same zero size
  // is an error, as the cases below show.
  ASSERT_EQ(buffer->Lock(0, 0, &p1, &b1, &p2, &b2, DSBLOCK_ENTIREBUFFER), DS_OK);
  EXPECT_EQ(b1, 4000u);
  EXPECT_EQ(p2, nullptr);
  EXPECT_EQ(static_cast<unsigned char*>(p1)[0], 2);
  EXPECT_EQ(static_cast<unsigned char*>(p1)[3999], 1);
  EXPECT_EQ(buffer->Unlock(p1, b1, nullptr, 0), DS_OK);

  // The limits, each missed by as little as possible: an offset must lie before byte 4000, and a
  // size must be 1 to 4000.
  struct Case {
    DWORD offset, bytes;
  } bad[] = {{4000, 10}, {0, 0}, {0, 4001}};
  for (const Case& c : bad) EXPECT_EQ(buffer->Lock(c.offset, c.bytes, &p1, &b1, &p2, &b2, 0), DSERR_INVALIDPARAM);
  char outside[8];
  EXPECT_EQ(buffer->Unlock(outside, 8, nullptr, 0), DSERR_INVALIDPARAM);
  EXPECT_EQ(buffer->SetCurrentPosition(4000), DSERR_INVALIDPARAM);
  ASSERT_EQ(buffer->SetCurrentPosition(2000), DS_OK);
  DWORD play = 0, write = 0;
  ASSERT_EQ(buffer->GetCurrentPosition(&play, &write), DS_OK);
  EXPECT_EQ(play, 2000u);
  // The buffer is not playing, so the write cursor has no lead over the play cursor.
  EXPECT_EQ(write, 2000u);
  EXPECT_EQ(buffer->Restore(), DS_OK);
}

TEST(DirectSound, BuffersCheckTheirDescriptionAndFormat) {
  UseBackend("null");
  ComPtr<IDirectSound> sound = OpenDevice();
  ASSERT_TRUE(sound);
  WAVEFORMATEX format = PcmFormatOf(2, 44100, 16);
  DSBUFFERDESC desc{};
  desc.dwSize = sizeof(desc);
  desc.dwBufferBytes = 4000;
  desc.lpwfxFormat = &format;
  // Shared by the failing calls below; it must still be null after all of them.
  IDirectSoundBuffer* raw = nullptr;

  WAVEFORMATEX badFormat = format;
  // Two channels of 16 bits need a block of 4 bytes, so 3 contradicts the rest of the format.
  badFormat.nBlockAlign = 3;
  desc.lpwfxFormat = &badFormat;
  EXPECT_EQ(sound->CreateSoundBuffer(&desc, &raw, nullptr), DSERR_BADFORMAT);
  desc.lpwfxFormat = &format;
  // Two bytes are less than one 4-byte frame. Each case restores the field that the one before it
  // spoiled, so that only one thing is wrong at a time.
  desc.dwBufferBytes = 2;
  EXPECT_EQ(sound->CreateSoundBuffer(&desc, &raw, nullptr), DSERR_INVALIDPARAM);
  desc.dwBufferBytes = 4000;
  desc.dwSize = 12;
  EXPECT_EQ(sound->CreateSoundBuffer(&desc, &raw, nullptr), DSERR_INVALIDPARAM);
  desc.dwSize = sizeof(desc);
  EXPECT_EQ(sound->CreateSoundBuffer(&desc, &raw, sound.Get()), DSERR_NOAGGREGATION);
  EXPECT_EQ(raw, nullptr);

  // Without the notification flag there is no notification interface.
  ComPtr<IDirectSoundBuffer> plain = Secondary(sound.Get(), &format, 4000, 0);
  ComPtr<IDirectSoundNotify> notify;
  EXPECT_EQ(plain->QueryInterface(IID_IDirectSoundNotify, notify.ReleaseAndGetVoidAddressOf()), E_NOINTERFACE);
  LONG volume = 1;
  EXPECT_EQ(plain->GetVolume(&volume), DSERR_CONTROLUNAVAIL);

  // The primary buffer takes the device's format at the priority level.
  DSBUFFERDESC primaryDesc{};
  // The buffer size and format stay zero, as DirectSound requires for a primary buffer; the format
  // is set through SetFormat instead.
  primaryDesc.dwSize = sizeof(primaryDesc);
  primaryDesc.dwFlags = DSBCAPS_PRIMARYBUFFER | DSBCAPS_CTRLPAN | DSBCAPS_CTRLVOLUME;
  ComPtr<IDirectSoundBuffer> primary;
  ASSERT_EQ(sound->CreateSoundBuffer(&primaryDesc, primary.ReleaseAndGetAddressOf(), nullptr), DS_OK);
  ASSERT_EQ(primary->Stop(), DS_OK);
  WAVEFORMATEX wanted = PcmFormatOf(2, 48000, 24);
  ASSERT_EQ(primary->SetFormat(&wanted), DS_OK);
  WAVEFORMATEX got{};
  DWORD written = 0;
  ASSERT_EQ(primary->GetFormat(&got, sizeof(got), &written), DS_OK);
  EXPECT_EQ(got.nSamplesPerSec, 48000u);
  EXPECT_EQ(got.wBitsPerSample, 24);
  EXPECT_EQ(primary->SetFormat(&badFormat), DSERR_BADFORMAT);
  // The format refused next is the one accepted above, so only the lower cooperative level can be
  // the reason.
  ASSERT_EQ(sound->SetCooperativeLevel(CreateMessageWindow(), DSSCL_NORMAL), DS_OK);
  EXPECT_EQ(primary->SetFormat(&wanted), DSERR_PRIOLEVELNEEDED);
  EXPECT_EQ(sound->SetCooperativeLevel(nullptr, DSSCL_PRIORITY), DSERR_INVALIDPARAM);
  EXPECT_EQ(primary->Play(0, 0, DSBPLAY_LOOPING), DS_OK);
  EXPECT_EQ(primary->QueryInterface(IID_IDirectSoundNotify, notify.ReleaseAndGetVoidAddressOf()), E_NOINTERFACE);
}

}  // namespace
