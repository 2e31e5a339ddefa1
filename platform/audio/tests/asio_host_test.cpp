// The host side of the ASIO interface: the driver list of the machine hive, loading by name only,
// the flat calls, and the JACK-backed driver playing into its own inputs on a server of our own.
#include <jack/jack.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "asio_sim_support.h"
#include "jack_server_support.h"
#include "audio/asio.h"
#include "com/guid.h"
#include "kernel/registry.h"

namespace {

using vs::audio::testing::JackServer;
using vs::audio::testing::SimAsio;

// A null value name writes the key's default value. The length includes the terminating zero, as
// REG_SZ data should. A failed assertion leaves just this helper, and the calling test carries on.
void SetString(HKEY root, const std::string& key, const char* value, const std::string& data) {
  HKEY handle = nullptr;
  ASSERT_EQ(RegCreateKeyEx(root, key.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &handle, nullptr), ERROR_SUCCESS);
  RegSetValueEx(handle, value, 0, REG_SZ, reinterpret_cast<const BYTE*>(data.c_str()), static_cast<DWORD>(data.size() + 1));
  RegCloseKey(handle);
}

// Finds the module that contains ASIOInit and calls its own registration export, so no library
// path is needed. E_FAIL means the export was not found.
HRESULT RegisterJackDriver() {
  HMODULE self = ModuleHandleFromAddress(reinterpret_cast<const void*>(&ASIOInit));
  auto reg = reinterpret_cast<HRESULT (*)()>(GetProcAddress(self, "DllRegisterServer"));
  return reg ? reg() : E_FAIL;
}

TEST(AsioHost, ListsAndLoadsRegisteredDriversByNameOnly) {
  SimAsio sim;
  ASSERT_TRUE(sim.Ready());
  ASSERT_EQ(RegisterJackDriver(), S_OK);
  // A class that only the user's hive registers is never loaded, though the list names it.
  const CLSID rogue = {0x11111111, 0x2222, 0x3333, {0x44, 0x44, 0x55, 0x55, 0x55, 0x55, 0x55, 0x55}};
  const std::string rogueText = vs::com::GuidToString(rogue);
  // The entry points at the simulator's real library, so a refusal comes from the hive it is
  // registered in and not from a missing file.
  SetString(HKEY_CURRENT_USER, "Software\\Classes\\CLSID\\" + rogueText + "\\InprocServer32", nullptr,
            vs::testing::TestBinary(kSimAsioLibrary));
  SetString(HKEY_LOCAL_MACHINE, "software\\asio\\Rogue", "CLSID", rogueText);

  AsioDrivers drivers;
  // The three are the JACK driver, the simulator and the rogue entry: listing a name does not
  // depend on whether it may be loaded.
  ASSERT_EQ(drivers.asioGetNumDev(), 3);
  char storage[4][32] = {};
  char* names[4] = {storage[0], storage[1], storage[2], storage[3]};
  EXPECT_EQ(drivers.getDriverNames(names, 4), 3);
  std::vector<std::string> listed(names, names + 3);
  EXPECT_NE(std::find(listed.begin(), listed.end(), kJackAsioDriverName), listed.end());
  EXPECT_NE(std::find(listed.begin(), listed.end(), kSimAsioDriverName), listed.end());

  EXPECT_FALSE(drivers.loadDriver("Rogue"));
  EXPECT_FALSE(drivers.loadDriver("No such driver"));
  // A path to a loadable library is not a registered name, so it is refused as well.
  EXPECT_FALSE(drivers.loadDriver(vs::testing::TestBinary(kSimAsioLibrary).c_str()));
  char current[32];
  // The failed loads must not leave a current driver behind.
  EXPECT_FALSE(drivers.getCurrentDriverName(current));

  // The flat calls carry no list argument, so they have to be told which one to use.
  SetAsioDriverList(&drivers);
  ASSERT_TRUE(loadAsioDriver(kSimAsioDriverName));
  EXPECT_TRUE(drivers.getCurrentDriverName(current));
  EXPECT_STREQ(current, kSimAsioDriverName);
  ASIODriverInfo info{};
  ASSERT_EQ(ASIOInit(&info), ASE_OK);
  LONG inputs = 0, outputs = 0;
  EXPECT_EQ(ASIOGetChannels(&inputs, &outputs), ASE_OK);
  EXPECT_EQ(inputs, 2);
  EXPECT_EQ(ASIOExit(), ASE_OK);  // also unloads
  EXPECT_EQ(ASIOGetChannels(&inputs, &outputs), ASE_NotPresent);
  EXPECT_EQ(ASIOStart(), ASE_NotPresent);
  // A second exit with nothing loaded still succeeds, unlike the other calls, which report that no
  // driver is present.
  EXPECT_EQ(ASIOExit(), ASE_OK);
  EXPECT_FALSE(sim.Counters().loaded);
  // The list is a local object, so the global pointer to it is cleared before it is destroyed.
  SetAsioDriverList(nullptr);
}

TEST(AsioHost, JackDriverWithoutServerFailsInit) {
  // The process id makes a server name that should not exist on the machine.
  setenv(kJackServerVariable, ("vs_none_" + std::to_string(getpid())).c_str(), 1);
  ASSERT_EQ(RegisterJackDriver(), S_OK);
  AsioDrivers drivers;
  // Loading needs no server; the missing one shows at ASIOInit, which must also fill in an error
  // text.
  ASSERT_TRUE(drivers.loadDriver(kJackAsioDriverName));
  SetAsioDriverList(&drivers);
  ASIODriverInfo info{};
  EXPECT_EQ(ASIOInit(&info), ASE_NotPresent);
  EXPECT_NE(info.errorMessage[0], '\0');
  ASIOExit();
  SetAsioDriverList(nullptr);
}

// State shared by the driver's callbacks and the test. Entries 0 and 1 of buffers are inputs, 2
// and 3 outputs. The lock guards the frame counter and the recording; resets is atomic because
// LoopMessage counts without taking the lock.
struct Loopback {
  std::mutex lock;
  std::condition_variable changed;
  ASIOBufferInfo buffers[4]{};
  LONG size = 0;
  int64_t played = 0;
  std::vector<float> recorded;
  std::atomic<int> resets{0};
};
// The ASIO callbacks have no context argument, so they reach the running test through this
// pointer.
Loopback* gLoop = nullptr;

// Depends on the frame number alone, so the expected value can be computed again later. Frame 0
// gives 0.25, which is not zero, so the start of the signal stands out from the silence before it.
float Signal(int64_t frame) { return static_cast<float>(0.25 + std::sin(frame * 0.01) * 0.5); }

// Records the first input, then fills the first output for the same half. Samples continue across
// periods because played counts the frames already generated.
ASIOTime* LoopSwitch(ASIOTime*, LONG half, ASIOBool) {
  std::lock_guard guard(gLoop->lock);
  auto* in = static_cast<float*>(gLoop->buffers[0].buffers[half]);
  auto* out = static_cast<float*>(gLoop->buffers[2].buffers[half]);
  gLoop->recorded.insert(gLoop->recorded.end(), in, in + gLoop->size);
  for (LONG i = 0; i < gLoop->size; ++i) out[i] = Signal(gLoop->played + i);
  gLoop->played += gLoop->size;
  gLoop->changed.notify_all();
  return nullptr;
}
void LoopSwitchPlain(LONG half, ASIOBool direct) { LoopSwitch(nullptr, half, direct); }
void LoopRate(ASIOSampleRate) {}
// Every selector is answered with 1, and a reset request is counted and wakes the test.
LONG LoopMessage(LONG selector, LONG, void*, double*) {
  if (selector == kAsioResetRequest) {
    ++gLoop->resets;
    gLoop->changed.notify_all();
  }
  return 1;
}

TEST(AsioHost, JackDriverPlaysIntoItsOwnInputs) {
  const std::string name = "vs_asio_" + std::to_string(getpid());
  JackServer server(name);
  jack_client_t* patch = server.Connect();
  ASSERT_NE(patch, nullptr) << "jackd did not start";
  setenv(kJackServerVariable, name.c_str(), 1);
  ASSERT_EQ(RegisterJackDriver(), S_OK);
  AsioDrivers drivers;
  SetAsioDriverList(&drivers);
  ASSERT_TRUE(loadAsioDriver(kJackAsioDriverName));
  ASIODriverInfo info{};
  ASSERT_EQ(ASIOInit(&info), ASE_OK);
  LONG minimum, maximum, preferred, granularity;
  ASSERT_EQ(ASIOGetBufferSize(&minimum, &maximum, &preferred, &granularity), ASE_OK);
  EXPECT_EQ(preferred, 256);
  // The server sets the period, so the driver offers a single size.
  EXPECT_EQ(minimum, maximum);
  ASIOSampleRate rate = 0;
  ASSERT_EQ(ASIOGetSampleRate(&rate), ASE_OK);
  EXPECT_EQ(rate, 48000);
  EXPECT_EQ(ASIOCanSampleRate(44100), ASE_NoClock);
  LONG inputs = 0, outputs = 0;
  ASSERT_EQ(ASIOGetChannels(&inputs, &outputs), ASE_OK);
  ASSERT_GE(inputs, 2);
  ASSERT_GE(outputs, 2);

  Loopback loop;
  // Set before the buffers are created, since the callbacks use it without checking for null.
  gLoop = &loop;
  loop.size = preferred;
  // The fields are the input flag, the channel number and the two halves, which the driver fills
  // in.
  loop.buffers[0] = {1, 0, {}};
  loop.buffers[1] = {1, 1, {}};
  loop.buffers[2] = {0, 0, {}};
  loop.buffers[3] = {0, 1, {}};
  ASIOCallbacks callbacks{&LoopSwitchPlain, &LoopRate, &LoopMessage, &LoopSwitch};
  ASSERT_EQ(ASIOCreateBuffers(loop.buffers, 4, preferred, &callbacks), ASE_OK);
  ASIOChannelInfo channel{};
  channel.channel = 0;
  channel.isInput = 0;
  ASSERT_EQ(ASIOGetChannelInfo(&channel), ASE_OK);
  // The callback treats the halves as float arrays, which is right only for this sample type.
  EXPECT_EQ(channel.type, ASIOSTFloat32LSB);

  const std::string client = jack_get_client_name(patch);
  // Joins the driver's first output to its first input, the pair that LoopSwitch writes and reads.
  ASSERT_EQ(jack_connect(patch, "VelnorSound:out_1", "VelnorSound:in_1"), 0);
  ASSERT_EQ(ASIOStart(), ASE_OK);
  {
    std::unique_lock guard(loop.lock);
    // Forty periods of 256 frames are 10240 frames, about 0.2 s at 48000 Hz; the long limit is for
    // a slow machine.
    ASSERT_TRUE(loop.changed.wait_for(guard, std::chrono::seconds(20),
                                      [&] { return loop.recorded.size() >= static_cast<size_t>(preferred) * 40; }));
  }
  ASIOSamples position{};
  ASIOTimeStamp stamp{};
  EXPECT_EQ(ASIOGetSamplePosition(&position, &stamp), ASE_OK);
  EXPECT_GT(AsioToInt64(position), 0);
  ASSERT_EQ(ASIOStop(), ASE_OK);

  // What came back is what was played, a whole number of periods later.
  std::vector<float> recorded;
  {
    std::lock_guard guard(loop.lock);
    recorded = loop.recorded;
  }
  int64_t delay = -1;
  for (int64_t i = 0; i < static_cast<int64_t>(recorded.size()); ++i) {
    // Silence is recorded until the first played period has gone round, so the first sample that
    // is not zero marks the delay.
    if (recorded[static_cast<size_t>(i)] != 0.0f) {
      delay = i;
      break;
    }
  }
  ASSERT_GE(delay, 0) << "nothing came back";
  EXPECT_EQ(delay % preferred, 0);
  size_t compared = 0;
  for (size_t i = static_cast<size_t>(delay); i < recorded.size(); ++i, ++compared) {
    // With a delay of 512, recorded frame 600 must equal Signal(88). Float samples pass through
    // unchanged, so the comparison is exact.
    ASSERT_EQ(recorded[i], Signal(static_cast<int64_t>(i) - delay)) << "frame " << i;
  }
  // Guards against a delay so long that hardly anything was compared.
  EXPECT_GT(compared, static_cast<size_t>(preferred) * 20);

  // A server that goes away becomes a reset request.
  ASSERT_EQ(ASIOStart(), ASE_OK);
  // The test's own client is closed first, so the driver is left to notice the server's end by
  // itself.
  jack_client_close(patch);
  server.Stop();
  {
    std::unique_lock guard(loop.lock);
    EXPECT_TRUE(loop.changed.wait_for(guard, std::chrono::seconds(20), [&] { return loop.resets.load() > 0; }));
  }
  ASIODisposeBuffers();
  ASIOExit();
  SetAsioDriverList(nullptr);
  // Cleared last, after the buffers are disposed of and the driver has exited, because the
  // callbacks read it.
  gLoop = nullptr;
}

}  // namespace
