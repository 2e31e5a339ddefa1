// The engine's ASIO device and exports over the simulated driver: loading, opening and rates, clock
// sources, the port table, routing of the buffer switch, starting and stopping, and the driver's
// reset and rate-change requests.
#include <cstring>

#include <gtest/gtest.h>

#include "asio_fakes.h"
#include "com/com_ptr.h"
#include "common/registry/settings_store.h"
#include "engine/core/engine_entry.h"
#include "engine/core/engine_settings.h"
#include "engine/devices/asio_device.h"
#include "platform/audio/tests/asio_sim_support.h"

namespace {

using vs::audio::testing::SimAsio;
using vs::com::ComPtr;

// Drives the engine's ASIO device through its exported functions and IAsioDevice while a simulated
// driver plays the hardware. A test configures sim_ first, then initialises the engine and selects
// the driver, because the configuration has to be in place when the driver opens. Calls on device_
// go down to the driver; runSwitch, message and changeRate go the other way, as the driver calling
// into the engine. Results are read from return values, the simulator's counters, the engine's
// AsioState and the fake streams.
class AsioDeviceTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(sim_.Ready()); }
  // The test's own reference goes first, then the engine's driver, then the engine. The loop is
  // needed because Load can run more than once in a test, and each run adds an EngineInitialize to
  // balance.
  void TearDown() override {
    device_ = nullptr;
    AsioRemoveCurrentDriver();
    while (EngineInitCount() > 0) EngineUninitialize();
  }
  // Leaves the driver open and device_ holding it. The fatal assertions return only from Load, not
  // from the calling test.
  void Load(const SimAsioConfig& config = SimAsioConfig{}) {
    sim_.configure(&config);
    EngineInitialize(nullptr);
    ASSERT_EQ(AsioSetCurrentDriver(kSimAsioDriverName), S_OK);
    ASSERT_EQ(AsioGetCurrentDriver(device_.ReleaseAndGetAddressOf()), S_OK);
  }
  SimAsio sim_;
  ComPtr<IAsioDevice> device_;
};

TEST_F(AsioDeviceTest, DriverListBeforeAndAfterInitialisation) {
  // Before EngineInitialize the count is -1 rather than 0, and asking for a name returns 0.
  EXPECT_EQ(AsioGetNumDriver(), -1);
  char name[32] = "x";
  EXPECT_EQ(AsioGetDriverName(0, name, sizeof name), 0);
  EngineInitialize(nullptr);
  EXPECT_EQ(AsioGetNumDriver(), 1);
  EXPECT_EQ(AsioGetDriverName(0, name, sizeof name), 1);
  EXPECT_STREQ(name, kSimAsioDriverName);
  EXPECT_EQ(AsioGetDriverName(16, name, sizeof name), 0);
  // Five bytes hold four characters and the terminator. The name is cut to fit and the call still
  // returns 1, so a caller can't tell from the result that it was shortened.
  char shortName[5];
  EXPECT_EQ(AsioGetDriverName(0, shortName, sizeof shortName), 1);
  EXPECT_STREQ(shortName, "Simu");
  EXPECT_EQ(AsioSetCurrentDriver("Not installed"), E_FAIL);
  IAsioDevice* none = nullptr;
  // The failed selection above leaves no current driver.
  EXPECT_EQ(AsioGetCurrentDriver(&none), E_FAIL);
  // No "AsioDevice" setting: nothing is loaded.
  EXPECT_EQ(AsioLoadDefaultDriver(), S_OK);
  EXPECT_FALSE(sim_.Counters().loaded);
}

