// The engine's device exports, through the library itself.
#include <gtest/gtest.h>

#include <cstdlib>

#include "com/com_ptr.h"
#include "engine/devices/device_exports.h"

TEST(DeviceExports, RenderersCapturesAndDeviceLists) {
  setenv("VS_AUDIO", "null", 1);
  vs::com::ComPtr<ISoundRenderer> renderer;
  EXPECT_EQ(VnCreateSoundRenderer(0, renderer.ReleaseAndGetAddressOf(), 0), S_OK);
  EXPECT_EQ(VnCreateSoundRenderer(0, renderer.ReleaseAndGetAddressOf(), 1), S_OK);
  ISoundRenderer* untouched = nullptr;
  EXPECT_EQ(VnCreateSoundRenderer(0, &untouched, 2), E_OUTOFMEMORY);
  EXPECT_EQ(untouched, nullptr);
  EXPECT_EQ(VnCreateSoundCapture(1, 2, 3), 0);
  EXPECT_GE(VnGetRendererDevices(0), 1);
  EXPECT_EQ(VnGetRendererDevices(1), VnGetRendererDevices(0));
  EXPECT_EQ(VnGetRendererDevices(2), 0);
  EXPECT_GE(VnGetCaptureDevices(0), 1);
  EXPECT_EQ(VnGetCaptureDevices(1), 0);
  char name[1024] = {};
  EXPECT_EQ(VnGetRendererDeviceName(0, 0, name, sizeof(name)), 1);
  EXPECT_NE(name[0], '\0');
  EXPECT_EQ(VnGetRendererDeviceName(1, 0, name, sizeof(name)), 1);
  EXPECT_EQ(VnGetRendererDeviceName(2, 0, name, sizeof(name)), 0);
  EXPECT_EQ(VnGetCaptureDeviceName(0, 0, name, sizeof(name)), 1);
  EXPECT_EQ(VnGetCaptureDeviceName(0, -1, name, sizeof(name)), 0);
  EXPECT_EQ(VnGetCaptureDeviceName(1, 0, name, sizeof(name)), 0);
}
