// The engine's device exports, through the library itself.
#include <gtest/gtest.h>

#include <cstdlib>

#include "com/com_ptr.h"
#include "engine/devices/device_exports.h"

TEST(DeviceExports, RenderersCapturesAndDeviceLists) {
  // The null backend has to be chosen before the first device call, so that the lists below hold a
  // device even on a machine without a sound card.
  setenv("VS_AUDIO", "null", 1);
  vs::com::ComPtr<ISoundRenderer> renderer;
  EXPECT_EQ(VnCreateSoundRenderer(0, renderer.ReleaseAndGetAddressOf(), 0), S_OK);
  EXPECT_EQ(VnCreateSoundRenderer(0, renderer.ReleaseAndGetAddressOf(), 1), S_OK);
  ISoundRenderer* untouched = nullptr;
  // An unknown kind fails and leaves the caller's pointer null.
  EXPECT_EQ(VnCreateSoundRenderer(0, &untouched, 2), E_OUTOFMEMORY);
  EXPECT_EQ(untouched, nullptr);
  EXPECT_EQ(VnCreateSoundCapture(1, 2, 3), 0);
  EXPECT_GE(VnGetRendererDevices(0), 1);
  // Kinds 0 and 1 count the same devices, while kind 2 gives 0 and no error code.
  EXPECT_EQ(VnGetRendererDevices(1), VnGetRendererDevices(0));
  EXPECT_EQ(VnGetRendererDevices(2), 0);
  EXPECT_GE(VnGetCaptureDevices(0), 1);
  EXPECT_EQ(VnGetCaptureDevices(1), 0);
  char name[1024] = {};
  // Name lookups return 1 on success and 0 for an unknown kind or an index of -1.
  EXPECT_EQ(VnGetRendererDeviceName(0, 0, name, sizeof(name)), 1);
  EXPECT_NE(name[0], '\0');
  EXPECT_EQ(VnGetRendererDeviceName(1, 0, name, sizeof(name)), 1);
  EXPECT_EQ(VnGetRendererDeviceName(2, 0, name, sizeof(name)), 0);
  EXPECT_EQ(VnGetCaptureDeviceName(0, 0, name, sizeof(name)), 1);
  EXPECT_EQ(VnGetCaptureDeviceName(0, -1, name, sizeof(name)), 0);
  EXPECT_EQ(VnGetCaptureDeviceName(1, 0, name, sizeof(name)), 0);
}

TEST(DeviceExports, SoundControllersThroughTheEngine) {
  constexpr CLSID master = {0xB610DCBF, 0x352A, 0x45B1, {0x9D, 0x9E, 0x6F, 0x58, 0x90, 0xC4, 0x68, 0xC3}};
  constexpr IID soundCtrl = {0x8AFFFFD9, 0xA281, 0x448C, {0xBA, 0xD0, 0x19, 0x23, 0xA9, 0x3A, 0x87, 0x05}};
  vs::com::ComPtr<IUnknown> a, b;
  ASSERT_EQ(VnCreateSoundCtrl(soundCtrl, a.ReleaseAndGetVoidAddressOf(), master), S_OK);
  ASSERT_EQ(VnCreateSoundCtrl(soundCtrl, b.ReleaseAndGetVoidAddressOf(), master), S_OK);
  // Both references are still held here, so equal addresses mean one shared object and not memory
  // reused after a release.
  EXPECT_EQ(a.Get(), b.Get());
  void* none = nullptr;
  EXPECT_EQ(VnCreateSoundCtrl(soundCtrl, &none, soundCtrl), E_NOTIMPL);
}