TEST_F(AsioDeviceTest, OpensOnceAndReportsTheDriver) {
  SimAsioConfig config;
  config.inputs = 4;
  config.outputs = 6;
  Load(config);
  // Load has already selected this driver. Selecting it again succeeds without reopening it, so
  // the counters for creation and initialisation both stay at 1.
  EXPECT_EQ(AsioSetCurrentDriver(kSimAsioDriverName), S_OK);
  EXPECT_EQ(sim_.Counters().inits, 1);
  EXPECT_EQ(sim_.Counters().creates, 1);
  EXPECT_EQ(device_->GetInputChannelCount(), 4);
  EXPECT_EQ(device_->GetOutputChannelCount(), 6);
  char text[64];
  ASSERT_EQ(device_->GetOutputChannelName(1, text, sizeof text), S_OK);
  EXPECT_STREQ(text, "Sim out 1");
  ASSERT_EQ(device_->GetInputChannelName(3, text, sizeof text), S_OK);
  EXPECT_STREQ(text, "Sim in 3");
  // Channel indexes run from 0 to 3 with four inputs; both neighbours of that range fail.
  EXPECT_EQ(device_->GetInputChannelName(4, text, sizeof text), E_FAIL);
  EXPECT_EQ(device_->GetInputChannelName(-1, text, sizeof text), E_FAIL);
  EXPECT_EQ(device_->GetBufferSize(), 64);
  LONG in = 0, out = 0;
  device_->GetLatencies(&in, &out);
  EXPECT_EQ(in, 32);
  EXPECT_EQ(out, 48);
  EXPECT_EQ(device_->GetSampleRate(), 44100);
  EXPECT_EQ(device_->GetClockSourceCount(), 3);
  ASSERT_EQ(device_->GetClockSourceName(2, text, sizeof text), S_OK);
  EXPECT_STREQ(text, "S/PDIF");
  EXPECT_EQ(device_->GetClockSourceName(3, text, sizeof text), E_FAIL);
  // GetDriverName is not told the buffer's size, so the caller must provide enough room.
  EXPECT_EQ(device_->GetDriverName(text), S_OK);
  EXPECT_STREQ(text, kSimAsioDriverName);
  EXPECT_EQ(device_->CanSampleRate(48000), S_OK);
  EXPECT_EQ(device_->CanSampleRate(22050), E_FAIL);
  EXPECT_EQ(device_->Open(), E_FAIL);  // already open
}

TEST_F(AsioDeviceTest, InitFailureIsNoDriver) {
  SimAsioConfig config;
  config.initFails = 1;
  sim_.configure(&config);
  EngineInitialize(nullptr);
  // A listed driver that fails to initialise gives kAsioNoDriver, while a name that is not in the
  // list gives E_FAIL. Neither leaves a current device.
  EXPECT_EQ(AsioSetCurrentDriver(kSimAsioDriverName), kAsioNoDriver);
  IAsioDevice* none = nullptr;
  EXPECT_EQ(AsioGetCurrentDriver(&none), E_FAIL);
}

TEST_F(AsioDeviceTest, RatesFollowTheDriver) {
  // A driver that refuses the requested rate and reads one out of range is set to 44100.
  SimAsioConfig odd;
  odd.rate = 384000;
  odd.rates[0] = 44100;
  odd.rates[1] = 0;
  sim_.configure(&odd);
  EngineInitialize(nullptr);
  EXPECT_EQ(AsioSetSamplingRate(48000), S_OK);  // no driver: only remembered
  EXPECT_EQ(AsioGetSamplingRate(), 48000);
  ASSERT_EQ(AsioSetCurrentDriver(kSimAsioDriverName), S_OK);
  // The remembered 48000 is refused and the driver's own 384000 is out of range, so the engine
  // falls back to 44100 and sets it in the driver too.
  EXPECT_EQ(AsioGetSamplingRate(), 44100);
  EXPECT_EQ(sim_.Counters().rate, 44100);
  AsioRemoveCurrentDriver();

  // One that accepts it keeps it; a change reopens the driver.
  sim_.configure(nullptr);
  // With the driver removed this is again only remembered, and it is applied when the driver opens
  // below.
  EXPECT_EQ(AsioSetSamplingRate(96000), S_OK);
  ASSERT_EQ(AsioSetCurrentDriver(kSimAsioDriverName), S_OK);
  EXPECT_EQ(sim_.Counters().rate, 96000);
  // The count of initialisations tells a reopen from a call that did nothing: asking for the
  // current 96000 leaves it alone, and 48000 raises it by one.
  const LONG inits = sim_.Counters().inits;
  EXPECT_EQ(AsioSetSamplingRate(96000), S_OK);
  EXPECT_EQ(sim_.Counters().inits, inits);
  EXPECT_EQ(AsioSetSamplingRate(48000), S_OK);
  EXPECT_EQ(sim_.Counters().inits, inits + 1);
  EXPECT_EQ(sim_.Counters().rate, 48000);
  // A refused rate leaves the earlier one in force.
  EXPECT_EQ(AsioSetSamplingRate(22050), kAsioRateRefused);
  EXPECT_EQ(AsioGetSamplingRate(), 48000);
}

TEST_F(AsioDeviceTest, ExternalClockLocksTheRate) {
  Load();
  ASSERT_EQ(device_->SetClockSource(0), S_OK);  // already current
  // The open sets the clock source once. Choosing the source already in use doesn't reach the
  // driver, so the count stays at 1.
  EXPECT_EQ(sim_.Counters().clockSets, 1);      // only the one of the open
  ASSERT_EQ(device_->SetClockSource(1), S_OK);
  EXPECT_EQ(sim_.Counters().lastClock, 1);
  LONG selection = -1;
  device_->GetClockSource(&selection);
  EXPECT_EQ(selection, 1);
  // The simulated driver has three sources, 0 to 2.
  EXPECT_EQ(device_->SetClockSource(3), E_FAIL);
  EXPECT_EQ(device_->SetSampleRate(44100), S_OK);  // the rate it has
  // With source 1 selected the device accepts only the rate it already has. The device reports a
  // change as E_FAIL, and the export reports it as kAsioRateRefused.
  EXPECT_EQ(device_->SetSampleRate(48000), E_FAIL);
  EXPECT_EQ(AsioSetSamplingRate(48000), kAsioRateRefused);
}

TEST_F(AsioDeviceTest, PortTableChecks) {
  SimAsioConfig config;
  config.outputs = 4;
  Load(config);
  // With four outputs, 0 to 5 is accepted although 4 and 5 lie beyond them, whereas a table that
  // starts with 6 and 7 is refused. The first row repeats port 0 and has pairs with only one side
  // set; the last has negative ports other than -1.
  struct Case {
    AsioOutputPorts ports;
    LONG valid;
  } cases[] = {
      {{{0, 1, -1, 0, -1, 0}}, 0},
      {{{0, 1, 2, 3, 4, 5}}, 1},
      {{{6, 7, -1, -1, -1, -1}}, 0},
      {{{2, 3, -1, -1, -1, -1}}, 1},
      {{{-5, -4, -1, -1, -1, -1}}, 0},
  };
  // The message prints the first port only. The first two rows both begin with 0 and differ in the
  // expected result.
  for (const Case& c : cases) EXPECT_EQ(device_->CheckOutputPorts(&c.ports), c.valid) << c.ports.port[0];
  // The driver has to be removed before the output count can change, since selecting the same name
  // again would keep the open one.
  device_ = nullptr;
  AsioRemoveCurrentDriver();
  config.outputs = 8;
  Load(config);
  const AsioOutputPorts wide = {{6, 7, -1, -1, -1, -1}};
  // The table refused with four outputs is valid with eight.
  EXPECT_EQ(device_->CheckOutputPorts(&wide), 1);
  // Saved, then loaded with their pairs.
  const AsioOutputPorts saved = {{2, 3, 4, 5, 0, 1}};
  EXPECT_EQ(device_->SaveOutputPorts(&saved), 1);
  // The table starts zeroed, so a match with the saved ports can only come from LoadOutputPorts.
  AsioOutputPorts loaded{};
  device_->LoadOutputPorts(&loaded);
  EXPECT_EQ(std::memcmp(&loaded, &saved, sizeof saved), 0);
}

TEST_F(AsioDeviceTest, BufferSwitchRoutesPortsAndClearsTheRest) {
  SimAsioConfig config;
  config.outputs = 4;
  config.type = ASIOSTInt16MSB;
  Load(config);
  // Slots 0 and 1 go to driver outputs 2 and 3; -1 leaves a slot without an output.
  const AsioOutputPorts ports = {{2, 3, -1, -1, -1, -1}};
  ASSERT_EQ(device_->SetOutputPorts(&ports), 1);
  ComPtr<FakeAsioRender> render;
  render.Attach(new FakeAsioRender());
  // Attach takes the pointer as it stands, so this call supplies the reference that the ComPtr
  // later releases.
  render->NonDelegatingAddRef();
  // The fake reaches IUnknown through both of its interfaces, so the cast picks which one is
  // passed.
  ASSERT_EQ(device_->AttachRenderStream(static_cast<IAsioRenderStream*>(render.Get())), S_OK);
  // Nothing is handed over until the stream is started.
  device_->Start(nullptr);
  EXPECT_EQ(sim_.runSwitch(1), 0);
  EXPECT_EQ(render->fills, 0);
  ASSERT_EQ(device_->Start(static_cast<IAsioRenderStream*>(render.Get())), S_OK);
  EXPECT_EQ(sim_.runSwitch(0), 1);
  ASSERT_EQ(render->fills, 1);
  // The simulator's buffers are addressed by buffer half, channel and direction, with 1 for
  // outputs. runSwitch(0) therefore hands over half 0, and slot 0 must point at channel 2 because
  // of the port table.
  EXPECT_EQ(render->ports[0], sim_.buffer(0, 2, 1));
  EXPECT_EQ(render->ports[1], sim_.buffer(0, 3, 1));
  for (int k = 2; k < 6; ++k) EXPECT_EQ(render->ports[k], nullptr);
  EXPECT_EQ(render->lastType, ASIOSTInt16MSB);
  // The fake writes no samples, so the routed channels 2 and 3 must be silent as well as the
  // unrouted 0 and 1. Each holds 64 frames of two bytes.
  for (LONG channel = 0; channel < 4; ++channel) {
    const auto* bytes = static_cast<const BYTE*>(sim_.buffer(0, channel, 1));
    for (int i = 0; i < 64 * 2; ++i) ASSERT_EQ(bytes[i], 0) << channel;
  }
  // One from the open and two switches make 3; the switch that returned 0 and filled nothing
  // counts too.
  EXPECT_EQ(sim_.Counters().outputReadies, 3);  // the open's question and one per switch
  ComPtr<IUnknown> attached;
  device_->GetRenderStream(attached.ReleaseAndGetAddressOf());
  EXPECT_NE(attached.Get(), nullptr);
  // A null stream is refused and the attached one stays, as the next call can still detach it.
  EXPECT_EQ(device_->DetachRenderStream(nullptr), E_FAIL);
  EXPECT_EQ(device_->DetachRenderStream(static_cast<IAsioRenderStream*>(render.Get())), S_OK);
  // Detaching without a Stop is enough to end the handover.
  EXPECT_EQ(sim_.runSwitch(1), 0);
  EXPECT_EQ(render->fills, 1);
}

TEST_F(AsioDeviceTest, CaptureGetsEveryInputThenEndOfBuffer) {
  SimAsioConfig config;
  config.inputs = 3;
  config.type = ASIOSTInt24LSB;
  Load(config);
  ComPtr<FakeAsioCapture> capture;
  capture.Attach(new FakeAsioCapture());
  capture->NonDelegatingAddRef();
  IUnknown* stream = static_cast<IAsioCaptureStream*>(capture.Get());
  ASSERT_EQ(device_->AttachCaptureStream(stream), S_OK);
  ASSERT_EQ(device_->Start(stream), S_OK);
  sim_.runSwitch(1);
  // The port table concerns outputs only; all three inputs reach the stream in channel order, and
  // EndBuffer follows once per switch.
  ASSERT_EQ(capture->inputs, (std::vector<LONG>{0, 1, 2}));
  EXPECT_EQ(capture->buffers[2], sim_.buffer(1, 2, 0));
  EXPECT_EQ(capture->ends, 1);
  EXPECT_EQ(capture->lastType, ASIOSTInt24LSB);
  EXPECT_EQ(device_->DetachCaptureStream(stream), S_OK);
}

TEST_F(AsioDeviceTest, DriverRunsWhileAnyStreamIsActive) {
  Load();
  ComPtr<FakeAsioRender> render;
  render.Attach(new FakeAsioRender());
  render->NonDelegatingAddRef();
  ComPtr<FakeAsioCapture> capture;
  capture.Attach(new FakeAsioCapture());
  capture->NonDelegatingAddRef();
  IUnknown* r = static_cast<IAsioRenderStream*>(render.Get());
  IUnknown* c = static_cast<IAsioCaptureStream*>(capture.Get());
  ASSERT_EQ(device_->AttachRenderStream(r), S_OK);
  ASSERT_EQ(device_->AttachCaptureStream(c), S_OK);
  ASSERT_EQ(device_->Start(r), S_OK);
  ASSERT_EQ(device_->Start(c), S_OK);
  // The second Start joins a driver that is already running, so it is started once for both
  // streams.
  EXPECT_EQ(sim_.Counters().starts, 1);
  EXPECT_EQ(device_->IsRunning(), 1);
  sim_.runSwitch(1);
  // One switch adds the buffer size, 64 frames. The count goes back to 0 when the last stream
  // stops the driver.
  EXPECT_EQ(AsioState().framesProcessed, 64);
  device_->Stop(r);
  EXPECT_EQ(device_->IsRunning(), 1);
  EXPECT_EQ(sim_.Counters().stops, 0);
  device_->Stop(c);
  EXPECT_EQ(device_->IsRunning(), 0);
  EXPECT_EQ(sim_.Counters().stops, 1);
  EXPECT_EQ(AsioState().framesProcessed, 0);
  EXPECT_EQ(device_->GetSamplePosition(), 0);  // a stopped driver has no position
}

TEST_F(AsioDeviceTest, ResetAndRateChangeRequestsReachTheStreams) {
  Load();
  ComPtr<FakeAsioRender> render;
  render.Attach(new FakeAsioRender());
  render->NonDelegatingAddRef();
  ComPtr<FakeAsioCapture> capture;
  capture.Attach(new FakeAsioCapture());
  capture->NonDelegatingAddRef();
  IUnknown* r = static_cast<IAsioRenderStream*>(render.Get());
  IUnknown* c = static_cast<IAsioCaptureStream*>(capture.Get());
  ASSERT_EQ(device_->AttachRenderStream(r), S_OK);

  EXPECT_EQ(sim_.message(kAsioSelectorSupported, kAsioResetRequest), 1);
  EXPECT_EQ(sim_.message(kAsioSelectorSupported, 1), 0);
  EXPECT_EQ(sim_.message(kAsioEngineVersion, 0), 2);
  EXPECT_EQ(sim_.message(kAsioSupportsTimeInfo, 0), 1);
  EXPECT_EQ(sim_.message(kAsioResyncRequest, 0), 0);
  // A new buffer size is accepted only while nothing runs; after Start the same message is
  // answered with 0.
  EXPECT_EQ(sim_.message(kAsioBufferSizeChange, 0), 1);  // stopped
  ASSERT_EQ(device_->Start(r), S_OK);
  EXPECT_EQ(sim_.message(kAsioBufferSizeChange, 0), 0);

  EXPECT_EQ(sim_.message(kAsioResetRequest, 0), 1);
  // The driver's message kAsioResetRequest arrives at the stream as the engine's own code,
  // kAsioResetRequested.
  EXPECT_EQ(render->codes, (std::vector<LONG>{kAsioResetRequested}));
  // With a capture stream attached, it is the one told.
  ASSERT_EQ(device_->AttachCaptureStream(c), S_OK);
  sim_.changeRate(48000);
  EXPECT_EQ(capture->codes, (std::vector<LONG>{kAsioRateChanged}));
  // The render stream still holds just the earlier reset code, so the rate change went to the
  // capture stream alone.
  EXPECT_EQ(render->codes.size(), 1u);
  EXPECT_EQ(AsioGetSamplingRate(), 48000);

  // While the settings dialog is open, neither reaches a stream; the reset is still answered.
  AsioSetupDeviceMode(1);
  EXPECT_EQ(sim_.message(kAsioResetRequest, 0), 1);
  sim_.changeRate(96000);
  EXPECT_EQ(capture->codes.size(), 1u);
  // The engine keeps 48000 although the driver has moved to 96000.
  EXPECT_EQ(AsioGetSamplingRate(), 48000);
  AsioSetupDeviceMode(0);
}

TEST_F(AsioDeviceTest, DefaultDriverFromTheSettings) {
  ASSERT_TRUE(WriteSettingString(kEngineSettingsSection, "AsioDevice", kSimAsioDriverName));
  // The clock source is stored by name and looked up when the driver loads: "S/PDIF" is the
  // driver's source 2. Both settings must be written before AsioLoadDefaultDriver reads them.
  ASSERT_TRUE(WriteSettingString(kEngineSettingsSection, "AsioClockSource", "S/PDIF"));
  SimAsioConfig config;
  config.outputs = 8;
  sim_.configure(&config);
  EngineInitialize(nullptr);
  ASSERT_EQ(AsioLoadDefaultDriver(), S_OK);
  ASSERT_EQ(AsioGetCurrentDriver(device_.ReleaseAndGetAddressOf()), S_OK);
  LONG selection = -1;
  device_->GetClockSource(&selection);
  EXPECT_EQ(selection, 2);
  // The driver-load defaults pair L with 0 and leave the others at -1 (Lfe = L): refused, so 0 .. 5.
  const AsioOutputPorts identity = {{0, 1, 2, 3, 4, 5}};
  EXPECT_EQ(std::memcmp(&AsioState().outputPorts, &identity, sizeof identity), 0);
}

}  // namespace
